// String instructions: MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS with and without REP.
//
// A repeated instruction runs as many iterations per dispatch as the cycle budget pays for (the
// iterations charged up front), then moves EIP back onto itself while the count is not used
// up, so interrupts and the end of a slice come between dispatches.
#include <cstring>

#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

enum tStrOp : uint32_t { STR_MOVS, STR_CMPS, STR_STOS, STR_LODS, STR_SCAS, STR_INS, STR_OUTS };

struct tStringStep {
  tX86Core* C;
  uint32_t Op, Bytes;
  bool Addr32;
  tSegmentCache* Src;
  int32_t Step;  // +Bytes or -Bytes by DF

  uint32_t Get(int R) const { return Addr32 ? C->Regs.Get32(R) : C->Regs.Get16(R); }
  void AdvanceBy(int R, uint32_t N) {
    uint32_t by = uint32_t(Step) * N;
    if (Addr32) C->Regs.Set32(R, C->Regs.Get32(R) + by);
    else C->Regs.Set16(R, uint16_t(C->Regs.Get16(R) + by));
  }
  void Advance(int R) {
    if (Addr32) C->Regs.Set32(R, C->Regs.Get32(R) + uint32_t(Step));
    else C->Regs.Set16(R, uint16_t(C->Regs.Get16(R) + Step));
  }
  uint32_t Value(const uint8_t* B) const {
    return Bytes == 1 ? B[0] : Bytes == 2 ? uint32_t(B[0] | B[1] << 8)
                                          : uint32_t(B[0] | B[1] << 8 | B[2] << 16) | uint32_t(B[3]) << 24;
  }

  // The flags of a CMP of A with B (the host's arithmetic, six flags).
  void Compare(uint32_t A, uint32_t B) {
    uint32_t bits = Bytes * 8;
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t sign = 1u << (bits - 1);
    a = A & mask;
    b = B & mask;
    uint32_t d = (a - b) & mask;
    uint32_t f = 0;
    if (a < b) f |= F_CF;
    if (!__builtin_parity(d & 0xFF)) f |= F_PF;
    if ((a ^ b ^ d) & 0x10) f |= F_AF;
    if (d == 0) f |= F_ZF;
    if (d & sign) f |= F_SF;
    if ((a ^ b) & (a ^ d) & sign) f |= F_OF;
    C->Regs.Set32(X86_EFLAGS, (Flags(C) & ~F_ARITH) | f);
  }
  uint32_t a = 0, b = 0;

  // How many elements from offset Off of segment S lie in plain memory, at most Max: within
  // RAM, in pages of an allowed kind, without leaving the 64 KB of the offset or the current
  // 1 KB page. P gets the host address of the first.
  uint32_t Room(tSegmentCache* S, uint32_t Off, bool Write, uint32_t Max, uint8_t*& P) const {
    if (C->PagingOn || !C->RAM || !C->PageKinds) return 0;
    // The highest offset the elements may reach: 16-bit offsets wrap at 64 KB, real mode on
    // the 286 and later checks the segment's limit (the memory routines raise past it).
    uint64_t maxOff = Addr32 ? 0xFFFFFFFFull : 0xFFFFull;
    if (C->CPUMode != 1 && !Is8086(C) && S->Limit < maxOff) maxOff = S->Limit;
    if (uint64_t(Off) + Bytes - 1 > maxOff) return 0;
    uint32_t phys = (S->Base + Off) & C->AddressMask;
    if (uint64_t(phys) + Bytes > uint64_t(uint32_t(C->RAMSize))) return 0;
    uint8_t kind = C->PageKinds[phys >> 10];
    if (Write ? kind != 0 : (kind & ~9) != 0) return 0;
    uint32_t inPage = phys & 1023, n;
    uint64_t inSeg;
    if (Step > 0) {
      n = inPage + Bytes <= 1024 ? (1024 - inPage) / Bytes : 0;
      inSeg = (maxOff + 1 - Off) / Bytes;
    } else {
      n = inPage + Bytes <= 1024 ? inPage / Bytes + 1 : 0;
      inSeg = Off / Bytes + 1;
    }
    if (inSeg < n) n = uint32_t(inSeg);
    P = C->RAM + phys;
    return n < Max ? n : Max;
  }

  // Up to Max iterations straight on RAM (0 when the next one needs the memory routines).
  // Ended: a REPE/REPNE condition stopped the string.
  uint32_t Direct(uint32_t Max, uint32_t Rep, bool& Ended) {
    if (Op == STR_INS || Op == STR_OUTS) return 0;  // the ports see every element
    tSegmentCache* es = &C->Regs.Seg[SEG_ES];
    uint8_t *s = nullptr, *d = nullptr;
    uint32_t k = Max;
    bool src = Op == STR_MOVS || Op == STR_CMPS || Op == STR_LODS;
    bool dst = Op != STR_LODS;
    if (src) k = Room(Src, Get(X86_ESI), false, k, s);
    if (dst && k) k = Room(es, Get(X86_EDI), Op == STR_MOVS || Op == STR_STOS, k, d);
    if (!k) return 0;
    int32_t step = Step;
    uint32_t done = k;
    switch (Op) {
      case STR_MOVS:
        for (uint32_t i = 0; i < k; i++, s += step, d += step)
          for (uint32_t b = 0; b < Bytes; b++) d[b] = s[b];
        break;
      case STR_STOS: {
        const uint8_t* v = C->Regs.Slot[X86_EAX];
        if (Bytes == 1) {
          std::memset(step > 0 ? d : d - (k - 1), v[0], k);
        } else if (Bytes == 2) {
          uint8_t lo = v[0], hi = v[1];
          for (uint32_t i = 0; i < k; i++, d += step) {
            d[0] = lo;
            d[1] = hi;
          }
        } else {
          uint8_t b0 = v[0], b1 = v[1], b2 = v[2], b3 = v[3];
          for (uint32_t i = 0; i < k; i++, d += step) {
            d[0] = b0;
            d[1] = b1;
            d[2] = b2;
            d[3] = b3;
          }
        }
        break;
      }
      case STR_LODS:
        std::memcpy(C->Regs.Slot[X86_EAX], s + int32_t(k - 1) * step, Bytes);
        break;
      default: {  // CMPS, SCAS
        uint32_t acc = C->Regs.Get32(X86_EAX);
        uint32_t i = 0;
        // SCAS has no source: only CMPS steps one (a step on a null pointer is undefined).
        for (; i < k; i++, d += step) {
          uint32_t a = Op == STR_CMPS ? Value(s + int32_t(i) * step) : acc;
          uint32_t b = Value(d);
          uint32_t mask = Bytes == 4 ? 0xFFFFFFFFu : (1u << (Bytes * 8)) - 1;
          bool equal = ((a ^ b) & mask) == 0;
          if ((Rep == 1 && !equal) || (Rep == 2 && equal) || i + 1 == k) {
            Compare(a, b);
            Ended = (Rep == 1 && !equal) || (Rep == 2 && equal);
            break;
          }
        }
        done = i + 1;
        break;
      }
    }
    if (src) AdvanceBy(X86_ESI, done);
    if (dst) AdvanceBy(X86_EDI, done);
    return done;
  }

  // One iteration; false when an access faulted. The 286 leaves SI and DI stepped even then,
  // as its single-step records show.
  bool Once() {
    uint8_t s[4] = {}, d[4] = {};
    tSegmentCache* es = &C->Regs.Seg[SEG_ES];
    bool steppedOnFault = Is286(C);
    switch (Op) {
      case STR_MOVS: {
        bool ok = SegRead(C, Src, Get(X86_ESI), int(Bytes), s);
        if (ok || steppedOnFault) Advance(X86_ESI);
        if (!ok) return false;
        ok = SegWrite(C, es, Get(X86_EDI), int(Bytes), s);
        if (ok || steppedOnFault) Advance(X86_EDI);
        return ok;
      }
      case STR_CMPS: {
        // The 286 reads the destination first.
        bool ok;
        if (steppedOnFault) {
          ok = SegRead(C, es, Get(X86_EDI), int(Bytes), d);
          Advance(X86_EDI);
          if (!ok) return false;
          ok = SegRead(C, Src, Get(X86_ESI), int(Bytes), s);
          Advance(X86_ESI);
          if (!ok) return false;
        } else {
          if (!SegRead(C, Src, Get(X86_ESI), int(Bytes), s)) return false;
          Advance(X86_ESI);
          if (!SegRead(C, es, Get(X86_EDI), int(Bytes), d)) return false;
          Advance(X86_EDI);
        }
        Compare(Value(s), Value(d));
        return true;
      }
      case STR_STOS: {
        bool ok = SegWrite(C, es, Get(X86_EDI), int(Bytes), C->Regs.Slot[X86_EAX]);
        if (ok || steppedOnFault) Advance(X86_EDI);
        return ok;
      }
      case STR_LODS: {
        bool ok = SegRead(C, Src, Get(X86_ESI), int(Bytes), s);
        if (ok || steppedOnFault) Advance(X86_ESI);
        if (!ok) return false;
        for (uint32_t k = 0; k < Bytes; k++) C->Regs.Slot[X86_EAX][k] = s[k];
        return true;
      }
      case STR_SCAS: {
        bool ok = SegRead(C, es, Get(X86_EDI), int(Bytes), d);
        if (ok || steppedOnFault) Advance(X86_EDI);
        if (!ok) return false;
        Compare(C->Regs.Get32(X86_EAX), Value(d));
        return true;
      }
      case STR_INS: {
        BringCyclesUpToDate(C);
        uint16_t port = C->Regs.Get16(X86_EDX);
        for (uint32_t k = 0; k < Bytes; k++) {
          s[k] = 0xFF;
          if (C->Bus && C->Bus->PortIn) C->Bus->PortIn(C, uint16_t(port + k), s[k]);
        }
        bool ok = SegWrite(C, es, Get(X86_EDI), int(Bytes), s);
        if (ok || steppedOnFault) Advance(X86_EDI);
        return ok;
      }
      default: {  // OUTS
        bool ok = SegRead(C, Src, Get(X86_ESI), int(Bytes), s);
        if (ok || steppedOnFault) Advance(X86_ESI);
        if (!ok) return false;
        BringCyclesUpToDate(C);
        uint16_t port = C->Regs.Get16(X86_EDX);
        for (uint32_t k = 0; k < Bytes; k++)
          if (C->Bus && C->Bus->PortOut) C->Bus->PortOut(C, uint16_t(port + k), s[k]);
        return true;
      }
    }
  }
};

const int SegByIndex[6] = {SEG_CS, SEG_SS, SEG_DS, SEG_ES, SEG_FS, SEG_GS};

// (op | bytes << 4 | addr32 << 7 | rep << 8 | source segment << 12); rep 1: REP/REPE, 2: REPNE.
void StringRoutine(uint32_t Code) {
  tX86Core* C = Core();
  tStringStep st{C, Code & 15, (Code >> 4) & 7, (Code & 0x80) != 0, &C->Regs.Seg[SegByIndex[(Code >> 12) & 7]], 0};
  st.Step = (Flags(C) & F_DF) ? -int32_t(st.Bytes) : int32_t(st.Bytes);
  uint32_t rep = (Code >> 8) & 3;
  if (!rep) {
    st.Once();
    return;
  }
  tX86Registers& r = C->Regs;
  uint16_t len = C->CurEntry ? C->CurEntry->Length : 1;
  bool code32 = (r.Seg[SEG_CS].Flags & SEGF_BIG) != 0;
  auto rewind = [&]() {
    if (code32) r.Set32(X86_EIP, r.Get32(X86_EIP) - len);
    else r.Set16(X86_EIP, uint16_t(r.Get16(X86_EIP) - len));
  };
  uint32_t count = st.Addr32 ? r.Get32(X86_ECX) : r.Get16(X86_ECX);
  if (count == 0) return;
  C->IntShadow = 0xFF;
  if (C->BudgetLeft <= 0) {
    rewind();
    C->CurOffset -= len;
    return;
  }
  uint32_t per = C->CurEntry && C->CurEntry->ExtraCycles ? C->CurEntry->ExtraCycles : 1;
  uint32_t n = uint32_t(C->BudgetLeft) / per;
  bool batch = st.Op != STR_INS && st.Op != STR_OUTS;
  if (n == 0 || !batch || (Flags(C) & F_TF)) n = 1;
  if (n > count) n = count;
  bool conditional = st.Op == STR_CMPS || st.Op == STR_SCAS;
  uint32_t done = 0;
  bool faulted = false, ended = false;
  while (done < n) {
    uint32_t direct = st.Direct(n - done, rep, ended);
    if (direct) {
      done += direct;
      count -= direct;
      if (ended) break;
      continue;
    }
    if (!st.Once()) {
      // The 286 counts the faulting iteration too, as its single-step records show.
      if (Is286(C)) count--;
      faulted = true;
      break;
    }
    done++;
    count--;
    if (conditional) {
      bool zf = (Flags(C) & F_ZF) != 0;
      if ((rep == 1 && !zf) || (rep == 2 && zf)) {
        ended = true;
        break;
      }
    }
    // An iteration wrote into this block's translated code: the rest comes from a new one.
    if (C->PendingVector >= 0) break;
  }
  C->BudgetLeft -= int32_t(done * per);
  if (st.Addr32) r.Set32(X86_ECX, count);
  else r.Set16(X86_ECX, uint16_t(count));
  if (faulted) {
    // EIP on the instruction, the count as the completed iterations leave it.
    rewind();
    return;
  }
  if (count != 0 && !ended) {
    rewind();
    C->CurOffset -= len;
  }
}

}  // namespace

void InstallStringRoutines(tX86Core* C) { C->Routines[RR_STRING] = reinterpret_cast<void*>(&StringRoutine); }

void tTranslator::TranslateString(uint8_t Op) {
  static const uint8_t OpOf[16] = {0, 0, 0, 0, STR_MOVS, STR_MOVS, STR_CMPS, STR_CMPS,
                                   0, 0, STR_STOS, STR_STOS, STR_LODS, STR_LODS, STR_SCAS, STR_SCAS};
  uint32_t op, bytes;
  if (Op >= 0x6C && Op <= 0x6F) {
    op = Op < 0x6E ? STR_INS : STR_OUTS;
  } else {
    op = OpOf[Op & 15];
  }
  bytes = (Op & 1) ? (OpSize32 ? 4 : 2) : 1;
  int srcIndex = int(DataSeg - &C->Regs.Seg[0]);
  uint32_t rep = Rep == 0xF3 ? 1 : Rep == 0xF2 ? 2 : 0;
  // MOVS, STOS, LODS, INS and OUTS repeat alike under either prefix.
  if (rep == 2 && op != STR_CMPS && op != STR_SCAS) rep = 1;
  uint32_t code = op | bytes << 4 | (AddrSize32 ? 0x80u : 0u) | rep << 8 | uint32_t(srcIndex) << 12;
  if (!rep && (op == STR_LODS || op == STR_STOS)) {
    // In line: one access, then SI or DI stepped by the direction flag (on a fault too on the
    // 286, as its single-step records show).
    Charge(Row, 0);
    tSize s = SizeOf(int(bytes));
    int index = op == STR_LODS ? X86_ESI : X86_EDI;
    if (AddrSize32) H.Mov(S32, RSI, Slot(index));
    else H.Movzx(S32, RSI, S16, Slot(index));
    tMem acc = Slot(X86_EAX);
    auto load = [&](tEmitter& e, const tMem& x) {
      e.Mov(s, RAX, x);
      StoreReg(e, acc, int(bytes), RAX);
    };
    auto store = [&](tEmitter& e, const tMem& x) {
      e.Mov(s, RAX, acc);
      e.Mov(s, x, RAX);
    };
    auto step = [&](tEmitter& e, bool hot) {
      if (hot) {
        // DF is almost always clear: the step down is out of line.
        tLabel down, back;
        e.TestImm(S8, FlagsAt(1), F_DF >> 8);
        e.Jcc(CC_NE, down);
        e.MovImm(S32, RDX, bytes);
        e.Bind(back);
        AddToReg(e, Slot(index), AddrSize32 ? 4 : 2, RDX);
        K.Bind(down);
        K.MovImm(S32, RDX, uint32_t(-int32_t(bytes)));
        K.Jmp(back);
        return;
      }
      e.Mov(S8, RDX, FlagsAt(1));
      e.Shift(SH_SHR, S8, RDX, 3);  // CF := DF
      e.Alu(ALU_SBB, S32, RDX, RDX);
      tMem m;  // EDX := bytes - 2 x bytes x DF
      m.Index = RDX;
      m.Scale = uint8_t(bytes == 1 ? 1 : bytes == 2 ? 2 : 3);
      m.Disp = int32_t(bytes);
      e.Lea(S32, RDX, m);
      AddToReg(e, Slot(index), AddrSize32 ? 4 : 2, RDX);
    };
    TailOnFault = Is286(C);
    if (op == STR_LODS) AccessAt(DataSeg, int(bytes), ACC_READ, load, step, !AddrSize32);
    else AccessAt(&C->Regs.Seg[SEG_ES], int(bytes), ACC_WRITE, store, step, !AddrSize32);
    TailOnFault = false;
    return;
  }
  if (!rep) {
    Charge(Row, 0);
    CallRoutine(RR_STRING, code, 0, 0, 1);
    CheckExit();
    return;
  }
  Charge(Row, 2);
  SyncEnd();
  CallRoutine(RR_STRING, code, 0, 0, 1);
  H.Ret();
  EndsBlock = true;
}

}  // namespace CPU_X86
