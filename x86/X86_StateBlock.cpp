/*
 * Moves the CPU state shared by both cores between the live record, a tCommon value and a byte
 * stream. Saving goes through Capture and then WriteCommon; loading goes through ReadCommon and
 * then Apply, so the record stays untouched until the whole block has been read. The stream
 * carries no field tags, so each writer and its reader must keep the same fields, widths and
 * order.
 */
#include "x86/X86_StateBlock.h"

#include <cstring>

namespace X86State {

void WriteSegmentCache(host::tByteWriter& W, const tSegmentCache& S) {
  W.U32(S.Base);
  W.U32(S.Limit);
  W.U32(S.Flags);
  W.U8(S.DPL);
  W.U16(S.GateSelector);
  W.U32(S.GateOffset);
  W.U8(S.GateParamBytes);
  W.U8(S.Table);
  W.Bytes(S.Descriptor, 8);
  W.U16(S.Selector);
}

// Does not test the reader itself: the caller must check R.Ok() before using the result, as
// ReadCommon does.
tSegmentCache ReadSegmentCache(host::tByteReader& R) {
  tSegmentCache S{};
  S.Base = R.U32();
  S.Limit = R.U32();
  S.Flags = R.U32();
  S.DPL = R.U8();
  S.GateSelector = R.U16();
  S.GateOffset = R.U32();
  S.GateParamBytes = R.U8();
  S.Table = R.U8();
  R.Bytes(S.Descriptor, 8);
  S.Selector = R.U16();
  return S;
}

tCommon Capture(const tX86CPURecord& CPU) {
  tCommon C;
  C.TotalCycles = CPU.TotalCycles;
  C.RunCycles = CPU.RunCycles;
  C.CPULevel = CPU.CPULevel;
  C.IntrPending = CPU.IntrPending;
  C.RecompileBlocks = CPU.RecompileBlocks;
  C.AddressMask = CPU.AddressMask;
  std::memcpy(C.Slot, CPU.Regs.Slot, sizeof C.Slot);
  for (int i = 0; i < 6; i++) C.Seg[i] = CPU.Regs.Seg[i];
  return C;
}

void Apply(const tCommon& C, tX86CPURecord& CPU) {
  CPU.TotalCycles = C.TotalCycles;
  CPU.RunCycles = C.RunCycles;
  CPU.CPULevel = C.CPULevel;
  CPU.IntrPending = C.IntrPending;
  CPU.RecompileBlocks = C.RecompileBlocks;
  CPU.AddressMask = C.AddressMask;
  std::memcpy(CPU.Regs.Slot, C.Slot, sizeof C.Slot);
  for (int i = 0; i < 6; i++) CPU.Regs.Seg[i] = C.Seg[i];
}

void WriteCommon(host::tByteWriter& W, const tCommon& C) {
  W.I64(C.TotalCycles);
  W.I32(C.RunCycles);
  W.U16(C.CPULevel);
  W.U8(C.IntrPending);
  W.U8(C.RecompileBlocks);
  W.U32(0);  // reserved
  W.U32(C.AddressMask);
  // The mask fills 4 bytes of its 128-byte slot; these 124 zeros bring the offset from 24 to 148,
  // where the register slots start.
  for (int i = 4; i < SlotBytes; i++) W.U8(0);
  for (const auto& slot : C.Slot) W.Bytes(slot, SlotBytes);
  for (const auto& seg : C.Seg) WriteSegmentCache(W, seg);
}

bool ReadCommon(host::tByteReader& R, tCommon& C) {
  tCommon c;
  c.TotalCycles = R.I64();
  c.RunCycles = R.I32();
  c.CPULevel = R.U16();
  c.IntrPending = R.U8();
  c.RecompileBlocks = R.U8();
  R.Skip(4);
  c.AddressMask = R.U32();
  R.Skip(SlotBytes - 4);
  for (auto& slot : c.Slot) R.Bytes(slot, SlotBytes);
  for (auto& seg : c.Seg) seg = ReadSegmentCache(R);
  // One test covers all the reads above, and C is assigned only after it, so a short stream leaves
  // the caller's value unchanged.
  if (!R.Ok()) return false;
  C = c;
  return true;
}

}  // namespace X86State
