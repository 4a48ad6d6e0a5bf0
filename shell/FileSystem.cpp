/*
 * Lists, reads, adds and erases files inside a disk image in memory, for CP/M and FAT disks. The
 * base class keeps the image pointer, the listed items, the selection and the stack of
 * directories; its calls check the index and leave the work on the bytes to the CP/M or FAT class.
 * Open must succeed first. After a file is added or erased the directory is read again, as item
 * indexes come from the last read. The image is edited in place and never freed here, so the
 * caller must keep it alive.
 */
#include "shell/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/Strings.h"
#include "machine/CPM_Disk.h"
#include "machine/FAT_BootSector.h"

namespace {

std::string Join(const std::vector<std::string>& Parts) {
  std::string s;
  for (const std::string& p : Parts) s += (s.empty() ? "" : ",") + p;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Base

bool tFileSystem::ReadDirectory(bool) { return false; }
// These defaults refuse everything, so the plain object that OpenFileSystem gives for an unknown
// image can be called like the others and simply fails.
int64_t tFileSystem::GetDirectoryPosition(int32_t) { return 0; }
bool tFileSystem::WriteFile(const tFileSystemItemInfo&, const uint8_t*) { return false; }
bool tFileSystem::MarkErased(int32_t, bool) { return false; }
bool tFileSystem::ReadFileData(int32_t, std::vector<uint8_t>*, bool, bool, int64_t& ASize) {
  ASize = 0;
  return false;
}

bool tFileSystem::Close() {
  // Saved before the reset below, since the caller is told whether the image was changed.
  bool was = Modified;
  Valid = false;
  Image = nullptr;
  Size = 0;
  Depth = 0;
  Selected = -1;
  DirStack.clear();
  Items.clear();
  Modified = false;
  return was;
}

bool tFileSystem::Open(uint8_t* AImage, int64_t ASize) {
  Close();
  if (!AImage || ASize <= 0) return false;
  Image = AImage;
  Size = ASize;
  // Reading the root directory is the test of the format. If it fails, the object closes again and
  // keeps no pointer to the image.
  Valid = EnterDirectory(true);
  if (!Valid) Close();
  return Valid;
}

bool tFileSystem::ReadCurrent() {
  Items.clear();
  return ReadDirectory(Depth == 0);
}

// DirStack holds one level for each directory from the root to the current one, so its size is
// Depth + 1. A level records the directory's position in the image and the item selected in its
// parent, which LeaveDirectory selects again.
bool tFileSystem::EnterDirectory(bool Root) {
  if (!Image) return false;
  if (Root) {
    int64_t pos = GetDirectoryPosition(-1);
    Depth = 0;
    DirStack.assign(1, tLevel{-1, pos});
  } else {
    if (Selected < 0 || Selected >= Count()) return false;
    const tFileSystemItemInfo& it = Items[size_t(Selected)];
    // The ".." row of a FAT subdirectory is marked as not listed and so is refused here; the way
    // up is LeaveDirectory.
    if (!(it.Attributes & fsaDirectory) || (it.Attributes & (fsaNotListed | fsaDeleted)))
      return false;
    int64_t pos = GetDirectoryPosition(Selected);
    if (pos <= 0 || pos >= Size) return false;
    DirStack.resize(size_t(Depth) + 1);
    DirStack.push_back(tLevel{Selected, pos});
    Depth++;
  }
  if (ReadCurrent()) {
    Selected = Items.empty() ? -1 : 0;
    return true;
  }
  // ReadCurrent has already emptied Items, so after a failure the new level is taken off and the
  // parent is read again.
  if (!Root) {
    int32_t was = DirStack.back().Selected;
    Depth--;
    DirStack.resize(size_t(Depth) + 1);
    ReadCurrent();
    Selected = was < Count() ? was : (Items.empty() ? -1 : 0);
  }
  return false;
}

bool tFileSystem::LeaveDirectory(int32_t& ASelected) {
  if (Depth == 0 || DirStack.size() <= Depth) return false;
  int32_t was = DirStack[Depth].Selected;
  Depth--;
  DirStack.resize(size_t(Depth) + 1);
  ReadCurrent();
  Selected = (was >= 0 && was < Count()) ? was : (Items.empty() ? -1 : 0);
  ASelected = Selected;
  return true;
}

// An index past the end clears the selection; a negative one leaves it as it is.
void tFileSystem::Select(int32_t Index) {
  if (Index >= Count())
    Selected = -1;
  else if (Index >= 0)
    Selected = Index;
}

bool tFileSystem::GetItem(int32_t Index, tFileSystemItemInfo& Info) {
  int32_t i = Resolve(Index);
  if (i < 0 || i >= Count()) {
    Info = tFileSystemItemInfo{};
    Info.Attributes = 0;
    Info.Size = -1;
    return false;
  }
  tFileSystemItemInfo& it = Items[size_t(i)];
  // A negative size means not worked out yet. The FAT class lists files that way, as the size
  // needs a walk along the cluster chain. The result stays in Items until the next directory read;
  // a failed walk shows as 0.
  if (it.Size < 0) {
    int64_t s = 0;
    it.Size = ReadFileData(i, nullptr, false, false, s) ? s : 0;
  }
  Info = it;
  return true;
}

bool tFileSystem::ReadFile(std::vector<uint8_t>& Buffer, int32_t Index) {
  Buffer.clear();
  int32_t i = Resolve(Index);
  if (!Valid || i < 0 || i >= Count()) return false;
  int64_t s = 0;
  return ReadFileData(i, &Buffer, false, false, s);
}

bool tFileSystem::AddFile(const tFileSystemItemInfo& Info, const uint8_t* Data) {
  if (!Valid) return false;
  int32_t old = Count();
  if (!WriteFile(Info, Data)) return false;
  Modified = true;
  Selected = old - 1;
  ReadCurrent();
  if (Selected >= Count()) Selected = Count() - 1;
  return true;
}

bool tFileSystem::EraseFile(bool Wipe, int32_t Index) {
  int32_t i = Resolve(Index);
  if (!Valid || i < 0 || i >= Count()) return false;
  int64_t s = 0;
  // The data goes first and the entry second, because a wipe in MarkErased clears the first
  // cluster number that a FAT disk needs here. A refusal, as for a FAT directory, leaves the entry
  // in place.
  if (!ReadFileData(i, nullptr, Wipe, true, s)) return false;
  if (!MarkErased(i, Wipe)) return false;
  Modified = true;
  ReadCurrent();
  if (Selected >= Count()) Selected = Count() - 1;
  return true;
}

bool tFileSystem::ClearDisk(bool Root, bool Wipe) {
  if (!Valid) return false;
  if (!Root && Depth != 0 && !EnterDirectory(true)) return false;
  bool ok = true, any = false;
  // Goes from the end because each erase reads the directory again. A FAT listing puts deleted
  // entries after the live ones of their run, so the items still to be visited keep their indexes.
  for (int32_t i = Count() - 1; i >= 0; i--) {
    Select(i);
    if (!EraseFile(Wipe, i)) {
      ok = false;
      break;
    }
    any = true;
  }
  if (any) {
    Modified = true;
    ReadCurrent();
    Selected = Items.empty() ? -1 : 0;
  }
  return ok;
}

// CP/M is tried before FAT. The result is never null: an image that neither accepts gives the
// plain base object.
std::unique_ptr<tFileSystem> OpenFileSystem(uint8_t* Image, int64_t Size) {
  if (Image && Size > 0) {
    auto cpm = std::make_unique<tFileSystem_CPM>();
    if (cpm->Open(Image, Size)) return cpm;
    auto fat = std::make_unique<tFileSystem_FAT12>();
    if (fat->Open(Image, Size)) return fat;
  }
  return std::make_unique<tFileSystem>();
}

// ---------------------------------------------------------------------------------------
// CP/M

bool tFileSystem_CPM::ReadDirectory(bool) {
  std::vector<tCPMFileInfo> files;
  if (!CPMDiskCheckHeader(Image, Size, false) || !CPMDiskListFiles(Image, Size, files)) return false;
  for (int32_t i = 0; i < int32_t(files.size()); i++) {
    const uint32_t flags = files[size_t(i)].Flags;
    tFileSystemItemInfo it;
    it.Name = files[size_t(i)].Name;
    it.Size = files[size_t(i)].Size;
    it.EntryIndex = i;
    const bool erased = flags & cpmErased;
    // The flag serves for both archive and erased, so it counts as archive only when the file is
    // not erased.
    const bool archive = (flags & cpmArchiveOrErased) && !erased;
    std::vector<std::string> letters;
    if (flags & cpmReadOnly) {
      it.Attributes |= fsaReadOnly;
      letters.push_back("R");
    }
    if (flags & cpmSystem) {
      it.Attributes |= fsaSystem;
      letters.push_back("S");
    }
    if (archive) {
      it.Attributes |= fsaArchive;
      letters.push_back("A");
    }
    if (erased) {
      it.Attributes |= fsaDeleted;
      letters.push_back("D");
    } else if ((flags >> 4) & 0x0F) {
      // Bits 4 to 7 hold a number that is shown after U: 30h gives U3. Zero shows nothing, and an
      // erased file shows D instead.
      letters.push_back("U" + std::to_string((flags >> 4) & 0x0F));
    }
    it.AttrText = letters.empty() ? "-" : Join(letters);
    Items.push_back(it);
  }
  return true;
}

int64_t tFileSystem_CPM::GetDirectoryPosition(int32_t) { return 0; }

bool tFileSystem_CPM::WriteFile(const tFileSystemItemInfo& Info, const uint8_t* Data) {
  if (!Image) return false;
  return CPMDiskWriteFile(Image, Size, Info.Name + Info.Ext, Data, Info.Size);
}

// The file is found by its name and by whether it is deleted, not by EntryIndex. Size and data are
// taken before a wipe deletes the file. The unnamed parameter, the request to free clusters, has
// no effect here.
bool tFileSystem_CPM::ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, bool Wipe, bool,
                                   int64_t& ASize) {
  ASize = 0;
  if (!Image || Index < 0 || Index >= Count()) return false;
  const tFileSystemItemInfo& it = Items[size_t(Index)];
  const bool deleted = it.Attributes & fsaDeleted;
  if (!CPMDiskFileSize(Image, Size, it.Name, deleted, ASize)) return false;
  if (Buffer && !CPMDiskReadFile(Image, Size, it.Name, *Buffer, deleted)) return false;
  if (Wipe) return CPMDiskDeleteFile(Image, Size, it.Name, deleted);
  return true;
}

bool tFileSystem_CPM::MarkErased(int32_t Index, bool) {
  if (!Image || Index < 0 || Index >= Count()) return false;
  const tFileSystemItemInfo& it = Items[size_t(Index)];
  if (it.Attributes & fsaDeleted) return true;
  return CPMDiskMarkErased(Image, Size, it.Name);
}

// ---------------------------------------------------------------------------------------
// FAT12 / FAT16

bool tFileSystem_FAT12::ParseAt(int64_t At) {
  // Works out the disk's layout from the boot sector at At. For At = 0, 512-byte sectors, one
  // reserved sector, two FATs of three sectors and 112 root entries, FAT1 is at 512, FAT2 at 2048,
  // the root at 3584 and the data at 7168.
  tFATBootSector boot;
  if (!FATParseBootSector(Image, Size, At, boot)) return false;
  const int32_t bps = boot.BytesPerSector, spt = boot.SectorsPerTrack, heads = boot.Heads;
  const int32_t fats = boot.FATCount;
  const int64_t total = boot.TotalSectors;
  BytesPerSector = bps;
  SectorsPerTrack = spt;
  Heads = heads;
  Tracks = int32_t(total / spt / heads);
  ClusterBytes = boot.SectorsPerCluster * bps;
  FATBytes = boot.SectorsPerFAT * bps;
  BootOffset = At;
  FAT1 = At + int64_t(boot.ReservedSectors) * bps;
  // With any other count of copies FAT2 is -1, and SetFAT and Close then deal with the first copy
  // alone.
  FAT2 = fats == 2 ? FAT1 + FATBytes : -1;
  RootOffset = FAT1 + int64_t(fats) * FATBytes;
  RootEntries = boot.RootEntries;
  // Rounded up to whole sectors: 100 entries take 3200 bytes, which become 3584 with 512-byte
  // sectors.
  const int64_t rootBytes = (int64_t(RootEntries) * 32 + bps - 1) / bps * bps;
  DataOffset = RootOffset + rootBytes;
  if (DataOffset >= Size || RootOffset + int64_t(RootEntries) * 32 > Size) return false;

  // FAT12 or FAT16 by the cluster count, as DOS decides it.
  const int64_t dataSectors = total - (DataOffset - At) / bps;
  if (dataSectors <= 0) return false;
  const int64_t clusters = dataSectors / boot.SectorsPerCluster;
  IsFAT16 = clusters >= 4085;
  EndMarker = IsFAT16 ? 0xFFF8 : 0xFF8;
  // The limit is the highest usable cluster number; numbering starts at 2, so 713 clusters give
  // 714. The lowest of four bounds wins: what the image holds, what the boot sector claims, what
  // one FAT has entries for, and the reserved numbers. A shortened image thus loses its last
  // clusters but still opens.
  int64_t limit = (Size - DataOffset) / ClusterBytes + 1;
  limit = std::min<int64_t>(limit, clusters + 1);
  // A FAT12 entry takes one and a half bytes, so 1536 bytes hold 1024 entries, the last being
  // number 1023.
  const int64_t capacity = IsFAT16 ? FATBytes / 2 : int64_t(FATBytes) * 2 / 3;
  limit = std::min<int64_t>(limit, capacity - 1);
  limit = std::min<int64_t>(limit, EndMarker - 2);  // FF7h / FFF7h mark bad clusters
  if (limit < 2) return false;
  ClusterLimit = int32_t(limit);
  EntriesPerCluster = ClusterBytes / 32;
  BPBFound = true;
  return true;
}

bool tFileSystem_FAT12::ParseBootSector() {
  // Cleared first, so that a failed parse leaves no layout marked as found. Offset 0 is tried
  // before 0x2200, and the offsets kept afterwards include the one that matched.
  BPBFound = false;
  return ParseAt(0) || ParseAt(0x2200);
}

uint32_t tFileSystem_FAT12::GetFAT(uint32_t N) const {
  // This value is not 0, so an unreadable entry does not pass for a free cluster.
  if (!InRange(N)) return 0xFFFFFFFF;
  if (IsFAT16) {
    int64_t at = int64_t(N) * 2;
    if (at + 1 >= FATBytes) return 0xFFFFFFFF;
    return host::GetLE16(Image + FAT1 + at);
  }
  // Two FAT12 entries share three bytes. Entry 2 starts at byte 3 and takes the low 12 bits of the
  // word there; entry 3 starts in the middle of byte 4 and takes the high 12 bits.
  int64_t at = int64_t(N) * 3 / 2;
  if (at + 1 >= FATBytes) return 0xFFFFFFFF;
  uint16_t w = host::GetLE16(Image + FAT1 + at);
  return (N & 1) ? uint32_t(w >> 4) : uint32_t(w & 0xFFF);
}

void tFileSystem_FAT12::SetFAT(uint32_t N, uint32_t Value) {
  if (!InRange(N)) return;
  // Both copies are kept equal at every change, so the image is consistent whenever it is
  // taken, not only after Close.
  for (int64_t fat : {FAT1, FAT2}) {
    if (fat < 0) continue;
    if (IsFAT16) {
      int64_t at = int64_t(N) * 2;
      if (at + 1 >= FATBytes) return;
      host::PutLE16(Image + fat + at, Value & 0xFFFF);
    } else {
      int64_t at = int64_t(N) * 3 / 2;
      if (at + 1 >= FATBytes) return;
      // The word also holds four bits of the neighbouring entry, so it is read first and they are
      // put back: the low four for an odd entry, the high four for an even one.
      uint16_t w = host::GetLE16(Image + fat + at);
      if (N & 1)
        w = uint16_t((w & 0x000F) | ((Value & 0xFFF) << 4));
      else
        w = uint16_t((w & 0xF000) | (Value & 0xFFF));
      host::PutLE16(Image + fat + at, w);
    }
  }
}

// Follows the FAT from First until a number is out of range, as the end marks are. A cluster met
// twice stops the walk: 5, 6, 5 gives 5 and 6 with Looped set.
std::vector<uint32_t> tFileSystem_FAT12::Chain(uint32_t First, bool& Looped) const {
  std::vector<uint32_t> list;
  Looped = false;
  if (ChainMarks.size() != size_t(ClusterLimit) + 1) {
    ChainMarks.assign(size_t(ClusterLimit) + 1, 0);
    ChainWalk = 0;
  }
  // Each walk has its own number, and a mark equal to it means visited in this walk, which saves
  // clearing the table each time. When the counter wraps to 0 the old marks are removed, as they
  // could match again.
  if (++ChainWalk == 0) {
    std::fill(ChainMarks.begin(), ChainMarks.end(), 0);
    ChainWalk = 1;
  }
  for (uint32_t c = First; InRange(c); c = GetFAT(c)) {
    if (ChainMarks[c] == ChainWalk) {
      Looped = true;
      break;
    }
    ChainMarks[c] = ChainWalk;
    list.push_back(c);
  }
  return list;
}

uint32_t tFileSystem_FAT12::CurrentCluster() const {
  if (Depth == 0 || DirStack.size() <= Depth || ClusterBytes == 0) return 0;
  // Cluster 2 lies at DataOffset, so a position three clusters further on is cluster 5. The 0
  // returned above stands for the root, which lies outside the data area.
  return uint32_t((DirStack[Depth].Position - DataOffset) / ClusterBytes + 2);
}

// Gives the image offset of each 32-byte entry of the current directory, used or not, in disk
// order. ReadDirectory keeps the list in Slots, and an item's EntryIndex points into it.
std::vector<int64_t> tFileSystem_FAT12::EntrySlots() const {
  std::vector<int64_t> slots;
  uint32_t first = CurrentCluster();
  if (first == 0) {
    for (int32_t i = 0; i < RootEntries; i++)
      if (RootOffset + int64_t(i + 1) * 32 <= Size) slots.push_back(RootOffset + int64_t(i) * 32);
    return slots;
  }
  bool looped;
  for (uint32_t c : Chain(first, looped)) {
    if (!ClusterInImage(c)) break;
    for (int32_t i = 0; i < EntriesPerCluster; i++) slots.push_back(ClusterOffset(c) + int64_t(i) * 32);
  }
  return slots;
}

int64_t tFileSystem_FAT12::EntryOffset(int32_t EntryIndex) const {
  return EntryIndex >= 0 && size_t(EntryIndex) < Slots.size() ? Slots[size_t(EntryIndex)] : -1;
}

bool tFileSystem_FAT12::ItemEntry(int32_t Index, int64_t& Offset) const {
  if (!Image || Index < 0 || Index >= Count()) return false;
  Offset = EntryOffset(Items[size_t(Index)].EntryIndex);
  return Offset >= 0;
}

bool tFileSystem_FAT12::ReadDirectory(bool Root) {
  if (!Image) return false;
  if (Root && !ParseBootSector()) return false;
  if (!BPBFound) return false;
  Slots = EntrySlots();
  const std::vector<int64_t>& slots = Slots;
  if (!Root) {
    if (slots.empty()) return false;
    tFileSystemItemInfo up;
    up.Name = "..";
    up.Attributes = fsaDirectory | fsaNotListed;
    up.AttrText = "";
    up.Size = 0;
    up.EntryIndex = -1;
    Items.push_back(up);
  }
  // The root is one run; a subdirectory has one run per cluster.
  const size_t run = Root ? std::max<size_t>(slots.size(), 1) : size_t(EntriesPerCluster);
  for (size_t start = 0; start < slots.size(); start += run) {
    // Each run is listed by itself as directories, then files, then deleted entries. EntryIndex
    // keeps the slot number, so the new order does not lose the way back to the entry.
    std::vector<tFileSystemItemInfo> dirs, files, deleted;
    for (size_t k = start; k < std::min(slots.size(), start + run); k++) {
      const uint8_t* e = Image + slots[k];
      if (e[0] == 0x00 || e[0] == '.') continue;
      tFileSystemItemInfo it;
      std::string name(reinterpret_cast<const char*>(e), 8), ext(reinterpret_cast<const char*>(e) + 8, 3);
      // FAT stores a leading E5h of a real name as 05h, because E5h in that place marks a deleted
      // entry.
      if (e[0] == 0x05) name[0] = char(0xE5);
      name = host::Trim(name, " ");
      ext = host::Trim(ext, " ");
      it.Name = name.empty() ? " " : name;
      it.Ext = ext.empty() ? "" : "." + ext;
      it.Size = -1;
      it.EntryIndex = int32_t(k);
      const uint8_t a = e[0x0B];
      if (e[0] == 0xE5) it.Attributes |= fsaDeleted;
      if (a & 0x01) it.Attributes |= fsaReadOnly;
      if (a & 0x02) it.Attributes |= fsaHidden;
      if (a & 0x04) it.Attributes |= fsaSystem;
      // Volume labels carry this bit, and so do the pieces of long names; both are dropped below.
      if (a & 0x08) {
        it.Attributes |= fsaNotListed;
      } else if (a & 0x10) {
        it.Attributes |= fsaDirectory;
        it.Size = 0;
      } else if (a & 0x20) {
        it.Attributes |= fsaArchive;
      }
      if (it.Attributes & fsaNotListed) continue;
      std::vector<std::string> letters;
      if (it.Attributes & fsaReadOnly) letters.push_back("R");
      if (it.Attributes & fsaArchive) letters.push_back("A");
      if (it.Attributes & fsaHidden) letters.push_back("H");
      if (it.Attributes & fsaSystem) letters.push_back("S");
      if (it.Attributes & fsaDeleted) letters.push_back("D");
      it.AttrText = Join(letters);
      if (it.Attributes & fsaDeleted)
        deleted.push_back(it);
      else if (it.Attributes & fsaDirectory)
        dirs.push_back(it);
      else
        files.push_back(it);
    }
    for (auto* pass : {&dirs, &files, &deleted}) Items.insert(Items.end(), pass->begin(), pass->end());
  }
  return true;
}

int64_t tFileSystem_FAT12::GetDirectoryPosition(int32_t Index) {
  if (Index == -1) return ParseBootSector() ? RootOffset : 0;
  int64_t at;
  if (!ItemEntry(Index, at)) return 0;
  // Offset 1Ah of an entry holds the first cluster. A bad cluster gives 0, which EnterDirectory
  // refuses.
  uint32_t c = host::GetLE16(Image + at + 0x1A);
  if (!ClusterInImage(c)) return 0;
  return ClusterOffset(c);
}

bool tFileSystem_FAT12::ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, bool Wipe,
                                     bool Free, int64_t& ASize) {
  ASize = 0;
  int64_t at;
  if (!ItemEntry(Index, at)) return false;
  const uint8_t* e = Image + at;
  const bool deleted = e[0] == 0xE5;
  // A deleted entry's clusters may belong to a live file by now: never free or wipe them.
  if (deleted && (Wipe || Free)) return true;
  // Freeing a directory would orphan what it holds.
  if ((e[0x0B] & 0x10) && (Wipe || Free)) return false;
  int64_t left = (e[0x0B] & 0x10) ? 0 : int64_t(host::GetLE32(e + 0x1C));
  uint32_t first = host::GetLE16(e + 0x1A);
  // A chain that stops short of the file's size (a free or out-of-range entry, or one that
  // comes back on itself) still holds what it holds: the file lists, exports and erases as
  // those bytes, so that a damaged file can at least be removed.
  std::vector<uint32_t> clusters;
  // Erasing sets the chain's FAT entries to 0, so it can no longer be followed, and at most the
  // first cluster of a deleted file is given.
  if (deleted) {
    if (InRange(first)) clusters.push_back(first);
  } else {
    bool looped;
    clusters = Chain(first, looped);
  }
  // Check the whole walk before changing anything.
  std::vector<std::pair<uint32_t, int64_t>> plan;
  // With 1024-byte clusters a file of 2500 bytes is planned as 1024, 1024 and 452. When freeing,
  // the walk goes on past the size with parts of zero bytes, so surplus clusters of the chain are
  // released as well.
  for (uint32_t c : clusters) {
    if (left <= 0 && !Free) break;
    if (!ClusterInImage(c)) return false;
    int64_t n = std::min<int64_t>(ClusterBytes, std::max<int64_t>(left, 0));
    plan.emplace_back(c, n);
    left -= n;
  }
  if (Buffer) Buffer->clear();
  for (auto [c, n] : plan) {
    int64_t off = ClusterOffset(c);
    // The copy must come before the wipe, which clears the whole cluster and not just the file's
    // part of it.
    if (Buffer) Buffer->insert(Buffer->end(), Image + off, Image + off + n);
    if (Wipe) std::memset(Image + off, 0, size_t(ClusterBytes));
    if (Free) SetFAT(c, 0);
    ASize += n;
  }
  return true;
}

bool tFileSystem_FAT12::MarkErased(int32_t Index, bool Wipe) {
  int64_t at;
  if (!ItemEntry(Index, at)) return false;
  uint8_t* e = Image + at;
  if (e[0] == 0xE5) return true;
  // E5h, never 00h: a zero first byte ends the directory for every reader.
  if (Wipe) std::memset(e, 0, 32);
  e[0] = 0xE5;
  return true;
}

bool tFileSystem_FAT12::WriteFile(const tFileSystemItemInfo& Info, const uint8_t* Data) {
  if (!Image || !BPBFound || Info.Size < 0 || (Info.Size > 0 && !Data)) return false;
  std::string name = host::UpperCase(Info.Name).substr(0, 8);
  std::string ext = Info.Ext;
  if (!ext.empty() && ext[0] == '.') ext = ext.substr(1);
  ext = host::UpperCase(ext).substr(0, std::min<size_t>(3, ext.size()));
  if (host::Trim(name, " ").empty()) return false;
  // The names are already cut to 8 and 3 characters here, so LONGNAME2 is refused when LONGNAME is
  // listed. An existing file is not overwritten.
  for (const tFileSystemItemInfo& it : Items) {
    if (it.Attributes & (fsaDeleted | fsaNotListed)) continue;
    std::string e2 = it.Ext.empty() ? "" : host::UpperCase(it.Ext.substr(1));
    if (host::UpperCase(it.Name) == host::Trim(name, " ") && e2 == host::Trim(ext, " ")) return false;
  }

  // Plan everything first: a failed import changes nothing.
  int64_t slot = -1;
  for (int64_t s : Slots)
    if (Image[s] == 0x00 || Image[s] == 0xE5) {
      slot = s;
      break;
    }
  const uint32_t dirCluster = CurrentCluster();
  // 2500 bytes need three clusters of 1024. An empty file needs none, and its entry gets 0 as the
  // first cluster.
  const int64_t needed = Info.Size == 0 ? 0 : (Info.Size + ClusterBytes - 1) / ClusterBytes;
  const bool grow = slot < 0;
  if (grow && dirCluster == 0) return false;  // the root does not grow
  std::vector<uint32_t> free;
  // A directory that has to grow needs one cluster more. Too few free ones end the import before
  // anything is written.
  for (uint32_t c = 2; c <= uint32_t(ClusterLimit) && int64_t(free.size()) < needed + (grow ? 1 : 0); c++)
    if (GetFAT(c) == 0 && ClusterInImage(c)) free.push_back(c);
  if (int64_t(free.size()) < needed + (grow ? 1 : 0)) return false;

  const uint32_t eoc = EndMarker | 0x0F;
  size_t next = 0;
  if (grow) {
    bool looped;
    std::vector<uint32_t> chain = Chain(dirCluster, looped);
    if (chain.empty() || looped) return false;
    uint32_t c = free[next++];
    // Zeroed so that the other entries of the new directory cluster read as unused; old file data
    // would be listed as names.
    std::memset(Image + ClusterOffset(c), 0, size_t(ClusterBytes));
    SetFAT(chain.back(), c);
    SetFAT(c, eoc);
    slot = ClusterOffset(c);
  }
  uint32_t start = 0, prev = 0;
  int64_t done = 0;
  for (int64_t k = 0; k < needed; k++) {
    uint32_t c = free[next++];
    int64_t n = std::min<int64_t>(ClusterBytes, Info.Size - done);
    std::memcpy(Image + ClusterOffset(c), Data + done, size_t(n));
    // For 2500 bytes the last cluster gets 452 bytes of data and 572 zeros, so no earlier content
    // stays behind the file.
    if (n < ClusterBytes) std::memset(Image + ClusterOffset(c) + n, 0, size_t(ClusterBytes - n));
    done += n;
    // Cluster numbers start at 2, so 0 can mean that there is no cluster before this one. Each new
    // cluster is then marked as the end until the next round links it on.
    if (prev) SetFAT(prev, c);
    else start = c;
    SetFAT(c, eoc);
    prev = c;
  }
  uint8_t* e = Image + slot;
  std::memset(e, 0, 32);
  // The padding relies on the cuts above: a name longer than 8 would make the unsigned subtraction
  // wrap.
  std::string n8 = name + std::string(8 - name.size(), ' ');
  std::string e3 = ext + std::string(3 - ext.size(), ' ');
  std::memcpy(e, n8.data(), 8);
  std::memcpy(e + 8, e3.data(), 3);
  if (e[0] == 0xE5) e[0] = 0x05;
  host::PutLE16(e + 0x1A, start);
  // The 32-bit size is stored as two halves, the low one first: 70000 becomes 1170h and 0001h.
  host::PutLE16(e + 0x1C, uint32_t(Info.Size) & 0xFFFF);
  host::PutLE16(e + 0x1E, uint32_t(Info.Size >> 16) & 0xFFFF);
  return true;
}

bool tFileSystem_FAT12::Close() {
  // Must run before the base class's Close, which drops the image pointer. The bounds test keeps
  // the copy inside the image.
  if (Image && BPBFound && FAT2 >= 0 && FAT2 + FATBytes <= Size)
    std::memmove(Image + FAT2, Image + FAT1, size_t(FATBytes));
  BPBFound = false;
  Slots.clear();
  ChainMarks.clear();
  return tFileSystem::Close();
}
