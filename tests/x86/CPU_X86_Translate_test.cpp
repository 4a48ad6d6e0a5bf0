// The translator: blocks and chaining, prefixes, precise faults, writes into running code,
// the instructions the host lacks, and flags that chained blocks keep in the host for a while.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <vector>

#include "X86CoreBench.h"
#include "x86/CPU_X86_Translate.h"

using namespace x86test;
using namespace CPU_X86;

namespace {

constexpr uint32_t Code0 = 0x10000;  // 1000:0000

// Installs an interrupt handler at Seg:0 for Vector: INC DI; IRET.
void Handler(tCoreBench& B, uint8_t Vector, uint16_t Seg) {
  B.Place(uint32_t(Vector) * 4, {0x00, 0x00, uint8_t(Seg), uint8_t(Seg >> 8)});
  B.Place(uint32_t(Seg) * 16, {0x47, 0xCF});
}

}  // namespace

TEST(CPU_X86_Translate, ChainingMakesBlocksAndStopsBeforeTrapsRepeatsAndHalts) {
  struct tCase {
    std::vector<uint8_t> Code;
    uint16_t Length;  // of the first block with chaining on
  };
  const tCase cases[] = {
      {{0x40, 0x43, 0xCD, 0x03}, 2},        // INC AX; INC BX; INT 3
      {{0x40, 0xF1, 0x00}, 1},              // INC AX; the BIOS trap
      {{0x40, 0x40, 0xF3, 0xA4}, 2},        // ...; REP MOVSB
      {{0x40, 0x2E, 0xF3, 0xA4}, 1},        // a REP behind a segment prefix
      {{0x40, 0x90, 0xF4}, 1},              // ...; HLT (a NOP before it counts as a prefix)
      {{0x40, 0x40, 0x40, 0xEB, 0xFE}, 5},  // a jump ends the block with itself
  };
  for (const tCase& c : cases) {
    for (bool chain : {true, false}) {
      tCoreBench b(CPUKIND_X86_386, chain);
      b.Place(Code0, c.Code);
      b.Code(0x1000, 0, {});
      b.Run(1);
      tCacheEntry* e = b.EntryOf(Code0);
      ASSERT_NE(e, nullptr);
      uint16_t want = chain ? c.Length : (c.Code[0] == 0x40 ? 1 : c.Length);
      EXPECT_EQ(e->Length, want) << "chain " << chain << " code " << int(c.Code[1]) << " " << int(c.Code[2]);
    }
  }
}

TEST(CPU_X86_Translate, PrefixesSetSizesAndSegments) {
  tCoreBench b(CPUKIND_X86_386, true);
  // MOV EAX,12345678h; 66 66 MOV AX,9ABCh (two 66h give 16 bits again); 67 MOV CL,[EDI];
  // MOV DL,[ES:BX]; HLT
  b.Code(0x1000, 0, {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x66, 0x66, 0xB8, 0xBC, 0x9A,
                     0x67, 0x8A, 0x0F, 0x26, 0x8A, 0x17, 0xF4});
  b.R().LoadRealSegment(SEG_ES, 0x3000);
  b.R().Set32(X86_EDI, 0x20);
  b.R().Set32(X86_EBX, 0x40);
  b.Place(0x10020, {0x11});
  b.Place(0x30040, {0x22});
  ASSERT_TRUE(b.RunTo(17));
  EXPECT_EQ(b.Reg32(X86_EAX), 0x12349ABCu);
  EXPECT_EQ(b.R().GetLo(X86_ECX), 0x11);
  EXPECT_EQ(b.R().GetLo(X86_EDX), 0x22);
}

TEST(CPU_X86_Translate, InstructionLengthLimits) {
  // 8086: any number of prefixes. 286: past 10 bytes #GP(0).
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_286}) {
    tCoreBench b(kind, false);
    std::vector<uint8_t> code(12, 0x2E);
    code.push_back(0x40);  // INC AX
    code.push_back(0xF4);
    b.Place(Code0, code);
    b.Code(0x1000, 0, {});
    b.Place(13 * 4, {0x00, 0x00, 0x00, 0x30});
    b.Place(0x30000, {0xF4});
    b.Run(1);
    if (kind == CPUKIND_X86_8086) {
      EXPECT_EQ(b.Reg16(X86_EAX), 1);
      EXPECT_EQ(b.IP(), 13);
    } else {
      EXPECT_EQ(b.Reg16(X86_EAX), 0);
      EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x3000);
      EXPECT_EQ(b.Peek16(0x1FFF8), 0);  // the pushed IP: the instruction's first prefix
    }
  }
}

TEST(CPU_X86_Translate, PushSpByKind) {
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_286}) {
    tCoreBench b(kind, false);
    b.Code(0x1000, 0, {0x54, 0xF4});
    b.Run(1);
    EXPECT_EQ(b.Peek16(0x1FFFC), kind == CPUKIND_X86_8086 ? 0xFFFC : 0xFFFE);
  }
}

TEST(CPU_X86_Translate, AFaultInAChainedBlockLeavesNothingBehindIt) {
  tCoreBench b(CPUKIND_X86_286, true);
  // MOV AX,1; MOV BX,[FFFFh] (a word past the limit); MOV CX,2; HLT
  b.Code(0x1000, 0, {0xB8, 0x01, 0x00, 0x8B, 0x1E, 0xFF, 0xFF, 0xB9, 0x02, 0x00, 0xF4});
  Handler(b, 13, 0x3000);
  b.Run(1);
  EXPECT_EQ(b.Reg16(X86_EAX), 1);
  EXPECT_EQ(b.Reg16(X86_ECX), 0);
  EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x3000);
  EXPECT_EQ(b.Peek16(0x1FFF8), 3);  // CS:IP of the faulting MOV
  EXPECT_EQ(b.Peek16(0x1FFFA), 0x1000);
}

TEST(CPU_X86_Translate, AFaultingOperandPushesTheFlagsOfTheInstructionBefore) {
  // SUB AX,BX (flags pending in the host); then an instruction that would overwrite them all
  // faults on its operand before it does: CMP, TEST, ADD into memory, SHL of memory.
  const std::vector<std::vector<uint8_t>> faulting = {
      {0x3B, 0x06, 0xFF, 0xFF}, {0x85, 0x06, 0xFF, 0xFF}, {0x01, 0x06, 0xFF, 0xFF}, {0xD1, 0x26, 0xFF, 0xFF}};
  for (uint8_t kind : {CPUKIND_X86_286, CPUKIND_X86_386}) {
    for (const auto& f : faulting) {
      tCoreBench b(kind, true);
      std::vector<uint8_t> code = {0x29, 0xD8};
      code.insert(code.end(), f.begin(), f.end());
      code.push_back(0xF4);
      b.Place(Code0, code);
      // #GP's handler halts, in the same cache region (which keeps the block)
      b.Place(13 * 4, {0x00, 0x00, 0x10, 0x10});
      b.Place(0x10100, {0xF4});
      // The first run translates the block one instruction at a time; the second runs it whole.
      for (int run = 0; run < 2; run++) {
        b.Code(0x1000, 0, {});
        b.R().Set32(X86_EAX, 0x0001);
        b.R().Set32(X86_EBX, 0x8002);  // 1 - 8002h = 7FFFh: CF, AF and PF set, the others clear
        b.R().Set32(X86_EFLAGS, 0x0002);
        b.Run(1);
      }
      EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x1010) << int(kind) << " " << int(f[0]);
      EXPECT_EQ(b.Peek16(0x1FFF8), 2) << int(kind) << " " << int(f[0]);
      EXPECT_EQ(b.Peek16(0x1FFFC) & 0x8D5, 0x015) << int(kind) << " " << int(f[0]);
    }
  }
}

TEST(CPU_X86_Translate, AStringElementPastTheLimitStepsItsIndexOnlyOnThe286) {
  struct tCase {
    uint8_t Op;  // LODSW, STOSW, MOVSW, SCASW
    int Index;   // the register that points past the limit
  };
  const tCase cases[] = {{0xAD, X86_ESI}, {0xAB, X86_EDI}, {0xA5, X86_ESI}, {0xAF, X86_EDI}};
  for (uint8_t kind : {CPUKIND_X86_286, CPUKIND_X86_386}) {
    for (const tCase& c : cases) {
      tCoreBench b(kind, true);
      // MOV SI or DI,FFFFh; the string instruction (a word past the limit); HLT
      b.Place(Code0, {uint8_t(c.Index == X86_ESI ? 0xBE : 0xBF), 0xFF, 0xFF, c.Op, 0xF4});
      b.Place(13 * 4, {0x00, 0x00, 0x10, 0x10});
      b.Place(0x10100, {0xF4});
      // The first run translates and runs one instruction at a time; the second runs the block.
      for (int run = 0; run < 2; run++) {
        b.Code(0x1000, 0, {});
        b.R().Set32(X86_ESI, 0x10);
        b.R().Set32(X86_EDI, 0x10);
        b.Run(1);
        EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x1010) << int(kind) << " " << int(c.Op) << " " << run;
        EXPECT_EQ(b.Peek16(0x1FFF8), 3) << int(kind) << " " << int(c.Op) << " " << run;
        EXPECT_EQ(b.Reg16(c.Index), kind == CPUKIND_X86_286 ? 0x0001 : 0xFFFF) << int(kind) << " " << int(c.Op);
        EXPECT_EQ(b.Reg16(c.Index == X86_ESI ? X86_EDI : X86_ESI), 0x10) << int(kind) << " " << int(c.Op);
      }
    }
  }
}

TEST(CPU_X86_Translate, DivisionFaultsStoreNothingAndPushByKind) {
  struct tCase {
    uint8_t Kind;
    std::vector<uint8_t> Code;
    uint16_t PushedIP;
  };
  const tCase cases[] = {
      // 386: IDIV ECX with EDX:EAX = FFFFFFFF:80000000h, ECX = -1.
      {CPUKIND_X86_386,
       {0x66, 0xB8, 0x00, 0x00, 0x00, 0x80, 0x66, 0xBA, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0xB9, 0xFF, 0xFF, 0xFF,
        0xFF, 0x66, 0xF7, 0xF9, 0xF4},
       18},
      // 8086: DIV BL by 0 pushes the address behind the DIV.
      {CPUKIND_X86_8086, {0xB8, 0x34, 0x12, 0xB3, 0x00, 0xF6, 0xF3, 0xF4}, 7},
      // 286: the same pushes the DIV itself.
      {CPUKIND_X86_286, {0xB8, 0x34, 0x12, 0xB3, 0x00, 0xF6, 0xF3, 0xF4}, 5},
  };
  for (const tCase& c : cases) {
    tCoreBench b(c.Kind, true);
    b.Place(Code0, c.Code);
    b.Code(0x1000, 0, {});
    Handler(b, 0, 0x3000);
    for (int i = 0; i < 10 && b.R().Seg[SEG_CS].Selector != 0x3000; i++) b.Run(1);
    ASSERT_EQ(b.R().Seg[SEG_CS].Selector, 0x3000) << int(c.Kind);
    EXPECT_EQ(b.Peek16(0x1FFF8), c.PushedIP) << int(c.Kind);
    if (c.Kind == CPUKIND_X86_386) {
      EXPECT_EQ(b.Reg32(X86_EAX), 0x80000000u);
      EXPECT_EQ(b.Reg32(X86_EDX), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(b.Reg16(X86_EAX), 0x1234);
    }
  }
}

TEST(CPU_X86_Translate, BitOperationsAtTheirEdges) {
  tCoreBench b(CPUKIND_X86_386, true);
  // BT [BX],AX with AX = -1: the word below BX, bit 15. BSF AX,[SI] of 0 leaves AX. HLT
  b.Code(0x1000, 0, {0x0F, 0xA3, 0x07, 0x0F, 0xBC, 0x04, 0xF4});
  b.R().Set32(X86_EAX, 0xFFFF);
  b.R().Set32(X86_EBX, 0x100);
  b.R().Set32(X86_ESI, 0x200);
  b.Place(0x100FE, {0x00, 0x80});
  ASSERT_TRUE(b.RunTo(6));
  EXPECT_EQ(b.Reg16(X86_EAX), 0xFFFF);
  uint32_t f = b.Reg32(X86_EFLAGS);
  EXPECT_TRUE(f & 1) << "CF from bit 15 of the word at BX-2";
  EXPECT_TRUE(f & 0x40) << "ZF: the source was 0";
}

TEST(CPU_X86_Translate, ShiftCountsByKind) {
  struct tCase {
    uint8_t Kind;
    uint8_t CL;
    uint16_t AX;  // after SHL AX,CL from 8001h
    bool FlagsKept;
  };
  const tCase cases[] = {
      {CPUKIND_X86_8086, 0, 0x8001, true},   // nothing happens, flags stay
      {CPUKIND_X86_8086, 33, 0x0000, false}, // the whole count
      {CPUKIND_X86_286, 33, 0x0002, false},  // five bits of it: 1
      {CPUKIND_X86_386, 32, 0x8001, true},   // five bits: 0
  };
  for (const tCase& c : cases) {
    tCoreBench b(c.Kind, true);
    b.Code(0x1000, 0, {0xD3, 0xE0, 0xF4});
    b.R().Set32(X86_EAX, 0x8001);
    b.R().Set32(X86_ECX, c.CL);
    uint32_t before = b.Reg32(X86_EFLAGS) | 0x8D5;  // every arithmetic flag set
    b.R().Set32(X86_EFLAGS, before);
    ASSERT_TRUE(b.RunTo(2));
    EXPECT_EQ(b.Reg16(X86_EAX), c.AX) << int(c.Kind) << " " << int(c.CL);
    if (c.FlagsKept) {
      EXPECT_EQ(b.Reg32(X86_EFLAGS), before);
    }
  }
}

TEST(CPU_X86_Translate, CpuidOnlyAnswersZeroAndOne) {
  tCoreBench b(CPUKIND_X86_P5, true);
  b.Code(0x1000, 0, {0x0F, 0xA2, 0xF4});
  b.Place(Code0 + 0x10, {0x0F, 0xA2, 0xF4});
  b.R().Set32(X86_EAX, 2);
  b.R().Set32(X86_EBX, 7);
  ASSERT_TRUE(b.RunTo(2));
  EXPECT_EQ(b.Reg32(X86_EAX), 2u);
  EXPECT_EQ(b.Reg32(X86_EBX), 7u);
  b.R().Set32(X86_EIP, 0x10);
  b.R().Set32(X86_EAX, 0);
  ASSERT_TRUE(b.RunTo(0x12));
  EXPECT_EQ(b.Reg32(X86_EAX), 1u);
  EXPECT_EQ(b.Reg32(X86_EBX), uint32_t('Q' | 'u' << 8 | 'o' << 16) | uint32_t('r') << 24);
  EXPECT_EQ(b.Reg32(X86_ECX), uint32_t('/' | 'E' << 8 | 'm' << 16) | uint32_t('u') << 24);
}

TEST(CPU_X86_Translate, WithoutACoprocessorTheEightySixIgnoresEscAndWait) {
  tCoreBench b(CPUKIND_X86_8086, true);
  // FLD dword [BX]; WAIT; INC AX; HLT
  b.Code(0x1000, 0, {0xD9, 0x07, 0x9B, 0x40, 0xF4});
  ASSERT_TRUE(b.RunTo(4));
  EXPECT_EQ(b.Reg16(X86_EAX), 1);
  EXPECT_EQ(b.R().Seg[SEG_CS].Selector, 0x1000);
}

TEST(CPU_X86_Translate, TheTrapServedWithARepeatRunsAgain) {
  tCoreBench b(CPUKIND_X86_386, true);
  int calls = 0;
  b.Machine->Hook = [&](tCPURecord* CPU, uint8_t Vector, int32_t&, bool* Repeat, bool IsTrap) {
    if (!IsTrap || Vector != 0x16) return false;
    calls++;
    if (Repeat) *Repeat = calls < 3;
    static_cast<tX86CPURecord*>(CPU)->Regs.Set16(X86_EAX, uint16_t(calls));
    return true;
  };
  b.Code(0x1000, 0, {0xFA, 0xF1, 0x16, 0xF4});  // CLI; F1 16h; HLT
  for (int i = 0; i < 6; i++) b.Run(1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(b.IP(), 3);
  EXPECT_TRUE(b.Reg32(X86_EFLAGS) & 0x200) << "a repeated trap sets IF";
}

TEST(CPU_X86_Translate, AStoreIntoTheNextInstructionRunsTheNewBytes) {
  for (bool chain : {true, false}) {
    tCoreBench b(CPUKIND_X86_386, chain);
    // again: MOV [CS:patch+1],CL; patch: MOV AL,0; ADD DL,AL; LOOP again; HLT
    b.Code(0x1000, 0, {0x2E, 0x88, 0x0E, 0x06, 0x00, 0xB0, 0x00, 0x00, 0xC2, 0xE2, 0xF5, 0xF4});
    b.R().Set32(X86_ECX, 4);
    b.R().Set32(X86_EDX, 0);
    ASSERT_TRUE(b.RunTo(11, 1000));
    EXPECT_EQ(b.R().GetLo(X86_EDX), 4 + 3 + 2 + 1) << "chaining " << chain;
  }
}

TEST(CPU_X86_Translate, RepMovsOverCodeRunsWhatItCopied) {
  tCoreBench b(CPUKIND_X86_386, true);
  // 0: MOV AL,1 / 2: REP MOVSB (SI -> DI = 6) / 4: NOP NOP / 6: MOV AL,1 / 8: HLT
  // The copy puts MOV AL,5 at 6.
  b.Code(0x1000, 0, {0xB0, 0x01, 0xF3, 0xA4, 0x90, 0x90, 0xB0, 0x01, 0xF4});
  b.Place(Code0 + 0x40, {0xB0, 0x05});
  b.R().Set32(X86_ESI, 0x40);
  b.R().Set32(X86_EDI, 6);
  b.R().Set32(X86_ECX, 2);
  // Run the tail once first, so its translation exists when the copy overwrites it.
  b.R().Set32(X86_EIP, 6);
  ASSERT_TRUE(b.RunTo(8));
  b.R().Set32(X86_EIP, 0);
  ASSERT_TRUE(b.RunTo(8));
  EXPECT_EQ(b.R().GetLo(X86_EAX), 5);
}

TEST(CPU_X86_Translate, DescriptorTableRegistersTakeTheirBaseByOperandSize) {
  struct tCase {
    uint8_t Kind;
    bool LoadOp32, StoreOp32;
    uint32_t Base;    // loaded
    uint8_t TopByte;  // of the stored base
  };
  // A 16-bit operand loads 24 bits of the base (a 16-bit SGDT stores FFh on the 286, 0 on
  // the 386 as the top byte); a 32-bit one loads and stores all 32.
  for (const tCase& c : {tCase{CPUKIND_X86_286, false, false, 0x345678, 0xFF},
                         tCase{CPUKIND_X86_386, false, false, 0x345678, 0x00},
                         tCase{CPUKIND_X86_386, true, false, 0x12345678, 0x00},
                         tCase{CPUKIND_X86_386, true, true, 0x12345678, 0x12}}) {
    tCoreBench b(c.Kind, true);
    // LGDT [BX]; SGDT [SI]; HLT, each with 66h when 32-bit
    std::vector<uint8_t> code;
    if (c.LoadOp32) code.push_back(0x66);
    code.insert(code.end(), {0x0F, 0x01, 0x17});
    if (c.StoreOp32) code.push_back(0x66);
    code.insert(code.end(), {0x0F, 0x01, 0x04, 0xF4});
    b.Code(0x1000, 0, {});
    b.Place(Code0, code);
    b.R().Set32(X86_EBX, 0x100);
    b.R().Set32(X86_ESI, 0x200);
    b.Place(Code0 + 0x100, {0x34, 0x12, 0x78, 0x56, 0x34, 0x12});
    ASSERT_TRUE(b.RunTo(uint32_t(code.size() - 1)));
    EXPECT_EQ(b.Core()->GDTRLimit, 0x1234);
    EXPECT_EQ(b.Core()->GDTRBase, c.Base);
    EXPECT_EQ(b.Peek(Code0 + 0x205), c.TopByte);
    EXPECT_EQ(b.Peek(Code0 + 0x204), 0x34);
  }
}

namespace {

// Random straight-line programs of flag work: ALU on registers and memory, INC/DEC, shifts,
// carries, flag moves and the conditional jumps (forward, over one instruction) and SETcc.
std::vector<uint8_t> RandomProgram(std::mt19937& R, bool Has386, int Count, bool Jumps = true) {
  std::vector<uint8_t> p;
  auto rnd = [&](int n) { return int(R() % uint32_t(n)); };
  auto modrm = [&]() {
    // a register pair, or [BX+SI+d8] in the data segment
    if (rnd(3)) {
      p.push_back(uint8_t(0xC0 | rnd(64)));
    } else {
      p.push_back(uint8_t(0x40 | rnd(8) << 3));
      p.push_back(uint8_t(rnd(256)));
    }
  };
  for (int i = 0; i < Count; i++) {
    switch (rnd(12)) {
      case 0: case 1: case 2:  // ALU r/m,r and r,r/m (no pushes or pops among them)
        p.push_back(uint8_t((rnd(8) << 3) | rnd(4)));
        modrm();
        break;
      case 3:  // INC/DEC of a register other than SP
        p.push_back(uint8_t(0x40 | (rnd(2) << 3) | (rnd(2) ? rnd(4) : 5 + rnd(3))));
        break;
      case 4:  // shifts by 1 and by CL
        p.push_back(uint8_t(0xD0 | rnd(4)));
        modrm();
        break;
      case 5:  // ADD/ADC/SBB/CMP with an immediate
        p.push_back(0x83);
        modrm();
        p.push_back(uint8_t(rnd(256)));
        break;
      case 6:  // CLC STC CMC SAHF LAHF CBW CWD
        p.push_back(uint8_t((const uint8_t[]){0xF8, 0xF9, 0xF5, 0x9E, 0x9F, 0x98, 0x99}[rnd(7)]));
        break;
      case 7:  // Jcc over a one-byte instruction
        if (!Jumps) {
          p.push_back(0x90);
          break;
        }
        p.push_back(uint8_t(0x70 | rnd(16)));
        p.push_back(1);
        p.push_back(0x40);
        break;
      case 8:  // NEG/NOT/MUL byte or word, TEST r/m,imm
        p.push_back(uint8_t(0xF6 | rnd(2)));
        if (rnd(2)) {
          p.push_back(uint8_t(0xC0 | (2 + rnd(3)) << 3 | rnd(8)));
        } else {
          p.push_back(uint8_t(0xC0 | rnd(8)));
          p.push_back(uint8_t(rnd(256)));
          if (p[p.size() - 3] & 1) p.push_back(uint8_t(rnd(256)));
        }
        break;
      case 9:  // MOV between registers and memory
        p.push_back(uint8_t(0x88 | rnd(4)));
        modrm();
        break;
      default:
        if (Has386 && rnd(2)) {  // SETcc r/m8, shifts by an immediate
          p.push_back(0x0F);
          p.push_back(uint8_t(0x90 | rnd(16)));
          p.push_back(uint8_t(0xC0 | rnd(8)));
        } else if (Has386) {
          p.push_back(uint8_t(0xC0 | rnd(2)));
          p.push_back(uint8_t(0xC0 | rnd(64)));
          p.push_back(uint8_t(rnd(32)));
        } else {
          p.push_back(0x90);
        }
        break;
    }
  }
  p.push_back(0xF4);
  return p;
}

struct tFinal {
  uint32_t Regs[10];
  std::vector<uint8_t> Data;
  // The registers each time a run ended at offset 0, by the loop count then in [FFF0h].
  std::map<uint16_t, std::array<uint32_t, 10>> AtStart;
};

tFinal RunProgram(uint8_t Kind, bool Chain, const std::vector<uint8_t>& Code, uint32_t Seed, int32_t Budget = 1) {
  tCoreBench b(Kind, Chain);
  b.Place(Code0, Code);
  b.Code(0x1000, 0, {});
  b.R().LoadRealSegment(SEG_DS, 0x3000);
  std::mt19937 r(Seed);
  for (int g : {X86_EAX, X86_EBX, X86_ECX, X86_EDX, X86_ESI, X86_EDI, X86_EBP}) b.R().Set32(g, r() & 0xFFFF);
  b.R().Set32(X86_EFLAGS, (b.Reg32(X86_EFLAGS) & ~0x8D5u) | (r() & 0x8D5));
  b.Place(0x3FFF0, {6, 0});  // a loop's count
  tFinal f;
  uint16_t stop = uint16_t(Code.size() - 1);
  for (int i = 0; i < 100000 && b.IP() != stop; i++) {
    if (b.IP() == 0) {
      auto& at = f.AtStart[b.Machine->RAM[0x3FFF0]];
      for (int k = 0; k < 10; k++) at[size_t(k)] = b.Reg32(k);
    }
    b.Run(Budget);
  }
  EXPECT_EQ(b.IP(), stop);
  for (int i = 0; i < 10; i++) f.Regs[i] = b.Reg32(i);
  f.Data.assign(b.Machine->RAM + 0x30000, b.Machine->RAM + 0x40000);
  return f;
}

}  // namespace

TEST(CPU_X86_Translate, ChainedBlocksComputeWhatSingleInstructionsDo) {
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_386}) {
    std::mt19937 r(1234 + kind);
    for (int program = 0; program < 40; program++) {
      std::vector<uint8_t> code = RandomProgram(r, kind >= CPUKIND_X86_386, 120);
      uint32_t seed = r();
      tFinal one = RunProgram(kind, false, code, seed);
      tFinal chained = RunProgram(kind, true, code, seed);
      for (int i = 0; i < 10; i++)
        ASSERT_EQ(one.Regs[i], chained.Regs[i]) << "kind " << int(kind) << " program " << program << " slot " << i;
      ASSERT_EQ(one.Data, chained.Data) << "kind " << int(kind) << " program " << program;
    }
  }
}

// The same flag work as the body of a loop that goes round six times, closed by JNZ, by LOOP and
// by JMP back: a block that jumps back to itself keeps its flags in the host round the loop,
// which must come to the same as single instructions, whatever the budget cuts.
TEST(CPU_X86_Translate, LoopsKeepTheFlagsSingleInstructionsMake) {
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_386}) {
    std::mt19937 r(777 + kind);
    for (int program = 0; program < 30; program++) {
      std::vector<uint8_t> code = RandomProgram(r, kind >= CPUKIND_X86_386, 16, program % 3 == 0);
      code.pop_back();  // the HLT
      if (program & 1) code.insert(code.begin(), {0x39, 0xD8});  // CMP AX, BX: every flag at once
      const std::vector<uint8_t> dec = {0xFF, 0x0E, 0xF0, 0xFF};  // DEC word [FFF0h]
      code.insert(code.end(), dec.begin(), dec.end());
      int size = int(code.size());
      switch (program % 3) {
        case 0: code.insert(code.end(), {0x75, uint8_t(-(size + 2))}); break;  // JNZ
        case 1:  // MOV CX, [FFF0h] behind the DEC, then LOOP
          code.insert(code.end() - 4, {0x8B, 0x0E, 0xF0, 0xFF});
          size += 4;
          code.insert(code.end(), {0xE2, uint8_t(-(size + 2))});
          break;
        default: {  // JZ over a JMP back
          uint16_t back = uint16_t(-(size + 5));
          code.insert(code.end(), {0x74, 0x03, 0xE9, uint8_t(back), uint8_t(back >> 8)});
        }
      }
      code.push_back(0xF4);
      uint32_t seed = r();
      tFinal one = RunProgram(kind, false, code, seed);
      for (int32_t budget : {37, 100000}) {
        tFinal chained = RunProgram(kind, true, code, seed, budget);
        for (int i = 0; i < 10; i++)
          ASSERT_EQ(one.Regs[i], chained.Regs[i])
              << "kind " << int(kind) << " program " << program << " budget " << budget << " slot " << i;
        ASSERT_EQ(one.Data, chained.Data) << "kind " << int(kind) << " program " << program << " budget " << budget;
        // Where the budget ran out at the loop's start, all is as it was there between single
        // instructions, the flags included.
        for (auto& [count, regs] : chained.AtStart)
          ASSERT_EQ(regs, one.AtStart[count]) << "kind " << int(kind) << " program " << program << " count " << count;
      }
    }
  }
}

TEST(CPU_X86_Translate, EveryOpcodeFormFitsItsStep) {
  // Each form alone in a fresh region: its host code, in line and out of line, stays within
  // the room a step is given.
  struct tMode {
    uint8_t Kind;
    bool Code32;
  };
  const tMode modes[] = {{CPUKIND_X86_8086, false}, {CPUKIND_X86_286, false}, {CPUKIND_X86_P5, false},
                         {CPUKIND_X86_P5, true}};
  const std::vector<std::vector<uint8_t>> prefixes = {{}, {0x66}, {0x67}, {0x66, 0x67}, {0xF3}, {0x2E, 0xF2}};
  const uint8_t modrms[] = {0x00, 0x04, 0x05, 0x06, 0x44, 0x84, 0xC0, 0xC7};
  uint32_t worstHot = 0, worstCold = 0;
  for (const tMode& mode : modes) {
    tCoreBench b(mode.Kind, false);
    auto run = [&](const std::vector<uint8_t>& Ins) {
      b.Reinit(false);
      std::vector<uint8_t> code = Ins;
      code.resize(Ins.size() + 16, 0x90);
      b.Place(Code0, code);
      b.Code(0x1000, 0, {});
      if (mode.Code32) b.R().Seg[SEG_CS].Flags |= SEGF_BIG;
      b.R().Set32(X86_ECX, 3);
      b.Run(1);
      tCPU_Cache* r = b.Core()->PageMap[Code0 / 1024];
      ASSERT_NE(r, nullptr);
      worstHot = std::max(worstHot, r->CodeUsed);
      worstCold = std::max(worstCold, r->ColdUsed);
      ASSERT_LE(r->CodeUsed, StepHot) << std::hex << int(Ins[0]) << " " << int(Ins[1]);
      ASSERT_LE(r->ColdUsed, StepCold) << std::hex << int(Ins[0]) << " " << int(Ins[1]);
    };
    for (const auto& pre : prefixes)
      for (int map = 0; map < 2; map++)
        for (int op = 0; op < 256; op++) {
          if (map == 0 && (op == 0x0F || op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64 ||
                           op == 0x65 || op == 0x66 || op == 0x67 || op == 0xF0 || op == 0xF2 || op == 0xF3))
            continue;
          bool group = map == 0 && ((op >= 0x80 && op <= 0x83) || op == 0xC0 || op == 0xC1 || (op >= 0xD0 && op <= 0xD3) ||
                                    op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF);
          group = group || (map == 1 && (op == 0x00 || op == 0x01 || op == 0xBA));
          for (uint8_t modrm : modrms)
            for (int reg = 0; reg < 8; reg += group ? 1 : 4) {
              std::vector<uint8_t> ins = pre;
              if (map) ins.push_back(0x0F);
              ins.push_back(uint8_t(op));
              ins.push_back(uint8_t(modrm | reg << 3));
              // SIB, displacement and immediate bytes: whatever the form takes of them.
              for (int k = 0; k < 8; k++) ins.push_back(uint8_t(0x81 + k));
              run(ins);
            }
        }
  }
  std::printf("worst step: %u bytes in line, %u out of line\n", worstHot, worstCold);
}

TEST(CPU_X86_Translate, TheTrapFlagStepsOneInstructionAtATime) {
  tCoreBench b(CPUKIND_X86_286, true);
  // Vector 1 at 3000:0000 counts in DI and returns (its IRET brings TF back).
  Handler(b, 1, 0x3000);
  // PUSH 0302h (TF, IF... here TF); POPF; INC AX; INC AX; INC AX; HLT
  b.Code(0x1000, 0, {0x68, 0x02, 0x01, 0x9D, 0x40, 0x40, 0x40, 0xF4});
  ASSERT_TRUE(b.RunTo(7, 200));
  EXPECT_EQ(b.Reg16(X86_EAX), 3);
  EXPECT_EQ(b.Reg16(X86_EDI), 3) << "one trap after each INC";
}
