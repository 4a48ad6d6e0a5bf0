// The six timing tables, from the processors' published instruction clocks: Intel's 8086 family
// user's manual, the 80286 and the 80386 programmer's reference manuals (real mode). Transfers
// on the 286 and 386 include m = 2 for the next instruction's fetch. The 8086's memory forms
// leave out the address clocks, which the decoder adds; on the 286 and 386 they are included
// (the decoder adds 1).
//
// Opcode entries: byte 0 the register form, a taken branch or the only time; byte 1 a memory
// destination or a branch not taken; byte 2 a memory source; for the string instructions
// bytes 3 and 4 are the repeated form's start-up and per-element clocks.
#include <array>

#include "x86/CPU_I8086_Internal.h"

namespace CPU_I8086 {

namespace {

using tTimes = std::array<uint8_t, 5>;
using tTable = std::array<tTimes, 256>;

struct tRow {
  uint8_t First, Last;
  tTimes T8086, T286, T386;
};

constexpr tRow OpcodeRows[] = {
    // ALU rows: r/m,reg  reg,r/m  acc,imm
    {0x00, 0x03, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // ADD
    {0x04, 0x05, {4}, {3}, {2}},
    {0x06, 0x06, {10}, {3}, {2}},  // PUSH ES
    {0x07, 0x07, {8}, {5}, {7}},   // POP ES
    {0x08, 0x0B, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // OR
    {0x0C, 0x0D, {4}, {3}, {2}},
    {0x0E, 0x0E, {10}, {3}, {2}},  // PUSH CS
    {0x0F, 0x0F, {8}, {0}, {0}},   // the 8086's POP CS; two-byte opcodes on the others
    {0x10, 0x13, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // ADC
    {0x14, 0x15, {4}, {3}, {2}},
    {0x16, 0x16, {10}, {3}, {2}},  // PUSH SS
    {0x17, 0x17, {8}, {5}, {7}},   // POP SS
    {0x18, 0x1B, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // SBB
    {0x1C, 0x1D, {4}, {3}, {2}},
    {0x1E, 0x1E, {10}, {3}, {2}},  // PUSH DS
    {0x1F, 0x1F, {8}, {5}, {7}},   // POP DS
    {0x20, 0x23, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // AND
    {0x24, 0x25, {4}, {3}, {2}},
    {0x26, 0x26, {0}, {0}, {0}},   // ES:
    {0x27, 0x27, {4}, {3}, {4}},   // DAA
    {0x28, 0x2B, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // SUB
    {0x2C, 0x2D, {4}, {3}, {2}},
    {0x2E, 0x2E, {0}, {0}, {0}},   // CS:
    {0x2F, 0x2F, {4}, {3}, {4}},   // DAS
    {0x30, 0x33, {3, 16, 9}, {2, 7, 7}, {2, 7, 6}},  // XOR
    {0x34, 0x35, {4}, {3}, {2}},
    {0x36, 0x36, {0}, {0}, {0}},   // SS:
    {0x37, 0x37, {4}, {3}, {4}},   // AAA
    {0x38, 0x3B, {3, 9, 9}, {2, 7, 6}, {2, 5, 6}},  // CMP
    {0x3C, 0x3D, {4}, {3}, {2}},
    {0x3E, 0x3E, {0}, {0}, {0}},   // DS:
    {0x3F, 0x3F, {4}, {3}, {4}},   // AAS
    {0x40, 0x4F, {2}, {2}, {2}},   // INC, DEC reg16
    {0x50, 0x57, {11}, {3}, {2}},  // PUSH reg16
    {0x58, 0x5F, {8}, {5}, {4}},   // POP reg16
    {0x60, 0x61, {0}, {19}, {24}},  // PUSHA, POPA
    {0x62, 0x62, {0}, {13}, {10}},  // BOUND
    {0x63, 0x63, {0}, {10}, {20}},  // ARPL
    {0x64, 0x67, {0}, {0}, {0}},    // FS:, GS:, operand and address size
    {0x68, 0x68, {0}, {3}, {2}},    // PUSH imm16
    {0x69, 0x69, {0}, {21}, {22}},  // IMUL r16,r/m16,imm16
    {0x6A, 0x6A, {0}, {3}, {2}},    // PUSH imm8
    {0x6B, 0x6B, {0}, {21}, {14}},  // IMUL r16,r/m16,imm8
    {0x6C, 0x6D, {0}, {5, 0, 0, 5, 4}, {15, 0, 0, 13, 6}},   // INS
    {0x6E, 0x6F, {0}, {5, 0, 0, 5, 4}, {14, 0, 0, 12, 5}},   // OUTS
    {0x70, 0x7F, {16, 4}, {9, 3}, {9, 3}},  // Jcc short: taken, not taken
    {0x80, 0x83, {4, 17}, {3, 7}, {2, 7}},  // group 1 (group table)
    {0x84, 0x85, {3, 9, 9}, {2, 6, 6}, {2, 5, 5}},      // TEST
    {0x86, 0x87, {4, 17, 17}, {3, 5, 5}, {3, 5, 5}},    // XCHG
    {0x88, 0x8B, {2, 9, 8}, {2, 3, 5}, {2, 2, 4}},      // MOV
    {0x8C, 0x8C, {2, 9, 9}, {2, 3, 3}, {2, 2, 2}},      // MOV r/m16,sreg
    {0x8D, 0x8D, {2, 2, 2}, {3, 3, 3}, {2, 2, 2}},      // LEA
    {0x8E, 0x8E, {2, 8, 8}, {2, 5, 5}, {2, 5, 5}},      // MOV sreg,r/m16
    {0x8F, 0x8F, {8, 17, 17}, {5, 5, 5}, {4, 5, 5}},    // POP r/m16
    {0x90, 0x97, {3}, {3}, {3}},   // NOP, XCHG AX,reg
    {0x98, 0x98, {2}, {2}, {3}},   // CBW
    {0x99, 0x99, {5}, {2}, {2}},   // CWD
    {0x9A, 0x9A, {28}, {13}, {19}},  // CALL far
    {0x9B, 0x9B, {3}, {3}, {6}},   // WAIT
    {0x9C, 0x9C, {10}, {3}, {4}},  // PUSHF
    {0x9D, 0x9D, {8}, {5}, {5}},   // POPF
    {0x9E, 0x9E, {4}, {2}, {3}},   // SAHF
    {0x9F, 0x9F, {4}, {2}, {2}},   // LAHF
    {0xA0, 0xA1, {10}, {5}, {4}},  // MOV acc,[offset]
    {0xA2, 0xA3, {10}, {3}, {2}},  // MOV [offset],acc
    {0xA4, 0xA5, {18, 0, 0, 9, 17}, {5, 0, 0, 5, 4}, {7, 0, 0, 7, 4}},    // MOVS
    {0xA6, 0xA7, {22, 0, 0, 9, 22}, {8, 0, 0, 5, 9}, {10, 0, 0, 5, 9}},   // CMPS
    {0xA8, 0xA9, {4}, {3}, {2}},   // TEST acc,imm
    {0xAA, 0xAB, {11, 0, 0, 9, 10}, {3, 0, 0, 4, 3}, {4, 0, 0, 5, 5}},    // STOS
    {0xAC, 0xAD, {12, 0, 0, 9, 13}, {5, 0, 0, 5, 4}, {5, 0, 0, 5, 6}},    // LODS
    {0xAE, 0xAF, {15, 0, 0, 9, 15}, {7, 0, 0, 5, 8}, {7, 0, 0, 5, 8}},    // SCAS
    {0xB0, 0xBF, {4}, {2}, {2}},   // MOV reg,imm
    {0xC0, 0xC1, {0}, {5}, {3}},   // group 2 by an immediate (group table)
    {0xC2, 0xC2, {12}, {13}, {12}},  // RET imm16
    {0xC3, 0xC3, {8}, {13}, {12}},   // RET
    {0xC4, 0xC5, {16, 16, 16}, {7, 7, 7}, {7, 7, 7}},  // LES, LDS
    {0xC6, 0xC7, {4, 10, 10}, {2, 3, 3}, {2, 2, 2}},   // MOV r/m,imm
    {0xC8, 0xC8, {0}, {11}, {10}},   // ENTER
    {0xC9, 0xC9, {0}, {5}, {4}},     // LEAVE
    {0xCA, 0xCA, {17}, {17}, {20}},  // RETF imm16
    {0xCB, 0xCB, {18}, {17}, {20}},  // RETF
    {0xCC, 0xCC, {62}, {25}, {33}},  // INT 3
    {0xCD, 0xCD, {61}, {25}, {37}},  // INT n
    {0xCE, 0xCE, {63, 4}, {27, 3}, {35, 3}},  // INTO: taken, not taken
    {0xCF, 0xCF, {24}, {19}, {22}},  // IRET
    {0xD0, 0xD3, {2, 15}, {2, 7}, {3, 7}},  // group 2 (group table)
    {0xD4, 0xD4, {83}, {16}, {17}},  // AAM
    {0xD5, 0xD5, {60}, {14}, {19}},  // AAD
    {0xD6, 0xD6, {2}, {2}, {2}},
    {0xD7, 0xD7, {11}, {5}, {5}},    // XLAT
    {0xD8, 0xDF, {2, 8, 8}, {2, 2, 2}, {2, 2, 2}},  // ESC (the coprocessor hooks time them)
    {0xE0, 0xE0, {19, 5}, {10, 4}, {13, 4}},  // LOOPNE
    {0xE1, 0xE1, {18, 6}, {10, 4}, {13, 4}},  // LOOPE
    {0xE2, 0xE2, {18, 5}, {10, 4}, {13, 4}},  // LOOP
    {0xE3, 0xE3, {18, 6}, {10, 4}, {11, 5}},  // JCXZ
    {0xE4, 0xE5, {10}, {5}, {12}},   // IN acc,imm8
    {0xE6, 0xE7, {10}, {3}, {10}},   // OUT imm8,acc
    {0xE8, 0xE8, {19}, {9}, {9}},    // CALL near
    {0xE9, 0xE9, {15}, {9}, {9}},    // JMP near
    {0xEA, 0xEA, {15}, {13}, {14}},  // JMP far
    {0xEB, 0xEB, {15}, {9}, {9}},    // JMP short
    {0xEC, 0xED, {8}, {5}, {13}},    // IN acc,DX
    {0xEE, 0xEF, {8}, {3}, {11}},    // OUT DX,acc
    {0xF0, 0xF0, {2}, {0}, {0}},     // LOCK
    {0xF1, 0xF1, {0}, {0}, {0}},     // the F1 trap costs an INT's time
    {0xF2, 0xF3, {2}, {2}, {2}},     // REPNE, REP
    {0xF4, 0xF4, {2}, {2}, {5}},     // HLT
    {0xF5, 0xF5, {2}, {2}, {2}},     // CMC
    {0xF6, 0xF7, {5, 11}, {3, 6}, {2, 5}},  // group 3 (group table)
    {0xF8, 0xF9, {2}, {2}, {2}},     // CLC, STC
    {0xFA, 0xFB, {2}, {2}, {3}},     // CLI, STI
    {0xFC, 0xFD, {2}, {2}, {2}},     // CLD, STD
    {0xFE, 0xFF, {3, 15}, {2, 7}, {2, 6}},  // groups 4 and 5 (group table)
};

struct tGroupRow {
  uint8_t Index;  // kind x 16 + w x 8 + reg
  uint8_t Count;
  tTimes T8086, T286, T386;  // register operand, memory operand
};

constexpr tGroupRow GroupRows[] = {
    // 80h, 81h and 82h, 83h: ADD .. XOR r/m,imm, then CMP r/m,imm; byte and word
    {0x00, 7, {4, 17}, {3, 7}, {2, 7}},
    {0x07, 1, {4, 10}, {3, 6}, {2, 5}},
    {0x08, 7, {4, 17}, {3, 7}, {2, 7}},
    {0x0F, 1, {4, 10}, {3, 6}, {2, 5}},
    {0x10, 7, {4, 17}, {3, 7}, {2, 7}},
    {0x17, 1, {4, 10}, {3, 6}, {2, 5}},
    {0x18, 7, {4, 17}, {3, 7}, {2, 7}},
    {0x1F, 1, {4, 10}, {3, 6}, {2, 5}},
    // shifts and rotates, byte and word (the times of a count of 1)
    {0x20, 16, {2, 15}, {2, 7}, {3, 7}},
    // F6h: TEST, TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
    {0x30, 2, {5, 11}, {3, 6}, {2, 5}},
    {0x32, 2, {3, 16}, {2, 7}, {2, 6}},
    {0x34, 1, {73, 80}, {13, 16}, {11, 15}},
    {0x35, 1, {89, 95}, {13, 16}, {11, 14}},
    {0x36, 1, {85, 90}, {14, 17}, {14, 17}},
    {0x37, 1, {106, 112}, {17, 20}, {19, 22}},
    // F7h
    {0x38, 2, {5, 11}, {3, 6}, {2, 5}},
    {0x3A, 2, {3, 16}, {2, 7}, {2, 6}},
    {0x3C, 1, {125, 131}, {21, 24}, {17, 20}},
    {0x3D, 1, {141, 147}, {21, 24}, {17, 20}},
    {0x3E, 1, {152, 160}, {22, 25}, {22, 25}},
    {0x3F, 1, {175, 180}, {25, 38}, {27, 30}},
    // FFh: INC, DEC, CALL near, CALL far, JMP near, JMP far, PUSH
    {0x48, 2, {3, 15}, {2, 7}, {2, 6}},
    {0x4A, 1, {16, 21}, {9, 13}, {9, 12}},
    {0x4B, 1, {28, 37}, {13, 16}, {19, 24}},
    {0x4C, 1, {11, 18}, {9, 13}, {9, 12}},
    {0x4D, 1, {24, 24}, {17, 17}, {14, 14}},
    {0x4E, 1, {11, 16}, {3, 5}, {2, 5}},
    // FEh: INC, DEC
    {0x50, 2, {3, 15}, {2, 7}, {2, 6}},
};

constexpr tTable BuildOpcodes(int Model) {
  tTable t{};
  for (const tRow& r : OpcodeRows)
    for (int op = r.First; op <= r.Last; op++) t[op] = Model == 0 ? r.T8086 : Model == 1 ? r.T286 : r.T386;
  return t;
}
constexpr tTable BuildGroups(int Model) {
  tTable t{};
  for (const tGroupRow& r : GroupRows)
    for (int i = 0; i < r.Count; i++) t[r.Index + i] = Model == 0 ? r.T8086 : Model == 1 ? r.T286 : r.T386;
  return t;
}

constexpr tTable OpcodeTimes8086 = BuildOpcodes(0), OpcodeTimes286 = BuildOpcodes(1),
                 OpcodeTimes386 = BuildOpcodes(2);
constexpr tTable GroupTimes8086 = BuildGroups(0), GroupTimes286 = BuildGroups(1),
                 GroupTimes386 = BuildGroups(2);

}  // namespace

void LoadTimingTables(tRec* c, tModel Model) {
  const tTable& ops = Model == Model8086 ? OpcodeTimes8086 : Model == Model286 ? OpcodeTimes286 : OpcodeTimes386;
  const tTable& groups = Model == Model8086 ? GroupTimes8086 : Model == Model286 ? GroupTimes286 : GroupTimes386;
  for (int i = 0; i < 256; i++) {
    for (int b = 0; b < 5; b++) {
      c->OpcodeTimes[i][b] = ops[i][b];
      c->GroupTimes[i][b] = groups[i][b];
    }
    c->BaseCycles[i] = ops[i][0];
    c->AltCycles[i] = ops[i][1];
    c->EAClocks[i] = ModelEAClocks(Model == Model8086, uint8_t(i));
  }
}

}  // namespace CPU_I8086
