// The computer's bus routines: what every entry of the bus table does (the table is written
// by SetCPUKind). The 8-bit cores use the linear byte, fetch, port and acknowledge entries;
// the segment entries serve the x86 cores and the built-in BIOS.
#include "machine/EmuKorvet.h"

#include "machine/Memory.h"

namespace Bus {
namespace {

inline tMemory* MachineOf(tCPURecord* CPU) { return CPU->Owner->Machine.get(); }

// Conventional memory below A0000h is plain RAM on every PC model, so segment accesses there
// skip the model. Only when the whole access stays inside a 16-bit offset and inside RAM.
inline uint8_t* DirectRAM(tCPURecord* CPU, uint16_t Seg, int32_t Offset, int32_t Width) {
  if (Seg > 0x9000 || Offset < 0 || Offset + Width - 1 > 0xFFFF || !CPU->RAM) return nullptr;
  int64_t a = int64_t(Seg) * 16 + Offset;
  if (a + Width > CPU->RAMSize) return nullptr;
  return CPU->RAM + a;
}

inline uint8_t ModelRead(tCPURecord* CPU, uint16_t Seg, int32_t Offset) {
  return MachineOf(CPU)->ReadByte(uint32_t(BusSegToLinear(Seg, Offset)));
}
inline void ModelWrite(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value) {
  MachineOf(CPU)->WriteByte(uint32_t(BusSegToLinear(Seg, Offset)), Value);
}

inline void AdvanceIP(tCPURecord* CPU, uint16_t By) {
  tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
  r.Set16(X86_EIP, uint16_t(r.Get16(X86_EIP) + By));
}

}  // namespace

void BusReadByte(tCPURecord* CPU, int32_t Address, uint8_t& Value) {
  Value = MachineOf(CPU)->ReadByte(uint32_t(Address));
}

void BusWriteByte(tCPURecord* CPU, int32_t Address, uint8_t Value) {
  MachineOf(CPU)->WriteByte(uint32_t(Address), Value);
}

void BusReadSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 1)) Value = *p;
  else Value = ModelRead(CPU, Seg, Offset);
}

void BusReadSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 2)) {
    Value = uint16_t(p[0] | p[1] << 8);
    return;
  }
  uint8_t lo = ModelRead(CPU, Seg, Offset);
  uint8_t hi = ModelRead(CPU, Seg, Offset + 1);
  Value = uint16_t(lo | hi << 8);
}

void BusReadSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value) {
  Value = 0;
  for (int i = 0; i < 4; i++) Value |= uint32_t(ModelRead(CPU, Seg, Offset + i)) << (8 * i);
}

void BusWriteSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 1)) *p = Value;
  else ModelWrite(CPU, Seg, Offset, Value);
}

void BusWriteSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 2)) {
    p[0] = uint8_t(Value);
    p[1] = uint8_t(Value >> 8);
    return;
  }
  ModelWrite(CPU, Seg, Offset, uint8_t(Value));
  ModelWrite(CPU, Seg, Offset + 1, uint8_t(Value >> 8));
}

void BusWriteSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t Value) {
  for (int i = 0; i < 4; i++) ModelWrite(CPU, Seg, Offset + i, uint8_t(Value >> (8 * i)));
}

void BusFetchSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value) {
  BusReadSegByte(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 1);
}

void BusFetchSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value) {
  BusReadSegWord(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 2);
}

void BusFetchSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value) {
  BusReadSegDword(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 4);
}

void BusPortIn(tCPURecord* CPU, uint16_t Port, uint8_t& Value) { Value = MachineOf(CPU)->PortIn(Port); }

void BusPortOut(tCPURecord* CPU, uint16_t Port, uint8_t Value) { MachineOf(CPU)->PortOut(Port, Value); }

bool BusAckInterrupt(tCPURecord* CPU, int32_t& Address, uint8_t& Vector) {
  return MachineOf(CPU)->AckInterrupt(Address, Vector);
}

bool BusInterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest, bool IsTrap) {
  return MachineOf(CPU)->InterruptHook(CPU, Vector, Cycles, RepeatRequest, IsTrap);
}

int32_t BusSegToLinear(int32_t Seg, int32_t Offset) { return int32_t(uint32_t(Seg) * 16 + uint32_t(Offset)); }

}  // namespace Bus
