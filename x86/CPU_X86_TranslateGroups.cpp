// The ModRM groups: 80-83, the shifts (C0, C1, D0-D3), F6/F7, FE and FF.
#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

// Group bases of the cycle rows.
int GroupBase(uint8_t Op) {
  // Each base starts eight rows, one for each reg value, and the caller adds 256 and reg: F7 /4 is
  // 256 + 56 + 4 = 316. An opcode without a case of its own falls to the C1 rows, so a new group
  // needs its own line.
  switch (Op) {
    case 0x80: return 0;
    case 0x81: return 8;
    case 0x82: return 16;
    case 0x83: return 24;
    case 0xD0: return 32;
    case 0xD1: return 40;
    case 0xF6: return 48;
    case 0xF7: return 56;
    case 0xFF: return 72;
    case 0xFE: return 80;
    case 0xD2: return 160;
    case 0xD3: return 168;
    case 0xC0: return 176;
    default: return 184;  // C1
  }
}

}  // namespace

// Emits a shift or rotate in one of three ways: a plain read for a count of 0, the host's own
// instruction where its flags can be used, or a call to RR_SHIFT. Op is the reg field, Size is in
// bytes, and a negative Count means that the count is in CL.
void tTranslator::ShiftOp(int Op, int Size, const tModRM& M, int Count) {
  tSize s = SizeOf(Size);
  bool is8086 = Is8086(C);
  // Above the 8086 a count of 33 acts as 1, while the 8086 uses it in full. The -1 for CL must
  // skip the mask, which would turn it into 31.
  if (Count >= 0 && !is8086) Count &= 31;
  if (Count == 0) {
    // Nothing changes, but the operand is still read (and can fault).
    auto none = [&](tEmitter&, const tMem&) {};
    Access(M, Size, ACC_READ, none);
    return;
  }
  bool rotate = Op < 4;
  bool host;
  if (Count < 0) host = false;
  else if (Op == 6 && is8086) host = false;  // SETMO
  else if (C->CPULevel < 0x3000) host = Count == 1;  // later flags of longer counts are the routine's
  else host = rotate || Count < Size * 8;
  // Reg value 6 is a second encoding of SHL here. The 8086 case was sent to the routine above, so
  // it keeps its 6.
  if (Op == 6 && host) Op = 4;
  if (host) {
    bool carryIn = Op == 2 || Op == 3;
    uint32_t mask = rotate ? F_ROT : F_ARITH;
    // Old flags may be dropped just where this instruction is sure to replace them. RCL and RCR
    // still need the old CF, a memory operand that faults must show the handler the old flags, and
    // a rotate by more than one is left out too.
    if (!carryIn && (!M.Mem || !MemoryCanFault) && (!rotate || Count == 1)) Kill(mask);
    auto o = [&](tEmitter& e, const tMem& x) {
      if (carryIn) LoadCarry(e);
      // The reg field is cast directly, so the values of tShift must follow the x86 encoding.
      e.Shift(tShift(Op), s, x, Count);
    };
    auto tail = [&](tEmitter& e, bool hot) { Produce(e, mask, hot); };
    Access(M, Size, ACC_RMW, o, tail);
    return;
  }
  // The operation sits in the low four bits and the size above them: SAR of a doubleword is 0x47.
  // A count of all ones tells the routine to use CL.
  uint32_t code = uint32_t(Op) | uint32_t(Size) << 4;
  uint32_t count = Count < 0 ? 0xFFFFFFFFu : uint32_t(Count);
  tMem temp = Field(C->Temp);
  if (!M.Mem) {
    // A register: through Temp to the routine and back.
    EnsureFlags();
    tMem reg = RegSlot(M.Rm, Size);
    H.Mov(s, RAX, reg);
    H.Mov(s, temp, RAX);
    H.MovImm(S32, RDI, code);
    H.MovImm(S32, RSI, count);
    CallRoutineIn(H, RR_SHIFT);
    H.Mov(s, RAX, temp);
    StoreReg(H, reg, Size, RAX);
    return;
  }
  auto o = [&](tEmitter& e, const tMem& x) {
    // Access may hand over Temp itself as the operand, which shows as no base, no index and the
    // same displacement. The value is then already where the routine works, and copying is
    // skipped.
    bool inTemp = x.Base < 0 && x.Index < 0 && x.Disp == temp.Disp;
    if (!inTemp) {
      // RSI and RDI may form the address of x, but they also carry the routine's arguments, so
      // they are kept in Scratch over the call and restored before the result is stored. The
      // 32-bit moves clear the upper halves, so the addresses must fit in 32 bits.
      e.Mov(S32, Field(&C->Scratch[2]), RSI);
      e.Mov(S32, Field(&C->Scratch[3]), RDI);
      e.Mov(s, RAX, x);
      e.Mov(s, temp, RAX);
    }
    e.MovImm(S32, RDI, code);
    e.MovImm(S32, RSI, count);
    CallRoutineIn(e, RR_SHIFT);
    if (!inTemp) {
      e.Mov(S32, RSI, Field(&C->Scratch[2]));
      e.Mov(S32, RDI, Field(&C->Scratch[3]));
      e.Mov(s, RAX, temp);
      e.Mov(s, x, RAX);
    }
  };
  // No tail is passed, because the flags come from the routine and not from the host.
  Access(M, Size, ACC_RMW, o);
}

// Decodes the ModRM byte once and lets its reg field choose the operation. Immediates follow the
// ModRM and displacement bytes, so they are fetched after DecodeModRM, and Charge waits until they
// are in.
void tTranslator::TranslateGroup(uint8_t Op) {
  tModRM m;
  if (!DecodeModRM(m)) return;
  const int sz = OpSize32 ? 4 : 2;
  int size = (Op & 1) ? sz : 1;
  int reg = m.Reg;
  Row = uint16_t(256 + GroupBase(Op) + reg);
  int form = m.Mem ? 1 : 0;

  switch (Op) {
    case 0x80: case 0x81: case 0x82: case 0x83: {
      uint32_t imm;
      // 81 has an immediate of operand size, 83 a sign-extended byte (FF means -1), and 80 and 82
      // a plain byte.
      if (Op == 0x81 ? !FetchImm(size, imm) : Op == 0x83 ? !FetchSImm8(imm) : !FetchImm(1, imm)) return;
      Charge(Row, form);
      AluImm(reg, size, m, imm);
      return;
    }
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
      int count = -1;
      if (Op <= 0xC1) {
        if (!Require(0x2000)) return;
        uint32_t imm;
        if (!FetchImm(1, imm)) return;
        count = int(imm);
      } else if (Op <= 0xD1) {
        count = 1;
      }
      Charge(Row, form);
      ShiftOp(reg, size, m, count);
      return;
    }
    case 0xF6: case 0xF7: {
      tSize s = SizeOf(size);
      switch (reg) {
        case 0: case 1: {  // TEST r/m, imm
          uint32_t imm;
          if (!FetchImm(size, imm)) return;
          Charge(Row, form);
          // The old flags can be given up only if the read cannot fault, since a fault handler
          // must still see them.
          if (!m.Mem || !MemoryCanFault) Kill(F_ARITH);
          auto o = [&](tEmitter& e, const tMem& x) { e.TestImm(s, x, imm); };
          auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
          Access(m, size, ACC_READ, o, tail);
          return;
        }
        case 2: {  // NOT
          Charge(Row, form);
          auto o = [&](tEmitter& e, const tMem& x) { e.Unary(UN_NOT, s, x); };
          Access(m, size, ACC_RMW, o);
          return;
        }
        case 3: {  // NEG
          Charge(Row, form);
          if (!m.Mem || !MemoryCanFault) Kill(F_ARITH);
          auto o = [&](tEmitter& e, const tMem& x) { e.Unary(UN_NEG, s, x); };
          auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
          Access(m, size, ACC_RMW, o, tail);
          return;
        }
        case 4: case 5: {  // MUL, IMUL
          Charge(Row, form);
          tMem acc = Slot(X86_EAX);
          auto o = [&](tEmitter& e, const tMem& x) {
            e.Mov(s, RAX, acc);
            e.Unary(reg == 4 ? UN_MUL : UN_IMUL, s, x);
            // A byte product fills AX, so one 16-bit store covers it: 80h times 4 puts 0200h
            // there. Wider products are split between the accumulator and EDX.
            if (size == 1) {
              StoreReg(e, acc, 2, RAX);
            } else {
              StoreReg(e, acc, size, RAX);
              StoreReg(e, Slot(X86_EDX), size, RDX);
            }
          };
          auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ROT, hot); };
          Access(m, size, ACC_READ, o, tail);
          return;
        }
        default: {  // DIV, IDIV
          Charge(Row, form);
          auto o = [&](tEmitter& e, const tMem& x) {
            if (size == 4) e.Mov(S32, RAX, x);
            else e.Movzx(S32, RAX, s, x);
            // The divisor is parked in Scratch so that it outlasts the code Access emits after the
            // callback. The dividend is not passed; the routine is given just divisor and kind.
            e.Mov(S32, Field(&C->Scratch[2]), RAX);
          };
          Access(m, size, ACC_READ, o);
          // The 8086 with a REP prefix negates the quotient of IDIV.
          uint32_t kind = uint32_t(size) | (reg == 7 ? 16u : 0u) | ((reg == 7 && Rep && Is8086(C)) ? 32u : 0u);
          H.Mov(S32, RDI, Field(&C->Scratch[2]));
          // Kind holds the size in bytes plus 16 for IDIV and 32 for the negated quotient: a word
          // IDIV is 18, and with REP on the 8086 it is 50.
          H.MovImm(S32, RSI, kind);
          CallRoutineIn(H, RR_DIV);
          // The 8086 pushes the address behind a faulting division, later kinds its own.
          CheckExit(tTailFn(), Is8086(C));
          EndWithRet();
          return;
        }
      }
    }
    case 0xFE: case 0xFF: {
      tSize s = SizeOf(size);
      if (Op == 0xFE && reg > 1) return RaiseNow(6);
      switch (reg) {
        case 0: case 1: {  // INC, DEC
          Charge(Row, form);
          // INC and DEC leave CF alone, hence a narrower mask than F_ARITH.
          if (!m.Mem || !MemoryCanFault) Kill(F_INCDEC);
          auto o = [&](tEmitter& e, const tMem& x) {
            if (reg == 0) e.Inc(s, x);
            else e.Dec(s, x);
          };
          auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_INCDEC, hot); };
          Access(m, size, ACC_RMW, o, tail);
          return;
        }
        case 2: case 4: {  // CALL near, JMP near indirect
          Charge(Row, form);
          auto o = [&](tEmitter& e, const tMem& x) {
            if (sz == 4) e.Mov(S32, RAX, x);
            else e.Movzx(S32, RAX, S16, x);
          };
          Access(m, sz, ACC_READ, o);
          if (reg == 4) {
            H.Mov(S32, RSI, RAX);
            EmitJumpToESI(OpSize32, 0);
            return;
          }
          // The target stays in RAX across SyncEnd, which must not change it.
          SyncEnd();
          H.Mov(S32, RDI, RAX);
          EmitCallNear();
          return;
        }
        case 3: case 5: {  // CALL far, JMP far indirect
          if (!m.Mem) return RaiseNow(6);
          Charge(Row, form);
          EmitEA(m);
          RoutineRead(m.Seg, sz + 2);
          SyncEnd();
          H.Mov(S32, RDI, Field(C->Temp));
          // Temp holds the offset first and the selector behind it. With 16-bit operands the upper
          // half of the first load is the selector, so it is cleared: bytes 34 12 00 F0 give
          // offset 1234h and selector F000h.
          if (sz == 2) H.Movzx(S32, RDI, S16, RDI);
          H.Movzx(S32, RSI, S16, Field(C->Temp + sz));
          H.MovImm(S32, RDX, OpSize32);
          CallRoutineIn(H, reg == 3 ? RR_CALLFAR : RR_JUMPFAR);
          EndAfterCall();
          return;
        }
        case 6: case 7: {  // PUSH r/m (FF /7 on the 8086 only)
          if (reg == 7 && !Is8086(C)) return RaiseNow(6);
          Charge(Row, form);
          auto o = [&](tEmitter& e, const tMem& x) {
            e.Mov(s, RAX, x);
            e.Mov(S32, Field(&C->Scratch[2]), RAX);
          };
          // The operand is read before the push moves the stack pointer, so an address based on
          // ESP uses the old value, and so does PUSH ESP.
          Access(m, size, ACC_READ, o);
          // PUSH SP: the 8086 pushes the decremented value.
          bool newSP = Is8086(C) && !m.Mem && m.Rm == 4;
          auto value = [&](tEmitter& e, const tMem& x) {
            if (newSP) {
              // RDI holds the decremented pointer while the push runs. With SP at 0100h the 8086
              // stores 00FEh, later CPUs 0100h from Scratch.
              e.Mov(s, x, RDI);
              return;
            }
            e.Mov(S32, RAX, Field(&C->Scratch[2]));
            e.Mov(s, x, RAX);
          };
          EmitPush(size, value);
          return;
        }
      }
    }
  }
}

}  // namespace CPU_X86
