// TranslateBlock and the one-byte opcode map.
//
// The first execution of a block is its translation: each guest instruction runs right after
// its code is emitted (behind it a temporary RET), so the translator sees the state the next
// instruction will see, and a block stops when an instruction wrote into its own bytes.
#include <cstring>

#include "x86/CPU_X86_Translate.h"
#include "x86/CPU_X86_Protected.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

// Splits a region's code area between the two emitters: five eighths for hot code from the front,
// the rest for cold code behind it. The mask rounds the border down to a multiple of 64, and
// TranslateBlock must use the same value each time, since ColdUsed counts from this border.
inline uint32_t HotBytes() { return (CacheRegionBytes * 5 / 8) & ~63u; }

// Applies to the 8086 alone. TranslateOne gives up collecting prefixes once this many bytes are
// fetched, and the next instruction starts with the bytes that follow.
constexpr int MaxPrefixRun = 128;

// The four prefixes every model knows. Bits 3 and 4 of the byte give the index into SegByEnc: 2E
// >> 3 is 5, and 5 & 3 is 1, which is CS. FS and GS (64, 65) are tested apart because they need a
// 386.
inline bool IsSegPrefix(uint8_t B) { return B == 0x26 || B == 0x2E || B == 0x36 || B == 0x3E; }

// The segment caches by their encoding ES, CS, SS, DS, FS, GS.
const int SegByEnc[6] = {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS};

// A peek at code bytes that raises nothing (the chaining look-ahead).
bool PeekCode(tX86Core* C, uint32_t Offset, uint8_t& V) {
  // A failed read leaves an exception in these two fields. The look-ahead may reach bytes the
  // guest never executes, so the old values are put back and the failure is told by the return
  // value alone.
  int32_t pv = C->PendingVector, pe = C->PendingError;
  bool ok = SegRead8(C, &C->Regs.Seg[SEG_CS], Offset, V);
  C->PendingVector = pv;
  C->PendingError = pe;
  return ok;
}

// Declared ahead because InstallTranslator, outside the unnamed namespace, takes its address
// before the definition.
void TranslateBlock();

// Writes EIP in the width of the code segment. For 16-bit code the value is cut first, so ip -
// pending may go below zero and still give the right offset: 1 - 3 becomes FFFE.
void SetSlotEIP(tX86Core* C, bool Code32, uint32_t V) {
  if (Code32) C->Regs.Set32(X86_EIP, V);
  else C->Regs.Set16(X86_EIP, uint16_t(V));
}

}  // namespace

void InstallTranslator(tX86Core* C) { C->Routines[RT_TRANSLATE] = reinterpret_cast<void*>(&TranslateBlock); }

namespace {

// Translates and runs the block that begins at CurEntry. Each turn of the inner loop emits one
// instruction, decides whether the block can go on behind it, then runs what was emitted. Going on
// means running it with a throw-away ending, which the next instruction overwrites; stopping means
// writing a real ending and committing the space.
void TranslateBlock() {
  tX86Core* C = Core();
  // The second pass is for one case: the first instruction of the block did not fit, so a region
  // was mapped anew. Every other way out returns from within or leaves retry false.
  for (int attempt = 0; attempt < 2; attempt++) {
    tCPU_Cache* R = C->CurRegion;
    uint32_t hotEnd = HotBytes();
    // Both halves need room for at least one worst-case instruction before a block is begun.
    // MapRegion can change CurRegion, so R is read again after it.
    if (hotEnd - R->CodeUsed < StepHot || (CacheRegionBytes - hotEnd) - R->ColdUsed < StepCold) {
      MapRegion(C);
      R = C->CurRegion;
    }
    uint8_t* area = R->Code();
    tTranslator T(C);
    // Hot and cold code of successive blocks grow side by side in the two halves, each starting
    // where the last committed block ended. The limits make an emitter set Overflow instead of
    // running into its neighbour.
    T.H.Reset(area + R->CodeUsed, area + hotEnd);
    T.K.Reset(area + hotEnd + R->ColdUsed, area + CacheRegionBytes);
    tCacheEntry* E = C->CurEntry;
    T.Head = E;
    T.Region = R;
    tSegmentCache& cs = C->Regs.Seg[SEG_CS];
    T.Code32 = (cs.Flags & SEGF_BIG) != 0;
    // Flag state is sampled once, at the block's start. 2A keeps bits 1, 3 and 5 of the low flag
    // byte, the ones that hold no arithmetic flag.
    uint32_t flags = Flags(C);
    T.TrapAtStart = (flags & F_TF) != 0;
    T.FlagConst = uint8_t(flags & 0x2A);
    // Memory cannot fault only on an 8086 without paging whose RAM covers every address the mask
    // can produce: mask FFFFF with 100000 bytes of RAM passes, one byte less does not.
    T.MemoryCanFault = !(Is8086(C) && !C->PagingOn && C->RAM && uint64_t(C->AddressMask) < uint64_t(C->RAMSize));
    // What the entry held before translation. It is restored when nothing fits, and it also serves
    // to recognise a following entry that is in the same untranslated state.
    void* saved = E->Code;
    // The block is made for the context the code runs in now; entered in another, it is
    // translated again in its place.
    C->BuiltContext = CurrentContext(C);
    // Every entry into the block passes this check first: the field as it is at run time against
    // the value baked in now. On a mismatch the cold path puts the translate stub back into the
    // entry and jumps to it. The stub's address goes through uint32_t, so it must lie low enough
    // to survive the cut.
    uint8_t* blockStart = T.H.Ptr;
    {
      tLabel other;
      T.H.AluImm(ALU_CMP, S32, T.Field(&C->BuiltContext), C->BuiltContext);
      T.H.Jcc(CC_NE, other);
      T.K.Bind(other);
      T.K.MovImm(S64, T.Field(&E->Code), uint32_t(reinterpret_cast<uintptr_t>(C->TranslateStub)));
      T.K.JmpTo(C->TranslateStub);
    }
    T.BlockStart = blockStart;
    // Set before anything runs, because the comparison with blockStart after each run is how a
    // write into this very block is noticed.
    E->Code = blockStart;
    E->Cycles = 0;
    E->ExtraCycles = 0;
    E->Length = 0;
    // With TF set a block holds one instruction, so that the trap at the end of TranslateBlock
    // comes after each one.
    bool chainAllowed = !T.TrapAtStart;
    // LowOffset and HighOffset bracket the entries of the region that hold translations. The low
    // end is known now, the high end only when commit knows the length.
    if (E->Offset < R->LowOffset) R->LowOffset = E->Offset;
    E->Head = E;

    // Makes the emitted code permanent; until then the next block would be written over it. The
    // last covered byte is Offset + Length - 1 (offset 10, length 3 gives 12), or Offset itself
    // for an empty block, and is clamped because an instruction may run past the region's last
    // entry. A block costs at least one cycle.
    auto commit = [&]() {
      R->CodeUsed = uint32_t(T.H.Ptr - area);
      R->ColdUsed = uint32_t(T.K.Ptr - (area + hotEnd));
      uint32_t last = uint32_t(E->Offset) + E->Length - (E->Length ? 1 : 0);
      if (last >= CacheRegionEntries) last = CacheRegionEntries - 1;
      if (last > R->HighOffset) R->HighOffset = uint16_t(last);
      if (E->Cycles == 0) E->Cycles = 1;
    };

    uint32_t ip = C->Regs.Get32(X86_EIP);
    if (!T.Code32) ip &= 0xFFFF;
    // How many bytes the stored EIP trails behind ip. Instructions in a chain need not each update
    // EIP: the lag is carried on, and SlotDelta passes it to the translator with its sign turned.
    int32_t pending = 0;
    bool retry = false, transient = false;
    const uint32_t csBase = cs.Base;
    // The block ends before the instruction being translated (whose code is not run now).
    auto endBefore = [&]() {
      T.Flush();
      T.AdjustEIP(T.H, pending);
      T.EndFPUNow();
      T.H.Ret();
      commit();
    };

    for (;;) {
      // Everything needed to undo one instruction. Both rollbacks below must restore the emitter
      // positions, the pending flags, the FPU state and, where the charge is to vanish, the two
      // cycle counts.
      uint8_t* hotMark = T.H.Ptr;
      uint8_t* coldMark = T.K.Ptr;
      const bool fpuBefore = T.FPULoaded;
      uint32_t pendingBefore = T.Pending;
      T.FlagsDone = false;
      T.Stashed = 0;
      T.StartIP = ip;
      T.Len = 0;
      T.SlotDelta = -pending;
      T.StepCode = T.H.Ptr;
      T.Form = 0;
      T.EACycles = 0;
      T.EndsBlock = T.Raised = T.NoTrap = T.NoChain = false;
      uint16_t cyclesBefore = E->Cycles, extraBefore = E->ExtraCycles;
      C->TranslateCount++;
      // Can come back in three ways: translated, raised on purpose (Raised set), or stopped by a
      // failed fetch, which shows as a pending vector without Raised.
      T.TranslateOne();
      if (C->PendingVector >= 0 && !T.Raised) {
        // The instruction's bytes could not be fetched: it raises that fault when it runs.
        int32_t v = C->PendingVector, err = C->PendingError;
        // The fault is taken out of the record first, since RaiseNow emits code that raises it
        // when the block runs; the half-made code is dropped so that the raise stands in its
        // place.
        C->PendingVector = PV_NONE;
        C->PendingError = -1;
        T.H.Ptr = hotMark;
        T.K.Ptr = coldMark;
        T.Pending = pendingBefore;
        T.Stashed = 0;
        T.FlagsDone = false;
        T.EndsBlock = false;
        T.FPULoaded = fpuBefore;
        if (v == 14) {
          // A page that is not there yet: the handler may map it, so the fault is not made
          // part of the translation. The block ends before the instruction; an instruction
          // that begins a block raises now and is translated again when it comes back.
          E->Cycles = cyclesBefore;
          E->ExtraCycles = extraBefore;
          if (E->Length != 0) return endBefore();
          // Only the very first instruction gets here with a page fault. Its raising code is run
          // once and the entry then goes back to the translate stub.
          transient = true;
        }
        T.RaiseNow(v, err);
      }
      // Emitters refuse to write past their limit, so the code of this instruction is incomplete
      // and must never run. Overflow is cleared before rolling back, because endBefore still has
      // to emit an ending.
      if (T.H.Overflow || T.K.Overflow) {
        // Refused, not written: the block ends before this instruction.
        T.H.Overflow = T.K.Overflow = false;
        T.H.Ptr = hotMark;
        T.K.Ptr = coldMark;
        E->Cycles = cyclesBefore;
        E->ExtraCycles = extraBefore;
        T.Pending = pendingBefore;
        T.Stashed = 0;
        T.FPULoaded = fpuBefore;
        // Nothing of the block exists yet, so there is nothing to end. The entry gets its old code
        // back, a region is mapped and the outer loop tries once more.
        if (E->Length == 0) {
          E->Code = saved;
          MapRegion(C);
          retry = true;
          break;
        }
        return endBefore();
      }
      // Every byte of the instruction now belongs to this block.
      uint32_t from = uint32_t(E->Offset) + E->Length;
      // The entries of the covered bytes point back to the head and get the translate stub, so a
      // jump into the middle of the block makes a translation of its own. The head's entry is
      // skipped: its Code is the block itself. Bytes beyond the region have no entry here.
      for (uint32_t k = from; k < from + uint32_t(T.Len) && k < CacheRegionEntries; k++) {
        if (k == E->Offset) continue;
        R->Entries[k].Head = E;
        R->Entries[k].Code = C->TranslateStub;
      }
      E->Length = uint16_t(E->Length + T.Len);
      E->OpcodeIndex = T.Row;
      // In 16-bit code an instruction may straddle the end of the segment: at FFFE with 3 bytes,
      // next is 1, which is not the entry that follows in the region.
      bool wraps = !T.Code32 && ip + uint32_t(T.Len) > 0x10000;
      uint32_t next = T.Code32 ? ip + uint32_t(T.Len) : ((ip + uint32_t(T.Len)) & 0xFFFF);
      // With paging the next linear page may lie anywhere: a block ends at a page's end.
      if (C->PagingOn && ((csBase + ip) >> 12) != ((csBase + next) >> 12)) wraps = true;
      // The lag left behind this instruction, passed to the next turn as pending. An instruction
      // that ends the block has settled EIP itself.
      int32_t lagAfter = T.EndsBlock ? 0 : T.LagAtEnd();

      // Going on needs an instruction that does not end the block, a next one that directly
      // follows within the region, block building switched on and no single-stepping.
      bool chain = !T.EndsBlock && !T.NoChain && !wraps && C->RecompileBlocks && chainAllowed &&
                   uint32_t(E->Offset) + E->Length < CacheRegionEntries;
      if (chain) {
        // The next entry must still hold what this one held before. If it has a translation
        // already, that one is linked to instead of being made twice. A full step must also fit in
        // both halves.
        tCacheEntry& after = R->Entries[E->Offset + E->Length];
        chain = after.Code == saved && T.H.Free() >= StepHot + 1 && T.K.Free() >= StepCold;
      }
      if (chain) {
        // The next instruction must not begin with INT n, the F1 trap, a REP prefix or HLT.
        uint8_t b = 0;
        int k = 0;
        // Looks through up to three prefixes, NOPs or WAITs for the opcode behind them. With 2E 66
        // F3 the third byte is no skipped one and ends the chain; a fourth skippable byte ends it
        // too, and so does a byte that cannot be read.
        for (;; k++) {
          if (!PeekCode(C, T.Code32 ? next + uint32_t(k) : ((next + uint32_t(k)) & 0xFFFF), b)) {
            chain = false;
            break;
          }
          bool skip = IsSegPrefix(b) || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 || b == 0x90 ||
                      b == 0x9B || b == 0xF0;
          if (!skip) break;
          if (k == 3) {
            chain = false;
            break;
          }
        }
        if (chain && (b == 0xCD || b == 0xF1 || b == 0xF2 || b == 0xF3 || b == 0xF4)) chain = false;
      }

      // The emitted code adjusts EIP relative to the stored value, so the slot must hold ip minus
      // the lag before the run, exactly as it will when the finished block runs through.
      SetSlotEIP(C, T.Code32, ip - uint32_t(pending));
      // Code that expects flags still pending in the host gets them from EFLAGS (where the
      // previous step's run left them).
      auto run = [&]() {
        if (pendingBefore) C->CallCodeWithFlags(T.StepCode);
        else C->CallCode(T.StepCode);
      };
      if (chain) {
        // The ending written here serves one run only. Moving H.Ptr back lets the next instruction
        // overwrite it, and T.Pending stays as it is, so that instruction can still find the flags
        // dead or use them straight from the host.
        uint8_t* tail = T.H.Ptr;
        T.Merge(T.H, T.Pending);  // only for this run: the next instruction decides
        T.AdjustEIP(T.H, lagAfter);
        T.H.Ret();
        T.H.Ptr = tail;
        run();
        // The run changed the entry, so the block is no longer valid. With the retranslate stub in
        // place the used space is still committed; with any other value the region's counters are
        // left alone.
        if (E->Code != blockStart) {
          // The instruction wrote into this block (or dropped every translation): what is
          // translated so far is not run again.
          T.EndFPU();
          if (E->Code == C->ReTranslateStub) commit();
          return;
        }
        // An exception is pending after the run. The block gets a real ending here, so what was
        // translated stays usable, and the exception is left to the code that called the block.
        if (C->PendingVector >= 0) {
          T.Flush();
          T.AdjustEIP(T.H, lagAfter);
          T.EndFPU();  // its way out stored the unit already
          T.H.Ret();
          commit();
          return;
        }
        // The next instruction starts from here with the lag not yet written to EIP.
        ip = next;
        pending = lagAfter;
        continue;
      }
      if (!T.EndsBlock) {
        T.Flush();
        T.AdjustEIP(T.H, lagAfter);
        T.EndFPU();
        // After a wrap the next instruction is not at the following entry, so CurOffset gets a
        // value outside the region and the block returns for a fresh lookup. Otherwise the block
        // is linked to the entry Length bytes further.
        if (wraps) {
          T.H.MovImm(S32, T.Field(&C->CurOffset), 0x7FFFFFFF);
          T.H.Ret();
        } else {
          T.LinkOrReturn(false, 0, E->Length);
        }
      }
      // Must come before the run: the linked ending can lead on to other code, and a translation
      // made then starts at CodeUsed and ColdUsed.
      commit();
      run();
      // Drops the translation of a page fault once it has been raised, so the instruction is read
      // again when the guest returns to it.
      if (transient) E->Code = C->TranslateStub;
      // The single-step trap, vector 1, is set after the instruction. It gives way to an exception
      // already pending and is left out after a load of SS, where NoTrap is set.
      if (T.TrapAtStart && !T.NoTrap && C->PendingVector < 0) C->PendingVector = 1;
      return;
    }
    if (!retry) return;
  }
}

}  // namespace

// One-byte opcodes ----------------------------------------------------------------------------

void tTranslator::Alu(int Op, int Size, const tModRM& M, bool ToReg) {
  bool carry = Op == ALU_ADC || Op == ALU_SBB;
  bool cmp = Op == ALU_CMP;
  // ADC and SBB read the old CF, so earlier flags may not be declared dead for them. The rest
  // replace all six.
  if (!carry) Overwrites(F_ARITH, M.Mem);
  tSize s = SizeOf(Size);
  tMem reg = RegSlot(M.Reg, Size);
  auto op = [&](tEmitter& e, const tMem& o) {
    e.Mov(s, RAX, reg);
    // Loaded directly before the host instruction that consumes it. The move of the register
    // stands ahead of it, and moves do not change flags.
    if (carry) LoadCarry(e);
    if (ToReg) {
      e.Alu(tAlu(Op), s, RAX, o);
      if (!cmp) StoreReg(e, reg, Size, RAX);
    } else {
      e.Alu(tAlu(Op), s, o, RAX);
    }
  };
  auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
  // CMP never writes its operand, so it asks for read access in both directions; otherwise it
  // would fault on memory that is only readable.
  Access(M, Size, (ToReg || cmp) ? ACC_READ : ACC_RMW, op, tail);
}

// As Alu, but the host instruction works on the operand in place with the immediate, so no
// register is loaded or stored.
void tTranslator::AluImm(int Op, int Size, const tModRM& M, uint32_t Imm) {
  bool carry = Op == ALU_ADC || Op == ALU_SBB;
  if (!carry) Overwrites(F_ARITH, M.Mem);
  tSize s = SizeOf(Size);
  auto op = [&](tEmitter& e, const tMem& o) {
    if (carry) LoadCarry(e);
    e.AluImm(tAlu(Op), s, o, Imm);
  };
  auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
  Access(M, Size, Op == ALU_CMP ? ACC_READ : ACC_RMW, op, tail);
}

// Pushes what Value writes to the stack operand. The new offset is worked out in RSI and SP itself
// is stored only in the tail, from RDI, so a push that faults leaves SP as it was. With a 16-bit
// stack the subtraction wraps: SP 0 and a word give FFFE.
void tTranslator::EmitPush(int Size, tOpFn Value) {
  EnsureFlags();
  bool big = C->SSBig != 0;
  tMem sp = Slot(X86_ESP);
  if (big) {
    H.Mov(S32, RSI, sp);
    H.AluImm(ALU_SUB, S32, RSI, uint32_t(Size));
  } else {
    H.Movzx(S32, RSI, S16, sp);
    H.AluImm(ALU_SUB, S16, RSI, uint32_t(Size));
  }
  auto tail = [&](tEmitter& e, bool) { StoreReg(e, sp, big ? 4 : 2, RDI); };
  AccessAt(&C->Regs.Seg[SEG_SS], Size, ACC_WRITE, Value, tail, !big);
}

// Leaves the popped value in RAX for Then. SP is advanced before Then runs, so for POP SP the
// popped value overwrites the advanced one. A 16-bit stack stores only the low word: FFFE + 2
// becomes 0.
void tTranslator::EmitPop(int Size, tTailFn Then) {
  EnsureFlags();
  bool big = C->SSBig != 0;
  tMem sp = Slot(X86_ESP);
  if (big) H.Mov(S32, RSI, sp);
  else H.Movzx(S32, RSI, S16, sp);
  tSize s = SizeOf(Size);
  auto op = [&](tEmitter& e, const tMem& o) { e.Mov(s, RAX, o); };
  auto tail = [&](tEmitter& e, bool hot) {
    e.Lea(S32, RDX, At(RDI, Size));
    StoreReg(e, sp, big ? 4 : 2, RDX);
    Then(e, hot);
  };
  AccessAt(&C->Regs.Seg[SEG_SS], Size, ACC_READ, op, tail, !big);
}

// Real-mode load: the base is the selector times 16, and the cached descriptor's base bytes are
// kept in step. Selector 1234 gives base 12340, with 2340 in bytes 2 and 3 and 01 in byte 4. The
// limit is not touched. RAX and the host flags are destroyed.
void tTranslator::LoadSegFromAX(tEmitter& E, int S) {
  tSegmentCache* seg = &C->Regs.Seg[S];
  E.Mov(S16, Field(&seg->Selector), RAX);
  E.Movzx(S32, RAX, S16, RAX);
  E.Shift(SH_SHL, S32, RAX, 4);
  E.Mov(S32, Field(&seg->Base), RAX);
  E.Mov(S16, Field(&seg->Descriptor[2]), RAX);
  E.Shift(SH_SHR, S32, RAX, 16);
  E.Mov(S8, Field(&seg->Descriptor[4]), RAX);
}

// What must follow a real-mode load of SS or CS; the other segments need nothing. SS gets the
// interrupt shadow, so that the SP load that usually follows is not separated from it.
void tTranslator::AfterSegmentLoad(int S) {
  if (S == SEG_SS) {
    SetShadow(H);
    if (TrapAtStart) H.MovImm(S32, Field(&C->PendingVector), uint32_t(PV_RETRANSLATE));
  }
  if (S == SEG_CS) {
    // A new code segment: the block ends and the next one is looked up.
    SyncEnd();
    H.MovImm(S32, Field(&C->CurOffset), 0x7FFFFFFF);
    H.Ret();
    EndsBlock = true;
  }
}

// Segment loads that go through a routine, with the segment number in RDI. For RR_LOADSEG the
// caller must already have put the selector in RSI and A1 is ignored; the other routines get A1
// there.
void tTranslator::ProtectedSegmentLoad(int S, int Routine, uint32_t A0, uint32_t A1) {
  // A new stack size ends the block (what follows was translated for the old one).
  if (S == SEG_SS) SyncEnd();
  EnsureFlags();
  H.MovImm(S32, RDI, A0);
  if (Routine != RR_LOADSEG) H.MovImm(S32, RSI, A1);
  CallRoutineIn(H, Routine);
  if (S == SEG_SS) EndAfterCall();
  else CheckExit();
}

// The offset and the selector behind it, Size + 2 bytes, are read into Temp before the routine is
// called. The second argument packs register and size: LES EBX with 32-bit operands passes 3 | 16
// = 19.
void tTranslator::LoadFarPointer(const tModRM& M, int S, int Size) {
  EmitEA(M);
  RoutineRead(M.Seg, Size + 2);
  ProtectedSegmentLoad(S, RR_LOADFAR, uint32_t(S), M.Reg | (Size == 4 ? 16u : 0u));
}

// The caller must have put the target in RDI and called SyncEnd, so that EIP already holds the
// return address.
void tTranslator::EmitCallNear() {
  H.MovImm(S32, RSI, OpSize32);
  CallRoutineIn(H, RR_CALLNEAR);
  EndAfterCall();
}

namespace {
// The flags a condition (guest encoding / 2) reads.
const uint32_t CondFlags[8] = {F_OF, F_CF, F_ZF, F_CF | F_ZF, F_SF, F_PF, F_SF | F_OF, F_SF | F_OF | F_ZF};
}  // namespace

// Tells TranslateOne which opcodes look after flags still pending in the host. All others get a
// Flush before their code. An opcode may be listed only if its translation declares what it does
// with them, by Keep, Kill, Overwrites, Observe or by taking Pending itself; otherwise the next
// emitted arithmetic loses them.
bool tTranslator::SettlesItsFlags(uint8_t Op) const {
  if (Op < 0x40) return (Op & 7) < 6;
  if (Op >= 0x40 && Op <= 0x4F) return true;
  if (Op >= 0x70 && Op <= 0x7F) return true;
  if (Op >= 0x80 && Op <= 0x8D) return true;
  if (Op >= 0x90 && Op <= 0x99) return true;
  if (Op >= 0xB0 && Op <= 0xBF) return true;
  switch (Op) {
    case 0xE2: case 0xE9: case 0xEB:
    case 0x0F: case 0x9E: case 0xA8: case 0xA9: case 0xC0: case 0xC1: case 0xD0: case 0xD1:
    case 0xD2: case 0xD3: case 0xF6: case 0xF7: case 0xF8: case 0xF9: case 0xFE: case 0xFF:
      return true;
    default:
      return false;
  }
}

// Cc is the guest's condition number, whose lowest bit negates it; the code branches over the jump
// on Cc ^ 1. The extra cycles are handed to the taken path only.
void tTranslator::Jcc(int Cc, int32_t Disp) {
  Charge(Row, 2);
  uint16_t extra = Head->ExtraCycles;
  tLabel notTaken;
  int32_t delta = SlotDelta;
  uint32_t need = CondFlags[Cc >> 1];
  // Usable only when every flag the condition reads is still pending. JBE has Cc 6, so entry 3
  // asks for CF and ZF; if just one were pending, the host's other flag would be stale and the
  // slow path is taken.
  if (Pending && (Pending & need) == need) {
    // The flags are still in the host: branch on them, then merge on either path.
    uint32_t mask = Pending;
    // Cleared before the paths split, because each merges the same mask for itself: the taken one
    // in EmitNearJump, the other after the label.
    Pending = 0;
    FlagsDone = true;
    H.Jcc(tCond(Cc ^ 1), notTaken);
    EmitNearJump(Disp, OpSize32, extra, mask);
    H.Bind(notTaken);
    // Emitting the jump can move SlotDelta on, but at run time the untaken path comes straight
    // from the branch, so it needs the value from there.
    SlotDelta = delta;
    Merge(H, mask);
    EndWithRet();
    return;
  }
  Flush();
  JumpIfCond(H, Cc ^ 1, notTaken);
  EmitNearJump(Disp, OpSize32, extra);
  H.Bind(notTaken);
  SlotDelta = delta;
  EndWithRet();
}

// Translates one instruction: collects prefixes, maps the 8086's duplicate rows, settles the
// flags, then dispatches on the opcode. A bare return after a failed fetch or decode is enough,
// since TranslateBlock finds the pending vector and drops the partial code.
void tTranslator::TranslateOne() {
  OpSize32 = AddrSize32 = Code32;
  DataSeg = &C->Regs.Seg[SEG_DS];
  StackSeg = &C->Regs.Seg[SEG_SS];
  Rep = 0;
  bool is8086 = Is8086(C);
  uint8_t op;
  for (;;) {
    // The 8086 takes any number of prefixes; past this many the translation makes them an
    // instruction of their own that does nothing, so a segment full of them still ends.
    if (is8086 && Len >= MaxPrefixRun) return;
    if (!Fetch8(op)) return;
    if (IsSegPrefix(op) || ((op == 0x64 || op == 0x65) && C->CPULevel >= 0x3000)) {
      // 64 and 65 give entries 4 and 5, FS and GS. The prefix replaces the default segment of both
      // data and stack-based addresses, and the last one given wins.
      int s = op >= 0x64 ? SegByEnc[op - 0x60] : SegByEnc[(op >> 3) & 3];
      DataSeg = StackSeg = &C->Regs.Seg[s];
      Charge(op, 0);
      continue;
    }
    if ((op == 0x66 || op == 0x67) && C->CPULevel >= 0x3000) {
      if (op == 0x66) OpSize32 = !OpSize32;
      else AddrSize32 = !AddrSize32;
      Charge(op, 0);
      continue;
    }
    if (op == 0xF0 || op == 0xF2 || op == 0xF3) {
      // LOCK changes nothing here; a REP prefix selects the repeated forms and ends chaining.
      if (op != 0xF0) {
        Rep = op;
        NoChain = true;
      }
      Charge(op, 0);
      continue;
    }
    break;
  }
  // Kept before the 8086 remapping, so cycles are charged by the byte actually fetched: 64 runs as
  // 74 but is charged as row 64.
  Row = op;
  const int sz = OpSize32 ? 4 : 2;
  tModRM m;
  // FPU state held in the host lasts only across ESC opcodes and WAIT; anything else puts it away
  // first.
  if (FPULoaded && (op < 0xD8 || op > 0xDF) && op != 0x9B) EndFPU();

  // The 8086 decodes some rows as others: 60-6F as the conditional jumps, C0/C1 and C8/C9 as
  // the returns.
  if (is8086) {
    // 64 becomes 74; below, C0 and C1 become C2 and C3, and C8 and C9 become CA and CB.
    if (op >= 0x60 && op <= 0x6F) op = uint8_t(op | 0x10);
    else if (op == 0xC0 || op == 0xC1) op = uint8_t(op | 2);
    else if (op == 0xC8 || op == 0xC9) op = uint8_t(op | 2);
  }
  if (!SettlesItsFlags(op)) Flush();

  // The regular part of the map: bits 3 to 5 name the operation, bit 0 the size, bit 1 the
  // direction. 2B is operation 5 (SUB), full size, into the register. Forms 4 and 5 take the
  // accumulator, passed on as register operand 0.
  if (op < 0x40 && (op & 7) < 6) {
    int alu = op >> 3;
    switch (op & 7) {
      case 0: case 1: case 2: case 3: {
        int size = (op & 1) ? sz : 1;
        if (!DecodeModRM(m)) return;
        Charge(Row, m.Mem ? 1 : 0);
        Alu(alu, size, m, (op & 2) != 0);
        return;
      }
      default: {
        int size = (op & 1) ? sz : 1;
        uint32_t imm;
        if (!FetchImm(size, imm)) return;
        Charge(Row, 0);
        tModRM acc;
        acc.Rm = 0;
        AluImm(alu, size, acc, imm);
        return;
      }
    }
  }

  switch (op) {
    // The selector is zero-extended, so a 32-bit push writes a whole doubleword with an empty
    // upper half.
    case 0x06: case 0x0E: case 0x16: case 0x1E: {  // PUSH sreg
      int s = SegByEnc[op >> 3];
      Charge(Row, 0);
      auto value = [&](tEmitter& e, const tMem& o) {
        e.Movzx(S32, RAX, S16, SegSelector(s));
        e.Mov(SizeOf(sz), o, RAX);
      };
      EmitPush(sz, value);
      return;
    }
    case 0x07: case 0x17: case 0x1F: case 0x0F: {  // POP sreg (0F: POP CS on the 8086)
      if (op == 0x0F && !is8086) {
        Translate0F();
        return;
      }
      int s = SegByEnc[op >> 3];
      Charge(Row, 0);
      // Keeps the single-step trap from coming between a load of SS and the next instruction.
      if (s == SEG_SS && TrapAtStart) NoTrap = true;
      // Protected mode loads a descriptor instead of shifting the selector, so both the pop and
      // the load are left to the routine.
      if (C->CPUMode == 1) {
        ProtectedSegmentLoad(s, RR_POPSEG, uint32_t(s), OpSize32);
        return;
      }
      auto then = [&](tEmitter& e, bool) { LoadSegFromAX(e, s); };
      EmitPop(sz, then);
      AfterSegmentLoad(s);
      return;
    }
    case 0x27: case 0x2F: case 0x37: case 0x3F: case 0xD4: case 0xD5:
      TranslateDecimal(op);
      return;
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
      Charge(Row, 0);
      // INC and DEC leave CF alone, hence F_INCDEC instead of F_ARITH both here and in Produce.
      Kill(F_INCDEC);
      auto o = [&](tEmitter& e, const tMem& x) {
        if (op < 0x48) e.Inc(SizeOf(sz), x);
        else e.Dec(SizeOf(sz), x);
      };
      RegisterOperand(H, RegSlot(op & 7, sz), sz, ACC_RMW, o);
      Produce(H, F_INCDEC, true);
      return;
    }
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57: {
      Charge(Row, 0);
      int r = op & 7;
      // PUSH SP: the 8086 pushes the decremented value, later kinds the value before.
      bool newSP = r == 4 && is8086;
      auto value = [&](tEmitter& e, const tMem& o) {
        // RDI holds the stack offset being written, which is the decremented SP.
        if (newSP) e.Mov(SizeOf(sz), o, RDI);
        else {
          e.Mov(SizeOf(sz), RAX, RegSlot(r, sz));
          e.Mov(SizeOf(sz), o, RAX);
        }
      };
      EmitPush(sz, value);
      return;
    }
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
      Charge(Row, 0);
      int r = op & 7;
      auto then = [&](tEmitter& e, bool) { StoreReg(e, RegSlot(r, sz), sz, RAX); };
      EmitPop(sz, then);
      // Loading SP by POP, MOV or XCHG sets the same shadow as a load of SS.
      if (r == 4) SetShadow(H);
      return;
    }
    case 0x60: case 0x61: {  // PUSHA, POPA
      if (!Require(0x2000)) return;
      Charge(Row, 0);
      CallRoutine(op == 0x60 ? RR_PUSHA : RR_POPA, OpSize32, 0, 0, 1);
      CheckExit();
      return;
    }
    case 0x62: {  // BOUND
      if (!Require(0x2000)) return;
      if (!DecodeModRM(m)) return;
      if (!m.Mem) return RaiseNow(6);
      Charge(Row, 1);
      EmitEA(m);
      // Both bounds go to Temp first and the index right behind them, at Temp + 4 or Temp + 8,
      // where the routine expects it.
      RoutineRead(m.Seg, sz * 2);
      H.Mov(SizeOf(sz), RAX, RegSlot(m.Reg, sz));
      H.Mov(SizeOf(sz), Field(C->Temp + sz * 2), RAX);
      SyncEnd();
      CallRoutine(RR_BOUND, uint32_t(sz), 0, 0, 1);
      EndAfterCall();
      return;
    }
    case 0x63: {  // ARPL: protected mode only
      if (!Require(0x2000)) return;
      if (C->CPUMode != 1) return RaiseNow(6);
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      Flush();
      // The destination's RPL raised to the source's, ZF telling whether it was; the other
      // flags stay.
      auto o = [&](tEmitter& e, const tMem& x) {
        // RCX gets the source's RPL and RDX the destination's. SETB records the comparison before
        // the branch, and neither changes the host flags. Destination 0010 with source RPL 3
        // becomes 0013 and DL is 1; shifted left by 6 it lands on ZF. With an RPL already high
        // enough, DL is 0 and the operand is not written.
        tLabel same;
        e.Movzx(S32, RAX, S16, x);
        e.Movzx(S32, RCX, S16, RegSlot(m.Reg, 2));
        e.AluImm(ALU_AND, S32, RCX, 3);
        e.Mov(S32, RDX, RAX);
        e.AluImm(ALU_AND, S32, RDX, 3);
        e.Alu(ALU_CMP, S32, RDX, RCX);
        e.Setcc(CC_B, tReg8(DL));
        e.Jcc(CC_AE, same, true);
        e.AluImm(ALU_AND, S32, RAX, 0xFFFC);
        e.Alu(ALU_OR, S32, RAX, RCX);
        e.Mov(S16, x, RAX);
        e.Bind(same);
        e.AluImm(ALU_AND, S8, FlagsAt(0), 0xBF);
        e.Shift(SH_SHL, S8, RDX, 6);
        e.Alu(ALU_OR, S8, FlagsAt(0), RDX);
      };
      Access(m, 2, ACC_RMW, o);
      return;
    }
    case 0x64: case 0x65: case 0x66: case 0x67:  // the 286 lacks these prefixes
      return RaiseNow(6);
    case 0x68: case 0x6A: {  // PUSH imm
      if (!Require(0x2000)) return;
      uint32_t imm;
      // 68 has an immediate of operand size, 6A a byte that is sign-extended: 6A FF pushes FFFF or
      // FFFFFFFF.
      if (op == 0x68 ? !FetchImm(sz, imm) : !FetchSImm8(imm)) return;
      Charge(Row, 0);
      auto value = [&](tEmitter& e, const tMem& o) { e.MovImm(SizeOf(sz), o, imm); };
      EmitPush(sz, value);
      return;
    }
    case 0x69: case 0x6B: {  // IMUL r, r/m, imm
      if (!Require(0x2000)) return;
      if (!DecodeModRM(m)) return;
      uint32_t imm;
      if (op == 0x69 ? !FetchImm(sz, imm) : !FetchSImm8(imm)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tMem reg = RegSlot(m.Reg, sz);
      auto o = [&](tEmitter& e, const tMem& src) {
        // A word immediate is sign-extended for the emitter, so FF80 multiplies by -128. Only CF
        // and OF are defined by this instruction, hence F_ROT in the tail.
        e.Imul(SizeOf(sz), RAX, src, int32_t(sz == 2 ? int32_t(int16_t(imm)) : int32_t(imm)));
        StoreReg(e, reg, sz, RAX);
      };
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ROT, hot); };
      Access(m, sz, ACC_READ, o, tail);
      return;
    }
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      if (!Require(0x2000)) return;
      TranslateString(op);
      return;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
      uint32_t d;
      if (!FetchSImm8(d)) return;
      // The low four bits are the condition. The 8086's rows 60 to 6F arrive here as well.
      Jcc(op & 15, int32_t(d));
      return;
    }
    case 0x80: case 0x81: case 0x82: case 0x83:
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xF6: case 0xF7: case 0xFE: case 0xFF:
      TranslateGroup(op);
      return;
    case 0x84: case 0x85: {  // TEST r/m, r
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      Overwrites(F_ARITH, m.Mem);
      tMem reg = RegSlot(m.Reg, size);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(SizeOf(size), RAX, reg);
        e.Test(SizeOf(size), x, RAX);
      };
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
      Access(m, size, ACC_READ, o, tail);
      return;
    }
    case 0x86: case 0x87: {  // XCHG r/m, r
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tMem reg = RegSlot(m.Reg, size);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(SizeOf(size), RAX, reg);
        e.Xchg(SizeOf(size), x, RAX);
      };
      // The register takes the old memory value only after the access has succeeded, so a fault
      // changes neither side.
      auto tail = [&](tEmitter& e, bool) { StoreReg(e, reg, size, RAX); };
      Access(m, size, ACC_RMW, o, tail);
      if (m.Reg == 4 && size > 1) SetShadow(H);
      return;
    }
    case 0x88: case 0x89: {  // MOV r/m, r
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      // Between registers only moves are emitted, which leave host flags intact, so pending flags
      // may stay pending. The memory form makes no such promise.
      if (!m.Mem) Keep();
      Charge(Row, m.Mem ? 1 : 0);
      tMem reg = RegSlot(m.Reg, size);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(SizeOf(size), RAX, reg);
        e.Mov(SizeOf(size), x, RAX);
      };
      Access(m, size, ACC_WRITE, o);
      if (!m.Mem && m.Rm == 4 && size > 1) SetShadow(H);
      return;
    }
    case 0x8A: case 0x8B: {  // MOV r, r/m
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      if (!m.Mem) Keep();
      Charge(Row, m.Mem ? 1 : 0);
      tMem reg = RegSlot(m.Reg, size);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(SizeOf(size), RAX, x);
        StoreReg(e, reg, size, RAX);
      };
      Access(m, size, ACC_READ, o);
      if (m.Reg == 4 && size > 1) SetShadow(H);
      return;
    }
    case 0x8C: {  // MOV r/m, sreg
      if (!DecodeModRM(m)) return;
      int r = m.Reg;
      // The 8086 looks at two bits of the field, so 5 selects CS; later models raise an invalid
      // opcode for a segment they do not have.
      if (is8086) r &= 3;
      else if (r > (C->CPULevel >= 0x3000 ? 5 : 3)) return RaiseNow(6);
      Charge(Row, m.Mem ? 1 : 0);
      int s = SegByEnc[r];
      // A register destination takes the selector zero-extended; memory gets a word.
      int size = m.Mem ? 2 : sz;
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Movzx(S32, RAX, S16, SegSelector(s));
        e.Mov(SizeOf(size), x, RAX);
      };
      Access(m, size, ACC_WRITE, o);
      return;
    }
    case 0x8D: {  // LEA (its address arithmetic leaves the host flags alone)
      if (!DecodeModRM(m)) return;
      if (!m.Mem) return RaiseNow(6);
      Keep();
      Charge(Row, 1);
      EmitEA(m);
      StoreReg(H, RegSlot(m.Reg, sz), sz, RSI);
      return;
    }
    case 0x8E: {  // MOV sreg, r/m
      if (!DecodeModRM(m)) return;
      int r = m.Reg;
      // With two bits only, the 8086 accepts 1 here and loads CS, which ends the block in
      // AfterSegmentLoad. Later models refuse CS as a destination.
      if (is8086) r &= 3;
      else if (r == 1 || r > (C->CPULevel >= 0x3000 ? 5 : 3)) return RaiseNow(6);
      Charge(Row, m.Mem ? 1 : 0);
      int s = SegByEnc[r];
      if (s == SEG_SS && TrapAtStart) NoTrap = true;
      auto o = [&](tEmitter& e, const tMem& x) { e.Movzx(S32, RAX, S16, x); };
      if (C->CPUMode == 1) {
        Access(m, 2, ACC_READ, o);
        EnsureFlags();
        // RR_LOADSEG takes the selector as its second argument, so it must be in RSI before
        // ProtectedSegmentLoad is called.
        H.Mov(S32, RSI, RAX);
        ProtectedSegmentLoad(s, RR_LOADSEG, uint32_t(s));
        return;
      }
      auto tail = [&](tEmitter& e, bool) { LoadSegFromAX(e, s); };
      Access(m, 2, ACC_READ, o, tail);
      AfterSegmentLoad(s);
      return;
    }
    case 0x8F: {  // POP r/m
      if (!DecodeModRM(m)) return;
      if (m.Reg != 0 && !is8086) return RaiseNow(6);
      Charge(Row, m.Mem ? 1 : 0);
      // The pop and the store are two separate accesses, and the second uses RAX for its own work,
      // so the value waits in Scratch. The address is computed after SP has moved, as the
      // instruction demands when its operand is addressed through ESP.
      auto keep = [&](tEmitter& e, bool) { e.Mov(S32, Field(&C->Scratch[2]), RAX); };
      EmitPop(sz, keep);
      auto store = [&](tEmitter& e, const tMem& x) {
        e.Mov(S32, RAX, Field(&C->Scratch[2]));
        e.Mov(SizeOf(sz), x, RAX);
      };
      Access(m, sz, ACC_WRITE, store);
      return;
    }
    case 0x90:
      Keep();
      Charge(Row, 0);
      return;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
      Keep();
      Charge(Row, 0);
      // Both values are read before either is written, and moves alone are used, so pending flags
      // survive.
      H.Mov(SizeOf(sz), RAX, Slot(X86_EAX));
      H.Mov(SizeOf(sz), RDX, RegSlot(op & 7, sz));
      StoreReg(H, RegSlot(op & 7, sz), sz, RAX);
      StoreReg(H, Slot(X86_EAX), sz, RDX);
      if (op == 0x94) SetShadow(H);
      return;
    }
    case 0x98:  // CBW, CWDE
      Keep();
      Charge(Row, 0);
      if (sz == 2) H.Movsx(S16, RAX, S8, Slot(X86_EAX));
      else H.Movsx(S32, RAX, S16, Slot(X86_EAX));
      StoreReg(H, Slot(X86_EAX), sz, RAX);
      return;
    case 0x99:  // CWD, CDQ
      Keep();
      Charge(Row, 0);
      H.Mov(SizeOf(sz), RAX, Slot(X86_EAX));
      H.Cwd(SizeOf(sz));
      StoreReg(H, Slot(X86_EDX), sz, RDX);
      return;
    case 0x9A: case 0xEA: {  // CALL far, JMP far
      uint32_t off, sel;
      if (!FetchImm(sz, off) || !FetchImm(2, sel)) return;
      Charge(Row, 0);
      SyncEnd();
      CallRoutine(op == 0x9A ? RR_CALLFAR : RR_JUMPFAR, off, sel, OpSize32, 3);
      EndAfterCall();
      return;
    }
    case 0x9B:  // WAIT: no coprocessor exception is ever pending
      Charge(Row, 0);
      return;
    case 0x9C:
      Charge(Row, 0);
      CallRoutine(RR_PUSHF, OpSize32, 0, 0, 1);
      CheckExit();
      return;
    case 0x9D:
      Charge(Row, 0);
      // POPF can change TF and IF, so the block ends behind it; PUSHF changes no such state and
      // goes on.
      SyncEnd();
      CallRoutine(RR_POPF, OpSize32, 0, 0, 1);
      EndAfterCall();
      return;
    case 0x9E: {  // SAHF: SF ZF AF PF CF from AH
      Charge(Row, 0);
      // D5 is SF, ZF, AF, PF and CF. The other bits of the low byte, mask 2A, are kept from
      // EFLAGS; OF lies in the next byte and is not touched.
      Kill(0xD5);
      H.Mov(S8, RAX, Slot(X86_EAX, 1));
      H.AluImm(ALU_AND, S8, RAX, 0xD5);
      H.Mov(S8, RCX, FlagsAt(0));
      H.AluImm(ALU_AND, S8, RCX, 0x2A);
      H.Alu(ALU_OR, S8, RAX, RCX);
      H.Mov(S8, FlagsAt(0), RAX);
      return;
    }
    case 0x9F:  // LAHF
      Charge(Row, 0);
      Observe();
      H.Mov(S8, RAX, FlagsAt(0));
      StoreReg(H, Slot(X86_EAX, 1), 1, RAX);
      return;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {  // MOV with a direct offset
      int size = op & 1 ? sz : 1;
      uint32_t off;
      if (!FetchImm(AddrSize32 ? 4 : 2, off)) return;
      Charge(Row, 0);
      // There is no ModRM byte, so an operand is built by hand with the offset as its only part.
      // The offset's length follows the address size, not the operand size.
      m = tModRM{};
      m.Mem = true;
      m.Seg = DataSeg;
      m.Disp = int32_t(off);
      m.Addr32 = AddrSize32;
      tMem acc = Slot(X86_EAX);
      if (op < 0xA2) {
        auto o = [&](tEmitter& e, const tMem& x) {
          e.Mov(SizeOf(size), RAX, x);
          StoreReg(e, acc, size, RAX);
        };
        Access(m, size, ACC_READ, o);
      } else {
        auto o = [&](tEmitter& e, const tMem& x) {
          e.Mov(SizeOf(size), RAX, acc);
          e.Mov(SizeOf(size), x, RAX);
        };
        Access(m, size, ACC_WRITE, o);
      }
      return;
    }
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
      TranslateString(op);
      return;
    case 0xA8: case 0xA9: {  // TEST acc, imm
      int size = op & 1 ? sz : 1;
      uint32_t imm;
      if (!FetchImm(size, imm)) return;
      Charge(Row, 0);
      Kill(F_ARITH);
      H.TestImm(SizeOf(size), Slot(X86_EAX), imm);
      Produce(H, F_ARITH, true);
      return;
    }
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7: {
      uint32_t imm;
      if (!FetchImm(1, imm)) return;
      Keep();
      Charge(Row, 0);
      auto o = [&](tEmitter& e, const tMem& x) { e.MovImm(S8, x, imm); };
      RegisterOperand(H, RegSlot(op & 7, 1), 1, ACC_WRITE, o);
      return;
    }
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: {
      uint32_t imm;
      if (!FetchImm(sz, imm)) return;
      Keep();
      Charge(Row, 0);
      auto o = [&](tEmitter& e, const tMem& x) { e.MovImm(SizeOf(sz), x, imm); };
      RegisterOperand(H, RegSlot(op & 7, sz), sz, ACC_WRITE, o);
      if (op == 0xBC) SetShadow(H);
      return;
    }
    case 0xC2: case 0xC3: case 0xCA: case 0xCB: {  // RET, RETF
      uint32_t imm = 0;
      if (!(op & 1) && !FetchImm(2, imm)) return;
      Charge(Row, 0);
      SyncEnd();
      // The even opcodes carry a count of bytes to drop from the stack; the odd ones pass 0. Near
      // returns are C2 and C3, far ones CA and CB.
      CallRoutine(op < 0xC4 ? RR_RETNEAR : RR_RETFAR, imm, OpSize32, 0, 2);
      EndAfterCall();
      return;
    }
    case 0xC4: case 0xC5: {  // LES, LDS
      if (!DecodeModRM(m)) return;
      if (!m.Mem) return RaiseNow(6);
      Charge(Row, 1);
      int s = op == 0xC4 ? SEG_ES : SEG_DS;
      tMem reg = RegSlot(m.Reg, sz);
      if (C->CPUMode == 1) {
        LoadFarPointer(m, s, sz);
        return;
      }
      if (sz == 2) {
        // Offset and selector come in one 4-byte read: bytes 34 12 00 F0 give RAX F0001234, so the
        // register gets 1234 and the shift leaves F000. Both are stored in the tail, after the
        // read has succeeded.
        auto o = [&](tEmitter& e, const tMem& x) { e.Mov(S32, RAX, x); };
        auto tail = [&](tEmitter& e, bool) {
          StoreReg(e, reg, 2, RAX);
          e.Shift(SH_SHR, S32, RAX, 16);
          LoadSegFromAX(e, s);
        };
        Access(m, 4, ACC_READ, o, tail);
      } else {
        // The 6 bytes of a 32-bit far pointer do not fit one access, so they are read into Temp
        // and taken from there.
        EmitEA(m);
        RoutineRead(m.Seg, 6);
        H.Mov(S32, RAX, Field(C->Temp));
        StoreReg(H, reg, 4, RAX);
        H.Movzx(S32, RAX, S16, Field(C->Temp + 4));
        LoadSegFromAX(H, s);
      }
      return;
    }
    case 0xC6: case 0xC7: {  // MOV r/m, imm
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      if (m.Reg != 0 && !is8086) return RaiseNow(6);
      uint32_t imm;
      // Fetched after DecodeModRM because the immediate stands behind the displacement.
      if (!FetchImm(size, imm)) return;
      Charge(Row, m.Mem ? 1 : 0);
      auto o = [&](tEmitter& e, const tMem& x) { e.MovImm(SizeOf(size), x, imm); };
      Access(m, size, ACC_WRITE, o);
      return;
    }
    case 0xC8: {  // ENTER
      if (!Require(0x2000)) return;
      uint32_t size, level;
      if (!FetchImm(2, size) || !FetchImm(1, level)) return;
      Charge(Row, 0);
      CallRoutine(RR_ENTER, size, level, OpSize32, 3);
      CheckExit();
      return;
    }
    case 0xC9:  // LEAVE
      if (!Require(0x2000)) return;
      Charge(Row, 0);
      CallRoutine(RR_LEAVE, OpSize32, 0, 0, 1);
      CheckExit();
      return;
    case 0xCC: case 0xCD: case 0xCE: {  // INT3, INT n, INTO
      uint32_t v = 3;
      if (op == 0xCD && !FetchImm(1, v)) return;
      if (op == 0xCE) {
        v = 4;
        Charge(Row, 2);
        tLabel notTaken;
        int32_t delta = SlotDelta;
        // Condition 1 is "no overflow". The SyncEnd below belongs to the taken path only, so
        // SlotDelta is put back at the label for the path that skipped it.
        JumpIfCond(H, 1, notTaken);  // OF clear: nothing happens
        SyncEnd();
        CallRoutine(RR_SOFTINT, v, 0, 0, 1);
        CheckExit();
        H.Ret();
        H.Bind(notTaken);
        SlotDelta = delta;
        EndWithRet();
        return;
      }
      Charge(Row, 0);
      SyncEnd();
      CallRoutine(RR_SOFTINT, v, 0, 0, 1);
      EndAfterCall();
      return;
    }
    case 0xCF:  // IRET
      Charge(Row, 0);
      SyncEnd();
      CallRoutine(RR_IRET, OpSize32, 0, 0, 1);
      EndAfterCall();
      return;
    case 0xD6:  // SALC
      if (C->CPULevel >= 0x5000 || OpSize32) return RaiseNow(6);
      Charge(Row, 0);
      LoadCarry(H);
      // AL minus AL minus carry: FF with CF set, 0 without. The host's flags from this are not
      // handed over, so the guest's stay as they were.
      H.Alu(ALU_SBB, S8, RAX, RAX);
      StoreReg(H, Slot(X86_EAX), 1, RAX);
      return;
    case 0xD7: {  // XLAT
      Charge(Row, 0);
      if (AddrSize32) {
        H.Mov(S32, RSI, Slot(X86_EBX));
        H.Movzx(S32, RAX, S8, Slot(X86_EAX));
        H.Alu(ALU_ADD, S32, RSI, RAX);
      } else {
        H.Movzx(S32, RSI, S16, Slot(X86_EBX));
        H.Movzx(S32, RAX, S8, Slot(X86_EAX));
        // A 16-bit add, so the table offset wraps within 64 KB: BX FFF0 with AL 20 reads offset
        // 0010.
        H.Alu(ALU_ADD, S16, RSI, RAX);
      }
      tMem al = Slot(X86_EAX);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(S8, RAX, x);
        StoreReg(e, al, 1, RAX);
      };
      AccessAt(DataSeg, 1, ACC_READ, o, tTailFn(), !AddrSize32);
      return;
    }
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
      TranslateEsc(op);
      return;
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: {  // LOOPNE, LOOPE, LOOP, JCXZ
      uint32_t d;
      if (!FetchSImm8(d)) return;
      Charge(Row, 2);
      uint16_t extra = Head->ExtraCycles;
      tSize cs = AddrSize32 ? S32 : S16;
      tLabel notTaken;
      int32_t delta = SlotDelta;
      if (op == 0xE2) {
        // LOOP leaves the host flags alone, so flags still pending go round with it.
        uint32_t host = Pending;
        Pending = 0;
        FlagsDone = true;
        if (AddrSize32) H.Mov(S32, RDX, Slot(X86_ECX));
        else H.Movzx(S32, RDX, S16, Slot(X86_ECX));
        // LEA instead of DEC, so the pending host flags survive the count. CX 0 becomes FFFF and
        // loops on; CX 1 becomes 0 and leaves. RCX gets the zero-extended result because JRCXZ
        // tests the whole register.
        H.Lea(S32, RDX, At(RDX, -1));
        StoreReg(H, Slot(X86_ECX), AddrSize32 ? 4 : 2, RDX);
        if (AddrSize32) H.Mov(S32, RCX, RDX);
        else H.Movzx(S32, RCX, S16, RDX);
        // Hand-laid bytes, again to test without touching flags. JRCXZ skips the 2-byte short jump
        // and lands on the jump to notTaken; the short jump skips 5 bytes, so H.Jmp must have
        // exactly that length.
        H.Byte(0xE3);  // JRCXZ over the next jump to the one that leaves
        H.Byte(2);
        H.Byte(0xEB);  // JMP short over it
        H.Byte(5);
        H.Jmp(notTaken);
        EmitNearJump(int32_t(d), OpSize32, extra, host);
        H.Bind(notTaken);
        SlotDelta = delta;
        Merge(H, host);
        EndWithRet();
        return;
      }
      if (op == 0xE3) {
        // JCXZ only tests the count; it does not decrement it. The guest's flags were flushed
        // before, so the host's may be overwritten here.
        H.AluImm(ALU_CMP, cs, Slot(X86_ECX), 0);
        H.Jcc(CC_NE, notTaken);
      } else {
        auto dec = [&](tEmitter& e, const tMem& x) { e.Dec(cs, x); };
        RegisterOperand(H, Slot(X86_ECX), AddrSize32 ? 4 : 2, ACC_RMW, dec);
        // The branch uses the host's ZF from the decrement: a count that reached 0 leaves whatever
        // the guest's ZF says. Only then is the guest's ZF tested, from EFLAGS, which the
        // decrement did not change.
        H.Jcc(CC_E, notTaken);
        Observe();
        if (op == 0xE0) {
          H.TestImm(S8, FlagsAt(0), F_ZF);
          H.Jcc(CC_NE, notTaken);
        } else if (op == 0xE1) {
          H.TestImm(S8, FlagsAt(0), F_ZF);
          H.Jcc(CC_E, notTaken);
        }
      }
      EmitNearJump(int32_t(d), OpSize32, extra);
      H.Bind(notTaken);
      SlotDelta = delta;
      EndWithRet();
      return;
    }
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xEC: case 0xED: case 0xEE: case 0xEF: {
      int size = op & 1 ? sz : 1;
      uint32_t port = 0;
      if (op < 0xE8 && !FetchImm(1, port)) return;
      Charge(Row, 0);
      // Bit 3 of the opcode selects DX as the port over an immediate byte, bit 1 selects output,
      // and bit 0 the size.
      if (op >= 0xE8) {
        H.Movzx(S32, RDI, S16, Slot(X86_EDX));
      } else {
        H.MovImm(S32, RDI, port);
      }
      H.MovImm(S32, RSI, uint32_t(size));
      CallRoutineIn(H, (op & 2) ? RR_PORTOUT : RR_PORTIN);
      CheckExit();
      return;
    }
    case 0xE8: {  // CALL rel
      uint32_t d;
      if (!FetchImm(sz, d)) return;
      Charge(Row, 0);
      SyncEnd();
      // The target is the end of the instruction plus the displacement, in the operand size.
      H.Mov(S32, RDI, EIPAt());
      H.AluImm(ALU_ADD, S32, RDI, d);
      EmitCallNear();
      return;
    }
    case 0xE9: case 0xEB: {  // JMP rel
      uint32_t d;
      if (op == 0xE9 ? !FetchImm(sz, d) : !FetchSImm8(d)) return;
      Charge(Row, 0);
      // FetchImm gives the word as read, while the jump needs a signed distance: FFFD must become
      // -3.
      if (op == 0xE9 && sz == 2) d = uint32_t(int32_t(int16_t(d)));
      uint32_t host = Pending;
      // Pending flags are handed to the jump, which merges them; they count as settled here.
      Pending = 0;
      EmitNearJump(int32_t(d), OpSize32, 0, host);
      return;
    }
    case 0xF1: {  // the BIOS trap F1 nn
      uint32_t nn;
      if (!FetchImm(1, nn)) return;
      Charge(Row, 0);
      SyncEnd();
      CallRoutine(RR_F1TRAP, nn, 0, 0, 1);
      EndAfterCall();
      return;
    }
    case 0xF4:  // HLT: runs itself again until an interrupt comes
      // EIP stays on the HLT byte itself (behind any prefixes), so the interrupt that ends
      // the wait returns one byte further, behind the instruction.
      if (C->CPUMode != 0 && CPL(C) != 0) return RaiseNow(13, 0);
      Charge(Row, 0);
      // From the stored EIP to the HLT byte: Len - 1 passes the prefixes, and subtracting
      // SlotDelta, which is minus the lag, makes up for the lag. With one prefix and no lag EIP
      // moves by 1.
      AdjustEIP(H, Len - 1 - SlotDelta);
      H.AluImm(ALU_SUB, S32, Field(&C->CurOffset), 1);
      H.Ret();
      EndsBlock = true;
      return;
    case 0xF5:  // CMC
      Charge(Row, 0);
      Observe();
      H.AluImm(ALU_XOR, S8, FlagsAt(0), F_CF);
      return;
    case 0xF8: case 0xF9:  // CLC, STC
      Charge(Row, 0);
      Kill(F_CF);
      if (op == 0xF8) H.AluImm(ALU_AND, S8, FlagsAt(0), 0xFE);
      else H.AluImm(ALU_OR, S8, FlagsAt(0), 1);
      return;
    case 0xFA: case 0xFB:  // CLI, STI
      Charge(Row, 0);
      // IF is bit 9, so it is bit 1 of the second flag byte. In real mode it is changed in line;
      // other modes leave the decision to a routine that may raise an exception, hence CheckExit.
      if (C->CPUMode == 0) {
        if (op == 0xFA) H.AluImm(ALU_AND, S8, FlagsAt(1), 0xFD);
        else H.AluImm(ALU_OR, S8, FlagsAt(1), 0x02);
      } else {
        CallRoutine(op == 0xFA ? RR_CLI : RR_STI);
        CheckExit();
      }
      if (op == 0xFB) {
        // STI holds interrupts off for one more instruction, and the block ends here so that a
        // waiting one is noticed soon after.
        SetShadow(H);
        EndWithRet();
      }
      return;
    case 0xFC: case 0xFD:  // CLD, STD
      Charge(Row, 0);
      // DF is bit 10, bit 2 of the second flag byte; the string instructions read it at run time.
      if (op == 0xFC) H.AluImm(ALU_AND, S8, FlagsAt(1), 0xFB);
      else H.AluImm(ALU_OR, S8, FlagsAt(1), 0x04);
      return;
    default:
      return RaiseNow(6);
  }
}

}  // namespace CPU_X86
