#pragma once
// The FAT boot sector's parameter block, read by the drives (for the geometry of an image
// whose size says nothing) and by the disk manager (for the file system). Both take a disk
// by the same rules, so an image the drive can read is one the disk manager can open.
#include <cstdint>

struct tFATBootSector {
  int32_t BytesPerSector = 0;
  int32_t SectorsPerCluster = 0;
  int32_t ReservedSectors = 0;
  int32_t FATCount = 0;
  int32_t RootEntries = 0;
  int64_t TotalSectors = 0;
  uint8_t Media = 0;
  int32_t SectorsPerFAT = 0;
  int32_t SectorsPerTrack = 0;
  int32_t Heads = 0;
};

// The parameter block of the boot sector at image offset At. False when the bytes there are
// no FAT boot sector: one or two FATs, a known media byte, a power-of-two sector size of
// 128 to 4096 bytes, and no zero among the sectors per cluster, per FAT and per track, the
// reserved sectors and the heads. The total is the 16-bit count, else the 32-bit one, else
// what the image holds from At; a track must be smaller than it.
bool FATParseBootSector(const uint8_t* Image, int64_t Size, int64_t At, tFATBootSector& Boot);
