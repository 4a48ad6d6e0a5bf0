// The translation cache: regions of guest physical memory with one entry per guest byte and a
// host code area each, the page map that finds a region for a physical page, cyclic
// replacement, and the marking of blocks whose guest bytes were written.
#include <cstring>
#include <vector>

#include "host/LowWindow.h"
#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

namespace {

size_t EntriesBytes(const tX86Core* C) {
  return size_t(C->CacheCount) * CacheRegionEntries * sizeof(tCacheEntry);
}

// Entries and region records live in the window: the dispatch loop reads them by address.
struct tCacheBlock {
  void* Block = nullptr;
  size_t Bytes = 0;
} Storage;

// The page map is held here rather than only through the record: the record lives in the
// window, which leak checkers do not look into.
std::vector<tCPU_Cache*> PageMapStore;

void ReleaseStorage() {
  host::LowFree(Storage.Block, Storage.Bytes);
  Storage = tCacheBlock{};
}

inline uint32_t PhysicalOfCSIP(tX86Core* C, bool& Ok) {
  uint32_t a = C->Regs.Seg[SEG_CS].Base + C->Regs.Get32(X86_EIP);
  Ok = TranslateLinearAccess(C, a, false, false, CPL(C) == 3);
  return a;
}

// Only pages inside RAM carry the mark: nothing past RAMSize can be written.
inline void SetMark(tX86Core* C, uint32_t Page, bool On) {
  if (!C->PageKinds || int64_t(Page) * 1024 >= C->RAMSize) return;
  if (On) C->PageKinds[Page] |= 8;
  else C->PageKinds[Page] &= 7;
}

bool Finish(tX86Core* C);

}  // namespace

void FreeCaches(tX86Core* C) {
  PageMapStore = {};
  C->PageMap = nullptr;
  C->PageMapLength = 0;
  C->Caches = nullptr;
  C->CacheCount = 0;
  C->CurRegion = nullptr;
  C->CurEntries = nullptr;
  C->CurEntry = nullptr;
  ReleaseStorage();
}

bool BuildCaches(tX86Core* C) {
  // The same geometry keeps its memory: a rebuild only forgets what the regions held.
  if (Storage.Block && CacheMemory && C->CacheCount == CacheRegions &&
      C->EntriesPerRegion == CacheRegionEntries && CacheBytesAllocated() == CacheBlockSize()) {
    C->PageMap = nullptr;
    for (int i = 0; i < C->CacheCount; i++) {
      tCPU_Cache& r = C->Caches[i];
      r.Valid = 0;
      r.CodeUsed = 0;
      r.ColdUsed = 0;
      r.LowOffset = 0;
      r.HighOffset = uint16_t(CacheRegionEntries - 1);
    }
    return Finish(C);
  }
  FreeCaches(C);
  if (!AllocCache()) return false;
  C->CacheCount = CacheRegions;
  size_t regions = (sizeof(tCPU_Cache) * size_t(C->CacheCount) + 63) & ~size_t(63);
  Storage.Bytes = regions + EntriesBytes(C);
  Storage.Block = host::LowAlloc(Storage.Bytes);
  if (!Storage.Block) {
    Storage.Bytes = 0;
    C->CacheCount = 0;
    return false;
  }
  C->Caches = static_cast<tCPU_Cache*>(Storage.Block);
  tCacheEntry* entries = reinterpret_cast<tCacheEntry*>(static_cast<uint8_t*>(Storage.Block) + regions);
  for (int i = 0; i < C->CacheCount; i++) {
    tCPU_Cache& r = C->Caches[i];
    r = tCPU_Cache{};
    r.Index = uint8_t(i);
    r.Valid = 0;
    r.LowOffset = 0;
    r.HighOffset = uint16_t(CacheRegionEntries - 1);
    r.Entries = entries + size_t(i) * CacheRegionEntries;
    for (uint32_t k = 0; k < CacheRegionEntries; k++) {
      tCacheEntry& e = r.Entries[k];
      e = tCacheEntry{};
      e.Head = &e;
      e.Offset = uint16_t(k);
      e.Code = C->TranslateStub;
    }
  }
  return Finish(C);
}

namespace {
bool Finish(tX86Core* C) {
  C->CurRegion = &C->Caches[0];
  C->CurEntries = C->CurRegion->Entries;
  C->CurRegionIndex = 0;
  C->NextRegion = 0;
  if (C->RAM && C->PageKinds && C->RAMSize > 0)
    for (int32_t p = 0; p <= (C->RAMSize - 1) / 1024; p++) C->PageKinds[p] &= 7;
  C->EntriesPerRegion = CacheRegionEntries;
  C->BuiltRAM = C->RAM;
  C->BuiltRAMSize = C->RAMSize;
  C->BuiltPageKinds = C->PageKinds;
  C->InlineMemory = C->RAM && C->PageKinds && C->RAMSize >= 2048 &&
                    host::IsLow(C->RAM, size_t(C->RAMSize)) &&
                    host::IsLow(C->PageKinds, size_t(C->RAMSize / 1024));
  C->PageMapLength = (C->RAMSize > 0 ? C->RAMSize / 1024 : 0) + CacheRegionKB + 1;
  PageMapStore.assign(size_t(C->PageMapLength), nullptr);
  C->PageMap = PageMapStore.data();
  MapRegion(C);
  return true;
}
}  // namespace

void MapRegion(tX86Core* C) {
  tCPU_Cache& r = *C->CurRegion;
  r.CodeUsed = 0;
  r.ColdUsed = 0;
  if (r.Valid) {
    uint32_t first = r.PhysBase / 1024;
    for (uint32_t p = first; p < first + CacheRegionKB && p < uint32_t(C->PageMapLength); p++) {
      C->PageMap[p] = nullptr;
      SetMark(C, p, false);
    }
  }
  if (r.HighOffset >= r.LowOffset)
    for (uint32_t k = r.LowOffset; k <= r.HighOffset && k < CacheRegionEntries; k++) {
      r.Entries[k].Code = C->TranslateStub;
      r.Entries[k].Head = &r.Entries[k];
    }
  bool ok;
  uint32_t p = PhysicalOfCSIP(C, ok);
  r.PhysBase = p & ~uint32_t(CacheRegionEntries - 1);
  C->CurOffset = p - r.PhysBase;
  C->CurEntry = &r.Entries[C->CurOffset];
  r.LowOffset = 0xFFFF;
  r.HighOffset = 0;
  r.Valid = 0xFF;
  uint32_t first = r.PhysBase / 1024;
  for (uint32_t q = first; q < first + CacheRegionKB && q < uint32_t(C->PageMapLength); q++) {
    C->PageMap[q] = &r;
    SetMark(C, q, true);
  }
  C->CurEntries = r.Entries;
}

bool EntryIsAtCSIP(tX86Core* C) {
  bool ok;
  uint32_t p = PhysicalOfCSIP(C, ok);
  return ok && C->CurRegion && p == C->CurRegion->PhysBase + C->CurOffset;
}

void LookupRegion(tX86Core* C) {
  bool ok;
  uint32_t p = PhysicalOfCSIP(C, ok);
  if (!ok) {
    // The page of the code is missing or not ours to run: its fault (#PF, with CR2).
    uint32_t a = C->Regs.Seg[SEG_CS].Base + C->Regs.Get32(X86_EIP);
    TranslateLinearAccess(C, a, true, false, CPL(C) == 3);
  }
  if (!ok || !C->RAM || uint64_t(p) >= uint64_t(uint32_t(C->RAMSize))) {
    RaiseGP(C, 0);
    return;
  }
  tCPU_Cache* r = C->PageMap[p / 1024];
  if (r) {
    C->CurRegion = r;
    C->CurEntries = r->Entries;
    C->CurRegionIndex = r->Index;
    if (r->Valid) {
      C->CurOffset = p - r->PhysBase;
      C->CurEntry = &r->Entries[C->CurOffset];
      return;
    }
    MapRegion(C);
    return;
  }
  if (C->NextRegion == C->CurRegionIndex) C->NextRegion++;
  if (C->NextRegion >= C->CacheCount) C->NextRegion = 0;
  C->CurRegion = &C->Caches[C->NextRegion];
  C->CurRegionIndex = C->NextRegion;
  C->NextRegion = C->CurRegionIndex + 1;
  MapRegion(C);
}

void InvalidateEntry(tX86Core* C, uint32_t Page, uint32_t Phys, bool OnlyValid) {
  if (Page >= uint32_t(C->PageMapLength)) return;
  tCPU_Cache* r = C->PageMap[Page];
  if (!r || (OnlyValid && !r->Valid)) return;
  uint32_t at = Phys - r->PhysBase;
  if (at >= CacheRegionEntries) return;
  tCacheEntry* head = r->Entries[at].Head;
  if (head->Code == C->TranslateStub || head->Code == C->ReTranslateStub) return;
  head->Code = C->ReTranslateStub;
  // The block now running wrote into itself: it leaves after the writing instruction, so
  // what follows runs from the new bytes.
  if (head == C->CurEntry && C->PendingVector < 0) C->PendingVector = PV_SELFWRITE;
}

void FlushTranslations(tX86Core* C) {
  if (C->PageMapLength == 0) return;
  for (int i = 0; i < C->CacheCount; i++) {
    tCPU_Cache& r = C->Caches[i];
    if (!r.Valid) continue;
    r.CodeUsed = 0;
    r.ColdUsed = 0;
    if (r.HighOffset >= r.LowOffset)
      for (uint32_t k = r.LowOffset; k <= r.HighOffset && k < CacheRegionEntries; k++) {
        r.Entries[k].Code = C->TranslateStub;
        r.Entries[k].Head = &r.Entries[k];
      }
    r.LowOffset = 0xFFFF;
    r.HighOffset = 0;
  }
  C->CurOffset = 0x7FFFFFFF;
}

}  // namespace CPU_X86
