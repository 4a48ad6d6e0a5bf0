// Both 8-bit cores with a machine that lets some pages past the bus: direct pages must never
// reach the model, every other access must, and the acknowledge is asked exactly as often as
// without the interrupt hint unless the hint says nothing can be acknowledged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cpu8/CPU_I8080.h"
#include "cpu8/CPU_Z80.h"
#include "machine/EmuKorvet.h"

namespace {

// Pages 00h-7Fh plain RAM both ways, page 20h read directly but written through the bus
// (as a ROM whose writes go elsewhere), everything else on the bus only.
class tHalfDirect : public tMemory {
public:
  uint8_t Mem[0x10000] = {};
  std::vector<uint16_t> Reads, Writes;
  int AckCalls = 0;

  tHalfDirect() {
    for (int p = 0; p < 0x80; p++) Shortcuts.Read[p] = Shortcuts.Write[p] = Mem + p * 256;
    Shortcuts.Write[0x20] = nullptr;
  }
  uint8_t ReadByte(uint32_t a) override {
    Reads.push_back(uint16_t(a));
    return Mem[a & 0xFFFF];
  }
  void WriteByte(uint32_t a, uint8_t v) override {
    Writes.push_back(uint16_t(a));
    Mem[a & 0xFFFF] = v;
  }
  bool AckInterrupt(int32_t&, uint8_t&) override {
    AckCalls++;
    return false;
  }
};

struct tCore {
  const char* Name;
  uint8_t Kind;
};

class CPU8Shortcuts : public ::testing::TestWithParam<tCore> {
protected:
  void SetUp() override {
    auto model = std::make_unique<tHalfDirect>();
    m = model.get();
    pc.SetMachine(std::move(model));
    pc.SetCPUKind(GetParam().Kind);
    ASSERT_EQ(pc.CPU->Shortcuts, &m->Shortcuts);
  }
  void Load(uint16_t At, std::initializer_list<uint8_t> Bytes) {
    for (uint8_t b : Bytes) m->Mem[At++] = b;
  }
  void Steps(int N) {
    for (int i = 0; i < N; i++) pc.CPU->Run(pc.CPU, 0);
  }
  tComputer_I8080_Korvet pc;
  tHalfDirect* m = nullptr;
};

// The opcodes below mean the same on both chips (LDA/LD A,(nn), STA/LD (nn),A, JMP/JP).
TEST_P(CPU8Shortcuts, OnlyPagesWithoutAPointerReachTheModel) {
  m->Mem[0x8000] = 0x42;
  Load(0x0000, {
                   0x3A, 0x00, 0x80,  // read 8000h: bus
                   0x32, 0x40, 0x00,  // write 0040h: direct
                   0x32, 0x00, 0x90,  // write 9000h: bus
                   0x32, 0x00, 0x20,  // write 2000h: read directly, written through the bus
                   0x3A, 0x00, 0x20,  // read 2000h: direct
                   0xC3, 0x00, 0x81,  // on to code in a bus page
               });
  Load(0x8100, {0x00});  // NOP, fetched through the bus
  m->Mem[0x2000] = 0x99;
  Steps(7);
  EXPECT_EQ(m->Reads, (std::vector<uint16_t>{0x8000, 0x8100}));
  EXPECT_EQ(m->Writes, (std::vector<uint16_t>{0x9000, 0x2000}));
  EXPECT_EQ(m->Mem[0x0040], 0x42);
  EXPECT_EQ(m->Mem[0x9000], 0x42);
  EXPECT_EQ(m->Mem[0x2000], 0x42);
}

TEST_P(CPU8Shortcuts, TheAcknowledgeIsSkippedOnlyWhenNothingCanBeAcknowledged) {
  // EI, then NOPs: the acknowledge is asked at every step once the EI delay has run out.
  Load(0x0000, {0xFB});
  uint8_t requests = 0, mask = 0;
  struct {
    const char* what;
    bool hint;
    uint8_t requests, mask;
    bool asked;
  } cases[] = {
      {"no hint: always asked", false, 0, 0, true},
      {"a request on an open line", true, 0x10, 0xEF, true},
      {"no request", true, 0x00, 0x00, false},
      {"every request masked", true, 0x30, 0x30, false},
  };
  int reference = -1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    m->Shortcuts.Requests = c.hint ? &requests : nullptr;
    m->Shortcuts.Mask = c.hint ? &mask : nullptr;
    requests = c.requests;
    mask = c.mask;
    pc.CPU->Init(pc.CPU);
    m->AckCalls = 0;
    Steps(12);
    if (!c.hint) reference = m->AckCalls;
    ASSERT_GT(reference, 0);
    EXPECT_EQ(m->AckCalls, c.asked ? reference : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, CPU8Shortcuts,
                         ::testing::Values(tCore{"I8080", CPUKIND_I8080}, tCore{"Z80", CPUKIND_Z80}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
