// The Korvet's firmware is 8080 code; with "CPU Z80" chosen it runs on the Z80 core. Both
// cores step through the built-in Korvet 2.0 firmware in lockstep, each behind its own
// computer and bus table, and must take the same path with the same registers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <memory>

#include "cpu8/CPU_I8080.h"
#include "cpu8/CPU_Z80.h"
#include "machine/EmuKorvet.h"
#include "machine/EmuKorvetData.h"

namespace {

// The ROM at 0000h, RAM above it, every port reading FFh.
class tROMAndRAM : public tMemory {
public:
  uint8_t Mem[0x10000] = {};
  tROMAndRAM() { std::memcpy(Mem, ROMKorvet20, sizeof ROMKorvet20 < sizeof Mem ? sizeof ROMKorvet20 : sizeof Mem); }
  uint8_t ReadByte(uint32_t a) override { return Mem[a & 0xFFFF]; }
  void WriteByte(uint32_t a, uint8_t v) override {
    if ((a & 0xFFFF) >= 0x6000) Mem[a & 0xFFFF] = v;
  }
};

}  // namespace

TEST(Z80OnTheKorvet, FirmwareTakesTheI8080Path) {
  tComputer_I8080_Korvet k8080, kz80;
  k8080.SetMachine(std::make_unique<tROMAndRAM>());
  kz80.SetMachine(std::make_unique<tROMAndRAM>());
  k8080.SetCPUKind(CPUKIND_I8080);
  kz80.SetCPUKind(CPUKIND_Z80);
  auto* a = static_cast<tI8080Record*>(k8080.CPU);
  auto* z = static_cast<tZ80CPURecord*>(kz80.CPU);
  std::set<uint16_t> visited;
  for (int step = 0; step < 2'000'000; step++) {
    visited.insert(z->PC);
    ASSERT_EQ(a->PC, z->PC) << "step " << step;
    ASSERT_EQ(a->SP, z->SP) << "step " << step;
    ASSERT_EQ(a->A, z->A) << "step " << step << " at " << std::hex << a->PC;
    ASSERT_EQ(a->BC(), z->BC.W) << "step " << step << " at " << std::hex << a->PC;
    ASSERT_EQ(a->DE(), z->DE.W) << "step " << step << " at " << std::hex << a->PC;
    ASSERT_EQ(a->HL(), z->HL.W) << "step " << step << " at " << std::hex << a->PC;
    // S, Z and C mean the same on both; P/V and H follow each chip's own rules.
    ASSERT_EQ(a->F & 0xC1, z->F & 0xC1) << "step " << step << " at " << std::hex << a->PC;
    a->Run(a, 0);
    z->Run(z, 0);
  }
  EXPECT_GT(visited.size(), 300u) << "the firmware went nowhere";
}
