// Our x86 guest programs (tests/x86/guest, assembled at build time) on the bare machine: what
// each writes to port E9h equals what qemu-system-i386 writes for the same program booted as
// a floppy (tests/x86/guest/golden, made by tools/x86_guest_transcripts.sh), with chaining on
// and off, with the run cut into small budgets, and across a state save and load.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "X86CoreBench.h"

using namespace x86test;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct tGuest {
  tCoreBench Bench;
  std::vector<uint8_t> Image;
  size_t Seen = 0;
  bool Done = false;
  long Runs = 0;

  tGuest(uint8_t Kind, bool Chain, const std::vector<uint8_t>& Program) : Bench(Kind, Chain), Image(Program) {
    Image.resize(((Image.size() + 511) / 512) * 512);
    Bench.Place(0x7C00, std::vector<uint8_t>(Image.begin(), Image.begin() + 512));
    Bench.R().LoadRealSegment(SEG_CS, 0);
    Bench.R().Set32(X86_EIP, 0x7C00);
    Bench.R().Set32(X86_EDX, 0);  // booted from drive A
    // The boot sector reads the program through INT 13h: served from the image.
    Bench.Machine->Hook = [this](tCPURecord* CPU, uint8_t Vector, int32_t&, bool*, bool IsTrap) {
      if (IsTrap || Vector != 0x13) return false;
      tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
      uint8_t count = r.GetLo(X86_EAX), sector = r.GetLo(X86_ECX) & 63, head = r.GetHi(X86_EDX);
      uint32_t cyl = r.GetHi(X86_ECX) | uint32_t(r.GetLo(X86_ECX) & 0xC0) << 2;
      size_t lba = (size_t(cyl) * 2 + head) * 18 + sector - 1;
      uint32_t to = r.Seg[SEG_ES].Base + r.Get16(X86_EBX);
      for (size_t i = 0; i < size_t(count) * 512; i++) {
        size_t from = lba * 512 + i;
        Bench.Machine->RAM[to + i] = from < Image.size() ? Image[from] : 0;
      }
      r.SetHi(X86_EAX, 0);
      r.Set32(X86_EFLAGS, r.Get32(X86_EFLAGS) & ~1u);
      return true;
    };
  }

  // Runs in small budgets until the program writes port F4h; the timer line is raised now and
  // then, as a PC's would be.
  void RunOn(long Limit) {
    for (; !Done && Runs < Limit; Runs++) {
      if (Runs % 50 == 49) {
        Bench.Machine->PendingVector = 8;
        Bench.CPU->IntrPending = 0xFF;
      }
      Bench.Run(20000);
      for (auto& w = Bench.Machine->PortWrites; Seen < w.size(); Seen++)
        if (w[Seen].Port == 0xF4) Done = true;
    }
  }
  std::string Output() const { return Bench.Machine->DebugOutput(); }
};

struct tProgram {
  const char* Name;
  uint8_t Kind;
};

const tProgram Programs[] = {
    {"alu", CPUKIND_X86_386},  {"shifts", CPUKIND_X86_386}, {"muldiv", CPUKIND_X86_386},
    {"strings", CPUKIND_X86_386}, {"bits", CPUKIND_X86_486}, {"smc", CPUKIND_X86_386},
    {"hlt", CPUKIND_X86_386},  {"loop", CPUKIND_X86_386},
    {"pmbasic", CPUKIND_X86_386}, {"gates", CPUKIND_X86_386},
    {"tasks", CPUKIND_X86_386}, {"v86", CPUKIND_X86_386},
    {"paging", CPUKIND_X86_486}, {"x87", CPUKIND_X86_386},
};

void PrintTo(const tProgram& P, std::ostream* Out) { *Out << P.Name << " on kind " << int(P.Kind); }

class GuestProgram : public ::testing::TestWithParam<tProgram> {};

}  // namespace

TEST_P(GuestProgram, WritesWhatQemuWrites) {
  const tProgram& p = GetParam();
  std::vector<uint8_t> image = ReadBytes(std::string(X86GUEST_DIR) + "/" + p.Name + ".bin");
  ASSERT_GE(image.size(), 512u) << p.Name;
  std::string golden =
      testsupport::ReadFileText(std::string(QUORVANE_SOURCE_DIR) + "/tests/x86/guest/golden/" + p.Name + ".txt");
  ASSERT_FALSE(golden.empty());
  for (bool chain : {true, false}) {
    tGuest g(p.Kind, chain, image);
    g.RunOn(200000);
    EXPECT_TRUE(g.Done) << p.Name << " did not finish";
    EXPECT_EQ(g.Output(), golden) << p.Name << (chain ? " chained" : " one instruction a block");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestProgram, ::testing::ValuesIn(Programs),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GuestProgramState, ASaveAndLoadInTheMiddleOfTheLoopChangesNothing) {
  std::vector<uint8_t> image = ReadBytes(std::string(X86GUEST_DIR) + "/loop.bin");
  std::string golden =
      testsupport::ReadFileText(std::string(QUORVANE_SOURCE_DIR) + "/tests/x86/guest/golden/loop.txt");
  tGuest g(CPUKIND_X86_386, true, image);
  g.RunOn(40);  // inside the loop
  ASSERT_FALSE(g.Done);
  int32_t size = 0;
  g.Bench.CPU->SaveState(g.Bench.CPU, nullptr, size);
  std::vector<uint8_t> state(size_t(size), 0);
  ASSERT_TRUE(g.Bench.CPU->SaveState(g.Bench.CPU, state.data(), size));
  std::vector<uint8_t> ram(g.Bench.Machine->RAM, g.Bench.Machine->RAM + 0x110000);
  std::string before = g.Output();

  g.RunOn(200000);
  ASSERT_TRUE(g.Done);
  EXPECT_EQ(g.Output(), golden);

  // The same state again, into a core that has run other code since: the rest runs the same.
  std::copy(ram.begin(), ram.end(), g.Bench.Machine->RAM);
  g.Bench.Machine->PortWrites.clear();
  g.Seen = 0;
  g.Done = false;
  g.Runs = 0;
  ASSERT_TRUE(g.Bench.CPU->LoadState(g.Bench.CPU, state.data(), size));
  g.RunOn(200000);
  ASSERT_TRUE(g.Done);
  EXPECT_EQ(before + g.Output(), golden);
}
