#pragma once
// The Z80 core's private helpers: bus access, the flag tables and the arithmetic every
// opcode table shares. Included only by the core's own .cpp files.
#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu8/Bus8.h"
#include "cpu8/CPU_Z80.h"

namespace CPU_Z80 {

enum : uint8_t {
  FlagC = 0x01, FlagN = 0x02, FlagPV = 0x04, Flag3 = 0x08,
  FlagH = 0x10, Flag5 = 0x20, FlagZ = 0x40, FlagS = 0x80,
};

// Flag tables --------------------------------------------------------------------------

struct tFlagTables {
  uint8_t SZ[256];    // S and Z of a result
  uint8_t SZP[256];   // S, Z and even parity of a result
  uint8_t Inc[256];   // INC by its result (C left out)
  uint8_t Dec[256];   // DEC by its result (C left out)
  uint16_t Daa[2048]; // index A + 256 C + 512 H + 1024 N: new A high, new F low
};

constexpr tFlagTables MakeFlagTables() {
  tFlagTables t{};
  for (int i = 0; i < 256; i++) {
    int bits = 0;
    for (int b = 0; b < 8; b++) bits += (i >> b) & 1;
    uint8_t sz = uint8_t((i & 0x80) | (i == 0 ? FlagZ : 0));
    t.SZ[i] = sz;
    t.SZP[i] = uint8_t(sz | ((bits & 1) ? 0 : FlagPV));
    t.Inc[i] = uint8_t(sz | ((i & 0x0F) == 0 ? FlagH : 0) | (i == 0x80 ? FlagPV : 0));
    t.Dec[i] = uint8_t(sz | FlagN | ((i & 0x0F) == 0x0F ? FlagH : 0) | (i == 0x7F ? FlagPV : 0));
  }
  for (int idx = 0; idx < 2048; idx++) {
    int a = idx & 0xFF, c = (idx >> 8) & 1, h = (idx >> 9) & 1, n = (idx >> 10) & 1;
    int corr = 0, nc = 0;
    if (h || (a & 0x0F) > 9) corr |= 0x06;
    if (c || a > 0x99) {
      corr |= 0x60;
      nc = 1;
    }
    int r = (n ? a - corr : a + corr) & 0xFF;
    int nh = n ? (h && (a & 0x0F) < 6) : ((a & 0x0F) > 9);
    int bits = 0;
    for (int b = 0; b < 8; b++) bits += (r >> b) & 1;
    int f = (r & 0x80) | (r == 0 ? FlagZ : 0) | (r & (Flag5 | Flag3)) | ((bits & 1) ? 0 : FlagPV) |
            (n ? FlagN : 0) | (nh ? FlagH : 0) | nc;
    t.Daa[idx] = uint16_t(r << 8 | f);
  }
  return t;
}

inline constexpr tFlagTables FT = MakeFlagTables();

// Bus access ---------------------------------------------------------------------------
// The 8-bit cores' shared access layer (plain pages direct, the rest through the bus).

inline uint8_t Rd(tZ80CPURecord* c, uint16_t a) { return Bus8::Read(c, a); }
inline void Wr(tZ80CPURecord* c, uint16_t a, uint8_t v) { Bus8::Write(c, a, v); }
inline uint16_t RdW(tZ80CPURecord* c, uint16_t a) { return Bus8::Read16(c, a); }
inline void WrW(tZ80CPURecord* c, uint16_t a, uint16_t v) { Bus8::Write16(c, a, v); }
// A byte at PC (opcode, displacement or immediate); PC steps past it.
inline uint8_t FetchAt(tZ80CPURecord* c, uint16_t a) { return Bus8::FetchAt(c, a); }
inline uint8_t Fetch(tZ80CPURecord* c) {
  uint16_t pc = c->PC;
  c->PC = uint16_t(pc + 1);
  return FetchAt(c, pc);
}
inline uint16_t FetchW(tZ80CPURecord* c) {
  uint16_t pc = c->PC;
  c->PC = uint16_t(pc + 2);
  return Bus8::Fetch16At(c, pc);
}
inline void Push(tZ80CPURecord* c, uint16_t v) {
  c->SP = uint16_t(c->SP - 2);
  WrW(c, c->SP, v);
}
inline uint16_t Pop(tZ80CPURecord* c) {
  uint16_t v = RdW(c, c->SP);
  c->SP = uint16_t(c->SP + 2);
  return v;
}
inline uint8_t In(tZ80CPURecord* c, uint16_t port) {
  uint8_t v;
  c->Bus->PortIn(c, port, v);
  return v;
}
inline void Out(tZ80CPURecord* c, uint16_t port, uint8_t v) { c->Bus->PortOut(c, port, v); }

// The refresh counter: seven bits that count opcode fetches, bit 7 untouched.
inline void BumpR(tZ80CPURecord* c) { c->R = uint8_t((c->R & 0x80) | ((c->R + 1) & 0x7F)); }
// A fetched byte that turns out to belong to the next step is not counted twice.
inline void UnbumpR(tZ80CPURecord* c) { c->R = uint8_t((c->R & 0x80) | ((c->R - 1) & 0x7F)); }

// Operand index 0-7 of the opcode tables (B C D E H L (HL) A) to the byte offset in the
// register body; 6 has no register and maps onto F, which no caller uses it for.
inline constexpr uint8_t RegOffset[8] = {3, 2, 5, 4, 7, 6, 1, 0};
inline uint8_t& Reg8(tZ80CPURecord* c, int idx) {
  return reinterpret_cast<uint8_t*>(static_cast<tZ80Registers*>(c))[RegOffset[idx]];
}

// Index 0-7 at compile time.
template <int N>
inline uint8_t& R8(tZ80CPURecord* c) {
  static_assert(N >= 0 && N < 8 && N != 6);
  if constexpr (N == 0) return c->BC.B[1];
  else if constexpr (N == 1) return c->BC.B[0];
  else if constexpr (N == 2) return c->DE.B[1];
  else if constexpr (N == 3) return c->DE.B[0];
  else if constexpr (N == 4) return c->HL.B[1];
  else if constexpr (N == 5) return c->HL.B[0];
  else return c->A;
}

// Condition 0-7: NZ Z NC C PO PE P M.
template <int CC>
inline bool Cond(uint8_t f) {
  if constexpr (CC == 0) return !(f & FlagZ);
  else if constexpr (CC == 1) return f & FlagZ;
  else if constexpr (CC == 2) return !(f & FlagC);
  else if constexpr (CC == 3) return f & FlagC;
  else if constexpr (CC == 4) return !(f & FlagPV);
  else if constexpr (CC == 5) return f & FlagPV;
  else if constexpr (CC == 6) return !(f & FlagS);
  else return f & FlagS;
}

// 8-bit arithmetic ---------------------------------------------------------------------
// Bits 5 and 3 of F stay 0 in every class below.

inline void Add8(tZ80CPURecord* c, uint8_t v, unsigned carry) {
  unsigned a = c->A, r = a + v + carry;
  c->F = uint8_t(FT.SZ[r & 0xFF] | ((a ^ v ^ r) & FlagH) | (((a ^ r) & (v ^ r) & 0x80) >> 5) |
                 (r >> 8));
  c->A = uint8_t(r);
}
inline uint8_t SubFlags(unsigned a, unsigned v, unsigned r) {
  return uint8_t(FT.SZ[r & 0xFF] | ((a ^ v ^ r) & FlagH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) |
                 FlagN | ((r >> 8) & 1));
}
inline void Sub8(tZ80CPURecord* c, uint8_t v, unsigned carry) {
  unsigned a = c->A, r = a - v - carry;
  c->F = SubFlags(a, v, r);
  c->A = uint8_t(r);
}
inline void Cp8(tZ80CPURecord* c, uint8_t v) {
  unsigned a = c->A;
  c->F = SubFlags(a, v, a - v);
}
inline void And8(tZ80CPURecord* c, uint8_t v) {
  c->A &= v;
  c->F = uint8_t(FT.SZP[c->A] | FlagH);
}
inline void Xor8(tZ80CPURecord* c, uint8_t v) {
  c->A ^= v;
  c->F = FT.SZP[c->A];
}
inline void Or8(tZ80CPURecord* c, uint8_t v) {
  c->A |= v;
  c->F = FT.SZP[c->A];
}
// The ALU group by bits 3-5 of the opcode: ADD ADC SUB SBC AND XOR OR CP.
template <int Op>
inline void Alu(tZ80CPURecord* c, uint8_t v) {
  if constexpr (Op == 0) Add8(c, v, 0);
  else if constexpr (Op == 1) Add8(c, v, c->F & FlagC);
  else if constexpr (Op == 2) Sub8(c, v, 0);
  else if constexpr (Op == 3) Sub8(c, v, c->F & FlagC);
  else if constexpr (Op == 4) And8(c, v);
  else if constexpr (Op == 5) Xor8(c, v);
  else if constexpr (Op == 6) Or8(c, v);
  else Cp8(c, v);
}
inline uint8_t Inc8(tZ80CPURecord* c, uint8_t v) {
  uint8_t r = uint8_t(v + 1);
  c->F = uint8_t((c->F & FlagC) | FT.Inc[r]);
  return r;
}
inline uint8_t Dec8(tZ80CPURecord* c, uint8_t v) {
  uint8_t r = uint8_t(v - 1);
  c->F = uint8_t((c->F & FlagC) | FT.Dec[r]);
  return r;
}

// Rotates and shifts of the CB and DDCB tables, by bits 3-5 of the operation byte:
// RLC RRC RL RR SLA SRA SLL SRL.
inline uint8_t Shift(tZ80CPURecord* c, int op, uint8_t v) {
  unsigned r, out;
  switch (op & 7) {
    case 0: r = unsigned(v << 1) | (v >> 7); out = v >> 7; break;
    case 1: r = unsigned(v >> 1) | unsigned(v << 7); out = v & 1; break;
    case 2: r = unsigned(v << 1) | (c->F & FlagC); out = v >> 7; break;
    case 3: r = unsigned(v >> 1) | unsigned((c->F & FlagC) << 7); out = v & 1; break;
    case 4: r = unsigned(v << 1); out = v >> 7; break;
    case 5: r = unsigned(v >> 1) | (v & 0x80); out = v & 1; break;
    case 6: r = unsigned(v << 1) | 1; out = v >> 7; break;
    default: r = v >> 1; out = v & 1; break;
  }
  r &= 0xFF;
  c->F = uint8_t(FT.SZP[r] | out);
  return uint8_t(r);
}
inline void Bit(tZ80CPURecord* c, int b, uint8_t v) {
  c->F = uint8_t((c->F & (FlagS | Flag5 | Flag3 | FlagPV | FlagC)) | FlagH |
                 ((v >> b) & 1 ? 0 : FlagZ));
}

// 16-bit arithmetic: H is the carry (borrow) out of bit 11.

inline uint16_t AddW(tZ80CPURecord* c, uint16_t a, uint16_t b) {
  unsigned r = unsigned(a) + b;
  c->F = uint8_t((c->F & (FlagS | FlagZ | Flag5 | Flag3 | FlagPV)) | (((a ^ b ^ r) >> 8) & FlagH) |
                 (r >> 16));
  return uint16_t(r);
}
inline void AdcHL(tZ80CPURecord* c, uint16_t b) {
  unsigned a = c->HL.W, r = a + b + (c->F & FlagC);
  c->F = uint8_t(((r >> 8) & FlagS) | ((r & 0xFFFF) == 0 ? FlagZ : 0) | (((a ^ b ^ r) >> 8) & FlagH) |
                 (((a ^ r) & (b ^ r) & 0x8000) >> 13) | ((r >> 16) & 1));
  c->HL.W = uint16_t(r);
}
inline void SbcHL(tZ80CPURecord* c, uint16_t b) {
  unsigned a = c->HL.W, r = a - b - (c->F & FlagC);
  c->F = uint8_t(((r >> 8) & FlagS) | ((r & 0xFFFF) == 0 ? FlagZ : 0) | (((a ^ b ^ r) >> 8) & FlagH) |
                 (((a ^ b) & (a ^ r) & 0x8000) >> 13) | FlagN | ((r >> 16) & 1));
  c->HL.W = uint16_t(r);
}

// The prefix tables; each returns the T-states of what it executed.
int ExecPrefixCB(tZ80CPURecord* c);
int ExecPrefixDDFD(tZ80CPURecord* c, tZ80Pair& X);
int ExecPrefixDDCB(tZ80CPURecord* c, tZ80Pair& X);
int ExecPrefixED(tZ80CPURecord* c);

}  // namespace CPU_Z80
