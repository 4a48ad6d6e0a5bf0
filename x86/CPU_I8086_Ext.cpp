// What the 186, 286 and 386 added in real mode, reached through the bus table's extension
// hooks, and the two hooks every model has (undefined opcodes).
#include <type_traits>

#include "x86/CPU_I8086_HostFlags.h"
#include "x86/CPU_I8086_Internal.h"

namespace CPU_I8086 {

namespace {

using namespace HostFlags;

// Only 2- and 4-byte types make sense for T in this pair: anything that is not 4 bytes wide takes
// the word path.
template <class T> T PopT(tRec* c) { return sizeof(T) == 4 ? T(PopDword(c)) : T(PopWord(c)); }
template <class T> void PushT(tRec* c, T v) {
  if constexpr (sizeof(T) == 4) PushDword(c, v);
  else PushWord(c, v);
}

// SP is read before the loop because every push moves it, so the stack receives the value from
// before the instruction. In the 16-bit form with SP = 0x100, AX goes to 0xFE and the SP slot at
// 0xF6 holds 0x100.
template <class T> void PushAll(tRec* c) {
  T sp = LdT<T>(Reg(c, rSP));
  for (int r = rAX; r <= rDI; r++) PushT<T>(c, r == rSP ? sp : LdT<T>(Reg(c, r)));
}
// The stored SP is skipped.
template <class T> void PopAll(tRec* c) {
  // Runs in the reverse order of PushAll. The SP slot is still popped, since the registers below
  // it would otherwise load from the wrong slots.
  for (int r = rDI; r >= rAX; r--) {
    T v = PopT<T>(c);
    if (r != rSP) StT<T>(Reg(c, r), v);
  }
}

// BOUND: the register against the two signed bounds at the operand; outside them interrupt 5,
// returning behind the instruction.
template <class T> void Bound(tRec* c, uint8_t Op, uint32_t& f) {
  using S = std::make_signed_t<T>;
  tModRM m;
  DecodeModRMOperands(c, Op, Fetch8(c), 1, 0xFF, m);
  // The comparison is signed: with bounds 0 and 9, an index of 9 passes, while 10 and 0xFFFF (-1)
  // raise the interrupt.
  S index = S(Get<T>(c, m.Reg));
  S lower = S(Get<T>(c, m.RM));
  // The upper bound lies directly behind the lower one, so the decoded offset is moved on and the
  // same operand read again. The mask wraps the offset within 64K.
  c->OperandOfs = (c->OperandOfs + sizeof(T)) & 0xFFFF;
  S upper = S(Get<T>(c, m.RM));
  c->RunCycles = c->BaseCycles[Op];
  if (index < lower || index > upper) EnterInterrupt(c, 5, f, c->RunCycles, false, nullptr);
}

template <class T> void ImulImmediate(tRec* c, uint8_t Op, uint32_t& f) {
  tModRM m;
  DecodeModRMOperands(c, Op, Fetch8(c), 1, 0xFF, m);
  T src = Get<T>(c, m.RM);
  // The immediate follows the ModRM byte and its displacement, so it can be fetched only after
  // decoding. Opcode 0x6B sign-extends its byte: 0xFE becomes 0xFFFE in the 16-bit form.
  T imm = Op == 0x69 ? T(Fetch16(c)) : T(std::make_signed_t<T>(int8_t(Fetch8(c))));
  Put<T>(c, m.Reg, MultiplyTruncated<T>(src, imm, f));
  c->RunCycles = c->BaseCycles[Op];
}

template <class T> void Ins(tRec* c, uint8_t Op, uint32_t& f) {
  // When StringBegin refuses, no port is read and neither memory nor DI changes.
  if (!StringBegin(c, Op)) return;
  uint8_t v[4];
  uint16_t port = R16(c, rDX);
  // Wider transfers are split into byte accesses on consecutive ports, low byte first, and the
  // port number wraps from 0xFFFF to 0.
  for (unsigned i = 0; i < sizeof(T); i++) c->Bus->PortIn(c, uint16_t(port + i), v[i]);
  uint16_t di = R16(c, rDI);
  BusWrite<T>(c, Sel(c, SEG_ES), di, LdT<T>(v));
  W16(c, rDI, uint16_t(di + ((f & F_DF) ? -int(sizeof(T)) : int(sizeof(T)))));
  StringEnd(c, f, false);
}
template <class T> void Outs(tRec* c, uint8_t Op, uint32_t& f) {
  if (!StringBegin(c, Op)) return;
  uint8_t v[4];
  uint16_t si = R16(c, rSI);
  // The source segment comes from DataSegPtr, whereas Ins has ES fixed as its destination.
  StT<T>(v, BusRead<T>(c, c->DataSegPtr->Selector, si));
  uint16_t port = R16(c, rDX);
  for (unsigned i = 0; i < sizeof(T); i++) c->Bus->PortOut(c, uint16_t(port + i), v[i]);
  W16(c, rSI, uint16_t(si + ((f & F_DF) ? -int(sizeof(T)) : int(sizeof(T)))));
  StringEnd(c, f, false);
}

void Enter(tRec* c) {
  uint16_t size = Fetch16(c);
  uint8_t level = Fetch8(c);
  PushWord(c, R16(c, rBP));
  // This is the new frame pointer, taken after the old BP is pushed and before anything else moves
  // SP.
  uint16_t frame = R16(c, rSP);
  if (level > 0) {
    // Copies level - 1 pointers from the old frame, with BP itself walking down through them. With
    // level 3, BP = 0x200 and SP = 0x100, frame is 0xFE; the words at SS:0x1FE and SS:0x1FC go to
    // 0xFC and 0xFA, then frame itself to 0xF8. BP ends as 0xFE and SP as 0xF8 - size.
    for (int i = 1; i < level; i++) {
      uint16_t bp = uint16_t(R16(c, rBP) - 2);
      W16(c, rBP, bp);
      PushWord(c, BusRead16(c, Sel(c, SEG_SS), bp));
    }
    PushWord(c, frame);
  }
  W16(c, rBP, frame);
  SetSP(c, uint16_t(R16(c, rSP) - size));
}

void Exec186(tRec* c, uint8_t Op, uint32_t& f) {
  c->RunCycles = c->BaseCycles[Op];
  // OperandSizeFlag is 0 or 0x100, so a label such as 0x160 is opcode 0x60 with 32-bit operands.
  switch (Op | c->OperandSizeFlag) {
    case 0x60: PushAll<uint16_t>(c); return;
    case 0x61: PopAll<uint16_t>(c); return;
    case 0x62: Bound<uint16_t>(c, Op, f); return;
    case 0x63: {  // ARPL: nothing of it exists in real mode but its operand bytes
      tModRM m;
      DecodeModRMOperands(c, Op, Fetch8(c), 0, 0xFF, m);
      f &= ~F_ZF;
      c->RunCycles = c->BaseCycles[Op];
      return;
    }
    case 0x68: PushWord(c, Fetch16(c)); return;
    case 0x69:
    case 0x6B: ImulImmediate<uint16_t>(c, Op, f); return;
    // The byte is sign-extended before the push: 0xFF goes onto the stack as 0xFFFF.
    case 0x6A: PushWord(c, uint16_t(int8_t(Fetch8(c)))); return;
    case 0x6C: Ins<uint8_t>(c, Op, f); return;
    case 0x6D: Ins<uint16_t>(c, Op, f); return;
    case 0x6E: Outs<uint8_t>(c, Op, f); return;
    case 0x6F: Outs<uint16_t>(c, Op, f); return;
    case 0xC0:
    case 0xC1:
    case 0x1C0:
    case 0x1C1: ExecGroupOpcode(c, GroupShift, Op, Fetch8(c), f); return;
    case 0xC8: Enter(c); return;
    case 0xC9:
      // SP must be restored first, because the saved BP lies at the address BP holds. This drops
      // the locals and pointers that Enter left below it.
      SetSP(c, R16(c, rBP));
      W16(c, rBP, PopWord(c));
      return;
    case 0x160: PushAll<uint32_t>(c); return;
    case 0x161: PopAll<uint32_t>(c); return;
    case 0x162: Bound<uint32_t>(c, Op, f); return;
    case 0x168: PushDword(c, Fetch32(c)); return;
    case 0x16A: PushDword(c, uint32_t(int32_t(int8_t(Fetch8(c))))); return;
    case 0x16B: ImulImmediate<uint32_t>(c, Op, f); return;
    case 0x16D: Ins<uint32_t>(c, Op, f); return;
    case 0x16F: Outs<uint32_t>(c, Op, f); return;
    case 0x1C9:
      SetESP(c, R32(c, rBP));
      W32(c, rBP, PopDword(c));
      return;
    default:
      if (c->OperandSizeFlag) {
        // The 16-bit form runs, and the prefix costs again.
        c->OperandSizeFlag = 0;
        // With the flag cleared, the nested call cannot enter this branch again, so it goes one
        // level deep at most. An opcode without a 16-bit case ends in CallHook there.
        Exec186(c, Op, f);
        c->OperandSizeFlag = 0x100;
        c->RunCycles += c->BaseCycles[Op];
      } else {
        CallHook(c, 0, Op, f);
      }
      return;
  }
}

void Exec386Second(tRec* c, uint8_t X, uint32_t& f) {
  switch (X | c->OperandSizeFlag) {
    case 0x20:
    case 0x22: {  // MOV to and from a control register: decoded, nothing moves
      tModRM m;
      // Decoding is still needed to move IP past the ModRM byte and any displacement.
      DecodeModRMOperands(c, X, Fetch8(c), 1, 0xFF, m);
      return;
    }
    case 0xA0:
    case 0x1A0: PushWord(c, Sel(c, SEG_FS)); return;
    case 0xA1:
    case 0x1A1: c->Regs.Seg[SEG_FS].Selector = PopWord(c); return;
    case 0xA8:
    case 0x1A8: PushWord(c, Sel(c, SEG_GS)); return;
    case 0xA9:
    case 0x1A9: c->Regs.Seg[SEG_GS].Selector = PopWord(c); return;
    case 0xA4: case 0xA5: case 0xAC: case 0xAD:
    case 0x1A4: case 0x1A5: case 0x1AC: case 0x1AD: {
      tModRM m;
      DecodeModRMOperands(c, X, Fetch8(c), 1, 0xFF, m);
      // Odd opcodes take the count from CL, even ones from an immediate byte that follows the
      // operand bytes and so must be fetched after decoding.
      uint8_t count = (X & 1) ? *Reg8(c, 1) : Fetch8(c);
      bool left = X < 0xA8;
      if (c->OperandSizeFlag)
        Put<uint32_t>(c, m.RM, DoubleShift<uint32_t>(left, Get<uint32_t>(c, m.RM), Get<uint32_t>(c, m.Reg), count, f));
      else
        Put<uint16_t>(c, m.RM, DoubleShift<uint16_t>(left, Get<uint16_t>(c, m.RM), Get<uint16_t>(c, m.Reg), count, f));
      return;
    }
    case 0xAF: {
      tModRM m;
      DecodeModRMOperands(c, X, Fetch8(c), 0, 0xFF, m);
      Put<uint16_t>(c, m.Reg, MultiplyTruncated<uint16_t>(Get<uint16_t>(c, m.Reg), Get<uint16_t>(c, m.RM), f));
      return;
    }
    case 0x1AF: {
      tModRM m;
      DecodeModRMOperands(c, X, Fetch8(c), 0, 0xFF, m);
      Put<uint32_t>(c, m.Reg, MultiplyTruncated<uint32_t>(Get<uint32_t>(c, m.Reg), Get<uint32_t>(c, m.RM), f));
      return;
    }
    case 0xB6: case 0xB7: case 0xBE: case 0xBF:
    case 0x1B6: case 0x1B7: case 0x1BE: case 0x1BF: {
      // The source keeps its byte or word width whatever the operand size.
      uint8_t modrm = Fetch8(c);
      tOperand src;
      uint8_t isMem, clocks;
      DecodeModRMOperand(c, X, modrm, src, isMem, clocks);
      bool sign = X >= 0xBE;
      // Bit 0 of the opcode selects a word source. The value is widened to 32 bits first and cut
      // down when stored: a source byte of 0x80 gives 0xFF80 with 0xBE and 0x0080 with 0xB6 in a
      // 16-bit register.
      uint32_t v = (X & 1) ? (sign ? uint32_t(int32_t(int16_t(Get<uint16_t>(c, src)))) : Get<uint16_t>(c, src))
                           : (sign ? uint32_t(int32_t(int8_t(Get<uint8_t>(c, src)))) : Get<uint8_t>(c, src));
      // The single-operand decoder yields only the source, so the destination is built from the
      // middle three ModRM bits.
      tOperand dst{Reg(c, (modrm >> 3) & 7)};
      if (c->OperandSizeFlag) Put<uint32_t>(c, dst, v);
      else Put<uint16_t>(c, dst, uint16_t(v));
      c->RunCycles = clocks;
      return;
    }
    default:
      if (!c->OperandSizeFlag && X >= 0x80 && X <= 0x8F) {  // Jcc near
        // The displacement is fetched before the condition is tested, so a jump not taken still
        // steps over it. The target counts from the IP behind it and wraps at 16 bits: IP 0x104
        // with 0xFFFD gives 0x101.
        uint16_t d = Fetch16(c);
        int cc = X & 15;
        if (Condition(f, cc)) SetIP(c, uint16_t(GetIP(c) + d));
        c->RunCycles = c->BaseCycles[0x70 + cc];
        return;
      }
      CallHook(c, 0, X, f);
      return;
  }
}

}  // namespace

void ChargeOpcodeCycles(tCPURecord* CPU, uint8_t Opcode) { CPU->RunCycles = Rec(CPU)->BaseCycles[Opcode]; }

void RaiseInvalidOpcode(tCPURecord* CPU, uint8_t) {
  tRec* c = Rec(CPU);
  uint32_t f = GetEFLAGS(c);
  // The entry works on the local flags, which reach the record only through the SetEFLAGS that
  // follows.
  EnterInterrupt(c, 6, f, c->RunCycles, false, nullptr);
  SetEFLAGS(c, f);
}

void Exec186Opcodes(tCPURecord* CPU, uint8_t Opcode) {
  tRec* c = Rec(CPU);
  uint32_t f = GetEFLAGS(c);
  Exec186(c, Opcode, f);
  SetEFLAGS(c, f);
}

void Exec386Prefixes(tCPURecord* CPU, uint8_t Opcode) {
  tRec* c = Rec(CPU);
  uint32_t f = GetEFLAGS(c);
  RunPrefixed(c, f, Opcode);
  // Bits inside FlagsMask come from the local copy, the others from the record as it stands after
  // RunPrefixed. That is why GetEFLAGS is called a second time.
  uint32_t mask = c->FlagsMask;
  SetEFLAGS(c, (GetEFLAGS(c) & ~mask) | (f & mask));
}

void Exec286Op0F(tCPURecord* CPU, uint8_t) {
  tRec* c = Rec(CPU);
  // Zero marks that nothing has been charged yet; if it is still zero at the end, the instruction
  // costs 4 cycles.
  c->RunCycles = 0;
  uint8_t x = Fetch8(c);
  uint32_t f = GetEFLAGS(c);
  switch (x | c->OperandSizeFlag) {
    case 0x00: ExecGroupOpcode(c, Group0F00, x, Fetch8(c), f); break;
    case 0x01: ExecGroupOpcode(c, Group0F01, x, Fetch8(c), f); break;
    case 0x02: {  // LAR: one byte taken for its ModRM, no displacement
      uint8_t skipped;
      uint16_t ip = GetIP(c);
      c->Bus->FetchByte(c, c->Bus->SegToLinear(Sel(c, SEG_CS), ip), skipped);
      SetIP(c, uint16_t(ip + 1));
      // A cleared ZF tells the program that no access rights were loaded.
      f &= ~F_ZF;
      break;
    }
    default: CallHook(c, 19, x, f); break;
  }
  SetEFLAGS(c, f);
  if (c->RunCycles == 0) c->RunCycles = 4;
}

void Exec386Op0F(tCPURecord* CPU, uint8_t SecondByte) {
  tRec* c = Rec(CPU);
  uint32_t f = GetEFLAGS(c);
  Exec386Second(c, SecondByte, f);
  SetEFLAGS(c, f);
  if (c->RunCycles != 0) c->RunCycles = 4;
}

}  // namespace CPU_I8086
