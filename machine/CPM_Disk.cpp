/*
 * Lists, reads, writes and deletes files inside a CP/M disk image held in memory. Each file
 * operation first parses the header, checks its checksum and clamps the directory to the image,
 * then works on the 32-byte directory entries in place. Reading, sizing and deleting share one
 * walk that takes a name's entries in extent order and follows their block numbers to byte ranges.
 * Writing picks its blocks and entries from an allocation map first. Nothing is kept between
 * calls; the caller owns the image and must not change it while a call runs.
 */
#include "machine/CPM_Disk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "host/Strings.h"
namespace {

constexpr uint8_t Erased = 0xE5;
constexpr int EntryBytes = 32;

// The directory as the image really holds it: entries wholly inside the image.
struct tDirectory {
  tCPMDiskHeader H;
  uint8_t* Image = nullptr;
  int64_t Size = 0;
  int32_t Entries = 0;

  uint8_t* Entry(int32_t i) const { return Image + H.DirStart + int64_t(i) * EntryBytes; }
};

bool OpenDirectory(const uint8_t* Image, int64_t Size, tDirectory& D) {
  if (!CPMDiskCheckHeader(Image, Size, false)) return false;
  CPMDiskParseHeader(Image, Size, D.H);
  D.Image = const_cast<uint8_t*>(Image);
  D.Size = Size;
  // A directory cut off by the image's end keeps only its whole entries: 100 bytes of room give 3.
  int64_t room = D.H.DirStart < Size ? (Size - D.H.DirStart) / EntryBytes : 0;
  D.Entries = int32_t(std::min<int64_t>(D.H.DirEntries, room));
  return true;
}

// The entry's name, empty for an entry of E5h filler.
std::string EntryName(const uint8_t* E) {
  std::string name, ext;
  // Bit 7 can carry file attributes, so it is masked off. That turns E5h into "e", which is why
  // filler is recognised below as a name of eight E's.
  for (int i = 1; i <= 8; i++) name += char(E[i] & 0x7F);
  for (int i = 9; i <= 11; i++) ext += char(E[i] & 0x7F);
  name = host::Trim(name);
  ext = host::Trim(ext);
  if (host::UpperCase(name) == "EEEEEEEE" || host::UpperCase(ext) == "EEE") return std::string();
  if (!ext.empty()) name += "." + ext;
  return name;
}

bool Listed(const uint8_t* E) { return E[0] < 16 || E[0] == Erased; }

int32_t BlockNumber(const tDirectory& D, const uint8_t* E, int i) {
  // Offset 16 starts 16 bytes of block numbers: eight little-endian words or sixteen single bytes.
  return D.H.WideBlocks ? host::GetLE16(E + 16 + 2 * i) : E[16 + i];
}

bool BlockInImage(const tDirectory& D, int32_t b) {
  return D.H.DirStart + (int64_t(b) + 1) * D.H.BlockSize <= D.Size;
}

// One flag per block: used by a live entry, or by the directory.
std::vector<bool> AllocationMap(const tDirectory& D) {
  std::vector<bool> used(size_t(D.H.BlockCount), false);
  for (int32_t b = 0; b < D.H.DirBlocks && b < D.H.BlockCount; b++) used[size_t(b)] = true;
  for (int32_t i = 0; i < D.Entries; i++) {
    const uint8_t* E = D.Entry(i);
    // Labels and time stamps (20h and above) carry no block numbers.
    if (E[0] == Erased || E[0] >= 0x20) continue;
    for (int p = 0; p < D.H.PointersPerEntry; p++) {
      // A pointer of 0 marks just block 0, which the directory holds in any case because DirBlocks
      // is at least 1.
      int32_t b = BlockNumber(D, E, p);
      if (b < D.H.BlockCount) used[size_t(b)] = true;
    }
  }
  return used;
}

// Byte 12 gives the low 5 bits and byte 14 the next 6: 3 and 1 make extent 35.
int32_t ExtentNumber(const uint8_t* E) { return (E[12] & 0x1F) | ((E[14] & 0x3F) << 5); }

// Records an entry holds: the logical extents below its own within the entry are full.
int32_t EntryRecords(const tDirectory& D, const uint8_t* E) {
  // With ExtentMask 1, extent 1 and a count of 10 the entry holds 128 + 10 = 138 records. Counts
  // above 128 are cut to a full extent.
  int32_t rc = std::min<int32_t>(E[15], 128);
  return (ExtentNumber(E) & D.H.ExtentMask) * 128 + rc;
}

// Entries of the file, in the order of their extents.
std::vector<int32_t> FileEntries(const tDirectory& D, const std::string& Name, bool Deleted) {
  std::vector<int32_t> list;
  for (int32_t i = 0; i < D.Entries; i++) {
    const uint8_t* E = D.Entry(i);
    bool erased = E[0] == Erased;
    // Erased and live entries of one name are never mixed. Byte 0 is otherwise not compared, so
    // users 0 to 15 share one name space.
    if (erased != Deleted || (!erased && E[0] >= 16)) continue;
    if (EntryName(E) == Name) list.push_back(i);
  }
  // Entries may lie in the directory in any order; the stable sort keeps directory order between
  // equal extents.
  std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
    return ExtentNumber(D.Entry(a)) < ExtentNumber(D.Entry(b));
  });
  return list;
}

// Runs over the data of a file's entries (in extent order). Chunk(offset, bytes) is called for
// each piece. Used, when given, marks the blocks live files hold: an erased file ends where
// its data has been taken over.
template <class F>
void WalkEntries(const tDirectory& D, const std::vector<int32_t>& Entries, const std::vector<bool>* Used,
                 F&& Chunk) {
  for (int32_t i : Entries) {
    const uint8_t* E = D.Entry(i);
    int64_t records = EntryRecords(D, E);
    for (int p = 0; p < D.H.PointersPerEntry && records > 0; p++) {
      int32_t b = BlockNumber(D, E, p);
      // Block 0 is the directory's, so a 0 pointer ends this entry. A break leaves just this
      // entry; the walk goes on with the next.
      if (b == 0 || b >= D.H.BlockCount || !BlockInImage(D, b)) break;
      if (Used && (*Used)[size_t(b)]) break;
      int64_t take = std::min<int64_t>(D.H.RecordsPerBlock, records);
      int64_t at = D.H.DirStart + int64_t(b) * D.H.BlockSize;
      int64_t bytes = take * D.H.RecordBytes;
      if (at + bytes > D.Size) break;
      Chunk(at, bytes);
      records -= take;
    }
  }
}

// Runs over the file's data in order.
template <class F>
void WalkFile(const tDirectory& D, const std::string& Name, bool Deleted, F&& Chunk,
              bool& Found) {
  std::vector<int32_t> entries = FileEntries(D, Name, Deleted);
  Found = !entries.empty();
  std::vector<bool> used;
  // Needed only for erased files: a live file's own blocks are marked in the map and would stop
  // its walk at once.
  if (Deleted) used = AllocationMap(D);
  WalkEntries(D, entries, Deleted ? &used : nullptr, Chunk);
}

}  // namespace

uint8_t CPMDiskHeaderChecksum(const uint8_t* Header) {
  // Sums the first 31 bytes modulo 256; the last header byte is left out because it stores the
  // result.
  unsigned sum = 0x66;
  for (int i = 0; i < 0x1F; i++) sum += Header[i];
  return uint8_t(sum);
}

bool CPMDiskParseHeader(const uint8_t* Image, int64_t Size, tCPMDiskHeader& P) {
  if (!Image || Size < CPMHeaderSize) return false;
  // Filled in a local first, so P stays untouched when the header is refused.
  tCPMDiskHeader h;
  for (int i = 0; i < 3; i++) h.Id[i] = host::GetLE16(Image + 2 * i);
  h.SizeCode = Image[0x0A];
  h.SidesMinusOne = Image[0x0B];
  h.SectorsPerTrack = host::GetLE16(Image + 0x0C);
  h.TracksCount = host::GetLE16(Image + 0x0E);
  h.SPT = host::GetLE16(Image + 0x10);
  h.BSH = Image[0x12];
  h.BLM = Image[0x13];
  h.EXM = Image[0x14];
  h.DSM = host::GetLE16(Image + 0x15);
  h.DRM = host::GetLE16(Image + 0x17);
  h.AL0 = Image[0x19];
  h.AL1 = Image[0x1A];
  h.CKS = host::GetLE16(Image + 0x1B);
  h.OFF = host::GetLE16(Image + 0x1D);
  h.Checksum = Image[0x1F];

  // Sectors beyond 16 KB exist on no diskette; the bound keeps every product in range.
  if (h.SizeCode > 7) return false;
  h.SectorSize = 128 << h.SizeCode;
  h.Sides = h.SidesMinusOne + 1;
  h.TrackBytes = int64_t(h.SectorSize) * h.SectorsPerTrack;
  h.DiskBytes = int64_t(h.Sides) * h.TracksCount * h.TrackBytes;
  if (h.SPT == 0) return false;
  // Nine sectors of 512 bytes make a 4608-byte track; with SPT 36 a record is 128 bytes. A track
  // shorter than SPT bytes gives 0, which must be refused before the division below.
  h.RecordBytes = int32_t(h.TrackBytes / h.SPT);
  if (h.RecordBytes == 0) return false;
  h.BlockSize = (h.BLM + 1) * 128;
  h.RecordsPerBlock = h.BlockSize / h.RecordBytes;
  // A block smaller than a record could never hold data: writing would never end.
  if (h.RecordsPerBlock == 0) return false;
  h.BlockCount = int32_t(h.DSM) + 1;
  h.WideBlocks = h.BlockCount >= 256;
  h.PointersPerEntry = h.WideBlocks ? 8 : 16;
  h.DirStart = int64_t(h.OFF) * h.TrackBytes;
  h.DirEntries = int32_t(h.DRM) + 1;
  // Rounded up: 64 entries take 2048 bytes, which is 2 blocks of 1024.
  h.DirBlocks = int32_t((int64_t(h.DirEntries) * EntryBytes + h.BlockSize - 1) / h.BlockSize);
  h.DirBlocks = std::min(h.DirBlocks, h.BlockCount);
  // An entry cannot claim more extents than its pointers can cover. With 16 records per block and
  // 16 pointers it covers 256 records, so EXM 3 (512 records) is halved to mask 1.
  int64_t capacity = int64_t(h.RecordsPerBlock) * h.PointersPerEntry;
  uint8_t mask = uint8_t(h.EXM & 0x1F);
  while (mask > 0 && (int64_t(mask) + 1) * 128 > capacity) mask >>= 1;
  h.ExtentMask = mask;
  P = h;
  return true;
}

bool CPMDiskCheckHeader(const uint8_t* Image, int64_t Size, bool SkipChecksum) {
  tCPMDiskHeader h;
  if (!CPMDiskParseHeader(Image, Size, h)) return false;
  return SkipChecksum || CPMDiskHeaderChecksum(Image) == Image[0x1F];
}

namespace {

// Distinct names in directory order with the first entry of each.
std::vector<std::pair<std::string, int32_t>> DistinctNames(const tDirectory& D) {
  // Live and erased entries share one list, so a name that has both appears once, with the state
  // of its first entry. CPMDiskFileCount and the Index of CPMDiskFileInfo both count in this list.
  std::vector<std::pair<std::string, int32_t>> names;
  // A hostile directory holds up to 65536 names; comparing each with all before it would
  // make listing such a disk take days.
  std::unordered_set<std::string> seen;
  for (int32_t i = 0; i < D.Entries; i++) {
    const uint8_t* E = D.Entry(i);
    if (!Listed(E)) continue;
    std::string n = EntryName(E);
    if (n.empty()) continue;
    if (seen.insert(n).second) names.emplace_back(std::move(n), i);
  }
  return names;
}

}  // namespace

bool CPMDiskFileCount(const uint8_t* Image, int64_t Size, int32_t& Count) {
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  Count = int32_t(DistinctNames(D).size());
  return true;
}

bool CPMDiskFileSize(const uint8_t* Image, int64_t Size, const std::string& Name, bool Deleted,
                     int64_t& FileSize) {
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  // Sizes add up whole records, so a file written with 1000 bytes counts 1024 when records are 128
  // bytes.
  FileSize = 0;
  bool found = false;
  WalkFile(D, Name, Deleted, [&](int64_t, int64_t n) { FileSize += n; }, found);
  return found;
}

namespace {

// The flags a directory entry gives its file, and whether it is an erased one.
uint32_t EntryFlags(const uint8_t* E, bool& Erased_) {
  uint32_t flags = 0;
  // The attributes sit in the top bits of the three type characters. A live entry's user number
  // goes to bits 4 to 7, so user 3 gives 30h.
  if (E[9] & 0x80) flags |= cpmReadOnly;
  if (E[10] & 0x80) flags |= cpmSystem;
  if (E[11] & 0x80) flags |= cpmArchiveOrErased;
  Erased_ = E[0] == Erased;
  if (Erased_)
    flags |= cpmArchiveOrErased | cpmErased;
  else
    flags |= uint32_t(E[0] & 0x0F) << 4;
  return flags;
}

}  // namespace

bool CPMDiskFileInfo(const uint8_t* Image, int64_t Size, int32_t Index, std::string& Name,
                     int64_t& FileSize, uint32_t& Flags) {
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  auto names = DistinctNames(D);
  if (Index < 0 || size_t(Index) >= names.size()) return false;
  const uint8_t* E = D.Entry(names[size_t(Index)].second);
  Name = names[size_t(Index)].first;
  bool erased;
  Flags = EntryFlags(E, erased);
  FileSize = 0;
  bool found = false;
  WalkFile(D, Name, erased, [&](int64_t, int64_t n) { FileSize += n; }, found);
  return true;
}

bool CPMDiskListFiles(const uint8_t* Image, int64_t Size, std::vector<tCPMFileInfo>& Files) {
  Files.clear();
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  // One pass groups the entries by name, so that a directory of many names lists in
  // n log n rather than walking the whole directory once per file.
  std::unordered_map<std::string, std::vector<int32_t>> live, erased;
  for (int32_t i = 0; i < D.Entries; i++) {
    const uint8_t* E = D.Entry(i);
    bool isErased = E[0] == Erased;
    // The same test as in FileEntries, so that sizes here agree with those of CPMDiskFileInfo.
    if (!isErased && E[0] >= 16) continue;
    (isErased ? erased : live)[EntryName(E)].push_back(i);
  }
  auto byExtent = [&](int32_t a, int32_t b) { return ExtentNumber(D.Entry(a)) < ExtentNumber(D.Entry(b)); };
  for (auto* group : {&live, &erased})
    for (auto& [name, list] : *group) std::stable_sort(list.begin(), list.end(), byExtent);
  std::vector<bool> used;
  bool haveUsed = false;
  for (auto& [name, first] : DistinctNames(D)) {
    tCPMFileInfo f;
    f.Name = name;
    bool isErased;
    f.Flags = EntryFlags(D.Entry(first), isErased);
    if (isErased && !haveUsed) {
      used = AllocationMap(D);
      haveUsed = true;
    }
    auto& group = isErased ? erased : live;
    auto it = group.find(name);
    if (it != group.end())
      WalkEntries(D, it->second, isErased ? &used : nullptr, [&](int64_t, int64_t n) { f.Size += n; });
    Files.push_back(std::move(f));
  }
  return true;
}

bool CPMDiskReadFile(const uint8_t* Image, int64_t Size, const std::string& Name,
                     std::vector<uint8_t>& Buffer, bool Deleted) {
  Buffer.clear();
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  bool found = false;
  WalkFile(D, Name, Deleted,
           [&](int64_t at, int64_t n) { Buffer.insert(Buffer.end(), Image + at, Image + at + n); },
           found);
  return found;
}

bool CPMDiskDeleteFile(uint8_t* Image, int64_t Size, const std::string& Name, bool Deleted) {
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  std::vector<int32_t> entries = FileEntries(D, Name, Deleted);
  bool found = false;
  // For an erased file the walk leaves an entry at the first block a live file has taken over, so
  // that block's data stays.
  WalkFile(D, Name, Deleted, [&](int64_t at, int64_t n) { std::memset(Image + at, Erased, size_t(n)); },
           found);
  // The entries go last, because the walk above reads the block numbers from them. A name that is
  // not found still gives True.
  for (int32_t i : entries) std::memset(D.Entry(i), Erased, EntryBytes);
  return true;
}

bool CPMDiskMarkErased(const uint8_t* Image, int64_t Size, const std::string& Name) {
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  bool found = false;
  WalkFile(D, Name, false, [](int64_t, int64_t) {}, found);
  return true;
}

bool CPMDiskWriteFile(uint8_t* Image, int64_t Size, const std::string& Name, const uint8_t* Data,
                      int64_t DataSize) {
  if (!Data || DataSize <= 0) return false;
  tDirectory D;
  if (!OpenDirectory(Image, Size, D)) return false;
  const tCPMDiskHeader& H = D.H;
  if (DataSize > H.DiskBytes) return false;

  // Name: path removed, upper-cased, 8.3 with spaces.
  std::string file = Name;
  size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  file = host::UpperCase(file);
  std::string base = file, ext;
  size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    base = file.substr(0, dot);
    ext = file.substr(dot + 1);
  }
  base = host::Trim(base).substr(0, std::min<size_t>(8, host::Trim(base).size()));
  ext = host::Trim(ext).substr(0, std::min<size_t>(3, host::Trim(ext).size()));
  // Trimmed again because the cut can leave a space at the end: "ABCDEFG HI" is cut to "ABCDEFG ".
  base = host::Trim(base);
  ext = host::Trim(ext);
  if (base.empty() && ext.empty()) return false;
  std::string stored = base + (ext.empty() ? "" : "." + ext);
  // Exactly 11 bytes, as the copy into the entry below needs.
  std::string padded = base + std::string(8 - base.size(), ' ') + ext + std::string(3 - ext.size(), ' ');

  for (int32_t i = 0; i < D.Entries; i++) {
    const uint8_t* E = D.Entry(i);
    if (E[0] >= 16) continue;
    std::string n = EntryName(E);
    if (n == stored || host::UpperCase(n) == stored || host::LowerCase(n) == host::LowerCase(stored)) return false;
  }

  // Plan the whole file before touching the image, so that a failure changes nothing.
  std::vector<bool> used = AllocationMap(D);
  // 20000 bytes in records of 128 need 157 records, and at 8 records per block 20 blocks.
  int64_t records = (DataSize + H.RecordBytes - 1) / H.RecordBytes;
  int64_t blocksNeeded = (records + H.RecordsPerBlock - 1) / H.RecordsPerBlock;
  std::vector<int32_t> blocks;
  // Blocks are taken lowest first, and those past the end of a shortened image are passed over.
  for (int32_t b = 0; b < H.BlockCount && int64_t(blocks.size()) < blocksNeeded; b++)
    if (!used[size_t(b)] && BlockInImage(D, b)) blocks.push_back(b);
  if (int64_t(blocks.size()) < blocksNeeded) return false;

  const int64_t extentRecords = int64_t(H.ExtentMask + 1) * 128;
  const int64_t entryCapacity =
      std::min<int64_t>(int64_t(H.RecordsPerBlock) * H.PointersPerEntry, extentRecords);
  int64_t entriesNeeded = (records + entryCapacity - 1) / entryCapacity;
  std::vector<int32_t> free;
  for (int32_t i = 0; i < D.Entries && int64_t(free.size()) < entriesNeeded; i++)
    if (D.Entry(i)[0] == Erased) free.push_back(i);
  if (int64_t(free.size()) < entriesNeeded) return false;

  int64_t done = 0;  // records written
  size_t nextBlock = 0;
  for (int64_t k = 0; k < entriesNeeded; k++) {
    uint8_t* E = D.Entry(free[size_t(k)]);
    int64_t n = std::min(entryCapacity, records - done);
    // An entry that holds several logical extents carries the number of its last one.
    int64_t extent, rc;
    if (entryCapacity >= 128) {
      // With ExtentMask 1, 138 records in the first entry give extent 1 and count 10, which
      // EntryRecords turns back into 138. A full 256 gives extent 1 and count 128, not extent 2
      // and count 0.
      extent = k * (H.ExtentMask + 1) + (n - 1) / 128;
      rc = n - ((n - 1) / 128) * 128;
    } else {
      // An entry of under 128 records cannot fill an extent, so each takes a number of its own.
      extent = k;
      rc = n;
    }
    // Zeroing leaves the unused block pointers 0, where WalkEntries stops, and sets user 0.
    std::memset(E, 0, EntryBytes);
    E[0] = 0;
    std::memcpy(E + 1, padded.data(), 11);
    E[12] = uint8_t(extent & 0x1F);
    E[14] = uint8_t((extent >> 5) & 0x3F);
    E[15] = uint8_t(rc);
    int64_t left = n;
    // n is at most RecordsPerBlock times PointersPerEntry, so p stays inside the entry's pointers.
    for (int p = 0; left > 0; p++) {
      int32_t b = blocks[nextBlock++];
      if (H.WideBlocks) {
        E[16 + 2 * p] = uint8_t(b);
        E[17 + 2 * p] = uint8_t(b >> 8);
      } else {
        E[16 + p] = uint8_t(b);
      }
      int64_t take = std::min<int64_t>(H.RecordsPerBlock, left);
      int64_t at = H.DirStart + int64_t(b) * H.BlockSize;
      int64_t from = (done + (n - left)) * H.RecordBytes;
      // The last piece is cut to the data: for 1000 bytes, 8 records would be 1024. The rest of
      // that record keeps what the image held.
      int64_t bytes = std::min<int64_t>(take * H.RecordBytes, DataSize - from);
      std::memcpy(Image + at, Data + from, size_t(bytes));
      left -= take;
    }
    done += n;
  }
  return true;
}
