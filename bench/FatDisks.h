/*
 * Builds FAT12 or FAT16 images as plain byte vectors, little-endian throughout. The constructor
 * writes the boot sector and derives the offsets of the FATs, root and data area. Callers then
 * fill in directory entries and cluster chains themselves, since a new disk has neither.
 */
#pragma once
// Large FAT disks built in memory for the disk manager's benchmarks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace benchfat {

inline void PutWord(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// The modulo keeps the number to seven digits, so the name exactly fills its 8 bytes.
inline void PutEntry(uint8_t* E, uint32_t Index, uint8_t Attr, uint16_t Cluster, uint32_t Size) {
  char name[12];
  std::snprintf(name, sizeof name, "F%07u", Index % 10000000);
  std::memcpy(E, name, 8);
  std::memcpy(E + 8, "BIN", 3);
  E[0x0B] = Attr;
  PutWord(E + 0x1A, Cluster);
  PutWord(E + 0x1C, Size);
  PutWord(E + 0x1E, Size >> 16);
}

struct tDisk {
  std::vector<uint8_t> Image;
  size_t Fat = 0, Root = 0, Data = 0;
  bool Fat16 = false;
  // Must agree with the one sector per cluster written at 0x0D.
  uint32_t ClusterBytes = 512;

  tDisk(uint32_t Total, uint16_t RootEntries, uint16_t SectorsPerFat, bool AFat16)
      : Image(size_t(Total) * 512, 0), Fat16(AFat16) {
    uint8_t* b = Image.data();
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    PutWord(b + 0x0B, 512);
    b[0x0D] = 1;
    PutWord(b + 0x0E, 1);
    b[0x10] = 2;
    PutWord(b + 0x11, RootEntries);
    // 65,536 sectors no longer fit the 16-bit field, so that count goes to 0x20 as two words.
    if (Total < 0x10000) PutWord(b + 0x13, Total);
    else PutWord(b + 0x20, Total), PutWord(b + 0x22, Total >> 16);
    b[0x15] = 0xF8;
    PutWord(b + 0x16, SectorsPerFat);
    PutWord(b + 0x18, 63);
    PutWord(b + 0x1A, 16);
    Fat = 512;
    Root = Fat + 2 * size_t(SectorsPerFat) * 512;
    // Rounded up to whole sectors: 65,535 entries take 2,097,120 bytes, hence 4,096 sectors.
    Data = Root + (size_t(RootEntries) * 32 + 511) / 512 * 512;
  }
  // Writes both FAT copies alike.
  void SetFat(uint32_t N, uint32_t V) {
    for (size_t f : {Fat, Fat + (Root - Fat) / 2}) {
      uint8_t* p = Image.data() + f;
      if (Fat16) {
        PutWord(p + 2 * N, V);
      } else {
        uint8_t* q = p + N * 3 / 2;
        uint16_t w = uint16_t(q[0] | (q[1] << 8));
        // Neighbouring 12-bit entries share a byte, so the other's nibble is kept: entry 3 starts
        // at byte 4 and takes the upper 12 bits.
        w = (N & 1) ? uint16_t((w & 0xF) | (V << 4)) : uint16_t((w & 0xF000) | (V & 0xFFF));
        PutWord(q, w);
      }
    }
  }
  // Data clusters count from 2; a smaller N wraps round.
  uint8_t* Cluster(uint32_t N) { return Image.data() + Data + size_t(N - 2) * ClusterBytes; }
};

// A 4 MB FAT12 disk whose root holds 65,535 files of one cluster each (clusters shared: the
// disk has fewer than the entries).
inline tDisk FullFat12Root() {
  tDisk d(8192, 65535, 12, false);
  for (uint32_t i = 0; i < 65535; i++)
    PutEntry(d.Image.data() + d.Root + 32 * size_t(i), i, 0x20, uint16_t(2 + i % 4000), 1 + i % 512);
  for (uint32_t c = 2; c < 4002; c++) d.SetFat(c, 0xFFF);
  return d;
}

}  // namespace benchfat
