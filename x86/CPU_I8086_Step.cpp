// The step interpreter: one step per Run (an interrupt entry, an instruction with its segment,
// size and lock prefixes, a repeat prefix, or one element of a repeated string instruction),
// the end-of-step prefix work, HLT, the F1 trap, the interrupt entry and the
// single-step trap after POPF and IRET.
#include "x86/CPU_I8086_Internal.h"

namespace CPU_I8086 {

tHandler Handlers[512];

namespace {

void ClearPrefixes(tRec* c) {
  if (c->SegPrefix) {
    c->DataSegPtr = &c->Regs.Seg[SEG_DS];
    c->StackSegPtr = &c->Regs.Seg[SEG_SS];
    c->SegPrefix = 0;
  }
  if (c->OpSizePrefix | c->AddrSizePrefix) {
    c->OpSizePrefix = c->AddrSizePrefix = 0;
    c->OperandSizeFlag = c->AddressSizeFlag = 0;
  }
  c->PrefixPending = c->RepEPrefix = c->RepNEPrefix = 0;
  c->PrefixCarry = 0;
  c->PrefixBytes = 0;
}

// The slot of every index from 100h up without a form of its own: the 16-bit form runs, and the
// prefix costs again.
void Fallback(tRec* c, uint32_t& Flags, uint8_t Op) {
  c->OperandSizeFlag = 0;
  c->IntShadow = (c->IntrPending && (GetEFLAGS(c) & F_IF)) ? 0 : 0xFF;
  Handlers[Op](c, Flags, Op);
  c->OperandSizeFlag = 0x100;
  c->RunCycles += c->BaseCycles[Op];
}

}  // namespace

void EndPrefixes(tRec* c) {
  if (c->PrefixCarry) {
    // A repeat prefix costs its time at every step it stays in effect.
    c->PrefixCarry = 0;
    if (c->RepNEPrefix) c->RunCycles += c->BaseCycles[0xF2];
    else if (c->RepEPrefix) c->RunCycles += c->BaseCycles[0xF3];
    // An operand size carried over sends the next step through FullStep, which dispatches
    // under it; the common step does not look at the size.
    if (c->OperandSizeFlag) c->CodeWindow = nullptr;
  } else {
    // The instruction the prefixes belonged to is done.
    ClearPrefixes(c);
  }
}

__attribute__((noinline, cold)) void ReopenCodeWindow(tRec* c) {
  uint32_t cs = Sel(c, SEG_CS);
  c->CodeWindow = c->RAM && cs <= 0x9000 && uint32_t(c->RAMSize) >= 0xA0000 ? c->RAM + cs * 16 : nullptr;
}

// An acknowledged hardware interrupt is the whole step.
bool AcceptInterrupt(tRec* c) {
  int32_t address = 0;
  uint8_t vector = 0;
  if (!c->Bus->AckInterrupt(c, address, vector)) {
    c->IntrPending = 0;
    return false;
  }
  uint16_t ip = GetIP(c);
  if (BusRead8(c, Sel(c, SEG_CS), ip) == 0xF4) SetIP(c, uint16_t(ip + 1));  // wake from HLT
  c->RunCycles = 0;
  uint32_t flags = GetEFLAGS(c);
  EnterInterrupt(c, vector, flags, c->RunCycles, false, nullptr);
  SetEFLAGS(c, flags);
  c->RunCycles += c->BaseCycles[0xCD];
  if (c->RunCycles < 1) c->RunCycles = 1;
  c->TotalCycles += c->RunCycles;
  return true;
}

namespace {

// The step through the handler table, for the steps nested in an instruction; the machine's
// own steps (Run) take the steps by opcode, which run the same handlers.
void Step(tRec* c) {
  if (InterruptTaken(c)) return;
  OpenCodeWindow(c);
  DispatchInline(c, StepFlags(c), Fetch8(c));
  EndStep(c);
}

// The instruction-length limit ------------------------------------------------------------

// Bytes after the opcode: 1 a ModRM byte, 2 an immediate byte, 4 a word, 8 a word or a
// doubleword by the operand size, 16 a far pointer; 32 F6/F7 (an immediate for /0 and /1).
enum : uint8_t { LenModRM = 1, LenImm8 = 2, LenImm16 = 4, LenImmV = 8, LenFar = 16, LenGroup3 = 32 };

uint8_t OpcodeLengthInfo(uint8_t op) {
  if (op < 0x40) {
    switch (op & 7) {
      case 0: case 1: case 2: case 3: return LenModRM;
      case 4: return LenImm8;
      case 5: return LenImmV;
      default: return 0;
    }
  }
  if (op >= 0x70 && op <= 0x7F) return LenImm8;
  if (op >= 0xB0 && op <= 0xB7) return LenImm8;
  if (op >= 0xB8 && op <= 0xBF) return LenImmV;
  if (op >= 0xD8 && op <= 0xDF) return LenModRM;
  if (op >= 0xE0 && op <= 0xE7) return LenImm8;
  switch (op) {
    case 0x62: case 0x63: case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89:
    case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: case 0xC4: case 0xC5:
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xFE: case 0xFF:
      return LenModRM;
    case 0x69: case 0x81: case 0xC7: return LenModRM | LenImmV;
    case 0x6B: case 0x80: case 0x82: case 0x83: case 0xC0: case 0xC1: case 0xC6:
      return LenModRM | LenImm8;
    case 0x6A: case 0xA8: case 0xCD: case 0xD4: case 0xD5: case 0xEB: return LenImm8;
    case 0x68: case 0xA9: case 0xE8: case 0xE9: return LenImmV;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xC2: case 0xCA: return LenImm16;
    case 0xC8: return LenImm16 | LenImm8;
    case 0x9A: case 0xEA: return LenFar;
    case 0xF6: case 0xF7: return LenModRM | LenGroup3;
    default: return 0;
  }
}

uint8_t SecondByteLengthInfo(uint8_t op) {
  if (op >= 0x80 && op <= 0x8F) return LenImmV;
  if (op >= 0x90 && op <= 0x9F) return LenModRM;
  switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x20: case 0x21: case 0x22: case 0x23:
    case 0xA3: case 0xA5: case 0xAB: case 0xAD: case 0xAF: case 0xB2: case 0xB3: case 0xB4:
    case 0xB5: case 0xB6: case 0xB7: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
      return LenModRM;
    case 0xA4: case 0xAC: case 0xBA: return LenModRM | LenImm8;
    default: return 0;
  }
}

// The length of the instruction whose opcode is at IP - 1, read without fetching.
int LengthFromOpcode(tRec* c, uint8_t Op) {
  uint16_t at = GetIP(c);
  auto peek = [&] { return BusRead8(c, Sel(c, SEG_CS), at++); };
  int len = 1;
  uint8_t info = OpcodeLengthInfo(Op);
  if (Op == 0x0F && c->Model != Model8086) {
    info = SecondByteLengthInfo(peek());
    len++;
  }
  const int wide = c->OperandSizeFlag ? 4 : 2;
  if (info & LenModRM) {
    uint8_t m = peek();
    len++;
    uint8_t mod = m >> 6;
    if (mod == 1) len += 1;
    else if (mod == 2 || (mod == 0 && (m & 7) == 6)) len += 2;
    if ((info & LenGroup3) && ((m >> 3) & 7) < 2) len += (Op & 1) ? wide : 1;
  }
  if (info & LenImm8) len += 1;
  if (info & LenImm16) len += 2;
  if (info & LenImmV) len += wide;
  if (info & LenFar) len += 2 + wide;
  return len;
}

int LengthLimit(tRec* c) {
  switch (c->Model) {
    case Model286: return 10;
    case Model386: return 15;
    default: return 0;  // the 8086 has none
  }
}

// An instruction longer than the limit raises interrupt 13 (general protection), returning to
// its first prefix byte, as the 286 and 386 do.
void RaiseOverlong(tRec* c, uint32_t& Flags) {
  SetIP(c, c->InstrStart);
  ClearPrefixes(c);
  c->RunCycles = 0;
  EnterInterrupt(c, 13, Flags, c->RunCycles, false, nullptr);
}

// How many prefix bytes the 8086 model takes in one step: it has no length limit, and a run of
// prefixes continues in the next step with the prefix state carried over.
constexpr int PrefixesPerStep8086 = 16;

// Handlers ----------------------------------------------------------------------------------

void OpPrefix(tRec* c, uint32_t& Flags, uint8_t Op) { RunPrefixed(c, Flags, Op); }

// The common case of one segment prefix in front of an instruction that is not overlong.
template <int Seg> void OpSegmentPrefix(tRec* c, uint32_t& Flags, uint8_t Op) {
  uint8_t next;
  if (!SimpleSegmentPrefix(c, Seg, next)) return RunPrefixed(c, Flags, Op);
  DispatchInline(c, Flags, next);
  c->RunCycles += c->BaseCycles[Op];
}

void OpHlt(tRec* c, uint32_t&, uint8_t Op) {
  SetIP(c, uint16_t(GetIP(c) - 1));
  c->RunCycles = c->BaseCycles[Op];
}

void OpTrap(tRec* c, uint32_t& Flags, uint8_t) {
  uint8_t service = Fetch8(c);
  bool repeat = false;
  EnterInterrupt(c, service, Flags, c->RunCycles, true, &repeat);
  if (repeat) {
    SetIP(c, uint16_t(GetIP(c) - 2));
    Flags |= F_IF;
  }
  c->RunCycles += c->BaseCycles[0xCD];
}

void OpNoHandler(tRec* c, uint32_t& Flags, uint8_t Op) { CallHook(c, 0, Op, Flags); }

struct tTableBuilder {
  tTableBuilder() {
    InstallBaseHandlers(Handlers);
    for (uint8_t p : {0xF0, 0xF2, 0xF3}) {
      Handlers[p] = OpPrefix;
      Handlers[0x100 | p] = OpPrefix;
    }
    Handlers[0x26] = Handlers[0x126] = OpSegmentPrefix<SEG_ES>;
    Handlers[0x2E] = Handlers[0x12E] = OpSegmentPrefix<SEG_CS>;
    Handlers[0x36] = Handlers[0x136] = OpSegmentPrefix<SEG_SS>;
    Handlers[0x3E] = Handlers[0x13E] = OpSegmentPrefix<SEG_DS>;
    Handlers[0xF1] = OpTrap;
    Handlers[0xF4] = OpHlt;
    for (int i = 0; i < 256; i++) {
      if (!Handlers[i]) Handlers[i] = OpNoHandler;
      if (!Handlers[0x100 | i]) Handlers[0x100 | i] = Fallback;
    }
  }
} TableBuilder;

}  // namespace

namespace {

// A step with all its phases, through the table.
__attribute__((noinline)) void FullStep(tRec* c) { Step(c); }

}  // namespace

// The common step (no interrupt request, the code window open as it was) calls nothing before
// its opcode's step, so it needs no stack frame. A step that leaves an operand-size prefix to
// the next closes the window, and so does a loaded state: the next step is a full one.
void Run(tCPURecord* CPU, int32_t) {
  tRec* c = Rec(CPU);
  uint8_t* window = c->CodeWindow;
  if (__builtin_expect(c->IntrPending || !CodeWindowCurrent(c, window), 0)) return FullStep(c);
  uint16_t ip = GetIP(c);
  MachineSteps[window[ip]](c, window, ip);
}

void Dispatch(tRec* c, uint32_t& Flags, uint8_t Op) { DispatchInline(c, Flags, Op); }

void RunPrefixed(tRec* c, uint32_t& Flags, uint8_t Op) {
  if (!c->PrefixPending) {  // the first prefix of an instruction
    c->InstrStart = uint16_t(GetIP(c) - 1);
    c->PrefixBytes = 0;
  }
  const int limit = LengthLimit(c);
  const bool is386 = c->Model == Model386;
  int32_t cost = 0;
  int inThisStep = 0;
  for (;;) {
    switch (Op) {
      case 0x26: SegmentPrefix(c, SEG_ES); break;
      case 0x2E: SegmentPrefix(c, SEG_CS); break;
      case 0x36: SegmentPrefix(c, SEG_SS); break;
      case 0x3E: SegmentPrefix(c, SEG_DS); break;
      case 0x64:
      case 0x65:
        if (!is386) goto collected;
        SegmentPrefix(c, Op == 0x64 ? SEG_FS : SEG_GS);
        break;
      case 0x66:
        if (!is386) goto collected;
        c->PrefixPending = c->OpSizePrefix = 1;
        c->OperandSizeFlag = 0x100;
        break;
      case 0x67:
        if (!is386) goto collected;
        c->PrefixPending = c->AddrSizePrefix = 1;
        c->AddressSizeFlag = 0x100;
        break;
      case 0xF0: break;  // LOCK changes nothing here; it only takes its time
      case 0xF2:
      case 0xF3:
        // A repeat prefix is a step of its own; what the next step finds runs under it.
        c->PrefixPending = 1;
        c->RepNEPrefix = Op == 0xF2;
        c->RepEPrefix = Op == 0xF3;
        c->IntShadow = 0xFF;
        c->PrefixCarry = 1;
        c->PrefixBytes++;
        c->RunCycles = cost;
        if (limit && c->PrefixBytes >= limit) RaiseOverlong(c, Flags);
        return;
      default: goto collected;
    }
    cost += c->BaseCycles[Op];
    if (++c->PrefixBytes >= limit && limit) {
      RaiseOverlong(c, Flags);
      return;
    }
    if (!limit && ++inThisStep >= PrefixesPerStep8086) {
      c->PrefixCarry = 1;
      c->IntShadow = 0xFF;
      c->RunCycles = cost;
      return;
    }
    Op = Fetch8(c);
  }
collected:
  // Each prefix holds off one interrupt check, and the instruction's own check takes it.
  c->IntShadow = (c->IntrPending && (GetEFLAGS(c) & F_IF)) ? 0 : 0xFF;
  if (limit && c->PrefixBytes + 9 > limit && c->PrefixBytes + LengthFromOpcode(c, Op) > limit) {
    RaiseOverlong(c, Flags);
    return;
  }
  Dispatch(c, Flags, Op);
  c->RunCycles += cost;
}

void NestedInstruction(tRec* c) {
  Step(c);
  while (c->PrefixPending) Step(c);
}

bool EnterInterrupt(tRec* c, uint8_t Vector, uint32_t& Flags, int32_t& Cycles, bool IsTrap,
                    bool* RepeatRequest) {
  if (RepeatRequest) *RepeatRequest = false;
  SetEFLAGS(c, Flags);
  Cycles = 0;
  if (c->Bus->InterruptHook(c, Vector, Cycles, RepeatRequest, IsTrap)) {
    uint32_t mask = c->FlagsMask;
    Flags = (Flags & ~mask) | (GetEFLAGS(c) & mask);
    if (Cycles == 0) Cycles = 100;
    return true;
  }
  Cycles = 0;
  if (IsTrap) return false;
  // Real-mode entry: flags, CS and IP on the stack, IF cleared, CS:IP from the vector table.
  auto pushByte = [&](uint8_t v) {
    uint16_t sp = uint16_t(R16(c, rSP) - 1);
    W16(c, rSP, sp);
    c->Bus->WriteByte(c, c->Bus->SegToLinear(Sel(c, SEG_SS), sp), v);
  };
  pushByte(uint8_t(Flags >> 8));
  pushByte(uint8_t(Flags));
  uint16_t sp = uint16_t(R16(c, rSP) - 2);
  W16(c, rSP, sp);
  c->Bus->WriteSegWord(c, Sel(c, SEG_SS), sp, Sel(c, SEG_CS));
  uint16_t ip = GetIP(c);
  pushByte(uint8_t(ip >> 8));
  pushByte(uint8_t(ip));
  Flags &= ~F_IF;
  uint8_t lo, hi;
  c->Bus->ReadByte(c, c->Bus->SegToLinear(0, Vector * 4), lo);
  c->Bus->ReadByte(c, c->Bus->SegToLinear(0, Vector * 4 + 1), hi);
  uint16_t cs;
  c->Bus->ReadSegWord(c, 0, Vector * 4 + 2, cs);
  SetIP(c, uint16_t(lo | hi << 8));
  c->Regs.Seg[SEG_CS].Selector = cs;
  return false;
}

namespace {

// The flags a POPF-like instruction loaded: with TF set, one more instruction runs and then
// interrupt 1 is entered, TF clear in EFLAGS and in the pushed flags.
void AfterPop(tRec* c, uint32_t& Flags) {
  if (!(Flags & F_TF)) return;
  // The popping instruction is complete; nothing of its prefixes reaches the next one.
  ClearPrefixes(c);
  SetEFLAGS(c, Flags & ~F_TF);
  c->IntShadow = 0xFF;
  // A chain of such instructions nests one level each; past a few the trap is taken at once.
  if (c->TrapDepth < 8) {
    c->TrapDepth++;
    NestedInstruction(c);
    c->TrapDepth--;
  }
  uint32_t e = GetEFLAGS(c);
  EnterInterrupt(c, 1, e, c->RunCycles, false, nullptr);
  SetEFLAGS(c, e);
  Flags = e;
  c->TotalCycles += c->RunCycles;
}

}  // namespace

void PopFlags(tRec* c, uint32_t& Flags) {
  uint16_t v = PopWord(c);
  uint32_t mask = c->FlagsMask & 0xFFFF;
  uint32_t low = ((GetEFLAGS(c) & ~mask) | (v & mask)) & 0xFFFF;
  Flags = (Flags & 0xFFFF0000) | low;
  AfterPop(c, Flags);
}

void PopFlags32(tRec* c, uint32_t& Flags) {
  uint32_t v = PopDword(c);
  uint32_t mask = c->FlagsMask;
  Flags = (GetEFLAGS(c) & ~mask) | (v & mask);
  AfterPop(c, Flags);
}

void PopFlagsTimed(tRec* c, uint32_t& Flags, uint8_t Opcode, bool Dword) {
  int64_t before = c->TotalCycles;
  if (Dword) PopFlags32(c, Flags);
  else PopFlags(c, Flags);
  c->RunCycles = int32_t(c->TotalCycles - before) + c->BaseCycles[Opcode];
  c->TotalCycles = before;
}

}  // namespace CPU_I8086
