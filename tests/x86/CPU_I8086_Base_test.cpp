// String elements run in line on conventional RAM and through the bus elsewhere; both ways give
// the same memory, registers, flags and time. The jumps and LOOP take the same time and target
// whether their code lies in conventional RAM or not.
#include <gtest/gtest.h>

#include <vector>

#include "I8086Bench.h"

using namespace i8086test;

namespace {

constexpr uint32_t DF = 0x400, ZF = 0x40;

struct tOutcome {
  std::vector<uint8_t> Src, Dst;  // 8 bytes at DS:0010h and ES:0020h
  uint16_t AX, CX, SI, DI, IP;
  uint32_t Flags;
  int64_t Cycles;
};

// Runs Code at 1000:0100 until its prefixes are done, with DS and ES at the given segments.
tOutcome RunString(std::initializer_list<uint8_t> Code, uint16_t Ds, uint16_t Es, uint16_t Si, uint16_t Di,
                   uint16_t Cx, uint32_t Flags) {
  tBench t;
  t.Code(Code);
  t.R.Seg[SEG_DS].Selector = Ds;
  t.R.Seg[SEG_ES].Selector = Es;
  t.Poke(Ds, 0x10, {'Q', 'U', 'O', 'R', 'V', 'A', 'N', 'E'});
  t.Poke(Es, 0x20, {'Q', 'U', 'O', 'R', 'X', 'A', 'N', 'E'});
  t.R.Set16(X86_EAX, 0x4158);  // AL 'X'
  t.R.Set16(X86_ESI, Si);
  t.R.Set16(X86_EDI, Di);
  t.R.Set16(X86_ECX, Cx);
  t.SetFlags(0xF002 | Flags);
  int64_t before = t.C.TotalCycles;
  int steps = 0;
  do t.Step();
  while (t.C.PrefixPending && ++steps < 100);
  tOutcome o;
  for (int i = 0; i < 8; i++) {
    o.Src.push_back(t.Peek8(Ds, uint16_t(0x10 + i)));
    o.Dst.push_back(t.Peek8(Es, uint16_t(0x20 + i)));
  }
  o.AX = t.Reg16(X86_EAX);
  o.CX = t.Reg16(X86_ECX);
  o.SI = t.Reg16(X86_ESI);
  o.DI = t.Reg16(X86_EDI);
  o.IP = t.IP();
  o.Flags = t.Flags();
  o.Cycles = t.C.TotalCycles - before;
  return o;
}

}  // namespace

TEST(CPU_I8086_Base, StringElementsAgreeInConventionalRAMAndThroughTheBus) {
  struct tCase {
    const char* Name;
    std::initializer_list<uint8_t> Code;
    uint16_t Si, Di, Cx;
    uint32_t Flags;
  };
  const tCase cases[] = {
      {"rep movsw", {0xF3, 0xA5}, 0x10, 0x20, 3, 0},
      {"rep movsb backwards", {0xF3, 0xA4}, 0x16, 0x26, 4, DF},
      {"repe cmpsb", {0xF3, 0xA6}, 0x10, 0x20, 8, 0},
      {"repne cmpsw", {0xF2, 0xA7}, 0x10, 0x20, 4, 0},
      {"repne scasb", {0xF2, 0xAE}, 0x10, 0x20, 8, 0},
      {"repe scasw backwards", {0xF3, 0xAF}, 0x10, 0x26, 3, DF},
      {"rep stosw", {0xF3, 0xAB}, 0x10, 0x20, 2, 0},
      {"stosb", {0xAA}, 0x10, 0x22, 5, DF},
      {"lodsw", {0xAD}, 0x12, 0x20, 5, 0},
      {"es lodsb backwards", {0x26, 0xAC}, 0x23, 0x20, 5, DF},
      {"rep lodsb with CX 0", {0xF3, 0xAC}, 0x10, 0x20, 0, 0},
  };
  // Segments up to 9000h are conventional RAM; the bare machine's bus answers the others.
  const uint16_t placements[][2] = {{0x3000, 0x4000}, {0x3000, 0xA000}, {0xA000, 0x4000}, {0xB000, 0xC000}};
  for (const tCase& k : cases) {
    SCOPED_TRACE(k.Name);
    tOutcome inRam = RunString(k.Code, 0x3000, 0x4000, k.Si, k.Di, k.Cx, k.Flags);
    for (auto& p : placements) {
      SCOPED_TRACE(testing::Message() << std::hex << "DS " << p[0] << " ES " << p[1]);
      tOutcome o = RunString(k.Code, p[0], p[1], k.Si, k.Di, k.Cx, k.Flags);
      EXPECT_EQ(o.Src, inRam.Src);
      EXPECT_EQ(o.Dst, inRam.Dst);
      EXPECT_EQ(o.AX, inRam.AX);
      EXPECT_EQ(o.CX, inRam.CX);
      EXPECT_EQ(o.SI, inRam.SI);
      EXPECT_EQ(o.DI, inRam.DI);
      EXPECT_EQ(o.IP, inRam.IP);
      EXPECT_EQ(o.Flags, inRam.Flags);
      EXPECT_EQ(o.Cycles, inRam.Cycles);
    }
  }
  // And what they give: REPE CMPSB stops behind the fifth byte, REPNE SCASB finds 'X' there.
  tOutcome cmps = RunString({0xF3, 0xA6}, 0x3000, 0x4000, 0x10, 0x20, 8, 0);
  EXPECT_EQ(cmps.CX, 3);
  EXPECT_EQ(cmps.SI, 0x15);
  EXPECT_EQ(cmps.Flags & ZF, 0u);
  tOutcome scas = RunString({0xF2, 0xAE}, 0x3000, 0x4000, 0x10, 0x20, 8, 0);
  EXPECT_EQ(scas.CX, 3);
  EXPECT_EQ(scas.DI, 0x25);
  EXPECT_EQ(scas.Flags & ZF, ZF);
  tOutcome movs = RunString({0xF3, 0xA4}, 0x3000, 0x4000, 0x16, 0x26, 4, DF);
  EXPECT_EQ(movs.Dst, (std::vector<uint8_t>{'Q', 'U', 'O', 'R', 'V', 'A', 'N', 'E'}));
  EXPECT_EQ(movs.SI, 0x12);
  EXPECT_EQ(movs.DI, 0x22);
}

// A word element at offset FFFFh is not conventional RAM's: the bus takes it, and its second
// byte is the bus's, the one at the next linear address.
TEST(CPU_I8086_Base, AWordElementAtTheSegmentsLastByteTakesTheBus) {
  tBench t;
  t.Code({0xA5});  // MOVSW
  t.Poke(0x3000, 0xFFFF, {0x12});
  t.Poke(0x4000, 0x0000, {0x56});
  t.R.Set16(X86_ESI, 0xFFFF);
  t.R.Set16(X86_EDI, 0x20);
  t.Step();
  EXPECT_EQ(t.Peek16(0x4000, 0x20), 0x5612);
  EXPECT_EQ(t.Reg16(X86_ESI), 0x0001);
  EXPECT_EQ(t.Reg16(X86_EDI), 0x22);
}

// Jcc, JMP short and the LOOP family: the same target and time with the code in conventional
// RAM (CS 1000h) and past it (CS A000h).
TEST(CPU_I8086_Base, ShortJumpsAgreeInAndPastConventionalRAM) {
  struct tCase {
    uint8_t Op;
    uint16_t Cx;
    uint32_t Flags;
  };
  std::vector<tCase> cases;
  for (int op = 0x70; op <= 0x7F; op++)
    for (uint32_t f : {0u, 0x001u, 0x040u, 0x080u, 0x800u, 0x880u, 0x0C0u, 0x004u}) cases.push_back({uint8_t(op), 1, f});
  for (uint8_t op : {0xE0, 0xE1, 0xE2, 0xE3, 0xEB})
    for (uint16_t cx : {0, 1, 2})
      for (uint32_t f : {0u, 0x040u}) cases.push_back({op, cx, f});
  for (const tCase& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(k.Op) << " CX " << k.Cx << " flags " << k.Flags);
    uint16_t ip[2], cx[2];
    int32_t cycles[2];
    for (int i = 0; i < 2; i++) {
      tBench t;
      t.R.Seg[SEG_CS].Selector = i ? 0xA000 : 0x1000;
      t.Code({k.Op, 0xF0});  // displacement -16
      t.R.Set16(X86_ECX, k.Cx);
      t.SetFlags(0xF002 | k.Flags);
      cycles[i] = t.Step();
      ip[i] = t.IP();
      cx[i] = t.Reg16(X86_ECX);
    }
    EXPECT_EQ(ip[1], ip[0]);
    EXPECT_EQ(cx[1], cx[0]);
    EXPECT_EQ(cycles[1], cycles[0]);
    EXPECT_TRUE(ip[0] == 0x102 || ip[0] == 0xF2);
  }
}

// JECXZ (66h E3h on the 386 model) tests all of ECX: CX = 0 with a high word set falls through.
TEST(CPU_I8086_Base, JecxzTestsTheWholeECX) {
  for (uint32_t ecx : {0u, 0x10000u, 1u}) {
    SCOPED_TRACE(ecx);
    tBench t(CPUKIND_I8086_386);
    t.Code({0x66, 0xE3, 0xF0});
    t.R.Set32(X86_ECX, ecx);
    int32_t cycles = t.Step();
    while (t.C.PrefixPending) cycles += t.Step();
    EXPECT_EQ(t.IP(), ecx == 0 ? 0xF3 : 0x103);
    EXPECT_EQ(cycles, t.C.BaseCycles[0x66] + (ecx == 0 ? t.C.BaseCycles[0xE3] : t.C.AltCycles[0xE3]));
  }
}
