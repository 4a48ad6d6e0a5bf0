// The step: interrupt acceptance and its shadow, HLT, the repeat mechanism, the single-step
// trap after POPF, interrupts a service asks to repeat, the F1 trap, prefixes and the cost of
// a step, and guest code that must not stop the run.
#include <gtest/gtest.h>

#include "I8086Bench.h"
#include "x86/CPU_I8086_Internal.h"

using namespace i8086test;

namespace {

constexpr uint32_t IF = 0x200, TF = 0x100, ZF = 0x40;

// An interrupt controller that answers vector 20h while Armed is set.
struct tPendingInterrupt {
  bool Armed = false;
  explicit tPendingInterrupt(tBench& T) {
    T.B.Machine->Acknowledge = [this](uint8_t& v) {
      if (!Armed) return false;
      Armed = false;
      v = 0x20;
      return true;
    };
    T.Vector(0x20, 0x5000, 0x0000);
  }
};

}  // namespace

TEST(CPU_I8086_Step, AnInterruptWaitsOneInstructionAfterMovSSPopSSAndSti) {
  struct tCase {
    const char* What;
    std::initializer_list<uint8_t> Setter;
    uint32_t Flags;
    int Delayed;  // instructions that run after the setter before the interrupt
  };
  const tCase cases[] = {
      {"MOV SS,AX", {0x8E, 0xD0}, 0xF202, 1},
      {"POP SS", {0x17}, 0xF202, 1},
      {"STI", {0xFB}, 0xF002, 1},
      {"MOV SP,imm", {0xBC, 0x00, 0x10}, 0xF202, 1},
      {"NOP", {0x90}, 0xF202, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    tBench t;
    tPendingInterrupt irq(t);
    t.R.Set16(X86_EAX, 0x2000);
    t.Poke(0x2000, 0x1000, {0x00, 0x20});  // what POP SS takes
    t.Code(c.Setter);
    t.Poke(0x1000, uint16_t(0x100 + c.Setter.size()), {0x90, 0x90, 0x90});
    t.SetFlags(c.Flags);
    t.C.IntShadow = 0;
    t.Step();
    uint16_t after = t.IP();
    t.C.IntrPending = 0xFF;
    irq.Armed = true;
    for (int i = 0; i < c.Delayed; i++) t.Step();
    EXPECT_EQ(t.IP(), after + c.Delayed);
    t.Step();
    EXPECT_EQ(t.CS(), 0x5000);
    EXPECT_EQ(t.IP(), 0x0000);
    EXPECT_EQ(t.Peek16(0x2000, t.SP()), after + c.Delayed);  // the pushed return address
  }
}

TEST(CPU_I8086_Step, HltWaitsForAnInterruptAndReturnsBehindIt) {
  tBench t;
  tPendingInterrupt irq(t);
  t.Code({0xF4, 0x90});
  t.C.IntShadow = 0;
  t.SetFlags(0xF002);  // IF clear: the HLT stays forever
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(t.Step(), t.C.BaseCycles[0xF4]);
    EXPECT_EQ(t.IP(), 0x100);
  }
  t.SetFlags(0xF202);
  t.C.IntrPending = 0xFF;
  irq.Armed = true;
  int32_t cycles = t.Step();
  EXPECT_EQ(t.CS(), 0x5000);
  EXPECT_EQ(t.Peek16(0x2000, t.SP()), 0x101);
  EXPECT_EQ(t.Peek16(0x2000, t.SP() + 2), 0x1000);
  EXPECT_EQ(t.Peek16(0x2000, t.SP() + 4), 0xF202);
  EXPECT_EQ(t.Flags() & IF, 0u);
  EXPECT_EQ(cycles, t.C.BaseCycles[0xCD]);
}

TEST(CPU_I8086_Step, RepMovsbTakesAStepPerElementAndHoldsInterruptsOff) {
  tBench t;
  tPendingInterrupt irq(t);
  t.Code({0xF3, 0xA4, 0x90});
  t.Poke(0x3000, 0x10, {1, 2, 3});
  t.R.Set16(X86_ESI, 0x10);
  t.R.Set16(X86_EDI, 0x20);
  t.R.Set16(X86_ECX, 3);
  t.SetFlags(0xF202);
  t.C.IntShadow = 0;
  EXPECT_EQ(t.Step(), t.C.BaseCycles[0xF3]);
  t.C.IntrPending = 0xFF;
  irq.Armed = true;
  for (uint16_t cx : {2, 1, 0}) {
    int32_t cycles = t.Step();
    EXPECT_EQ(t.R.Get16(X86_ECX), cx);
    EXPECT_EQ(t.CS(), 0x1000) << "no interrupt inside the repetition";
    EXPECT_EQ(cycles, t.C.BaseCycles[0xA4] + (cx ? t.C.BaseCycles[0xF3] : 0));
  }
  EXPECT_EQ(t.IP(), 0x102);
  EXPECT_EQ(t.C.PrefixPending, 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(t.Peek8(0x4000, uint16_t(0x20 + i)), i + 1);
  t.Step();
  EXPECT_EQ(t.CS(), 0x5000) << "the interrupt comes once the repetition is over";
}

TEST(CPU_I8086_Step, RepWithCXZeroMovesNothingAndCostsTheMinimum) {
  tBench t;
  t.Code({0xF3, 0xAA});
  t.R.Set16(X86_EDI, 0x20);
  t.B.Machine->RAM[tBench::Linear(0x4000, 0x20)] = 0x55;
  t.Step();
  int64_t before = t.C.TotalCycles;
  EXPECT_EQ(t.Step(), 1);
  EXPECT_EQ(t.C.TotalCycles, before + 1);
  EXPECT_EQ(t.Peek8(0x4000, 0x20), 0x55);
  EXPECT_EQ(t.R.Get16(X86_EDI), 0x20);
  EXPECT_EQ(t.IP(), 0x102);
  EXPECT_EQ(t.C.PrefixPending, 0);
}

TEST(CPU_I8086_Step, RepeCmpsbStopsAtTheFirstDifference) {
  tBench t;
  t.Code({0xF3, 0xA6});
  t.Poke(0x3000, 0x10, {'A', 'B', 'C', 'X', 'E'});
  t.Poke(0x4000, 0x20, {'A', 'B', 'C', 'D', 'E'});
  t.R.Set16(X86_ESI, 0x10);
  t.R.Set16(X86_EDI, 0x20);
  t.R.Set16(X86_ECX, 10);
  int steps = 0;
  do t.Step(), steps++;
  while (t.C.PrefixPending && steps < 50);
  EXPECT_EQ(steps, 5);  // the prefix, then four pairs
  EXPECT_EQ(t.R.Get16(X86_ECX), 6);
  EXPECT_EQ(t.R.Get16(X86_ESI), 0x14);
  EXPECT_EQ(t.Flags() & ZF, 0u);
  EXPECT_EQ(t.IP(), 0x102);
}

// A segment prefix given with a repeat prefix holds for every element, in either order.
TEST(CPU_I8086_Step, ASegmentPrefixHoldsThroughTheRepetition) {
  for (bool repFirst : {true, false}) {
    SCOPED_TRACE(repFirst ? "F3 2E A4" : "2E F3 A4");
    tBench t;
    if (repFirst) t.Code({0xF3, 0x2E, 0xA4});
    else t.Code({0x2E, 0xF3, 0xA4});
    t.Poke(0x1000, 0x10, {7, 8});
    t.Poke(0x3000, 0x10, {1, 1});
    t.R.Set16(X86_ESI, 0x10);
    t.R.Set16(X86_EDI, 0x20);
    t.R.Set16(X86_ECX, 2);
    do t.Step();
    while (t.C.PrefixPending);
    EXPECT_EQ(t.Peek8(0x4000, 0x20), 7);
    EXPECT_EQ(t.Peek8(0x4000, 0x21), 8);
    EXPECT_EQ(t.IP(), 0x103);
  }
}

// The prefix ends with the instruction after it: the later STOSB stores once.
TEST(CPU_I8086_Step, ARepeatPrefixBeforeAnotherInstructionIsForgotten) {
  tBench t;
  t.Code({0xF3, 0x26, 0x40, 0xAA});
  t.R.Set16(X86_ECX, 5);
  t.R.Set16(X86_EDI, 0x20);
  t.Step();
  EXPECT_EQ(t.Step(), t.C.BaseCycles[0x40] + t.C.BaseCycles[0x26]);
  EXPECT_EQ(t.C.PrefixPending, 0);
  EXPECT_EQ(t.C.RepEPrefix, 0);
  EXPECT_EQ(t.C.DataSegPtr, &t.R.Seg[SEG_DS]);
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_ECX), 5);
  EXPECT_EQ(t.R.Get16(X86_EDI), 0x21);
  EXPECT_EQ(t.IP(), 0x104);
  EXPECT_EQ(t.R.Get16(X86_EAX), 1);
}

// TF is writable from the 286 model on (the 8086 model's mask leaves it out).
TEST(CPU_I8086_Step, PopfWithTFRunsOneInstructionThenTrapsWithTFClear) {
  for (bool iret : {false, true}) {
    SCOPED_TRACE(iret ? "IRET" : "POPF");
    tBench t(CPUKIND_I8086_286);
    t.Vector(1, 0x6000, 0x0010);
    if (iret) {
      t.Code({0xCF});
      t.Poke(0x2000, 0x1000, {0x00, 0x02, 0x00, 0x10, 0x02, 0xF1});  // 1000:0200, flags F102h
      t.Poke(0x1000, 0x200, {0x40});
    } else {
      t.Code({0x9D, 0x40});
      t.Poke(0x2000, 0x1000, {0x02, 0xF1});
    }
    int32_t cycles = t.Step();
    uint16_t behind = iret ? 0x201 : 0x102;
    EXPECT_EQ(t.R.Get16(X86_EAX), 1) << "the instruction after it ran";
    EXPECT_EQ(t.CS(), 0x6000);
    EXPECT_EQ(t.IP(), 0x0010);
    EXPECT_EQ(t.Flags() & TF, 0u);
    EXPECT_EQ(t.Peek16(0x2000, t.SP()), behind);
    EXPECT_EQ(t.Peek16(0x2000, t.SP() + 4) & TF, 0u);
    EXPECT_EQ(cycles, t.C.BaseCycles[iret ? 0xCF : 0x9D] + t.C.BaseCycles[0x40]);
  }
}

TEST(CPU_I8086_Step, AServiceThatAsksForARepeatGetsTheSameINTAgainWithIFSet) {
  tBench t;
  int calls = 0;
  t.B.Machine->Hook = [&](tCPURecord*, uint8_t v, int32_t&, bool* repeat, bool trap) {
    EXPECT_EQ(v, 0x21);
    EXPECT_FALSE(trap);
    if (++calls == 1 && repeat) *repeat = true;
    return true;
  };
  t.Code({0xCD, 0x21});
  t.SetFlags(0xF002);
  EXPECT_EQ(t.Step(), t.C.BaseCycles[0xCD] + 100);  // a service that reports no time costs 100
  EXPECT_EQ(t.IP(), 0x100);
  EXPECT_NE(t.Flags() & IF, 0u);
  t.Step();
  EXPECT_EQ(t.IP(), 0x102);
  EXPECT_EQ(t.SP(), 0x1000) << "a served interrupt pushes nothing";
}

TEST(CPU_I8086_Step, AnF1TrapGoesToTheMachineOnly) {
  for (bool served : {false, true}) {
    tBench t;
    t.B.Machine->Hook = [&](tCPURecord*, uint8_t v, int32_t& cycles, bool*, bool trap) {
      EXPECT_EQ(v, 0x42);
      EXPECT_TRUE(trap);
      cycles = 50;
      return served;
    };
    t.Code({0xF1, 0x42});
    int32_t cycles = t.Step();
    EXPECT_EQ(t.IP(), 0x102);
    EXPECT_EQ(t.SP(), 0x1000);
    EXPECT_EQ(cycles, t.C.BaseCycles[0xCD] + (served ? 50 : 0));
  }
}

// The flags the host computes land in the copy; bits outside the model's mask never move.
TEST(CPU_I8086_Step, ArithmeticFlagsComeFromTheHostAndTheMaskHoldsTheRest) {
  struct tCase {
    uint8_t Kind;
    std::initializer_list<uint8_t> Code;
    uint16_t AX, CX;
    uint32_t FlagsIn, FlagsOut;
  };
  const tCase cases[] = {
      {CPUKIND_I8086_8086, {0x04, 0x01}, 0x007F, 0, 0xF002, 0xF892},        // ADD AL,1: OF SF AF
      {CPUKIND_I8086_8086, {0x14, 0x00}, 0x00FF, 0, 0xF003, 0xF057},        // ADC AL,0 with CF
      {CPUKIND_I8086_8086, {0x40}, 0xFFFF, 0, 0xF003, 0xF057},              // INC keeps CF
      {CPUKIND_I8086_8086, {0xD3, 0xE0}, 0x8000, 0, 0xF8D7, 0xF8D7},        // SHL by CL=0 keeps OF too
      {CPUKIND_I8086_286, {0x9D}, 0, 0, 0x0002, 0x0ED7},                    // POPF of FEFFh: no IOPL, NT
      {CPUKIND_I8086_8086, {0x9D}, 0, 0, 0xF002, 0xFED7},
  };
  for (const tCase& c : cases) {
    tBench t(c.Kind);
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " opcode " << std::hex << int(*c.Code.begin()));
    t.Code(c.Code);
    t.R.Set16(X86_EAX, c.AX);
    t.R.Set16(X86_ECX, c.CX);
    t.Poke(0x2000, 0x1000, {0xFF, 0xFE});
    t.SetFlags(c.FlagsIn);
    t.Step();
    EXPECT_EQ(t.Flags(), c.FlagsOut);
  }
}

TEST(CPU_I8086_Step, TheEntryOfAnInterruptClearsIFAndNothingAbove16Bits) {
  tBench t(CPUKIND_I8086_386);
  t.Vector(0x30, 0x7000, 0);
  t.Code({0xCD, 0x30});
  t.SetFlags(0x30202);  // RF and VM set with IF
  t.Step();
  EXPECT_EQ(t.CS(), 0x7000);
  EXPECT_EQ(t.Flags(), 0x30002u);
}

TEST(CPU_I8086_Step, EveryStepCostsAtLeastOneCycle) {
  tBench t;
  t.Code({0x60, 0x26, 0x90});  // a no-operation costing 0 on the 8086 model, then a free prefix
  EXPECT_EQ(t.Step(), 1);
  EXPECT_EQ(t.C.TotalCycles, 1);
  EXPECT_EQ(t.Step(), t.C.BaseCycles[0x90]);
}

// A byte instruction under the operand-size prefix runs as itself, and the next instruction
// has the 16-bit size again.
TEST(CPU_I8086_Step, TheOperandSizePrefixEndsWithItsInstruction) {
  tBench t(CPUKIND_I8086_386);
  t.Code({0x66, 0x00, 0xC0, 0x40, 0x66, 0x40});
  t.R.Set32(X86_EAX, 0x0000FF01);
  int32_t cycles = t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x0000FF02u);
  EXPECT_EQ(cycles, t.C.BaseCycles[0x66] + t.C.BaseCycles[0x00] * 2);
  EXPECT_EQ(t.C.OperandSizeFlag, 0);
  t.R.Set32(X86_EAX, 0x0000FFFF);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x00000000u) << "INC AX, not INC EAX";
  t.R.Set32(X86_EAX, 0x0000FFFF);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x00010000u) << "66 40 is INC EAX";
}

// A repeated string instruction under the operand-size prefix takes a step per element, each
// at the doubleword size, and the instruction after it has the 16-bit size again.
TEST(CPU_I8086_Step, ARepeatUnderTheOperandSizePrefixMovesDoublewordsStepByStep) {
  tBench t(CPUKIND_I8086_386);
  t.Code({0x66, 0xF3, 0xAB, 0x40});  // REP STOSD, INC AX
  t.R.Set32(X86_EAX, 0x1122FFFF);
  t.R.Set16(X86_ECX, 3);
  t.R.Set16(X86_EDI, 0x0010);
  t.Step();  // the prefixes
  for (int element = 0; element < 3; element++) {
    EXPECT_EQ(t.IP(), 0x0102) << element;
    t.Step();
  }
  EXPECT_EQ(t.IP(), 0x0103);
  EXPECT_EQ(t.Reg16(X86_ECX), 0);
  EXPECT_EQ(t.Reg16(X86_EDI), 0x001C);
  for (uint16_t a = 0x0010; a < 0x001C; a += 4) EXPECT_EQ(t.Peek16(0x4000, a) | t.Peek16(0x4000, a + 2) << 16, 0x1122FFFF) << a;
  EXPECT_EQ(t.Peek8(0x4000, 0x001C), 0);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x11220000u) << "INC AX, not INC EAX";
}

// Guest code that keeps prefixing, trapping or doing nothing still lets every step return
// with time spent, so the run loop reaches its frame end.
TEST(CPU_I8086_Step, EndlessPrefixesNoOperationsAndTrapsStillMakeProgress) {
  struct tCase {
    const char* What;
    uint8_t Kind, Fill;
  };
  const tCase cases[] = {
      {"64 KB of CS: on the 8086", CPUKIND_I8086_8086, 0x2E},
      {"64 KB of CS: on the 286", CPUKIND_I8086_286, 0x2E},
      {"64 KB of operand size on the 386", CPUKIND_I8086_386, 0x66},
      {"64 KB of REP", CPUKIND_I8086_286, 0xF3},
      {"64 KB of 60h on the 8086", CPUKIND_I8086_8086, 0x60},
      {"64 KB of POPF with TF on the stack", CPUKIND_I8086_8086, 0x9D},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    tBench t(c.Kind);
    std::memset(t.B.Machine->RAM + 0x10000, c.Fill, 0x10000);
    std::memset(t.B.Machine->RAM + 0x20000, 0xFF, 0x10000);  // the stack: flags FFFFh
    for (int v = 0; v < 256; v++) t.Vector(uint8_t(v), 0x1000, 0);  // faults land in the fill again
    for (int i = 0; i < 200000; i++) t.Step();
    EXPECT_GE(t.C.TotalCycles, 200000);
  }
}

// The machine's steps call the base set's handlers directly; the steps nested in an instruction
// go through the table. Both must run the same handler for every opcode.
TEST(CPU_I8086_Step, TheMachinesStepAndTheTableRunTheSameHandlers) {
  EXPECT_TRUE(CPU_I8086::BaseTableAgrees(CPU_I8086::Handlers));
}

// The step keeps the code segment's window into RAM from one step to the next; a machine that
// moves its RAM between two steps has the next instruction fetched from where the RAM is now.
TEST(CPU_I8086_Step, CodeComesFromTheRAMTheMachineHasAtTheStep) {
  tBench t;
  t.Code({0x90, 0x90});
  t.Step();
  std::vector<uint8_t> moved(t.B.Machine->RAM, t.B.Machine->RAM + t.C.RAMSize);
  moved[tBench::Linear(0x1000, 0x0101)] = 0x40;  // INC AX
  uint8_t* old = t.C.RAM;
  t.C.RAM = moved.data();
  t.R.Set16(X86_EAX, 7);
  t.Step();
  t.C.RAM = old;
  EXPECT_EQ(t.Reg16(X86_EAX), 8);
  EXPECT_EQ(t.IP(), 0x0102);
}
