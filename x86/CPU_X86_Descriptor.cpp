/*
 * Converts x86 segment descriptors between their eight raw bytes and the decoded fields, both held
 * in the same tSegmentCache. Bit 4 of byte 5 picks the path: code and data types are handled bit
 * by bit, while system types go through one table that decoding searches by number and encoding by
 * flags. Gates leave early in both directions, because their bytes hold a selector and offset
 * where other descriptors hold base and limit.
 */
#include "x86/CPU_X86_Descriptor.h"

namespace CPU_X86 {

namespace {

// System descriptor types and the flags they decode to.
struct tSystemType {
  uint8_t Type;
  uint32_t Flags;
};
// Types 0, 8, 10 and 13 have no row, so they decode to SEGF_SYSTEM with no kind flag.
const tSystemType SystemTypes[] = {
    {1, SEGF_TSS},
    {2, SEGF_LDT},
    {3, SEGF_TSS | SEGF_BUSY},
    {4, SEGF_CALLGATE},
    {5, SEGF_TASKGATE},
    {6, SEGF_INTGATE},
    {7, SEGF_TRAPGATE},
    {9, SEGF_TSS | SEGF_BIG},
    {11, SEGF_TSS | SEGF_BUSY | SEGF_BIG},
    {12, SEGF_CALLGATE | SEGF_BIG},
    {14, SEGF_INTGATE | SEGF_BIG},
    {15, SEGF_TRAPGATE | SEGF_BIG},
};
constexpr uint32_t SystemKinds =
    SEGF_TSS | SEGF_LDT | SEGF_BUSY | SEGF_CALLGATE | SEGF_TASKGATE | SEGF_INTGATE | SEGF_TRAPGATE;
constexpr uint32_t Gates = SEGF_CALLGATE | SEGF_TASKGATE | SEGF_INTGATE | SEGF_TRAPGATE;

}  // namespace

void DecodeDescriptor(tSegmentCache& S) {
  const uint8_t* d = S.Descriptor;
  uint8_t access = d[5];
  S.DPL = (access >> 5) & 3;
  uint32_t f = (access & 0x80) ? uint32_t(SEGF_PRESENT) : 0u;
  uint8_t type = access & 0x0F;
  S.GateSelector = 0;
  S.GateOffset = 0;
  S.GateParamBytes = 0;
  if (access & 0x10) {
    if (type & 8) {
      f |= SEGF_CODE;
      if (type & 4) f |= SEGF_CONFORMING;
      if (type & 2) f |= SEGF_READABLE;
    } else {
      f |= SEGF_DATA;
      if (type & 4) f |= SEGF_EXPANDDOWN;
      if (type & 2) f |= SEGF_WRITABLE;
    }
    if (type & 1) f |= SEGF_ACCESSED;
  } else {
    f |= SEGF_SYSTEM;
    for (const tSystemType& t : SystemTypes)
      if (t.Type == type) f |= t.Flags;
  }
  // Gates return before Base and Limit are touched, so those keep their earlier values.
  if (f & Gates) {
    S.GateSelector = uint16_t(d[2] | d[3] << 8);
    S.GateOffset = uint32_t(d[0] | d[1] << 8);
    if (f & SEGF_BIG) S.GateOffset |= uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
    uint8_t count = d[4] & 31;
    // The raw count is in parameters, not bytes: 3 gives 12 bytes for a 32-bit gate and 6 for a
    // 16-bit one.
    S.GateParamBytes = uint8_t(count * ((f & SEGF_BIG) ? 4 : 2));
    S.Flags = f;
    return;
  }
  // For system types this bit is ignored, since their size already came from the table.
  if ((access & 0x10) && (d[6] & 0x40)) f |= SEGF_BIG;
  if (d[6] & 0x80) f |= SEGF_GRANULAR;
  if (d[6] & 0x10) f |= SEGF_AVL;
  S.Flags = f;
  if (!(f & SEGF_PRESENT)) {
    S.Base = 0;
    S.Limit = 0;
    return;
  }
  S.Base = uint32_t(d[2] | d[3] << 8 | d[4] << 16) | uint32_t(d[7]) << 24;
  uint32_t limit = uint32_t(d[0] | d[1] << 8) | uint32_t(d[6] & 0x0F) << 16;
  // A granular limit counts 4 KB pages and includes the whole last page: 0 becomes 0xFFF and
  // 0xFFFFF becomes 0xFFFFFFFF.
  S.Limit = (f & SEGF_GRANULAR) ? (limit << 12 | 0xFFF) : limit;
}

void EncodeDescriptor(tSegmentCache& S) {
  uint8_t* d = S.Descriptor;
  uint32_t f = S.Flags;
  uint8_t access = uint8_t((f & SEGF_PRESENT ? 0x80 : 0) | (S.DPL & 3) << 5);
  if (f & (SEGF_CODE | SEGF_DATA)) {
    access |= 0x10;
    if (f & SEGF_CODE) {
      access |= 8;
      if (f & SEGF_CONFORMING) access |= 4;
      if (f & SEGF_READABLE) access |= 2;
    } else {
      if (f & SEGF_EXPANDDOWN) access |= 4;
      if (f & SEGF_WRITABLE) access |= 2;
    }
    if (f & SEGF_ACCESSED) access |= 1;
  } else {
    // The match must be exact, so unrelated flags are masked off first; SEGF_BIG stays in because
    // it separates type 9 from type 1.
    uint32_t kind = f & (SystemKinds | SEGF_BIG);
    for (const tSystemType& t : SystemTypes)
      if (t.Flags == kind) access |= t.Type;
  }
  d[5] = access;
  if (f & Gates) {
    d[0] = uint8_t(S.GateOffset);
    d[1] = uint8_t(S.GateOffset >> 8);
    d[2] = uint8_t(S.GateSelector);
    d[3] = uint8_t(S.GateSelector >> 8);
    uint8_t unit = (f & SEGF_BIG) ? 4 : 2;
    d[4] = uint8_t((S.GateParamBytes / unit) & 31);
    d[6] = uint8_t(S.GateOffset >> 16);
    d[7] = uint8_t(S.GateOffset >> 24);
    return;
  }
  uint32_t limit = S.Limit;
  if (f & SEGF_GRANULAR) limit >>= 12;
  // Only byte-granular limits can be clamped here, as the shift above already leaves at most 20
  // bits.
  if (limit > 0xFFFFF) limit = 0xFFFFF;
  d[0] = uint8_t(limit);
  d[1] = uint8_t(limit >> 8);
  d[2] = uint8_t(S.Base);
  d[3] = uint8_t(S.Base >> 8);
  d[4] = uint8_t(S.Base >> 16);
  d[6] = uint8_t((limit >> 16) & 0x0F);
  if (f & SEGF_GRANULAR) d[6] |= 0x80;
  if ((f & SEGF_BIG) && (f & (SEGF_CODE | SEGF_DATA))) d[6] |= 0x40;
  if (f & SEGF_AVL) d[6] |= 0x10;
  d[7] = uint8_t(S.Base >> 24);
}

}  // namespace CPU_X86
