// The cycle tables and how a block is charged from them.
#include "x86/CPU_X86_Cycles.h"

#include <gtest/gtest.h>

#include "X86CoreBench.h"

using namespace x86test;
using namespace CPU_X86;

TEST(CPU_X86_Cycles, TheRowsThatStandAsGiven) {
  struct tGiven {
    uint16_t Row;
    // The first index is the processor kind, in the order of levels below. The second is the
    // column, whose meaning depends on the row: register or memory form for 8Bh, taken or not
    // taken for 74h.
    uint16_t T[5][2];
  };
  const tGiven given[] = {
      {0x00, {{3, 16}, {2, 7}, {2, 7}, {1, 3}, {1, 3}}},
      {0x8B, {{2, 8}, {4, 5}, {2, 4}, {1, 1}, {1, 1}}},
      {0x50, {{15, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 0}}},
      {0x74, {{16, 4}, {15, 3}, {10, 3}, {3, 1}, {1, 1}}},
      {0xE2, {{18, 5}, {15, 4}, {14, 5}, {7, 6}, {6, 5}}},
      {0xE8, {{19, 0}, {15, 0}, {12, 0}, {3, 0}, {2, 0}}},
      {0xC3, {{20, 0}, {18, 0}, {12, 0}, {5, 0}, {2, 0}}},
      {0xCD, {{71, 0}, {34, 0}, {42, 0}, {35, 0}, {21, 0}}},
      {0xCF, {{44, 0}, {25, 0}, {25, 0}, {15, 0}, {12, 0}}},
      {0xA4, {{18, 0}, {5, 0}, {7, 0}, {7, 0}, {4, 0}}},
      {0xF4, {{2, 0}, {2, 0}, {5, 0}, {4, 0}, {4, 0}}},
      {0xE4, {{12, 0}, {5, 0}, {12, 0}, {14, 0}, {7, 0}}},
      {256 + 52, {{77, 83}, {13, 16}, {12, 15}, {16, 16}, {10, 11}}},
      {256 + 62, {{162, 168}, {22, 25}, {28, 31}, {26, 26}, {28, 28}}},
      {512 + 0xA2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {14, 0}}},
      {771, {{0, 0}, {13, 13}, {12, 12}, {3, 3}, {1, 1}}},
      {854, {{0, 0}, {183, 183}, {125, 125}, {80, 80}, {70, 70}}},
  };
  const uint16_t levels[5] = {0x0000, 0x2000, 0x3000, 0x4000, 0x5000};
  for (const tGiven& g : given)
    for (int k = 0; k < 5; k++) {
      const tCycleTable& t = CycleTableFor(levels[k]);
      EXPECT_EQ(t.Rows[g.Row][0], g.T[k][0]) << "row " << g.Row << " kind " << k;
      EXPECT_EQ(t.Rows[g.Row][1], g.T[k][1]) << "row " << g.Row << " kind " << k;
    }
  // The 8086 pays extra for forming an address, while the 386 entry checked here is 0.
  EXPECT_EQ(CycleTableFor(0).EACost[0], 6);
  EXPECT_EQ(CycleTableFor(0).EACost[2], 7);
  EXPECT_EQ(CycleTableFor(0x3000).EACost[2], 0);
  // String rows: one iteration, 0; so an iteration never costs nothing.
  for (int k = 1; k < 5; k++)
    for (uint16_t r : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}) {
      EXPECT_GT(CycleTableFor(levels[k]).Rows[r][0], 0);
      EXPECT_EQ(CycleTableFor(levels[k]).Rows[r][1], 0);
    }
}

namespace {
// Linear must be the first byte of a block that has already run, since the entry is used without a
// null check.
uint16_t BlockCycles(tCoreBench& B, uint32_t Linear) { return B.EntryOf(Linear)->Cycles; }
}  // namespace

TEST(CPU_X86_Cycles, ABlockIsChargedWhatItsInstructionsCost) {
  {
    tCoreBench b(CPUKIND_X86_8086, false);
    b.Code(0x1000, 0, {0x8B, 0x40, 0x12, 0xF4});  // MOV AX,[BX+SI+12h]
    b.Run(1);
    // 8 from the memory column of row 8Bh, plus the two address costs 6 and 7: 21 in all.
    EXPECT_EQ(BlockCycles(b, 0x10000), 8 + 6 + 7);
  }
  {
    tCoreBench b(CPUKIND_X86_386, true);
    b.Code(0x1000, 0, {0x74, 0x00, 0xF4});  // JE +0 with ZF set: taken
    b.R().Set32(X86_EFLAGS, b.R().Get32(X86_EFLAGS) | 0x40);
    b.Run(1);
    tCacheEntry* e = b.EntryOf(0x10000);
    // The block itself carries the not-taken cost of 3. The taken path adds ExtraCycles, 10 - 3 =
    // 7, so this run is charged 10.
    EXPECT_EQ(e->Cycles, 3);
    EXPECT_EQ(e->ExtraCycles, 7);
    EXPECT_EQ(b.CPU->RunCycles, 10);
  }
  {
    tCoreBench b(CPUKIND_X86_P5, true);
    b.Code(0x1000, 0, {0xF3, 0xA4, 0xF4});  // REP MOVSB, 10 bytes
    b.R().Set32(X86_ECX, 10);
    b.R().Set32(X86_ESI, 0x100);
    b.R().Set32(X86_EDI, 0x200);
    // A budget for exactly the ten iterations: one dispatch, the F3 row once, 4 a byte.
    b.Run(41);
    // 1 + 10 * 4 = 41 uses the budget up exactly. CX is down to 0 and IP stands at 2, behind the
    // two-byte instruction, with the HLT not yet run.
    EXPECT_EQ(b.Reg16(X86_ECX), 0);
    EXPECT_EQ(BlockCycles(b, 0x10000), 1);
    EXPECT_EQ(b.CPU->RunCycles, 41);
    EXPECT_EQ(b.IP(), 2);
  }
  {
    tCoreBench b(CPUKIND_X86_8086, true);
    b.Code(0x1000, 0, {0xF1, 0x00});  // the trap costs nothing in the table
    b.Run(1);
    // A block is charged at least 1, even where its table cost adds up to 0.
    EXPECT_EQ(BlockCycles(b, 0x10000), 1);
  }
}
