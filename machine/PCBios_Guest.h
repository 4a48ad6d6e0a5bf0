#pragma once
// What a BIOS service served in host code sees of the guest that called it: the 16-bit
// registers and flags of the processor record, and memory at segment:offset as the guest
// addresses it. The mouse driver (PCBios_Mouse.cpp) and the expanded and extended memory
// services (PCBios_Memory.cpp) answer through it.
#include <cstdint>

#include "machine/CPU_Common.h"
#include "machine/Memory_PCXT.h"

namespace pcbios {

class tGuest {
public:
  tGuest(tMemory_PCXT& Model, tX86CPURecord& CPU) : M(Model), C(CPU), R(CPU.Regs) {}

  uint16_t AX() const { return R.Get16(X86_EAX); }
  uint16_t BX() const { return R.Get16(X86_EBX); }
  uint16_t CX() const { return R.Get16(X86_ECX); }
  uint16_t DX() const { return R.Get16(X86_EDX); }
  uint16_t SI() const { return R.Get16(X86_ESI); }
  uint16_t DI() const { return R.Get16(X86_EDI); }
  uint8_t AL() const { return R.GetLo(X86_EAX); }
  uint8_t AH() const { return R.GetHi(X86_EAX); }
  uint16_t ES() const { return R.Seg[SEG_ES].Selector; }
  void SetAX(uint16_t V) { R.Set16(X86_EAX, V); }
  void SetBX(uint16_t V) { R.Set16(X86_EBX, V); }
  void SetCX(uint16_t V) { R.Set16(X86_ECX, V); }
  void SetDX(uint16_t V) { R.Set16(X86_EDX, V); }
  void SetAL(uint8_t V) { R.SetLo(X86_EAX, V); }
  void SetAH(uint8_t V) { R.SetHi(X86_EAX, V); }
  void SetBL(uint8_t V) { R.SetLo(X86_EBX, V); }
  void SetES(uint16_t Selector) { R.LoadRealSegment(SEG_ES, Selector); }
  void ClearCF() { R.Set32(X86_EFLAGS, R.Get32(X86_EFLAGS) & ~1u); }

  // Bytes and words at DS:Offset and ES:Offset; offsets wrap at 64 KB as the caller's 16-bit
  // registers do. A read the core refuses (a fault) gives 0, a refused write is dropped: the
  // service goes on, as it would with a real BIOS reading garbage.
  uint8_t ReadDS(uint16_t Offset) { return Read(SEG_DS, Offset); }
  uint8_t ReadES(uint16_t Offset) { return Read(SEG_ES, Offset); }
  uint16_t ReadWordDS(uint16_t Offset) { return uint16_t(ReadDS(Offset) | ReadDS(uint16_t(Offset + 1)) << 8); }
  uint16_t ReadWordES(uint16_t Offset) { return uint16_t(ReadES(Offset) | ReadES(uint16_t(Offset + 1)) << 8); }
  uint32_t ReadDwordDS(uint16_t Offset) { return ReadWordDS(Offset) | uint32_t(ReadWordDS(uint16_t(Offset + 2))) << 16; }
  void WriteES(uint16_t Offset, uint8_t V) { Write(SEG_ES, Offset, V); }
  void WriteWordES(uint16_t Offset, uint16_t V) {
    WriteES(Offset, uint8_t(V));
    WriteES(uint16_t(Offset + 1), uint8_t(V >> 8));
  }

  tMemory_PCXT& M;
  tX86CPURecord& C;

private:
  uint8_t Read(int Seg, uint16_t Offset) {
    uint8_t v = 0;
    if (C.SafeReadSegByte) return C.SafeReadSegByte(&C, &R.Seg[Seg], Offset, v) == 0 ? v : 0;
    return M.ReadByte(R.Seg[Seg].Base + Offset);
  }
  void Write(int Seg, uint16_t Offset, uint8_t V) {
    if (C.SafeWriteSegByte) {
      C.SafeWriteSegByte(&C, &R.Seg[Seg], Offset, V);
      return;
    }
    M.WriteByte(R.Seg[Seg].Base + Offset, V);
  }

  tX86Registers& R;
};

}  // namespace pcbios
