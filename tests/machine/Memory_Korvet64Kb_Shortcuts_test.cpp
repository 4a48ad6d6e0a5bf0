// The Korvet's shortcuts past the bus: for every memory map and ROM image, each direct page
// must answer exactly as the model's own ReadByte and WriteByte, every page with side effects
// must stay on the bus, and the interrupt hint must never hide a request the controller would
// acknowledge. The computer keeps the core pointed at the current model's table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "cpu8/CPU_I8080.h"
#include "cpu8/CPU_Z80.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/PIC_I8259A.h"

namespace {

// Every address of the current map: a page the table lets through must be RAM or ROM, read the
// model's byte and write where the model writes; all other pages go through the bus.
void ExpectShortcutsMatchModel(tMemory_Korvet64Kb& M) {
  const tBusShortcuts& s = M.Shortcuts;
  const uint8_t* types = M.PageTypes[M.MapIndex & 31];
  int direct = 0;
  for (uint32_t p = 0; p < 256; p++) {
    bool plain = types[p] == KPAGE_RAM || types[p] == KPAGE_ROM;
    if (!plain) {
      EXPECT_EQ(s.Read[p], nullptr) << "page " << std::hex << p << " kind " << int(types[p]);
      EXPECT_EQ(s.Write[p], nullptr) << "page " << std::hex << p << " kind " << int(types[p]);
      continue;
    }
    if (types[p] == KPAGE_RAM) {
      EXPECT_NE(s.Read[p], nullptr) << "RAM page " << std::hex << p;
    }
    EXPECT_NE(s.Write[p], nullptr) << "page " << std::hex << p;
    for (uint32_t a = p << 8; a < (p + 1) << 8; a++) {
      if (s.Read[p]) {
        direct++;
        ASSERT_EQ(s.Read[p][a & 0xFF], M.ReadByte(a)) << "read at " << std::hex << a << " map " << M.MapIndex;
      }
      if (s.Write[p]) {
        uint8_t* b = s.Write[p] + (a & 0xFF);
        uint8_t old = *b;
        M.WriteByte(a, uint8_t(~old));
        ASSERT_EQ(*b, uint8_t(~old)) << "write at " << std::hex << a << " map " << M.MapIndex;
        M.WriteByte(a, old);
        ASSERT_EQ(*b, old) << "write at " << std::hex << a << " map " << M.MapIndex;
      }
    }
  }
  EXPECT_GT(direct, 0) << "map " << M.MapIndex << " has no direct page at all";
}

void FillRandom(uint8_t* P, size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  for (size_t i = 0; i < N; i++) P[i] = uint8_t(rng());
}

struct tImageCase {
  const char* What;
  uint8_t MachineType;
  int32_t Size;  // -1: the firmware's own image
};

class KorvetShortcuts : public ::testing::TestWithParam<tImageCase> {
protected:
  void TearDown() override {
    for (int i = IMG_ROM_KORVET20; i <= IMG_ROM_KONTUR20; i++) SetBuiltInImage(i, nullptr, 0);
  }
  std::vector<uint8_t> Image = std::vector<uint8_t>(0x6000);
};

TEST_P(KorvetShortcuts, EveryMapMatchesTheModel) {
  const tImageCase& c = GetParam();
  FillRandom(Image.data(), Image.size(), 7);
  if (c.Size >= 0) SetBuiltInImage(c.MachineType, Image.data(), uint32_t(c.Size));
  tComputer_I8080_Korvet pc;
  pc.SetMachineType(c.MachineType);
  auto* m = dynamic_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(pc.CPU->Shortcuts, &m->Shortcuts);
  if (c.Size >= 0) {
    ASSERT_EQ(m->ROMImage.size(), size_t(c.Size));
  }
  // RAM unlike the image, so that a page read from the wrong one shows.
  FillRandom(m->RAM, 0x10000, 11);
  for (int map = 0; map < 32; map++) {
    SCOPED_TRACE(map);
    m->SetMemoryMap(uint8_t(map << 2));
    ASSERT_EQ(m->MapIndex, map);
    ExpectShortcutsMatchModel(*m);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, KorvetShortcuts,
    ::testing::Values(tImageCase{"Korvet20", 0, -1}, tImageCase{"Korvet11", 1, -1}, tImageCase{"Kontur20", 2, -1},
                      // the image ends inside page 12h, which then stays on the bus
                      tImageCase{"CutInsideAPage", 0, 0x1234},
                      // no image: every ROM page reads the RAM behind it
                      tImageCase{"Empty", 0, 0},
                      tImageCase{"LongerThanEveryMap", 0, 0x6000}),
    [](const auto& info) { return std::string(info.param.What); });

TEST(KorvetShortcutsFollowTheModel, ResetLoadROMAndLoadState) {
  tComputer_I8080_Korvet pc;
  pc.SetMachineType(0);
  auto* m = static_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
  FillRandom(m->RAM, 0x10000, 3);
  m->SetMemoryMap(8 << 2);
  host::tStream saved;
  ASSERT_TRUE(m->SaveState(saved));

  m->Reset(false);  // map 0 again
  ExpectShortcutsMatchModel(*m);
  m->LoadROM(2, false);  // another image in place of the old one
  ExpectShortcutsMatchModel(*m);

  m->LoadROM(0, false);  // the record belongs to this machine type
  saved.Seek(0);
  ASSERT_TRUE(m->LoadState(saved));
  EXPECT_EQ(m->MapIndex, 8);
  ExpectShortcutsMatchModel(*m);

  // A record cut right behind its ROM image fails after the image was replaced: the table
  // must not keep pointing into the image that is gone.
  size_t behindROM = 4 + size_t(m->RAMSize) + 8192 + 448 + 4 + m->ROMImage.size();
  host::tStream cut(std::vector<uint8_t>(saved.Bytes().begin(), saved.Bytes().begin() + long(behindROM) + 5));
  m->LoadROM(1, false);
  ASSERT_FALSE(m->LoadState(cut));
  ExpectShortcutsMatchModel(*m);
}

// Whatever the controller's state, the hint may only say "nothing" when the acknowledge
// would indeed answer False.
TEST(KorvetShortcutsFollowTheModel, TheInterruptHintNeverHidesARequest) {
  tComputer_I8080_Korvet pc;
  auto* m = static_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
  tPIC_i8259A& pic = *m->PIC;
  ASSERT_EQ(m->Shortcuts.Requests, &pic.IRR);
  std::mt19937 rng(5);
  int hidden = 0, asked = 0;
  for (int i = 0; i < 200000; i++) {
    pic.Reset();
    // Sparse bytes, so that all-masked and nothing-requested states come up often.
    auto sparse = [&] { return uint8_t(rng() & rng() & rng()); };
    for (int l = 0; l < 8; l++) pic.SetRequest(l, (rng() & 3) == 0 ? int32_t(rng() % 3) : 0);
    pic.IMR = (rng() & 1) ? uint8_t(~sparse()) : sparse();
    pic.ISR = sparse();
    pic.ModeBits = uint8_t(rng() & 0x0F);
    pic.PriorityBase = uint8_t(rng() & 7);
    pic.InitSequence = (rng() & 7) == 0 ? uint8_t(rng() & 7) : 0;
    pic.ICW1 = uint8_t(rng());
    pic.ICW2 = uint8_t(rng());
    pic.ICW4 = uint8_t(rng());
    bool may = m->Shortcuts.MayAcknowledge();
    int32_t address = 0;
    uint8_t vector = 0;
    bool acked = m->AckInterrupt(address, vector);
    if (acked) {
      EXPECT_TRUE(may) << "IRR " << int(pic.IRR) << " IMR " << int(pic.IMR);
      asked++;
    }
    if (!may) hidden++;
  }
  EXPECT_GT(hidden, 10000);  // the hint does spare calls
  EXPECT_GT(asked, 10000);
}

// A model derived from the Korvet that answers memory its own way keeps every page on the bus.
class tOtherRAMModel : public tMemory_Korvet64Kb {
public:
  explicit tOtherRAMModel(tComputer_I8080_Korvet* O) : tMemory_Korvet64Kb(O), Other(0x10008, 0x5A) {}
  uint8_t ReadByte(uint32_t Address) override { return Other[Address & 0xFFFF]; }
  void WriteByte(uint32_t Address, uint8_t Value) override { Other[Address & 0xFFFF] = Value; }
  void UpdateShortcuts() override { Shortcuts.Clear(); }
  std::vector<uint8_t> Other;
};

TEST(KorvetShortcutsWiring, TheCoreAlwaysSeesTheCurrentModelsTable) {
  tCPURecord* i8080 = CPU_I8080::SelectCPU();
  tCPURecord* z80 = CPU_Z80::SelectCPU();
  {
    tComputer_I8080_Korvet pc;
    ASSERT_EQ(pc.CPU, i8080);
    EXPECT_EQ(i8080->Shortcuts, &pc.GetMachine()->Shortcuts);

    auto other = std::make_unique<tOtherRAMModel>(&pc);
    tOtherRAMModel* o = other.get();
    pc.SetMachine(std::move(other));
    EXPECT_EQ(i8080->Shortcuts, &o->Shortcuts);
    for (int p = 0; p < 256; p++) {
      EXPECT_EQ(o->Shortcuts.Read[p], nullptr);
      EXPECT_EQ(o->Shortcuts.Write[p], nullptr);
    }

    pc.SetCPUKind(CPUKIND_Z80);
    EXPECT_EQ(z80->Shortcuts, &o->Shortcuts);
    EXPECT_EQ(i8080->Shortcuts, &NoBusShortcuts) << "a record left behind keeps no pointer";

    pc.SetMachine(std::make_unique<tMemory_Korvet64Kb>(&pc));  // a plain Korvet again
    auto* k = pc.GetMachine();
    EXPECT_EQ(z80->Shortcuts, &k->Shortcuts);
    EXPECT_NE(k->Shortcuts.Read[0x80], nullptr);
  }
  EXPECT_EQ(z80->Shortcuts, &NoBusShortcuts) << "the computer is gone, and its model with it";

  // The record is global: a computer that no longer owns it leaves it to the one that does.
  auto first = std::make_unique<tComputer_I8080_Korvet>();
  tComputer_I8080_Korvet second;
  ASSERT_EQ(i8080->Owner, &second);
  first.reset();
  EXPECT_EQ(i8080->Shortcuts, &second.GetMachine()->Shortcuts);
}

}  // namespace
