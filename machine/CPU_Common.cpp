/*
 * Holds what the processor cores share: the frame and head of their saved state, the real-mode
 * segment load, and the block of translation cache memory. The block functions handle only the
 * signature and length around a payload and the head functions only fields inside it, so
 * CPUStateHeadFits has to pass before GetCPUStateHead, which checks nothing. SetCacheGeometry only
 * sets sizes and AllocCache reserves a block to match them, so a new geometry needs both, in that
 * order. A static object does this once at startup and frees the block at exit.
 */
#include "machine/CPU_Common.h"

#include <cstring>
#include <new>

#include "host/LowWindow.h"
#include "host/Strings.h"

const tBusShortcuts NoBusShortcuts{};

const char* CPUKindName(uint8_t Kind) {
  switch (Kind) {
    case CPUKIND_I8080: return "8080";
    case CPUKIND_Z80: return "Z80";
    case CPUKIND_I8086_8086: case CPUKIND_X86_8086: return "8086";
    case CPUKIND_I8086_286: case CPUKIND_X86_286: return "286";
    case CPUKIND_I8086_386: case CPUKIND_X86_386: return "386";
    case CPUKIND_X86_486: return "486";
    case CPUKIND_X86_P5: return "P5/86";
    default: return "Unknown";
  }
}

// Selector B800h gives base B8000h, and descriptor bytes 2, 3, 4 and 7 become 00h, 80h, 0Bh and
// 00h. Limit, Flags and DPL keep what an earlier load left there.
void tX86Registers::LoadRealSegment(int S, uint16_t Selector) {
  tSegmentCache& c = Seg[S];
  c.Selector = Selector;
  c.Base = uint32_t(Selector) << 4;
  c.Descriptor[2] = uint8_t(c.Base);
  c.Descriptor[3] = uint8_t(c.Base >> 8);
  c.Descriptor[4] = uint8_t(c.Base >> 16);
  c.Descriptor[7] = uint8_t(c.Base >> 24);
}

bool WriteCPUStateBlock(const uint8_t Signature[16], const uint8_t* Payload, int32_t PayloadLen,
                        void* Buffer, int32_t& Size) {
  int32_t need = CPUStateHeaderSize + PayloadLen;
  // Size comes in as the buffer's capacity and leaves as the block's length: a 100-byte payload
  // needs 120.
  if (!Buffer || Size < need) {
    Size = need;
    return false;
  }
  uint8_t* b = static_cast<uint8_t*>(Buffer);
  std::memcpy(b, Signature, 16);
  host::PutLE32(b + 16, uint32_t(PayloadLen));
  std::memcpy(b + 20, Payload, size_t(PayloadLen));
  Size = need;
  return true;
}

bool ReadCPUStateBlock(const uint8_t Signature[16], uint8_t* Payload, int32_t OwnLen,
                       const void* Buffer, int32_t& Size) {
  int32_t own = CPUStateHeaderSize + OwnLen;
  if (!Buffer || Size < own) {
    Size = own;
    return false;
  }
  const uint8_t* b = static_cast<const uint8_t*>(Buffer);
  if (std::memcmp(b, Signature, 16) != 0) {
    Size = 0;
    return false;
  }
  int32_t stored = int32_t(host::GetLE32(b + 16));
  // A hostile length is never copied or seeked past.
  if (stored < 0 || stored > Size - CPUStateHeaderSize) {
    Size = 0;
    return false;
  }
  // With an own length of 100 and a stored one of 140, 100 bytes are copied but Size becomes 160,
  // so the caller still steps past the whole block.
  std::memcpy(Payload, b + 20, size_t(stored < OwnLen ? stored : OwnLen));
  Size = stored + CPUStateHeaderSize;
  return true;
}

bool CPUStateHeadFits(const uint8_t* P) {
  auto flag = [](uint8_t V) { return V == 0 || V == 0xFF; };
  // The unsigned comparison also rejects a negative count, which reads as 2^63 or more.
  return host::GetLE64(P + CPUSTATE_TOTALCYCLES) < uint64_t(MaxTotalCycles) &&
         int32_t(host::GetLE32(P + CPUSTATE_RUNCYCLES)) >= 0 && flag(P[CPUSTATE_INTRPENDING]) &&
         flag(P[CPUSTATE_RECOMPILE]);
}

void PutCPUStateHead(const tCPURecord& CPU, uint8_t* P) {
  // Payload bytes 16-19 belong to no head field; neither this nor GetCPUStateHead touches them.
  host::PutLE64(P + CPUSTATE_TOTALCYCLES, uint64_t(CPU.TotalCycles));
  host::PutLE32(P + CPUSTATE_RUNCYCLES, uint32_t(CPU.RunCycles));
  host::PutLE16(P + CPUSTATE_CPULEVEL, CPU.CPULevel);
  P[CPUSTATE_INTRPENDING] = CPU.IntrPending;
  P[CPUSTATE_RECOMPILE] = CPU.RecompileBlocks;
  host::PutLE32(P + CPUSTATE_ADDRESSMASK, CPU.AddressMask);
}

void GetCPUStateHead(tCPURecord& CPU, const uint8_t* P) {
  CPU.TotalCycles = int64_t(host::GetLE64(P + CPUSTATE_TOTALCYCLES));
  CPU.RunCycles = int32_t(host::GetLE32(P + CPUSTATE_RUNCYCLES));
  CPU.CPULevel = host::GetLE16(P + CPUSTATE_CPULEVEL);
  CPU.IntrPending = P[CPUSTATE_INTRPENDING];
  CPU.RecompileBlocks = P[CPUSTATE_RECOMPILE];
  CPU.AddressMask = host::GetLE32(P + CPUSTATE_ADDRESSMASK);
}

// Translation cache memory -------------------------------------------------------------

void* CacheMemory = nullptr;
uint8_t CacheRegions = 0;
uint8_t CacheRegionKB = 0;
uint16_t CacheRegionEntries = 0;
uint16_t CacheEntryBytes = 0;
uint32_t CacheRegionBytes = 0;

namespace {
// Kept apart from the geometry, which may change while the old block still exists; LowFree needs
// the size that was really allocated.
size_t CacheAllocated = 0;  // the size of the block at CacheMemory
}

void SetCacheGeometry(uint8_t Setting) {
  struct tGeometry {
    uint8_t Regions, KB;
    uint16_t EntryBytes;
  };
  static const tGeometry Table[5] = {{64, 1, 128}, {64, 2, 128}, {64, 4, 128}, {128, 4, 100}, {255, 2, 128}};
  // Any setting above 4 gets the small fallback. Setting 3 gives 4 x 1024 = 4096 entries of 100
  // bytes, so 409600 bytes a region and 52428800 for all 128.
  tGeometry g = Setting < 5 ? Table[Setting] : tGeometry{24, 1, 266};
  CacheRegions = g.Regions;
  CacheRegionKB = g.KB;
  CacheEntryBytes = g.EntryBytes;
  CacheRegionEntries = uint16_t(CacheRegionKB * 1024);
  CacheRegionBytes = uint32_t(CacheRegionEntries) * CacheEntryBytes;
}

size_t CacheBytesAllocated() { return CacheMemory ? CacheAllocated : 0; }

size_t CacheBlockSize() { return size_t(CacheRegionEntries) * CacheEntryBytes * CacheRegions; }

bool AllocCache() {
  // Freeing first means the old and new blocks never coexist; if the reservation fails, no cache
  // is left at all.
  FreeCache();
  size_t n = CacheBlockSize();
  CacheMemory = host::LowAlloc(n);
  if (!CacheMemory) return false;
  CacheAllocated = n;
  return true;
}

void FreeCache() {
  if (!CacheMemory) return;
  host::LowFree(CacheMemory, CacheAllocated);
  CacheMemory = nullptr;
  CacheAllocated = 0;
}

namespace {
// A block exists before the settings are read, for the geometry of setting 0.
struct tCacheUnit {
  tCacheUnit() {
    SetCacheGeometry(0);
    AllocCache();
  }
  ~tCacheUnit() { FreeCache(); }
} CacheUnit;
}  // namespace
