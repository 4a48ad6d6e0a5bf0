// Operand decoding and the emission helpers every opcode family uses: instruction fetch,
// ModRM and SIB, effective addresses, the inline memory path with its out-of-line side, EIP
// bookkeeping, block exits and the transfer of flags between host and guest.
#include <cstddef>

#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {
// General registers by their encoding, as record slots.
const int EncSlot[8] = {X86_EAX, X86_ECX, X86_EDX, X86_EBX, X86_ESP, X86_EBP, X86_ESI, X86_EDI};
}  // namespace

// Fetching ----------------------------------------------------------------------------------

bool tTranslator::Fetch8(uint8_t& V) {
  // An instruction longer than the processor reads (10 bytes on the 286, 15 later) faults.
  int limit = Is8086(C) ? 0 : Is286(C) ? 10 : 15;
  if (limit && Len == limit) {
    RaiseGP(C, 0);
    return false;
  }
  uint32_t off = StartIP + uint32_t(Len);
  if (!Code32 && Is8086(C)) off &= 0xFFFF;
  if (!SegRead8(C, &C->Regs.Seg[SEG_CS], off, V)) return false;
  Len++;
  return true;
}

bool tTranslator::Fetch16(uint16_t& V) {
  uint8_t lo, hi;
  if (!Fetch8(lo) || !Fetch8(hi)) return false;
  V = uint16_t(lo | hi << 8);
  return true;
}

bool tTranslator::Fetch32(uint32_t& V) {
  uint16_t lo, hi;
  if (!Fetch16(lo) || !Fetch16(hi)) return false;
  V = uint32_t(lo) | uint32_t(hi) << 16;
  return true;
}

bool tTranslator::FetchImm(int Bytes, uint32_t& V) {
  if (Bytes == 1) {
    uint8_t b;
    if (!Fetch8(b)) return false;
    V = b;
    return true;
  }
  if (Bytes == 2) {
    uint16_t w;
    if (!Fetch16(w)) return false;
    V = w;
    return true;
  }
  return Fetch32(V);
}

bool tTranslator::FetchSImm8(uint32_t& V) {
  uint8_t b;
  if (!Fetch8(b)) return false;
  V = uint32_t(int32_t(int8_t(b)));
  return true;
}

bool tTranslator::DecodeModRM(tModRM& M) {
  uint8_t b;
  if (!Fetch8(b)) return false;
  M = tModRM{};
  M.Mod = b >> 6;
  M.Reg = (b >> 3) & 7;
  M.Rm = b & 7;
  M.Addr32 = AddrSize32;
  if (M.Mod == 3) return true;
  M.Mem = true;
  Form = 1;
  if (!AddrSize32) {
    static const int8_t Base16[8] = {X86_EBX, X86_EBX, X86_EBP, X86_EBP, X86_ESI, X86_EDI, X86_EBP, X86_EBX};
    static const int8_t Index16[8] = {X86_ESI, X86_EDI, X86_ESI, X86_EDI, -1, -1, -1, -1};
    M.Base = Base16[M.Rm];
    M.Index = Index16[M.Rm];
    bool viaBP = M.Rm == 2 || M.Rm == 3 || M.Rm == 6;
    if (M.Mod == 0 && M.Rm == 6) {
      uint16_t d;
      if (!Fetch16(d)) return false;
      M.Disp = int16_t(d);
      M.Base = -1;
      viaBP = false;
      EACycles = C->EACost[0];
    } else {
      int regCost = M.Rm < 4 ? C->EACost[2] : C->EACost[1];
      if (M.Mod == 1) {
        uint8_t d;
        if (!Fetch8(d)) return false;
        M.Disp = int8_t(d);
        EACycles = regCost + C->EACost[0];
      } else if (M.Mod == 2) {
        uint16_t d;
        if (!Fetch16(d)) return false;
        M.Disp = int16_t(d);
        EACycles = regCost + C->EACost[0];
      } else {
        EACycles = regCost;
      }
    }
    M.Seg = viaBP ? StackSeg : DataSeg;
    return true;
  }
  bool stack = false;
  if (M.Rm == 4) {
    uint8_t sib;
    if (!Fetch8(sib)) return false;
    int base = sib & 7, index = (sib >> 3) & 7;
    M.Scale = uint8_t(sib >> 6);
    M.Index = index == 4 ? -1 : int8_t(EncSlot[index]);
    if (base == 5 && M.Mod == 0) {
      M.Base = -1;
      uint32_t d;
      if (!Fetch32(d)) return false;
      M.Disp = int32_t(d);
    } else {
      M.Base = int8_t(EncSlot[base]);
      stack = base == 4 || base == 5;
    }
  } else if (M.Rm == 5 && M.Mod == 0) {
    uint32_t d;
    if (!Fetch32(d)) return false;
    M.Disp = int32_t(d);
  } else {
    M.Base = int8_t(EncSlot[M.Rm]);
    stack = M.Rm == 5;
  }
  if (M.Mod == 1) {
    uint8_t d;
    if (!Fetch8(d)) return false;
    M.Disp += int8_t(d);
  } else if (M.Mod == 2) {
    uint32_t d;
    if (!Fetch32(d)) return false;
    M.Disp += int32_t(d);
  }
  M.Seg = stack ? StackSeg : DataSeg;
  return true;
}

// Addresses ---------------------------------------------------------------------------------

tMem tTranslator::Slot(int SlotNo, int Byte) const { return Abs(&C->Regs.Slot[SlotNo][Byte]); }

tMem tTranslator::RegSlot(int Enc, int Size) const {
  if (Size == 1) return Slot(EncSlot[Enc & 3], Enc >> 2);
  return Slot(EncSlot[Enc & 7]);
}

tMem tTranslator::SegSelector(int S) const { return Abs(&C->Regs.Seg[S].Selector); }
tMem tTranslator::SegBase(const tSegmentCache* S) const { return Abs(&S->Base); }

// EIP and exits ------------------------------------------------------------------------------

void tTranslator::AdjustEIP(tEmitter& E, int32_t By) {
  if (By == 0) return;
  E.AluImm(ALU_ADD, Code32 ? S32 : S16, EIPAt(), uint32_t(By));
}

void tTranslator::SyncEnd() {
  EnsureFlags();
  AdjustEIP(H, LagAtEnd());
  SlotDelta = Len;
}

void tTranslator::EmitExit(tEmitter& E, tTailFn Tail, bool FaultAfter) {
  if (!QuietExit) Observe();
  // Inside a coprocessor stretch the instructions before this one are done: the image keeps
  // them (a faulting store has not popped yet).
  if (FPULoaded) SaveFPU(E);
  tLabel after;
  E.Pushfq();
  E.AluImm(ALU_CMP, S32, Field(&C->PendingVector), uint32_t(PV_RETRANSLATE));
  E.Jcc(CC_GE, after);
  E.Lea(S64, RSP, At(RSP, 8));
  if (TailOnFault) Tail(E, false);
  AdjustEIP(E, FaultAfter ? LagAtEnd() : -SlotDelta);
  if (Stashed) {
    E.Movzx(S32, RAX, S16, Field(&C->FlagStash));
    MergeCaptured(E, Stashed);
  }
  E.Ret();
  E.Bind(after);
  E.Popfq();
  int32_t delta = SlotDelta;
  Tail(E, false);
  AdjustEIP(E, Len - delta);
  E.MovImm(S32, Field(&C->CurOffset), 0x7FFFFFFF);
  E.Ret();
}

void tTranslator::CheckExit(tTailFn Tail, bool FaultAfter) {
  EnsureFlags();
  tLabel exit;
  H.AluImm(ALU_CMP, S32, Field(&C->PendingVector), uint32_t(PV_NONE));
  H.Jcc(CC_NE, exit);
  K.Bind(exit);
  EmitExit(K, Tail, FaultAfter);
}

void tTranslator::RaiseNow(int Vector, int32_t Error) {
  EnsureFlags();
  Observe();
  EndFPU();
  H.MovImm(S32, Field(&C->PendingVector), uint32_t(Vector));
  H.MovImm(S32, Field(&C->PendingError), uint32_t(Error));
  AdjustEIP(H, -SlotDelta);
  if (Stashed) {
    H.Movzx(S32, RAX, S16, Field(&C->FlagStash));
    MergeCaptured(H, Stashed);
  }
  H.Ret();
  EndsBlock = true;
  Raised = true;
}

void tTranslator::EndWithRet() {
  SyncEnd();
  LinkOrReturn(false, 0);
  EndsBlock = true;
}

void tTranslator::CallRoutineIn(tEmitter& E, int Id) {
  Observe();
  E.CallIndirect(&C->Routines[Id]);
}

void tTranslator::CallRoutine(int Id, uint32_t A0, uint32_t A1, uint32_t A2, int Args) {
  EnsureFlags();
  if (Args > 0) H.MovImm(S32, RDI, A0);
  if (Args > 1) H.MovImm(S32, RSI, A1);
  if (Args > 2) H.MovImm(S32, RDX, A2);
  CallRoutineIn(H, Id);
}

// Flags -------------------------------------------------------------------------------------

void tTranslator::Flush() {
  FlagsDone = true;
  if (!Pending) return;
  Merge(H, Pending);
  Pending = 0;
}

void tTranslator::Kill(uint32_t Mask) {
  if ((Mask & F_ARITH) == F_ARITH && !EntryObserved) EntryDead = true;
  if ((Pending & ~Mask) == 0) {
    Pending = 0;
    FlagsDone = true;
    return;
  }
  Flush();
}

void tTranslator::Overwrites(uint32_t Mask, bool Memory) {
  if (!Memory || !MemoryCanFault) return Kill(Mask);
  if (!Pending || (Pending & ~Mask)) return Flush();
  CaptureFlags(H, Pending);
  H.Mov(S16, Field(&C->FlagStash), RAX);
  Stashed = Pending;
  Pending = 0;
  FlagsDone = true;
}

void tTranslator::Produce(tEmitter& E, uint32_t Mask, bool Hot) {
  if (Hot) Pending = Mask;
  else Merge(E, Mask);
}

void tTranslator::Merge(tEmitter& E, uint32_t Mask) {
  CaptureFlags(E, Mask);
  MergeCaptured(E, Mask);
}

void tTranslator::CaptureFlags(tEmitter& E, uint32_t Mask) {
  if (Mask & 0xD5) E.Lahf();
  if (Mask & F_OF) E.Setcc(CC_O, AL);
}

void tTranslator::MergeCaptured(tEmitter& E, uint32_t Mask) {
  if (!Mask) return;
  uint32_t low = Mask & 0xD5;
  bool of = (Mask & F_OF) != 0;
  if (low == 0xD5) {
    // LAHF leaves bit 1 set and bits 3 and 5 clear.
    if (FlagConst & 0x28) E.AluImm(ALU_OR, S8, tReg(AH), FlagConst & 0x28);
    E.Mov(S8, FlagsAt(0), tReg(AH));
  } else if (low) {
    E.Mov(S8, RDX, FlagsAt(0));
    E.AluImm(ALU_AND, S8, RDX, ~low & 0xFF);
    E.AluImm(ALU_AND, S8, tReg(AH), low);
    E.Alu(ALU_OR, S8, RDX, tReg(AH));
    E.Mov(S8, FlagsAt(0), RDX);
  }
  if (of) {
    E.Mov(S8, RDX, FlagsAt(1));
    E.AluImm(ALU_AND, S8, RDX, 0xF7);
    E.Shift(SH_SHL, S8, RAX, 3);
    E.Alu(ALU_OR, S8, RDX, RAX);
    E.Mov(S8, FlagsAt(1), RDX);
  }
}

void tTranslator::LoadCarry(tEmitter& E) {
  Observe();
  // A byte load: EFLAGS is stored a byte at a time.
  E.Mov(S8, RDX, FlagsAt(0));
  E.Shift(SH_SHR, S8, RDX, 1);
}

void tTranslator::LoadAllFlags(tEmitter& E) {
  Observe();
  E.Mov(S8, RAX, FlagsAt(1));
  E.Shift(SH_SHL, S8, RAX, 4);
  E.AluImm(ALU_AND, S8, RAX, 0x80);
  E.Alu(ALU_ADD, S8, RAX, RAX);  // OF := guest OF
  E.Mov(S8, tReg(AH), FlagsAt(0));
  E.Sahf();
}

void tTranslator::JumpIfCond(tEmitter& E, int Cc, tLabel& L) {
  EnsureFlags();
  Observe();
  static const uint16_t Bits[6] = {F_OF, F_CF, F_ZF, F_CF | F_ZF, F_SF, F_PF};
  int k = Cc >> 1;
  if (k < 6) {
    if (Bits[k] & 0xFF00) E.TestImm(S8, FlagsAt(1), Bits[k] >> 8);
    else E.TestImm(S8, FlagsAt(0), Bits[k]);
    E.Jcc((Cc & 1) ? CC_E : CC_NE, L);
    return;
  }
  LoadAllFlags(E);
  E.Jcc(tCond(Cc), L);
}

// Operands ----------------------------------------------------------------------------------

void tTranslator::EmitEA(const tModRM& M) {
  // Address arithmetic with LEA and MOVZX only: the host flags stay as they are.
  if (!M.Addr32) {
    if (M.Base < 0 && M.Index < 0) {
      H.MovImm(S32, RSI, uint32_t(M.Disp) & 0xFFFF);
      return;
    }
    H.Movzx(S32, RSI, S16, Slot(M.Base >= 0 ? M.Base : M.Index));
    if (M.Base >= 0 && M.Index >= 0) {
      H.Movzx(S32, RCX, S16, Slot(M.Index));
      tMem m;
      m.Base = RSI;
      m.Index = RCX;
      m.Disp = M.Disp;
      H.Lea(S32, RSI, m);
    } else if (M.Disp) {
      H.Lea(S32, RSI, At(RSI, M.Disp));
    } else {
      return;
    }
    H.Movzx(S32, RSI, S16, RSI);
    return;
  }
  if (M.Index >= 0) {
    H.Mov(S32, RCX, Slot(M.Index));
    tMem m;
    m.Index = RCX;
    m.Scale = M.Scale;
    m.Disp = M.Disp;
    if (M.Base >= 0) {
      H.Mov(S32, RSI, Slot(M.Base));
      m.Base = RSI;
    } else if (M.Scale == 0) {
      m.Base = RCX;
      m.Index = -1;
    }
    H.Lea(S32, RSI, m);
    return;
  }
  if (M.Base >= 0) {
    H.Mov(S32, RSI, Slot(M.Base));
    if (M.Disp) H.Lea(S32, RSI, At(RSI, M.Disp));
    return;
  }
  H.MovImm(S32, RSI, uint32_t(M.Disp));
}

namespace {
// The slot that holds register byte At, and the byte's offset in it.
tMem SlotOf(const tX86Core* C, const tMem& At, int& ByteOff) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(uintptr_t(uint32_t(At.Disp)));
  ByteOff = int((p - &C->Regs.Slot[0][0]) % 128);
  return Abs(p - ByteOff);
}
// The view of a host register that a Size-byte operand at byte ByteOff of the slot has.
tMem HostView(tReg R, int Size, int ByteOff) { return HostReg(Size == 1 && ByteOff == 1 ? R + 4 : R); }
}  // namespace

void tTranslator::StoreReg(tEmitter& E, const tMem& At, int Size, tReg Src) {
  int w = RegWidth();
  if (Size >= w || At.Reg >= 0) {
    E.Mov(SizeOf(Size), At, Src);
    return;
  }
  int off;
  tMem slot = SlotOf(C, At, off);
  E.Mov(SizeOf(w), RCX, slot);
  E.Mov(SizeOf(Size), HostView(RCX, Size, off), Src);
  E.Mov(SizeOf(w), slot, RCX);
}

void tTranslator::AddToReg(tEmitter& E, const tMem& At, int Size, tReg Src) {
  int w = RegWidth();
  if (Size >= w) {
    E.Alu(ALU_ADD, SizeOf(Size), At, Src);
    return;
  }
  int off;
  tMem slot = SlotOf(C, At, off);
  E.Mov(SizeOf(w), RCX, slot);
  E.Alu(ALU_ADD, SizeOf(Size), RCX, Src);
  E.Mov(SizeOf(w), slot, RCX);
}

void tTranslator::RegisterOperand(tEmitter& E, const tMem& At, int Size, tAccess A, tOpFn Op, tReg Hold) {
  int w = RegWidth();
  if (Size >= w) {
    Op(E, At);
    return;
  }
  int off;
  tMem slot = SlotOf(C, At, off);
  E.Mov(SizeOf(w), Hold, slot);
  Op(E, HostView(Hold, Size, off));
  if (A != ACC_READ) E.Mov(SizeOf(w), slot, Hold);
}

void tTranslator::Access(const tModRM& M, int N, tAccess A, tOpFn Op, tTailFn Tail, tReg Hold) {
  EnsureFlags();
  if (!M.Mem) {
    RegisterOperand(H, RegSlot(M.Rm, N), N, A, Op, Hold);
    Tail(H, true);
    return;
  }
  EmitEA(M);
  AccessAt(M.Seg, N, A, Op, Tail, !M.Addr32);
}

namespace {
int ReadRoutine(int N) {
  switch (N) {
    case 1: return RT_READ8;
    case 2: return RT_READ16;
    case 4: return RT_READ32;
    case 6: return RT_READ48;
    case 8: return RT_READ64;
    default: return RT_READ80;
  }
}
int WriteRoutine(int N) { return ReadRoutine(N) + (RT_WRITE8 - RT_READ8); }
}  // namespace

void tTranslator::AccessAt(tSegmentCache* S, int N, tAccess A, tOpFn Op, tTailFn Tail, bool Offset16) {
  EnsureFlags();
  tLabel cold, join, exit;
  H.Mov(S32, RDI, RSI);
  bool inline_ = C->InlineMemory && N <= 4;
  if (!inline_) {
    H.Jmp(cold);
  } else {
    // Offsets past 64 KB - N are the memory routines' (the 8086 wraps them, later kinds check
    // the segment limit); so are RAM's end, a 1 KB page crossing and every page but RAM.
    if (C->CPUMode != 1 && (N > 1 || !Offset16)) {
      H.AluImm(ALU_CMP, S32, RSI, uint32_t(0x10000 - N + 1));
      H.Jcc(CC_AE, cold);
    }
    H.Alu(ALU_ADD, S32, RSI, SegBase(S));
    if (C->PagingOn) {
      // The page as the look-aside cache allows it at this privilege, else the routines.
      const uint32_t* allowed = A == ACC_READ ? C->InlineRead : C->InlineWrite;
      auto slot = [&]() {
        H.Mov(S32, RCX, RSI);
        H.Shift(SH_SHR, S32, RCX, 12);
        H.Movzx(S32, RCX, S8, RCX);
      };
      slot();
      H.Mov(S32, RCX, Indexed(RCX, allowed, 2));
      H.Alu(ALU_XOR, S32, RCX, RSI);
      H.TestImm(S32, RCX, 0xFFFFF000u);
      H.Jcc(CC_NE, cold);
      slot();
      H.Mov(S32, RCX, Indexed(RCX, C->InlineFrame, 2));
      H.AluImm(ALU_AND, S32, RSI, 0xFFF);
      H.Alu(ALU_OR, S32, RSI, RCX);
    }
    H.Alu(ALU_AND, S32, RSI, Field(&C->AddressMask));
    H.AluImm(ALU_CMP, S32, RSI, uint32_t(C->RAMSize - N + 1));
    H.Jcc(CC_AE, cold);
    if (N > 1) {
      H.Lea(S32, RCX, At(RSI, N - 1));
      H.Alu(ALU_XOR, S32, RCX, RSI);
      H.AluImm(ALU_CMP, S32, RCX, 0x3FF);
      H.Jcc(CC_A, cold);
    }
    H.Mov(S32, RCX, RSI);
    H.Shift(SH_SHR, S32, RCX, 10);
    tMem kind = Indexed(RCX, C->PageKinds);
    if (A == ACC_READ) {
      H.TestImm(S8, kind, 0xF6);  // RAM and ROM, with or without code
      H.Jcc(CC_NE, cold);
    } else {
      H.AluImm(ALU_CMP, S8, kind, 0);  // plain RAM only
      H.Jcc(CC_NE, cold);
    }
    Op(H, Indexed(RSI, C->RAM));
  }
  H.Bind(join);
  Tail(H, true);

  // Out of line: the memory routines on Temp.
  K.Bind(cold);
  K.Mov(S32, Field(&C->EffOffset), RDI);
  K.MovImm(S64, Field(&C->SegPtr), uint32_t(reinterpret_cast<uintptr_t>(S)));
  tMem temp = Field(C->Temp);
  auto flagSafeCheck = [&](tEmitter& e) {
    tLabel ok;
    e.Mov(S32, RCX, Field(&C->PendingVector));
    e.Lea(S32, RCX, At(RCX, 1));
    e.Byte(0xE3);  // JRCXZ: leaves the host flags alone
    e.Byte(5);
    e.Jmp(exit);
  };
  // The memory routines never look at the flags; only their exit below can show them.
  if (A != ACC_WRITE) {
    K.CallIndirect(&C->Routines[ReadRoutine(N)]);
    flagSafeCheck(K);
  }
  Op(K, temp);
  if (A != ACC_READ) {
    K.Mov(S32, Field(&C->Scratch[0]), RAX);
    K.Mov(S32, Field(&C->Scratch[1]), RDX);
    K.Pushfq();
    K.AddRsp(-8);
    K.CallIndirect(&C->Routines[WriteRoutine(N)]);
    K.Lea(S64, RSP, At(RSP, 8));
    K.Popfq();
    K.Mov(S32, RAX, Field(&C->Scratch[0]));
    K.Mov(S32, RDX, Field(&C->Scratch[1]));
    flagSafeCheck(K);
  }
  K.Mov(S32, RDI, Field(&C->EffOffset));
  K.Jmp(join);
  K.Bind(exit);
  // Reads on a kind whose memory cannot fault never take it.
  QuietExit = A == ACC_READ && !MemoryCanFault;
  EmitExit(K, Tail, false);
  QuietExit = false;
}

void tTranslator::RoutineRead(tSegmentCache* S, int N) {
  EnsureFlags();
  H.Mov(S32, Field(&C->EffOffset), RSI);
  H.MovImm(S64, Field(&C->SegPtr), uint32_t(reinterpret_cast<uintptr_t>(S)));
  CallRoutineIn(H, ReadRoutine(N));
  CheckExit();
}

void tTranslator::RoutineWrite(tSegmentCache* S, int N) {
  EnsureFlags();
  H.Mov(S32, Field(&C->EffOffset), RSI);
  H.MovImm(S64, Field(&C->SegPtr), uint32_t(reinterpret_cast<uintptr_t>(S)));
  CallRoutineIn(H, WriteRoutine(N));
  CheckExit();
}

// Near jumps ---------------------------------------------------------------------------------

void tTranslator::EmitJumpToESI(bool Size32, uint16_t Extra) {
  EnsureFlags();
  // ESI holds the target offset; EIP := it, and the block leaves towards it.
  if (!Size32) H.Movzx(S32, RSI, S16, RSI);
  if (C->PagingOn) {
    // A target in the block's own page lies as far from it in physical memory as in linear:
    // it goes on as without paging. Any other page is the routine's to look up.
    tLabel far, near;
    const uint32_t pageInRegion = ((Region->PhysBase + Head->Offset) & ~0xFFFu) - Region->PhysBase;
    H.Mov(S32, RCX, SegBase(&C->Regs.Seg[SEG_CS]));
    H.Alu(ALU_ADD, S32, RCX, RSI);
    H.Mov(S32, RDX, SegBase(&C->Regs.Seg[SEG_CS]));
    H.AluImm(ALU_ADD, S32, RDX, StartIP);
    H.Alu(ALU_XOR, S32, RDX, RCX);
    H.TestImm(S32, RDX, 0xFFFFF000u);
    H.Jcc(CC_NE, far);
    H.Mov(S32, EIPAt(), RSI);
    H.Mov(S32, RSI, RCX);
    H.AluImm(ALU_AND, S32, RSI, 0xFFF);
    H.AluImm(ALU_ADD, S32, RSI, pageInRegion);
    LinkOrReturn(true, Extra);
    H.Bind(far);
    SyncEnd();
    H.Mov(S32, RDI, RSI);
    CallRoutineIn(H, RR_JUMPNEAR);
    H.Ret();
    EndsBlock = true;
    return;
  }
  H.Mov(S32, EIPAt(), RSI);
  // The target's place in this region: its physical address less the region's base.
  H.Alu(ALU_ADD, S32, RSI, SegBase(&C->Regs.Seg[SEG_CS]));
  H.Alu(ALU_AND, S32, RSI, Field(&C->AddressMask));
  H.AluImm(ALU_SUB, S32, RSI, Region->PhysBase);
  LinkOrReturn(true, Extra);
  EndsBlock = true;
}

void tTranslator::EmitNearJump(int32_t Disp, bool Size32, uint16_t Extra, uint32_t HostFlags) {
  int32_t length = Head->Length + Len;
  int64_t target = int64_t(Head->Offset) + length + Disp;
  bool known = Links() && !Size32 && target >= 0 && target < int64_t(C->EntriesPerRegion);
  // With paging only a target in the block's own page is known here.
  if (known && C->PagingOn)
    known = ((Region->PhysBase + uint32_t(target)) >> 12) == ((Region->PhysBase + Head->Offset) >> 12);
  // Back to this block's start, which overwrites the flags before it looks at them: they stay
  // in AX while the jump goes round, and reach EFLAGS only where it leaves instead.
  bool self = known && target == Head->Offset;
  uint32_t held = self && EntryDead ? HostFlags : 0;
  if (held) CaptureFlags(H, held);
  else Merge(H, HostFlags);
  FlagsDone = true;
  // EIP already holds a target in 16-bit code (a loop back to the block's start, most often):
  // it neither changes nor wraps.
  bool inPlace = known && !Code32 && LagAtEnd() + Disp == 0;
  if (!inPlace) {
    if (Code32) H.Mov(S32, RSI, EIPAt());
    else H.Movzx(S32, RSI, S16, EIPAt());
    if (LagAtEnd() + Disp) H.Lea(S32, RSI, At(RSI, LagAtEnd() + Disp));
  }
  if (known) {
    // A target in this region is known here unless the offset wraps: only that case looks
    // the target up at run time.
    tLabel wraps;
    if (!inPlace) {
      H.AluImm(ALU_CMP, S32, RSI, 0xFFFF);
      H.Jcc(CC_A, wraps);
      H.Mov(S32, EIPAt(), RSI);
    }
    if (!self) {
      LinkTo(uint32_t(target), Extra, length);
    } else {
      tLabel out;
      uint32_t cycles = Head->Cycles ? Head->Cycles : 1;
      H.AluImm(ALU_CMP, S8, Field(&C->IntrPending), 0);
      H.Jcc(CC_NE, out);
      H.Mov(S32, RCX, Field(&C->BudgetLeft));
      H.AluImm(ALU_SUB, S32, RCX, cycles + Extra);
      H.Jcc(CC_LE, out);
      H.Mov(S32, Field(&C->BudgetLeft), RCX);
      H.Inc(S32, Field(&C->ExecuteCount));
      H.JmpTo(BlockStart);
      H.Bind(out);
      MergeCaptured(H, held);
      H.MovImm(S32, Field(&C->CurOffset), uint32_t(target) - uint32_t(length));
      if (Extra) H.AluImm(ALU_SUB, S32, Field(&C->BudgetLeft), Extra);
      H.Ret();
    }
    if (inPlace) {
      EndsBlock = true;
      return;
    }
    H.Bind(wraps);
    MergeCaptured(H, held);
  }
  EmitJumpToESI(Size32, Extra);
}

void tTranslator::LinkOrReturn(bool TargetInESI, uint16_t Extra, int32_t Length) {
  // The dispatch loop charges a block that returns and moves CurOffset on by its length; a
  // block that goes on to the next itself does both first. It goes on only to a translated
  // block of the same region, while the budget lasts and no interrupt waits.
  int32_t length = Length >= 0 ? Length : Head->Length + Len;
  uint32_t cycles = Head->Cycles ? Head->Cycles : 1;
  bool link = Links();
  if (!TargetInESI && !link) {
    if (Extra) H.AluImm(ALU_SUB, S32, Field(&C->BudgetLeft), Extra);
    H.Ret();
    return;
  }
  if (!TargetInESI && uint32_t(Head->Offset) + uint32_t(length) < C->EntriesPerRegion) {
    LinkTo(uint32_t(Head->Offset) + uint32_t(length), Extra, length);
    return;
  }
  if (!TargetInESI) {
    H.Mov(S32, RSI, Field(&C->CurOffset));
    H.Lea(S32, RSI, At(RSI, length));
  }
  tLabel out;
  if (link) {
    H.Alu(ALU_CMP, S32, RSI, Field(&C->EntriesPerRegion));
    H.Jcc(CC_AE, out);
    H.AluImm(ALU_CMP, S8, Field(&C->IntrPending), 0);
    H.Jcc(CC_NE, out);
    H.Mov(S32, RAX, Field(&C->BudgetLeft));
    H.AluImm(ALU_SUB, S32, RAX, cycles + Extra);
    H.Jcc(CC_LE, out);
    H.Mov(S32, RCX, RSI);
    H.Shift(SH_SHL, S32, RCX, EntryShift);
    H.Alu(ALU_ADD, S32, RCX, Field(&C->CurEntries));
    H.Mov(S64, RDX, At(RCX, int32_t(offsetof(tCacheEntry, Code))));
    H.AluImm(ALU_CMP, S64, RDX, uint32_t(reinterpret_cast<uintptr_t>(C->TranslateStub)));
    H.Jcc(CC_E, out);
    H.AluImm(ALU_CMP, S64, RDX, uint32_t(reinterpret_cast<uintptr_t>(C->ReTranslateStub)));
    H.Jcc(CC_E, out);
    H.Mov(S32, Field(&C->BudgetLeft), RAX);
    H.Mov(S32, Field(&C->CurOffset), RSI);
    H.Inc(S32, Field(&C->ExecuteCount));
    H.Mov(S64, Field(&C->CurEntry), RCX);
    H.OpR(S32, 0xFF, 1, 4, RDX);  // JMP RDX
  }
  H.Bind(out);
  H.Lea(S32, RAX, At(RSI, -length));
  H.Mov(S32, Field(&C->CurOffset), RAX);
  if (Extra) H.AluImm(ALU_SUB, S32, Field(&C->BudgetLeft), Extra);
  H.Ret();
}

void tTranslator::LinkTo(uint32_t Target, uint16_t Extra, int32_t Length) {
  uint32_t cycles = Head->Cycles ? Head->Cycles : 1;
  tCacheEntry* to = Region->Entries + Target;
  tLabel out;
  H.AluImm(ALU_CMP, S8, Field(&C->IntrPending), 0);
  H.Jcc(CC_NE, out);
  H.Mov(S32, RAX, Field(&C->BudgetLeft));
  H.AluImm(ALU_SUB, S32, RAX, cycles + Extra);
  H.Jcc(CC_LE, out);
  // A target not translated yet is entered all the same: its stub translates it as the
  // dispatch loop would, on the same stack.
  H.Mov(S64, RDX, Field(&to->Code));
  H.Mov(S32, Field(&C->BudgetLeft), RAX);
  H.MovImm(S32, Field(&C->CurOffset), Target);
  H.Inc(S32, Field(&C->ExecuteCount));
  H.MovImm(S64, Field(&C->CurEntry), uint32_t(reinterpret_cast<uintptr_t>(to)));
  H.OpR(S32, 0xFF, 1, 4, RDX);  // JMP RDX
  H.Bind(out);
  // The dispatch loop moves CurOffset on by the block's length.
  H.MovImm(S32, Field(&C->CurOffset), Target - uint32_t(Length));
  if (Extra) H.AluImm(ALU_SUB, S32, Field(&C->BudgetLeft), Extra);
  H.Ret();
}

// Cycles and levels ---------------------------------------------------------------------------

void tTranslator::Charge(uint16_t RowIndex, int FormIndex) {
  Row = RowIndex;
  const uint16_t* r = C->CycleTable[RowIndex & 1023];
  if (FormIndex == 2) {
    Head->Cycles = uint16_t(Head->Cycles + r[1]);
    Head->ExtraCycles = uint16_t(Head->ExtraCycles + (r[0] > r[1] ? r[0] - r[1] : r[1] - r[0]));
    return;
  }
  Head->Cycles = uint16_t(Head->Cycles + r[FormIndex ? 1 : 0] + (FormIndex ? EACycles : 0));
}

bool tTranslator::Require(uint16_t Level) {
  if (C->CPULevel >= Level) return true;
  RaiseNow(6);
  return false;
}

}  // namespace CPU_X86
