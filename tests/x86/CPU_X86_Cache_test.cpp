// The translation cache: regions, the page map and its marks, replacement, invalidation.
#include <gtest/gtest.h>

#include "X86CoreBench.h"

using namespace x86test;
using namespace CPU_X86;

namespace {

// Code in 65 pages in turn: each page holds a far jump to the next, the last a HLT.
void FarJumpChain(tCoreBench& B, int Pages) {
  for (int k = 0; k < Pages; k++) {
    uint16_t seg = uint16_t(0x1000 + k * 0x40);
    uint16_t next = uint16_t(seg + 0x40);
    if (k + 1 < Pages) B.Place(uint32_t(seg) * 16, {0xEA, 0x00, 0x00, uint8_t(next), uint8_t(next >> 8)});
    else B.Place(uint32_t(seg) * 16, {0xF4});
  }
  B.Code(0x1000, 0, {});
}

}  // namespace

TEST(CPU_X86_Cache, TheSixtyFifthPageEvictsTheFirst) {
  SetCacheGeometry(0);
  tCoreBench b(CPUKIND_X86_386, false);
  FarJumpChain(b, 65);
  for (int i = 0; i < 70; i++) b.Run(1);
  tX86Core* c = b.Core();
  ASSERT_EQ(b.R().Seg[SEG_CS].Selector, 0x1000 + 64 * 0x40);
  EXPECT_EQ(c->PageMap[0x10000 / 1024], nullptr);
  EXPECT_NE(c->PageMap[0x10000 / 1024 + 1], nullptr);
  EXPECT_NE(c->PageMap[0x10000 / 1024 + 64], nullptr);
  // The marks follow the mapping.
  EXPECT_EQ(b.Machine->PageKinds[0x10000 / 1024], 0);
  EXPECT_EQ(b.Machine->PageKinds[0x10000 / 1024 + 1], 8);
}

TEST(CPU_X86_Cache, AMissNeverTakesTheRegionInUse) {
  SetCacheGeometry(0);
  tCoreBench b(CPUKIND_X86_386, false);
  FarJumpChain(b, 2);
  b.Run(1);
  b.Run(1);
  tX86Core* c = b.Core();
  tCPU_Cache* first = c->PageMap[0x10000 / 1024];
  tCPU_Cache* second = c->PageMap[0x10400 / 1024];
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Index, 0);
  EXPECT_EQ(second->Index, 1);
}

TEST(CPU_X86_Cache, OnlyAChangedByteInvalidatesAndOnlyItsBlock) {
  tCoreBench b(CPUKIND_X86_386, false);
  // Two one-instruction blocks: MOV AX,1234h; MOV BX,5678h; HLT.
  b.Code(0x1000, 0, {0xB8, 0x34, 0x12, 0xBB, 0x78, 0x56, 0xF4});
  ASSERT_TRUE(b.RunTo(6));
  tX86Core* c = b.Core();
  tCacheEntry* movAX = b.EntryOf(0x10000);
  tCacheEntry* movBX = b.EntryOf(0x10003);
  ASSERT_NE(movAX, nullptr);
  void* codeAX = movAX->Code;
  void* codeBX = movBX->Code;
  ASSERT_NE(codeAX, c->TranslateStub);
  EXPECT_EQ(b.Machine->PageKinds[0x10000 / 1024], 8);

  tSegmentCache& ds = b.R().Seg[SEG_DS];
  ASSERT_TRUE(SegWrite8(c, &ds, 1, 0x34));  // the same byte
  EXPECT_EQ(movAX->Code, codeAX);
  ASSERT_TRUE(SegWrite16(c, &ds, 1, 0x4321));  // a changed immediate
  EXPECT_EQ(movAX->Code, c->ReTranslateStub);
  EXPECT_EQ(movBX->Code, codeBX);
  // A byte in the middle of a block marks the block's head.
  ASSERT_TRUE(SegWrite8(c, &ds, 5, 0x99));
  EXPECT_EQ(movBX->Code, c->ReTranslateStub);
}

TEST(CPU_X86_Cache, AVideoPageWithCodeAlwaysInvalidates) {
  tCoreBench b(CPUKIND_X86_386, false);
  b.Code(0x1000, 0, {0x90, 0xF4});
  ASSERT_TRUE(b.RunTo(1));
  tX86Core* c = b.Core();
  tCacheEntry* nop = b.EntryOf(0x10000);
  void* code = nop->Code;
  b.Machine->PageKinds[0x10000 / 1024] = 2 | 8;
  tSegmentCache& ds = b.R().Seg[SEG_DS];
  ASSERT_TRUE(SegWrite8(c, &ds, 0, 0x90));  // the same value, still marked
  EXPECT_NE(nop->Code, code);
  EXPECT_EQ(nop->Code, c->ReTranslateStub);
}

TEST(CPU_X86_Cache, AJumpIntoABlockStartsANewOneThere) {
  tCoreBench b(CPUKIND_X86_386, true);
  // 0: INC AX; 1: INC BX; 2: INC CX; 3: JMP 1; ... run the block once, then the jump goes
  // into its middle.
  b.Code(0x1000, 0, {0x40, 0x43, 0x41, 0xEB, 0xFC});
  b.Run(1);
  tCacheEntry* head = b.EntryOf(0x10000);
  ASSERT_EQ(head->Length, 5);
  void* code = head->Code;
  b.Run(1);  // from offset 1
  tCacheEntry* middle = b.EntryOf(0x10001);
  EXPECT_EQ(middle->Head, middle);
  EXPECT_EQ(middle->Length, 4);
  EXPECT_EQ(head->Code, code);  // the old block stays for entries that reach its head
  EXPECT_EQ(b.Reg16(X86_EAX), 1);
  EXPECT_EQ(b.Reg16(X86_EBX), 2);
}

TEST(CPU_X86_Cache, InvalidateCodeAtMarksTheCoveringBlock) {
  tCoreBench b(CPUKIND_X86_386, false);
  b.Code(0x1000, 0, {0xB8, 0x34, 0x12, 0xF4});
  ASSERT_TRUE(b.RunTo(3));
  tX86Core* c = b.Core();
  tCacheEntry* mov = b.EntryOf(0x10000);
  c->InvalidateCodeAt(c, &b.R().Seg[SEG_CS], 2);
  EXPECT_EQ(mov->Code, c->ReTranslateStub);
  c->InvalidateCodeAt(c, nullptr, 0x90000);  // nothing there: nothing happens
}
