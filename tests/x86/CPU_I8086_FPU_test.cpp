// The coprocessor on the host's x87, and the 8086 model without one.
#include <gtest/gtest.h>

#include "I8086Bench.h"

using namespace i8086test;

namespace {

// Runs the instructions at the start of the code, one step each, and returns their cycles.
std::vector<int32_t> RunAll(tBench& t, int Count) {
  std::vector<int32_t> cycles;
  for (int i = 0; i < Count; i++) cycles.push_back(t.Step());
  return cycles;
}

uint32_t Dword(tBench& t, uint16_t Ofs) {
  return uint32_t(t.Peek16(0x3000, Ofs)) | uint32_t(t.Peek16(0x3000, uint16_t(Ofs + 2))) << 16;
}

}  // namespace

TEST(CPU_I8086_FPU, Without8087EscReadsItsOperandAndWaitWaitsForNothing) {
  tBench t;
  t.Vector(7, 0x6000, 0);
  t.Code({0xD9, 0x06, 0x34, 0x12, 0x9B, 0xDD, 0xD8});  // FLD dword [1234h]; WAIT; FSTP ST(0)
  EXPECT_EQ(RunAll(t, 3), (std::vector<int32_t>{4, 4, 4}));
  EXPECT_EQ(t.IP(), 0x107);
  EXPECT_EQ(t.CS(), 0x1000);
  EXPECT_EQ(t.SP(), 0x1000);
}

TEST(CPU_I8086_FPU, FinitFld1FstpStoresOneAndEachTakesFiveCycles) {
  tBench t(CPUKIND_I8086_286);
  t.R.Set16(X86_EBX, 0x20);
  t.Code({0xDB, 0xE3, 0xD9, 0xE8, 0xD9, 0x1F});  // FINIT; FLD1; FSTP dword [BX]
  EXPECT_EQ(RunAll(t, 3), (std::vector<int32_t>{5, 5, 5}));
  EXPECT_EQ(Dword(t, 0x20), 0x3F800000u);
}

TEST(CPU_I8086_FPU, FnstswAxAfterFcomppGivesTheConditionBitsForSahf) {
  tBench t(CPUKIND_I8086_286);
  t.Code({0xDB, 0xE3, 0xD9, 0xE8, 0xD9, 0xEE,  // FINIT; FLD1; FLDZ
          0xDE, 0xD9, 0xDF, 0xE0, 0x9E});      // FCOMPP; FNSTSW AX; SAHF
  RunAll(t, 6);
  EXPECT_EQ(t.R.Get16(X86_EAX) & 0x4500, 0x0100) << "C0: ST(0) = 0 is below ST(1) = 1";
  EXPECT_EQ(t.R.Get16(X86_EAX) & 0x3800, 0) << "the stack is empty again";
  EXPECT_EQ(t.Flags() & 0x41, 0x01u) << "CF set, ZF clear";
}

TEST(CPU_I8086_FPU, StateTransfersDecodeTheirOperandAndChangeNothing) {
  tBench t(CPUKIND_I8086_286);
  t.Poke(0x3000, 0x1000, {0x5A, 0x5A, 0x5A, 0x5A});
  t.Code({0xDB, 0xE3, 0xD9, 0xE8,     // FINIT; FLD1
          0xDD, 0x36, 0x00, 0x10,     // FNSAVE [1000h]
          0xDD, 0x26, 0x00, 0x10});   // FRSTOR [1000h]
  RunAll(t, 2);
  uint8_t image[108];
  std::memcpy(image, t.C.FPUImage, sizeof image);
  RunAll(t, 2);
  EXPECT_EQ(t.IP(), 0x10C);
  EXPECT_EQ(Dword(t, 0x1000), 0x5A5A5A5Au);
  EXPECT_EQ(std::memcmp(image, t.C.FPUImage, sizeof image), 0);
}

TEST(CPU_I8086_FPU, ReservedMemoryFormsLeaveTheirDisplacementToRunAsCode) {
  tBench t(CPUKIND_I8086_286);
  t.R.Set16(X86_EAX, 0x0000);
  t.Code({0xDB, 0x0E, 0x34, 0x12});  // DB /1 with a disp16 that is not taken: 34 12 is XOR AL,12h
  t.Step();
  EXPECT_EQ(t.IP(), 0x102);
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x0012);
}

TEST(CPU_I8086_FPU, AnExceptionTheGuestUnmaskedEndsTheInstructionWithoutAHostFault) {
  tBench t(CPUKIND_I8086_286);
  t.R.Set16(X86_EBX, 0x20);
  t.Poke(0x3000, 0x40, {0x7B, 0x03});  // control word with divide-by-zero unmasked
  t.Code({0xDB, 0xE3, 0xD9, 0x2E, 0x40, 0x00,  // FINIT; FLDCW [40h]
          0xD9, 0xE8, 0xD9, 0xEE,              // FLD1; FLDZ
          0xDE, 0xF9,                          // FDIVP ST(1),ST: 1/0
          0xDF, 0xE0, 0xD9, 0x1F});            // FNSTSW AX; FSTP dword [BX]
  RunAll(t, 7);
  EXPECT_EQ(t.R.Get16(X86_EAX) & 0x3F, 0) << "no exception flagged";
  EXPECT_EQ(Dword(t, 0x20), 0u) << "ST(0) is still the 0 the division would have popped";
}

TEST(CPU_I8086_FPU, AHostileOrBlankImageNeverFaultsTheHost) {
  for (uint8_t fill : {0x00, 0xFF}) {
    tBench t(CPUKIND_I8086_386);
    std::memset(t.C.FPUImage, fill, sizeof t.C.FPUImage);
    t.R.Set16(X86_EBX, 0x20);
    t.Poke(0x3000, 0x20, {0x11, 0x22, 0x33, 0x44});
    t.Code({0xD9, 0xE8, 0xD8, 0xF1, 0xD9, 0xFA, 0xDF, 0x37, 0xD9, 0x1F});  // FLD1 FDIV FSQRT FBSTP FSTP
    RunAll(t, 5);
    if (fill == 0) {
      EXPECT_NE(Dword(t, 0x20), 0x3F800000u) << "the blank image unmasks the stack overflow";
    }
  }
}

TEST(CPU_I8086_FPU, TheGuestsRoundingControlIsInEffect) {
  tBench t(CPUKIND_I8086_286);
  t.R.Set16(X86_EBX, 0x20);
  t.Poke(0x3000, 0x40, {0x7F, 0x0F});              // round toward zero
  t.Poke(0x3000, 0x44, {0x00, 0x00, 0x30, 0x40});  // 2.75f
  t.Code({0xDB, 0xE3, 0xD9, 0x2E, 0x40, 0x00,      // FINIT; FLDCW [40h]
          0xD9, 0x06, 0x44, 0x00,                  // FLD dword [44h]
          0xDF, 0x1F,                              // FISTP word [BX]
          0xD9, 0x3E, 0x48, 0x00});                // FNSTCW [48h]
  RunAll(t, 5);
  EXPECT_EQ(t.Peek16(0x3000, 0x20), 2);
  EXPECT_EQ(t.Peek16(0x3000, 0x48), 0x0F7F);
}
