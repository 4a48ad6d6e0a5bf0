#pragma once
// The saved fields that both x86 cores' state blocks begin with: payload offsets 0 to 1613
// (the head's counters and switches, the address-mask slot, the ten register slots and the
// six segment caches). Written and read field by field; a read fills a separate value that the
// core checks before it applies anything.
#include <cstdint>

#include "host/ByteStream.h"
#include "machine/CPU_Common.h"

namespace X86State {

constexpr int32_t SegmentCacheBytes = 31;
constexpr int32_t SlotBytes = 128;
// Payload offsets of the common part.
constexpr int32_t OfsTotalCycles = 0;
constexpr int32_t OfsRunCycles = 8;
constexpr int32_t OfsCPULevel = 12;
constexpr int32_t OfsIntrPending = 14;
constexpr int32_t OfsRecompileBlocks = 15;
constexpr int32_t OfsAddressMask = 20;   // a 128-byte slot, the value in its first 4 bytes
constexpr int32_t OfsSlots = 148;        // EFLAGS, EIP, EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP
constexpr int32_t OfsSegments = 1428;    // CS, SS, DS, ES, FS, GS
constexpr int32_t CommonBytes = 1614;

struct tCommon {
  int64_t TotalCycles = 0;
  int32_t RunCycles = 0;
  uint16_t CPULevel = 0;
  uint8_t IntrPending = 0;
  uint8_t RecompileBlocks = 0;
  uint32_t AddressMask = 0;
  uint8_t Slot[10][SlotBytes] = {};
  tSegmentCache Seg[6] = {};
};

// One segment cache in its 31-byte form: Base, Limit, flags, DPL, gate selector, gate offset,
// gate parameter bytes, descriptor table, raw descriptor, Selector.
void WriteSegmentCache(host::tByteWriter& W, const tSegmentCache& S);
tSegmentCache ReadSegmentCache(host::tByteReader& R);

// The common fields of a record, and a record's common fields from them.
tCommon Capture(const tX86CPURecord& CPU);
void Apply(const tCommon& C, tX86CPURecord& CPU);

// Appends the 1614 common payload bytes.
void WriteCommon(host::tByteWriter& W, const tCommon& C);
// Reads the 1614 common payload bytes; False when the reader runs short.
bool ReadCommon(host::tByteReader& R, tCommon& C);

}  // namespace X86State
