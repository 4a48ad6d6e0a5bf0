// Execution: the dispatch loop, the budget, interrupts with the shadow, HLT, exception delivery
// and the restart when a delivery fails; CS:IP moved between runs.
#include <gtest/gtest.h>

#include "X86CoreBench.h"

using namespace x86test;
using namespace CPU_X86;

TEST(CPU_X86_Exec, ARunOfBudgetZeroStillRunsOneEntry) {
  tCoreBench b(CPUKIND_X86_386, false);
  b.Code(0x1000, 0, {0x40, 0x40, 0xF4});
  b.Run(0);
  EXPECT_EQ(b.Reg16(X86_EAX), 1);
  EXPECT_GT(b.CPU->RunCycles, 0);
  EXPECT_EQ(b.CPU->TotalCycles, b.CPU->RunCycles);
}

TEST(CPU_X86_Exec, ARunGoesOnFromWhereCsIpWasMovedTo) {
  for (bool chain : {false, true}) {
    tCoreBench b(CPUKIND_X86_386, chain);
    // 0: INC AX; HLT   4: INC BX; HLT
    b.Code(0x1000, 0, {0x40, 0xF4, 0x90, 0x90, 0x43, 0xF4});
    b.Run(1);
    b.Run(1);
    EXPECT_EQ(b.Reg16(X86_EAX), 1);
    b.R().Set32(X86_EIP, 4);  // as a debugger or a loader would
    b.Run(1);
    b.Run(1);
    EXPECT_EQ(b.Reg16(X86_EAX), 1) << chain;
    EXPECT_EQ(b.Reg16(X86_EBX), 1) << chain;
    EXPECT_EQ(b.IP(), 5) << chain;
  }
}

TEST(CPU_X86_Exec, TotalCyclesAddUpWithPortsBringingThemForward) {
  tCoreBench b(CPUKIND_X86_8086, true);
  // OUT E9h,AL twice in one block, then HLT.
  b.Code(0x1000, 0, {0xB0, 0x41, 0xE6, 0xE9, 0xE6, 0xE9, 0xF4});
  b.Run(200);
  ASSERT_EQ(b.Machine->PortWrites.size(), 2u);
  EXPECT_LT(b.Machine->PortWrites[0].Cycles, b.Machine->PortWrites[1].Cycles + 1);
  int64_t before = b.CPU->TotalCycles;
  b.Run(50);
  EXPECT_EQ(b.CPU->TotalCycles, before + b.CPU->RunCycles);
}

TEST(CPU_X86_Exec, HltWaitsForAnInterruptAndResumesBehindIt) {
  tCoreBench b(CPUKIND_X86_8086, true);
  // Vector 8 at 0:20h -> 2000:0000: INC BX; IRET. Main: STI; HLT; INC CX; HLT.
  b.Place(0x20, {0x00, 0x00, 0x00, 0x20});
  b.Place(0x20000, {0x43, 0xCF});
  b.Code(0x1000, 0, {0xFB, 0xF4, 0x41, 0xF4});
  b.Run(100);
  b.Run(100);
  EXPECT_EQ(b.IP(), 1);  // still on the HLT
  EXPECT_EQ(b.Reg16(X86_EBX), 0);
  b.Machine->PendingVector = 8;
  b.CPU->IntrPending = 0xFF;
  b.Run(1000);
  EXPECT_EQ(b.Reg16(X86_EBX), 1);
  EXPECT_EQ(b.Reg16(X86_ECX), 1);  // returned behind the HLT
  EXPECT_EQ(b.IP(), 3);
}

TEST(CPU_X86_Exec, TheShadowSwallowsExactlyOnePoll) {
  tCoreBench b(CPUKIND_X86_8086, false);
  b.Place(0x20, {0x00, 0x00, 0x00, 0x20});
  b.Place(0x20000, {0x43, 0xCF});
  // STI; INC AX; INC AX; ...
  b.Code(0x1000, 0, {0xFB, 0x40, 0x40, 0x40, 0xF4});
  b.Machine->PendingVector = 8;
  b.CPU->IntrPending = 0xFF;
  b.Run(1);  // STI: its shadow keeps the next poll away
  EXPECT_EQ(b.Reg16(X86_EBX), 0);
  b.Run(1);  // INC AX, then the interrupt
  EXPECT_EQ(b.Reg16(X86_EAX), 1);
  EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x2000);
}

TEST(CPU_X86_Exec, AFailedDeliveryRestartsAtTheResumeVector) {
  // 640 KB: a stack at A000h lies past RAM, so pushing an interrupt frame faults.
  tCoreBench b(CPUKIND_X86_286, false, 0xA0000);
  b.Place(0x467, {0x34, 0x12, 0x00, 0x30});  // resume at 3000:1234
  b.Code(0x1000, 0, {0xCC});                  // INT3
  b.R().LoadRealSegment(SEG_SS, 0xA000);
  b.Run(1);
  EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x3000);
  EXPECT_EQ(b.IP(), 0x1234);
  EXPECT_EQ(b.R().Seg[SEG_SS].Selector, 0);  // the power-on registers
}

TEST(CPU_X86_Exec, CodeOutsideRamRaisesAndTheRunStillEnds) {
  tCoreBench b(CPUKIND_X86_286, false, 0xA0000);
  b.Place(0x467, {0x00, 0x00, 0x00, 0xB0});  // the resume vector is outside RAM too
  b.Code(0x1000, 0, {0xEA, 0x00, 0x00, 0x00, 0xB0});  // JMP B000:0000
  b.Run(1000);
  b.Run(1000);
  SUCCEED();
}
