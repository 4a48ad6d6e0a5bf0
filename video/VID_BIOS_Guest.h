#pragma once
// How the video BIOS reaches the guest: the registers of the processor record, and memory
// and ports through the record's bus. Offsets wrap at 16 bits inside their segment, words
// are two such bytes, so no access can leave the segment the guest named.
#include <cstdint>

#include "machine/CPU_Common.h"
#include "video/VID_BIOS.h"

namespace vidbios {

class tGuest {
public:
  explicit tGuest(tX86CPURecord& CPU) : C(CPU), R(CPU.Regs) {}

  uint8_t Read(uint16_t Seg, uint32_t Offset) {
    uint8_t v = 0xFF;
    C.Bus->ReadSegByte(&C, Seg, int32_t(Offset & 0xFFFF), v);
    return v;
  }
  void Write(uint16_t Seg, uint32_t Offset, uint8_t Value) { C.Bus->WriteSegByte(&C, Seg, int32_t(Offset & 0xFFFF), Value); }
  uint16_t ReadWord(uint16_t Seg, uint32_t Offset) { return uint16_t(Read(Seg, Offset) | Read(Seg, Offset + 1) << 8); }
  void WriteWord(uint16_t Seg, uint32_t Offset, uint16_t Value) {
    Write(Seg, Offset, uint8_t(Value));
    Write(Seg, Offset + 1, uint8_t(Value >> 8));
  }
  uint8_t In(uint16_t Port) {
    uint8_t v = 0xFF;
    C.Bus->PortIn(&C, Port, v);
    return v;
  }
  void Out(uint16_t Port, uint8_t Value) { C.Bus->PortOut(&C, Port, Value); }
  // An indexed register: the index to Port, the value to Port + 1.
  void OutIndexed(uint16_t Port, uint8_t Index, uint8_t Value) {
    Out(Port, Index);
    Out(uint16_t(Port + 1), Value);
  }
  // An attribute controller register: the status read puts its flip-flop to the index.
  void OutAttr(uint8_t Index, uint8_t Value) {
    In(0x3DA);
    Out(0x3C0, Index);
    Out(0x3C1, Value);
  }

  // The BIOS data area.
  uint8_t BDA(uint16_t Offset) { return Read(vidbda::Segment, Offset); }
  uint16_t BDAWord(uint16_t Offset) { return ReadWord(vidbda::Segment, Offset); }
  void SetBDA(uint16_t Offset, uint8_t Value) { Write(vidbda::Segment, Offset, Value); }
  void SetBDAWord(uint16_t Offset, uint16_t Value) { WriteWord(vidbda::Segment, Offset, Value); }
  // The CRT controller's index port as the data area names it.
  uint16_t CRTCPort() { return BDAWord(vidbda::CRTCPort); }

  // The glyph row Line of character Char: FontLo holds 0-127, FontHi 128-255 (or FontLo
  // all 256 when FontHi is absent).
  uint8_t GlyphRow(const tVIDFont& FontLo, const tVIDFont& FontHi, uint8_t Char, int Line) {
    const tVIDFont& f = Char < 128 || !FontHi.Present ? FontLo : FontHi;
    const uint32_t code = Char < 128 || !FontHi.Present ? Char : Char - 128u;
    return Read(f.Segment, f.Offset + 8 * code + uint32_t(Line));
  }

  // Registers.
  uint8_t AL() const { return R.GetLo(X86_EAX); }
  uint8_t AH() const { return R.GetHi(X86_EAX); }
  uint8_t BL() const { return R.GetLo(X86_EBX); }
  uint8_t BH() const { return R.GetHi(X86_EBX); }
  uint8_t CL() const { return R.GetLo(X86_ECX); }
  uint8_t CH() const { return R.GetHi(X86_ECX); }
  uint8_t DL() const { return R.GetLo(X86_EDX); }
  uint8_t DH() const { return R.GetHi(X86_EDX); }
  uint16_t CX() const { return R.Get16(X86_ECX); }
  uint16_t DX() const { return R.Get16(X86_EDX); }
  uint16_t ES() const { return R.Seg[SEG_ES].Selector; }
  void SetAL(uint8_t V) { R.SetLo(X86_EAX, V); }
  void SetAH(uint8_t V) { R.SetHi(X86_EAX, V); }
  void SetBL(uint8_t V) { R.SetLo(X86_EBX, V); }
  void SetBH(uint8_t V) { R.SetHi(X86_EBX, V); }
  void SetCL(uint8_t V) { R.SetLo(X86_ECX, V); }
  void SetCH(uint8_t V) { R.SetHi(X86_ECX, V); }
  void SetDL(uint8_t V) { R.SetLo(X86_EDX, V); }
  void SetDH(uint8_t V) { R.SetHi(X86_EDX, V); }
  void SetCX(uint16_t V) { R.Set16(X86_ECX, V); }
  void SetDX(uint16_t V) { R.Set16(X86_EDX, V); }

  tX86CPURecord& C;
  tX86Registers& R;
};

// Memory segments of the screen.
inline constexpr uint16_t TextSegment = 0xB800, GraphicsSegment = 0xA000;

}  // namespace vidbios
