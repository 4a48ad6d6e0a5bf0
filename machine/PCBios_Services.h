#pragma once
// One call of a BIOS service served in host code: the PC model, the registers of the processor
// record the service answers in, and the BIOS data area. The hook and the system services are
// in PCBios_Services.cpp, the disk services in PCBios_Disk.cpp.
#include <cstdint>

#include "machine/CPU_Common.h"

class tMemory_PCXT;

class tPCBiosCall {
public:
  tPCBiosCall(tMemory_PCXT& Model, tX86CPURecord& CPU) : M(Model), C(CPU), R(CPU.Regs) {}

  // The service of an F1 trap (every vector is served, most by doing nothing).
  void Trap(uint8_t Vector, bool* Repeat);
  // An interrupt on its way to the guest's vector table: True when served here instead.
  bool Intercept(uint8_t Vector);

  void Tick();                       // 08h
  void KeyboardInterrupt();          // 09h
  void Disk();                       // 13h, 40h
  void System();                     // 15h
  void KeyboardService(bool* Repeat);  // 16h
  void Boot(bool* Repeat);           // 19h
  void TimeOfDay();                  // 1Ah
  // The sector transfer of INT 13h 02h and 03h: AL sectors from sector CL of cylinder CH,
  // head DH, of drive 0-3, to or from ES:BX onwards; the status (0, or 01h at the first
  // missing or short sector or faulting byte).
  uint8_t Transfer(uint8_t Drive, bool Write);

private:
  uint8_t AL() const { return R.GetLo(X86_EAX); }
  uint8_t AH() const { return R.GetHi(X86_EAX); }
  uint8_t CL() const { return R.GetLo(X86_ECX); }
  uint8_t CH() const { return R.GetHi(X86_ECX); }
  uint8_t DL() const { return R.GetLo(X86_EDX); }
  uint8_t DH() const { return R.GetHi(X86_EDX); }
  uint16_t BX() const { return R.Get16(X86_EBX); }
  uint16_t CX() const { return R.Get16(X86_ECX); }
  uint16_t DX() const { return R.Get16(X86_EDX); }
  uint16_t SI() const { return R.Get16(X86_ESI); }
  void SetAL(uint8_t V) { R.SetLo(X86_EAX, V); }
  void SetAH(uint8_t V) { R.SetHi(X86_EAX, V); }
  void SetAX(uint16_t V) { R.Set16(X86_EAX, V); }
  void SetBL(uint8_t V) { R.SetLo(X86_EBX, V); }
  void SetBX(uint16_t V) { R.Set16(X86_EBX, V); }
  void SetCL(uint8_t V) { R.SetLo(X86_ECX, V); }
  void SetCH(uint8_t V) { R.SetHi(X86_ECX, V); }
  void SetCX(uint16_t V) { R.Set16(X86_ECX, V); }
  void SetDL(uint8_t V) { R.SetLo(X86_EDX, V); }
  void SetDH(uint8_t V) { R.SetHi(X86_EDX, V); }
  void SetDX(uint16_t V) { R.Set16(X86_EDX, V); }
  void SetDI(uint16_t V) { R.Set16(X86_EDI, V); }
  void SetFlag(uint32_t Bit, bool On) {
    uint32_t f = R.Get32(X86_EFLAGS);
    R.Set32(X86_EFLAGS, On ? f | Bit : f & ~Bit);
  }
  void SetCF(bool On) { SetFlag(0x01, On); }
  void SetZF(bool On) { SetFlag(0x40, On); }
  bool CF() const { return (R.Get32(X86_EFLAGS) & 0x01) != 0; }

  // Guest memory by linear address, through the model as the bus reaches it.
  uint8_t Peek(uint32_t Address);
  void Poke(uint32_t Address, uint8_t Value);
  uint16_t PeekWord(uint32_t Address) { return uint16_t(Peek(Address) | Peek(Address + 1) << 8); }
  void PokeWord(uint32_t Address, uint16_t Value) {
    Poke(Address, uint8_t(Value));
    Poke(Address + 1, uint8_t(Value >> 8));
  }
  // The BIOS data area at segment 40h.
  uint8_t BDA(uint16_t Offset) { return Peek(0x400u + Offset); }
  uint16_t BDAWord(uint16_t Offset) { return PeekWord(0x400u + Offset); }
  void SetBDA(uint16_t Offset, uint8_t Value) { Poke(0x400u + Offset, Value); }
  void SetBDAWord(uint16_t Offset, uint16_t Value) { PokeWord(0x400u + Offset, Value); }

  // A byte of ES:Offset through the core's own access, which may fault (False).
  bool ReadES(uint32_t Offset, uint8_t& Value);
  bool WriteES(uint32_t Offset, uint8_t Value);

  // The shift state the keyboard model's key words are computed with, from 40:17h-18h.
  uint8_t ShiftState();
  // A key word the keyboard produced: shift and toggle keys change 40:17h-18h, other presses
  // go into the buffer.
  void TakeKey(uint16_t Key);
  void MoveBlock();  // 15h 87h
  uint8_t DiskFunction(uint8_t Drive, bool& Answer);
  void Print(const char* Text);
  bool BootFrom(uint8_t DL);

  tMemory_PCXT& M;
  tX86CPURecord& C;
  tX86Registers& R;
};
