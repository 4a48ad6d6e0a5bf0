#pragma once
// Korvet CP/M disk formats the tests build images in, with the matching cpmtools diskdefs
// entries, and small helpers around FAT images.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/CPM_Disk.h"

namespace testsupport {

struct tKorvetFormat {
  const char* Name;
  int SectorSize;  // bytes
  int Sides;
  int Tracks;      // per side
  int Sectors;     // per track
  int BlockSize;
  int DirEntries;
  int ReservedTracks;  // counted as cpmtools counts them: one side of one cylinder each

  int64_t TrackBytes() const { return int64_t(SectorSize) * Sectors; }
  int64_t Bytes() const { return TrackBytes() * Sides * Tracks; }
  int Blocks() const {
    return int((int64_t(Sides) * Tracks - ReservedTracks) * TrackBytes() / BlockSize);
  }
  bool Wide() const { return Blocks() >= 256; }
  int EXM() const {
    int kb = BlockSize / 1024;
    return Wide() ? kb / 2 - 1 : kb - 1;
  }

  // The 32-byte header the first sector of such a disk carries.
  void WriteHeader(uint8_t* H) const {
    std::memset(H, 0, 32);
    H[0] = 'K', H[1] = 'D', H[2] = 'I', H[3] = 0, H[4] = 1, H[5] = 0;
    int code = 0;
    while ((128 << code) < SectorSize) code++;
    auto w = [&](int at, int v) {
      H[at] = uint8_t(v);
      H[at + 1] = uint8_t(v >> 8);
    };
    H[0x0A] = uint8_t(code);
    H[0x0B] = uint8_t(Sides - 1);
    w(0x0C, Sectors);
    w(0x0E, Tracks);
    w(0x10, int(TrackBytes() / 128));
    int bsh = 0;
    while ((128 << bsh) < BlockSize) bsh++;
    H[0x12] = uint8_t(bsh);
    H[0x13] = uint8_t(BlockSize / 128 - 1);
    H[0x14] = uint8_t(EXM());
    w(0x15, Blocks() - 1);
    w(0x17, DirEntries - 1);
    int dirBlocks = (DirEntries * 32 + BlockSize - 1) / BlockSize;
    uint16_t al = uint16_t(0xFFFF << (16 - dirBlocks));
    H[0x19] = uint8_t(al >> 8);
    H[0x1A] = uint8_t(al);
    w(0x1B, DirEntries / 4);
    w(0x1D, ReservedTracks);
    H[0x1F] = CPMDiskHeaderChecksum(H);
  }

  // A freshly formatted disk: E5h everywhere, the header in front.
  std::vector<uint8_t> Blank() const {
    std::vector<uint8_t> img(size_t(Bytes()), 0xE5);
    WriteHeader(img.data());
    return img;
  }

  std::string DiskDef() const {
    return std::string("diskdef ") + Name + "\n  seclen " + std::to_string(SectorSize) +
           "\n  tracks " + std::to_string(Sides * Tracks) + "\n  sectrk " +
           std::to_string(Sectors) + "\n  blocksize " + std::to_string(BlockSize) +
           "\n  maxdir " + std::to_string(DirEntries) + "\n  skew 0\n  boottrk " +
           std::to_string(ReservedTracks) + "\n  os 2.2\nend\n";
  }
};

// 800 KB, 16-bit block numbers, EXM 0.
inline const tKorvetFormat Korvet800{"korvet800", 1024, 2, 80, 5, 2048, 128, 4};
// 500 KB, 8-bit block numbers, EXM 1.
inline const tKorvetFormat Korvet500{"korvet500", 1024, 2, 50, 5, 2048, 64, 2};

inline void PutWord(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = uint8_t(V);
  B[At + 1] = uint8_t(V >> 8);
}

// Deterministic file contents.
inline std::vector<uint8_t> Pattern(size_t N, uint32_t Seed) {
  std::vector<uint8_t> v(N);
  uint32_t x = Seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

}  // namespace testsupport
