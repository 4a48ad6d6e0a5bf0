// The Z80 exercisers as CP/M programs on the Z80 core, through the computer's bus table.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../cpmrun/CpmMachine.h"
#include "TestSupport.h"
#include "cpu8/CPU_Z80.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"

namespace {

// 64 KB of plain RAM and nothing else. Direct: the core may go past the bus into all of it.
class tFlatRAM : public tMemory {
public:
  explicit tFlatRAM(bool Direct) {
    if (Direct)
      for (int p = 0; p < 256; p++) Shortcuts.Read[p] = Shortcuts.Write[p] = Mem + p * 256;
  }
  uint8_t Mem[0x10000] = {};
  uint8_t ReadByte(uint32_t a) override { return Mem[a & 0xFFFF]; }
  void WriteByte(uint32_t a, uint8_t v) override { Mem[a & 0xFFFF] = v; }
};

// The smallest CP/M a test program needs: the program at 0100h, BDOS functions 2 and 9 at
// 0005h served here, a jump to 0000h ends the run. Returns what the program printed.
std::string RunCPM(const std::string& Path, uint64_t MaxSteps, bool Direct) {
  std::vector<uint8_t> image;
  if (!host::ReadWholeFile(Path, image) || image.empty() || image.size() > 0xFD00) {
    ADD_FAILURE() << "bad program size " << image.size();
    return {};
  }
  tComputer_I8080_Korvet pc;
  auto model = std::make_unique<tFlatRAM>(Direct);
  tFlatRAM* ram = model.get();
  pc.SetMachine(std::move(model));
  pc.SetCPUKind(CPUKIND_Z80);
  auto* c = static_cast<tZ80CPURecord*>(pc.CPU);
  for (size_t i = 0; i < image.size(); i++) ram->Mem[0x100 + i] = image[i];
  // 0005h: JP FE00h, so that the word at 0006h gives the top of the program's memory.
  ram->Mem[5] = 0xC3;
  ram->Mem[6] = 0x00;
  ram->Mem[7] = 0xFE;
  c->PC = 0x100;
  c->SP = 0xFDFE;  // a RET from the program lands on 0000h as well

  std::string out;
  for (uint64_t step = 0; step < MaxSteps; step++) {
    if (c->PC == 0x0000) return out;
    if (c->PC == 0x0005) {
      uint8_t fn = c->BC.B[0];
      if (fn == 2) {
        out += char(c->DE.B[0]);
        std::fputc(c->DE.B[0], stdout);
      } else if (fn == 9) {
        for (uint16_t a = c->DE.W, n = 0; ram->Mem[a] != '$' && n < 0xFFFF; a++, n++) {
          out += char(ram->Mem[a]);
          std::fputc(ram->Mem[a], stdout);
        }
      }
      std::fflush(stdout);
      c->PC = uint16_t(ram->Mem[c->SP] | ram->Mem[uint16_t(c->SP + 1)] << 8);
      c->SP = uint16_t(c->SP + 2);
      continue;
    }
    c->Run(c, 0);
  }
  ADD_FAILURE() << "the program did not end within " << MaxSteps << " steps";
  return out;
}

int CountOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) n++;
  return n;
}

}  // namespace

TEST(Z80Exerciser, PreliminaryTestsComplete) {
  SKIP_UNLESS_TESTDATA(path, "z80/prelim.com");
  std::string out = RunCPM(path, 100'000'000, false);  // every access through the bus
  EXPECT_NE(out.find("Preliminary tests complete"), std::string::npos) << out;
}

TEST(Z80Exerciser, ZexdocEveryGroupOK) {
  SKIP_UNLESS_TESTDATA(path, "z80/zexdoc.cim");
  std::string out = RunCPM(path, 40'000'000'000ull, true);
  EXPECT_EQ(CountOf(out, "ERROR"), 0) << out;
  EXPECT_EQ(CountOf(out, "OK"), 67) << out;
  EXPECT_NE(out.find("Tests complete"), std::string::npos) << out;
}

// The same program on the project's CP/M bench (build/bin/cpmrun --cpu z80), whose BDOS is
// 8080 code of its own running on the core.
TEST(Z80Exerciser, PreliminaryOnTheCpmBench) {
  SKIP_UNLESS_TESTDATA(path, "z80/prelim.com");
  std::vector<uint8_t> image;
  ASSERT_TRUE(host::ReadWholeFile(path, image, cpm::kMaxProgram));
  cpm::tCpmComputer machine;
  ASSERT_TRUE(machine.Load(image, CPUKIND_Z80));
  cpm::tRunResult r = machine.Run(100'000'000);
  EXPECT_TRUE(r.Ended);
  EXPECT_NE(machine.Memory->Output.find("Preliminary tests complete"), std::string::npos)
      << machine.Memory->Output;
}
