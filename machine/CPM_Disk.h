#pragma once
// The CP/M file system of Korvet diskette images. The first 32 bytes of an image describe
// its physical geometry and the CP/M disk parameter block; everything here works on an
// image held in memory and treats it as hostile: every block number, entry and record
// count read from the image is checked against the image before it is used.
#include <cstdint>
#include <string>
#include <vector>

// Header fields as stored, and the values derived from them.
struct tCPMDiskHeader {
  uint16_t Id[3] = {0, 0, 0};
  uint8_t SizeCode = 0;        // sector size = 128 shl SizeCode
  uint8_t SidesMinusOne = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t TracksCount = 0;
  uint16_t SPT = 0;            // 128-byte records per track
  uint8_t BSH = 0, BLM = 0, EXM = 0;
  uint16_t DSM = 0, DRM = 0;
  uint8_t AL0 = 0, AL1 = 0;
  uint16_t CKS = 0, OFF = 0;
  uint8_t Checksum = 0;

  // Derived.
  int32_t SectorSize = 0;
  int32_t Sides = 0;
  int64_t TrackBytes = 0;
  int64_t DiskBytes = 0;
  int32_t RecordBytes = 0;
  int32_t BlockSize = 0;
  int32_t RecordsPerBlock = 0;
  int32_t BlockCount = 0;
  bool WideBlocks = false;     // 16-bit block numbers
  int32_t PointersPerEntry = 0;
  int64_t DirStart = 0;
  int32_t DirEntries = 0;
  int32_t DirBlocks = 0;
  // The extent mask as used: the header's EXM narrowed until one directory entry can hold
  // (mask + 1) logical extents of 128 records.
  uint8_t ExtentMask = 0;
};

// Offsets of the header fields.
constexpr int CPMHeaderSize = 32;

// (66h + the sum of bytes 00h-1Eh) mod 256.
uint8_t CPMDiskHeaderChecksum(const uint8_t* Header);

bool CPMDiskParseHeader(const uint8_t* Image, int64_t Size, tCPMDiskHeader& Parsed);
bool CPMDiskCheckHeader(const uint8_t* Image, int64_t Size, bool SkipChecksum);

// Flags of CPMDiskFileInfo.
enum : uint32_t {
  cpmReadOnly = 0x01,
  cpmSystem = 0x02,
  cpmArchiveOrErased = 0x04,  // the archive bit and the erased mark share this bit
  cpmErased = 0x08,           // tells the two apart
};

bool CPMDiskFileCount(const uint8_t* Image, int64_t Size, int32_t& Count);

struct tCPMFileInfo {
  std::string Name;
  int64_t Size = 0;
  uint32_t Flags = 0;
};
// Every file of the directory as CPMDiskFileInfo gives it, index by index, in one pass.
bool CPMDiskListFiles(const uint8_t* Image, int64_t Size, std::vector<tCPMFileInfo>& Files);
bool CPMDiskFileInfo(const uint8_t* Image, int64_t Size, int32_t Index, std::string& Name,
                     int64_t& FileSize, uint32_t& Flags);
// The file's data: its live entries, or its erased ones when Deleted.
bool CPMDiskReadFile(const uint8_t* Image, int64_t Size, const std::string& Name,
                     std::vector<uint8_t>& Buffer, bool Deleted);
// Size in bytes of what CPMDiskReadFile would give; False when no entry has the name.
bool CPMDiskFileSize(const uint8_t* Image, int64_t Size, const std::string& Name, bool Deleted,
                     int64_t& FileSize);
bool CPMDiskDeleteFile(uint8_t* Image, int64_t Size, const std::string& Name, bool Deleted);
bool CPMDiskMarkErased(const uint8_t* Image, int64_t Size, const std::string& Name);
// Adds a new file. On failure (bad header, name taken, not enough blocks or directory
// entries) the image is left as it was.
bool CPMDiskWriteFile(uint8_t* Image, int64_t Size, const std::string& Name, const uint8_t* Data,
                      int64_t DataSize);
