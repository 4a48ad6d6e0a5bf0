// Protected mode and virtual-8086 mode: descriptors, segment loads, LDTR and TR, task
// switches, interrupt delivery through the IDT, far transfers through gates and returns to
// outer privilege levels.
//
// Every routine checks everything before it changes a register, so a fault leaves the guest
// where the instruction began and the instruction runs again after the handler. Tables and
// TSS images are reached through SystemAccess: paged as the processor's own accesses and
// never outside RAM.
#include "x86/CPU_X86_Protected.h"

#include <cstring>
#include <initializer_list>

#include "x86/CPU_X86_Descriptor.h"
#include "x86/CPU_X86_Runtime.h"

namespace CPU_X86 {

namespace {

constexpr uint32_t TF = 0x100, IF = 0x200, NT = 0x4000, RF = 0x10000, VM = 0x20000;

inline tSegmentCache& CS(tX86Core* C) { return C->Regs.Seg[SEG_CS]; }

// P[3] is widened to unsigned before the shift by 24, because as a promoted int a byte of 0x80 or
// more would shift into the sign bit.
uint32_t Get32(const uint8_t* P) { return uint32_t(P[0] | P[1] << 8 | P[2] << 16) | uint32_t(P[3]) << 24; }
uint16_t Get16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
void Put32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
void Put16(uint8_t* P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// A stack being built or taken apart before anything is committed: a fault leaves ESP alone.
struct tStack {
  // Seg is a copy of a segment cache, so an inner stack can be filled before SS holds it, and a
  // later load of SS does not disturb a stack already taken.
  tSegmentCache Seg;
  uint32_t SP;
  bool Big;
  uint32_t Offset(uint32_t V) const { return Big ? V : (V & 0xFFFF); }
  // On a 16-bit stack the pointer wraps within its low half and the high half stays: SP 0x00120000
  // moved by -2 gives 0x0012FFFE, where a 32-bit stack gives 0x0011FFFE.
  uint32_t Moved(uint32_t By) const { return Big ? SP + By : ((SP & 0xFFFF0000u) | ((SP + By) & 0xFFFF)); }
  bool Push(tX86Core* C, uint32_t V, bool Size32) {
    uint32_t n = Size32 ? 4 : 2;
    uint32_t sp = Moved(uint32_t(-int32_t(n)));
    uint8_t b[4];
    // Four bytes are laid out but n are written, so a 16-bit push stores the low word of V. SP
    // moves after the write has succeeded, so a failed push leaves the object unchanged.
    Put32(b, V);
    if (!SegWrite(C, &Seg, Offset(sp), int(n), b)) return false;
    SP = sp;
    return true;
  }
  bool Pop(tX86Core* C, uint32_t& V, bool Size32) {
    uint32_t n = Size32 ? 4 : 2;
    uint8_t b[4] = {};
    if (!SegRead(C, &Seg, Offset(SP), int(n), b)) return false;
    // A 16-bit pop zero-extends, so a caller that needs the old high half, as ProtectedIret does
    // for the flags, has to merge it in itself.
    V = Size32 ? Get32(b) : Get16(b);
    SP = Moved(n);
    return true;
  }
};

// The width comes from SSBig, not from the SS flags, so every load of SS has to bring SSBig up to
// date before the next stack is taken.
tStack CurrentStack(tX86Core* C) { return tStack{C->Regs.Seg[SEG_SS], C->Regs.Get32(X86_ESP), C->SSBig != 0}; }

// The width used is the one the stack was taken with, even if SS has been reloaded since. A 16-bit
// stack writes SP and leaves the high half of ESP alone.
void CommitStack(tX86Core* C, const tStack& S) {
  if (S.Big) C->Regs.Set32(X86_ESP, S.SP);
  else C->Regs.Set16(X86_ESP, uint16_t(S.SP));
}

// The processor's own accesses (TSS, inner stacks) are supervisor accesses at every CPL.
struct tSupervisor {
  // Was holds the earlier value, not an assumed zero, so scopes can nest: DeliverProtected reaches
  // TaskSwitch, which opens its own. The destructor restores it on the many early returns.
  tX86Core* C;
  uint8_t Was;
  explicit tSupervisor(tX86Core* Core) : C(Core), Was(Core->Supervisor) { C->Supervisor = 1; }
  ~tSupervisor() { C->Supervisor = Was; }
};

bool IsCode(const tSegmentCache& D) { return (D.Flags & SEGF_CODE) != 0; }
bool IsPresent(const tSegmentCache& D) { return (D.Flags & SEGF_PRESENT) != 0; }
bool IsConforming(const tSegmentCache& D) { return (D.Flags & SEGF_CONFORMING) != 0; }
bool IsTSS(const tSegmentCache& D) { return (D.Flags & SEGF_TSS) != 0; }
// The limit is the offset of the last byte, so the 104-byte 32-bit image needs 103 and the 44-byte
// 16-bit image needs 43.
uint32_t TssMinLimit(const tSegmentCache& D) { return (D.Flags & SEGF_BIG) ? 103 : 43; }

// A code or data segment being loaded gets its accessed bit in the table.
void MarkAccessed(tX86Core* C, tSegmentCache& D) {
  // System descriptors are left out because bit 0 of their access byte is part of the type, and
  // setting it would turn one type into another. A bit that is already set saves the table write.
  if (!(D.Flags & (SEGF_CODE | SEGF_DATA)) || (D.Descriptor[5] & 1)) return;
  D.Descriptor[5] |= 1;
  D.Flags |= SEGF_ACCESSED;
  tSupervisor sv(C);
  // The load is already under way when this runs, so a failed table write must not become a fault.
  // StoreDescriptor can leave a page fault pending even with RaiseFault false, hence the saved
  // pair is put back.
  int32_t pv = C->PendingVector, pe = C->PendingError;
  if (!StoreDescriptor(C, D, false)) {
    C->PendingVector = pv;
    C->PendingError = pe;
  }
}

// Keeps SSBig equal to the size flag of SS. CurrentStack and CurrentContext both read it, so a
// stale value would give the wrong stack width and the wrong context.
void SetSSBig(tX86Core* C) { C->SSBig = (C->Regs.Seg[SEG_SS].Flags & SEGF_BIG) ? 0xFF : 0; }

void LoadStackSegment(tX86Core* C, const tSegmentCache& D, uint16_t Selector, uint8_t CPLevel) {
  tSegmentCache& ss = C->Regs.Seg[SEG_SS];
  ss = D;
  // The mark is made on the live register, so the accessed bit reaches the cache as well as the
  // table.
  MarkAccessed(C, ss);
  ss.Selector = Selector;
  ss.DPL = CPLevel;
  SetSSBig(C);
}

// The checks of an SS load for privilege level P; the fault vector differs by who asks.
bool CheckStack(tX86Core* C, uint16_t Selector, tSegmentCache& D, int P, int Vector, int NotPresent, int Ext) {
  // Vector covers both a selector outside its table and a wrong type or privilege, while
  // NotPresent has its own number. An SS load by an instruction passes 13 and 12; a stack taken
  // from a TSS passes 10 and 12.
  if (!LoadDescriptor(C, Selector, D, Ext, true, Vector)) return false;
  // RPL and DPL must both equal P, not merely allow it. For P = 0 the selector 0x10 with a
  // writable data segment of DPL 0 passes, and 0x13 fails on its RPL of 3.
  if ((Selector & 3) != P || D.DPL != P || !(D.Flags & SEGF_DATA) || !(D.Flags & SEGF_WRITABLE)) {
    RaiseException(C, Vector, SelectorError(Selector, Ext));
    return false;
  }
  if (!IsPresent(D)) {
    RaiseException(C, NotPresent, SelectorError(Selector, Ext));
    return false;
  }
  return true;
}

// A data segment register that the new, outer privilege may not use becomes null.
void NullOuterSegments(tX86Core* C) {
  // CPL comes from the CS cache, so CS must already hold the outer segment when this runs; before
  // that the old level would be used and nothing would be dropped.
  uint8_t cpl = CPL(C);
  for (int s : {SEG_ES, SEG_DS, SEG_FS, SEG_GS}) {
    tSegmentCache& d = C->Regs.Seg[s];
    // Conforming code is exempt because it may be used from outer levels. After a return from
    // level 0 to 3, a DS with DPL 0 is cleared and one with DPL 3 stays.
    bool data = (d.Flags & SEGF_DATA) || ((d.Flags & SEGF_CODE) && !(d.Flags & SEGF_CONFORMING));
    if (data && d.DPL < cpl) {
      d.Selector = 0;
      d.Flags = 0;
    }
  }
}

// Real-mode and virtual-8086 far transfer: CS real-style.
void FarReal(tX86Core* C, uint16_t Selector, uint32_t Offset) {
  C->Regs.Set32(X86_EIP, Offset);
  if (C->CPUMode == 2) LoadV86Segment(C, SEG_CS, Selector);
  else C->Regs.LoadRealSegment(SEG_CS, Selector);
  C->CurOffset = 0x7FFFFFFF;
}

}  // namespace

// Context ------------------------------------------------------------------------------------

uint32_t CurrentContext(tX86Core* C) {
  // Packs what a translated block depends on into one number: mode in bits 0 and 1, code size in
  // bit 2, stack size in bit 3, CPL from bit 4, paging in bit 6. Protected mode at CPL 3 with
  // 32-bit CS and SS and paging on gives 1 + 4 + 8 + 0x30 + 0x40 = 0x7D.
  return uint32_t(C->CPUMode) | ((CS(C).Flags & SEGF_BIG) ? 4u : 0u) | (C->SSBig ? 8u : 0u) |
         uint32_t(CPL(C)) << 4 | (C->PagingOn ? 0x40u : 0u);
}

// Called after a load of CS, SS or another segment has finished, when mode, sizes and CPL agree
// again. An unchanged context returns early, so an ordinary segment load costs no TLB flush.
void NoteContext(tX86Core* C) {
  uint32_t now = CurrentContext(C);
  if (now == C->BuiltContext) return;
  C->BuiltContext = now;
  FlushTLB(C);  // what translated code may touch directly depends on the privilege
}

void RaiseDeferred(tX86Core* C, int Vector, int32_t Error) {
  // A real exception already pending wins and the deferred one is dropped. Values from
  // PV_RETRANSLATE upward are internal requests, not exceptions, and may be replaced.
  if (C->PendingVector >= 0 && C->PendingVector < PV_RETRANSLATE) return;
  C->DeferredVector = Vector;
  C->DeferredError = Error;
  C->PendingVector = PV_DEFERRED;
  C->PendingError = -1;
}

// Tables -------------------------------------------------------------------------------------

int SystemAccess(tX86Core* C, uint32_t Linear, int N, uint8_t* Data, bool Write) {
  // Returns 0 for success, 1 when a page fault is pending, and 2 when the bytes cannot be reached
  // otherwise; callers turn 2 into the exception that suits them. The work is split at 4 KB
  // borders because neighbouring linear pages may lie apart in RAM: 8 bytes at 0x1FFE become 2 and
  // then 6.
  for (int k = 0; k < N;) {
    uint32_t lin = Linear + uint32_t(k);
    int chunk = int(0x1000 - (lin & 0xFFF));
    if (chunk > N - k) chunk = N - k;
    uint32_t p = lin;
    if (!TranslateLinearAccess(C, p, true, Write, false)) return C->PendingVector == 14 ? 1 : 2;
    // The sum is made in 64 bits, so an address near 4 GB cannot wrap around to a small value and
    // pass the check.
    if (!C->RAM || uint64_t(p) + uint64_t(chunk) > uint64_t(uint32_t(C->RAMSize))) return 2;
    if (Write) {
      for (int i = 0; i < chunk; i++) {
        // A byte that keeps its value is skipped, so writing back an unchanged descriptor or TSS
        // field does not invalidate translated code in the same 1 KB block.
        if (C->RAM[p + i] == Data[k + i]) continue;
        C->RAM[p + i] = Data[k + i];
        if (C->PageKinds && (C->PageKinds[(p + i) >> 10] & 8)) InvalidateEntry(C, (p + i) >> 10, p + i, false);
      }
    } else {
      std::memcpy(Data + k, C->RAM + p, size_t(chunk));
    }
    k += chunk;
  }
  return 0;
}

namespace {
// The table a selector names: base and limit.
bool TableOf(tX86Core* C, uint16_t Selector, uint32_t& Base, uint32_t& Limit) {
  // Bit 2 of the selector picks the LDT. Null selectors are not singled out here, so callers for
  // which null has a meaning must test for it first.
  if (Selector & 4) {
    Base = C->LDTR.Base;
    Limit = C->LDTR.Limit;
  } else {
    Base = C->GDTRBase;
    Limit = C->GDTRLimit;
  }
  // Setting the low three bits gives the offset of the descriptor's last byte. Selector 0x0B needs
  // a limit of at least 0x0F, and with 0x0E the lookup fails.
  return (uint32_t(Selector) | 7) <= Limit;
}
}  // namespace

bool LoadDescriptor(tX86Core* C, uint16_t Selector, tSegmentCache& S, int Ext, bool RaiseFault, int Vector) {
  uint32_t base, limit;
  int32_t err = SelectorError(Selector, Ext);
  // Vector is raised for a selector beyond the table and for a table outside RAM; a page fault met
  // on the way keeps its own vector. S is written after the read succeeds, so a failed lookup
  // leaves the caller's object as it was.
  if (!TableOf(C, Selector, base, limit)) {
    if (RaiseFault) RaiseException(C, Vector, err);
    return false;
  }
  int32_t pv = C->PendingVector, pe = C->PendingError;
  uint8_t d[8];
  int r = SystemAccess(C, base + (Selector & 0xFFF8u), 8, d, false);
  if (r != 0) {
    // A caller that asked for no fault must see the pending exception exactly as before, including
    // when the translation has just raised a page fault.
    if (!RaiseFault) {
      C->PendingVector = pv;
      C->PendingError = pe;
    } else if (r == 2) {
      RaiseException(C, Vector, err);
    }
    return false;
  }
  S = tSegmentCache{};
  std::memcpy(S.Descriptor, d, 8);
  DecodeDescriptor(S);
  S.Selector = Selector;
  S.Table = (Selector & 4) ? 2 : 1;
  return true;
}

bool StoreDescriptor(tX86Core* C, const tSegmentCache& S, bool RaiseFault) {
  uint32_t base, limit;
  // A null selector is refused because its offset would be that of the first GDT entry, which
  // would then be overwritten.
  if ((S.Selector & 0xFFFC) == 0 || !TableOf(C, S.Selector, base, limit)) {
    if (RaiseFault) RaiseGP(C, 0);
    return false;
  }
  uint8_t d[8];
  std::memcpy(d, S.Descriptor, 8);
  int r = SystemAccess(C, base + (S.Selector & 0xFFF8u), 8, d, true);
  // With r equal to 1 the page fault is pending already and is left in place, so a caller that
  // passes RaiseFault false has to restore the pending pair itself, as MarkAccessed does.
  if (r == 2 && RaiseFault) RaiseGP(C, SelectorError(S.Selector, 0));
  return r == 0;
}

// Segment loads --------------------------------------------------------------------------------

void LoadV86Segment(tX86Core* C, int S, uint16_t Selector) {
  tSegmentCache& s = C->Regs.Seg[S];
  // Virtual-8086 segments have fixed attributes: limit 0xFFFF, privilege 3, present and accessed.
  // All are set anew so that nothing of a protected-mode descriptor, such as a larger limit,
  // survives in the cache.
  s.Limit = 0xFFFF;
  s.DPL = 3;
  s.Flags = SEGF_PRESENT | SEGF_ACCESSED | (S == SEG_CS ? (SEGF_CODE | SEGF_READABLE) : (SEGF_DATA | SEGF_WRITABLE));
  C->Regs.LoadRealSegment(S, Selector);
  // Encoding comes after LoadRealSegment, so the raw descriptor bytes are made from the finished
  // fields.
  EncodeDescriptor(s);
  if (S == SEG_SS) C->SSBig = 0;
}

void LoadCodeSegment(tX86Core* C, const tSegmentCache& D, uint16_t Selector, uint8_t NewCPL) {
  tSegmentCache& cs = CS(C);
  cs = D;
  MarkAccessed(C, cs);
  // The RPL of the selector is replaced by the level really in force. A conforming segment reached
  // through 0x18 from CPL 3 leaves 0x1B in CS, and that is the value a later far call or interrupt
  // pushes.
  cs.Selector = uint16_t((Selector & 0xFFFC) | NewCPL);
  // CPL is the DPL of the CS cache (a conforming segment runs at the caller's level).
  cs.DPL = NewCPL;
  C->IntShadow = 0xFF;
  C->CurOffset = 0x7FFFFFFF;
}

bool LoadSegment(tX86Core* C, int S, uint16_t Selector) {
  // Outside protected mode no table is read and the load cannot fail, so the result is true.
  if (C->CPUMode != 1) {
    C->Regs.LoadRealSegment(S, Selector);
    if (S == SEG_SS) C->IntShadow = 0xFF;
    return true;
  }
  uint8_t cpl = CPL(C);
  int rpl = Selector & 3;
  tSegmentCache d;
  if (S == SEG_SS) {
    if ((Selector & 0xFFFC) == 0) {
      RaiseGP(C, 0);
      return false;
    }
    // SS needs an exact privilege match and a writable data segment, while the other registers
    // accept more, so it has its own path. A null SS was refused above.
    if (!CheckStack(C, Selector, d, cpl, 13, 12, 0)) return false;
    LoadStackSegment(C, d, Selector, cpl);
    C->IntShadow = 0xFF;
    return true;
  }
  if ((Selector & 0xFFFC) == 0) {
    // A null selector may be loaded; the segment is unusable until loaded again.
    C->Regs.Seg[S].Selector = Selector;
    return true;
  }
  if (!LoadDescriptor(C, Selector, d, 0, true)) return false;
  bool readable = (d.Flags & SEGF_DATA) || ((d.Flags & SEGF_CODE) && (d.Flags & SEGF_READABLE));
  // For data and non-conforming code the DPL must be at least as large as both RPL and CPL. At CPL
  // 0 the selector 0x13 for a DPL 0 segment is refused, because its RPL of 3 counts as the
  // requester's level.
  bool checked = (d.Flags & SEGF_DATA) || !(d.Flags & SEGF_CONFORMING);
  if (!readable || (checked && (d.DPL < rpl || d.DPL < cpl))) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!IsPresent(d)) {
    RaiseNP(C, SelectorError(Selector, 0));
    return false;
  }
  // The mark goes in before the copy, so the register receives the accessed bit too.
  MarkAccessed(C, d);
  C->Regs.Seg[S] = d;
  return true;
}

bool LoadLDTR(tX86Core* C, uint16_t Selector) {
  // A null LDTR is legal. Its limit of 0 makes every LDT selector fail in TableOf, since the
  // last-byte offset is at least 7.
  if ((Selector & 0xFFFC) == 0) {
    C->LDTR.Selector = 0;
    C->LDTR.Base = 0;
    C->LDTR.Limit = 0;
    return true;
  }
  tSegmentCache d;
  // LDT descriptors live in the GDT, so a selector that points into the LDT is refused before any
  // table is read.
  if (Selector & 4) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!LoadDescriptor(C, Selector, d, 0, true)) return false;
  if (!(d.Flags & SEGF_LDT)) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!IsPresent(d)) {
    RaiseNP(C, SelectorError(Selector, 0));
    return false;
  }
  C->LDTR = d;
  return true;
}

bool LoadTR(tX86Core* C, uint16_t Selector) {
  if ((Selector & 0xFFFC) == 0) {
    RaiseGP(C, 0);
    return false;
  }
  tSegmentCache d;
  if (Selector & 4) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!LoadDescriptor(C, Selector, d, 0, true)) return false;
  // The TSS must be available. Accepting a busy one would let a task be entered while it is still
  // active or waiting in a chain of nested tasks.
  if (!IsTSS(d) || (d.Flags & SEGF_BUSY)) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!IsPresent(d)) {
    RaiseNP(C, SelectorError(Selector, 0));
    return false;
  }
  // Bit 1 of the access byte turns an available type into its busy form, 1 into 3 and 9 into 11.
  // The table is written before TR changes, so a fault here keeps the old task register.
  d.Descriptor[5] |= 2;  // busy
  if (!StoreDescriptor(C, d, true)) return false;
  d.Flags |= SEGF_BUSY;
  C->TR = d;
  return true;
}

// TSS ------------------------------------------------------------------------------------------

bool TssStackFor(tX86Core* C, int DPL, uint16_t& SS, uint32_t& ESP, bool RaiseFault) {
  tSegmentCache& tr = C->TR;
  if ((tr.Selector & 0xFFFC) == 0) {
    if (RaiseFault) RaiseGP(C, 0);
    return false;
  }
  bool big = (tr.Flags & SEGF_BIG) != 0;
  // A 32-bit TSS holds ESP and SS as 8-byte pairs from offset 4, a 16-bit TSS holds SP and SS as
  // 4-byte pairs from offset 2. For level 1 that gives 12 and 6.
  uint32_t at = big ? uint32_t(4 + 8 * DPL) : uint32_t(2 + 4 * DPL);
  uint32_t n = big ? 8 : 4;
  uint8_t b[8];
  int32_t pv = C->PendingVector, pe = C->PendingError;
  // The last byte of the pair must lie within the limit. A pair beyond it is treated like an
  // unreachable one and gives #TS naming the TSS.
  int r = at + n - 1 <= tr.Limit ? SystemAccess(C, tr.Base + at, int(n), b, false) : 2;
  if (r != 0) {
    if (!RaiseFault) {
      C->PendingVector = pv;
      C->PendingError = pe;
    } else if (r == 2) {
      RaiseTS(C, SelectorError(tr.Selector, 0));
    }
    return false;
  }
  if (big) {
    ESP = Get32(b);
    SS = Get16(b + 4);
  } else {
    ESP = Get16(b);
    SS = Get16(b + 2);
  }
  return true;
}

namespace {

// Offsets of the registers in the two TSS layouts.
struct tTssLayout {
  // An offset of -1 marks a register the layout does not have: the 16-bit TSS has no FS or GS.
  // Code that walks Segs must test for it.
  int IP, Flags, Regs[8], Segs[6], LDT;
};
// Registers in the order EAX ECX EDX EBX ESP EBP ESI EDI; segments in ES CS SS DS FS GS.
const tTssLayout Tss32 = {32, 36, {40, 44, 48, 52, 56, 60, 64, 68}, {72, 76, 80, 84, 88, 92}, 96};
const tTssLayout Tss16 = {14, 16, {18, 20, 22, 24, 26, 28, 30, 32}, {34, 36, 38, 40, -1, -1}, 42};
// This is also the register order of the instruction encoding, which is why SetRegByEncoding can
// index the same array.
const int RegOrder[8] = {X86_EAX, X86_ECX, X86_EDX, X86_EBX, X86_ESP, X86_EBP, X86_ESI, X86_EDI};
const int SegOrder[6] = {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS};

// Sets or clears the busy bit of a TSS descriptor in the GDT.
bool MarkBusy(tX86Core* C, uint16_t Selector, bool Busy) {
  tSegmentCache d;
  // The descriptor is read afresh, not taken from a cache, so other bits in the table are written
  // back as they stand. The caches in TR are not touched.
  if (!LoadDescriptor(C, Selector, d, 0, true, 10)) return false;
  if (Busy) d.Descriptor[5] |= 2;
  else d.Descriptor[5] &= uint8_t(~2);
  return StoreDescriptor(C, d, true);
}

}  // namespace

// Expects a target already checked by TaskTarget for type and busy state. The steps run in order:
// read the new image, save the old state, set the busy bits, then load the new state. Once TR is
// replaced the result is true, and later failures are reported through RaiseDeferred.
bool TaskSwitch(tX86Core* C, const tSegmentCache& NewTSS, int Kind) {
  tSupervisor sv(C);
  const bool new32 = (NewTSS.Flags & SEGF_BIG) != 0;
  const int size = new32 ? 104 : 44;
  const int32_t newErr = SelectorError(NewTSS.Selector, 0);
  if (NewTSS.Limit < TssMinLimit(NewTSS)) {
    RaiseTS(C, newErr);
    return false;
  }
  uint8_t img[104] = {};
  // The whole image is copied before anything changes, so an unreadable page of the new TSS is
  // found while the old task can still take the fault.
  int r = SystemAccess(C, NewTSS.Base, size, img, false);
  if (r != 0) {
    if (r == 2) RaiseTS(C, newErr);
    return false;
  }
  // The old task's state into its TSS.
  tSegmentCache& old = C->TR;
  const bool old32 = (old.Flags & SEGF_BIG) != 0;
  const tTssLayout& ol = old32 ? Tss32 : Tss16;
  uint8_t save[104] = {};
  const int oldSize = old32 ? 104 : 44;
  if ((old.Selector & 0xFFFC) == 0 || old.Limit < uint32_t(oldSize - 1)) {
    RaiseTS(C, SelectorError(old.Selector, 0));
    return false;
  }
  // The old image is read first so that fields not filled in below, such as the inner stacks, CR3
  // and the LDT selector, are written back unchanged.
  r = SystemAccess(C, old.Base, oldSize, save, false);
  if (r != 0) {
    if (r == 2) RaiseTS(C, SelectorError(old.Selector, 0));
    return false;
  }
  uint32_t flags = Flags(C);
  // A task left by IRET is no longer nested, so NT is cleared in its saved flags; the live flags
  // still have it here.
  if (Kind == TK_IRET) flags &= ~NT;
  auto put = [&](int At, uint32_t V) {
    if (old32) Put32(save + At, V);
    else Put16(save + At, uint16_t(V));
  };
  put(ol.IP, C->Regs.Get32(X86_EIP));
  put(ol.Flags, flags);
  for (int i = 0; i < 8; i++) put(ol.Regs[i], C->Regs.Get32(RegOrder[i]));
  for (int i = 0; i < 6; i++)
    if (ol.Segs[i] >= 0) Put16(save + ol.Segs[i], C->Regs.Seg[SegOrder[i]].Selector);
  // The busy bits: the old task leaves on JMP and IRET; the new one is marked on the others.
  if (Kind == TK_JMP || Kind == TK_IRET) {
    if (!MarkBusy(C, old.Selector, false)) return false;
  }
  // If the new TSS cannot be marked on a JMP, the old one is marked busy again, because the old
  // task goes on running.
  if (Kind != TK_IRET && !MarkBusy(C, NewTSS.Selector, true)) {
    if (Kind == TK_JMP || Kind == TK_IRET) MarkBusy(C, old.Selector, true);
    return false;
  }
  r = SystemAccess(C, old.Base, oldSize, save, true);
  if (r != 0) {
    if (r == 2) RaiseTS(C, SelectorError(old.Selector, 0));
    return false;
  }
  const uint16_t oldSelector = old.Selector;
  // The first word of the new TSS links back to the old task. ProtectedIret reads this word when
  // NT is set, so the link belongs together with the NT bit set further down.
  if (Kind == TK_CALL || Kind == TK_INT) {
    Put16(img, oldSelector);
    SystemAccess(C, NewTSS.Base, 2, img, true);
  }

  // From here on the switch completes; what cannot be loaded becomes null and raises #TS.
  C->TR = NewTSS;
  C->TR.Flags |= SEGF_BUSY;
  C->TR.Descriptor[5] |= 2;
  C->DR[5] &= ~0x155u;
  const tTssLayout& nl = new32 ? Tss32 : Tss16;
  auto get = [&](int At) -> uint32_t { return new32 ? Get32(img + At) : Get16(img + At); };
  // A 16-bit TSS holds 16 flag bits, so the high half is taken from the current flags.
  uint32_t nflags = new32 ? get(nl.Flags) : ((Flags(C) & 0xFFFF0000u) | get(nl.Flags));
  if (Kind == TK_CALL || Kind == TK_INT) nflags |= NT;
  nflags |= 2;
  // A 286 TSS has no CR3: the page tables stay.
  if (new32 && C->CR[3] != get(28)) {
    C->CR[3] = get(28);
    FlushTLB(C);
  }
  // Registers from a 16-bit TSS are zero-extended, so no high half of the old task's registers is
  // left.
  for (int i = 0; i < 8; i++) {
    if (new32) C->Regs.Set32(RegOrder[i], get(nl.Regs[i]));
    else C->Regs.Set32(RegOrder[i], get(nl.Regs[i]) & 0xFFFF);
  }
  C->Regs.Set32(X86_EIP, get(nl.IP));
  bool failed = false;
  int32_t pv = C->PendingVector, pe = C->PendingError;
  // A single failing load raises its own exception, which is withdrawn here. The switch reports
  // one #TS at the end, after the remaining registers have been loaded.
  auto drop = [&]() {
    failed = true;
    C->PendingVector = pv;
    C->PendingError = pe;
  };
  uint16_t sel[6];
  // Where the layout has no FS or GS the selector is 0, which LoadSegment accepts as a null load
  // and not as a failure.
  for (int i = 0; i < 6; i++) sel[i] = nl.Segs[i] >= 0 ? Get16(img + nl.Segs[i]) : 0;
  // LDTR comes before the segment registers because their selectors may point into the new LDT,
  // and after CR3 because the tables are read through the new task's paging.
  if (!LoadLDTR(C, Get16(img + nl.LDT))) {
    drop();
    C->LDTR.Selector = 0;
  }
  // Bits outside FlagsMask keep their current value, and bit 1 is set, as it is fixed at 1 in
  // EFLAGS.
  C->Regs.Set32(X86_EFLAGS, (Flags(C) & ~C->FlagsMask) | (nflags & C->FlagsMask) | 2);
  if (new32 && (nflags & VM)) {
    EnterV86Mode(C, false);
    // No descriptor is read for virtual-8086 segments, so this branch cannot fail. The mode is
    // entered after the general registers are in place because it cuts EIP and ESP to 16 bits.
    for (int i = 0; i < 6; i++) LoadV86Segment(C, SegOrder[i], sel[i]);
  } else {
    EnterProtectedMode(C, false);
    // CS first: its RPL is the new task's privilege, against which the others are checked.
    tSegmentCache d;
    uint16_t cs = sel[1];
    if ((cs & 0xFFFC) && LoadDescriptor(C, cs, d, 0, true) && IsCode(d) && IsPresent(d) &&
        (IsConforming(d) ? d.DPL <= (cs & 3) : d.DPL == (cs & 3))) {
      LoadCodeSegment(C, d, cs, uint8_t(cs & 3));
    } else {
      drop();
      CS(C).Selector = 0;
      // The new privilege is set even when CS could not be loaded, so the checks of SS and the
      // data segments below still run against the new task's level.
      CS(C).DPL = uint8_t(cs & 3);
    }
    uint8_t cpl = CPL(C);
    // A null SS counts as a failure here, unlike a null data segment.
    if ((sel[2] & 0xFFFC) && CheckStack(C, sel[2], d, cpl, 10, 12, 0)) {
      LoadStackSegment(C, d, sel[2], cpl);
    } else {
      drop();
      C->Regs.Seg[SEG_SS].Selector = 0;
    }
    for (int i : {0, 3, 4, 5}) {
      if (!LoadSegment(C, SegOrder[i], sel[i])) {
        drop();
        C->Regs.Seg[SegOrder[i]].Selector = 0;
      }
    }
  }
  C->CR[0] |= 8;  // TS: the coprocessor state belongs to the task before
  C->CurOffset = 0x7FFFFFFF;
  C->IntShadow = 0xFF;
  NoteContext(C);
  // The fault is deferred because it belongs to the new task, whose registers are now loaded. A
  // failed segment load takes precedence over an EIP beyond the CS limit.
  if (failed) RaiseDeferred(C, 10, newErr);
  else if (C->Regs.Get32(X86_EIP) > CS(C).Limit) RaiseDeferred(C, 13, 0);
  return true;
}

// Interrupts -----------------------------------------------------------------------------------

namespace {

// The gate of a vector.
bool ReadGate(tX86Core* C, uint8_t Vector, int Ext, tSegmentCache& G) {
  uint32_t at = uint32_t(Vector) * 8;
  // All eight bytes of the gate must lie within the limit: vector 14 starts at 0x70 and needs a
  // limit of at least 0x77.
  if (at + 7 > C->IDTRLimit) {
    RaiseGP(C, VectorError(Vector, Ext));
    return false;
  }
  uint8_t d[8];
  int r = SystemAccess(C, C->IDTRBase + at, 8, d, false);
  if (r != 0) {
    if (r == 2) RaiseGP(C, VectorError(Vector, Ext));
    return false;
  }
  G = tSegmentCache{};
  std::memcpy(G.Descriptor, d, 8);
  DecodeDescriptor(G);
  return true;
}

// A task gate's or a task transfer's TSS: in the GDT, available (busy for IRET), present.
bool TaskTarget(tX86Core* C, uint16_t Selector, tSegmentCache& T, bool WantBusy, int Ext) {
  if ((Selector & 0xFFFC) == 0) {
    RaiseGP(C, 0);
    return false;
  }
  if (Selector & 4) {
    RaiseTS(C, SelectorError(Selector, Ext));
    return false;
  }
  if (!LoadDescriptor(C, Selector, T, Ext, true, 10)) return false;
  // A switch into a task wants an available TSS, while a return by IRET wants a busy one, since
  // the calling task kept its busy bit while it waited.
  if (!IsTSS(T) || ((T.Flags & SEGF_BUSY) != 0) != WantBusy) {
    RaiseTS(C, SelectorError(Selector, Ext));
    return false;
  }
  if (!IsPresent(T)) {
    RaiseNP(C, SelectorError(Selector, Ext));
    return false;
  }
  if (T.Limit < TssMinLimit(T)) {
    RaiseTS(C, SelectorError(Selector, Ext));
    return false;
  }
  return true;
}

}  // namespace

void DeliverProtected(tX86Core* C, uint8_t Vector, int Kind) {
  C->CurOffset = 0x7FFFFFFF;
  const int ext = Kind == IK_SOFTWARE ? 0 : 1;
  // The error code is taken out and PendingError cleared before any check, because a fault during
  // delivery records an error of its own.
  const int32_t error = Kind == IK_EXCEPTION ? C->PendingError : -1;
  C->PendingError = -1;
  tSegmentCache g;
  if (!ReadGate(C, Vector, ext, g)) return;
  if (!(g.Flags & (SEGF_INTGATE | SEGF_TRAPGATE | SEGF_TASKGATE))) return RaiseGP(C, VectorError(Vector, ext));
  // The gate's DPL guards software interrupts alone. With a DPL 0 gate, INT at CPL 3 gives #GP,
  // while a hardware interrupt or an exception through the same gate is delivered.
  if (Kind == IK_SOFTWARE && g.DPL < CPL(C)) return RaiseGP(C, VectorError(Vector, 0));
  if (!IsPresent(g)) return RaiseNP(C, VectorError(Vector, ext));

  if (g.Flags & SEGF_TASKGATE) {
    tSegmentCache t;
    if (!TaskTarget(C, g.GateSelector, t, false, ext)) return;
    if (!TaskSwitch(C, t, TK_INT)) return;
    if (error >= 0) {
      // The stack is taken after the switch, so the error code lands on the new task's stack. Its
      // width follows the type of the TSS, because a task gate has no size of its own.
      tStack s = CurrentStack(C);
      tSupervisor sv(C);
      if (s.Push(C, uint32_t(error), (t.Flags & SEGF_BIG) != 0)) CommitStack(C, s);
    }
    return;
  }

  const uint16_t sel = g.GateSelector;
  if ((sel & 0xFFFC) == 0) return RaiseGP(C, ext);
  tSegmentCache d;
  if (!LoadDescriptor(C, sel, d, ext, true)) return;
  const int32_t selErr = SelectorError(sel, ext);
  // A handler may run at the current level or further in, not further out.
  if (!IsCode(d) || d.DPL > CPL(C)) return RaiseGP(C, selErr);
  if (!IsPresent(d)) return RaiseNP(C, selErr);
  const bool big = (g.Flags & SEGF_BIG) != 0;
  const bool v86 = C->CPUMode == 2;
  // Flags, EIP and the stack are captured before the mode or any register changes, since the frame
  // must describe the interrupted code, including its VM bit.
  const uint32_t flags = Flags(C);
  const uint32_t eip = C->Regs.Get32(X86_EIP);
  uint8_t newCPL = CPL(C);
  tStack s = CurrentStack(C);
  tSupervisor sv(C);
  if (!IsConforming(d) && d.DPL < CPL(C)) {
    // To an inner level: the stack of that level from the TSS, the old one behind the frame.
    if (v86 && d.DPL != 0) return RaiseGP(C, selErr);
    newCPL = d.DPL;
    uint16_t ss;
    uint32_t esp;
    if (!TssStackFor(C, newCPL, ss, esp, true)) return;
    if ((ss & 0xFFFC) == 0) return RaiseTS(C, ext);
    tSegmentCache sd;
    if (!CheckStack(C, ss, sd, newCPL, 10, 12, ext)) return;
    tStack n{sd, esp, (sd.Flags & SEGF_BIG) != 0};
    n.Seg.Selector = ss;
    // The four data segments go first and so lie highest, in the order that lets ProtectedIret pop
    // ES, DS, FS and GS after SS.
    bool ok = true;
    if (v86)
      for (int r : {SEG_GS, SEG_FS, SEG_DS, SEG_ES}) ok = ok && n.Push(C, C->Regs.Seg[r].Selector, big);
    // With a 32-bit gate, an inner ESP of 0x1000 and an error code, SS lies at 0xFFC, ESP at
    // 0xFF8, the flags at 0xFF4, CS at 0xFF0, EIP at 0xFEC and the error at 0xFE8. From
    // virtual-8086 mode four more dwords precede these and the error ends at 0xFD8.
    ok = ok && n.Push(C, C->Regs.Seg[SEG_SS].Selector, big) && n.Push(C, s.SP, big) && n.Push(C, flags, big) &&
         n.Push(C, CS(C).Selector, big) && n.Push(C, eip, big) && (error < 0 || n.Push(C, uint32_t(error), big));
    if (!ok) return;
    if (g.GateOffset > d.Limit) return RaiseGP(C, 0);
    LoadStackSegment(C, sd, ss, newCPL);
    CommitStack(C, n);
    // The real-style values have no meaning as protected-mode selectors. They are already in the
    // frame, so the registers can be emptied.
    if (v86) {
      for (int r : {SEG_ES, SEG_DS, SEG_FS, SEG_GS}) {
        C->Regs.Seg[r] = tSegmentCache{};
      }
    }
  } else {
    if (v86) return RaiseGP(C, selErr);
    // Without a change of level the frame goes on the current stack and holds no SS or ESP.
    // ReturnTo relies on this: it pops them when the RPL of the popped CS differs from CPL.
    bool ok = s.Push(C, flags, big) && s.Push(C, CS(C).Selector, big) && s.Push(C, eip, big) &&
              (error < 0 || s.Push(C, uint32_t(error), big));
    if (!ok) return;
    if (g.GateOffset > d.Limit) return RaiseGP(C, 0);
    CommitStack(C, s);
  }
  uint32_t nf = flags & ~(TF | NT | RF | VM);
  // An interrupt gate enters its handler with IF clear; a trap gate leaves IF as it was.
  if (g.Flags & SEGF_INTGATE) nf &= ~IF;
  C->Regs.Set32(X86_EFLAGS, nf);
  if (v86) EnterProtectedMode(C, false);
  LoadCodeSegment(C, d, sel, newCPL);
  C->Regs.Set32(X86_EIP, big ? g.GateOffset : (g.GateOffset & 0xFFFF));
  // Runs when mode, CS and SS are all in their final state, so the context is compared once and
  // not for a half-finished mixture.
  NoteContext(C);
}

// Far transfers --------------------------------------------------------------------------------

namespace {

// A code segment that a JMP or CALL may reach directly at the current level.
bool CheckDirectCode(tX86Core* C, uint16_t Selector, const tSegmentCache& D) {
  uint8_t cpl = CPL(C);
  // Conforming code may have a smaller DPL than CPL and then runs at the caller's level, so CPL 3
  // can call a conforming segment of DPL 0. Other code needs DPL equal to CPL, and reaching an
  // inner level takes a call gate.
  bool ok = IsCode(D) && (IsConforming(D) ? D.DPL <= cpl : ((Selector & 3) <= cpl && D.DPL == cpl));
  if (!ok) {
    RaiseGP(C, SelectorError(Selector, 0));
    return false;
  }
  if (!IsPresent(D)) {
    RaiseNP(C, SelectorError(Selector, 0));
    return false;
  }
  return true;
}

// JMP or CALL far in protected mode. Call: the return address is pushed.
void FarTransfer(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32, bool Call) {
  if ((Selector & 0xFFFC) == 0) return RaiseGP(C, 0);
  tSegmentCache d;
  if (!LoadDescriptor(C, Selector, d, 0, true)) return;
  const uint8_t cpl = CPL(C);
  const int32_t selErr = SelectorError(Selector, 0);
  if (IsCode(d)) {
    if (!CheckDirectCode(C, Selector, d)) return;
    // The offset is cut to 16 bits before the limit check, so the check sees the value that goes
    // into EIP.
    if (!Size32) Offset &= 0xFFFF;
    if (Offset > d.Limit) return RaiseGP(C, 0);
    if (Call) {
      tStack s = CurrentStack(C);
      // EIP is pushed as it stands, so it must already be the address of the next instruction when
      // this routine is called.
      if (!s.Push(C, CS(C).Selector, Size32) || !s.Push(C, C->Regs.Get32(X86_EIP), Size32)) return;
      CommitStack(C, s);
    }
    LoadCodeSegment(C, d, Selector, cpl);
    C->Regs.Set32(X86_EIP, Offset);
    NoteContext(C);
    return;
  }
  if (d.Flags & (SEGF_TASKGATE | SEGF_TSS)) {
    // The descriptor named by the instruction must admit both CPL and RPL. For a task gate the DPL
    // of the TSS behind it is not compared.
    if (d.DPL < cpl || d.DPL < (Selector & 3)) return RaiseGP(C, selErr);
    tSegmentCache t;
    if (d.Flags & SEGF_TASKGATE) {
      if (!IsPresent(d)) return RaiseNP(C, selErr);
      if (!TaskTarget(C, d.GateSelector, t, false, 0)) return;
    } else {
      if (!TaskTarget(C, Selector, t, false, 0)) return;
    }
    TaskSwitch(C, t, Call ? TK_CALL : TK_JMP);
    return;
  }
  if (!(d.Flags & SEGF_CALLGATE)) return RaiseGP(C, selErr);
  if (d.DPL < cpl || d.DPL < (Selector & 3)) return RaiseGP(C, selErr);
  if (!IsPresent(d)) return RaiseNP(C, selErr);
  const uint16_t target = d.GateSelector;
  if ((target & 0xFFFC) == 0) return RaiseGP(C, 0);
  tSegmentCache code;
  if (!LoadDescriptor(C, target, code, 0, true)) return;
  const int32_t targetErr = SelectorError(target, 0);
  if (!IsCode(code) || code.DPL > cpl) return RaiseGP(C, targetErr);
  if (!IsPresent(code)) return RaiseNP(C, targetErr);
  const bool big = (d.Flags & SEGF_BIG) != 0;
  const uint32_t offset = big ? d.GateOffset : (d.GateOffset & 0xFFFF);
  // Code with a larger DPL than CPL was refused above, so what is left is the same level,
  // conforming code, or an inner level that needs a stack switch.
  const bool inner = !IsConforming(code) && code.DPL < cpl;
  if (!Call) {
    // A JMP through a gate never changes the privilege.
    if (inner || (!IsConforming(code) && code.DPL != cpl)) return RaiseGP(C, targetErr);
    if (offset > code.Limit) return RaiseGP(C, 0);
    LoadCodeSegment(C, code, target, cpl);
    C->Regs.Set32(X86_EIP, offset);
    NoteContext(C);
    return;
  }
  tStack s = CurrentStack(C);
  const uint16_t oldCS = CS(C).Selector;
  const uint32_t oldEIP = C->Regs.Get32(X86_EIP);
  if (!inner) {
    // The width of the return address follows the gate and not the instruction's operand size,
    // because the routine behind the gate returns with its own size.
    if (!s.Push(C, oldCS, big) || !s.Push(C, oldEIP, big)) return;
    if (offset > code.Limit) return RaiseGP(C, 0);
    CommitStack(C, s);
    LoadCodeSegment(C, code, target, cpl);
    C->Regs.Set32(X86_EIP, offset);
    NoteContext(C);
    return;
  }
  // A call to an inner level: the stack of that level, the caller's stack pointer and its
  // parameters copied onto it, then the return address.
  const uint8_t newCPL = code.DPL;
  uint16_t ss;
  uint32_t esp;
  {
    // The supervisor state ends with this block, so the parameters below are read from the
    // caller's stack with the caller's own rights.
    tSupervisor sv(C);
    if (!TssStackFor(C, newCPL, ss, esp, true)) return;
  }
  if ((ss & 0xFFFC) == 0) return RaiseTS(C, 0);
  tSegmentCache sd;
  if (!CheckStack(C, ss, sd, newCPL, 10, 12, 0)) return;
  tStack n{sd, esp, (sd.Flags & SEGF_BIG) != 0};
  n.Seg.Selector = ss;
  // The gate's size sets the unit: 12 bytes are 3 dwords through a 32-bit gate, 6 bytes are 3
  // words through a 16-bit one. A call gate's count field has five bits, so 31 is the most that
  // must fit into params.
  const int count = d.GateParamBytes / (big ? 4 : 2);
  uint32_t params[32];
  // The parameters are popped from a copy, so s.SP still is the caller's stack pointer when it is
  // pushed below.
  tStack from = s;
  for (int i = 0; i < count; i++)
    if (!from.Pop(C, params[i], big)) return;
  // Pushes onto the inner stack need supervisor rights although CPL is still the caller's, because
  // CS is loaded at the end.
  tSupervisor sv(C);
  if (!n.Push(C, C->Regs.Seg[SEG_SS].Selector, big) || !n.Push(C, s.SP, big)) return;
  // The last parameter goes first, so params[0], the top of the caller's stack, again has the
  // lowest address.
  for (int i = count - 1; i >= 0; i--)
    if (!n.Push(C, params[i], big)) return;
  if (!n.Push(C, oldCS, big) || !n.Push(C, oldEIP, big)) return;
  if (offset > code.Limit) return RaiseGP(C, 0);
  LoadStackSegment(C, sd, ss, newCPL);
  CommitStack(C, n);
  LoadCodeSegment(C, code, target, newCPL);
  C->Regs.Set32(X86_EIP, offset);
  NoteContext(C);
}

// The code segment of a return to privilege RPL (of the popped CS).
bool CheckReturnCode(tX86Core* C, uint16_t Selector, tSegmentCache& D) {
  if ((Selector & 0xFFFC) == 0) {
    RaiseGP(C, 0);
    return false;
  }
  const int rpl = Selector & 3;
  const int32_t err = SelectorError(Selector, 0);
  // A return may stay at its level or go outward. A smaller RPL would give the code more privilege
  // than it has.
  if (rpl < CPL(C)) {
    RaiseGP(C, err);
    return false;
  }
  if (!LoadDescriptor(C, Selector, D, 0, true)) return false;
  if (!IsCode(D) || (IsConforming(D) ? D.DPL > rpl : D.DPL != rpl)) {
    RaiseGP(C, err);
    return false;
  }
  if (!IsPresent(D)) {
    RaiseNP(C, err);
    return false;
  }
  return true;
}

// The common tail of RET far and IRET in protected mode: CS:EIP popped, the stack in S past
// them (and past the flags). To an outer level SS:ESP follow on the stack.
bool ReturnTo(tX86Core* C, tStack& S, uint16_t Selector, uint32_t Offset, uint32_t Imm, bool Size32) {
  tSegmentCache d;
  if (!CheckReturnCode(C, Selector, d)) return false;
  const int rpl = Selector & 3;
  if (!Size32) Offset &= 0xFFFF;
  if (rpl == CPL(C)) {
    if (Offset > d.Limit) {
      RaiseGP(C, 0);
      return false;
    }
    // At the same level Imm drops the parameters once. IRET passes 0 here.
    S.SP = S.Moved(Imm);
    CommitStack(C, S);
    LoadCodeSegment(C, d, Selector, uint8_t(rpl));
    C->Regs.Set32(X86_EIP, Offset);
    return true;
  }
  // The parameters lie between the return address and the outer ESP and SS, so they have to be
  // skipped before those two can be popped.
  S.SP = S.Moved(Imm);
  uint32_t esp, ss;
  if (!S.Pop(C, esp, Size32) || !S.Pop(C, ss, Size32)) return false;
  tSegmentCache sd;
  if ((ss & 0xFFFC) == 0) {
    RaiseGP(C, 0);
    return false;
  }
  if (!CheckStack(C, uint16_t(ss), sd, rpl, 13, 12, 0)) return false;
  if (Offset > d.Limit) {
    RaiseGP(C, 0);
    return false;
  }
  // CS is loaded before NullOuterSegments runs, since that routine compares with the new CPL. All
  // checks are done by this point.
  LoadCodeSegment(C, d, Selector, uint8_t(rpl));
  C->Regs.Set32(X86_EIP, Offset);
  LoadStackSegment(C, sd, uint16_t(ss), uint8_t(rpl));
  tStack n{sd, esp, (sd.Flags & SEGF_BIG) != 0};
  // The parameters were on the outer stack as well, so Imm is released there too: after RET 8 a
  // popped ESP of 0x2000 becomes 0x2008.
  C->Regs.Set32(X86_ESP, n.Moved(Imm));
  NullOuterSegments(C);
  return true;
}

}  // namespace

void ProtectedJumpFar(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32) {
  if (C->CPUMode == 2) return FarReal(C, Selector, Size32 ? Offset : (Offset & 0xFFFF));
  FarTransfer(C, Selector, Offset, Size32, false);
}

void ProtectedCallFar(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32) {
  if (C->CPUMode == 2) {
    tStack s = CurrentStack(C);
    if (!s.Push(C, CS(C).Selector, Size32) || !s.Push(C, C->Regs.Get32(X86_EIP), Size32)) return;
    CommitStack(C, s);
    return FarReal(C, Selector, Size32 ? Offset : (Offset & 0xFFFF));
  }
  FarTransfer(C, Selector, Offset, Size32, true);
}

void ProtectedRetFar(tX86Core* C, uint32_t Imm, bool Size32) {
  tStack s = CurrentStack(C);
  uint32_t ip, cs;
  if (!s.Pop(C, ip, Size32) || !s.Pop(C, cs, Size32)) return;
  if (C->CPUMode == 2) {
    s.SP = s.Moved(Imm);
    CommitStack(C, s);
    return FarReal(C, uint16_t(cs), ip);
  }
  // On failure nothing was committed and an exception is pending, so the context need not be
  // looked at.
  if (ReturnTo(C, s, uint16_t(cs), ip, Imm, Size32)) NoteContext(C);
}

void ProtectedIret(tX86Core* C, bool Size32) {
  const uint32_t old = Flags(C);
  if (C->CPUMode == 2) {
    // With IOPL below 3 the instruction faults before it reads the stack, which lets a
    // virtual-8086 monitor carry it out on the task's behalf.
    if (IOPL(C) < 3) return RaiseGP(C, 0);
    tStack s = CurrentStack(C);
    uint32_t ip, cs, fl;
    if (!s.Pop(C, ip, Size32) || !s.Pop(C, cs, Size32) || !s.Pop(C, fl, Size32)) return;
    if (!Size32) fl = (old & 0xFFFF0000u) | (fl & 0xFFFF);
    // Virtual-8086 code cannot change IOPL, RF, VM or bits 19 and 20; these come from the current
    // flags, whatever was popped.
    fl = (fl & ~0x1B3000u) | (old & 0x1B3000u);
    CommitStack(C, s);
    FarReal(C, uint16_t(cs), ip);
    SetFlags(C, fl);
    return;
  }
  // NT is tested before the stack is read, because a nested task returns through its TSS and its
  // stack has no frame for this IRET.
  if (old & NT) {
    // Back to the task that called or was interrupted: the link in our TSS.
    tSupervisor sv(C);
    uint8_t b[2];
    if ((C->TR.Selector & 0xFFFC) == 0) return RaiseGP(C, 0);
    int r = SystemAccess(C, C->TR.Base, 2, b, false);
    if (r != 0) {
      if (r == 2) RaiseTS(C, SelectorError(C->TR.Selector, 0));
      return;
    }
    tSegmentCache t;
    if (!TaskTarget(C, Get16(b), t, true, 0)) return;
    TaskSwitch(C, t, TK_IRET);
    return;
  }
  tStack s = CurrentStack(C);
  uint32_t ip, cs, fl;
  if (!s.Pop(C, ip, Size32) || !s.Pop(C, cs, Size32) || !s.Pop(C, fl, Size32)) return;
  if (!Size32) fl = (old & 0xFFFF0000u) | (fl & 0xFFFF);
  // CPL is captured before ReturnTo, which may change it. The rules for IOPL and IF depend on the
  // level that executes the IRET.
  const uint8_t cpl = CPL(C);
  if ((fl & VM) && Size32 && cpl == 0) {
    // Into virtual-8086 mode: the whole frame of an interrupt that left it.
    uint32_t esp, ss, es, ds, fs, gs;
    if (!s.Pop(C, esp, true) || !s.Pop(C, ss, true) || !s.Pop(C, es, true) || !s.Pop(C, ds, true) ||
        !s.Pop(C, fs, true) || !s.Pop(C, gs, true))
      return;
    C->Regs.Set32(X86_EFLAGS, (old & ~C->FlagsMask) | (fl & C->FlagsMask) | 2);
    // Entering the mode cuts EIP and ESP to 16 bits, so both are written afterwards; ESP receives
    // all 32 bits of the frame.
    EnterV86Mode(C, false);
    C->Regs.Set32(X86_EIP, ip & 0xFFFF);
    // The array is indexed by the SEG_ constants in the loop below, so its order must follow
    // theirs and not the order in which the values were popped.
    const uint16_t sels[6] = {uint16_t(cs), uint16_t(ss), uint16_t(ds), uint16_t(es), uint16_t(fs), uint16_t(gs)};
    for (int r = SEG_CS; r <= SEG_GS; r++) LoadV86Segment(C, r, sels[r]);
    C->Regs.Set32(X86_ESP, esp);
    C->CurOffset = 0x7FFFFFFF;
    C->IntShadow = 0xFF;
    NoteContext(C);
    if (fl & TF) RaiseException(C, PV_RETRANSLATE, -1);
    return;
  }
  // IOPL changes only at CPL 0, IF only at a level IOPL allows; VM never from here.
  uint32_t keep = VM | 0x180000;
  // At CPL 3 with IOPL 0 both lines apply, so the popped IOPL and IF are ignored without a fault.
  if (cpl > 0) keep |= 0x3000;
  if (cpl > IOPL(C)) keep |= IF;
  fl = (fl & ~keep) | (old & keep);
  // The flags change only after the return has succeeded; otherwise a fault would restart the IRET
  // with flags already replaced.
  if (!ReturnTo(C, s, uint16_t(cs), ip, 0, Size32)) return;
  SetFlags(C, fl);
  NoteContext(C);
}

// Selector instructions and the other routines of protected mode ----------------------------

namespace {

inline void SetZF(tX86Core* C, bool On) {
  uint32_t f = Flags(C);
  C->Regs.Set32(X86_EFLAGS, On ? (f | 0x40) : (f & ~0x40u));
}

// The register of a ModRM reg field (AX CX DX BX SP BP SI DI).
void SetRegByEncoding(tX86Core* C, uint32_t Enc, uint32_t V, bool Size32) {
  // The mask drops the operand-size bit that callers keep at 16 in the same argument. A 16-bit
  // write leaves the high half of the register alone.
  int r = RegOrder[Enc & 7];
  if (Size32) C->Regs.Set32(r, V);
  else C->Regs.Set16(r, uint16_t(V));
}

// The descriptor of a selector for LAR, LSL, VERR and VERW: never a fault for the selector
// itself (a page fault on the table still is one).
bool Inspect(tX86Core* C, uint16_t Selector, tSegmentCache& D) {
  if ((Selector & 0xFFFC) == 0) return false;
  int32_t pv = C->PendingVector, pe = C->PendingError;
  if (LoadDescriptor(C, Selector, D, 0, true)) return true;
  // A page fault stays pending, so callers must look at PendingVector before they treat false as
  // an unusable selector.
  if (C->PendingVector != 14) {
    C->PendingVector = pv;
    C->PendingError = pe;
  }
  return false;
}

// Arguments: selector, the destination's reg field | 32-bit operand << 4.
void Lar(uint32_t Selector, uint32_t Dest) {
  tX86Core* C = Core();
  tSegmentCache d;
  bool ok = Inspect(C, uint16_t(Selector), d);
  // With an exception pending neither ZF nor the destination may change, as the instruction runs
  // again after the handler.
  if (C->PendingVector >= 0 && C->PendingVector < PV_RETRANSLATE) return;
  const uint8_t type = d.Descriptor[5] & 0x1F;
  static const bool SystemOK[16] = {false, true, true, true, true, true, false, false,
                                    false, true, false, true, true, false, false, false};
  // Bit 4 marks a code or data segment, which qualifies by itself. System types go through the
  // table, where interrupt and trap gates (6, 7, 14 and 15) are refused.
  ok = ok && ((type & 0x10) || SystemOK[type & 15]);
  SetZF(C, ok);
  // The mask keeps the access byte and the upper four attribute bits. Access byte 0xFA with 0xCF
  // after it gives 0x00C0FA00, and 0xFA00 with a 16-bit operand.
  if (ok) SetRegByEncoding(C, Dest, Get32(d.Descriptor + 4) & 0x00F0FF00u, (Dest & 16) != 0);
}

void Lsl(uint32_t Selector, uint32_t Dest) {
  tX86Core* C = Core();
  tSegmentCache d;
  bool ok = Inspect(C, uint16_t(Selector), d);
  if (C->PendingVector >= 0 && C->PendingVector < PV_RETRANSLATE) return;
  // Gates have no limit, so they clear ZF and leave the destination as it was.
  ok = ok && (d.Flags & (SEGF_CODE | SEGF_DATA | SEGF_LDT | SEGF_TSS)) != 0;
  SetZF(C, ok);
  if (!ok) return;
  // The expanded limit, also of a segment that is not present.
  uint32_t limit = Get16(d.Descriptor) | uint32_t(d.Descriptor[6] & 15) << 16;
  // With the granularity bit the limit counts 4 KB pages and the low 12 bits are ones: 0 becomes
  // 0xFFF and 0xFFFFF becomes 0xFFFFFFFF.
  if (d.Descriptor[6] & 0x80) limit = limit << 12 | 0xFFF;
  SetRegByEncoding(C, Dest, limit, (Dest & 16) != 0);
}

// VERR (Write 0) and VERW (1): the type, and the privilege of data and non-conforming code.
void Verify(uint32_t Selector, uint32_t Write) {
  tX86Core* C = Core();
  tSegmentCache d;
  bool ok = Inspect(C, uint16_t(Selector), d);
  if (C->PendingVector >= 0 && C->PendingVector < PV_RETRANSLATE) return;
  if (ok) {
    bool code = IsCode(d), data = (d.Flags & SEGF_DATA) != 0;
    // Code segments cannot be written through in protected mode, so VERW accepts data alone, while
    // VERR also takes readable code.
    if (Write) ok = data && (d.Flags & SEGF_WRITABLE);
    else ok = data || (code && (d.Flags & SEGF_READABLE));
    bool checked = data || (code && !IsConforming(d));
    if (ok && checked && (d.DPL < CPL(C) || d.DPL < (Selector & 3))) ok = false;
  }
  SetZF(C, ok);
}

void Lldt(uint32_t Selector) {
  tX86Core* C = Core();
  if (SystemAllowed(C)) LoadLDTR(C, uint16_t(Selector));
}

void Ltr(uint32_t Selector) {
  tX86Core* C = Core();
  if (SystemAllowed(C)) LoadTR(C, uint16_t(Selector));
}

// POP into a segment register: the stack moves only when the load succeeds.
void PopSegment(uint32_t S, uint32_t Size32) {
  tX86Core* C = Core();
  tStack s = CurrentStack(C);
  uint32_t v;
  if (!s.Pop(C, v, Size32 != 0)) return;
  if (!LoadSegment(C, int(S), uint16_t(v))) return;
  // When SS itself is popped, s still has the width and pointer of the old stack, so the new ESP
  // is worked out from the stack the value came from.
  CommitStack(C, s);
  NoteContext(C);
}

// LES, LDS, LSS, LFS, LGS: the offset and then the selector in Temp.
void LoadFarPointer(uint32_t S, uint32_t Dest) {
  tX86Core* C = Core();
  const bool size32 = (Dest & 16) != 0;
  const uint8_t* t = C->Temp;
  uint16_t sel = size32 ? Get16(t + 4) : Get16(t + 2);
  // The segment is loaded first, so a refused selector leaves the destination register as it was.
  if (!LoadSegment(C, int(S), sel)) return;
  SetRegByEncoding(C, Dest, size32 ? Get32(t) : Get16(t), size32);
  NoteContext(C);
}

void LoadSegmentRoutine(uint32_t S, uint32_t Selector) {
  tX86Core* C = Core();
  if (LoadSegment(C, int(S), uint16_t(Selector))) NoteContext(C);
}

void Invlpg() {
  tX86Core* C = Core();
  // Real mode has no privilege levels and skips the check; elsewhere CPL 0 is required.
  if (C->CPUMode != 0 && CPL(C) != 0) return RaiseGP(C, 0);
  // The routine receives no address, so the whole TLB is dropped and not a single page.
  FlushTLB(C);
  C->CurOffset = 0x7FFFFFFF;  // the code's own page may have moved
}

}  // namespace

void InstallProtectedRoutines(tX86Core* C) {
  // The cast drops the signature, so whatever calls a routine through this table must pass exactly
  // its arguments: two for most, one for Lldt and Ltr, none for Invlpg.
  auto set = [&](int Id, auto* Fn) { C->Routines[Id] = reinterpret_cast<void*>(Fn); };
  set(RR_LAR, &Lar);
  set(RR_LSL, &Lsl);
  set(RR_VERIFY, &Verify);
  set(RR_LLDT, &Lldt);
  set(RR_LTR, &Ltr);
  set(RR_POPSEG, &PopSegment);
  set(RR_LOADFAR, &LoadFarPointer);
  set(RR_LOADSEG, &LoadSegmentRoutine);
  set(RR_INVLPG, &Invlpg);
}

}  // namespace CPU_X86
