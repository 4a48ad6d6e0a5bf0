/*
 * Holds two constant lookup tables that turn an opcode into its instruction template. The first is
 * indexed by the opcode byte; where its text starts with @ or SHIFTOPS, the operation depends on
 * the reg field of the ModRM byte and the second table has the actual name. For example, 83h gives
 * "@A2 r/m16,xim8"; with reg 5 it is kind 1, w 1, so entry 1 x 16 + 8 + 5 = 29 gives "SUB
 * r/m16,xim8". Both tables point to string literals, so nothing has to be freed.
 */
#include "x86/pccod.h"

namespace pccod {

// Position alone ties an opcode to its text. A dropped entry would shift every later opcode by one
// and leave the last pointer null; a missing comma would do the same, because adjacent string
// literals are joined into one. Each row mark gives the opcode of the first of its sixteen
// entries, so the fourth entry under 80h is 83h. Opcodes without a template hold an empty string,
// not null. The extern declaration in the header gives this const array external linkage; without
// it the array would be private to this file.
const std::array<const char*, 256> OpcodeMnemonics = {
    // 00h
    "ADD r/m8,r8", "ADD r/m16,r16", "ADD r8,r/m8", "ADD r16,r/m16", "ADD AL,im8", "ADD AX,im16",
    "PUSH ES", "POP ES", "OR r/m8,r8", "OR r/m16,r16", "OR r8,r/m8", "OR r16,r/m16", "OR AL,im8",
    "OR AX,im16", "PUSH CS", "",
    // 10h
    "ADC r/m8,r8", "ADC r/m16,r16", "ADC r8,r/m8", "ADC r16,r/m16", "ADC AL,im8", "ADC AX,im16",
    "PUSH SS", "POP SS", "SBB r/m8,r8", "SBB r/m16,r16", "SBB r8,r/m8", "SBB r16,r/m16", "SBB AL,im8",
    "SBB AX,im16", "PUSH DS", "POP DS",
    // 20h
    "AND r/m8,r8", "AND r/m16,r16", "AND r8,r/m8", "AND r16,r/m16", "AND AL,im8", "AND AX,im16",
    "SEG ES", "DAA", "SUB r/m8,r8", "SUB r/m16,r16", "SUB r8,r/m8", "SUB r16,r/m16", "SUB AL,im8",
    "SUB AX,im16", "SEG CS", "DAS",
    // 30h
    "XOR r/m8,r8", "XOR r/m16,r16", "XOR r8,r/m8", "XOR r16,r/m16", "XOR AL,im8", "XOR AX,im16",
    "SEG SS", "AAA", "CMP r/m8,r8", "CMP r/m16,r16", "CMP r8,r/m8", "CMP r16,r/m16", "CMP AL,im8",
    "CMP AX,im16", "SEG DS", "AAS",
    // 40h
    "INC AX", "INC CX", "INC DX", "INC BX", "INC SP", "INC BP", "INC SI", "INC DI",
    "DEC AX", "DEC CX", "DEC DX", "DEC BX", "DEC SP", "DEC BP", "DEC SI", "DEC DI",
    // 50h
    "PUSH AX", "PUSH CX", "PUSH DX", "PUSH BX", "PUSH SP", "PUSH BP", "PUSH SI", "PUSH DI",
    "POP AX", "POP CX", "POP DX", "POP BX", "POP SP", "POP BP", "POP SI", "POP DI",
    // 60h
    "PUSHA", "POPA", "BOUND r16,r/m16", "ARPL r/m16,r16", "SEG FS", "SEG GS", "OPSIZE", "ADRSIZE",
    "PUSH im16", "IMUL r16,r/m16,im16", "PUSH sim8", "IMUL r16,r/m16,sim8", "INSB", "INSW", "OUTSB",
    "OUTSW",
    // 70h
    "JO rel8", "JNO rel8", "JB rel8", "JNB rel8", "JZ rel8", "JNZ rel8", "JBE rel8", "JA rel8",
    "JS rel8", "JNS rel8", "JP rel8", "JNP rel8", "JL rel8", "JNL rel8", "JLE rel8", "JG rel8",
    // 80h
    "@A1 r/m8,im8", "@A1 r/m16,im16", "@A2 r/m8,im8", "@A2 r/m16,xim8", "TEST r/m8,r8",
    "TEST r/m16,r16", "XCHG r8,r/m8", "XCHG r16,r/m16", "MOV r/m8,r8", "MOV r/m16,r16", "MOV r8,r/m8",
    "MOV r16,r/m16", "MOV r/m16,seg", "LEA r16,r/m16", "MOV seg,r/m16", "POP r/m16",
    // 90h
    "NOP", "XCHG AX,CX", "XCHG AX,DX", "XCHG AX,BX", "XCHG AX,SP", "XCHG AX,BP", "XCHG AX,SI",
    "XCHG AX,DI", "CBW", "CWD", "CALL cs:ip", "WAIT", "PUSHF", "POPF", "SAHF", "LAHF",
    // A0h
    "MOV AL,[im16]", "MOV AX,[im16]", "MOV [im16],AL", "MOV [im16],AX", "MOVSB", "MOVSW", "CMPSB",
    "CMPSW", "TEST AL,im8", "TEST AX,im16", "STOSB", "STOSW", "LODSB", "LODSW", "SCASB", "SCASW",
    // B0h
    "MOV AL,im8", "MOV CL,im8", "MOV DL,im8", "MOV BL,im8", "MOV AH,im8", "MOV CH,im8", "MOV DH,im8",
    "MOV BH,im8", "MOV AX,im16", "MOV CX,im16", "MOV DX,im16", "MOV BX,im16", "MOV SP,im16",
    "MOV BP,im16", "MOV SI,im16", "MOV DI,im16",
    // C0h
    "SHIFTOPS r/m8,im8", "SHIFTOPS r/m16,im8", "RET im16", "RET", "LES r16,r/m16", "LDS r16,r/m16",
    "MOV r/m8,im8", "MOV r/m16,im16", "ENTER im16,im8", "LEAVE", "RETF im16", "RETF", "INT 3",
    "INT im8", "INTO", "IRET",
    // D0h
    "@S r/m8,1", "@S r/m16,1", "@S r/m8,CL", "@S r/m16,CL", "AAM im8", "AAD im8", "SETALC", "XLAT",
    "", "", "", "", "", "", "", "",
    // E0h
    "LOOPNZ rel8", "LOOPZ rel8", "LOOP rel8", "JCXZ rel8", "IN AL,im8", "IN AX,im8", "OUT im8,AL",
    "OUT im8,AX", "CALL rel16", "JMP rel16", "JMP cs:ip", "JMP rel8", "IN AL,DX", "IN AX,DX",
    "OUT DX,AL", "OUT DX,AX",
    // F0h
    "LOCK", "", "REP(NZ)", "REPZ", "HLT", "CMC", "@G1 r/m8", "@G2 r/m16", "CLC", "STC", "CLI", "STI",
    "CLD", "STD", "@G3 r/m8", "@G2 r/m16",
};


namespace {
// The rows of kinds 0 to 5; the rest of the table is empty.
constexpr const char* GroupRows[6 * 16] = {
    // 0: 80h, 81h
    "ADD r/m8,im8", "OR r/m8,im8", "ADC r/m8,im8", "SBB r/m8,im8", "AND r/m8,im8", "SUB r/m8,im8",
    "XOR r/m8,im8", "CMP r/m8,im8", "ADD r/m16,im16", "OR r/m16,im16", "ADC r/m16,im16",
    "SBB r/m16,im16", "AND r/m16,im16", "SUB r/m16,im16", "XOR r/m16,im16", "CMP r/m16,im16",
    // 1: 82h, 83h
    "ADD r/m8,im8", "OR r/m8,im8", "ADC r/m8,im8", "SBB r/m8,im8", "AND r/m8,im8", "SUB r/m8,im8",
    "XOR r/m8,im8", "CMP r/m8,im8", "ADD r/m16,xim8", "OR r/m16,xim8", "ADC r/m16,xim8",
    "SBB r/m16,xim8", "AND r/m16,xim8", "SUB r/m16,xim8", "XOR r/m16,xim8", "CMP r/m16,xim8",
    // 2: D0h-D3h, C0h, C1h
    "ROL r/m8,1/CL/im8", "ROR r/m8,1/CL/im8", "RCL r/m8,1/CL/im8", "RCR r/m8,1/CL/im8",
    "SHL r/m8,1/CL/im8", "SHR r/m8,1/CL/im8", "SAL r/m8,1/CL/im8", "SAR r/m8,1/CL/im8",
    "ROL r/m16,1/CL/im8", "ROR r/m16,1/CL/im8", "RCL r/m16,1/CL/im8", "RCR r/m16,1/CL/im8",
    "SHL r/m16,1/CL/im8", "SHR r/m16,1/CL/im8", "SAL r/m16,1/CL/im8", "SAR r/m16,1/CL/im8",
    // 3: F6h, F7h
    "TEST r/m8,im8", "TEST r/m8,im8", "NOT r/m8", "NEG r/m8", "MUL AX,r/m8", "IMUL AX,r/m8",
    "DIV AX,r/m8", "IDIV AX,r/m8", "TEST r/m16,im16", "TEST r/m16,im16", "NOT r/m16", "NEG r/m16",
    "MUL DXAX,r/m16", "IMUL AX,r/m8", "DIV DXAX,r/m16", "IDIV DXAX,r/m16",
    // 4: FFh (its byte half holds the byte forms of INC and DEC)
    "INC r/m8", "DEC r/m8", "", "", "", "", "", "",
    "INC r/m16", "DEC r/m16", "CALL r/m16", "CALL m16:16", "JMP r/m16", "JMP m16:16", "PUSH r/m16", "",
    // 5: FEh (its word half holds the word forms of INC and DEC)
    "INC r/m8", "DEC r/m8", "", "", "", "", "", "",
    "INC r/m16", "DEC r/m16", "", "", "", "", "", "",
};
}  // namespace

// The lambda is called once to build the table, so only the 96 entries of kinds 0 to 5 have to be
// written out. If that happens at program start and not at compile time, static initialisers in
// other source files cannot rely on the entries yet.
const std::array<const char*, 256> GroupMnemonics = [] {
  std::array<const char*, 256> t;
  // The array starts with indeterminate pointers, so every entry is set first; entries 96 to 255
  // keep the empty string, which is what an index of kind 6 to 15 finds.
  t.fill("");
  // The rows are already in index order, so positions carry over unchanged: FFh with reg 6 is 4 x
  // 16 + 8 + 6 = 78, "PUSH r/m16". A new kind needs both the size of GroupRows and this bound
  // raised; raising the bound alone would read past the rows.
  for (int i = 0; i < 6 * 16; i++) t[i] = GroupRows[i];
  return t;
}();

}  // namespace pccod
