// Run-time routines of translated code: real-mode paths. Protected and virtual-8086 mode
// extend each routine where it checks CPUMode.
#include "x86/CPU_X86_Runtime.h"

#include <cstring>

#include "x86/CPU_X86_Protected.h"
#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

namespace {

constexpr uint32_t TF = 0x100, IF = 0x200, AC = 0x40000;

inline tSegmentCache& CS(tX86Core* C) { return C->Regs.Seg[SEG_CS]; }
inline bool Code32(tX86Core* C) { return (CS(C).Flags & SEGF_BIG) != 0; }

// EIP as the code size sees it: a 16-bit transfer keeps the upper half of EIP.
inline void SetIP(tX86Core* C, uint32_t Value, bool Size32) {
  // With Size32 false the upper half of EIP ends up zero: 12345678h is stored as 5678h. Callers
  // that have already masked their target pass true.
  if (Size32) C->Regs.Set32(X86_EIP, Value);
  else C->Regs.Set32(X86_EIP, Value & 0xFFFF);
}

// Real-style segment load: selector, base, and the base bytes of the raw descriptor.
inline void LoadReal(tX86Core* C, int S, uint16_t Selector) { C->Regs.LoadRealSegment(S, Selector); }

// Keeps CurOffset in step with a control transfer between two linear addresses.
inline void FollowTransfer(tX86Core* C, uint32_t Target, uint32_t Source) {
  // Where the two addresses cannot be related physically, CurOffset takes the value that makes the
  // code's page be looked up again. The transfer itself still goes on, unlike in JumpNear, which
  // gives up when the move fails.
  if (!MoveOffsetByPhysical(C, Target, Source, false)) C->CurOffset = 0x7FFFFFFF;
}

// Charged once a transfer is certain in the near and real-mode routines, after the stack accesses
// that can fail, so a call or return that faults there does not pay for it. CurEntry may be null,
// and then nothing is charged.
inline void ChargeExtra(tX86Core* C) {
  if (C->CurEntry) C->BudgetLeft -= C->CurEntry->ExtraCycles;
}

// Control transfers ------------------------------------------------------------------------

void CallNear(uint32_t Target, uint32_t Size32) {
  tX86Core* C = Core();
  // EIP already points past the call, so it serves both as the return address and as the point
  // from which CurOffset is moved.
  uint32_t ret = C->Regs.Get32(X86_EIP);
  if (!Size32) Target &= 0xFFFF;
  // The push comes before any change to EIP or CurOffset: when it fails, the instruction has had
  // no effect and can be run again after the fault is handled.
  if (!PushValue(C, ret, Size32 != 0)) return;
  ChargeExtra(C);
  FollowTransfer(C, CS(C).Base + Target, CS(C).Base + ret);
  SetIP(C, Target, true);
}

void RetNear(uint32_t Imm, uint32_t Size32) {
  tX86Core* C = Core();
  uint32_t target;
  // A 16-bit pop comes back zero-extended, so the target needs no further masking and SetIP can
  // store all 32 bits.
  if (!PopValue(C, target, Size32 != 0)) return;
  // Imm releases the caller's arguments after the return address is gone. On a 16-bit stack only
  // SP moves, and it wraps: SP FFFEh becomes 0000h after a 2-byte pop, then 0004h with Imm 4.
  if (Imm) {
    if (C->SSBig) C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_ESP) + Imm);
    else C->Regs.Set16(X86_ESP, uint16_t(C->Regs.Get16(X86_ESP) + Imm));
  }
  ChargeExtra(C);
  FollowTransfer(C, CS(C).Base + target, CS(C).Base + C->Regs.Get32(X86_EIP));
  SetIP(C, target, true);
}

void JumpNear(uint32_t Target) {
  tX86Core* C = Core();
  // The move is tried first and a failure leaves EIP as it was, so the jump is not half done.
  if (!MoveOffsetByPhysical(C, CS(C).Base + Target, CS(C).Base + C->Regs.Get32(X86_EIP), true)) return;
  ChargeExtra(C);
  C->Regs.Set32(X86_EIP, Target);
}

// A far transfer in real mode: CS real-style, CurOffset by the physical distance.
void FarTo(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32) {
  // Both linear addresses are worked out before EIP and CS are overwritten, since the source
  // depends on their old values. Selector 1234h with offset 0010h gives the target 12350h.
  uint32_t from = CS(C).Base + C->Regs.Get32(X86_EIP);
  uint32_t to = (uint32_t(Selector) << 4) + (Size32 ? Offset : (Offset & 0xFFFF));
  FollowTransfer(C, to, from);
  SetIP(C, Offset, Size32);
  LoadReal(C, SEG_CS, Selector);
}

void JumpFar(uint32_t Offset, uint32_t Selector, uint32_t Size32) {
  tX86Core* C = Core();
  // Something is already pending for this instruction, so its operands may not be valid and CS:EIP
  // must stay where they are.
  if (C->PendingVector >= 0) return;
  ChargeExtra(C);
  if (C->CPUMode != 0) return ProtectedJumpFar(C, uint16_t(Selector), Offset, Size32 != 0);
  FarTo(C, uint16_t(Selector), Offset, Size32 != 0);
  C->IntShadow = 0xFF;
}

void CallFar(uint32_t Offset, uint32_t Selector, uint32_t Size32) {
  tX86Core* C = Core();
  if (C->PendingVector >= 0) return;
  if (C->CPUMode != 0) {
    ChargeExtra(C);
    return ProtectedCallFar(C, uint16_t(Selector), Offset, Size32 != 0);
  }
  // Two pushes can fail separately. Restoring the saved ESP undoes the first when the second
  // faults, so the call can be restarted with the stack pointer it began with. CS goes first and
  // EIP last, the reverse of the order in which RetFar pops them.
  uint32_t esp = C->Regs.Get32(X86_ESP);
  if (!PushValue(C, CS(C).Selector, Size32 != 0) || !PushValue(C, C->Regs.Get32(X86_EIP), Size32 != 0)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  ChargeExtra(C);
  FarTo(C, uint16_t(Selector), Offset, Size32 != 0);
  C->IntShadow = 0xFF;
}

void RetFar(uint32_t Imm, uint32_t Size32) {
  tX86Core* C = Core();
  if (C->CPUMode != 0) {
    ChargeExtra(C);
    return ProtectedRetFar(C, Imm, Size32 != 0);
  }
  // ESP is put back if either pop faults, and CS and EIP are written only after both succeeded, so
  // a failed return leaves no trace.
  uint32_t esp = C->Regs.Get32(X86_ESP);
  uint32_t ip, cs;
  if (!PopValue(C, ip, Size32 != 0) || !PopValue(C, cs, Size32 != 0)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  if (Imm) {
    if (C->SSBig) C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_ESP) + Imm);
    else C->Regs.Set16(X86_ESP, uint16_t(C->Regs.Get16(X86_ESP) + Imm));
  }
  ChargeExtra(C);
  FarTo(C, uint16_t(cs), ip, Size32 != 0);
  C->IntShadow = 0xFF;
}

void Iret(uint32_t Size32) {
  tX86Core* C = Core();
  if (C->CPUMode != 0) {
    ChargeExtra(C);
    return ProtectedIret(C, Size32 != 0);
  }
  uint32_t esp = C->Regs.Get32(X86_ESP);
  uint32_t ip, cs, fl;
  if (!PopValue(C, ip, Size32 != 0) || !PopValue(C, cs, Size32 != 0) || !PopValue(C, fl, Size32 != 0)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  // A 16-bit IRET pops only FLAGS; the upper half of EFLAGS is carried over from the current
  // value.
  if (!Size32) fl = (Flags(C) & 0xFFFF0000u) | (fl & 0xFFFF);
  ChargeExtra(C);
  FarTo(C, uint16_t(cs), ip, Size32 != 0);
  // VM and RF never come from the stack in real mode.
  fl = (fl & ~0x30000u) | (Flags(C) & 0x30000u);
  // SetFlags rather than a plain store: it keeps the bits outside FlagsMask and asks for a
  // re-translation when the popped value has TF set.
  SetFlags(C, fl);
  C->IntShadow = 0xFF;
}

namespace {
// An INT or a BIOS trap through the vector table; True when the service asks to run again
// (interrupts are then enabled so that what it waits for can come).
bool DeliverFromCode(tX86Core* C, uint32_t Vector, int Kind) {
  bool repeat = false;
  int32_t cycles = 0;
  // A local copy, because DeliverInterrupt takes the flags by reference and rewrites them when the
  // hook answers. EFLAGS itself is set in there, so the copy can be dropped afterwards.
  uint32_t flags = Flags(C);
  DeliverInterrupt(C, uint8_t(Vector), flags, cycles, &repeat, Kind);
  C->RepeatFlag = repeat ? 0xFF : 0;
  if (repeat) C->Regs.Set32(X86_EFLAGS, Flags(C) | IF);
  // DeliverInterrupt only reports its cost; it is the caller's part to take it off the budget.
  C->BudgetLeft -= cycles;
  return repeat;
}
}  // namespace

void SoftInt(uint32_t Vector) {
  tX86Core* C = Core();
  // INT n in virtual-8086 mode goes to the monitor unless IOPL is 3 (INT3 and INTO go on).
  if (C->CPUMode == 2 && IOPL(C) < 3 && Vector != 3 && Vector != 4) return RaiseGP(C, 0);
  DeliverFromCode(C, Vector, IK_SOFTWARE);
}

void F1Trap(uint32_t Service) {
  tX86Core* C = Core();
  if (!DeliverFromCode(C, Service, IK_TRAP)) return;
  // A waiting service: the trap runs again at the next pass.
  uint16_t len = C->CurEntry ? C->CurEntry->Length : 2;
  // EIP already points past the trap, so it goes back by the trap's own length: 0102h with length
  // 2 becomes 0100h. In 16-bit code only IP moves, with its wrap. CurOffset must go back by the
  // same amount, or it would no longer match EIP.
  if (Code32(C)) C->Regs.Set32(X86_EIP, C->Regs.Get32(X86_EIP) - len);
  else C->Regs.Set16(X86_EIP, uint16_t(C->Regs.Get16(X86_EIP) - len));
  C->CurOffset -= len;
}

// Flags ------------------------------------------------------------------------------------

void PushFlags(uint32_t Size32) {
  tX86Core* C = Core();
  if (C->CPUMode == 2 && IOPL(C) < 3) return RaiseGP(C, 0);
  // The mask clears VM and RF (bits 16 and 17) and bits 24 to 31 in the pushed image; EFLAGS
  // itself is not changed.
  PushValue(C, Flags(C) & 0x00FCFFFFu, Size32 != 0);
}

void PopFlags(uint32_t Size32) {
  tX86Core* C = Core();
  if (C->CPUMode == 2 && IOPL(C) < 3) return RaiseGP(C, 0);
  uint32_t v;
  if (!PopValue(C, v, Size32 != 0)) return;
  uint32_t old = Flags(C);
  if (!Size32) v = (old & 0xFFFF0000u) | (v & 0xFFFF);
  // What the popped value may not change: VM and RF always; in protected mode IOPL below
  // CPL 0 and IF where IOPL is below CPL; in virtual-8086 mode IOPL and the virtual flags.
  uint32_t keep = 0x30000u;
  if (C->CPUMode == 1) {
    // Kept bits are silently ignored, not faulted. At CPL 3 with IOPL 0, keep becomes 33200h:
    // popping 3000h over an old value of 0202h changes neither IOPL nor IF, so IF stays set.
    if (CPL(C) > 0) keep |= 0x3000;
    if (IOPL(C) < CPL(C)) keep |= IF;
  } else if (C->CPUMode == 2) {
    // IF is not among the kept bits here: this point is reached in virtual-8086 mode only with
    // IOPL 3, where the program may change IF.
    keep |= 0x1B3000u;
  }
  v = (v & ~keep) | (old & keep);
  SetFlags(C, v);
}

void Sahf() {
  tX86Core* C = Core();
  SetFlags(C, (Flags(C) & ~0xFFu) | C->Regs.GetHi(X86_EAX));
}

// Outside real mode IOPL rules: protected mode needs CPL <= IOPL, virtual-8086 mode IOPL 3.
bool InterruptFlagAllowed(tX86Core* C) {
  if (C->CPUMode == 0 || IOPL(C) == 3 || (C->CPUMode == 1 && IOPL(C) >= CPL(C))) return true;
  RaiseGP(C, 0);
  return false;
}

void Cli() {
  tX86Core* C = Core();
  if (InterruptFlagAllowed(C)) C->Regs.Set32(X86_EFLAGS, Flags(C) & ~IF);
}

void Sti() {
  tX86Core* C = Core();
  if (!InterruptFlagAllowed(C)) return;
  C->Regs.Set32(X86_EFLAGS, Flags(C) | IF);
  // On the x86, STI takes effect for maskable interrupts only after the following instruction, so
  // that a pair such as STI and RET is not split. IntShadow marks this.
  C->IntShadow = 0xFF;
}

// Segments and stack frames ----------------------------------------------------------------

const int PushOrder[8] = {X86_EAX, X86_ECX, X86_EDX, X86_EBX, X86_ESP, X86_EBP, X86_ESI, X86_EDI};

void Pusha(uint32_t Size32) {
  tX86Core* C = Core();
  uint32_t esp = C->Regs.Get32(X86_ESP);
  for (int r : PushOrder) {
    // The ESP slot holds the value from before the first push, not the running one. From ESP 1000h
    // a 32-bit PUSHA ends at 0FE0h, with 1000h in that slot.
    uint32_t v = r == X86_ESP ? esp : C->Regs.Get32(r);
    if (!PushValue(C, v, Size32 != 0)) {
      C->Regs.Set32(X86_ESP, esp);
      return;
    }
  }
}

void Popa(uint32_t Size32) {
  tX86Core* C = Core();
  uint32_t esp = C->Regs.Get32(X86_ESP);
  // All eight values are read before a register is written, so a fault halfway leaves the
  // registers intact and only ESP has to be restored.
  uint32_t v[8];
  for (int i = 7; i >= 0; i--)
    if (!PopValue(C, v[i], Size32 != 0)) {
      C->Regs.Set32(X86_ESP, esp);
      return;
    }
  for (int i = 0; i < 8; i++) {
    int r = PushOrder[i];
    // The stored ESP is read but discarded: ESP keeps the value that the eight pops gave it.
    if (r == X86_ESP) continue;
    if (Size32) C->Regs.Set32(r, v[i]);
    else C->Regs.Set16(r, uint16_t(v[i]));
  }
}

void Enter(uint32_t Size, uint32_t Level, uint32_t Size32) {
  tX86Core* C = Core();
  // The nesting level counts modulo 32. Level 0 only saves EBP and makes the frame, level 1 also
  // pushes the new frame pointer, and higher levels first copy Level - 1 pointers from the old
  // frame. Level 3, Size 10h, 32-bit, ESP 1000h: EBP goes to 0FFCh, copies to 0FF8h and 0FF4h, the
  // frame pointer 0FFCh to 0FF0h; then EBP is 0FFCh and ESP 0FE0h.
  Level &= 31;
  bool big = C->SSBig != 0;
  uint32_t esp = C->Regs.Get32(X86_ESP), ebp = C->Regs.Get32(X86_EBP);
  if (!PushValue(C, Size32 ? ebp : (ebp & 0xFFFF), Size32 != 0)) return;
  uint32_t frame = big ? C->Regs.Get32(X86_ESP) : C->Regs.Get16(X86_ESP);
  uint32_t step = Size32 ? 4 : 2;
  uint32_t bp = big ? ebp : (ebp & 0xFFFF);
  for (uint32_t i = 1; i < Level; i++) {
    // The walk through the old frame wraps at 64 KB on a 16-bit stack, as its pushes do.
    bp = big ? bp - step : ((bp - step) & 0xFFFF);
    uint8_t item[4] = {};
    if (!SegRead(C, &C->Regs.Seg[SEG_SS], bp, int(step), item) ||
        !PushValue(C, uint32_t(item[0] | item[1] << 8 | item[2] << 16) | uint32_t(item[3]) << 24, Size32 != 0)) {
      C->Regs.Set32(X86_ESP, esp);
      return;
    }
  }
  if (Level && !PushValue(C, frame, Size32 != 0)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  // EBP changes only after the last access that can fault, so the failure paths above need to
  // restore ESP alone.
  if (Size32) C->Regs.Set32(X86_EBP, frame);
  else C->Regs.Set16(X86_EBP, uint16_t(frame));
  if (big) C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_ESP) - Size);
  else C->Regs.Set16(X86_ESP, uint16_t(C->Regs.Get16(X86_ESP) - Size));
}

void Leave(uint32_t Size32) {
  tX86Core* C = Core();
  uint32_t esp = C->Regs.Get32(X86_ESP);
  // The saved EBP lies where EBP points, so the stack pointer must move there before the pop. If
  // the pop faults, the old ESP comes back and EBP is still untouched.
  if (C->SSBig) C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_EBP));
  else C->Regs.Set16(X86_ESP, C->Regs.Get16(X86_EBP));
  uint32_t v;
  if (!PopValue(C, v, Size32 != 0)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  if (Size32) C->Regs.Set32(X86_EBP, v);
  else C->Regs.Set16(X86_EBP, uint16_t(v));
}

// Ports: byte by byte at consecutive ports, the clock brought up to date first.
void PortIn(uint32_t Port, uint32_t Bytes) {
  tX86Core* C = Core();
  BringCyclesUpToDate(C);
  for (uint32_t k = 0; k < Bytes; k++) {
    // A port that nothing answers reads as FFh. Only the low Bytes bytes of EAX are replaced; the
    // others keep their value.
    uint8_t v = 0xFF;
    if (C->Bus && C->Bus->PortIn) C->Bus->PortIn(C, uint16_t(Port + k), v);
    C->Regs.Slot[X86_EAX][k] = v;
  }
}

void PortOut(uint32_t Port, uint32_t Bytes) {
  tX86Core* C = Core();
  BringCyclesUpToDate(C);
  for (uint32_t k = 0; k < Bytes; k++)
    if (C->Bus && C->Bus->PortOut) C->Bus->PortOut(C, uint16_t(Port + k), C->Regs.Slot[X86_EAX][k]);
}

// Division: nothing is stored when it faults; no host division can trap.
void Div(uint32_t Divisor, uint32_t Kind) {
  tX86Core* C = Core();
  // The low four bits of Kind are the operand size in bytes, 16 means signed and 32 negates the
  // quotient.
  const int bits = 8 * int(Kind & 15);
  const bool isSigned = (Kind & 16) != 0;
  const bool negate = (Kind & 32) != 0;  // the 8086 with a REP prefix negates the quotient
  tX86Registers& r = C->Regs;
  const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
  // AX, DX:AX or EDX:EAX
  const uint64_t n = bits == 8 ? r.Get16(X86_EAX) : (r.Get32(X86_EDX) & mask) << bits | (r.Get32(X86_EAX) & mask);
  const uint64_t d = Divisor & mask;
  if (d == 0) return RaiseDE(C);
  uint64_t q, m;
  if (!isSigned) {
    q = n / d;
    m = n % d;
    // Dividing by too small a value overflows the quotient register: AX 0200h / 1 is 512, more
    // than FFh. The remainder needs no test, being smaller than the divisor.
    if (q > mask) return RaiseDE(C);
  } else {
    // Shifting up and arithmetically back sign-extends the double-width dividend, and the divisor
    // likewise. AX FF9Ch is -100; divided by 7 it gives quotient -14 (AL F2h) and remainder -2 (AH
    // FEh).
    const int64_t a = int64_t(n << (64 - 2 * bits)) >> (64 - 2 * bits);
    const int64_t b = int64_t(d << (64 - bits)) >> (64 - bits);
    // FFFFFFFF:80000000h / -1 overflows int64 itself: its quotient 2^63 does not fit anyway.
    if (a == INT64_MIN && b == -1) return RaiseDE(C);
    int64_t sq = a / b;
    if (negate) sq = -sq;
    // The 8086 takes the most negative quotient for an overflow.
    const int64_t hi = int64_t(mask >> 1), lo = Is8086(C) ? -hi : -hi - 1;
    if (sq < lo || sq > hi) return RaiseDE(C);
    q = uint64_t(sq);
    // Division in C++ rounds toward zero as IDIV does, so the remainder takes the dividend's sign.
    // Negating the quotient does not touch it.
    m = uint64_t(a % b);
  }
  if (bits == 8) {
    r.SetLo(X86_EAX, uint8_t(q));
    r.SetHi(X86_EAX, uint8_t(m));
  } else if (bits == 16) {
    r.Set16(X86_EAX, uint16_t(q));
    r.Set16(X86_EDX, uint16_t(m));
  } else {
    r.Set32(X86_EAX, uint32_t(q));
    r.Set32(X86_EDX, uint32_t(m));
  }
}

void Bound(uint32_t Bytes) {
  tX86Core* C = Core();
  // Temp must already hold the lower bound, the upper bound and the index, in that order, each of
  // Bytes bytes. The comparison is signed and both bounds are allowed: with 0 and 9, index 9
  // passes and 10 raises.
  const uint8_t* t = C->Temp;
  if (Bytes == 2) {
    int16_t lo = int16_t(t[0] | t[1] << 8), hi = int16_t(t[2] | t[3] << 8);
    int16_t ix = int16_t(t[4] | t[5] << 8);
    if (ix < lo || ix > hi) RaiseBR(C);
  } else {
    int32_t lo, hi, ix;
    std::memcpy(&lo, t, 4);
    std::memcpy(&hi, t + 4, 4);
    std::memcpy(&ix, t + 8, 4);
    if (ix < lo || ix > hi) RaiseBR(C);
  }
}

void Cpuid() {
  tX86Core* C = Core();
  tX86Registers& r = C->Regs;
  uint32_t a = r.Get32(X86_EAX);
  if (a == 0) {
    static const char Vendor[13] = "Quorvane/Emu";
    uint32_t w[3];
    std::memcpy(w, Vendor, 12);
    // EAX returns the highest leaf answered. The vendor text is spread over EBX, EDX, ECX in that
    // order, not alphabetically. Leaves other than 0 and 1 leave the registers as they are.
    r.Set32(X86_EAX, 1);
    r.Set32(X86_EBX, w[0]);
    r.Set32(X86_EDX, w[1]);
    r.Set32(X86_ECX, w[2]);
  } else if (a == 1) {
    r.Set32(X86_EAX, 0x00000513);
    r.Set32(X86_EBX, 0);
    r.Set32(X86_ECX, 0);
    r.Set32(X86_EDX, 1);
  }
}

// System registers -------------------------------------------------------------------------

void MovToCR(uint32_t N, uint32_t Value) {
  tX86Core* C = Core();
  if (!SystemAllowed(C)) return;
  uint32_t old = C->CR[N];
  C->CR[N] = Value;
  // Cached translations depend on the page directory in CR3 and on the PG and WP bits of CR0, so a
  // write that leaves both bits alone needs no flush.
  if (N == 3 || (N == 0 && ((old ^ Value) & 0x80010000u))) {
    FlushTLB(C);
    C->CurOffset = 0x7FFFFFFF;  // the code's page is looked up again
  }
  if (N != 0) return;
  if (Value & 1) EnterProtectedMode(C, false);
  else EnterRealMode(C, false);
  // Worked out after the mode switch because it reads the new CPUMode: PG counts only outside real
  // mode. A change of paging is also a change of context for the translated code.
  uint8_t paging = (C->CPUMode != 0 && (Value & 0x80000000u)) ? 0xFF : 0;
  if (paging != C->PagingOn) {
    C->PagingOn = paging;
    NoteContext(C);
  }
}

void Lmsw(uint32_t Value) {
  tX86Core* C = Core();
  if (!SystemAllowed(C)) return;
  uint32_t low = ((Value & 0x31) | (C->CR[0] & 0x31)) & 0xFFFF;
  // Going through MovToCR makes the mode change follow as for a full CR0 write. The upper half is
  // passed unchanged, so PG and WP stay as they were.
  MovToCR(0, (C->CR[0] & 0xFFFF0000u) | low);
}

void Clts() {
  tX86Core* C = Core();
  // Bit 3 is TS. It affects neither mode nor paging, so the bit is cleared directly without the
  // work of MovToCR.
  if (SystemAllowed(C)) C->CR[0] &= ~8u;
}

void Lgdt(uint32_t Which, uint32_t Size32) {
  tX86Core* C = Core();
  if (!SystemAllowed(C)) return;
  uint16_t limit = uint16_t(C->Temp[0] | C->Temp[1] << 8);
  // Without Size32 the base has 24 bits and the sixth byte is ignored. Bytes FF 03 00 10 20 30
  // give limit 3FFh and base 201000h, or 30201000h with Size32.
  uint32_t base = uint32_t(C->Temp[2] | C->Temp[3] << 8 | C->Temp[4] << 16);
  if (Size32) base |= uint32_t(C->Temp[5]) << 24;
  if (Which) {
    C->IDTRLimit = limit;
    C->IDTRBase = base;
  } else {
    C->GDTRLimit = limit;
    C->GDTRBase = base;
  }
}

void Privileged() {
  tX86Core* C = Core();
  if (C->CPUMode != 0 && CPL(C) != 0) RaiseGP(C, 0);
}

}  // namespace

// Real mode passes, virtual-8086 mode is refused whatever its IOPL, and protected mode needs CPL
// 0. On false the fault is already raised and the caller must return before changing state.
bool SystemAllowed(tX86Core* C) {
  if (C->CPUMode == 2 || (C->CPUMode == 1 && CPL(C) != 0)) {
    RaiseGP(C, 0);
    return false;
  }
  return true;
}

// Stack primitives -------------------------------------------------------------------------

bool PushValue(tX86Core* C, uint32_t Value, bool Size32) {
  uint32_t n = Size32 ? 4 : 2;
  // On a 16-bit stack the offset wraps within 64 KB: a 2-byte push at SP 0000h writes at FFFEh.
  // The upper half of ESP is neither used nor changed.
  uint32_t sp = C->SSBig ? C->Regs.Get32(X86_ESP) - n : uint32_t(uint16_t(C->Regs.Get16(X86_ESP) - n));
  uint8_t b[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  // The stack pointer moves only after the write succeeded. Single-push routines rely on this and
  // need no undo of their own.
  if (!SegWrite(C, &C->Regs.Seg[SEG_SS], sp, int(n), b)) return false;
  if (C->SSBig) C->Regs.Set32(X86_ESP, sp);
  else C->Regs.Set16(X86_ESP, uint16_t(sp));
  return true;
}

bool PopValue(tX86Core* C, uint32_t& Value, bool Size32) {
  uint32_t n = Size32 ? 4 : 2;
  uint32_t sp = C->SSBig ? C->Regs.Get32(X86_ESP) : C->Regs.Get16(X86_ESP);
  // Zeroed so that a 2-byte pop gives a zero-extended Value. On failure neither Value nor ESP is
  // changed.
  uint8_t b[4] = {};
  if (!SegRead(C, &C->Regs.Seg[SEG_SS], sp, int(n), b)) return false;
  Value = uint32_t(b[0] | b[1] << 8 | b[2] << 16) | uint32_t(b[3]) << 24;
  if (C->SSBig) C->Regs.Set32(X86_ESP, sp + n);
  else C->Regs.Set16(X86_ESP, uint16_t(sp + n));
  return true;
}

// Exceptions and interrupts ----------------------------------------------------------------

void RaiseException(tX86Core* C, int Vector, int32_t Error) {
  // The first fault of an instruction is the one delivered; a fault replaces a mere
  // re-translation request.
  if (C->PendingVector >= 0 && C->PendingVector < PV_RETRANSLATE) return;
  // Only a note is made here; the caller still has to stop its own work. DeliverInterrupt clears
  // the note when it starts.
  C->PendingVector = Vector;
  C->PendingError = Error;
}

void SetFlags(tX86Core* C, uint32_t Value) {
  // Bits outside FlagsMask keep their current value, whatever the caller passes.
  uint32_t f = (Flags(C) & ~C->FlagsMask) | (Value & C->FlagsMask);
  C->Regs.Set32(X86_EFLAGS, f);
  if (f & TF) RaiseException(C, PV_RETRANSLATE, -1);
}

void DeliverInterrupt(tX86Core* C, uint8_t Vector, uint32_t& Flags, int32_t& Cycles, bool* RepeatRequest,
                      int Kind) {
  // Cleared first, so that a vector found pending afterwards was raised by this delivery, for
  // instance by a failing push.
  C->PendingVector = PV_NONE;
  BringCyclesUpToDate(C);
  if (RepeatRequest) *RepeatRequest = false;
  Cycles = 0;
  // The hook gets the first chance. If it answers, no frame is pushed and no vector is read:
  // execution goes on from the current CS:EIP with the hook's results.
  if (C->Bus && C->Bus->InterruptHook &&
      C->Bus->InterruptHook(C, Vector, Cycles, RepeatRequest, Kind == IK_TRAP)) {
    // The service answered in the registers; only the writable flags come from it.
    Flags = (Flags & ~C->FlagsMask) | (CPU_X86::Flags(C) & C->FlagsMask);
    C->Regs.Set32(X86_EFLAGS, Flags);
    Cycles += 2 * C->CycleTable[0xCD][0];
    return;
  }
  // A trap exists only for the hook; unanswered, it does not fall through to the vector table.
  if (Kind == IK_TRAP) return;
  Cycles = C->CycleTable[0xCD][0];
  C->IntShadow = 0xFF;
  if (C->CPUMode != 0) return DeliverProtected(C, Vector, Kind);
  bool size32 = false;
  uint32_t esp = C->Regs.Get32(X86_ESP);
  if (!PushValue(C, Flags & 0xFFFF, size32) || !PushValue(C, C->Regs.Seg[SEG_CS].Selector, size32) ||
      !PushValue(C, C->Regs.Get16(X86_EIP), size32)) {
    C->Regs.Set32(X86_ESP, esp);
    return;
  }
  // Cleared after the old flags were pushed, so the handler starts with interrupts and
  // single-stepping off and its IRET brings them back.
  C->Regs.Set32(X86_EFLAGS, CPU_X86::Flags(C) & ~(TF | IF | AC));
  // Each real-mode vector takes four bytes, offset first and then segment: for vector 21h they are
  // read at 84h and 86h from IDTRBase.
  uint16_t ip = ReadVector16(C, C->IDTRBase, uint32_t(Vector) * 4);
  uint16_t cs = ReadVector16(C, C->IDTRBase, uint32_t(Vector) * 4 + 2);
  C->Regs.Set32(X86_EIP, ip);
  C->Regs.LoadRealSegment(SEG_CS, cs);
  C->CurOffset = 0x7FFFFFFF;
}

void InstallRuntimeRoutines(tX86Core* C) {
  // The table holds untyped pointers, so the compiler cannot check a call through it. Changing a
  // routine's parameters means changing the translated code's call to match.
  auto set = [&](int Id, auto* Fn) { C->Routines[Id] = reinterpret_cast<void*>(Fn); };
  set(RR_CALLNEAR, &CallNear);
  set(RR_RETNEAR, &RetNear);
  set(RR_JUMPNEAR, &JumpNear);
  set(RR_JUMPFAR, &JumpFar);
  set(RR_CALLFAR, &CallFar);
  set(RR_RETFAR, &RetFar);
  set(RR_IRET, &Iret);
  set(RR_SOFTINT, &SoftInt);
  set(RR_F1TRAP, &F1Trap);
  set(RR_PUSHF, &PushFlags);
  set(RR_POPF, &PopFlags);
  set(RR_SAHF, &Sahf);
  set(RR_CLI, &Cli);
  set(RR_STI, &Sti);
  set(RR_PUSHA, &Pusha);
  set(RR_POPA, &Popa);
  set(RR_ENTER, &Enter);
  set(RR_LEAVE, &Leave);
  set(RR_PORTIN, &PortIn);
  set(RR_PORTOUT, &PortOut);
  set(RR_DIV, &Div);
  set(RR_BOUND, &Bound);
  set(RR_CPUID, &Cpuid);
  set(RR_MOVTOCR, &MovToCR);
  set(RR_LMSW, &Lmsw);
  set(RR_CLTS, &Clts);
  set(RR_LGDT, &Lgdt);
  set(RR_PRIVILEGED, &Privileged);
  InstallStringRoutines(C);
  InstallArithmeticRoutines(C);
  InstallProtectedRoutines(C);
  InstallFPURoutines(C);
}

}  // namespace CPU_X86
