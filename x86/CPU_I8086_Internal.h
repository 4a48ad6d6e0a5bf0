#pragma once
// What the files of the interpreting x86 core share: register access, instruction fetch, the
// computer's segment paths, the operand accessors and the decoders, the handler table and the
// step's entry points. Not for use outside the core.
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "x86/CPU_I8086.h"

namespace CPU_I8086 {

using tRec = tI8086CPURecord;

// For the few helpers every instruction goes through, where a call would cost more than they do.
#define QV_HOT inline __attribute__((always_inline))
// The same for a lambda: [&](T v) QV_HOT_LAMBDA { ... }.
#define QV_HOT_LAMBDA __attribute__((always_inline))

constexpr uint32_t F_CF = 0x001, F_PF = 0x004, F_AF = 0x010, F_ZF = 0x040, F_SF = 0x080,
                   F_TF = 0x100, F_IF = 0x200, F_DF = 0x400, F_OF = 0x800;

inline tRec* Rec(tCPURecord* CPU) { return static_cast<tRec*>(CPU); }
// The core's one record.
tRec* TheRecord();

// Little-endian loads and stores at any alignment.
inline uint16_t Ld16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t Ld32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void St16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void St32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

template <class T> inline T LdT(const uint8_t* p) { T v; std::memcpy(&v, p, sizeof(T)); return v; }
template <class T> inline void StT(uint8_t* p, T v) { std::memcpy(p, &v, sizeof(T)); }

// Registers ------------------------------------------------------------------------------

inline uint8_t* Slot(tRec* c, int R) { return c->Regs.Slot[R]; }
inline uint32_t GetEFLAGS(tRec* c) { return Ld32(Slot(c, X86_EFLAGS)); }
inline void SetEFLAGS(tRec* c, uint32_t v) { St32(Slot(c, X86_EFLAGS), v); }
inline uint16_t GetIP(tRec* c) { return Ld16(Slot(c, X86_EIP)); }
inline void SetIP(tRec* c, uint16_t v) { St16(Slot(c, X86_EIP), v); }
inline uint16_t Sel(tRec* c, int S) { return c->Regs.Seg[S].Selector; }

// The slots of the general registers in encoding order AX, CX, DX, BX, SP, BP, SI, DI.
constexpr int RegSlot[8] = {X86_EAX, X86_ECX, X86_EDX, X86_EBX, X86_ESP, X86_EBP, X86_ESI, X86_EDI};
enum : int { rAX, rCX, rDX, rBX, rSP, rBP, rSI, rDI };

inline uint8_t* Reg(tRec* c, int I) { return c->Regs.Slot[RegSlot[I & 7]]; }
// Byte register I in encoding order AL, CL, DL, BL, AH, CH, DH, BH.
inline uint8_t* Reg8(tRec* c, int I) { return Reg(c, I & 3) + ((I >> 2) & 1); }
inline uint16_t R16(tRec* c, int I) { return Ld16(Reg(c, I)); }
inline void W16(tRec* c, int I, uint16_t v) { St16(Reg(c, I), v); }
inline uint32_t R32(tRec* c, int I) { return Ld32(Reg(c, I)); }
inline void W32(tRec* c, int I, uint32_t v) { St32(Reg(c, I), v); }

// SP and ESP writes hold off the next interrupt check, as SS writes do.
inline void SetSP(tRec* c, uint16_t v) { W16(c, rSP, v); c->IntShadow = 0xFF; }
inline void SetESP(tRec* c, uint32_t v) { W32(c, rSP, v); c->IntShadow = 0xFF; }
inline void SetSS(tRec* c, uint16_t v) { c->Regs.Seg[SEG_SS].Selector = v; c->IntShadow = 0xFF; }

// The computer's segment paths -------------------------------------------------------------
// The bus answers segments up to 9000h straight from RAM (conventional memory), without page
// kinds or the address mask; these do the same without the call, and call the bus for the rest.

QV_HOT bool Direct(tRec* c, uint32_t Seg, uint32_t Ofs, uint32_t Bytes, uint32_t& Linear) {
  Linear = Seg * 16 + Ofs;
  return Seg <= 0x9000 && Ofs + Bytes <= 0x10000 && Linear + Bytes <= uint32_t(c->RAMSize);
}

// The bus's own path, out of line: a caller's direct path then needs no stack frame for it.
[[gnu::noinline, gnu::cold]] uint8_t BusReadByte(tRec* c, uint16_t Seg, uint32_t Ofs);
[[gnu::noinline, gnu::cold]] uint16_t BusReadWord(tRec* c, uint16_t Seg, uint32_t Ofs);
[[gnu::noinline, gnu::cold]] void BusWriteByte(tRec* c, uint16_t Seg, uint32_t Ofs, uint8_t v);
[[gnu::noinline, gnu::cold]] void BusWriteWord(tRec* c, uint16_t Seg, uint32_t Ofs, uint16_t v);

QV_HOT uint8_t BusRead8(tRec* c, uint16_t Seg, uint32_t Ofs) {
  uint32_t lin;
  if (Direct(c, Seg, Ofs, 1, lin)) return c->RAM[lin];
  return BusReadByte(c, Seg, Ofs);
}
inline uint16_t BusRead16(tRec* c, uint16_t Seg, uint32_t Ofs) {
  uint32_t lin;
  if (Direct(c, Seg, Ofs, 2, lin)) return Ld16(c->RAM + lin);
  return BusReadWord(c, Seg, Ofs);
}
inline uint32_t BusRead32(tRec* c, uint16_t Seg, uint32_t Ofs) {
  uint32_t v;
  c->Bus->ReadSegDword(c, Seg, int32_t(Ofs), v);
  return v;
}
inline void BusWrite8(tRec* c, uint16_t Seg, uint32_t Ofs, uint8_t v) {
  uint32_t lin;
  if (Direct(c, Seg, Ofs, 1, lin)) c->RAM[lin] = v;
  else BusWriteByte(c, Seg, Ofs, v);
}
inline void BusWrite16(tRec* c, uint16_t Seg, uint32_t Ofs, uint16_t v) {
  uint32_t lin;
  if (Direct(c, Seg, Ofs, 2, lin)) St16(c->RAM + lin, v);
  else BusWriteWord(c, Seg, Ofs, v);
}
inline void BusWrite32(tRec* c, uint16_t Seg, uint32_t Ofs, uint32_t v) {
  c->Bus->WriteSegDword(c, Seg, int32_t(Ofs), v);
}
template <class T> inline T BusRead(tRec* c, uint16_t Seg, uint32_t Ofs) {
  if constexpr (sizeof(T) == 1) return BusRead8(c, Seg, Ofs);
  else if constexpr (sizeof(T) == 2) return BusRead16(c, Seg, Ofs);
  else return BusRead32(c, Seg, Ofs);
}
template <class T> inline void BusWrite(tRec* c, uint16_t Seg, uint32_t Ofs, T v) {
  if constexpr (sizeof(T) == 1) BusWrite8(c, Seg, Ofs, v);
  else if constexpr (sizeof(T) == 2) BusWrite16(c, Seg, Ofs, v);
  else BusWrite32(c, Seg, Ofs, v);
}

// Instruction fetch at CS:IP; IP advances and wraps at 16 bits, and so does the address of a
// word that starts at FFFFh. When the whole code segment lies in conventional RAM (what the
// bus reads directly), the step reads it through CodeWindow, which it sets before its first
// fetch; no instruction fetches again after changing CS, and a nested step sets its own. The
// window is worked out again only when CS or the machine's RAM has changed since.
void ReopenCodeWindow(tRec* c);
// The window stays what it was opened as while CS and the machine's RAM block stay; it is only
// opened while all of conventional memory is RAM, and a machine never shrinks its RAM below
// that without moving it (a machine that detaches its RAM sets it to nothing).
QV_HOT bool CodeWindowCurrent(tRec* c, const uint8_t* Window) {
  return Window && Window == c->RAM + uint32_t(Sel(c, SEG_CS)) * 16;
}
QV_HOT void OpenCodeWindow(tRec* c) {
  if (!CodeWindowCurrent(c, c->CodeWindow)) ReopenCodeWindow(c);
}
QV_HOT uint8_t Fetch8(tRec* c) {
  uint16_t ip = GetIP(c);
  SetIP(c, uint16_t(ip + 1));
  if (c->CodeWindow) return c->CodeWindow[ip];
  return BusRead8(c, Sel(c, SEG_CS), ip);
}
QV_HOT uint16_t Fetch16(tRec* c) {
  uint16_t ip = GetIP(c);
  if (ip == 0xFFFF) {
    uint16_t lo = Fetch8(c);
    return uint16_t(lo | Fetch8(c) << 8);
  }
  SetIP(c, uint16_t(ip + 2));
  if (c->CodeWindow) return Ld16(c->CodeWindow + ip);
  return BusRead16(c, Sel(c, SEG_CS), ip);
}
inline uint32_t Fetch32(tRec* c) {
  uint32_t lo = Fetch16(c);
  return lo | uint32_t(Fetch16(c)) << 16;
}
// The same where the caller has seen the code window open (Windowed): no way to the bus, so a
// function made of these calls nothing.
template <bool Windowed> QV_HOT uint8_t FetchByte(tRec* c) {
  if constexpr (!Windowed) return Fetch8(c);
  uint16_t ip = GetIP(c);
  SetIP(c, uint16_t(ip + 1));
  return c->CodeWindow[ip];
}
template <bool Windowed> QV_HOT uint16_t FetchWord(tRec* c) {
  if constexpr (!Windowed) return Fetch16(c);
  uint16_t ip = GetIP(c);
  SetIP(c, uint16_t(ip + 2));
  if (ip == 0xFFFF) return uint16_t(c->CodeWindow[0xFFFF] | c->CodeWindow[0] << 8);
  return Ld16(c->CodeWindow + ip);
}

// Operand accessors -----------------------------------------------------------------------

uint8_t ReadOperandByte(tRec* c);
uint16_t ReadOperandWord(tRec* c);
uint32_t ReadOperandDword(tRec* c);
void ReadOperandQword(tRec* c, uint8_t* Buffer);
void ReadOperandTbyte(tRec* c, uint8_t* Buffer);
void WriteOperandByte(tRec* c, uint8_t v);
void WriteOperandWord(tRec* c, uint16_t v);
void WriteOperandDword(tRec* c, uint32_t v);
void WriteOperandQword(tRec* c, const uint8_t* Buffer);
void WriteOperandTbyte(tRec* c, const uint8_t* Buffer);

// The RAM bytes of a byte or word operand when the access is plain memory: inside RAM, a word
// not at the last byte of its 1 KB page, on a RAM page (or for a read a ROM page). Everything
// else takes the accessors' whole page-kind path. A read-modify-write asks once, for the write:
// a page it may write it may read.
template <uint32_t Bytes, bool Write> QV_HOT bool PlainOperand(tRec* c, uint8_t*& Bytes0) {
  uint32_t lin = (c->OperandSeg * 16 + (c->OperandOfs & 0xFFFF)) & c->AddressMask;
  if (lin + Bytes > uint32_t(c->RAMSize) || !c->PageKinds || (Bytes == 2 && (lin & 0x3FF) == 0x3FF))
    return false;
  uint8_t kind = c->PageKinds[lin >> 10];
  Bytes0 = c->RAM + lin;
  return Write ? kind == 0 : kind <= 1;
}

// The accessors' whole path at the width of T.
template <class T> QV_HOT T ReadOperand(tRec* c) {
  if constexpr (sizeof(T) == 1) return ReadOperandByte(c);
  else if constexpr (sizeof(T) == 2) return ReadOperandWord(c);
  else return ReadOperandDword(c);
}
template <class T> QV_HOT void WriteOperand(tRec* c, T v) {
  if constexpr (sizeof(T) == 1) WriteOperandByte(c, v);
  else if constexpr (sizeof(T) == 2) WriteOperandWord(c, v);
  else WriteOperandDword(c, v);
}

// The memory operand at OperandSeg:OperandOfs at the width of T.
template <class T> QV_HOT T ReadMemory(tRec* c) {
  if constexpr (sizeof(T) <= 2) {
    uint8_t* p;
    if (PlainOperand<sizeof(T), false>(c, p)) return LdT<T>(p);
  }
  return ReadOperand<T>(c);
}
template <class T> QV_HOT void WriteMemory(tRec* c, T v) {
  if constexpr (sizeof(T) <= 2) {
    uint8_t* p;
    if (PlainOperand<sizeof(T), true>(c, p)) return StT<T>(p, v);
  }
  WriteOperand<T>(c, v);
}

// A register operand (its low byte; AH and kin point at byte 1 of their slot), and the memory
// operand the decoder found, for handlers that know which of the two they have.
struct tRegisterAt {
  uint8_t* Ptr;
};
struct tMemoryAt {};

// Writes to SP and ESP hold off the next interrupt check.
template <class T> QV_HOT void PutRegister(tRec* c, uint8_t* Ptr, T v) {
  StT<T>(Ptr, v);
  if constexpr (sizeof(T) > 1)
    if (Ptr == c->Regs.Slot[X86_ESP]) c->IntShadow = 0xFF;
}

template <class T> QV_HOT T Get(tRec*, tRegisterAt r) { return LdT<T>(r.Ptr); }
template <class T> QV_HOT T Get(tRec* c, tMemoryAt) { return ReadMemory<T>(c); }
template <class T> QV_HOT void Put(tRec* c, tRegisterAt r, T v) { PutRegister<T>(c, r.Ptr, v); }
template <class T> QV_HOT void Put(tRec* c, tMemoryAt, T v) { WriteMemory<T>(c, v); }
// Reads the operand, calls Change on its value and writes back what Change gives; a memory
// operand's address and page kind are found once for both.
template <class T, class F> QV_HOT void Modify(tRec* c, tRegisterAt r, F Change) {
  PutRegister<T>(c, r.Ptr, Change(LdT<T>(r.Ptr)));
}
template <class T, class F> QV_HOT void Modify(tRec* c, tMemoryAt, F Change) {
  uint8_t* p;
  bool plain = false;
  if constexpr (sizeof(T) <= 2) plain = PlainOperand<sizeof(T), true>(c, p);
  T v = Change(plain ? LdT<T>(p) : ReadOperand<T>(c));
  if (plain) StT<T>(p, v);
  else WriteOperand<T>(c, v);
}

// Either kind of operand, decided at run time.
template <class T> QV_HOT T Get(tRec* c, tOperand Op) {
  if (Op.Reg) return LdT<T>(Op.Reg);
  return ReadMemory<T>(c);
}
template <class T> QV_HOT void Put(tRec* c, tOperand Op, T v) {
  if (Op.Reg) return PutRegister<T>(c, Op.Reg, v);
  WriteMemory<T>(c, v);
}

// Decoders ---------------------------------------------------------------------------------

// Where the register of a 4-bit code (w x 8 + field) lies among the register slots: AL CL DL BL
// AH CH DH BH, then AX CX DX BX SP BP SI DI.
constexpr uint16_t RegCodeOffset[16] = {
    X86_EAX * 128, X86_ECX * 128, X86_EDX * 128, X86_EBX * 128,
    X86_EAX * 128 + 1, X86_ECX * 128 + 1, X86_EDX * 128 + 1, X86_EBX * 128 + 1,
    X86_EAX * 128, X86_ECX * 128, X86_EDX * 128, X86_EBX * 128,
    X86_ESP * 128, X86_EBP * 128, X86_ESI * 128, X86_EDI * 128,
};

// Looked up by the whole ModRM byte, so that a handler need not take it apart: per width bit
// the register of the reg field, and of the r/m field of a register form (mod 3).
struct tModRMRegisters {
  uint16_t Reg[2][256];
  uint16_t RM[2][256];
};
constexpr tModRMRegisters MakeModRMRegisters() {
  tModRMRegisters t{};
  for (unsigned w = 0; w < 2; w++) {
    for (unsigned m = 0; m < 256; m++) t.Reg[w][m] = RegCodeOffset[8 * w + ((m >> 3) & 7)];
    for (unsigned m = 0; m < 256; m++) t.RM[w][m] = RegCodeOffset[8 * w + (m & 7)];
  }
  return t;
}
inline constexpr tModRMRegisters ModRMRegisters = MakeModRMRegisters();

template <unsigned W> QV_HOT uint8_t* RegOfReg(tRec* c, uint8_t ModRM) {
  return reinterpret_cast<uint8_t*>(&c->Regs.Slot) + ModRMRegisters.Reg[W][ModRM];
}
// For a ModRM byte of a register form (C0h and above).
template <unsigned W> QV_HOT uint8_t* RegOfRM(tRec* c, uint8_t ModRM) {
  return reinterpret_cast<uint8_t*>(&c->Regs.Slot) + ModRMRegisters.RM[W][ModRM];
}

// The 8086's address clocks of each ModRM byte (0 for a register operand): by r/m 7, 8, 8, 7,
// 5, 5, 5, 5, and 4 more with a displacement; a direct address costs 6. The record's EAClocks
// holds these on the 8086 model and 1 for every memory form on the 286 and 386.
struct tEAClocks {
  uint8_t Clocks[256];
};
constexpr tEAClocks MakeEAClocks8086() {
  constexpr uint8_t base[8] = {7, 8, 8, 7, 5, 5, 5, 5};
  tEAClocks t{};
  for (unsigned m = 0; m < 0xC0; m++) {
    unsigned mod = m >> 6, rm = m & 7;
    t.Clocks[m] = uint8_t(mod == 0 && rm == 6 ? 6 : base[rm] + (mod ? 4 : 0));
  }
  return t;
}
inline constexpr tEAClocks EAClocks8086 = MakeEAClocks8086();
constexpr uint8_t ModelEAClocks(bool Is8086, uint8_t ModRM) { return Is8086 ? EAClocks8086.Clocks[ModRM] : ModRM < 0xC0; }

// The memory operand of r/m RM at mod Mod: OperandSeg and OperandOfs, through the segment
// pointers that a prefix redirects. The displacement is fetched here.
template <unsigned Mod, unsigned RM, bool Windowed> QV_HOT void DecodeAddress(tRec* c) {
  uint16_t ofs;
  if constexpr (Mod == 0 && RM == 6) ofs = FetchWord<Windowed>(c);  // the direct address
  else if constexpr (RM == 0) ofs = uint16_t(R16(c, rBX) + R16(c, rSI));
  else if constexpr (RM == 1) ofs = uint16_t(R16(c, rBX) + R16(c, rDI));
  else if constexpr (RM == 2) ofs = uint16_t(R16(c, rBP) + R16(c, rSI));
  else if constexpr (RM == 3) ofs = uint16_t(R16(c, rBP) + R16(c, rDI));
  else if constexpr (RM == 4) ofs = R16(c, rSI);
  else if constexpr (RM == 5) ofs = R16(c, rDI);
  else if constexpr (RM == 6) ofs = R16(c, rBP);
  else ofs = R16(c, rBX);
  if constexpr (Mod == 1) ofs = uint16_t(ofs + int8_t(FetchByte<Windowed>(c)));
  else if constexpr (Mod == 2) ofs = uint16_t(ofs + FetchWord<Windowed>(c));
  constexpr bool stack = RM == 2 || RM == 3 || (RM == 6 && Mod != 0);
  c->OperandSeg = (stack ? c->StackSegPtr : c->DataSegPtr)->Selector;
  c->OperandOfs = ofs;
}
// The same for a ModRM byte of mod 0-2: one jump on the byte, to one copy for all handlers, and
// one without a call in it for code in the code window.
template <bool Windowed> [[gnu::noinline]] void DecodeMemoryOperandOf(tRec* c, uint8_t ModRM) {
#define QV_EA_MOD(MOD)                                                  \
  case MOD << 6 | 0: return DecodeAddress<MOD, 0, Windowed>(c);         \
  case MOD << 6 | 1: return DecodeAddress<MOD, 1, Windowed>(c);         \
  case MOD << 6 | 2: return DecodeAddress<MOD, 2, Windowed>(c);         \
  case MOD << 6 | 3: return DecodeAddress<MOD, 3, Windowed>(c);         \
  case MOD << 6 | 4: return DecodeAddress<MOD, 4, Windowed>(c);         \
  case MOD << 6 | 5: return DecodeAddress<MOD, 5, Windowed>(c);         \
  case MOD << 6 | 6: return DecodeAddress<MOD, 6, Windowed>(c);         \
  case MOD << 6 | 7: return DecodeAddress<MOD, 7, Windowed>(c);
  switch (ModRM & 0xC7) {
    QV_EA_MOD(0)
    QV_EA_MOD(1)
    QV_EA_MOD(2)
    default: __builtin_unreachable();  // mod 3 is a register
  }
#undef QV_EA_MOD
}
QV_HOT void DecodeMemoryOperand(tRec* c, uint8_t ModRM) {
  if (c->CodeWindow) DecodeMemoryOperandOf<true>(c, ModRM);
  else DecodeMemoryOperandOf<false>(c, ModRM);
}

// The r/m operand of a ModRM byte at width bit W; IsMemory comes back.
template <unsigned W> QV_HOT tOperand DecodeRMOperand(tRec* c, uint8_t ModRM, uint8_t& IsMemory) {
  IsMemory = ModRM < 0xC0;
  if (!IsMemory) return tOperand{RegOfRM<W>(c, ModRM)};
  DecodeMemoryOperand(c, ModRM);
  return tOperand{};
}
// The same with the address clocks: the 8086's for its model, one clock for any memory operand
// on the 286 and 386.
template <unsigned W, bool Clocks8086>
QV_HOT tOperand DecodeRMOf(tRec* c, uint8_t ModRM, uint8_t& IsMemory, uint8_t& Clocks) {
  Clocks = ModelEAClocks(Clocks8086, ModRM);
  return DecodeRMOperand<W>(c, ModRM, IsMemory);
}
// The same with the clocks of the record's model.
template <unsigned W>
QV_HOT tOperand DecodeRM(tRec* c, uint8_t ModRM, uint8_t& IsMemory, uint8_t& Clocks) {
  Clocks = c->EAClocks[ModRM];
  return DecodeRMOperand<W>(c, ModRM, IsMemory);
}

// The two operands of a ModRM instruction. Handlers compute Dst op Src and store into Dst.
struct tModRM {
  tOperand Src, Dst;  // by the direction bit: the register is Dst when d = 1
  tOperand Reg, RM;
  uint8_t IsMemory;
  uint8_t RegField;
};
// Both operands at width bit W and direction bit D; RunCycles is set from the opcode's times
// (byte 0 register form, 1 memory destination, 2 memory source) plus the address clocks.
template <unsigned W, unsigned D>
QV_HOT void DecodeOperands(tRec* c, uint8_t Opcode, uint8_t ModRM, tModRM& M) {
  uint8_t clocks;
  M.RegField = (ModRM >> 3) & 7;
  M.Reg = tOperand{RegOfReg<W>(c, ModRM)};
  M.RM = DecodeRM<W>(c, ModRM, M.IsMemory, clocks);
  M.Dst = D ? M.Reg : M.RM;
  M.Src = D ? M.RM : M.Reg;
  c->RunCycles = c->OpcodeTimes[Opcode][D ? M.IsMemory * 2 : M.IsMemory] + clocks;
}
// The same with width and direction from the opcode, OrMask and AndMask forcing them (OrMask 1
// forces a word, AndMask FDh a direction of 0).
inline void DecodeModRMOperands(tRec* c, uint8_t Opcode, uint8_t ModRM, uint8_t OrMask, uint8_t AndMask,
                                tModRM& M) {
  switch ((OrMask | (Opcode & AndMask)) & 3) {
    case 0: return DecodeOperands<0, 0>(c, Opcode, ModRM, M);
    case 1: return DecodeOperands<1, 0>(c, Opcode, ModRM, M);
    case 2: return DecodeOperands<0, 1>(c, Opcode, ModRM, M);
    default: return DecodeOperands<1, 1>(c, Opcode, ModRM, M);
  }
}
// The r/m operand alone (width from bit 0 of the opcode); Cycles := the address clocks.
QV_HOT void DecodeModRMOperand(tRec* c, uint8_t Opcode, uint8_t ModRM, tOperand& Op, uint8_t& IsMemory,
                               uint8_t& Cycles) {
  Op = (Opcode & 1) ? DecodeRM<1>(c, ModRM, IsMemory, Cycles) : DecodeRM<0>(c, ModRM, IsMemory, Cycles);
}

// Stack at SS:SP; SP wraps at 16 bits and its high word is never touched.
inline void PushWord(tRec* c, uint16_t v) {
  uint16_t sp = uint16_t(R16(c, rSP) - 2);
  W16(c, rSP, sp);
  BusWrite16(c, Sel(c, SEG_SS), sp, v);
}
inline void PushDword(tRec* c, uint32_t v) {
  uint16_t sp = uint16_t(R16(c, rSP) - 4);
  W16(c, rSP, sp);
  BusWrite32(c, Sel(c, SEG_SS), sp, v);
}
inline uint16_t PopWord(tRec* c) {
  uint16_t sp = R16(c, rSP);
  uint16_t v = BusRead16(c, Sel(c, SEG_SS), sp);
  W16(c, rSP, uint16_t(sp + 2));
  return v;
}
inline uint32_t PopDword(tRec* c) {
  uint16_t sp = R16(c, rSP);
  uint32_t v = BusRead32(c, Sel(c, SEG_SS), sp);
  W16(c, rSP, uint16_t(sp + 4));
  return v;
}

// The step --------------------------------------------------------------------------------

// A handler runs one instruction whose opcode byte has been fetched; Flags is EFLAGS itself for
// a step's handler (a hook's handler may get a copy it stores back).
using tHandler = void (*)(tRec* c, uint32_t& Flags, uint8_t Opcode);
// 0-255 the 16-bit forms, 256-511 the forms under the operand-size prefix. Every slot is filled:
// an undefined 16-bit form calls hook slot 0, and an index from 100h up without a form of its
// own runs the 16-bit form.
extern tHandler Handlers[512];
void InstallBaseHandlers(tHandler* Table);
// True when every slot the base set fills holds the same handler in Table (the machine's steps
// by opcode run the base set's handlers, the full and nested steps Table's).
bool BaseTableAgrees(const tHandler* Table);

// Runs the handler of Opcode | OperandSizeFlag with the 16-bit fallback, as the step does.
void Dispatch(tRec* c, uint32_t& Flags, uint8_t Opcode);
QV_HOT void DispatchInline(tRec* c, uint32_t& Flags, uint8_t Opcode) {
  Handlers[Opcode | c->OperandSizeFlag](c, Flags, Opcode);
}

// The phases every step has, shared by the table's step (full and nested steps) and the steps
// by opcode (the machine's common steps), so that both run the same way.
//
// The handlers work on EFLAGS in place: a copy merged back at the end of every step would put
// two more store-to-load hops on the chain of flags from one instruction to the next. Nothing a
// handler writes to the flags leaves the model's FlagsMask (the flag instructions and the
// popping ones mask what they load), so the merge changed nothing.
QV_HOT uint32_t& StepFlags(tRec* c) { return *reinterpret_cast<uint32_t*>(Slot(c, X86_EFLAGS)); }
// An acknowledged hardware interrupt is the whole step: True when one was entered.
bool AcceptInterrupt(tRec* c);
QV_HOT bool InterruptTaken(tRec* c) {
  if (__builtin_expect(c->IntrPending != 0, 0) && (GetEFLAGS(c) & F_IF)) {
    if (c->IntShadow) c->IntShadow = 0;
    else return AcceptInterrupt(c);
  }
  return false;
}
// The prefix state at the end of a step: a repeat carried on to the next step, or cleared.
void EndPrefixes(tRec* c);
QV_HOT void EndStep(tRec* c) {
  if (c->PrefixPending) EndPrefixes(c);
  // No step is free, so no guest code can keep the run loop from its frame end.
  int32_t cycles = c->RunCycles;
  if (cycles < 1) c->RunCycles = cycles = 1;
  c->TotalCycles += cycles;
}
// Bytes that are a prefix on some model.
constexpr bool MayBePrefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || (b >= 0x64 && b <= 0x67) || b == 0xF0 ||
         b == 0xF2 || b == 0xF3;
}
QV_HOT void SegmentPrefix(tRec* c, int Seg) {
  c->PrefixPending = 1;
  c->SegPrefix = 1;
  c->DataSegPtr = c->StackSegPtr = &c->Regs.Seg[Seg];
}
// The common case of one segment prefix (already fetched) in front of an instruction that is
// not overlong: takes the prefix and fetches the opcode after it (Next). False leaves both to
// the general prefix collector.
QV_HOT bool SimpleSegmentPrefix(tRec* c, int Seg, uint8_t& Next) {
  uint16_t ip = GetIP(c);
  Next = c->CodeWindow ? c->CodeWindow[ip] : BusRead8(c, Sel(c, SEG_CS), ip);
  if (c->PrefixPending || MayBePrefix(Next)) return false;
  SetIP(c, uint16_t(ip + 1));
  SegmentPrefix(c, Seg);
  c->IntShadow = (c->IntrPending && (GetEFLAGS(c) & F_IF)) ? 0 : 0xFF;
  return true;
}
// The same for the machine's steps, which end the prefix themselves as soon as its instruction
// has run (EndQuickSegmentPrefix): only the segment is taken, not the pending prefix state. No
// handler looks at that state; the one that ends it early (POPF-like, with TF) clears the
// segment as well. Window and IP: the open code window and the prefix's IP, which becomes the
// IP of the opcode after it. False, with nothing changed, when there is no prefix-free
// instruction after the prefix.
struct tPrefixByteTable {
  bool Is[256] = {};
  constexpr tPrefixByteTable() {
    for (int b = 0; b < 256; b++) Is[b] = MayBePrefix(uint8_t(b));
  }
};
inline constexpr tPrefixByteTable PrefixByte;
QV_HOT bool QuickSegmentPrefix(tRec* c, int Seg, const uint8_t* Window, uint16_t& IP, uint8_t& Next) {
  if (c->PrefixPending) return false;
  uint16_t ip = uint16_t(IP + 1);
  Next = Window[ip];
  if (PrefixByte.Is[Next]) return false;
  IP = ip;
  c->SegPrefix = 1;
  c->DataSegPtr = c->StackSegPtr = &c->Regs.Seg[Seg];
  c->IntShadow = (c->IntrPending && (GetEFLAGS(c) & F_IF)) ? 0 : 0xFF;
  return true;
}
QV_HOT void EndQuickSegmentPrefix(tRec* c) {
  if (c->SegPrefix) {
    c->SegPrefix = 0;
    c->DataSegPtr = &c->Regs.Seg[SEG_DS];
    c->StackSegPtr = &c->Regs.Seg[SEG_SS];
  }
}
// The machine's steps by opcode (16-bit forms), each with its handler inlined and the end of
// the step: Run jumps to them with the open code window and the opcode's IP, not yet advanced
// (in registers, so that the handler's first fetches need not go back to the record for them).
using tMachineStep = void (*)(tRec* c, uint8_t* Window, uint16_t IP);
extern const std::array<tMachineStep, 256> MachineSteps;
// One whole step, and the steps of a prefix state carried over, as a nested instruction.
void NestedInstruction(tRec* c);
// Collects the prefixes from Prefix (already fetched) on, then runs the instruction.
void RunPrefixed(tRec* c, uint32_t& Flags, uint8_t Prefix);

// Offers the interrupt to the machine; unless it serves it (True, Flags taking back the flags it
// set) or it is an F1 trap, enters it through the vector table. Cycles: the service's time, 0
// for an entry of the core's own.
bool EnterInterrupt(tRec* c, uint8_t Vector, uint32_t& Flags, int32_t& Cycles, bool IsTrap,
                    bool* RepeatRequest);
// POPF and IRET (low 16 bits) and POPFD and IRETD (all 32), with the single-step trap.
void PopFlags(tRec* c, uint32_t& Flags);
void PopFlags32(tRec* c, uint32_t& Flags);
// What every POPF-like handler does around PopFlags: the trap's nested time becomes part of
// the step.
void PopFlagsTimed(tRec* c, uint32_t& Flags, uint8_t Opcode, bool Dword);

// The repeat mechanism around one string element.
inline bool RepeatActive(tRec* c) { return c->RepEPrefix | c->RepNEPrefix; }
// Before an element: False when a repeat prefix finds CX = 0 (no element, no time). Repeat is
// RepeatActive, taken once by the element.
QV_HOT bool StringBegin(tRec* c, uint8_t Opcode, bool Repeat) {
  if (Repeat && R16(c, rCX) == 0) {
    c->RunCycles = 0;
    c->RepEPrefix = c->RepNEPrefix = 0;
    return false;
  }
  c->RunCycles = c->BaseCycles[Opcode];
  return true;
}
inline bool StringBegin(tRec* c, uint8_t Opcode) { return StringBegin(c, Opcode, RepeatActive(c)); }
// After an element under a repeat prefix; Compares: CMPS and SCAS, which also stop on ZF.
// Counted: CX is still the non-zero count StringBegin found (nothing ran in between that could
// change it).
QV_HOT void RepeatEnd(tRec* c, uint32_t Flags, bool Compares, bool Counted = false) {
  uint16_t cx = R16(c, rCX);
  if (Counted || cx) W16(c, rCX, --cx);
  bool more = cx != 0;
  // REPE goes on while ZF is set, REPNE while it is clear.
  if (Compares) more = more & (bool(Flags & F_ZF) != bool(c->RepNEPrefix));
  if (more) {
    SetIP(c, uint16_t(GetIP(c) - 1));
    c->IntShadow = 0xFF;
    c->PrefixCarry = 1;
  } else {
    c->RepEPrefix = c->RepNEPrefix = 0;
  }
}
// After an element.
QV_HOT void StringEnd(tRec* c, uint32_t Flags, bool Compares, bool Repeat, bool Counted = false) {
  if (Repeat) RepeatEnd(c, Flags, Compares, Counted);
}
inline void StringEnd(tRec* c, uint32_t Flags, bool Compares) { StringEnd(c, Flags, Compares, RepeatActive(c)); }
// The step of SI and DI by one element of T: backwards when DF is set, chosen without a branch.
template <class T> QV_HOT uint16_t StringDelta(uint32_t Flags) {
  constexpr unsigned shift = sizeof(T) == 1 ? 9 : sizeof(T) == 2 ? 8 : 7;  // DF onto 2 x size
  return uint16_t(sizeof(T) - ((Flags >> shift) & (2 * sizeof(T))));
}

// The group executor of 80h-83h, C0h/C1h, D0h-D3h, F6h, F7h, FEh, FFh and 0F 00/01.
enum : int { GroupALU = 0, GroupALUSignExt = 1, GroupShift = 2, GroupUnary = 3, GroupFF = 4,
             GroupFE = 5, Group0F00 = 6, Group0F01 = 7 };
void ExecGroupOpcode(tRec* c, int Kind, uint8_t Opcode, uint8_t ModRM, uint32_t& Flags);

inline void CallHook(tRec* c, int Slot, uint8_t Opcode, uint32_t& Flags) {
  c->Bus->ExtHooks[Slot](c, Opcode);
  Flags = GetEFLAGS(c);
}

// Conditions of Jcc, in encoding order O, B, Z, BE, S, P, L, LE, each negated by bit 0; the
// template for a handler per condition code.
template <int CC> QV_HOT bool ConditionOf(uint32_t f) {
  constexpr int test = (CC >> 1) & 7;
  bool r;
  if constexpr (test == 0) r = f & F_OF;
  else if constexpr (test == 1) r = f & F_CF;
  else if constexpr (test == 2) r = f & F_ZF;
  else if constexpr (test == 3) r = f & (F_CF | F_ZF);
  else if constexpr (test == 4) r = f & F_SF;
  else if constexpr (test == 5) r = f & F_PF;
  else if constexpr (test == 6) r = (f ^ (f << 4)) & F_OF;  // SF moved onto OF
  else r = ((f ^ (f << 4)) & F_OF) | (f & F_ZF);
  return r != bool(CC & 1);
}
// The same for a condition code known only at run time.
template <size_t... CC> constexpr auto ConditionTable(std::index_sequence<CC...>) {
  return std::array<bool (*)(uint32_t), sizeof...(CC)>{ConditionOf<int(CC)>...};
}
inline bool Condition(uint32_t f, int cc) {
  static constexpr auto table = ConditionTable(std::make_index_sequence<16>());
  return table[cc & 15](f);
}

// Copies the model's timing tables into the record.
void LoadTimingTables(tRec* c, tModel Model);

inline bool Is8086(tRec* c) { return c->Model == Model8086; }

}  // namespace CPU_I8086
