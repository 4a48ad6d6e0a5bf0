#pragma once
// The host code emitter: appends x86-64 instructions to a bounded buffer.
//
// Translated code addresses everything it touches (guest registers, the core's record, guest
// RAM, the page-kind table) by absolute 32-bit address inside the low window; in 64-bit mode
// that is the ModRM+SIB disp32 form, since the plain disp32 form is RIP-relative. C++ routines
// are reached through CALL [disp32] on a pointer table in the window. Jumps go to labels that
// the emitter resolves, so no sequence depends on counted displacements.
//
// Host registers: translated code uses only RAX, RCX, RDX, RSI, RDI (caller-saved in the
// host ABI) and never writes RBX, RBP or R12-R15. 32-bit operations zero-extend, so an
// address built with them is a valid 64-bit index.
//
// Writing stops at the buffer's limit: an instruction that would not fit sets Overflow and
// writes nothing, and everything after it is refused too.
#include <cstdint>
#include <cstring>

namespace X86Emit {

enum tReg : uint8_t { RAX = 0, RCX, RDX, RBX, RSP, RBP, RSI, RDI };
// Byte registers share the numbers 0-7: AL, CL, DL, BL, AH, CH, DH, BH (never with REX).
enum tReg8 : uint8_t { AL = 0, CL, DL, BL, AH, CH, DH, BH };

// Operand sizes in bytes.
enum tSize : uint8_t { S8 = 1, S16 = 2, S32 = 4, S64 = 8 };

// Condition codes in host encoding order.
enum tCond : uint8_t {
  CC_O = 0, CC_NO, CC_B, CC_AE, CC_E, CC_NE, CC_BE, CC_A,
  CC_S, CC_NS, CC_P, CC_NP, CC_L, CC_GE, CC_LE, CC_G,
};
inline tCond Invert(tCond c) { return tCond(c ^ 1); }

// A memory operand: [Base + Index * 2^Scale + Disp]; absolute when neither register is used.
struct tMem {
  int8_t Base = -1;
  int8_t Index = -1;
  uint8_t Scale = 0;
  int32_t Disp = 0;
  int8_t Reg = -1;  // a host register instead of memory (ModRM register form)
};
inline tMem Abs(uint32_t Address) { tMem m; m.Disp = int32_t(Address); return m; }
inline tMem Abs(const void* P) { return Abs(uint32_t(reinterpret_cast<uintptr_t>(P))); }
inline tMem At(tReg Base, int32_t Disp = 0) { tMem m; m.Base = int8_t(Base); m.Disp = Disp; return m; }
// [Index + Disp]: an absolute table indexed by a register, encoded with no base.
inline tMem Indexed(tReg Index, const void* Table, uint8_t Scale = 0) {
  tMem m; m.Index = int8_t(Index); m.Scale = Scale;
  m.Disp = int32_t(uint32_t(reinterpret_cast<uintptr_t>(Table)));
  return m;
}
inline tMem Offset(tMem M, int32_t By) { M.Disp += By; return M; }
// A host register where an r/m operand goes (8-bit: AL..BH numbering).
inline tMem HostReg(int R) { tMem m; m.Reg = int8_t(R); return m; }

// ALU operations in the order of their opcode rows and of the /digit of 80h-83h.
enum tAlu : uint8_t { ALU_ADD = 0, ALU_OR, ALU_ADC, ALU_SBB, ALU_AND, ALU_SUB, ALU_XOR, ALU_CMP };
// Shift group /digit.
enum tShift : uint8_t { SH_ROL = 0, SH_ROR, SH_RCL, SH_RCR, SH_SHL, SH_SHR, SH_SAL, SH_SAR };
// Group 3 /digit (F6h/F7h).
enum tUnary : uint8_t { UN_TEST = 0, UN_NOT = 2, UN_NEG, UN_MUL, UN_IMUL, UN_DIV, UN_IDIV };

// A jump target. Forward references are patched when it is bound; a short reference that
// turns out too far sets the emitter's Overflow (it is a translator fault the worst-case
// tests catch, never silent).
struct tLabel {
  uint8_t* Pos = nullptr;
  struct tRef { uint8_t* At; bool Short; };
  tRef Refs[12];
  int Count = 0;
};

class tEmitter {
public:
  tEmitter() = default;
  tEmitter(uint8_t* Start, uint8_t* Limit) { Reset(Start, Limit); }
  void Reset(uint8_t* Start, uint8_t* Limit) {
    Begin = Ptr = Start;
    End = Limit;
    Overflow = false;
  }

  uint8_t* Begin = nullptr;
  uint8_t* Ptr = nullptr;
  uint8_t* End = nullptr;
  bool Overflow = false;

  uint32_t Size() const { return uint32_t(Ptr - Begin); }
  uint32_t Free() const { return Overflow ? 0 : uint32_t(End - Ptr); }

  // Raw bytes.
  void Byte(uint8_t B) { if (Room(1)) *Ptr++ = B; }
  void Word(uint16_t W) { if (Room(2)) { std::memcpy(Ptr, &W, 2); Ptr += 2; } }
  void Dword(uint32_t D) { if (Room(4)) { std::memcpy(Ptr, &D, 4); Ptr += 4; } }
  void Bytes(const uint8_t* P, int N) { if (Room(N)) { std::memcpy(Ptr, P, size_t(N)); Ptr += N; } }

  // Labels.
  void Bind(tLabel& L);
  void Jmp(tLabel& L, bool Short = false);
  void Jcc(tCond C, tLabel& L, bool Short = false);
  void JmpTo(const void* Target);           // JMP rel32 to a fixed host address
  void CallTo(const void* Target);          // CALL rel32 to a fixed host address
  void CallIndirect(const void* Slot);      // CALL [disp32]: a pointer in the window
  void JmpIndirect(const tMem& M);          // JMP [m]
  void CallReg(tReg R);
  void Ret() { Byte(0xC3); }

  // Generic ModRM forms: Opcode (1-3 bytes, 0x0F first for two-byte maps) with its reg field.
  void OpM(tSize S, uint32_t Opcode, int OpLen, int RegField, const tMem& M, int ImmBytes = 0,
           uint32_t Imm = 0);
  void OpR(tSize S, uint32_t Opcode, int OpLen, int RegField, int Rm, int ImmBytes = 0,
           uint32_t Imm = 0);

  // Moves.
  void Mov(tSize S, tReg Dst, const tMem& Src);
  void Mov(tSize S, const tMem& Dst, tReg Src);
  void Mov(tSize S, tReg Dst, tReg Src);
  void MovImm(tSize S, tReg Dst, uint32_t Imm);
  void MovImm(tSize S, const tMem& Dst, uint32_t Imm);
  void Movzx(tSize Dst, tReg D, tSize Src, const tMem& M);
  void Movzx(tSize Dst, tReg D, tSize Src, tReg R);
  void Movsx(tSize Dst, tReg D, tSize Src, const tMem& M);
  void Movsx(tSize Dst, tReg D, tSize Src, tReg R);
  void Lea(tSize S, tReg D, const tMem& M);

  // Arithmetic and logic.
  void Alu(tAlu Op, tSize S, const tMem& Dst, tReg Src);
  void Alu(tAlu Op, tSize S, tReg Dst, const tMem& Src);
  void Alu(tAlu Op, tSize S, tReg Dst, tReg Src);
  void AluImm(tAlu Op, tSize S, const tMem& Dst, uint32_t Imm);
  void AluImm(tAlu Op, tSize S, tReg Dst, uint32_t Imm);
  void Test(tSize S, const tMem& M, tReg R);
  void Test(tSize S, tReg A, tReg B);
  void TestImm(tSize S, const tMem& M, uint32_t Imm);
  void TestImm(tSize S, tReg R, uint32_t Imm);
  void Unary(tUnary Op, tSize S, const tMem& M);
  void Unary(tUnary Op, tSize S, tReg R);
  void Inc(tSize S, const tMem& M) { OpM(S, S == S8 ? 0xFE : 0xFF, 1, 0, M); }
  void Dec(tSize S, const tMem& M) { OpM(S, S == S8 ? 0xFE : 0xFF, 1, 1, M); }
  void Inc(tSize S, tReg R) { OpR(S, S == S8 ? 0xFE : 0xFF, 1, 0, R); }
  void Dec(tSize S, tReg R) { OpR(S, S == S8 ? 0xFE : 0xFF, 1, 1, R); }
  // Count: 1, an immediate, or -1 for CL.
  void Shift(tShift Op, tSize S, const tMem& M, int Count);
  void Shift(tShift Op, tSize S, tReg R, int Count);
  void ShiftD(bool Right, tSize S, const tMem& M, tReg Src, int Count);  // SHLD/SHRD, -1 = CL
  void Imul(tSize S, tReg D, const tMem& M);                             // IMUL r, r/m
  void Imul(tSize S, tReg D, const tMem& M, int32_t Imm);                // IMUL r, r/m, imm
  void Xchg(tSize S, const tMem& M, tReg R);
  void Xadd(tSize S, const tMem& M, tReg R);
  void Cmpxchg(tSize S, const tMem& M, tReg R);
  void Bswap(tSize S, tReg R);
  // BT family: Op 4 BT, 5 BTS, 6 BTR, 7 BTC.
  void BitImm(int Op, tSize S, const tMem& M, uint8_t Bit);
  void BitReg(int Op, tSize S, const tMem& M, tReg R);
  void Bsf(tSize S, tReg D, const tMem& M) { OpM(S, 0x0FBC, 2, D, M); }
  void Bsr(tSize S, tReg D, const tMem& M) { OpM(S, 0x0FBD, 2, D, M); }
  void Cbw(tSize S);   // S16 CBW, S32 CWDE
  void Cwd(tSize S);   // S16 CWD, S32 CDQ
  void Setcc(tCond C, tReg8 R) { OpR(S8, 0x0F90 | C, 2, 0, R); }
  void Setcc(tCond C, const tMem& M) { OpM(S8, 0x0F90 | C, 2, 0, M); }

  // Host flags.
  void Lahf() { Byte(0x9F); }
  void Sahf() { Byte(0x9E); }
  void Pushfq() { Byte(0x9C); }
  void Popfq() { Byte(0x9D); }
  void Cmc() { Byte(0xF5); }
  void Clc() { Byte(0xF8); }
  void Stc() { Byte(0xF9); }
  void Push(tReg R) { Byte(uint8_t(0x50 + R)); }
  void Pop(tReg R) { Byte(uint8_t(0x58 + R)); }
  void AddRsp(int32_t N);  // ADD RSP, N (negative subtracts)
  void Nop() { Byte(0x90); }

private:
  bool Room(int N) {
    if (Overflow || End - Ptr < N) {
      Overflow = true;
      return false;
    }
    return true;
  }
  void Ref(tLabel& L, bool Short);
  // Encodes prefixes + opcode + ModRM (+SIB, disp) for a memory operand into Buf; returns length.
  int Encode(uint8_t* Buf, tSize S, uint32_t Opcode, int OpLen, int RegField, const tMem* M, int Rm);
};

}  // namespace X86Emit
