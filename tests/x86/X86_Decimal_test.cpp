#include "x86/X86_Decimal.h"

#include <gtest/gtest.h>

using namespace X86_Decimal;

namespace {

enum tOp { opDAA, opDAS, opAAA, opAAS, opAAD };
const char* Names[] = {"DAA", "DAS", "AAA", "AAS", "AAD"};

struct tCase {
  tOp Op;
  uint16_t AX;
  uint32_t Flags;
  uint8_t Base;  // AAD only
  uint16_t AX8086;
  uint32_t Flags8086;
  uint16_t AX286;
  uint32_t Flags286;
};

// Flags: CF 1, PF 4, AF 10h, ZF 40h, SF 80h, OF 800h. The rows pick the corners where the
// flags the manuals leave undefined are set, and where the two generations part.
const tCase Cases[] = {
    {opDAA, 0x112E, 0x000, 0, 0x1134, 0x010, 0x1134, 0x010},  // low correction only
    {opDAA, 0x007A, 0x000, 0, 0x0080, 0x890, 0x0080, 0x890},  // +6 overflows into the sign
    {opDAA, 0x009A, 0x000, 0, 0x0000, 0x055, 0x0000, 0x055},  // both corrections, carry out
    {opDAS, 0x0000, 0x010, 0, 0x00FA, 0x094, 0x00FA, 0x095},  // the 286 keeps the low borrow
    {opDAS, 0x0080, 0x010, 0, 0x007A, 0x810, 0x007A, 0x810},  // -6 overflows out of the sign
    {opDAS, 0x00A5, 0x001, 0, 0x0045, 0x801, 0x0045, 0x801},  // high correction by CF
    {opAAA, 0x00FA, 0x000, 0, 0x0100, 0x055, 0x0200, 0x055},  // AL carries: the 286 adds 106h
    {opAAA, 0x017B, 0x000, 0, 0x0201, 0x895, 0x0201, 0x895},  // flags from AL + 6 = 81h
    {opAAA, 0x1234, 0x8C1, 0, 0x1204, 0x000, 0x1204, 0x000},  // no adjustment clears them all
    {opAAS, 0x0305, 0x010, 0, 0x020F, 0x095, 0x010F, 0x095},  // AL borrows: the 286 subtracts 106h
    {opAAS, 0x0080, 0x010, 0, 0xFF0A, 0x811, 0xFF0A, 0x811},  // AH wraps; OF from 80h - 6
    {opAAD, 0x0709, 0x000, 10, 0x004F, 0x000, 0x004F, 0x000},
    {opAAD, 0x0C7F, 0x000, 10, 0x00F7, 0x890, 0x00F7, 0x090},  // signed overflow: OF on the 8086 only
    {opAAD, 0xFFFF, 0x000, 10, 0x00F5, 0x095, 0x00F5, 0x895},  // carry: the 286 copies it to OF
    {opAAD, 0x0203, 0x000, 7, 0x0011, 0x014, 0x0011, 0x014},   // the base is the immediate
};

void Apply(const tCase& c, tGeneration g, uint16_t& ax, uint32_t& flags) {
  ax = c.AX;
  flags = c.Flags | 0x37200;  // bits outside the arithmetic flags must survive
  uint8_t al = uint8_t(ax);
  switch (c.Op) {
    case opDAA: DAA(al, flags, g); ax = uint16_t((ax & 0xFF00) | al); break;
    case opDAS: DAS(al, flags, g); ax = uint16_t((ax & 0xFF00) | al); break;
    case opAAA: AAA(ax, flags, g); break;
    case opAAS: AAS(ax, flags, g); break;
    case opAAD: AAD(ax, flags, c.Base, g); break;
  }
}

}  // namespace

TEST(X86_Decimal, TableOfBothGenerations) {
  for (const tCase& c : Cases) {
    for (tGeneration g : {Gen8086, Gen286}) {
      uint16_t ax;
      uint32_t flags;
      Apply(c, g, ax, flags);
      bool is8086 = g == Gen8086;
      SCOPED_TRACE(testing::Message() << Names[c.Op] << " AX=" << std::hex << c.AX << " flags="
                                      << c.Flags << (is8086 ? " on the 8086" : " on the 286"));
      EXPECT_EQ(ax, is8086 ? c.AX8086 : c.AX286);
      EXPECT_EQ(flags, (is8086 ? c.Flags8086 : c.Flags286) | 0x37200);
    }
  }
}

TEST(X86_Decimal, AamDividesAndClearsTheUndefinedFlags) {
  uint16_t ax = 0x1263;
  uint32_t flags = 0x811 | 0x200;
  ASSERT_TRUE(AAM(ax, flags, 10));
  EXPECT_EQ(ax, 0x0909);
  EXPECT_EQ(flags, 0x204u);  // PF of 09h; OF, AF, CF cleared
  ax = 0x00FF;
  ASSERT_TRUE(AAM(ax, flags, 16));
  EXPECT_EQ(ax, 0x0F0F);
}

TEST(X86_Decimal, AamByZeroIsADivideErrorThatChangesNothing) {
  uint16_t ax = 0x1234;
  uint32_t flags = 0x8D5;
  EXPECT_FALSE(AAM(ax, flags, 0));
  EXPECT_EQ(ax, 0x1234);
  EXPECT_EQ(flags, 0x8D5u);
}
