// Operand access: the memory accessors with their three paths, the two models' effective-
// address decoders and the ModRM decoders that also charge an instruction's time.
#include "video/VID.h"
#include "x86/CPU_I8086_Internal.h"

namespace CPU_I8086 {

namespace {

enum : uint8_t { KindRAM = 0, KindROM = 1, KindVideo = 2, KindROMTranslated = 9 };

uint32_t OperandLinear(tRec* c) {
  return (c->OperandSeg * 16 + (c->OperandOfs & 0xFFFF)) & c->AddressMask;
}
// The linear address of the operand's second byte: the offset wraps inside the segment.
uint32_t OperandLinearNext(tRec* c) {
  return (c->OperandSeg * 16 + ((c->OperandOfs + 1) & 0xFFFF)) & c->AddressMask;
}
uint8_t PageKind(tRec* c, uint32_t Linear) {
  // Without a page-kind table every page belongs to the machine.
  return c->PageKinds ? c->PageKinds[Linear >> 10] : 0xFF;
}

// Video pages belong to the adapter; without one they are the machine's. An address the adapter
// does not serve reads as an empty bus.
uint8_t VideoRead(tRec* c, uint32_t Linear) {
  uint8_t v = 0xFF;
  if (c->VideoAdapter) c->VideoAdapter->ReadMemory(Linear, v);
  else c->MachineReadByte(c, int32_t(Linear), v);
  return v;
}
void VideoWrite(tRec* c, uint32_t Linear, uint8_t v) {
  if (c->VideoAdapter) c->VideoAdapter->WriteMemory(Linear, v);
  else c->MachineWriteByte(c, int32_t(Linear), v);
}

uint8_t MachineRead(tRec* c, uint32_t Linear) {
  uint8_t v;
  c->MachineReadByte(c, int32_t(Linear), v);
  return v;
}

// The direct path of the wide accessors: conventional memory straight from RAM.
uint8_t* DirectOperand(tRec* c, uint32_t Bytes, uint32_t Below) {
  uint32_t lin;
  if (c->OperandSeg <= 0x9000 && c->OperandOfs < Below &&
      (lin = c->OperandSeg * 16 + c->OperandOfs) + Bytes <= uint32_t(c->RAMSize))
    return c->RAM + lin;
  return nullptr;
}

}  // namespace

uint8_t ReadOperandByte(tRec* c) {
  uint32_t lin = OperandLinear(c);
  if (lin >= uint32_t(c->RAMSize)) return 0xFF;
  switch (PageKind(c, lin)) {
    case KindRAM:
    case KindROM: return c->RAM[lin];
    case KindVideo: return VideoRead(c, lin);
    default: return BusRead8(c, uint16_t(c->OperandSeg), c->OperandOfs);
  }
}

void WriteOperandByte(tRec* c, uint8_t v) {
  uint32_t lin = OperandLinear(c);
  if (lin >= uint32_t(c->RAMSize)) return;
  switch (PageKind(c, lin)) {
    case KindRAM: c->RAM[lin] = v; return;
    case KindROM:
    case KindROMTranslated: return;
    case KindVideo: VideoWrite(c, lin, v); return;
    default: c->MachineWriteByte(c, int32_t(lin), v); return;
  }
}

uint16_t ReadOperandWord(tRec* c) {
  uint32_t lin = OperandLinear(c);
  if (lin >= uint32_t(c->RAMSize)) return 0xFFFF;
  if ((lin & 0x3FF) < 0x3FF && lin + 1 < uint32_t(c->RAMSize)) {
    switch (PageKind(c, lin)) {
      case KindRAM:
      case KindROM: return Ld16(c->RAM + lin);
      case KindVideo: return uint16_t(VideoRead(c, lin) | VideoRead(c, lin + 1) << 8);
      default: break;
    }
  }
  // A word across a page end, or on a page of the machine's: byte by byte.
  uint16_t lo = MachineRead(c, lin);
  return uint16_t(lo | MachineRead(c, OperandLinearNext(c)) << 8);
}

void WriteOperandWord(tRec* c, uint16_t v) {
  uint32_t lin = OperandLinear(c);
  if (lin >= uint32_t(c->RAMSize)) return;
  if ((lin & 0x3FF) < 0x3FF && lin + 1 < uint32_t(c->RAMSize)) {
    switch (PageKind(c, lin)) {
      case KindRAM: St16(c->RAM + lin, v); return;
      case KindROM:
      case KindROMTranslated: return;
      case KindVideo:
        VideoWrite(c, lin, uint8_t(v));
        VideoWrite(c, lin + 1, uint8_t(v >> 8));
        return;
      default: break;
    }
  }
  c->MachineWriteByte(c, int32_t(lin), uint8_t(v));
  uint32_t hi = OperandLinearNext(c);
  if (hi < uint32_t(c->RAMSize)) c->MachineWriteByte(c, int32_t(hi), uint8_t(v >> 8));
}

uint32_t ReadOperandDword(tRec* c) {
  if (uint8_t* p = DirectOperand(c, 4, 0xFFFD)) return Ld32(p);
  return BusRead32(c, uint16_t(c->OperandSeg), c->OperandOfs);
}

void WriteOperandDword(tRec* c, uint32_t v) {
  if (uint8_t* p = DirectOperand(c, 4, 0xFFFD)) St32(p, v);
  else BusWrite32(c, uint16_t(c->OperandSeg), c->OperandOfs, v);
}

void ReadOperandQword(tRec* c, uint8_t* b) {
  if (uint8_t* p = DirectOperand(c, 8, 0xFFF8)) {
    std::memcpy(b, p, 8);
    return;
  }
  for (uint32_t i = 0; i < 8; i += 4) St32(b + i, BusRead32(c, uint16_t(c->OperandSeg), c->OperandOfs + i));
}

void WriteOperandQword(tRec* c, const uint8_t* b) {
  if (uint8_t* p = DirectOperand(c, 8, 0xFFF8)) {
    std::memcpy(p, b, 8);
    return;
  }
  for (uint32_t i = 0; i < 8; i += 4) BusWrite32(c, uint16_t(c->OperandSeg), c->OperandOfs + i, Ld32(b + i));
}

void ReadOperandTbyte(tRec* c, uint8_t* b) {
  if (uint8_t* p = DirectOperand(c, 10, 0xFFF6)) {
    std::memcpy(b, p, 10);
    return;
  }
  ReadOperandQword(c, b);
  uint16_t w;
  c->Bus->ReadSegWord(c, uint16_t(c->OperandSeg), int32_t(c->OperandOfs + 8), w);
  St16(b + 8, w);
}

void WriteOperandTbyte(tRec* c, const uint8_t* b) {
  if (uint8_t* p = DirectOperand(c, 10, 0xFFF6)) {
    std::memcpy(p, b, 10);
    return;
  }
  WriteOperandQword(c, b);
  c->Bus->WriteSegWord(c, uint16_t(c->OperandSeg), int32_t(c->OperandOfs + 8), Ld16(b + 8));
}

// Effective addresses -----------------------------------------------------------------------

namespace {
template <bool Clocks8086> void DecodeEA(tRec* c, uint8_t Code, tOperand& Op, uint8_t& IsMemory, uint8_t& Clocks) {
  uint8_t modrm = uint8_t((Code >> 4) << 6 | (Code & 7));
  Op = (Code & 8) ? DecodeRMOf<1, Clocks8086>(c, modrm, IsMemory, Clocks)
                  : DecodeRMOf<0, Clocks8086>(c, modrm, IsMemory, Clocks);
}
}  // namespace

void DecodeEA8086(tRec* c, uint8_t Code, tOperand& Op, uint8_t& IsMemory, uint8_t& Clocks) {
  DecodeEA<true>(c, Code, Op, IsMemory, Clocks);
}

// Addresses stay 16-bit under the address-size prefix; every memory operand costs one clock (the
// model's tables hold the rest).
void DecodeEA286(tRec* c, uint8_t Code, tOperand& Op, uint8_t& IsMemory, uint8_t& Clocks) {
  DecodeEA<false>(c, Code, Op, IsMemory, Clocks);
}

}  // namespace CPU_I8086
