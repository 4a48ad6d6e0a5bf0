// Protected mode on the translating core, where the guest programs (tests/x86/guest) cannot
// show it against qemu: the page walk's faults and bits, tables outside RAM, LTR of a null
// selector, the 286 task switch and CR3, and the coprocessor's pointers and safe image.
#include <gtest/gtest.h>

#include <cstring>

#include "X86CoreBench.h"
#include "x86/CPU_X86_Descriptor.h"
#include "x86/CPU_X86_Protected.h"

using namespace x86test;
using CPU_X86::tX86Core;

namespace {

void Put32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }
uint32_t Get32(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

// A descriptor into RAM at At.
void Descriptor(uint8_t* RAM, uint32_t At, uint32_t Base, uint32_t Limit, uint8_t Access, uint8_t Flags = 0) {
  uint8_t* d = RAM + At;
  d[0] = uint8_t(Limit);
  d[1] = uint8_t(Limit >> 8);
  d[2] = uint8_t(Base);
  d[3] = uint8_t(Base >> 8);
  d[4] = uint8_t(Base >> 16);
  d[5] = Access;
  d[6] = uint8_t(((Limit >> 16) & 15) | Flags);
  d[7] = uint8_t(Base >> 24);
}

// Protected mode at CPL 0 with a GDT at GDTBase (code 08h, data 10h, 16-bit, base 0).
void EnterProtected(tCoreBench& B, uint32_t GDTBase, uint16_t Limit = 0xFF) {
  tX86Core* c = B.Core();
  Descriptor(B.Machine->RAM, GDTBase + 8, 0, 0xFFFF, 0x9A);
  Descriptor(B.Machine->RAM, GDTBase + 16, 0, 0xFFFF, 0x92);
  c->GDTRBase = GDTBase;
  c->GDTRLimit = Limit;
  c->CR[0] |= 1;
  CPU_X86::EnterProtectedMode(c, false);
  tSegmentCache d;
  ASSERT_TRUE(CPU_X86::LoadDescriptor(c, 0x08, d, 0, true));
  CPU_X86::LoadCodeSegment(c, d, 0x08, 0);
  ASSERT_TRUE(CPU_X86::LoadSegment(c, SEG_DS, 0x10));
  ASSERT_TRUE(CPU_X86::LoadSegment(c, SEG_SS, 0x10));
}

}  // namespace

TEST(CPU_X86_Protected, PageWalkFaultsWithTheErrorCodeAndMarksItsEntries) {
  constexpr uint32_t PD = 0x20000, PT = 0x21000, Frame = 0x30000, Linear = 0x10123;
  struct tCase {
    uint8_t Kind;
    uint32_t PDE, PTE;  // the flag bits (P 1, RW 2, US 4)
    bool Write, User, WP;
    int32_t Error;  // -1: no fault
  } const cases[] = {
      {CPUKIND_X86_386, 7, 7, false, true, false, -1},
      {CPUKIND_X86_386, 7, 7, true, true, false, -1},
      {CPUKIND_X86_386, 7, 6, false, false, false, 0},   // the page is not there
      {CPUKIND_X86_386, 6, 7, true, true, false, 6},     // nor its table
      {CPUKIND_X86_386, 7, 5, true, true, false, 7},     // read-only at CPL 3
      {CPUKIND_X86_386, 7, 3, false, true, false, 5},    // a supervisor page at CPL 3
      {CPUKIND_X86_386, 3, 7, false, true, false, 5},    // a supervisor table at CPL 3
      {CPUKIND_X86_386, 7, 5, true, false, true, -1},    // the 386 has no WP
      {CPUKIND_X86_486, 7, 5, true, false, true, 3},     // WP binds CPL 0 on the 486
      {CPUKIND_X86_P5, 5, 7, true, false, true, 3},
      {CPUKIND_X86_486, 7, 5, true, false, false, -1},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " PDE " << c.PDE << " PTE " << c.PTE << " write "
                                    << c.Write << " user " << c.User << " WP " << c.WP);
    tCoreBench b(c.Kind);
    tX86Core* core = b.Core();
    uint8_t* ram = b.Machine->RAM;
    Put32(ram + PD, PT | c.PDE);
    Put32(ram + PT + ((Linear >> 12) & 1023) * 4, Frame | c.PTE);
    core->CR[3] = PD;
    core->CR[0] |= 0x80000001u | (c.WP ? 0x10000u : 0u);
    CPU_X86::EnterProtectedMode(core, true);
    ASSERT_TRUE(core->PagingOn);
    core->CR[2] = 0;
    uint32_t a = Linear;
    bool ok = CPU_X86::TranslateLinearAccess(core, a, true, c.Write, c.User);
    if (c.Error < 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(a, Frame | (Linear & 0xFFF));
      EXPECT_EQ(core->PendingVector, -1);
      EXPECT_EQ(Get32(ram + PD) & 0x20, 0x20u) << "the table is accessed";
      uint32_t pte = Get32(ram + PT + 0x10 * 4);
      EXPECT_EQ(pte & 0x20, 0x20u) << "the page is accessed";
      EXPECT_EQ(pte & 0x40, c.Write ? 0x40u : 0u) << "dirty exactly after a write";
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(core->PendingVector, 14);
      EXPECT_EQ(core->PendingError, c.Error);
      EXPECT_EQ(core->CR[2], Linear);
      EXPECT_EQ(Get32(ram + PT + 0x10 * 4) & 0x60, 0u) << "a fault marks nothing";
    }
  }
}

TEST(CPU_X86_Protected, TheLookAsideCacheHoldsUntilFlushedAndAFirstWriteStillMarksDirty) {
  tCoreBench b(CPUKIND_X86_486);
  tX86Core* core = b.Core();
  uint8_t* ram = b.Machine->RAM;
  Put32(ram + 0x20000, 0x21000 | 7);
  Put32(ram + 0x21000 + 0x10 * 4, 0x30000 | 7);
  core->CR[3] = 0x20000;
  core->CR[0] |= 0x80000001u;
  CPU_X86::EnterProtectedMode(core, true);
  uint32_t a = 0x10000;
  ASSERT_TRUE(CPU_X86::TranslateLinearAccess(core, a, true, false, false));
  EXPECT_EQ(Get32(ram + 0x21000 + 0x40) & 0x40, 0u);
  a = 0x10000;
  ASSERT_TRUE(CPU_X86::TranslateLinearAccess(core, a, true, true, false));
  EXPECT_EQ(Get32(ram + 0x21000 + 0x40) & 0x40, 0x40u) << "the remembered page walks again to mark it";
  Put32(ram + 0x21000 + 0x40, 0);  // gone, but still remembered
  a = 0x10000;
  EXPECT_TRUE(CPU_X86::TranslateLinearAccess(core, a, true, false, false));
  CPU_X86::FlushTLB(core);
  a = 0x10000;
  EXPECT_FALSE(CPU_X86::TranslateLinearAccess(core, a, true, false, false));
  EXPECT_EQ(core->PendingVector, 14);
}

TEST(CPU_X86_Protected, TablesOutsideRAMFaultInsteadOfReachingHostMemory) {
  tCoreBench b(CPUKIND_X86_386);
  tX86Core* core = b.Core();
  const uint32_t ram = uint32_t(core->RAMSize);
  EnterProtected(b, 0x1000);
  // A GDT whose last 8 bytes in RAM hold entry 1; entry 2 lies beyond.
  core->GDTRBase = ram - 16;
  core->GDTRLimit = 0xFFFF;
  Descriptor(b.Machine->RAM, ram - 8, 0, 0xFFFF, 0x92);
  tSegmentCache d;
  EXPECT_TRUE(CPU_X86::LoadDescriptor(core, 0x08, d, 0, true));
  struct tCase {
    uint16_t Selector;
    int Vector;
    int32_t Error;
  } const cases[] = {{0x10, 13, 0x10}, {0x7FF8, 13, 0x7FF8}, {0x13, 13, 0x10}};
  for (const tCase& c : cases) {
    core->PendingVector = -1;
    EXPECT_FALSE(CPU_X86::LoadSegment(core, SEG_ES, c.Selector));
    EXPECT_EQ(core->PendingVector, c.Vector);
    EXPECT_EQ(core->PendingError, c.Error);
  }
  // An LDT beyond RAM, and a write back of a descriptor there.
  core->LDTR.Base = ram + 0x100;
  core->LDTR.Limit = 0xFF;
  core->PendingVector = -1;
  EXPECT_FALSE(CPU_X86::LoadSegment(core, SEG_FS, 0x0C));
  EXPECT_EQ(core->PendingError, 0x0C);
  d.Selector = 0x10;
  core->PendingVector = -1;
  EXPECT_FALSE(CPU_X86::StoreDescriptor(core, d, true));
  EXPECT_EQ(core->PendingVector, 13);
  // A TSS beyond RAM: #TS with its selector, and nothing switched.
  EnterProtected(b, 0x1000);
  Descriptor(b.Machine->RAM, 0x1000 + 0x18, 0x2000, 103, 0x89);
  ASSERT_TRUE(CPU_X86::LoadTR(core, 0x18));
  tSegmentCache far;
  Descriptor(b.Machine->RAM, 0x1000 + 0x20, ram - 50, 103, 0x89);
  ASSERT_TRUE(CPU_X86::LoadDescriptor(core, 0x20, far, 0, true));
  core->PendingVector = -1;
  EXPECT_FALSE(CPU_X86::TaskSwitch(core, far, CPU_X86::TK_JMP));
  EXPECT_EQ(core->PendingVector, 10);
  EXPECT_EQ(core->PendingError, 0x20);
  EXPECT_EQ(core->TR.Selector, 0x18);
}

TEST(CPU_X86_Protected, LtrRefusesTheNullSelectorAndABusyTSS) {
  tCoreBench b(CPUKIND_X86_386);
  tX86Core* core = b.Core();
  EnterProtected(b, 0x1000);
  Descriptor(b.Machine->RAM, 0x1000 + 0x18, 0x2000, 103, 0x89);
  EXPECT_FALSE(CPU_X86::LoadTR(core, 0));
  EXPECT_EQ(core->PendingVector, 13);
  EXPECT_EQ(core->PendingError, 0);
  core->PendingVector = -1;
  EXPECT_TRUE(CPU_X86::LoadTR(core, 0x18));
  EXPECT_EQ(b.Machine->RAM[0x1000 + 0x18 + 5], 0x8B) << "busy in the GDT";
  EXPECT_FALSE(CPU_X86::LoadTR(core, 0x18));
  EXPECT_EQ(core->PendingError, 0x18);
}

TEST(CPU_X86_Protected, ATaskSwitchLoadsCR3FromA386TSSOnly) {
  struct tCase {
    uint8_t Access;  // of the new TSS: 81h 286, 89h 386
    uint32_t CR3After;
  } const cases[] = {{0x81, 0x00123000}, {0x89, 0x00007000}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(int(c.Access));
    tCoreBench b(CPUKIND_X86_386);
    tX86Core* core = b.Core();
    uint8_t* ram = b.Machine->RAM;
    EnterProtected(b, 0x1000);
    Descriptor(ram, 0x1000 + 0x18, 0x2000, 103, 0x89);  // the running task
    Descriptor(ram, 0x1000 + 0x20, 0x3000, c.Access == 0x81 ? 43 : 103, c.Access);
    ASSERT_TRUE(CPU_X86::LoadTR(core, 0x18));
    uint8_t* t = ram + 0x3000;
    if (c.Access == 0x81) {
      const uint16_t image[] = {0, 0, 0, 0, 0, 0, 0, 0x0100, 2, 1, 2, 3, 4, 0x800, 6, 7, 8, 0x10, 0x08, 0x10, 0x10, 0};
      std::memcpy(t, image, sizeof image);
    } else {
      Put32(t + 28, 0x7000);
      Put32(t + 32, 0x100);
      Put32(t + 36, 2);
      for (int s = 0; s < 6; s++) Put32(t + 72 + 4 * s, s == 1 ? 0x08 : 0x10);
    }
    core->CR[3] = 0x00123000;
    tSegmentCache n;
    ASSERT_TRUE(CPU_X86::LoadDescriptor(core, 0x20, n, 0, true));
    ASSERT_TRUE(CPU_X86::TaskSwitch(core, n, CPU_X86::TK_JMP));
    EXPECT_EQ(core->PendingVector, -1);
    EXPECT_EQ(core->CR[3], c.CR3After);
    EXPECT_EQ(core->TR.Selector, 0x20);
    EXPECT_EQ(b.Reg32(X86_EIP), 0x100u);
    EXPECT_EQ(ram[0x1000 + 0x18 + 5], 0x89) << "the old task is no longer busy";
    EXPECT_EQ(ram[0x1000 + 0x20 + 5], c.Access | 2) << "the new one is";
    EXPECT_EQ(core->CR[0] & 8, 8u) << "TS";
  }
}

TEST(CPU_X86_Protected, CoprocessorImagesCarryTheGuestsOwnPointers) {
  tCoreBench b(CPUKIND_X86_386);
  // FNINIT; FLD dword [0100h]; FSTENV [0200h]; o32 FSTENV [0300h]; HLT, at 1000:0000
  b.Code(0x1000, 0, {0xDB, 0xE3, 0xD9, 0x06, 0x00, 0x01, 0xD9, 0x36, 0x00, 0x02, 0x66, 0xD9, 0x36, 0x00, 0x03, 0xF4});
  ASSERT_TRUE(b.RunTo(15));
  const uint32_t at = 0x10200;
  // The 16-bit real-mode environment: linear pointers, the opcode's low 11 bits.
  EXPECT_EQ(b.Peek16(at + 6), 0x0002) << "instruction pointer 15-0";
  EXPECT_EQ(b.Peek16(at + 8), 0x1106) << "its bits 19-16 and the opcode";
  EXPECT_EQ(b.Peek16(at + 10), 0x0100) << "operand pointer 15-0";
  EXPECT_EQ(b.Peek16(at + 12), 0x1000) << "its bits 19-16";
  EXPECT_EQ(b.Peek16(at), 0x037F);
  EXPECT_EQ(b.Peek16(at + 4) & 0xC000, 0x4000) << "ST(0) (register 7) holds a zero";
  // The 32-bit one.
  EXPECT_EQ(b.Peek16(0x10300 + 12), 0x0002);
  EXPECT_EQ(b.Peek16(0x10300 + 16), 0x1106);
  EXPECT_EQ(b.Peek16(0x10300 + 20), 0x0100);
  EXPECT_EQ(b.Peek16(0x10300 + 24) >> 12, 0x1);
}

TEST(CPU_X86_Protected, AnImageThatWouldTrapIsMadeSafeBeforeTheHostLoadsIt) {
  tCoreBench b(CPUKIND_X86_486);
  tX86Core* core = b.Core();
  // Every exception unmasked and a zero divide pending: loaded as it is, the host would trap.
  auto poison = [&]() {
    core->FPUImage[0] = 0x40;
    core->FPUImage[1] = 0x03;
    core->FPUImage[4] = 0x84;
    core->FPUImage[5] = 0x80;
  };
  poison();
  int32_t size = 0;
  core->SaveState(core, nullptr, size);
  std::vector<uint8_t> state(size_t(size), 0);
  ASSERT_TRUE(core->SaveState(core, state.data(), size));
  ASSERT_TRUE(core->LoadState(core, state.data(), size));
  EXPECT_EQ(core->FPUImage[0] & 0x3F, 0x3F) << "masked after a state load";
  poison();
  // FLD1; FLDZ; FDIVP; FSTSW AX; FLDCW [0100h] (masks clear); FSTCW [0102h]; HLT
  b.Code(0x1000, 0, {0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0xDF, 0xE0, 0xD9, 0x2E, 0x00, 0x01, 0xD9, 0x3E, 0x02, 0x01, 0xF4});
  b.Place(0x10100, {0x40, 0x03});
  ASSERT_TRUE(b.RunTo(16));
  EXPECT_EQ(b.Reg16(X86_EAX) & 0x04, 0x04) << "the zero divide, masked, in the status word";
  EXPECT_EQ(b.Peek16(0x10102), 0x037F) << "the masks read as set";
}
