// The prefixed opcode tables of the Z80 core: CB, DD/FD (one table for both index
// registers), DDCB/FDCB and ED.
#include "cpu8/Z80_Ops.h"

namespace CPU_Z80 {

namespace {

// Operand N of a DD/FD opcode: 4 and 5 name the index register's high and low byte.
template <int N>
inline uint8_t& XR(tZ80CPURecord* c, tZ80Pair& X) {
  // B[1] is a pair's high byte and B[0] its low one; the other operand numbers name the plain
  // registers. So DD 44 (D = 0, S = 4) copies the index register's high byte into B.
  if constexpr (N == 4) return X.B[1];
  else if constexpr (N == 5) return X.B[0];
  else return R8<N>(c);
}

// IX+d with the displacement fetched at PC.
inline uint16_t XAddr(tZ80CPURecord* c, tZ80Pair& X) {
  // The byte is signed: FEh means -2, and the sum wraps at 16 bits. The fetch moves PC, so an
  // instruction calls this once and keeps the address if it needs it again.
  int8_t d = int8_t(Fetch(c));
  return uint16_t(X.W + d);
}

// A DD/FD second byte that forms no instruction: the prefix was a step of its own.
inline int NotFormed(tZ80CPURecord* c) {
  // PC goes back onto the second byte, which then runs as an opcode by itself and is counted in R
  // at that point. Only one byte is undone, so a caller must not have fetched anything further.
  c->PC--;
  UnbumpR(c);
  return 4;
}

// DD 40h-7Fh. 0 means the pair forms no instruction.
template <int D, int S>
inline int XLd(tZ80CPURecord* c, tZ80Pair& X) {
  if constexpr (D == 6 && S == 6) {
    // This is 76h, whose place in the plain table is HALT, not a load. It must give 0 before a
    // displacement is fetched.
    return 0;
  } else if constexpr (D == 6) {
    Wr(c, XAddr(c, X), R8<S>(c));  // the real H and L
    return 19;
  } else if constexpr (S == 6) {
    R8<D>(c) = Rd(c, XAddr(c, X));
    return 19;
  } else if constexpr (D == 4 || D == 5 || S == 4 || S == 5) {
    XR<D>(c, X) = XR<S>(c, X);
    return 9;
  } else {
    return 0;
  }
}

// DD 80h-BFh.
template <int Op, int S>
inline int XAlu(tZ80CPURecord* c, tZ80Pair& X) {
  if constexpr (S == 6) {
    Alu<Op>(c, Rd(c, XAddr(c, X)));
    return 19;
  } else if constexpr (S == 4 || S == 5) {
    Alu<Op>(c, XR<S>(c, X));
    return 9;
  } else {
    return 0;
  }
}

// Expands M for the eight source operands of one row. The arguments must be literals, as the cases
// pass them on as template arguments. Row 4, column 6 of the loads is 40h + 32 + 6 = 66h.
#define Z80_X8(M, a) M(a, 0) M(a, 1) M(a, 2) M(a, 3) M(a, 4) M(a, 5) M(a, 6) M(a, 7)
#define Z80_XLD_CASE(d, s) \
  case 0x40 + (d) * 8 + (s): cyc = XLd<d, s>(c, X); break;
#define Z80_XALU_CASE(o, s) \
  case 0x80 + (o) * 8 + (s): cyc = XAlu<o, s>(c, X); break;

// ED block steps. Dir is +1 or -1.
template <int Dir>
inline void BlockLd(tZ80CPURecord* c) {
  uint8_t v = Rd(c, c->HL.W);
  Wr(c, c->DE.W, v);
  c->HL.W = uint16_t(c->HL.W + Dir);
  c->DE.W = uint16_t(c->DE.W + Dir);
  // BC wraps, so a start value of 0 makes the repeating form move 65,536 bytes.
  c->BC.W--;
  c->F = uint8_t((c->F & (FlagS | FlagZ | Flag5 | Flag3 | FlagC)) | (c->BC.W ? FlagPV : 0));
}
// True on a match.
template <int Dir>
inline bool BlockCp(tZ80CPURecord* c) {
  uint8_t v = Rd(c, c->HL.W);
  unsigned a = c->A, r = a - v;
  c->HL.W = uint16_t(c->HL.W + Dir);
  c->BC.W--;
  // H is the borrow into bit 4, which shows in a ^ v ^ r: 10h - 01h = 0Fh gives 1Eh, so H is set.
  // A itself and the carry stay as they were.
  c->F = uint8_t((c->F & FlagC) | FT.SZ[r & 0xFF] | ((a ^ v ^ r) & FlagH) | (c->BC.W ? FlagPV : 0) |
                 FlagN);
  return (r & 0xFF) == 0;
}
template <int Dir>
inline void BlockIn(tZ80CPURecord* c, bool Repeat) {
  uint8_t v = In(c, c->BC.W);
  // The port saw B before this decrement. B = 0 wraps to FFh, so a repeating form started with 0
  // makes 256 passes.
  c->BC.B[1]--;
  Wr(c, c->HL.W, v);
  c->HL.W = uint16_t(c->HL.W + Dir);
  c->F = uint8_t((c->F & (FlagS | Flag5 | FlagH | Flag3 | FlagPV | FlagC)) | FlagN |
                 (Repeat || c->BC.B[1] == 0 ? FlagZ : 0));
}
template <int Dir>
inline void BlockOut(tZ80CPURecord* c, bool Repeat) {
  uint8_t v = Rd(c, c->HL.W);
  c->HL.W = uint16_t(c->HL.W + Dir);
  Out(c, c->BC.W, v);  // B not yet decremented
  c->BC.B[1]--;
  c->F = uint8_t((c->F & (FlagS | Flag5 | FlagH | Flag3 | FlagPV | FlagC)) | FlagN |
                 (Repeat || c->BC.B[1] == 0 ? FlagZ : 0));
}
// A repeating block step goes back onto the ED prefix while it must go on.
inline int Repeat(tZ80CPURecord* c, bool More) {
  if (!More) return 16;
  // PC stands past both bytes of the instruction, so the next step fetches it again. One call does
  // one pass, and the register pairs carry the progress.
  c->PC = uint16_t(c->PC - 2);
  return 21;
}

inline void InFlags(tZ80CPURecord* c, uint8_t v) { c->F = uint8_t((c->F & FlagC) | FT.SZP[v]); }

}  // namespace

int ExecPrefixCB(tZ80CPURecord* c) {
  uint8_t op = Fetch(c);
  BumpR(c);
  // Bits 7-6 pick shift, BIT, RES or SET, bits 5-3 the bit number or kind of shift, bits 2-0 the
  // operand. CB 7E splits into 1, 7 and 6: test bit 7 of the byte at HL.
  int idx = op & 7, b = (op >> 3) & 7;
  if (idx == 6) {
    uint16_t a = c->HL.W;
    uint8_t v = Rd(c, a);
    switch (op >> 6) {
      case 0: Wr(c, a, Shift(c, b, v)); return 15;
      case 1: Bit(c, b, v); return 12;
      case 2: Wr(c, a, uint8_t(v & ~(1 << b))); return 15;
      default: Wr(c, a, uint8_t(v | (1 << b))); return 15;
    }
  }
  uint8_t& r = Reg8(c, idx);
  switch (op >> 6) {
    case 0: r = Shift(c, b, r); break;
    case 1: Bit(c, b, r); break;
    case 2: r = uint8_t(r & ~(1 << b)); break;
    default: r = uint8_t(r | (1 << b)); break;
  }
  return 8;
}

int ExecPrefixDDCB(tZ80CPURecord* c, tZ80Pair& X) {
  // Displacement first, then the operation byte; neither is an opcode fetch.
  uint16_t a = XAddr(c, X);
  uint8_t op = Fetch(c);
  uint8_t v = Rd(c, a);
  int b = (op >> 3) & 7;
  uint8_t r;
  switch (op >> 6) {
    case 0: r = Shift(c, b, v); break;
    // BIT writes nothing back, so it leaves before the store and takes 20 cycles instead of 23.
    case 1: Bit(c, b, v); return 20;
    case 2: r = uint8_t(v & ~(1 << b)); break;
    default: r = uint8_t(v | (1 << b)); break;
  }
  Wr(c, a, r);
  // The result also goes into the register named by the low three bits, 6 meaning none. DD CB 05
  // C0 sets bit 0 of the byte at X+5 and leaves the new value in B as well.
  if ((op & 7) != 6) Reg8(c, op & 7) = r;
  return 23;
}

int ExecPrefixDDFD(tZ80CPURecord* c, tZ80Pair& X) {
  uint8_t op = Fetch(c);
  BumpR(c);
  int cyc;
  switch (op) {
    case 0x09: X.W = AddW(c, X.W, c->BC.W); return 15;
    case 0x19: X.W = AddW(c, X.W, c->DE.W); return 15;
    case 0x29: X.W = AddW(c, X.W, X.W); return 15;
    case 0x39: X.W = AddW(c, X.W, c->SP); return 15;
    case 0x21: X.W = FetchW(c); return 14;
    case 0x22: WrW(c, FetchW(c), X.W); return 20;
    case 0x2A: X.W = RdW(c, FetchW(c)); return 20;
    case 0x23: X.W++; return 10;
    case 0x2B: X.W--; return 10;
    case 0x24: X.B[1] = Inc8(c, X.B[1]); return 9;
    case 0x25: X.B[1] = Dec8(c, X.B[1]); return 9;
    case 0x26: X.B[1] = Fetch(c); return 9;
    case 0x2C: X.B[0] = Inc8(c, X.B[0]); return 9;
    case 0x2D: X.B[0] = Dec8(c, X.B[0]); return 9;
    case 0x2E: X.B[0] = Fetch(c); return 9;
    case 0x34: {
      // The address is kept because the read and the write-back need the same one, and a second
      // XAddr would fetch another byte.
      uint16_t a = XAddr(c, X);
      Wr(c, a, Inc8(c, Rd(c, a)));
      return 23;
    }
    case 0x35: {
      uint16_t a = XAddr(c, X);
      Wr(c, a, Dec8(c, Rd(c, a)));
      return 23;
    }
    case 0x36: {
      // The displacement comes before the immediate byte. C++ does not fix the order in which
      // arguments are evaluated, so the two fetches need separate statements.
      uint16_t a = XAddr(c, X);
      Wr(c, a, Fetch(c));
      return 19;
    }
    Z80_X8(Z80_XLD_CASE, 0)
    Z80_X8(Z80_XLD_CASE, 1)
    Z80_X8(Z80_XLD_CASE, 2)
    Z80_X8(Z80_XLD_CASE, 3)
    Z80_X8(Z80_XLD_CASE, 4)
    Z80_X8(Z80_XLD_CASE, 5)
    Z80_X8(Z80_XLD_CASE, 6)
    Z80_X8(Z80_XLD_CASE, 7)
    Z80_X8(Z80_XALU_CASE, 0)
    Z80_X8(Z80_XALU_CASE, 1)
    Z80_X8(Z80_XALU_CASE, 2)
    Z80_X8(Z80_XALU_CASE, 3)
    Z80_X8(Z80_XALU_CASE, 4)
    Z80_X8(Z80_XALU_CASE, 5)
    Z80_X8(Z80_XALU_CASE, 6)
    Z80_X8(Z80_XALU_CASE, 7)
    case 0xCB: return ExecPrefixDDCB(c, X);
    case 0xE1: X.W = Pop(c); return 14;
    case 0xE3: {
      uint16_t old = X.W;
      X.W = RdW(c, c->SP);
      WrW(c, c->SP, old);
      return 23;
    }
    case 0xE5: Push(c, X.W); return 15;
    case 0xE9: c->PC = X.W; return 8;
    case 0xF9: c->SP = X.W; return 10;
    default: return NotFormed(c);
  }
  return cyc ? cyc : NotFormed(c);
}

int ExecPrefixED(tZ80CPURecord* c) {
  uint8_t op = Fetch(c);
  BumpR(c);
  switch (op) {
    case 0x40: c->BC.B[1] = In(c, c->BC.W); InFlags(c, c->BC.B[1]); return 12;
    case 0x48: c->BC.B[0] = In(c, c->BC.W); InFlags(c, c->BC.B[0]); return 12;
    case 0x50: c->DE.B[1] = In(c, c->BC.W); InFlags(c, c->DE.B[1]); return 12;
    case 0x58: c->DE.B[0] = In(c, c->BC.W); InFlags(c, c->DE.B[0]); return 12;
    case 0x60: c->HL.B[1] = In(c, c->BC.W); InFlags(c, c->HL.B[1]); return 12;
    case 0x68: c->HL.B[0] = In(c, c->BC.W); InFlags(c, c->HL.B[0]); return 12;
    case 0x70: InFlags(c, In(c, c->BC.W)); return 12;
    case 0x78: c->A = In(c, c->BC.W); InFlags(c, c->A); return 12;
    case 0x41: Out(c, c->BC.W, c->BC.B[1]); return 12;
    case 0x49: Out(c, c->BC.W, c->BC.B[0]); return 12;
    case 0x51: Out(c, c->BC.W, c->DE.B[1]); return 12;
    case 0x59: Out(c, c->BC.W, c->DE.B[0]); return 12;
    case 0x61: Out(c, c->BC.W, c->HL.B[1]); return 12;
    case 0x69: Out(c, c->BC.W, c->HL.B[0]); return 12;
    case 0x71: Out(c, c->BC.W, 0); return 12;
    case 0x79: Out(c, c->BC.W, c->A); return 12;
    case 0x42: SbcHL(c, c->BC.W); return 15;
    case 0x52: SbcHL(c, c->DE.W); return 15;
    case 0x62: SbcHL(c, c->HL.W); return 15;
    case 0x72: SbcHL(c, c->SP); return 15;
    case 0x4A: AdcHL(c, c->BC.W); return 15;
    case 0x5A: AdcHL(c, c->DE.W); return 15;
    case 0x6A: AdcHL(c, c->HL.W); return 15;
    case 0x7A: AdcHL(c, c->SP); return 15;
    case 0x43: WrW(c, FetchW(c), c->BC.W); return 20;
    case 0x53: WrW(c, FetchW(c), c->DE.W); return 20;
    case 0x63: WrW(c, FetchW(c), c->HL.W); return 20;
    case 0x73: WrW(c, FetchW(c), c->SP); return 20;
    case 0x4B: c->BC.W = RdW(c, FetchW(c)); return 20;
    case 0x5B: c->DE.W = RdW(c, FetchW(c)); return 20;
    case 0x6B: c->HL.W = RdW(c, FetchW(c)); return 20;
    case 0x7B: c->SP = RdW(c, FetchW(c)); return 20;
    case 0x44: {
      // r stays wider than a byte so that the borrow shows above bit 7: A = 01h gives FFFFFFFFh
      // for the flags and FFh in A.
      unsigned v = c->A, r = 0u - v;
      c->F = SubFlags(0, v, r);
      c->A = uint8_t(r);
      return 8;
    }
    case 0x45:
    case 0x4D:
      c->PC = Pop(c);
      // The return also restores the interrupt enable from the copy held in IFF2.
      c->IFF1 = c->IFF2;
      return 14;
    case 0x46: c->IM = 0; return 8;
    case 0x56: c->IM = 1; return 8;
    case 0x5E: c->IM = 2; return 8;
    case 0x47: c->I = c->A; return 9;
    case 0x4F: c->R = c->A; return 9;
    case 0x57:
      c->A = c->I;
      // PV shows IFF2 here rather than parity, so a program can read the interrupt state.
      c->F = uint8_t((c->F & FlagC) | FT.SZ[c->A] | (c->IFF2 ? FlagPV : 0));
      return 9;
    case 0x5F:
      c->A = c->R;
      c->F = uint8_t((c->F & FlagC) | FT.SZ[c->A] | (c->IFF2 ? FlagPV : 0));
      return 9;
    case 0x67: {
      uint8_t m = Rd(c, c->HL.W);
      // Memory is written first, while A still has its old low nibble. A = 12h with 34h in memory
      // becomes A = 14h with 23h in memory.
      Wr(c, c->HL.W, uint8_t(m >> 4 | c->A << 4));
      c->A = uint8_t((c->A & 0xF0) | (m & 0x0F));
      InFlags(c, c->A);
      return 18;
    }
    case 0x6F: {
      uint8_t m = Rd(c, c->HL.W);
      // The rotation goes the other way: A = 12h with 34h in memory becomes A = 13h with 42h in
      // memory.
      Wr(c, c->HL.W, uint8_t(m << 4 | (c->A & 0x0F)));
      c->A = uint8_t((c->A & 0xF0) | (m >> 4));
      InFlags(c, c->A);
      return 18;
    }
    case 0xA0: BlockLd<1>(c); return 16;
    case 0xA8: BlockLd<-1>(c); return 16;
    case 0xA1: BlockCp<1>(c); return 16;
    case 0xA9: BlockCp<-1>(c); return 16;
    case 0xA2: BlockIn<1>(c, false); return 16;
    case 0xAA: BlockIn<-1>(c, false); return 16;
    case 0xA3: BlockOut<1>(c, false); return 16;
    case 0xAB: BlockOut<-1>(c, false); return 16;
    case 0xB0: BlockLd<1>(c); return Repeat(c, c->BC.W != 0);
    case 0xB8: BlockLd<-1>(c); return Repeat(c, c->BC.W != 0);
    case 0xB1: {
      // A match ends the search with HL already one step past the matching byte and BC already
      // counted down for it.
      bool match = BlockCp<1>(c);
      return Repeat(c, c->BC.W != 0 && !match);
    }
    case 0xB9: {
      bool match = BlockCp<-1>(c);
      return Repeat(c, c->BC.W != 0 && !match);
    }
    case 0xB2: BlockIn<1>(c, true); return Repeat(c, c->BC.B[1] != 0);
    case 0xBA: BlockIn<-1>(c, true); return Repeat(c, c->BC.B[1] != 0);
    case 0xB3: BlockOut<1>(c, true); return Repeat(c, c->BC.B[1] != 0);
    case 0xBB: BlockOut<-1>(c, true); return Repeat(c, c->BC.B[1] != 0);
    default:
      if (op >= 0x40 && op < 0x80) return NotFormed(c);
      return 8;  // two bytes that change nothing, as long as the chip's two fetches
  }
}

}  // namespace CPU_Z80
