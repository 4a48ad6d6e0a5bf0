#pragma once
// The i8080's arithmetic and its flags, as the chip computes them. Guest programs read the
// flag byte (PUSH PSW, DAA), so the auxiliary carry follows the chip's adder rather than a
// host's borrow sense: subtraction is an addition of the complement, and its AC is the carry
// out of bit 3 of that addition.
#include <cstdint>

#include "cpu8/CPU_I8080.h"

namespace I8080 {

enum : uint8_t {
  FLAG_CY = 0x01,
  FLAG_ONE = 0x02,  // always set
  FLAG_P = 0x04,
  FLAG_AC = 0x10,
  FLAG_Z = 0x40,
  FLAG_S = 0x80,
  FLAG_FIXED_MASK = 0xD7,  // bits the chip stores; 3 and 5 read as 0
};

// S, Z and P of each result byte, with the always-one bit.
struct tSZPTable {
  uint8_t V[256];
  constexpr tSZPTable() : V() {
    for (int i = 0; i < 256; i++) {
      int ones = 0;
      for (int b = 0; b < 8; b++) ones += (i >> b) & 1;
      V[i] = uint8_t((i & 0x80) | (i == 0 ? FLAG_Z : 0) | ((ones & 1) == 0 ? FLAG_P : 0) | FLAG_ONE);
    }
  }
};
inline constexpr tSZPTable SZP{};

// The flag byte as the chip can hold it (POP PSW).
inline uint8_t NormaliseFlags(uint8_t F) { return uint8_t((F & FLAG_FIXED_MASK) | FLAG_ONE); }

inline void Add(tI8080Record* R, uint8_t V, unsigned Carry) {
  unsigned a = R->A, r = a + V + Carry;
  R->F = uint8_t(SZP.V[r & 0xFF] | (r >> 8) | ((a ^ V ^ r) & FLAG_AC));
  R->A = uint8_t(r);
}

// Subtract and compare: A + not V + not Borrow on the chip; CY is the borrow.
inline uint8_t SubFlags(tI8080Record* R, uint8_t V, unsigned Borrow) {
  unsigned a = R->A, r = a - V - Borrow;
  R->F = uint8_t(SZP.V[r & 0xFF] | ((r >> 8) & FLAG_CY) | (~(a ^ V ^ r) & FLAG_AC));
  return uint8_t(r);
}
inline void Sub(tI8080Record* R, uint8_t V, unsigned Borrow) { R->A = SubFlags(R, V, Borrow); }
inline void Cmp(tI8080Record* R, uint8_t V) { SubFlags(R, V, 0); }

inline void And(tI8080Record* R, uint8_t V) {
  uint8_t r = uint8_t(R->A & V);
  R->F = uint8_t(SZP.V[r] | (((R->A | V) & 0x08) << 1));
  R->A = r;
}
inline void Xor(tI8080Record* R, uint8_t V) { R->A ^= V; R->F = SZP.V[R->A]; }
inline void Or(tI8080Record* R, uint8_t V) { R->A |= V; R->F = SZP.V[R->A]; }

inline uint8_t Inc(tI8080Record* R, uint8_t V) {
  uint8_t r = uint8_t(V + 1);
  R->F = uint8_t((R->F & FLAG_CY) | SZP.V[r] | ((r & 0x0F) == 0 ? FLAG_AC : 0));
  return r;
}
// The chip adds FFh: the low nibble carries out unless it was 0.
inline uint8_t Dec(tI8080Record* R, uint8_t V) {
  uint8_t r = uint8_t(V - 1);
  R->F = uint8_t((R->F & FLAG_CY) | SZP.V[r] | ((r & 0x0F) != 0x0F ? FLAG_AC : 0));
  return r;
}

inline void Daa(tI8080Record* R) {
  unsigned a = R->A, corr = 0, cy = R->F & FLAG_CY;
  if ((a & 0x0F) > 9 || (R->F & FLAG_AC)) corr |= 0x06;
  if (a > 0x99 || cy) {
    corr |= 0x60;
    cy = 1;
  }
  unsigned r = a + corr;
  R->F = uint8_t(SZP.V[r & 0xFF] | ((a ^ corr ^ r) & FLAG_AC) | cy);
  R->A = uint8_t(r);
}

inline void Dad(tI8080Record* R, uint16_t V) {
  unsigned r = unsigned(R->HL()) + V;
  R->F = uint8_t((R->F & ~FLAG_CY) | (r >> 16));
  R->SetHL(uint16_t(r));
}

}  // namespace I8080
