#include "x86/X86_Decimal.h"

namespace X86_Decimal {
namespace {

constexpr uint32_t CF = 0x001, PF = 0x004, AF = 0x010, ZF = 0x040, SF = 0x080, OF = 0x800;
constexpr uint32_t Arith = CF | PF | AF | ZF | SF | OF;

uint32_t SignZeroParity(uint8_t v) {
  uint32_t f = (v & 0x80) ? SF : 0;
  if (v == 0) f |= ZF;
  if (!__builtin_parity(v)) f |= PF;
  return f;
}
bool AddOverflows(uint8_t a, uint8_t b, uint8_t r) { return ((a ^ r) & (b ^ r) & 0x80) != 0; }
bool SubOverflows(uint8_t a, uint8_t b, uint8_t r) { return ((a ^ b) & (a ^ r) & 0x80) != 0; }
void Store(uint32_t& Flags, uint32_t Arithmetic) { Flags = (Flags & ~Arith) | Arithmetic; }

// Both processors add (or subtract) the two corrections one after the other, and OF is the
// signed overflow of either step. They differ in one thing: the 286's DAS keeps the borrow of
// the low correction in CF, the 8086's takes CF only from the high one.
void DecimalAdjust(uint8_t& AL, uint32_t& Flags, bool Subtract, tGeneration Gen) {
  const uint8_t old = AL;
  const bool oldCF = Flags & CF;
  uint8_t al = AL;
  uint32_t cf = 0, af = 0;
  bool of = false;
  if ((al & 0x0F) > 9 || (Flags & AF)) {
    uint8_t r = uint8_t(Subtract ? al - 6 : al + 6);
    of = Subtract ? SubOverflows(al, 6, r) : AddOverflows(al, 6, r);
    if (Subtract && Gen != Gen8086 && (oldCF || al < 6)) cf = CF;
    al = r;
    af = AF;
  }
  if (old > 0x99 || oldCF) {
    uint8_t r = uint8_t(Subtract ? al - 0x60 : al + 0x60);
    of |= Subtract ? SubOverflows(al, 0x60, r) : AddOverflows(al, 0x60, r);
    al = r;
    cf = CF;
  }
  AL = al;
  Store(Flags, SignZeroParity(al) | cf | af | (of ? OF : 0));
}

// SF, ZF, PF and OF come from AL after the +6 (-6) correction, before its high nibble is
// cleared. The 8086 steps AH by one; the 286 adjusts AX as a whole, so a carry (borrow) out of
// AL moves AH once more.
void AsciiAdjust(uint16_t& AX, uint32_t& Flags, bool Subtract, tGeneration Gen) {
  uint8_t al = uint8_t(AX), ah = uint8_t(AX >> 8);
  if ((al & 0x0F) > 9 || (Flags & AF)) {
    uint8_t r = uint8_t(Subtract ? al - 6 : al + 6);
    bool of = Subtract ? SubOverflows(al, 6, r) : AddOverflows(al, 6, r);
    bool carry = Subtract ? al < 6 : al > 0xF9;
    uint8_t step = uint8_t(1 + (Gen != Gen8086 && carry ? 1 : 0));
    ah = uint8_t(Subtract ? ah - step : ah + step);
    AX = uint16_t(ah << 8 | (r & 0x0F));
    Store(Flags, SignZeroParity(r) | CF | AF | (of ? OF : 0));
  } else {
    AX = uint16_t(ah << 8 | (al & 0x0F));
    Store(Flags, SignZeroParity(al));
  }
}

}  // namespace

void DAA(uint8_t& AL, uint32_t& Flags, tGeneration Gen) { DecimalAdjust(AL, Flags, false, Gen); }
void DAS(uint8_t& AL, uint32_t& Flags, tGeneration Gen) { DecimalAdjust(AL, Flags, true, Gen); }
void AAA(uint16_t& AX, uint32_t& Flags, tGeneration Gen) { AsciiAdjust(AX, Flags, false, Gen); }
void AAS(uint16_t& AX, uint32_t& Flags, tGeneration Gen) { AsciiAdjust(AX, Flags, true, Gen); }

// OF, AF and CF end cleared on both processors.
bool AAM(uint16_t& AX, uint32_t& Flags, uint8_t Base) {
  if (Base == 0) return false;
  uint8_t al = uint8_t(AX);
  uint8_t q = uint8_t(al / Base), r = uint8_t(al % Base);
  AX = uint16_t(q << 8 | r);
  Store(Flags, SignZeroParity(r));
  return true;
}

// The flags are those of the byte addition AL + (AH x Base), except that the 286 copies its
// carry into OF instead of the signed overflow.
void AAD(uint16_t& AX, uint32_t& Flags, uint8_t Base, tGeneration Gen) {
  uint8_t al = uint8_t(AX);
  uint8_t p = uint8_t(uint8_t(AX >> 8) * Base);
  unsigned sum = unsigned(al) + p;
  uint8_t r = uint8_t(sum);
  uint32_t f = SignZeroParity(r);
  if (sum > 0xFF) f |= CF;
  if ((al ^ p ^ r) & 0x10) f |= AF;
  if (Gen == Gen8086 ? AddOverflows(al, p, r) : sum > 0xFF) f |= OF;
  AX = r;
  Store(Flags, f);
}

}  // namespace X86_Decimal
