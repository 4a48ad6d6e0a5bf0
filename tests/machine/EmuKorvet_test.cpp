/*
 * Checks which route a memory access takes through the machine's bus callbacks. A segment and an
 * offset are added into a linear address, and the access is then served either straight from the
 * CPU's RAM block or byte by byte through the machine model. The fixture installs a model that
 * logs each address it is asked for, so an empty log proves the direct route was used. Other tests
 * cover the wiring done when a CPU kind is selected, instruction fetches that move IP, and the
 * register file on its own.
 */
#include "machine/EmuKorvet.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A PC-like model that records which linear addresses reached it.
class tRecordingModel : public tMemory {
public:
  // Large enough for the highest real-mode address: FFFF:FFFF is 0xFFFF0 + 0xFFFF = 0x10FFEF.
  std::vector<uint8_t> Mem = std::vector<uint8_t>(0x110000, 0);
  std::vector<uint32_t> Reads, Writes;
  uint8_t ReadByte(uint32_t a) override {
    // Logged before the range check, so an address beyond Mem shows up in the log as well.
    Reads.push_back(a);
    return a < Mem.size() ? Mem[a] : 0xFF;
  }
  void WriteByte(uint32_t a, uint8_t v) override {
    Writes.push_back(a);
    if (a < Mem.size()) Mem[a] = v;
  }
};

struct BusFixture : ::testing::Test {
  tComputer_I8080_Korvet pc;
  tRecordingModel* model = nullptr;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0xA0000, 0);
  tCPURecord* cpu = nullptr;
  void SetUp() override {
    auto m = std::make_unique<tRecordingModel>();
    // The raw pointer has to be taken before the move, which leaves m empty. The computer owns the
    // model from then on.
    model = m.get();
    pc.SetMachine(std::move(m));
    pc.SetCPUKind(CPUKIND_X86_486);
    // Read only after SetCPUKind, because selecting another kind makes pc.CPU point to another
    // record.
    cpu = pc.CPU;
    cpu->RAM = ram.data();
    cpu->RAMSize = int32_t(ram.size());
  }
};

}  // namespace

TEST(CPUSelection, UnknownKindSelectsTheI8080) {
  tComputer_I8080_Korvet pc;
  // Starting from an x86 kind makes the fallback visible: CPUType has to go from 21 to 0, not just
  // stay at its initial value.
  pc.SetCPUKind(CPUKIND_X86_P5);
  EXPECT_EQ(pc.CPUType, 21);
  tCPURecord* x86 = pc.CPU;
  pc.SetCPUKind(17);
  EXPECT_EQ(pc.CPUType, 0);
  EXPECT_NE(pc.CPU, x86);
  std::string name;
  pc.GetCPUName(name);
  EXPECT_EQ(name, "8080");
  EXPECT_EQ(pc.CPU->Owner, &pc);
  EXPECT_EQ(pc.CPU->Bus, &pc.Bus);
}

TEST(CPUSelection, EveryKindWiresTheBus) {
  // 17 is absent because it is not a kind of its own: it would come back as 0 and fail the CPUType
  // check.
  for (uint8_t k : {0, 1, 2, 3, 4, 16, 18, 19, 20, 21}) {
    tComputer_I8080_Korvet pc;
    pc.SetCPUKind(k);
    EXPECT_EQ(pc.CPUType, k);
    ASSERT_NE(pc.CPU, nullptr);
    EXPECT_EQ(pc.CPU->Owner, &pc);
    EXPECT_EQ(pc.CPU->MachineReadByte, pc.Bus.ReadByte);
    EXPECT_EQ(pc.CPU->MachineWriteByte, pc.Bus.WriteByte);
    EXPECT_EQ(pc.Bus.FetchByte, pc.Bus.ReadByte);
    EXPECT_NE(pc.Bus.SegToLinear, nullptr);
    EXPECT_NE(pc.Bus.AckInterrupt, nullptr);
    EXPECT_NE(pc.Bus.InterruptHook, nullptr);
  }
}

// The direct route needs a segment up to 9000h, a 16-bit offset and an access that fits in RAM.
// 9001:0000 is 0x90010, inside the 640 KB, and still goes to the model. A word at 9000:FFFF starts
// at 0x9FFFF, but its second byte is 0xA0000, so both bytes take the model.
TEST_F(BusFixture, SegmentPaths) {
  struct {
    const char* what;
    uint16_t seg;
    // Signed and wider than 16 bits, so that a case can step outside the segment: 1000h with -1
    // gives 0x10000 - 1 = 0xFFFF.
    int32_t offset;
    int width;
    std::vector<uint32_t> modelAddresses;  // empty: direct RAM path
  } cases[] = {
      {"byte in conventional memory", 0x1234, 0x10, 1, {}},
      {"word at 9000:FFFE", 0x9000, 0xFFFE, 2, {}},
      {"word at 9000:FFFF goes through the model", 0x9000, 0xFFFF, 2, {0x9FFFF, 0xA0000}},
      {"byte above 9000h", 0x9001, 0, 1, {0x90010}},
      {"word at A000h", 0xA000, 0x10, 2, {0xA0010, 0xA0011}},
      {"byte at B800h", 0xB800, 0, 1, {0xB8000}},
      {"offset past 16 bits", 0x1000, 0x10000, 1, {0x20000}},
      {"negative offset", 0x1000, -1, 1, {0xFFFF}},
      {"doubleword always byte by byte", 0x0000, 0x100, 4, {0x100, 0x101, 0x102, 0x103}},
      {"doubleword at FFFF wraps nothing", 0xF000, 0xFFFF, 4, {0xFFFFF, 0x100000, 0x100001, 0x100002}},
  };
  for (auto& c : cases) {
    model->Reads.clear();
    model->Writes.clear();
    if (c.width == 1) {
      uint8_t v;
      pc.Bus.ReadSegByte(cpu, c.seg, c.offset, v);
      pc.Bus.WriteSegByte(cpu, c.seg, c.offset, 0x5A);
    } else if (c.width == 2) {
      uint16_t v;
      pc.Bus.ReadSegWord(cpu, c.seg, c.offset, v);
      pc.Bus.WriteSegWord(cpu, c.seg, c.offset, 0x5AA5);
    } else {
      uint32_t v;
      pc.Bus.ReadSegDword(cpu, c.seg, c.offset, v);
      pc.Bus.WriteSegDword(cpu, c.seg, c.offset, 0x11223344);
    }
    // Comparing whole vectors checks the order too: the lowest address has to come first, and no
    // byte may be accessed twice.
    EXPECT_EQ(model->Reads, c.modelAddresses) << c.what;
    EXPECT_EQ(model->Writes, c.modelAddresses) << c.what;
  }
}

TEST_F(BusFixture, DirectPathStaysInsideRAM) {
  cpu->RAMSize = 0x10000;  // a machine with only 64 KB
  uint8_t v;
  // 0x0FFF0 + 0xF = 0xFFFF, the last byte of the 64 KB. The next case, 0x10000, is the first byte
  // outside.
  pc.Bus.ReadSegByte(cpu, 0x0FFF, 0xF, v);
  EXPECT_TRUE(model->Reads.empty());
  pc.Bus.ReadSegByte(cpu, 0x1000, 0, v);
  EXPECT_EQ(model->Reads, std::vector<uint32_t>{0x10000});
  model->Reads.clear();
  uint16_t w;
  pc.Bus.ReadSegWord(cpu, 0x0FFF, 0xF, w);  // straddles the end of RAM
  EXPECT_EQ(model->Reads, (std::vector<uint32_t>{0xFFFF, 0x10000}));
}

TEST_F(BusFixture, WordsAreLittleEndian) {
  // 0100:0020 is 0x1020 and goes directly to RAM, while A000:0020 goes through the model. Both
  // routes have to store the low byte first.
  pc.Bus.WriteSegWord(cpu, 0x0100, 0x20, 0xBEEF);
  EXPECT_EQ(ram[0x1020], 0xEF);
  EXPECT_EQ(ram[0x1021], 0xBE);
  pc.Bus.WriteSegWord(cpu, 0xA000, 0x20, 0xCAFE);
  EXPECT_EQ(model->Mem[0xA0020], 0xFE);
  EXPECT_EQ(model->Mem[0xA0021], 0xCA);
  uint32_t d;
  model->Mem[0xC0000] = 0x44;
  model->Mem[0xC0001] = 0x33;
  model->Mem[0xC0002] = 0x22;
  model->Mem[0xC0003] = 0x11;
  pc.Bus.ReadSegDword(cpu, 0xC000, 0, d);
  EXPECT_EQ(d, 0x11223344u);
}

// The offset is passed separately from IP, and the fetch moves IP by the width modulo 0x10000:
// 0xFFFF + 2 = 0x10001 leaves 0x0001.
TEST_F(BusFixture, FetchAdvancesIPWithWrap) {
  auto* x86 = static_cast<tX86CPURecord*>(cpu);
  struct {
    uint16_t ip;
    int width;
    uint16_t after;
  } cases[] = {{0x0100, 1, 0x0101}, {0xFFFF, 1, 0x0000}, {0xFFFF, 2, 0x0001},
               {0xFFFE, 4, 0x0002}, {0x1234, 2, 0x1236}};
  for (auto& c : cases) {
    // The marker in the upper half of EIP would change if the carry out of IP reached it.
    x86->Regs.Set32(X86_EIP, 0xABCD0000u | c.ip);
    uint8_t b;
    uint16_t w;
    uint32_t d;
    if (c.width == 1) pc.Bus.FetchSegByte(cpu, 0, c.ip, b);
    else if (c.width == 2) pc.Bus.FetchSegWord(cpu, 0, c.ip, w);
    else pc.Bus.FetchSegDword(cpu, 0, c.ip, d);
    EXPECT_EQ(x86->Regs.Get16(X86_EIP), c.after) << c.ip << "/" << c.width;
    EXPECT_EQ(x86->Regs.Get32(X86_EIP) >> 16, 0xABCDu);  // only IP moves
  }
}

TEST_F(BusFixture, SegToLinearNeitherMasksNorWraps) {
  // 0xFFFF0 + 0x10 = 0x100000 is kept whole. Cutting it to 20 bits would give 0.
  EXPECT_EQ(pc.Bus.SegToLinear(0xFFFF, 0x10), 0x100000);
  EXPECT_EQ(pc.Bus.SegToLinear(0xF000, 0xFFFF), 0xFFFFF);
}

TEST(X86Registers, RealSegmentLoadWritesBaseBytes) {
  tX86Registers r{};
  r.LoadRealSegment(SEG_ES, 0x1234);
  EXPECT_EQ(r.Seg[SEG_ES].Selector, 0x1234);
  EXPECT_EQ(r.Seg[SEG_ES].Base, 0x12340u);
  // The base 0x12340 is also kept in descriptor bytes 2 to 4, low byte first: 40, 23, 01.
  EXPECT_EQ(r.Seg[SEG_ES].Descriptor[2], 0x40);
  EXPECT_EQ(r.Seg[SEG_ES].Descriptor[3], 0x23);
  EXPECT_EQ(r.Seg[SEG_ES].Descriptor[4], 0x01);
  r.Set32(X86_EAX, 0x11223344);
  EXPECT_EQ(r.GetLo(X86_EAX), 0x44);
  EXPECT_EQ(r.GetHi(X86_EAX), 0x33);
}
