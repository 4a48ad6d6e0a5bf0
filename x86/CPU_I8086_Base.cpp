// The 8086 instruction set as all three models run it, with the doubleword forms the 386 model
// reaches under the operand-size prefix, and the group executor.
#include <array>
#include <type_traits>
#include <utility>

#include "x86/CPU_I8086_HostFlags.h"
#include "x86/CPU_I8086_Internal.h"
#include "x86/X86_Decimal.h"

namespace CPU_I8086 {

namespace {

using namespace HostFlags;
using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;

template <class T> QV_HOT T FetchImm(tRec* c) {
  if constexpr (sizeof(T) == 1) return Fetch8(c);
  else if constexpr (sizeof(T) == 2) return Fetch16(c);
  else return Fetch32(c);
}
template <class T> inline T& Acc(tRec* c, T& Scratch) { return Scratch = LdT<T>(Reg(c, rAX)); }
template <class T> inline void SetAcc(tRec* c, T v) { StT<T>(Reg(c, rAX), v); }
X86_Decimal::tGeneration Generation(tRec* c) {
  return Is8086(c) ? X86_Decimal::Gen8086 : X86_Decimal::Gen286;
}

// ALU with ModRM and with the accumulator ---------------------------------------------------

template <class T> constexpr unsigned WidthBit = sizeof(T) > 1;
// The opcodes of the ALU rows' forms (TEST's are 84h, 85h and A8h, A9h). A handler knows its
// opcode from where it is installed (under the operand-size prefix the low byte is the same),
// so the opcode need not be kept over the instruction's fetches.
template <int A, class T, unsigned D> constexpr u8 AluModRMOpcode = A == TEST ? 0x84 + WidthBit<T> : A * 8 + 2 * D + WidthBit<T>;
template <int A, class T> constexpr u8 AluAccOpcode = A == TEST ? 0xA8 + WidthBit<T> : A * 8 + 4 + WidthBit<T>;

// The memory forms are apart from the register forms, so that these need not save the host
// registers the memory forms' calls need.
template <int A, class T, unsigned D> [[gnu::noinline]] void AluModRMMemory(tRec* c, uint32_t& f, u8 modrm) {
  constexpr u8 op = AluModRMOpcode<A, T, D>;
  constexpr bool Stores = A != CMP && A != TEST;
  uint8_t* reg = RegOfReg<WidthBit<T>>(c, modrm);
  DecodeMemoryOperand(c, modrm);
  c->RunCycles = c->OpcodeTimes[op][D ? 2 : 1] + c->EAClocks[modrm];
  if constexpr (D) {
    T r = Alu<A>(LdT<T>(reg), ReadMemory<T>(c), f);
    if constexpr (Stores) PutRegister<T>(c, reg, r);
  } else if constexpr (!Stores) {
    Alu<A>(ReadMemory<T>(c), LdT<T>(reg), f);
  } else {
    Modify<T>(c, tMemoryAt{}, [&](T v) QV_HOT_LAMBDA { return Alu<A>(v, LdT<T>(reg), f); });
  }
}
template <int A, class T, unsigned D> void AluModRM(tRec* c, uint32_t& f, u8) {
  constexpr unsigned W = WidthBit<T>;
  constexpr u8 op = AluModRMOpcode<A, T, D>;
  u8 modrm = Fetch8(c);
  if (modrm < 0xC0) return AluModRMMemory<A, T, D>(c, f, modrm);
  uint8_t* reg = RegOfReg<W>(c, modrm);
  uint8_t* rm = RegOfRM<W>(c, modrm);
  uint8_t* dst = D ? reg : rm;
  T r = Alu<A>(LdT<T>(dst), LdT<T>(D ? rm : reg), f);
  if constexpr (A != CMP && A != TEST) PutRegister<T>(c, dst, r);
  c->RunCycles = c->BaseCycles[op];
}

template <int A, class T> void AluAccImm(tRec* c, uint32_t& f, u8) {
  constexpr u8 op = AluAccOpcode<A, T>;
  T imm = FetchImm<T>(c), a;
  T r = Alu<A>(Acc(c, a), imm, f);
  if constexpr (A != CMP && A != TEST) SetAcc<T>(c, r);
  c->RunCycles = c->BaseCycles[op];
}

template <int A> constexpr void InstallAluRow(tHandler* t, int base) {
  t[base + 0] = AluModRM<A, u8, 0>;
  t[base + 1] = AluModRM<A, u16, 0>;
  t[base + 2] = AluModRM<A, u8, 1>;
  t[base + 3] = AluModRM<A, u16, 1>;
  t[base + 4] = AluAccImm<A, u8>;
  t[base + 5] = AluAccImm<A, u16>;
  t[0x100 + base + 1] = AluModRM<A, u32, 0>;
  t[0x100 + base + 3] = AluModRM<A, u32, 1>;
  t[0x100 + base + 5] = AluAccImm<A, u32>;
}

// Segment pushes and pops, decimal adjustment -------------------------------------------------

template <int S> void PushSeg(tRec* c, uint32_t&, u8 op) {
  PushWord(c, Sel(c, S));
  c->RunCycles = c->BaseCycles[op];
}
template <int S> void PopSeg(tRec* c, uint32_t&, u8 op) {
  uint16_t v = PopWord(c);
  if (S == SEG_SS) SetSS(c, v);
  else c->Regs.Seg[S].Selector = v;
  c->RunCycles = c->BaseCycles[op];
}

void OpDaaDas(tRec* c, uint32_t& f, u8 op) {
  u8 al = *Reg8(c, 0);
  if (op == 0x27) X86_Decimal::DAA(al, f, Generation(c));
  else X86_Decimal::DAS(al, f, Generation(c));
  *Reg8(c, 0) = al;
  c->RunCycles = c->BaseCycles[op];
}
void OpAaaAas(tRec* c, uint32_t& f, u8 op) {
  u16 ax = R16(c, rAX);
  if (op == 0x37) X86_Decimal::AAA(ax, f, Generation(c));
  else X86_Decimal::AAS(ax, f, Generation(c));
  W16(c, rAX, ax);
  c->RunCycles = c->BaseCycles[op];
}

// Register INC, DEC, PUSH, POP, XCHG -------------------------------------------------------

// One handler per register, so that its slot is known in it.
template <class T, int R> void IncReg(tRec* c, uint32_t& f, u8) {
  constexpr u8 op = 0x40 + R;
  uint8_t* r = Reg(c, R);
  StT<T>(r, Inc<T>(LdT<T>(r), f));
  if (R == rSP) c->IntShadow = 0xFF;
  c->RunCycles = c->BaseCycles[op];
}
template <class T, int R> void DecReg(tRec* c, uint32_t& f, u8) {
  constexpr u8 op = 0x48 + R;
  uint8_t* r = Reg(c, R);
  StT<T>(r, Dec<T>(LdT<T>(r), f));
  if (R == rSP) c->IntShadow = 0xFF;
  c->RunCycles = c->BaseCycles[op];
}
// PUSH SP pushes SP as it was before the push.
void PushReg16(tRec* c, uint32_t&, u8 op) {
  PushWord(c, R16(c, op));
  c->RunCycles = c->BaseCycles[op];
}
void PushReg32(tRec* c, uint32_t&, u8 op) {
  PushDword(c, R32(c, op));
  c->RunCycles = c->BaseCycles[op];
}
// POP SP keeps the popped word, not the popped word plus 2.
void PopReg16(tRec* c, uint32_t&, u8 op) {
  uint16_t v = PopWord(c);
  if ((op & 7) == rSP) SetSP(c, v);
  else W16(c, op, v);
  c->RunCycles = c->BaseCycles[op];
}
void PopReg32(tRec* c, uint32_t&, u8 op) {
  uint32_t v = PopDword(c);
  if ((op & 7) == rSP) SetESP(c, v);
  else W32(c, op, v);
  c->RunCycles = c->BaseCycles[op];
}
template <class T> void XchgAcc(tRec* c, uint32_t&, u8 op) {
  uint8_t* r = Reg(c, op);
  T a = LdT<T>(Reg(c, rAX)), b = LdT<T>(r);
  StT<T>(Reg(c, rAX), b);
  StT<T>(r, a);
  if ((op & 7) == rSP) c->IntShadow = 0xFF;
  c->RunCycles = c->BaseCycles[op];
}

// Jumps -----------------------------------------------------------------------------------

// A short jump's end: IP moves by the displacement when taken, and the time is the opcode's
// base (taken) or alt (not taken), both chosen without a branch.
template <uint8_t Op> QV_HOT void ShortJump(tRec* c, bool Taken, int8_t Displacement) {
  SetIP(c, uint16_t(GetIP(c) + (Taken ? Displacement : 0)));
  c->RunCycles = (Taken ? c->BaseCycles : c->AltCycles)[Op];
}

// Runs a jump in line while the code window is open, where its fetch calls nothing and the
// handler needs no stack frame; else out of line.
using tJump = void (*)(tRec*, uint32_t&);
template <tJump Jump> [[gnu::noinline]] void JumpOutOfLine(tRec* c, uint32_t& f) { Jump(c, f); }
template <tJump Jump> void JumpHandler(tRec* c, uint32_t& f, u8) {
  if (c->CodeWindow) return Jump(c, f);
  JumpOutOfLine<Jump>(c, f);
}

template <int CC> QV_HOT void JccShort(tRec* c, uint32_t& f) {
  int8_t d = int8_t(Fetch8(c));
  ShortJump<0x70 + CC>(c, ConditionOf<CC>(f), d);
}

// LOOPNE, LOOPE, LOOP and JCXZ.
template <uint8_t Op> QV_HOT void Loop(tRec* c, uint32_t& f) {
  int8_t d = int8_t(Fetch8(c));
  uint16_t cx = R16(c, rCX);
  bool take;
  if constexpr (Op == 0xE3) {
    take = cx == 0;
  } else {
    W16(c, rCX, --cx);
    take = cx != 0;
    if constexpr (Op == 0xE0) take = take & !(f & F_ZF);
    if constexpr (Op == 0xE1) take = take & bool(f & F_ZF);
  }
  ShortJump<Op>(c, take, d);
}
QV_HOT void Jecxz(tRec* c, uint32_t&) {
  int8_t d = int8_t(Fetch8(c));
  ShortJump<0xE3>(c, R32(c, rCX) == 0, d);
}

void OpCallNear(tRec* c, uint32_t&, u8 op) {
  uint16_t d = Fetch16(c);
  PushWord(c, GetIP(c));
  SetIP(c, uint16_t(GetIP(c) + d));
  c->RunCycles = c->BaseCycles[op];
}
void OpCallNear32(tRec* c, uint32_t&, u8 op) {
  uint32_t d = Fetch32(c);
  uint32_t eip = Ld32(Slot(c, X86_EIP));
  PushDword(c, eip);
  St32(Slot(c, X86_EIP), eip + d);
  c->RunCycles = c->BaseCycles[op];
}
void OpJmpNear(tRec* c, uint32_t&, u8 op) {
  uint16_t d = Fetch16(c);
  SetIP(c, uint16_t(GetIP(c) + d));
  c->RunCycles = c->BaseCycles[op];
}
void OpJmpNear32(tRec* c, uint32_t&, u8 op) {
  uint32_t d = Fetch32(c);
  St32(Slot(c, X86_EIP), Ld32(Slot(c, X86_EIP)) + d);
  c->RunCycles = c->BaseCycles[op];
}
QV_HOT void JmpShort(tRec* c, uint32_t&) {
  int8_t d = int8_t(Fetch8(c));
  ShortJump<0xEB>(c, true, d);
}
// CALL far and JMP far to an immediate segment:offset. The 32-bit forms take a doubleword
// offset and a doubleword whose low word is the selector; the call then pushes a zero word, CS
// and the low word of IP.
template <bool Call, bool Dword> void FarImmediate(tRec* c, uint32_t&, u8 op) {
  uint32_t ofs = Dword ? Fetch32(c) : Fetch16(c);
  uint16_t seg = uint16_t(Dword ? Fetch32(c) : Fetch16(c));
  if (Call) {
    if (Dword) PushWord(c, 0);
    PushWord(c, Sel(c, SEG_CS));
    PushWord(c, GetIP(c));
  }
  c->Regs.Seg[SEG_CS].Selector = seg;
  if (Dword) St32(Slot(c, X86_EIP), ofs);
  else SetIP(c, uint16_t(ofs));
  c->RunCycles = c->BaseCycles[op];
}
template <bool Far> void OpRet(tRec* c, uint32_t&, u8 op) {
  uint16_t release = (op & 1) ? 0 : Fetch16(c);
  SetIP(c, PopWord(c));
  if (Far) c->Regs.Seg[SEG_CS].Selector = PopWord(c);
  W16(c, rSP, uint16_t(R16(c, rSP) + release));
  c->RunCycles = c->BaseCycles[op];
}

// ModRM moves and exchanges -----------------------------------------------------------------

template <class T> void OpTestRM(tRec* c, uint32_t& f, u8 op) { AluModRM<TEST, T, 0>(c, f, op); }

template <class T> void OpXchgRM(tRec* c, uint32_t&, u8) {
  constexpr unsigned W = WidthBit<T>;
  constexpr u8 op = 0x86 + W;
  u8 modrm = Fetch8(c);
  uint8_t* reg = RegOfReg<W>(c, modrm);
  if (modrm >= 0xC0) {
    uint8_t* rm = RegOfRM<W>(c, modrm);
    T a = LdT<T>(reg), b = LdT<T>(rm);
    PutRegister<T>(c, reg, b);
    PutRegister<T>(c, rm, a);
    c->RunCycles = c->BaseCycles[op];
    return;
  }
  DecodeMemoryOperand(c, modrm);
  c->RunCycles = c->OpcodeTimes[op][2] + c->EAClocks[modrm];
  Modify<T>(c, tMemoryAt{}, [&](T v) QV_HOT_LAMBDA {
    T a = LdT<T>(reg);
    PutRegister<T>(c, reg, v);
    return a;
  });
}
template <class T, unsigned D> constexpr u8 MovRMOpcode = 0x88 + 2 * D + WidthBit<T>;
template <class T, unsigned D> [[gnu::noinline]] void OpMovRMMemory(tRec* c, u8 modrm) {
  constexpr u8 op = MovRMOpcode<T, D>;
  uint8_t* reg = RegOfReg<WidthBit<T>>(c, modrm);
  DecodeMemoryOperand(c, modrm);
  c->RunCycles = c->OpcodeTimes[op][D ? 2 : 1] + c->EAClocks[modrm];
  if constexpr (D) PutRegister<T>(c, reg, ReadMemory<T>(c));
  else WriteMemory<T>(c, LdT<T>(reg));
}
template <class T, unsigned D> void OpMovRM(tRec* c, uint32_t&, u8) {
  constexpr unsigned W = WidthBit<T>;
  constexpr u8 op = MovRMOpcode<T, D>;
  u8 modrm = Fetch8(c);
  if (modrm < 0xC0) return OpMovRMMemory<T, D>(c, modrm);
  uint8_t* reg = RegOfReg<W>(c, modrm);
  uint8_t* rm = RegOfRM<W>(c, modrm);
  PutRegister<T>(c, D ? reg : rm, LdT<T>(D ? rm : reg));
  c->RunCycles = c->BaseCycles[op];
}

// The segment register of a ModRM reg field: ES, CS, SS, DS, FS, GS. The 8086 decodes two
// bits of it; on the later models 6 and 7 name nothing (-1).
int SegmentOfField(tRec* c, int Field) {
  static const int order[6] = {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS};
  if (Field < 6) return order[Field];
  return Is8086(c) ? order[Field & 3] : -1;
}

template <class T> void OpMovFromSeg(tRec* c, uint32_t& f, u8 op) {
  u8 modrm = Fetch8(c);
  int s = SegmentOfField(c, (modrm >> 3) & 7);
  if (s < 0) return CallHook(c, 0, op, f);
  tModRM m;
  DecodeModRMOperands(c, op, modrm, 1, 0xFF, m);
  Put<T>(c, m.RM, T(Sel(c, s)));
}
template <class T> void OpMovToSeg(tRec* c, uint32_t& f, u8 op) {
  u8 modrm = Fetch8(c);
  int s = SegmentOfField(c, (modrm >> 3) & 7);
  if (s < 0) return CallHook(c, 0, op, f);
  tModRM m;
  DecodeModRMOperands(c, op, modrm, 1, 0xFF, m);
  uint16_t v = uint16_t(Get<T>(c, m.RM));
  if (s == SEG_SS) SetSS(c, v);
  else c->Regs.Seg[s].Selector = v;
}

// LEA of a register operand keeps the offset of the previous memory operand.
template <class T> void OpLea(tRec* c, uint32_t&, u8 op) {
  tModRM m;
  DecodeModRMOperands(c, op, Fetch8(c), 0, 0xFF, m);
  Put<T>(c, m.Reg, T(c->OperandOfs));
}

// SP-relative addresses use SP from before the pop.
template <class T> void OpPopRM(tRec* c, uint32_t&, u8 op) {
  tModRM m;
  DecodeModRMOperands(c, op, Fetch8(c), 0, 0xFF, m);
  T v = sizeof(T) == 4 ? T(PopDword(c)) : T(PopWord(c));
  Put<T>(c, m.RM, v);
}

// LES and LDS: the offset, then the selector after it (a register operand is read twice).
template <int S, class T> void OpLoadFar(tRec* c, uint32_t&, u8 op) {
  tModRM m;
  DecodeModRMOperands(c, op, Fetch8(c), 1, 0xFF, m);
  T ofs = Get<T>(c, m.RM);
  c->OperandOfs = (c->OperandOfs + sizeof(T)) & 0xFFFF;
  uint16_t sel = uint16_t(Get<T>(c, m.RM));
  Put<T>(c, m.Reg, ofs);
  c->Regs.Seg[S].Selector = sel;
}

template <class T> void OpMovRMImm(tRec* c, uint32_t&, u8) {
  constexpr u8 op = 0xC6 + WidthBit<T>;
  u8 modrm = Fetch8(c);
  if (modrm >= 0xC0) {
    PutRegister<T>(c, RegOfRM<WidthBit<T>>(c, modrm), FetchImm<T>(c));
    c->RunCycles = c->BaseCycles[op];
    return;
  }
  DecodeMemoryOperand(c, modrm);
  WriteMemory<T>(c, FetchImm<T>(c));
  c->RunCycles = c->OpcodeTimes[op][1] + c->EAClocks[modrm];
}

// Accumulator, flags and string instructions -------------------------------------------------

void OpCbw(tRec* c, uint32_t&, u8 op) {
  W16(c, rAX, uint16_t(int8_t(*Reg8(c, 0))));
  c->RunCycles = c->BaseCycles[op];
}
void OpCwd(tRec* c, uint32_t&, u8 op) {
  W16(c, rDX, (R16(c, rAX) & 0x8000) ? 0xFFFF : 0);
  c->RunCycles = c->BaseCycles[op];
}
void OpCwde(tRec* c, uint32_t&, u8 op) {
  W32(c, rAX, uint32_t(int32_t(int16_t(R16(c, rAX)))));
  c->RunCycles = c->BaseCycles[op];
}
void OpCdq(tRec* c, uint32_t&, u8 op) {
  W32(c, rDX, (R32(c, rAX) & 0x80000000u) ? 0xFFFFFFFFu : 0);
  c->RunCycles = c->BaseCycles[op];
}

void OpPushf(tRec* c, uint32_t& f, u8 op) {
  PushWord(c, uint16_t(f));
  c->RunCycles = c->BaseCycles[op];
}
void OpPushfd(tRec* c, uint32_t& f, u8 op) {
  PushDword(c, f);
  c->RunCycles = c->BaseCycles[op];
}
void OpPopf(tRec* c, uint32_t& f, u8 op) { PopFlagsTimed(c, f, op, false); }
void OpPopfd(tRec* c, uint32_t& f, u8 op) { PopFlagsTimed(c, f, op, true); }
void OpSahf(tRec* c, uint32_t& f, u8 op) {
  f = (f & ~0xFFu) | (GetEFLAGS(c) & 0x2A) | (*Reg8(c, 4) & 0xD5);
  c->RunCycles = c->BaseCycles[op];
}
void OpLahf(tRec* c, uint32_t& f, u8 op) {
  *Reg8(c, 4) = uint8_t(f);
  c->RunCycles = c->BaseCycles[op];
}

// MOV between the accumulator and [offset16], through the computer's segment path.
template <class T, bool Store> void OpMovMoffs(tRec* c, uint32_t&, u8 op) {
  uint16_t ofs = Fetch16(c);
  uint16_t seg = c->DataSegPtr->Selector;
  if (Store) BusWrite<T>(c, seg, ofs, LdT<T>(Reg(c, rAX)));
  else SetAcc<T>(c, BusRead<T>(c, seg, ofs));
  c->RunCycles = c->BaseCycles[op];
}

// String elements. When Direct finds every operand of an element in conventional RAM (the bus
// would answer it from there), the element reads and writes that RAM in line; any other element
// runs through the bus out of line, so that the in-line path calls nothing.

// Whether an element's operand lies in RAM, and where. Doublewords always take the bus, as
// BusRead32 and BusWrite32 do.
template <class T> QV_HOT bool ElementRam(tRec* c, uint16_t Seg, uint16_t Ofs, uint8_t*& Ram) {
  uint32_t lin;
  if (sizeof(T) == 4 || !Direct(c, Seg, Ofs, sizeof(T), lin)) return false;
  Ram = c->RAM + lin;
  return true;
}
// An element's operand: Ram from ElementRam when the element runs in line, else Seg:Ofs on the bus.
template <class T, bool InLine> QV_HOT T ElementRead(tRec* c, const uint8_t* Ram, uint16_t Seg, uint16_t Ofs) {
  if constexpr (InLine) return LdT<T>(Ram);
  else return BusRead<T>(c, Seg, Ofs);
}
template <class T, bool InLine> QV_HOT void ElementWrite(tRec* c, uint8_t* Ram, uint16_t Seg, uint16_t Ofs, T v) {
  if constexpr (InLine) StT<T>(Ram, v);
  else BusWrite<T>(c, Seg, Ofs, v);
}
QV_HOT uint16_t SourceSeg(tRec* c) { return c->DataSegPtr->Selector; }

// The elements; Src and Dst are the RAM at DataSegPtr:SI and ES:DI when InLine.
template <class T, bool InLine> QV_HOT void Movs(tRec* c, uint32_t& f, bool Rep, uint8_t* Src, uint8_t* Dst) {
  uint16_t si = R16(c, rSI), di = R16(c, rDI);
  ElementWrite<T, InLine>(c, Dst, Sel(c, SEG_ES), di, ElementRead<T, InLine>(c, Src, SourceSeg(c), si));
  uint16_t d = StringDelta<T>(f);
  W16(c, rSI, uint16_t(si + d));
  W16(c, rDI, uint16_t(di + d));
  StringEnd(c, f, false, Rep, InLine);
}
template <class T, bool InLine> QV_HOT void Cmps(tRec* c, uint32_t& f, bool Rep, uint8_t* Src, uint8_t* Dst) {
  uint16_t si = R16(c, rSI), di = R16(c, rDI);
  T src = ElementRead<T, InLine>(c, Src, SourceSeg(c), si);
  T dst = ElementRead<T, InLine>(c, Dst, Sel(c, SEG_ES), di);
  uint32_t flags = f;
  Alu<CMP>(src, dst, flags);
  f = flags;
  uint16_t d = StringDelta<T>(flags);
  W16(c, rSI, uint16_t(si + d));
  W16(c, rDI, uint16_t(di + d));
  StringEnd(c, flags, true, Rep, InLine);
}
template <class T, bool InLine> QV_HOT void Stos(tRec* c, uint32_t& f, bool Rep, uint8_t*, uint8_t* Dst) {
  uint16_t di = R16(c, rDI);
  ElementWrite<T, InLine>(c, Dst, Sel(c, SEG_ES), di, LdT<T>(Reg(c, rAX)));
  W16(c, rDI, uint16_t(di + StringDelta<T>(f)));
  StringEnd(c, f, false, Rep, InLine);
}
template <class T, bool InLine> QV_HOT void Lods(tRec* c, uint32_t& f, bool Rep, uint8_t* Src, uint8_t*) {
  uint16_t si = R16(c, rSI);
  SetAcc<T>(c, ElementRead<T, InLine>(c, Src, SourceSeg(c), si));
  W16(c, rSI, uint16_t(si + StringDelta<T>(f)));
  StringEnd(c, f, false, Rep, InLine);
}
template <class T, bool InLine> QV_HOT void Scas(tRec* c, uint32_t& f, bool Rep, uint8_t*, uint8_t* Dst) {
  uint16_t di = R16(c, rDI);
  T a;
  uint32_t flags = f;
  Alu<CMP>(Acc(c, a), ElementRead<T, InLine>(c, Dst, Sel(c, SEG_ES), di), flags);
  f = flags;
  W16(c, rDI, uint16_t(di + StringDelta<T>(flags)));
  StringEnd(c, flags, true, Rep, InLine);
}

using tElement = void (*)(tRec*, uint32_t&, bool, uint8_t*, uint8_t*);
template <tElement Element> [[gnu::noinline]] void ElementThroughBus(tRec* c, uint32_t& f) {
  Element(c, f, RepeatActive(c), nullptr, nullptr);
}

// A string handler: the repeat mechanism's start, then the element in line or through the bus.
// Source and Dest: the element reads DataSegPtr:SI, and reads or writes ES:DI. Each handler has
// one form for a repeated element and one for a single one.
template <class T, bool Source, bool Dest, tElement InLine, tElement ThroughBus>
QV_HOT void StringElementOf(tRec* c, uint32_t& f, uint8_t Opcode, bool Rep) {
  if (!StringBegin(c, Opcode, Rep)) return;
  uint8_t *src = nullptr, *dst = nullptr;
  if ((!Source || ElementRam<T>(c, SourceSeg(c), R16(c, rSI), src)) &&
      (!Dest || ElementRam<T>(c, Sel(c, SEG_ES), R16(c, rDI), dst)))
    return InLine(c, f, Rep, src, dst);
  ElementThroughBus<ThroughBus>(c, f);
}
// ByteOpcode: the byte form's opcode; the word and doubleword forms are the next.
template <uint8_t ByteOpcode, class T, bool Source, bool Dest, tElement InLine, tElement ThroughBus>
void StringHandler(tRec* c, uint32_t& f, u8) {
  constexpr uint8_t op = ByteOpcode + WidthBit<T>;
  if (RepeatActive(c)) return StringElementOf<T, Source, Dest, InLine, ThroughBus>(c, f, op, true);
  StringElementOf<T, Source, Dest, InLine, ThroughBus>(c, f, op, false);
}
template <class T> constexpr tHandler OpMovs = StringHandler<0xA4, T, true, true, Movs<T, true>, Movs<T, false>>;
template <class T> constexpr tHandler OpCmps = StringHandler<0xA6, T, true, true, Cmps<T, true>, Cmps<T, false>>;
template <class T> constexpr tHandler OpStos = StringHandler<0xAA, T, false, true, Stos<T, true>, Stos<T, false>>;
template <class T> constexpr tHandler OpLods = StringHandler<0xAC, T, true, false, Lods<T, true>, Lods<T, false>>;
template <class T> constexpr tHandler OpScas = StringHandler<0xAE, T, false, true, Scas<T, true>, Scas<T, false>>;

template <class T> void OpTestAccImm(tRec* c, uint32_t& f, u8 op) { AluAccImm<TEST, T>(c, f, op); }

template <int R> void OpMovReg8Imm(tRec* c, uint32_t&, u8) {
  constexpr u8 op = 0xB0 + R;
  *Reg8(c, R) = Fetch8(c);
  c->RunCycles = c->BaseCycles[op];
}
template <class T, int R> void OpMovRegImm(tRec* c, uint32_t&, u8) {
  constexpr u8 op = 0xB8 + R;
  StT<T>(Reg(c, R), FetchImm<T>(c));
  if (R == rSP) c->IntShadow = 0xFF;
  c->RunCycles = c->BaseCycles[op];
}

// Interrupts --------------------------------------------------------------------------------

// INT 3, INT n and INTO: a service that asks for a repeat gets the same instruction again.
void Interrupt(tRec* c, uint32_t& f, u8 op, uint8_t Vector, uint16_t Length) {
  bool repeat = false;
  int32_t cycles = 0;
  EnterInterrupt(c, Vector, f, cycles, false, &repeat);
  if (repeat) {
    SetIP(c, uint16_t(GetIP(c) - Length));
    f |= F_IF;
  }
  c->RunCycles = c->BaseCycles[op] + cycles;
}
void OpInt3(tRec* c, uint32_t& f, u8 op) { Interrupt(c, f, op, 3, 1); }
void OpIntN(tRec* c, uint32_t& f, u8 op) { Interrupt(c, f, op, Fetch8(c), 2); }
void OpInto(tRec* c, uint32_t& f, u8 op) {
  if (f & F_OF) Interrupt(c, f, op, 4, 1);
  else c->RunCycles = c->AltCycles[op];
}
void OpIret(tRec* c, uint32_t& f, u8 op) {
  SetIP(c, PopWord(c));
  c->Regs.Seg[SEG_CS].Selector = PopWord(c);
  PopFlagsTimed(c, f, op, false);
}
void OpIretd(tRec* c, uint32_t& f, u8 op) {
  St32(Slot(c, X86_EIP), PopDword(c));
  c->Regs.Seg[SEG_CS].Selector = PopWord(c);
  PopWord(c);
  PopFlagsTimed(c, f, op, true);
}

// AAM and AAD, XLAT, ports ------------------------------------------------------------------

void OpAam(tRec* c, uint32_t& f, u8 op) {
  uint8_t base = Fetch8(c);
  uint16_t ax = R16(c, rAX);
  c->RunCycles = c->BaseCycles[op];
  if (!X86_Decimal::AAM(ax, f, base)) {
    int32_t cycles = 0;
    EnterInterrupt(c, 0, f, cycles, false, nullptr);
    c->RunCycles += cycles;
    return;
  }
  W16(c, rAX, ax);
}
// The immediate is fetched and not used: this core always adjusts by ten.
void OpAad(tRec* c, uint32_t& f, u8 op) {
  Fetch8(c);
  uint16_t ax = R16(c, rAX);
  X86_Decimal::AAD(ax, f, 10, Generation(c));
  W16(c, rAX, ax);
  c->RunCycles = c->BaseCycles[op];
}
void OpXlat(tRec* c, uint32_t&, u8 op) {
  uint16_t ofs = uint16_t(R16(c, rBX) + *Reg8(c, 0));
  *Reg8(c, 0) = BusRead8(c, c->DataSegPtr->Selector, ofs);
  c->RunCycles = c->BaseCycles[op];
}

// A wide port access is byte accesses at Port, Port + 1 .., lowest first.
template <class T> void PortIn(tRec* c, uint16_t Port) {
  uint8_t* a = Reg(c, rAX);
  for (unsigned i = 0; i < sizeof(T); i++) c->Bus->PortIn(c, uint16_t(Port + i), a[i]);
}
template <class T> void PortOut(tRec* c, uint16_t Port) {
  const uint8_t* a = Reg(c, rAX);
  for (unsigned i = 0; i < sizeof(T); i++) c->Bus->PortOut(c, uint16_t(Port + i), a[i]);
}
template <class T, bool Out, bool Immediate> void OpPort(tRec* c, uint32_t&, u8 op) {
  uint16_t port = Immediate ? Fetch8(c) : R16(c, rDX);
  if (Out) PortOut<T>(c, port);
  else PortIn<T>(c, port);
  c->RunCycles = c->BaseCycles[op];
}

// Flags -------------------------------------------------------------------------------------

template <uint32_t Clear, uint32_t Set> void OpFlag(tRec* c, uint32_t& f, u8 op) {
  f = (f & ~Clear) | Set;
  if (op == 0xFB) c->IntShadow = 0xFF;  // STI
  c->RunCycles = c->BaseCycles[op];
}
void OpCmc(tRec* c, uint32_t& f, u8 op) {
  f ^= F_CF;
  c->RunCycles = c->BaseCycles[op];
}

// Groups and hooks --------------------------------------------------------------------------

template <int Slot> void OpHook(tRec* c, uint32_t& f, u8 op) { CallHook(c, Slot, op, f); }

// The group operations by width ------------------------------------------------------------

void DivideError(tRec* c, uint32_t& f) {
  int32_t cycles = 0;
  EnterInterrupt(c, 0, f, cycles, false, nullptr);
  c->RunCycles = cycles;
}

// DIV and IDIV of AX (byte) or DX:AX (word) by v; False after a divide error.
template <class T> bool DivideNarrow(tRec* c, bool Signed, T v, uint32_t& f) {
  constexpr int bits = sizeof(T) * 8;
  if (v == 0) {
    DivideError(c, f);
    return false;
  }
  uint32_t dividend = bits == 8 ? R16(c, rAX) : (uint32_t(R16(c, rDX)) << 16 | R16(c, rAX));
  int64_t q, r;
  bool fits;
  if (Signed) {
    int64_t n = bits == 8 ? int64_t(int16_t(dividend)) : int64_t(int32_t(dividend));
    int64_t d = bits == 8 ? int64_t(int8_t(v)) : int64_t(int16_t(v));
    q = n / d;
    r = n % d;
    fits = q == (bits == 8 ? int64_t(int8_t(q)) : int64_t(int16_t(q)));
  } else {
    q = int64_t(dividend / v);
    r = int64_t(dividend % v);
    fits = q < (int64_t(1) << bits);
  }
  // The quotient's low half and the remainder are stored even when the quotient overflows.
  if (bits == 8) {
    *Reg8(c, 0) = uint8_t(q);
    *Reg8(c, 4) = uint8_t(r);
  } else {
    W16(c, rAX, uint16_t(q));
    W16(c, rDX, uint16_t(r));
  }
  if (!fits) {
    DivideError(c, f);
    return false;
  }
  return true;
}

// EDX:EAX by v on the host, after checking that it cannot fault.
bool DivideWide(tRec* c, bool Signed, uint32_t v, uint32_t& f) {
  uint32_t lo = R32(c, rAX), hi = R32(c, rDX);
  bool fits = v != 0;
  if (fits) {
    if (Signed) {
      __int128 n = int64_t(uint64_t(hi) << 32 | lo);
      __int128 q = n / int32_t(v);
      fits = q >= INT32_MIN && q <= INT32_MAX;
    } else {
      fits = hi < v;
    }
  }
  if (!fits) {
    DivideError(c, f);
    return false;
  }
  if (Signed) Divide64<true>(lo, hi, v, f);
  else Divide64<false>(lo, hi, v, f);
  W32(c, rAX, lo);
  W32(c, rDX, hi);
  return true;
}

template <class T> void MultiplyAcc(tRec* c, bool Signed, T v, uint32_t& f) {
  T lo, hi;
  if (Signed) Multiply<true, T>(LdT<T>(Reg(c, rAX)), v, lo, hi, f);
  else Multiply<false, T>(LdT<T>(Reg(c, rAX)), v, lo, hi, f);
  if constexpr (sizeof(T) == 1) {
    *Reg8(c, 0) = lo;
    *Reg8(c, 4) = hi;
  } else {
    StT<T>(Reg(c, rAX), lo);
    StT<T>(Reg(c, rDX), hi);
  }
}

// The immediate of a group 1 opcode at the width of T (a doubleword under the operand-size
// prefix): 83h's is a sign-extended byte.
template <class T> QV_HOT T GroupImmediate(tRec* c, uint8_t Opcode) {
  if (sizeof(T) > 1 && Opcode == 0x83) return T(int8_t(Fetch8(c)));
  return FetchImm<T>(c);
}

// The operation on the r/m operand O (tRegisterAt or tMemoryAt) at the width of T; False when
// it entered a divide error (its time is then the interrupt's).
template <int Kind, class T, class O>
QV_HOT bool GroupOperation(tRec* c, uint8_t Opcode, int Reg, O o, uint32_t& f) {
  if constexpr (Kind == GroupALU || Kind == GroupALUSignExt) {
    if (Reg == CMP) {
      T a = Get<T>(c, o);
      Alu<CMP>(a, GroupImmediate<T>(c, Opcode), f);
    } else {
      Modify<T>(c, o, [&](T a) QV_HOT_LAMBDA { return AluBy<T>(Reg, a, GroupImmediate<T>(c, Opcode), f); });
    }
    return true;
  } else if constexpr (Kind == GroupShift) {
    Modify<T>(c, o, [&](T a) QV_HOT_LAMBDA {
      uint8_t count = (Opcode <= 0xC1) ? Fetch8(c) : (Opcode <= 0xD1) ? 1 : *Reg8(c, 1);
      return Shift<T>(Reg, a, count, f);
    });
    return true;
  } else if constexpr (Kind == GroupUnary) {
    switch (Reg) {
      case 0:
      case 1: {
        T a = Get<T>(c, o);
        Alu<TEST>(a, FetchImm<T>(c), f);
        return true;
      }
      case 2: Modify<T>(c, o, [](T a) QV_HOT_LAMBDA { return T(~a); }); return true;
      case 3: Modify<T>(c, o, [&](T a) QV_HOT_LAMBDA { return Neg<T>(a, f); }); return true;
      case 4: MultiplyAcc<T>(c, false, Get<T>(c, o), f); return true;
      case 5: MultiplyAcc<T>(c, true, Get<T>(c, o), f); return true;
      default:
        if constexpr (sizeof(T) == 4) return DivideWide(c, Reg == 7, Get<T>(c, o), f);
        else return DivideNarrow<T>(c, Reg == 7, Get<T>(c, o), f);
    }
  } else if constexpr (Kind == GroupFE || Kind == GroupFF) {
    switch (Reg) {
      case 0: Modify<T>(c, o, [&](T a) QV_HOT_LAMBDA { return Inc<T>(a, f); }); return true;
      case 1: Modify<T>(c, o, [&](T a) QV_HOT_LAMBDA { return Dec<T>(a, f); }); return true;
      case 2:
      case 4: {
        T target = Get<T>(c, o);
        if (Reg == 2) {
          if constexpr (sizeof(T) == 4) PushDword(c, Ld32(Slot(c, X86_EIP)));
          else PushWord(c, GetIP(c));
        }
        if constexpr (sizeof(T) == 4) St32(Slot(c, X86_EIP), target);
        else SetIP(c, uint16_t(target));
        return true;
      }
      case 3:
      case 5: {
        // The 32-bit forms read a doubleword offset and the selector word after it; the
        // call pushes a zero word, CS and EIP.
        T ofs = Get<T>(c, o);
        c->OperandOfs = (c->OperandOfs + sizeof(T)) & 0xFFFF;
        uint16_t seg = Get<uint16_t>(c, o);
        if (Reg == 3) {
          if constexpr (sizeof(T) == 4) {
            PushWord(c, 0);
            PushWord(c, Sel(c, SEG_CS));
            PushDword(c, Ld32(Slot(c, X86_EIP)));
          } else {
            PushWord(c, Sel(c, SEG_CS));
            PushWord(c, GetIP(c));
          }
        }
        c->Regs.Seg[SEG_CS].Selector = seg;
        if constexpr (sizeof(T) == 4) St32(Slot(c, X86_EIP), ofs);
        else SetIP(c, uint16_t(ofs));
        return true;
      }
      default: {
        T v = Get<T>(c, o);
        if constexpr (sizeof(T) == 4) PushDword(c, v);
        else PushWord(c, uint16_t(v));
        return true;
      }
    }
  } else {  // 0F 01: SGDT, SIDT and SMSW store one word
    const uint8_t* from = Reg == 0 ? c->GDTR : Reg == 1 ? c->IDTR : c->CR0;
    Put<uint16_t>(c, o, Ld16(from));
    return true;
  }
}

bool HasGroupOperation(int Kind, int W, int Reg) {
  switch (Kind) {
    case GroupFF: return W && Reg != 7;
    case GroupFE: return !W && Reg < 2;
    case Group0F00: return false;
    case Group0F01: return Reg == 0 || Reg == 1 || Reg == 4;
    default: return true;
  }
}

template <int Kind> constexpr int GroupTimeIndex(int W, int Reg) { return Kind * 16 + W * 8 + Reg; }

template <int Kind, class T> [[gnu::noinline]] void ExecGroupMemory(tRec* c, uint8_t Opcode, uint8_t ModRM, uint32_t& f) {
  DecodeMemoryOperand(c, ModRM);
  int reg = (ModRM >> 3) & 7;
  if (GroupOperation<Kind, T>(c, Opcode, reg, tMemoryAt{}, f))
    c->RunCycles = c->GroupTimes[GroupTimeIndex<Kind>(sizeof(T) > 1, reg)][1] + c->EAClocks[ModRM];
}

// The group opcode at the width of T, which the operand-size prefix makes a doubleword.
template <int Kind, class T> QV_HOT void ExecGroupAt(tRec* c, uint8_t Opcode, uint8_t ModRM, uint32_t& f) {
  constexpr int w = sizeof(T) > 1;
  int reg = (ModRM >> 3) & 7;
  if (!HasGroupOperation(Kind, w, reg)) {
    // The 16-bit form is undefined too.
    c->OperandSizeFlag = 0;
    CallHook(c, 0, Opcode, f);
    return;
  }
  if (ModRM < 0xC0) return ExecGroupMemory<Kind, T>(c, Opcode, ModRM, f);
  if (GroupOperation<Kind, T>(c, Opcode, reg, tRegisterAt{RegOfRM<w>(c, ModRM)}, f))
    c->RunCycles = c->GroupTimes[GroupTimeIndex<Kind>(w, reg)][0];
}

template <int Kind> QV_HOT void ExecGroup(tRec* c, uint8_t Opcode, uint8_t ModRM, uint32_t& f) {
  if (!(Opcode & 1)) ExecGroupAt<Kind, uint8_t>(c, Opcode, ModRM, f);
  else if (c->OperandSizeFlag) ExecGroupAt<Kind, uint32_t>(c, Opcode, ModRM, f);
  else ExecGroupAt<Kind, uint16_t>(c, Opcode, ModRM, f);
}

// One handler per group opcode and operand size (the table's slots from 100h up are those under
// the operand-size prefix), so that its width, immediate and count are known in it.
template <int Kind, uint8_t Opcode, bool Dword> void OpGroup(tRec* c, uint32_t& f, u8) {
  using T = std::conditional_t<!(Opcode & 1), u8, std::conditional_t<Dword, u32, u16>>;
  ExecGroupAt<Kind, T>(c, Opcode, Fetch8(c), f);
}

// The handlers with a register in the opcode's low three bits.
template <int... R> constexpr void InstallByRegister(tHandler* t, std::integer_sequence<int, R...>) {
  ((t[0x40 + R] = IncReg<u16, R>, t[0x48 + R] = DecReg<u16, R>, t[0x140 + R] = IncReg<u32, R>,
    t[0x148 + R] = DecReg<u32, R>, t[0xB0 + R] = OpMovReg8Imm<R>, t[0xB8 + R] = OpMovRegImm<u16, R>,
    t[0x1B8 + R] = OpMovRegImm<u32, R>),
   ...);
}

}  // namespace

uint8_t BusReadByte(tRec* c, uint16_t Seg, uint32_t Ofs) {
  uint8_t v;
  c->Bus->ReadSegByte(c, Seg, int32_t(Ofs), v);
  return v;
}
uint16_t BusReadWord(tRec* c, uint16_t Seg, uint32_t Ofs) {
  uint16_t v;
  c->Bus->ReadSegWord(c, Seg, int32_t(Ofs), v);
  return v;
}
void BusWriteByte(tRec* c, uint16_t Seg, uint32_t Ofs, uint8_t v) { c->Bus->WriteSegByte(c, Seg, int32_t(Ofs), v); }
void BusWriteWord(tRec* c, uint16_t Seg, uint32_t Ofs, uint16_t v) { c->Bus->WriteSegWord(c, Seg, int32_t(Ofs), v); }

[[gnu::noinline]] void ExecGroupOpcode(tRec* c, int Kind, uint8_t Opcode, uint8_t ModRM, uint32_t& f) {
  switch (Kind) {
    case GroupALU: return ExecGroup<GroupALU>(c, Opcode, ModRM, f);
    case GroupALUSignExt: return ExecGroup<GroupALUSignExt>(c, Opcode, ModRM, f);
    case GroupShift: return ExecGroup<GroupShift>(c, Opcode, ModRM, f);
    case GroupUnary: return ExecGroup<GroupUnary>(c, Opcode, ModRM, f);
    case GroupFF: return ExecGroup<GroupFF>(c, Opcode, ModRM, f);
    case GroupFE: return ExecGroup<GroupFE>(c, Opcode, ModRM, f);
    case Group0F00: return ExecGroup<Group0F00>(c, Opcode, ModRM, f);
    default: return ExecGroup<Group0F01>(c, Opcode, ModRM, f);
  }
}

// Built at compile time as well, for the machine's steps by opcode.
constexpr void InstallBaseTable(tHandler* t) {
  InstallAluRow<ADD>(t, 0x00);
  InstallAluRow<OR>(t, 0x08);
  InstallAluRow<ADC>(t, 0x10);
  InstallAluRow<SBB>(t, 0x18);
  InstallAluRow<AND>(t, 0x20);
  InstallAluRow<SUB>(t, 0x28);
  InstallAluRow<XOR>(t, 0x30);
  InstallAluRow<CMP>(t, 0x38);
  // The segment pushes and pops run as they are under the operand-size prefix.
  auto both = [&](int op, tHandler h) { t[op] = t[0x100 | op] = h; };
  auto group = [&](int op, tHandler Word, tHandler Dword) {
    t[op] = Word;
    t[0x100 | op] = Dword;
  };
  both(0x06, PushSeg<SEG_ES>);
  both(0x07, PopSeg<SEG_ES>);
  both(0x0E, PushSeg<SEG_CS>);
  both(0x16, PushSeg<SEG_SS>);
  both(0x17, PopSeg<SEG_SS>);
  both(0x1E, PushSeg<SEG_DS>);
  both(0x1F, PopSeg<SEG_DS>);
  t[0x0F] = OpHook<18>;
  t[0x10F] = OpHook<18>;
  t[0x27] = t[0x2F] = OpDaaDas;
  t[0x37] = t[0x3F] = OpAaaAas;
  InstallByRegister(t, std::make_integer_sequence<int, 8>{});
  for (int r = 0; r < 8; r++) {
    t[0x50 + r] = PushReg16;
    t[0x58 + r] = PopReg16;
    t[0x150 + r] = PushReg32;
    t[0x158 + r] = PopReg32;
  }
  for (int r = 1; r < 8; r++) {
    t[0x90 + r] = XchgAcc<u16>;
    t[0x190 + r] = XchgAcc<u32>;
  }
  t[0x90] = XchgAcc<u16>;
  for (int op : {0x60, 0x61, 0x62, 0x63, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xC0, 0xC1,
                 0xC8, 0xC9})
    t[op] = OpHook<2>;
  for (int op : {0x160, 0x161, 0x162, 0x168, 0x169, 0x16A, 0x16B, 0x16D, 0x16F, 0x1C0, 0x1C1, 0x1C9})
    t[op] = OpHook<2>;
  for (int op = 0x64; op <= 0x67; op++) both(op, OpHook<3>);
  [&]<int... CC>(std::integer_sequence<int, CC...>) {
    ((t[0x70 + CC] = JumpHandler<JccShort<CC>>), ...);
  }(std::make_integer_sequence<int, 16>());
  group(0x80, OpGroup<GroupALU, 0x80, false>, OpGroup<GroupALU, 0x80, true>);
  group(0x81, OpGroup<GroupALU, 0x81, false>, OpGroup<GroupALU, 0x81, true>);
  group(0x82, OpGroup<GroupALUSignExt, 0x82, false>, OpGroup<GroupALUSignExt, 0x82, true>);
  group(0x83, OpGroup<GroupALUSignExt, 0x83, false>, OpGroup<GroupALUSignExt, 0x83, true>);
  t[0x84] = OpTestRM<u8>;
  t[0x85] = OpTestRM<u16>;
  t[0x185] = OpTestRM<u32>;
  t[0x86] = OpXchgRM<u8>;
  t[0x87] = OpXchgRM<u16>;
  t[0x187] = OpXchgRM<u32>;
  t[0x88] = OpMovRM<u8, 0>;
  t[0x89] = OpMovRM<u16, 0>;
  t[0x8A] = OpMovRM<u8, 1>;
  t[0x8B] = OpMovRM<u16, 1>;
  t[0x189] = OpMovRM<u32, 0>;
  t[0x18B] = OpMovRM<u32, 1>;
  t[0x8C] = OpMovFromSeg<u16>;
  t[0x18C] = OpMovFromSeg<u32>;
  t[0x8D] = OpLea<u16>;
  t[0x18D] = OpLea<u32>;
  t[0x8E] = OpMovToSeg<u16>;
  t[0x18E] = OpMovToSeg<u32>;
  t[0x8F] = OpPopRM<u16>;
  t[0x18F] = OpPopRM<u32>;
  t[0x98] = OpCbw;
  t[0x99] = OpCwd;
  t[0x198] = OpCwde;
  t[0x199] = OpCdq;
  t[0x9A] = FarImmediate<true, false>;
  t[0x19A] = FarImmediate<true, true>;
  t[0x9B] = OpHook<15>;
  t[0x9C] = OpPushf;
  t[0x19C] = OpPushfd;
  t[0x9D] = OpPopf;
  t[0x19D] = OpPopfd;
  t[0x9E] = OpSahf;
  t[0x9F] = OpLahf;
  t[0xA0] = OpMovMoffs<u8, false>;
  t[0xA1] = OpMovMoffs<u16, false>;
  t[0xA2] = OpMovMoffs<u8, true>;
  t[0xA3] = OpMovMoffs<u16, true>;
  t[0x1A1] = OpMovMoffs<u32, false>;
  t[0x1A3] = OpMovMoffs<u32, true>;
  t[0xA4] = OpMovs<u8>;
  t[0xA5] = OpMovs<u16>;
  t[0x1A5] = OpMovs<u32>;
  t[0xA6] = OpCmps<u8>;
  t[0xA7] = OpCmps<u16>;
  t[0x1A7] = OpCmps<u32>;
  t[0xA8] = OpTestAccImm<u8>;
  t[0xA9] = OpTestAccImm<u16>;
  t[0x1A9] = OpTestAccImm<u32>;
  t[0xAA] = OpStos<u8>;
  t[0xAB] = OpStos<u16>;
  t[0x1AB] = OpStos<u32>;
  t[0xAC] = OpLods<u8>;
  t[0xAD] = OpLods<u16>;
  t[0x1AD] = OpLods<u32>;
  t[0xAE] = OpScas<u8>;
  t[0xAF] = OpScas<u16>;
  t[0x1AF] = OpScas<u32>;
  t[0xC2] = t[0xC3] = OpRet<false>;
  t[0xC4] = OpLoadFar<SEG_ES, u16>;
  t[0xC5] = OpLoadFar<SEG_DS, u16>;
  t[0x1C4] = OpLoadFar<SEG_ES, u32>;
  t[0x1C5] = OpLoadFar<SEG_DS, u32>;
  t[0xC6] = OpMovRMImm<u8>;
  t[0xC7] = OpMovRMImm<u16>;
  t[0x1C7] = OpMovRMImm<u32>;
  t[0xCA] = t[0xCB] = OpRet<true>;
  t[0xCC] = OpInt3;
  t[0xCD] = OpIntN;
  t[0xCE] = OpInto;
  t[0xCF] = OpIret;
  t[0x1CF] = OpIretd;
  group(0xD0, OpGroup<GroupShift, 0xD0, false>, OpGroup<GroupShift, 0xD0, true>);
  group(0xD1, OpGroup<GroupShift, 0xD1, false>, OpGroup<GroupShift, 0xD1, true>);
  group(0xD2, OpGroup<GroupShift, 0xD2, false>, OpGroup<GroupShift, 0xD2, true>);
  group(0xD3, OpGroup<GroupShift, 0xD3, false>, OpGroup<GroupShift, 0xD3, true>);
  t[0xD4] = OpAam;
  t[0xD5] = OpAad;
  t[0xD7] = OpXlat;
  for (int op = 0xD8; op <= 0xDF; op++) t[op] = OpHook<15>;
  t[0xE0] = JumpHandler<Loop<0xE0>>;
  t[0xE1] = JumpHandler<Loop<0xE1>>;
  t[0xE2] = JumpHandler<Loop<0xE2>>;
  t[0xE3] = JumpHandler<Loop<0xE3>>;
  t[0x1E3] = JumpHandler<Jecxz>;
  t[0xE4] = OpPort<u8, false, true>;
  t[0xE5] = OpPort<u16, false, true>;
  t[0xE6] = OpPort<u8, true, true>;
  t[0xE7] = OpPort<u16, true, true>;
  t[0x1E5] = OpPort<u32, false, true>;
  t[0x1E7] = OpPort<u32, true, true>;
  t[0xEC] = OpPort<u8, false, false>;
  t[0xED] = OpPort<u16, false, false>;
  t[0xEE] = OpPort<u8, true, false>;
  t[0xEF] = OpPort<u16, true, false>;
  t[0x1ED] = OpPort<u32, false, false>;
  t[0x1EF] = OpPort<u32, true, false>;
  t[0xE8] = OpCallNear;
  t[0x1E8] = OpCallNear32;
  t[0xE9] = OpJmpNear;
  t[0x1E9] = OpJmpNear32;
  t[0xEA] = FarImmediate<false, false>;
  t[0x1EA] = FarImmediate<false, true>;
  t[0xEB] = JumpHandler<JmpShort>;
  t[0xF5] = OpCmc;
  group(0xF6, OpGroup<GroupUnary, 0xF6, false>, OpGroup<GroupUnary, 0xF6, true>);
  group(0xF7, OpGroup<GroupUnary, 0xF7, false>, OpGroup<GroupUnary, 0xF7, true>);
  t[0xF8] = OpFlag<F_CF, 0>;
  t[0xF9] = OpFlag<0, F_CF>;
  t[0xFA] = OpFlag<F_IF, 0>;
  t[0xFB] = OpFlag<0, F_IF>;
  t[0xFC] = OpFlag<F_DF, 0>;
  t[0xFD] = OpFlag<0, F_DF>;
  group(0xFE, OpGroup<GroupFE, 0xFE, false>, OpGroup<GroupFE, 0xFE, true>);
  group(0xFF, OpGroup<GroupFF, 0xFF, false>, OpGroup<GroupFF, 0xFF, true>);
}

void InstallBaseHandlers(tHandler* t) { InstallBaseTable(t); }

// The machine's steps -----------------------------------------------------------------------
// Run fetches the opcode and jumps to the step of that opcode: the base set's handler inlined,
// then the end of the step, so that a step makes one call and return in all and each opcode's
// step saves only the registers its own handler needs. A segment prefix's step jumps on to the
// prefixed step of the opcode after it. What the base set leaves empty (prefixes, HLT, the
// trap, the slots of the hooks) runs through the table inside its step, as every form under
// the operand-size prefix does.

namespace {

// Marks the slots the base set leaves empty. (The steps compare with it in a plain if: where
// the compiler keeps null-pointer checks, as under the sanitizers, a comparison of function
// addresses is not a constant expression; elsewhere the optimizer decides it all the same.)
void NotInBaseSet(tRec*, uint32_t&, u8) {}

struct tBaseTable {
  tHandler Slot[512];
  constexpr tBaseTable() : Slot() {
    for (tHandler& h : Slot) h = NotInBaseSet;
    InstallBaseTable(Slot);
  }
};
constexpr tBaseTable BaseTable;

template <int Op> constexpr int SegmentOfPrefix = -1;
template <> constexpr int SegmentOfPrefix<0x26> = SEG_ES;
template <> constexpr int SegmentOfPrefix<0x2E> = SEG_CS;
template <> constexpr int SegmentOfPrefix<0x36> = SEG_SS;
template <> constexpr int SegmentOfPrefix<0x3E> = SEG_DS;

// The handlers run inlined into their steps; the sanitizer builds, slow to compile them that
// way, call them.
#if defined(__SANITIZE_ADDRESS__)
#define QV_STEP_INLINING
#else
#define QV_STEP_INLINING __attribute__((flatten))
#endif

// The 16-bit handler of Op, inlined where the base set has one.
template <int Op> QV_HOT void RunHandler(tRec* c, uint32_t& f) {
  constexpr tHandler h = BaseTable.Slot[Op];
  if (h != NotInBaseSet) h(c, f, Op);
  else Handlers[Op](c, f, Op);
}

// The window and IP a machine's step starts with, back in the record: the stores let the
// compiler hand the values on to the handler's fetches, and tell it the window is open.
QV_HOT void EnterStep(tRec* c, uint8_t* Window, uint16_t IP) {
  if (!Window) __builtin_unreachable();
  c->CodeWindow = Window;
  SetIP(c, uint16_t(IP + 1));
}

// The opcode after a segment prefix whose time is PrefixCycles.
template <int Op> QV_STEP_INLINING void PrefixedStepOf(tRec* c, uint8_t* Window, uint16_t IP, int32_t PrefixCycles) {
  EnterStep(c, Window, IP);
  RunHandler<Op>(c, StepFlags(c));
  c->RunCycles += PrefixCycles;
  EndQuickSegmentPrefix(c);
  EndStep(c);
}
using tPrefixedStep = void (*)(tRec*, uint8_t*, uint16_t, int32_t);
template <int... Op> constexpr std::array<tPrefixedStep, 256> PrefixedSteps(std::integer_sequence<int, Op...>) {
  return {PrefixedStepOf<Op>...};
}
constexpr std::array<tPrefixedStep, 256> PrefixedStep = PrefixedSteps(std::make_integer_sequence<int, 256>());

template <int Op> QV_STEP_INLINING void StepOf(tRec* c, uint8_t* Window, uint16_t IP) {
  if constexpr (SegmentOfPrefix<Op> >= 0) {
    uint8_t next;
    uint16_t ip = IP;
    if (QuickSegmentPrefix(c, SegmentOfPrefix<Op>, Window, ip, next))
      return PrefixedStep[next](c, Window, ip, c->BaseCycles[Op]);
  }
  EnterStep(c, Window, IP);
  uint32_t& f = StepFlags(c);
  if constexpr (SegmentOfPrefix<Op> >= 0) {
    uint8_t next;
    if (!SimpleSegmentPrefix(c, SegmentOfPrefix<Op>, next)) {
      RunPrefixed(c, f, Op);
    } else {
      DispatchInline(c, f, next);
      c->RunCycles += c->BaseCycles[Op];
    }
  } else {
    RunHandler<Op>(c, f);
  }
  EndStep(c);
}
template <int... Op> constexpr std::array<tMachineStep, 256> Steps(std::integer_sequence<int, Op...>) {
  return {StepOf<Op>...};
}

}  // namespace

extern const std::array<tMachineStep, 256> MachineSteps = Steps(std::make_integer_sequence<int, 256>());

bool BaseTableAgrees(const tHandler* Table) {
  for (int i = 0; i < 512; i++)
    if (BaseTable.Slot[i] != NotInBaseSet && BaseTable.Slot[i] != Table[i]) return false;
  return true;
}

}  // namespace CPU_I8086
