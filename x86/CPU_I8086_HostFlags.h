#pragma once
// Arithmetic flags from the host: each operation runs as the same x86 instruction at the same
// width, between a load of the guest's flags into the host's and a store back. The flags travel
// through AH (SAHF, LAHF) and SETO, never through PUSHF/POPF: that is several times cheaper and
// touches no stack, so the red zone of the function around it stays intact.
//
// Flags is the step's flag copy; only CF, PF, AF, ZF, SF and OF (8D5h) change.
#include <cstdint>

namespace CPU_I8086::HostFlags {

enum tAlu : int { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP, TEST };
enum tShift : int { ROL, ROR, RCL, RCR, SHL, SHR, SAL, SAR };

// The host form of the guest flags for SAHF: SF ZF AF PF CF in AH.
inline uint32_t Ah(uint32_t Flags) { return (Flags & 0xD5) << 8; }
// The guest flags with LAHF's AH and SETO's byte put back.
inline uint32_t Merge(uint32_t Flags, uint32_t AhWord, uint8_t Of) {
  return (Flags & ~0x8D5u) | ((AhWord >> 8) & 0xD5) | (uint32_t(Of) << 11);
}

// The same two steps inside the asm of the frequent operations, the flags in %[f] (a register
// with a byte name beside AH's) and the result in EAX: SAHF takes AH's SF ZF AF PF CF and
// ignores its other bits; after LAHF, SETO and a rotation AX holds OF in bit 11 and SF ZF AF PF
// CF in their places, and the two XORs around the AND take the 8D5h bits from AX, the rest from
// the old flags.
#define QV_HF_LOAD "movb %b[f], %%ah\n\tsahf\n\t"
#define QV_HF_STORE \
  "\n\tlahf\n\tseto %%al\n\tshlb $3, %%al\n\trolw $8, %%ax\n\txorl %[f], %%eax\n\tandl $0x8d5, %%eax\n\txorl %[f], %%eax"

// AND, OR, XOR and TEST always clear OF: no SETO, the merge clears bit 11.
#define QV_HF_STORE_LOGIC \
  "\n\tlahf\n\tmovzbl %%ah, %%eax\n\txorl %[f], %%eax\n\tandl $0xd5, %%eax\n\txorl %[f], %%eax\n\tandl $~0x800, %%eax"

#define QV_HF_BINARY_WITH(INSN, STORE)                      \
  asm(QV_HF_LOAD INSN " %[b], %[a]" STORE                   \
      : [a] "+r"(A), "=&a"(f)                               \
      : [b] "r"(B), [f] "Q"(Flags)                          \
      : "cc")
#define QV_HF_BINARY(INSN) QV_HF_BINARY_WITH(INSN, QV_HF_STORE)
#define QV_HF_LOGIC(INSN) QV_HF_BINARY_WITH(INSN, QV_HF_STORE_LOGIC)

// A op B (CMP and TEST give A unchanged).
template <int Op, class T>
inline T Alu(T A, T B, uint32_t& Flags) {
  uint32_t f;
  if constexpr (Op == ADD) QV_HF_BINARY("add");
  else if constexpr (Op == OR) QV_HF_LOGIC("or");
  else if constexpr (Op == ADC) QV_HF_BINARY("adc");
  else if constexpr (Op == SBB) QV_HF_BINARY("sbb");
  else if constexpr (Op == AND) QV_HF_LOGIC("and");
  else if constexpr (Op == SUB) QV_HF_BINARY("sub");
  else if constexpr (Op == XOR) QV_HF_LOGIC("xor");
  else if constexpr (Op == CMP) {
    asm(QV_HF_LOAD "cmp %[b], %[a]" QV_HF_STORE : "=&a"(f) : [a] "r"(A), [b] "r"(B), [f] "Q"(Flags) : "cc");
  } else {
    static_assert(Op == TEST);
    asm(QV_HF_LOAD "test %[b], %[a]" QV_HF_STORE_LOGIC : "=&a"(f) : [a] "r"(A), [b] "r"(B), [f] "Q"(Flags) : "cc");
  }
  Flags = f;
  return A;
}
#undef QV_HF_LOGIC
#undef QV_HF_BINARY
#undef QV_HF_BINARY_WITH

// Runtime choice of the eight ALU operations of a ModRM row or group 1, in line so that each
// case is one straight run.
template <class T>
inline __attribute__((always_inline)) T AluBy(int Op, T A, T B, uint32_t& Flags) {
  switch (Op & 7) {
    case ADD: return Alu<ADD>(A, B, Flags);
    case OR: return Alu<OR>(A, B, Flags);
    case ADC: return Alu<ADC>(A, B, Flags);
    case SBB: return Alu<SBB>(A, B, Flags);
    case AND: return Alu<AND>(A, B, Flags);
    case SUB: return Alu<SUB>(A, B, Flags);
    case XOR: return Alu<XOR>(A, B, Flags);
    default: return Alu<CMP>(A, B, Flags);
  }
}

#define QV_HF_UNARY(INSN)                                   \
  asm(QV_HF_LOAD INSN " %[a]" QV_HF_STORE                   \
      : [a] "+r"(A), "=&a"(f)                               \
      : [f] "Q"(Flags)                                      \
      : "cc")

// INC and DEC keep CF, which the load brought in.
template <class T> inline T Inc(T A, uint32_t& Flags) {
  uint32_t f;
  QV_HF_UNARY("inc");
  Flags = f;
  return A;
}
template <class T> inline T Dec(T A, uint32_t& Flags) {
  uint32_t f;
  QV_HF_UNARY("dec");
  Flags = f;
  return A;
}
template <class T> inline T Neg(T A, uint32_t& Flags) {
  uint32_t f;
  QV_HF_UNARY("neg");
  Flags = f;
  return A;
}
#undef QV_HF_UNARY

// Shifts and rotates with the count in the host's CL, so the host masks it. A count of 0
// leaves every flag as it was, OF included, so OF is loaded too: ADD 80h to a byte that holds
// 80h exactly when OF is set overflows exactly then, and SAHF leaves OF alone.
#define QV_HF_SHIFT(INSN)                                                     \
  asm("addb $0x80, %b[t]\n\t" QV_HF_LOAD INSN " %%cl, %[a]" QV_HF_STORE       \
      : [a] "+r"(A), "=&a"(f), [t] "+r"(t)                                    \
      : "c"(Count), [f] "Q"(Flags)                                            \
      : "cc")

template <class T>
inline __attribute__((always_inline)) T Shift(int Op, T A, uint8_t Count, uint32_t& Flags) {
  uint8_t t = uint8_t((Flags >> 4) & 0x80);
  uint32_t f;
  switch (Op & 7) {
    case ROL: QV_HF_SHIFT("rol"); break;
    case ROR: QV_HF_SHIFT("ror"); break;
    case RCL: QV_HF_SHIFT("rcl"); break;
    case RCR: QV_HF_SHIFT("rcr"); break;
    case SHR: QV_HF_SHIFT("shr"); break;
    case SAR: QV_HF_SHIFT("sar"); break;
    default: QV_HF_SHIFT("shl"); break;  // SHL and its alias
  }
  Flags = f;
  return A;
}
#undef QV_HF_SHIFT
#undef QV_HF_LOAD
#undef QV_HF_STORE
#undef QV_HF_STORE_LOGIC

// SHLD and SHRD of Dest with bits from Source, count in CL.
template <class T>
inline T DoubleShift(bool Left, T Dest, T Source, uint8_t Count, uint32_t& Flags) {
  uint32_t h = Ah(Flags);
  uint8_t t = uint8_t((Flags >> 4) & 0x80);
  uint8_t o;
  if (Left)
    asm("addb $0x80, %b[t]\n\tsahf\n\tshld %%cl, %[s], %[d]\n\tlahf\n\tseto %[o]"
        : [d] "+r"(Dest), "+a"(h), [o] "=r"(o), [t] "+r"(t) : [s] "r"(Source), "c"(Count) : "cc");
  else
    asm("addb $0x80, %b[t]\n\tsahf\n\tshrd %%cl, %[s], %[d]\n\tlahf\n\tseto %[o]"
        : [d] "+r"(Dest), "+a"(h), [o] "=r"(o), [t] "+r"(t) : [s] "r"(Source), "c"(Count) : "cc");
  Flags = Merge(Flags, h, o);
  return Dest;
}

// One-operand MUL and IMUL: Low:High := A x B, at the width of T. The host instruction works
// on AX/DX, so the flags travel through another register around it.
#define QV_HF_MUL(INSN, OPERAND, HIGH)                                                          \
  asm("movl %[h], %%eax\n\tsahf\n\tmovl %[a], %%eax\n\t" INSN " " OPERAND                   \
      "\n\tmovl %%eax, %[lo]\n\tmovl " HIGH ", %[hi]\n\tlahf\n\tseto %[o]\n\tmovl %%eax, %[h]" \
      : [h] "+r"(h), [lo] "=&r"(lo), [hi] "=&r"(hi), [o] "=&r"(o)                               \
      : [a] "r"(a), [b] "r"(b)                                                                 \
      : "rax", "rdx", "cc")

template <bool Signed, class T>
inline void Multiply(T A, T B, T& Low, T& High, uint32_t& Flags) {
  uint32_t h = Ah(Flags), lo, hi;
  uint8_t o;
  uint32_t a = A, b = B;
  if constexpr (sizeof(T) == 1) {
    // AX holds the product; the high byte is taken from it.
    if (Signed) QV_HF_MUL("imulb", "%b[b]", "%%eax");
    else QV_HF_MUL("mulb", "%b[b]", "%%eax");
    Low = T(lo);
    High = T(lo >> 8);
  } else {
    if constexpr (sizeof(T) == 2) {
      if (Signed) QV_HF_MUL("imulw", "%w[b]", "%%edx");
      else QV_HF_MUL("mulw", "%w[b]", "%%edx");
    } else {
      if (Signed) QV_HF_MUL("imull", "%[b]", "%%edx");
      else QV_HF_MUL("mull", "%[b]", "%%edx");
    }
    Low = T(lo);
    High = T(hi);
  }
  Flags = Merge(Flags, h, o);
}
#undef QV_HF_MUL

// The two-operand IMUL (the 186 and 386 forms): A x B truncated to the width.
template <class T>
inline T MultiplyTruncated(T A, T B, uint32_t& Flags) {
  static_assert(sizeof(T) >= 2);
  uint32_t h = Ah(Flags);
  uint8_t o;
  asm("sahf\n\timul %[b], %[a]\n\tlahf\n\tseto %[o]"
      : [a] "+r"(A), "+a"(h), [o] "=r"(o) : [b] "r"(B) : "cc");
  Flags = Merge(Flags, h, o);
  return A;
}

// EDX:EAX divided by B on the host. The caller has checked that B is not 0 and that the
// quotient fits, so the host instruction cannot fault.
template <bool Signed>
inline void Divide64(uint32_t& Eax, uint32_t& Edx, uint32_t B, uint32_t& Flags) {
  uint32_t h = Ah(Flags), q, r;
  uint8_t o;
  if (Signed)
    asm("movl %[h], %%eax\n\tsahf\n\tmovl %[lo], %%eax\n\tmovl %[hi], %%edx\n\tidivl %[b]\n\t"
        "movl %%eax, %[q]\n\tmovl %%edx, %[r]\n\tlahf\n\tseto %[o]\n\tmovl %%eax, %[h]"
        : [h] "+r"(h), [q] "=&r"(q), [r] "=&r"(r), [o] "=&r"(o)
        : [lo] "r"(Eax), [hi] "r"(Edx), [b] "r"(B) : "rax", "rdx", "cc");
  else
    asm("movl %[h], %%eax\n\tsahf\n\tmovl %[lo], %%eax\n\tmovl %[hi], %%edx\n\tdivl %[b]\n\t"
        "movl %%eax, %[q]\n\tmovl %%edx, %[r]\n\tlahf\n\tseto %[o]\n\tmovl %%eax, %[h]"
        : [h] "+r"(h), [q] "=&r"(q), [r] "=&r"(r), [o] "=&r"(o)
        : [lo] "r"(Eax), [hi] "r"(Edx), [b] "r"(B) : "rax", "rdx", "cc");
  Eax = q;
  Edx = r;
  Flags = Merge(Flags, h, o);
}

}  // namespace CPU_I8086::HostFlags
