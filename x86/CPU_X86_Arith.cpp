// Arithmetic without a host twin: shifts and rotates whose flags or counts the host does not
// give as the guest kind has them, and the escape opcodes while no coprocessor is translated.
#include "x86/CPU_X86_Translate.h"
#include "x86/X86_Decimal.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

// One shift or rotate of the value in Temp, step by step as the processor does it: the
// 8086 takes the whole CL, later kinds five bits of it; a count of 0 changes nothing.
// (Op | bytes << 4, count or FFFFFFFFh for CL)
void ShiftRoutine(uint32_t Code, uint32_t Count) {
  tX86Core* C = Core();
  int op = int(Code & 7);
  uint32_t bytes = (Code >> 4) & 7;
  uint32_t count = Count == 0xFFFFFFFFu ? C->Regs.GetLo(X86_ECX) : Count;
  if (!Is8086(C)) count &= 31;
  if (count == 0) return;
  uint32_t bits = bytes * 8;
  uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t sign = 1u << (bits - 1);
  uint8_t* t = C->Temp;
  uint32_t v = bytes == 1 ? t[0] : bytes == 2 ? uint32_t(t[0] | t[1] << 8)
                                              : uint32_t(t[0] | t[1] << 8 | t[2] << 16) | uint32_t(t[3]) << 24;
  uint32_t f = Flags(C);
  uint32_t cf = f & F_CF;
  uint32_t of = 0;
  bool arith = op >= 4;
  if (op == 6 && Is8086(C)) {
    // SETMO: all ones, with the flags of an OR of all ones.
    v = mask;
    cf = 0;
    of = 0;
  } else {
    if (op == 6) op = 4;  // later kinds: SAL is SHL
    for (uint32_t i = 0; i < count; i++) {
      switch (op) {
        case 0: cf = (v & sign) ? 1 : 0; v = ((v << 1) | cf) & mask; break;
        case 1: cf = v & 1; v = (v >> 1) | (cf ? sign : 0); break;
        case 2: { uint32_t n = (v & sign) ? 1 : 0; v = ((v << 1) | cf) & mask; cf = n; break; }
        case 3: { uint32_t n = v & 1; v = (v >> 1) | (cf ? sign : 0); cf = n; break; }
        case 4: of = v; cf = (v & sign) ? 1 : 0; v = (v << 1) & mask; break;
        case 5: of = v; cf = v & 1; v >>= 1; break;
        default: of = v; cf = v & 1; v = (v >> 1) | (v & sign); break;
      }
    }
    switch (op) {
      case 0: case 2: of = ((v & sign) ? 1 : 0) ^ cf; break;
      case 1: case 3: of = ((v ^ (v << 1)) & sign) ? 1 : 0; break;
      case 4: of = ((v & sign) ? 1 : 0) ^ cf; break;
      case 5: of = (of & sign) ? 1 : 0; break;  // the sign before the last step
      default: of = 0; break;
    }
  }
  f &= ~(F_CF | F_OF);
  f |= cf ? uint32_t(F_CF) : 0u;
  f |= of ? uint32_t(F_OF) : 0u;
  if (arith) {
    f &= ~(F_SF | F_ZF | F_PF | F_AF);
    if (v & sign) f |= F_SF;
    if (v == 0) f |= F_ZF;
    if (!__builtin_parity(v & 0xFF)) f |= F_PF;
  }
  C->Regs.Set32(X86_EFLAGS, f);
  for (uint32_t k = 0; k < bytes; k++) t[k] = uint8_t(v >> (8 * k));
}

void DecimalRoutine(uint32_t Which, uint32_t Imm) {
  tX86Core* C = Core();
  X86_Decimal::tGeneration gen = Is8086(C) ? X86_Decimal::Gen8086 : X86_Decimal::Gen286;
  uint32_t f = Flags(C);
  uint8_t al = C->Regs.GetLo(X86_EAX);
  uint16_t ax = C->Regs.Get16(X86_EAX);
  switch (Which) {
    case 0: X86_Decimal::DAA(al, f, gen); C->Regs.SetLo(X86_EAX, al); break;
    case 1: X86_Decimal::DAS(al, f, gen); C->Regs.SetLo(X86_EAX, al); break;
    case 2: X86_Decimal::AAA(ax, f, gen); C->Regs.Set16(X86_EAX, ax); break;
    case 3: X86_Decimal::AAS(ax, f, gen); C->Regs.Set16(X86_EAX, ax); break;
    case 4:
      if (!X86_Decimal::AAM(ax, f, uint8_t(Imm))) return RaiseDE(C);
      C->Regs.Set16(X86_EAX, ax);
      break;
    default: X86_Decimal::AAD(ax, f, uint8_t(Imm), gen); C->Regs.Set16(X86_EAX, ax); break;
  }
  C->Regs.Set32(X86_EFLAGS, f);
}

}  // namespace

void InstallArithmeticRoutines(tX86Core* C) {
  C->Routines[RR_SHIFT] = reinterpret_cast<void*>(&ShiftRoutine);
  C->Routines[RR_DECIMAL] = reinterpret_cast<void*>(&DecimalRoutine);
}

void tTranslator::TranslateDecimal(uint8_t Op) {
  // DAA, DAS, AAA, AAS, AAM, AAD: the shared software routines, with each kind's flags.
  static const uint8_t Which[6] = {0, 1, 2, 3, 4, 5};
  int k = Op == 0x27 ? 0 : Op == 0x2F ? 1 : Op == 0x37 ? 2 : Op == 0x3F ? 3 : Op == 0xD4 ? 4 : 5;
  uint32_t imm = 10;
  if (Op == 0xD4 || Op == 0xD5) {
    if (!FetchImm(1, imm)) return;
  }
  Charge(Row, 0);
  CallRoutine(RR_DECIMAL, Which[k], imm, 0, 2);
  // AAM by 0 is a division error: the 8086 pushes the address behind it.
  CheckExit(tTailFn(), Is8086(C));
}

}  // namespace CPU_X86
