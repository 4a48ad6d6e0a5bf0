/*
 * Builds x86-64 instructions and appends them at the emitter's write pointer. Most methods only
 * choose an opcode and a reg-field value for OpM or OpR, which let Encode assemble the bytes in a
 * local array and then append them in one piece. Jumps write their opcode directly and leave the
 * displacement to Ref, which computes it for a bound label or records the place for Bind to patch.
 * Overflow stays set until Reset, so a caller can emit a long run, bind its labels and test the
 * flag once.
 */
#include "x86/CPU_X86_Emit.h"

namespace X86Emit {

namespace {
inline bool FitsInt8(int32_t V) { return V >= -128 && V <= 127; }
}  // namespace

// Writes to Buf without a bounds check; with a three-byte opcode the result is at most 11 bytes,
// which leaves room for an immediate in the callers' 24-byte arrays. For example, loading EAX from
// absolute address 0x1000 gives 8B 04 25 00 10 00 00.
int tEmitter::Encode(uint8_t* Buf, tSize S, uint32_t Opcode, int OpLen, int RegField, const tMem* M,
                     int Rm) {
  int n = 0;
  if (S == S16) Buf[n++] = 0x66;
  uint8_t rex = 0;
  if (S == S64) rex |= 0x08;
  if (RegField & 8) rex |= 0x04;
  if (M) {
    // An unscaled index without a base is turned into the base further down, so its high bit
    // belongs in REX.B instead of REX.X. This test must agree with that later one.
    if (M->Index >= 8) rex |= M->Base < 0 && M->Scale == 0 ? 0x01 : 0x02;
    if (M->Base >= 8) rex |= 0x01;
  } else if (Rm & 8) {
    rex |= 0x01;
  }
  // REX must directly precede the opcode, after the 0x66 prefix. It is left out when empty because
  // byte registers 4-7 mean AH, CH, DH and BH only without it.
  if (rex) Buf[n++] = uint8_t(0x40 | rex);
  // The opcode is stored with its first byte highest, so 0x0FB6 with OpLen 2 comes out as 0F B6.
  for (int i = OpLen - 1; i >= 0; i--) Buf[n++] = uint8_t(Opcode >> (8 * i));
  int reg = (RegField & 7) << 3;
  if (!M) {
    Buf[n++] = uint8_t(0xC0 | reg | (Rm & 7));
    return n;
  }
  // Declared at function scope because M may point to it until the return.
  tMem m1;
  if (M->Base < 0 && M->Index >= 0 && M->Scale == 0) {
    // [reg + disp32] is shorter with the register as the base.
    m1 = *M;
    m1.Base = m1.Index;
    m1.Index = -1;
    M = &m1;
  }
  auto disp32 = [&](int32_t d) {
    std::memcpy(Buf + n, &d, 4);
    n += 4;
  };
  if (M->Base < 0) {
    // No base register: [disp32] or [index * scale + disp32], both through a SIB byte with
    // base 101 and mod 00 (the plain disp32 form would be RIP-relative).
    Buf[n++] = uint8_t(0x04 | reg);
    // Index 100 in a SIB byte means no index, which is why RSP cannot be used as one.
    int index = M->Index < 0 ? 4 : (M->Index & 7);
    Buf[n++] = uint8_t((M->Index < 0 ? 0 : M->Scale << 6) | index << 3 | 5);
    disp32(M->Disp);
    return n;
  }
  int base = M->Base & 7;
  // Base 101 with mod 00 would mean no base, so RBP and R13 take a zero disp8 instead: loading EAX
  // from [RBP] gives 8B 45 00.
  int mod = (M->Disp == 0 && base != 5) ? 0 : FitsInt8(M->Disp) ? 1 : 2;
  // An r/m value of 100 announces a SIB byte, so RSP and R12 as base need one even without an
  // index.
  if (M->Index < 0 && base != 4) {
    Buf[n++] = uint8_t(mod << 6 | reg | base);
  } else {
    Buf[n++] = uint8_t(mod << 6 | reg | 4);
    int index = M->Index < 0 ? 4 : (M->Index & 7);
    Buf[n++] = uint8_t((M->Index < 0 ? 0 : M->Scale << 6) | index << 3 | base);
  }
  if (mod == 1) Buf[n++] = uint8_t(int8_t(M->Disp));
  else if (mod == 2) disp32(M->Disp);
  return n;
}

void tEmitter::OpM(tSize S, uint32_t Opcode, int OpLen, int RegField, const tMem& M, int ImmBytes,
                   uint32_t Imm) {
  // A tMem naming a host register is redirected here, so each method built on OpM accepts either
  // kind of operand.
  if (M.Reg >= 0) return OpR(S, Opcode, OpLen, RegField, M.Reg, ImmBytes, Imm);
  uint8_t buf[24];
  int n = Encode(buf, S, Opcode, OpLen, RegField, &M, 0);
  // Copies the low ImmBytes bytes of Imm, which relies on a little-endian host; ImmBytes must not
  // exceed 4.
  std::memcpy(buf + n, &Imm, size_t(ImmBytes));
  Bytes(buf, n + ImmBytes);
}

void tEmitter::OpR(tSize S, uint32_t Opcode, int OpLen, int RegField, int Rm, int ImmBytes,
                   uint32_t Imm) {
  uint8_t buf[24];
  int n = Encode(buf, S, Opcode, OpLen, RegField, nullptr, Rm);
  std::memcpy(buf + n, &Imm, size_t(ImmBytes));
  Bytes(buf, n + ImmBytes);
}

// Labels -----------------------------------------------------------------------------------

void tEmitter::Ref(tLabel& L, bool Short) {
  if (L.Pos) {
    // The CPU counts from the end of the instruction, so the displacement has to be its last
    // field.
    intptr_t d = L.Pos - (Ptr + (Short ? 1 : 4));
    if (Short) {
      if (d < -128 || d > 127) Overflow = true;
      Byte(uint8_t(int8_t(d)));
    } else {
      Dword(uint32_t(int32_t(d)));
    }
    return;
  }
  if (L.Count == int(sizeof L.Refs / sizeof L.Refs[0])) {
    Overflow = true;
    return;
  }
  // Space is checked before the reference is recorded, so Bind never patches a place that was not
  // reserved.
  if (!Room(Short ? 1 : 4)) return;
  L.Refs[L.Count++] = {Ptr, Short};
  if (Short) Byte(0);
  else Dword(0);
}

void tEmitter::Bind(tLabel& L) {
  L.Pos = Ptr;
  for (int i = 0; i < L.Count; i++) {
    uint8_t* at = L.Refs[i].At;
    intptr_t d = Ptr - (at + (L.Refs[i].Short ? 1 : 4));
    if (L.Refs[i].Short) {
      // Forward distances cannot be negative, so only the upper bound matters. When it is
      // exceeded, the zero placeholder stays and Overflow reports it.
      if (d > 127) Overflow = true;
      else *at = uint8_t(int8_t(d));
    } else {
      int32_t d32 = int32_t(d);
      std::memcpy(at, &d32, 4);
    }
  }
  L.Count = 0;
}

void tEmitter::Jmp(tLabel& L, bool Short) {
  if (L.Pos && !Short) {
    // A backward jump takes the short form when it reaches.
    intptr_t d = L.Pos - (Ptr + 2);
    // The short form is 2 bytes long, so a label 126 bytes back gives -128 and still fits, while
    // 127 bytes back needs rel32. Forward jumps stay long unless the caller asks for Short, as
    // their distance is not yet known.
    if (d >= -128) Short = true;
  }
  Byte(Short ? 0xEB : 0xE9);
  Ref(L, Short);
}

void tEmitter::Jcc(tCond C, tLabel& L, bool Short) {
  if (L.Pos && !Short) {
    intptr_t d = L.Pos - (Ptr + 2);
    if (d >= -128) Short = true;
  }
  if (Short) {
    Byte(uint8_t(0x70 | C));
  } else {
    Byte(0x0F);
    Byte(uint8_t(0x80 | C));
  }
  Ref(L, Short);
}

void tEmitter::JmpTo(const void* Target) {
  // Reserves all five bytes first, so the opcode is not written without its displacement. Target
  // must be within signed 32-bit reach of the end of the instruction.
  if (!Room(5)) return;
  intptr_t d = static_cast<const uint8_t*>(Target) - (Ptr + 5);
  Byte(0xE9);
  Dword(uint32_t(int32_t(d)));
}

void tEmitter::CallTo(const void* Target) {
  if (!Room(5)) return;
  intptr_t d = static_cast<const uint8_t*>(Target) - (Ptr + 5);
  Byte(0xE8);
  Dword(uint32_t(int32_t(d)));
}

// Near indirect calls and jumps use 64-bit targets in 64-bit mode without REX.W, so S32 merely
// avoids a prefix and Slot must hold an 8-byte pointer.
void tEmitter::CallIndirect(const void* Slot) { OpM(S32, 0xFF, 1, 2, Abs(Slot)); }
void tEmitter::JmpIndirect(const tMem& M) { OpM(S32, 0xFF, 1, 4, M); }
void tEmitter::CallReg(tReg R) { OpR(S32, 0xFF, 1, 2, R); }

// Moves ------------------------------------------------------------------------------------

void tEmitter::Mov(tSize S, tReg Dst, const tMem& Src) { OpM(S, S == S8 ? 0x8A : 0x8B, 1, Dst, Src); }
void tEmitter::Mov(tSize S, const tMem& Dst, tReg Src) { OpM(S, S == S8 ? 0x88 : 0x89, 1, Src, Dst); }
// Uses the store opcode, so Src goes in the reg field and Dst in r/m.
void tEmitter::Mov(tSize S, tReg Dst, tReg Src) { OpR(S, S == S8 ? 0x88 : 0x89, 1, Src, Dst); }

void tEmitter::MovImm(tSize S, tReg Dst, uint32_t Imm) {
  if (S == S8) {
    Byte(uint8_t(0xB0 + (Dst & 7)));
    Byte(uint8_t(Imm));
  } else if (S == S16) {
    Byte(0x66);
    Byte(uint8_t(0xB8 + (Dst & 7)));
    Word(uint16_t(Imm));
  } else {
    // S64 also lands here: a 32-bit move clears the upper half, so Imm arrives zero-extended.
    Byte(uint8_t(0xB8 + (Dst & 7)));
    Dword(Imm);
  }
}

void tEmitter::MovImm(tSize S, const tMem& Dst, uint32_t Imm) {
  // Unlike the register form, an S64 store sign-extends its 4-byte immediate.
  OpM(S, S == S8 ? 0xC6 : 0xC7, 1, 0, Dst, S == S8 ? 1 : S == S16 ? 2 : 4, Imm);
}

void tEmitter::Movzx(tSize Dst, tReg D, tSize Src, const tMem& M) {
  OpM(Dst, Src == S8 ? 0x0FB6 : 0x0FB7, 2, D, M);
}
void tEmitter::Movzx(tSize Dst, tReg D, tSize Src, tReg R) { OpR(Dst, Src == S8 ? 0x0FB6 : 0x0FB7, 2, D, R); }
void tEmitter::Movsx(tSize Dst, tReg D, tSize Src, const tMem& M) {
  OpM(Dst, Src == S8 ? 0x0FBE : 0x0FBF, 2, D, M);
}
void tEmitter::Movsx(tSize Dst, tReg D, tSize Src, tReg R) { OpR(Dst, Src == S8 ? 0x0FBE : 0x0FBF, 2, D, R); }
void tEmitter::Lea(tSize S, tReg D, const tMem& M) { OpM(S, 0x8D, 1, D, M); }

// Arithmetic -------------------------------------------------------------------------------

void tEmitter::Alu(tAlu Op, tSize S, const tMem& Dst, tReg Src) {
  // Each operation owns a row of eight opcodes: a 32-bit ALU_SUB gives 5 << 3 | 1 = 0x29.
  OpM(S, uint32_t(Op << 3 | (S == S8 ? 0 : 1)), 1, Src, Dst);
}
void tEmitter::Alu(tAlu Op, tSize S, tReg Dst, const tMem& Src) {
  OpM(S, uint32_t(Op << 3 | (S == S8 ? 2 : 3)), 1, Dst, Src);
}
void tEmitter::Alu(tAlu Op, tSize S, tReg Dst, tReg Src) {
  OpR(S, uint32_t(Op << 3 | (S == S8 ? 0 : 1)), 1, Src, Dst);
}

// Prefers the sign-extended one-byte immediate. The value is judged at operand size, so 0xFFFF is
// -1 for S16 and fits, but 65535 for S32 and takes four bytes.
void tEmitter::AluImm(tAlu Op, tSize S, const tMem& Dst, uint32_t Imm) {
  if (S == S8) OpM(S, 0x80, 1, Op, Dst, 1, Imm);
  else if (FitsInt8(S == S16 ? int16_t(Imm) : int32_t(Imm))) OpM(S, 0x83, 1, Op, Dst, 1, Imm);
  else OpM(S, 0x81, 1, Op, Dst, S == S16 ? 2 : 4, Imm);
}

void tEmitter::AluImm(tAlu Op, tSize S, tReg Dst, uint32_t Imm) {
  if (S == S8) OpR(S, 0x80, 1, Op, Dst, 1, Imm);
  else if (FitsInt8(S == S16 ? int16_t(Imm) : int32_t(Imm))) OpR(S, 0x83, 1, Op, Dst, 1, Imm);
  else OpR(S, 0x81, 1, Op, Dst, S == S16 ? 2 : 4, Imm);
}

void tEmitter::Test(tSize S, const tMem& M, tReg R) { OpM(S, S == S8 ? 0x84 : 0x85, 1, R, M); }
void tEmitter::Test(tSize S, tReg A, tReg B) { OpR(S, S == S8 ? 0x84 : 0x85, 1, B, A); }
// TEST has no sign-extended short form, so the immediate always has the operand's size, up to 4
// bytes.
void tEmitter::TestImm(tSize S, const tMem& M, uint32_t Imm) {
  OpM(S, S == S8 ? 0xF6 : 0xF7, 1, 0, M, S == S8 ? 1 : S == S16 ? 2 : 4, Imm);
}
void tEmitter::TestImm(tSize S, tReg R, uint32_t Imm) {
  OpR(S, S == S8 ? 0xF6 : 0xF7, 1, 0, R, S == S8 ? 1 : S == S16 ? 2 : 4, Imm);
}
// UN_TEST does not belong here, because that digit expects an immediate; TestImm supplies it.
void tEmitter::Unary(tUnary Op, tSize S, const tMem& M) { OpM(S, S == S8 ? 0xF6 : 0xF7, 1, Op, M); }
void tEmitter::Unary(tUnary Op, tSize S, tReg R) { OpR(S, S == S8 ? 0xF6 : 0xF7, 1, Op, R); }

void tEmitter::Shift(tShift Op, tSize S, const tMem& M, int Count) {
  bool w = S != S8;
  if (Count < 0) OpM(S, w ? 0xD3 : 0xD2, 1, Op, M);
  else if (Count == 1) OpM(S, w ? 0xD1 : 0xD0, 1, Op, M);
  else OpM(S, w ? 0xC1 : 0xC0, 1, Op, M, 1, uint32_t(Count));
}
void tEmitter::Shift(tShift Op, tSize S, tReg R, int Count) {
  bool w = S != S8;
  if (Count < 0) OpR(S, w ? 0xD3 : 0xD2, 1, Op, R);
  else if (Count == 1) OpR(S, w ? 0xD1 : 0xD0, 1, Op, R);
  else OpR(S, w ? 0xC1 : 0xC0, 1, Op, R, 1, uint32_t(Count));
}
void tEmitter::ShiftD(bool Right, tSize S, const tMem& M, tReg Src, int Count) {
  uint32_t op = Right ? 0x0FAC : 0x0FA4;
  // Setting the low opcode bit selects the form that counts by CL. There is no byte-sized version
  // of these instructions.
  if (Count < 0) OpM(S, op | 1, 2, Src, M);
  else OpM(S, op, 2, Src, M, 1, uint32_t(Count));
}

void tEmitter::Imul(tSize S, tReg D, const tMem& M) { OpM(S, 0x0FAF, 2, D, M); }
void tEmitter::Imul(tSize S, tReg D, const tMem& M, int32_t Imm) {
  if (FitsInt8(Imm)) OpM(S, 0x6B, 1, D, M, 1, uint32_t(Imm));
  else OpM(S, 0x69, 1, D, M, S == S16 ? 2 : 4, uint32_t(Imm));
}
// The CPU locks XCHG with memory by itself, whereas Xadd and Cmpxchg below add no LOCK prefix.
void tEmitter::Xchg(tSize S, const tMem& M, tReg R) { OpM(S, S == S8 ? 0x86 : 0x87, 1, R, M); }
void tEmitter::Xadd(tSize S, const tMem& M, tReg R) { OpM(S, S == S8 ? 0x0FC0 : 0x0FC1, 2, R, M); }
void tEmitter::Cmpxchg(tSize S, const tMem& M, tReg R) { OpM(S, S == S8 ? 0x0FB0 : 0x0FB1, 2, R, M); }

void tEmitter::Bswap(tSize S, tReg R) {
  // The 16-bit form (operand-size prefix) is what the guest's 16-bit BSWAP does on the host too.
  if (S == S16) Byte(0x66);
  Byte(0x0F);
  Byte(uint8_t(0xC8 + (R & 7)));
}

void tEmitter::BitImm(int Op, tSize S, const tMem& M, uint8_t Bit) { OpM(S, 0x0FBA, 2, Op, M, 1, Bit); }
// With a memory operand the bit number in R is not reduced to the operand size, so it can reach
// memory beyond M; BitImm's immediate is reduced. Op must be 4 to 7, as it indexes the table.
void tEmitter::BitReg(int Op, tSize S, const tMem& M, tReg R) {
  static const uint8_t Ops[4] = {0xA3, 0xAB, 0xB3, 0xBB};
  OpM(S, 0x0F00 | Ops[Op - 4], 2, R, M);
}

void tEmitter::Cbw(tSize S) {
  if (S == S16) Byte(0x66);
  Byte(0x98);
}

void tEmitter::Cwd(tSize S) {
  if (S == S16) Byte(0x66);
  Byte(0x99);
}

// Changes the host flags, so it cannot sit between a comparison and its Jcc. AddRsp(-40) becomes
// SUB RSP, 40, encoded as 48 83 EC 28.
void tEmitter::AddRsp(int32_t N) {
  if (N >= 0) OpR(S64, FitsInt8(N) ? 0x83 : 0x81, 1, ALU_ADD, RSP, FitsInt8(N) ? 1 : 4, uint32_t(N));
  else OpR(S64, FitsInt8(-N) ? 0x83 : 0x81, 1, ALU_SUB, RSP, FitsInt8(-N) ? 1 : 4, uint32_t(-N));
}

}  // namespace X86Emit
