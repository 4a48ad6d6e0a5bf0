#pragma once
// The protected-mode variant of the x86 core's fuzzing (X86CoreFuzz.h): before the runs the
// core is put into protected mode with descriptor tables of chance: GDTR, IDTR, LDTR and TR
// with bases anywhere (inside RAM, at its end, far beyond it) and limits of any size, tables
// full of descriptors of every type (most of them plausible, so that loads, gates, task
// switches and returns get far), sometimes paging with tables of chance, and CS a code
// segment of either size. Everything comes from a generator seeded with the input.
#include <cstdint>
#include <random>

#include "fuzz/X86CoreFuzz.h"
#include "x86/CPU_X86_Descriptor.h"
#include "x86/CPU_X86_Protected.h"

namespace x86fuzz {

inline void ProtectedTables(CPU_X86::tX86Core* C, const uint8_t* Data, size_t Size) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < Size; i++) seed = (seed ^ Data[i]) * 16777619u;
  std::mt19937 r(seed);
  auto pick = [&](int N) { return int(r() % uint32_t(N)); };
  const uint32_t ram = uint32_t(C->RAMSize);
  auto base = [&]() -> uint32_t {
    switch (pick(6)) {
      case 0: return r();                          // anywhere
      case 1: return ram - uint32_t(pick(64)) * 8;  // at the end of RAM
      case 2: return ram + uint32_t(pick(4096));    // just beyond it
      default: return uint32_t(pick(int(ram)));
    }
  };
  auto limit = [&]() -> uint32_t { return pick(4) ? uint32_t(pick(0x800)) | 7 : r() & 0xFFFF; };
  // A table of descriptors at a place inside RAM: code, data, TSS, LDT and gates of chance.
  auto table = [&](uint32_t At, int Count) {
    for (int k = 0; k < Count; k++) {
      uint32_t a = At + uint32_t(k) * 8;
      if (uint64_t(a) + 8 > ram) return;
      uint8_t* d = C->RAM + a;
      for (int i = 0; i < 8; i++) d[i] = uint8_t(r());
      static const uint8_t Access[] = {0x9A, 0x9B, 0x92, 0x93, 0x9E, 0xFA, 0xF2, 0x90, 0x98, 0x89, 0x8B, 0x81,
                                       0x82, 0x84, 0x85, 0x86, 0x87, 0x8C, 0x8E, 0x8F, 0xEC, 0xEE, 0xE5, 0x12};
      if (pick(5)) {
        d[5] = Access[pick(int(sizeof Access))];
        if (pick(2)) d[7] = 0, d[4] = uint8_t(pick(2)), d[6] &= 0xCF;  // a base in low memory
        if (pick(2)) d[2] = 0x08, d[3] = 0;                            // a gate to selector 8
      }
    }
  };
  C->GDTRBase = pick(3) ? uint32_t(pick(0x100000)) & ~7u : base();
  C->GDTRLimit = uint16_t(limit());
  C->IDTRBase = pick(3) ? uint32_t(pick(0x100000)) & ~7u : base();
  C->IDTRLimit = uint16_t(limit());
  table(C->GDTRBase, 64);
  table(C->IDTRBase, 64);
  auto cache = [&](tSegmentCache& S, uint32_t Flags) {
    S.Selector = uint16_t(r() & 0xFFF8);
    S.Base = base();
    S.Limit = pick(2) ? 0x67 + uint32_t(pick(256)) : r();
    S.Flags = Flags | (pick(2) ? uint32_t(SEGF_BIG) : 0u);
    S.DPL = 0;
    CPU_X86::EncodeDescriptor(S);
  };
  cache(C->LDTR, SEGF_PRESENT | SEGF_SYSTEM | SEGF_LDT);
  cache(C->TR, SEGF_PRESENT | SEGF_SYSTEM | SEGF_TSS | SEGF_BUSY);
  table(C->LDTR.Base, 16);
  if (C->CPULevel < 0x2000) return;  // the 8086 stays in real mode
  C->CR[0] |= 1;
  if (C->CPULevel >= 0x3000 && pick(4) == 0) {
    // Paging with tables of chance (what RAM holds there).
    C->CR[3] = base() & ~0xFFFu;
    C->CR[0] |= 0x80000000u;
  }
  CPU_X86::EnterProtectedMode(C, true);
  tSegmentCache& cs = C->Regs.Seg[SEG_CS];
  cs.Flags = SEGF_PRESENT | SEGF_CODE | SEGF_READABLE | (pick(2) && C->CPULevel >= 0x3000 ? uint32_t(SEGF_BIG) : 0u);
  cs.DPL = uint8_t(pick(4) ? 0 : 3);
  cs.Selector = uint16_t(0x08 | cs.DPL);
  CPU_X86::EncodeDescriptor(cs);
  CPU_X86::NoteContext(C);
}

}  // namespace x86fuzz
