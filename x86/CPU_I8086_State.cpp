// The saved block: the common part through the serializer both x86 cores share, then this
// core's fields at their offsets. A loaded block is hostile: it is read into a copy, checked,
// and only then applied.
#include "host/ByteStream.h"
#include "x86/CPU_I8086_Internal.h"
#include "x86/X86_StateBlock.h"

namespace CPU_I8086 {

const uint8_t StateSignature[16] = {0x17, 0x9F, 0x3F, 0xA9, 0xA5, 0x62, 0x4D, 0xA5,
                                    0x81, 0xE9, 0x0E, 0x43, 0xBC, 0x0A, 0xF3, 0x79};

namespace {

// The reserved stretches of the payload, written as zeros and skipped when read.
constexpr int ReservedAfterFPU = 986, ReservedAfterSizes = 8, ReservedAfterMask = 125;

struct tSaved {
  X86State::tCommon Common;
  uint8_t CR0[128];
  uint8_t SpareSlots[11][128];
  uint8_t GDTR[37], IDTR[37];
  uint8_t FPUImage[108];
  uint16_t OperandSizeFlag = 0, AddressSizeFlag = 0;
  uint32_t FlagsMask = 0;
  uint8_t IntShadow = 0;
};

std::vector<uint8_t> Payload(const tRec& c) {
  host::tByteWriter w;
  X86State::WriteCommon(w, X86State::Capture(c));
  w.Bytes(c.CR0, sizeof c.CR0);
  w.Bytes(c.SpareSlots, sizeof c.SpareSlots);
  w.Bytes(c.GDTR, sizeof c.GDTR);
  w.Bytes(c.IDTR, sizeof c.IDTR);
  w.Bytes(c.FPUImage, sizeof c.FPUImage);
  for (int i = 0; i < ReservedAfterFPU; i++) w.U8(0);
  w.U16(c.OperandSizeFlag);
  w.U16(c.AddressSizeFlag);
  for (int i = 0; i < ReservedAfterSizes; i++) w.U8(0);
  w.U32(c.FlagsMask);
  for (int i = 0; i < ReservedAfterMask; i++) w.U8(0);
  w.U8(c.IntShadow);
  return std::move(w.Data);
}

bool Read(const std::vector<uint8_t>& Payload, tSaved& s) {
  host::tByteReader r(Payload);
  if (!X86State::ReadCommon(r, s.Common)) return false;
  r.Bytes(s.CR0, sizeof s.CR0);
  r.Bytes(s.SpareSlots, sizeof s.SpareSlots);
  r.Bytes(s.GDTR, sizeof s.GDTR);
  r.Bytes(s.IDTR, sizeof s.IDTR);
  r.Bytes(s.FPUImage, sizeof s.FPUImage);
  r.Skip(ReservedAfterFPU);
  s.OperandSizeFlag = r.U16();
  s.AddressSizeFlag = r.U16();
  r.Skip(ReservedAfterSizes);
  s.FlagsMask = r.U32();
  r.Skip(ReservedAfterMask);
  s.IntShadow = r.U8();
  auto size = [](uint16_t v) { return v == 0 || v == 0x100; };
  return r.Ok() && size(s.OperandSizeFlag) && size(s.AddressSizeFlag) &&
         (s.IntShadow == 0 || s.IntShadow == 0xFF);
}

void Apply(tRec& c, const tSaved& s) {
  X86State::Apply(s.Common, c);
  std::memcpy(c.CR0, s.CR0, sizeof c.CR0);
  std::memcpy(c.SpareSlots, s.SpareSlots, sizeof c.SpareSlots);
  std::memcpy(c.GDTR, s.GDTR, sizeof c.GDTR);
  std::memcpy(c.IDTR, s.IDTR, sizeof c.IDTR);
  std::memcpy(c.FPUImage, s.FPUImage, sizeof c.FPUImage);
  c.FlagsMask = s.FlagsMask;
  c.IntShadow = s.IntShadow;
  // No prefix of the running instruction reaches the loaded one; a saved operand or address
  // size (only a 386 has them) is the prefix state of the instruction the state stopped in.
  c.PrefixPending = c.RepEPrefix = c.RepNEPrefix = c.SegPrefix = 0;
  c.PrefixCarry = c.PrefixBytes = c.TrapDepth = 0;
  bool is386 = c.Model == Model386;
  c.OperandSizeFlag = is386 ? s.OperandSizeFlag : 0;
  c.AddressSizeFlag = is386 ? s.AddressSizeFlag : 0;
  c.OpSizePrefix = c.OperandSizeFlag != 0;
  c.AddrSizePrefix = c.AddressSizeFlag != 0;
  c.PrefixPending = c.OpSizePrefix | c.AddrSizePrefix;
  c.DataSegPtr = &c.Regs.Seg[SEG_DS];
  c.StackSegPtr = &c.Regs.Seg[SEG_SS];
  c.CodeWindow = nullptr;
  c.IntrPending = 0xFF;
}

bool IsOurs(tCPURecord* CPU) { return CPU && CPU == TheRecord(); }

}  // namespace

bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size) {
  if (!IsOurs(CPU)) return false;
  std::vector<uint8_t> p = Payload(*Rec(CPU));
  return WriteCPUStateBlock(StateSignature, p.data(), StatePayloadBytes, Buffer, Size);
}

bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size) {
  if (!IsOurs(CPU)) {
    Size = 0;
    return false;
  }
  tRec& c = *Rec(CPU);
  // A shorter block leaves the fields behind it as they are.
  std::vector<uint8_t> p = Payload(c);
  if (!ReadCPUStateBlock(StateSignature, p.data(), StatePayloadBytes, Buffer, Size)) return false;
  tSaved s;
  if (!CPUStateHeadFits(p.data()) || !Read(p, s)) {
    Size = 0;
    return false;
  }
  Apply(c, s);
  return true;
}

}  // namespace CPU_I8086
