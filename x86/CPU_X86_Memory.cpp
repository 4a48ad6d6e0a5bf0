// Guest memory as the translating core sees it: linear addresses from segment caches, the A20
// mask or the page tables, the RAM size check, and the page kinds (RAM, ROM, video, the
// machine's own pages, and the mark of pages that hold translated code).
//
// Translated code reaches plain RAM inline; these routines serve everything else, and the
// run-time routines use them for all their accesses.
#include <cstring>

#include "video/VID.h"
#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

namespace {

// Page kinds as this core compares them (the whole byte).
enum : uint8_t { PK_RAM = 0, PK_ROM = 1, PK_VIDEO = 2, PK_CODE = 8 };

inline uint8_t PageKind(const tX86Core* C, uint32_t Phys) {
  return C->PageKinds ? C->PageKinds[Phys >> 10] : uint8_t(PK_RAM);
}

inline bool InRAM(const tX86Core* C, uint32_t Phys, uint32_t N) {
  return C->RAM && uint64_t(Phys) + N <= uint64_t(uint32_t(C->RAMSize));
}

// Video pages go to the adapter; an address outside its window reads FFh.
uint8_t VideoRead(tX86Core* C, uint32_t Phys) {
  uint8_t v = 0xFF;
  if (C->VideoAdapter && !C->VideoAdapter->ReadMemory(Phys, v)) v = 0xFF;
  return v;
}

void VideoWrite(tX86Core* C, uint32_t Phys, uint8_t V) {
  if (C->VideoAdapter) C->VideoAdapter->WriteMemory(Phys, V);
}

// The page has a mapped region: the block covering the byte is to be translated anew.
inline void MarkWritten(tX86Core* C, uint32_t Phys) {
  uint32_t page = Phys >> 10;
  if (page < uint32_t(C->PageMapLength) && C->PageMap[page]) InvalidateEntry(C, page, Phys, false);
}

uint8_t ReadPhysByte(tX86Core* C, uint32_t Phys) {
  uint8_t v = 0xFF;
  if (C->MachineReadByte) C->MachineReadByte(C, int32_t(Phys), v);
  return v;
}

void WritePhysByte(tX86Core* C, uint32_t Phys, uint8_t V) {
  if (C->MachineWriteByte) C->MachineWriteByte(C, int32_t(Phys), V);
  MarkWritten(C, Phys);
}

// Real-mode (and virtual-8086) offset rules. The 8086 wraps a word at offset FFFFh inside its
// segment; the 286 and later raise #GP(0) for an access reaching past the segment's limit.
// Returns the offset of byte K, or false after raising.
inline bool OffsetChecked(tX86Core* C, const tSegmentCache* S, uint32_t Offset, int N) {
  if (C->CPUMode == 1 || Is8086(C)) return true;
  if (uint64_t(Offset) + uint64_t(N - 1) > S->Limit) {
    RaiseGP(C, 0);
    return false;
  }
  return true;
}

inline uint32_t ByteOffset(const tX86Core* C, uint32_t Offset, int K) {
  return Is8086(C) ? ((Offset + uint32_t(K)) & 0xFFFF) : Offset + uint32_t(K);
}

// A linear address to its physical one, inside the machine's memory for N bytes; else the
// fault is raised.
bool Physical(tX86Core* C, uint32_t& Address, int N, bool Write) {
  if (!TranslateLinearAccess(C, Address, true, Write, CPL(C) == 3 && !C->Supervisor)) return false;
  if (InRAM(C, Address, uint32_t(N))) return true;
  RaiseGP(C, 0);
  return false;
}
}  // namespace

namespace {

// TLB entry bits beside the frame: what both table levels allow, and whether the walk has
// already marked the page dirty (a first write walks again to do so).
enum : uint32_t { TLB_VALID = 1, TLB_WRITE = 2, TLB_USER = 4, TLB_DIRTY = 8 };

bool PageFault(tX86Core* C, uint32_t Linear, uint32_t Error, bool RaiseFault) {
  if (RaiseFault) {
    C->CR[2] = Linear;
    RaiseException(C, 14, int32_t(Error));
  }
  return false;
}

// The two-level walk. Checks the present, writable and user bits of both levels against the
// access (CR0.WP makes read-only pages binding at supervisor level on the 486 and later),
// sets the accessed bits and, for a write, the dirty bit, and remembers the page.
bool Walk(tX86Core* C, uint32_t& Address, uint32_t Mask, bool Write, bool User, bool RaiseFault) {
  const uint32_t lin = Address;
  const uint32_t err = (Write ? 2u : 0u) | (User ? 4u : 0u);
  uint32_t pdeAt = ((C->CR[3] & ~0xFFFu) | ((lin >> 20) & 0xFFC)) & Mask;
  if (!InRAM(C, pdeAt, 4)) {
    if (RaiseFault) RaiseGP(C, 0);
    return false;
  }
  uint32_t pde;
  std::memcpy(&pde, C->RAM + pdeAt, 4);
  if (!(pde & 1)) return PageFault(C, lin, err, RaiseFault);
  uint32_t pteAt = ((pde & ~0xFFFu) | ((lin >> 10) & 0xFFC)) & Mask;
  if (!InRAM(C, pteAt, 4)) {
    if (RaiseFault) RaiseGP(C, 0);
    return false;
  }
  uint32_t pte;
  std::memcpy(&pte, C->RAM + pteAt, 4);
  if (!(pte & 1)) return PageFault(C, lin, err, RaiseFault);
  const uint32_t rights = pde & pte;
  if (User && !(rights & 4)) return PageFault(C, lin, err | 1, RaiseFault);
  if (Write && !(rights & 2) && (User || ((C->CR[0] & 0x10000) && C->CPULevel >= 0x4000)))
    return PageFault(C, lin, err | 1, RaiseFault);
  if (RaiseFault) {
    // Only an access that happens marks the tables (a look that may not fault changes nothing).
    if (!(pde & 0x20)) {
      pde |= 0x20;
      std::memcpy(C->RAM + pdeAt, &pde, 4);
    }
    uint32_t want = pte | 0x20 | (Write ? 0x40u : 0u);
    if (want != pte) {
      pte = want;
      std::memcpy(C->RAM + pteAt, &pte, 4);
    }
    tTLBEntry& t = C->TLB[(lin >> 12) & (TLBEntries - 1)];
    t.Page = (lin & ~0xFFFu) | TLB_VALID;
    t.Frame = (pte & ~0xFFFu) | (rights & 2 ? uint32_t(TLB_WRITE) : 0u) | (rights & 4 ? uint32_t(TLB_USER) : 0u) |
              (pte & 0x40 ? uint32_t(TLB_DIRTY) : 0u);
  }
  Address = ((pte & ~0xFFFu) | (lin & 0xFFF)) & Mask;
  return true;
}

}  // namespace

void FlushTLB(tX86Core* C) {
  for (tTLBEntry& t : C->TLB) t.Page = 0;
}

bool TranslateLinearAccess(tX86Core* C, uint32_t& Address, bool RaiseFault, bool Write, bool User) {
  if (!C->PagingOn) {
    Address &= C->AddressMask;
    return true;
  }
  const tTLBEntry& t = C->TLB[(Address >> 12) & (TLBEntries - 1)];
  if (t.Page == ((Address & ~0xFFFu) | TLB_VALID)) {
    bool ok = (!User || (t.Frame & TLB_USER)) && (!Write || (t.Frame & TLB_DIRTY)) &&
              (!Write || (t.Frame & TLB_WRITE) || (!User && !((C->CR[0] & 0x10000) && C->CPULevel >= 0x4000)));
    if (ok) {
      Address = ((t.Frame & ~0xFFFu) | (Address & 0xFFF)) & C->AddressMask;
      return true;
    }
  }
  return Walk(C, Address, C->AddressMask, Write, User, RaiseFault);
}

bool TranslateLinearMasked(tX86Core* C, uint32_t& Address, uint32_t Mask, bool RaiseFault) {
  if (!C->PagingOn) {
    Address &= Mask;
    return true;
  }
  return Walk(C, Address, Mask, false, false, RaiseFault);
}

bool TranslateLinear(tX86Core* C, uint32_t& Address, bool RaiseFault) {
  return TranslateLinearAccess(C, Address, RaiseFault, false, false);
}

bool MoveOffsetByPhysical(tX86Core* C, uint32_t Target, uint32_t Source, bool RaiseFault) {
  if (!TranslateLinear(C, Target, RaiseFault) || !TranslateLinear(C, Source, RaiseFault)) return false;
  C->CurOffset += Target - Source;
  return true;
}

bool SegRead(tX86Core* C, tSegmentCache* S, uint32_t Offset, int N, uint8_t* Out) {
  if (!OffsetChecked(C, S, Offset, N)) return false;
  uint32_t p = S->Base + Offset;
  if (!Physical(C, p, N, false)) return false;
  bool onePage = (p & 0x3FF) + uint32_t(N) <= 1024 && (N == 1 || !Is8086(C) || Offset + N - 1 <= 0xFFFF);
  uint8_t kind = PageKind(C, p);
  if (onePage && (kind & ~(PK_ROM | PK_CODE)) == 0) {
    std::memcpy(Out, C->RAM + p, size_t(N));
    return true;
  }
  if (onePage && (kind & ~PK_CODE) == PK_VIDEO) {
    for (int k = 0; k < N; k++) Out[k] = VideoRead(C, p + uint32_t(k));
    return true;
  }
  // Crossing a page, or a page the machine serves: byte by byte, each translated on its own.
  for (int k = 0; k < N; k++) {
    uint32_t b = S->Base + ByteOffset(C, Offset, k);
    if (!Physical(C, b, 1, false)) return false;
    Out[k] = ReadPhysByte(C, b);
  }
  return true;
}

bool SegWrite(tX86Core* C, tSegmentCache* S, uint32_t Offset, int N, const uint8_t* In) {
  if (!OffsetChecked(C, S, Offset, N)) return false;
  uint32_t p = S->Base + Offset;
  if (!Physical(C, p, N, true)) return false;
  bool onePage = (p & 0x3FF) + uint32_t(N) <= 1024 && (N == 1 || !Is8086(C) || Offset + N - 1 <= 0xFFFF);
  if (onePage) {
    uint8_t kind = PageKind(C, p);
    switch (kind) {
      case PK_RAM:
        std::memcpy(C->RAM + p, In, size_t(N));
        return true;
      case PK_ROM:
      case PK_ROM | PK_CODE:
        return true;
      case PK_VIDEO:
        for (int k = 0; k < N; k++) VideoWrite(C, p + uint32_t(k), In[k]);
        return true;
      case PK_RAM | PK_CODE:
        // Only a change invalidates: code that stores what is already there keeps its blocks.
        if (std::memcmp(C->RAM + p, In, size_t(N)) == 0) return true;
        for (int k = 0; k < N; k++) {
          if (C->RAM[p + k] == In[k]) continue;
          C->RAM[p + k] = In[k];
          InvalidateEntry(C, p >> 10, p + uint32_t(k), false);
        }
        return true;
      case PK_VIDEO | PK_CODE:
        for (int k = 0; k < N; k++) {
          InvalidateEntry(C, p >> 10, p + uint32_t(k), false);
          VideoWrite(C, p + uint32_t(k), In[k]);
        }
        return true;
      default:
        break;
    }
  }
  for (int k = 0; k < N; k++) {
    uint32_t b = S->Base + ByteOffset(C, Offset, k);
    if (!Physical(C, b, 1, true)) return false;
    WritePhysByte(C, b, In[k]);
  }
  return true;
}

bool SegRead8(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint8_t& V) { return SegRead(C, S, Offset, 1, &V); }
bool SegRead16(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint16_t& V) {
  uint8_t b[2];
  if (!SegRead(C, S, Offset, 2, b)) return false;
  V = uint16_t(b[0] | b[1] << 8);
  return true;
}
bool SegRead32(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint32_t& V) {
  uint8_t b[4];
  if (!SegRead(C, S, Offset, 4, b)) return false;
  V = uint32_t(b[0] | b[1] << 8 | b[2] << 16) | uint32_t(b[3]) << 24;
  return true;
}
bool SegWrite8(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint8_t V) { return SegWrite(C, S, Offset, 1, &V); }
bool SegWrite16(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint16_t V) {
  uint8_t b[2] = {uint8_t(V), uint8_t(V >> 8)};
  return SegWrite(C, S, Offset, 2, b);
}
bool SegWrite32(tX86Core* C, tSegmentCache* S, uint32_t Offset, uint32_t V) {
  uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  return SegWrite(C, S, Offset, 4, b);
}

uint16_t ReadVector16(tX86Core* C, uint32_t Base, uint32_t Offset) {
  uint32_t a = (Base + Offset) & C->AddressMask;
  uint16_t v = 0;
  for (int k = 0; k < 2; k++) {
    uint32_t b = (a + uint32_t(k)) & C->AddressMask;
    uint8_t x = 0xFF;
    if (InRAM(C, b, 1)) {
      uint8_t kind = PageKind(C, b);
      if ((kind & ~(PK_ROM | PK_CODE)) == 0) x = C->RAM[b];
      else if ((kind & ~PK_CODE) == PK_VIDEO) x = VideoRead(C, b);
      else x = ReadPhysByte(C, b);
    }
    v = uint16_t(v | x << (8 * k));
  }
  return v;
}

// The BIOS's linear byte entries: never a fault, the address unmasked with paging off.
bool ReadLinearByteEntry(tX86Core* C, uint32_t Address, uint8_t& Value) {
  uint32_t p = Address;
  if (!TranslateLinearMasked(C, p, 0xFFFFFFFFu, false) || !InRAM(C, p, 1)) {
    Value = 0xFF;
    return false;
  }
  uint8_t kind = PageKind(C, p);
  if ((kind & ~(PK_ROM | PK_CODE)) == 0) Value = C->RAM[p];
  else if ((kind & ~PK_CODE) == PK_VIDEO) Value = VideoRead(C, p);
  else Value = ReadPhysByte(C, p);
  return false;
}

bool WriteLinearByteEntry(tX86Core* C, uint32_t Address, uint8_t Value) {
  uint32_t p = Address;
  if (!TranslateLinearMasked(C, p, 0xFFFFFFFFu, false) || !InRAM(C, p, 1)) return false;
  switch (PageKind(C, p)) {
    case PK_RAM:
    case PK_ROM:
      C->RAM[p] = Value;
      break;
    case PK_VIDEO:
      VideoWrite(C, p, Value);
      break;
    case PK_RAM | PK_CODE:
    case PK_ROM | PK_CODE:
      if (C->RAM[p] != Value) {
        C->RAM[p] = Value;
        InvalidateEntry(C, p >> 10, p, false);
      }
      break;
    case PK_VIDEO | PK_CODE:
      InvalidateEntry(C, p >> 10, p, false);
      VideoWrite(C, p, Value);
      break;
    default:
      WritePhysByte(C, p, Value);
      break;
  }
  return false;
}

// Operand routines of translated code: segment in SegPtr, offset in EffOffset, data in Temp.
namespace {

template <int N>
void ReadOperand() {
  tX86Core* C = Core();
  SegRead(C, C->SegPtr, C->EffOffset, N, C->Temp);
}

template <int N>
void WriteOperand() {
  tX86Core* C = Core();
  SegWrite(C, C->SegPtr, C->EffOffset, N, C->Temp);
}

}  // namespace

void InstallMemoryRoutines(tX86Core* C) {
  C->Routines[RT_READ8] = reinterpret_cast<void*>(&ReadOperand<1>);
  C->Routines[RT_READ16] = reinterpret_cast<void*>(&ReadOperand<2>);
  C->Routines[RT_READ32] = reinterpret_cast<void*>(&ReadOperand<4>);
  C->Routines[RT_READ48] = reinterpret_cast<void*>(&ReadOperand<6>);
  C->Routines[RT_READ64] = reinterpret_cast<void*>(&ReadOperand<8>);
  C->Routines[RT_READ80] = reinterpret_cast<void*>(&ReadOperand<10>);
  C->Routines[RT_WRITE8] = reinterpret_cast<void*>(&WriteOperand<1>);
  C->Routines[RT_WRITE16] = reinterpret_cast<void*>(&WriteOperand<2>);
  C->Routines[RT_WRITE32] = reinterpret_cast<void*>(&WriteOperand<4>);
  C->Routines[RT_WRITE48] = reinterpret_cast<void*>(&WriteOperand<6>);
  C->Routines[RT_WRITE64] = reinterpret_cast<void*>(&WriteOperand<8>);
  C->Routines[RT_WRITE80] = reinterpret_cast<void*>(&WriteOperand<10>);
}

}  // namespace CPU_X86
