#pragma once
// The file systems inside a disk image that the disk manager shows and edits: CP/M images
// with the Korvet header, and FAT12/FAT16. Pure logic on an image in memory; the image is
// hostile input, so every structure read from it is bounded by the image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Attributes of a listed item.
enum : uint16_t {
  fsaSystem = 0x01,
  fsaHidden = 0x02,
  fsaArchive = 0x04,
  fsaDeleted = 0x10,
  fsaDirectory = 0x20,
  fsaReadOnly = 0x80,
  fsaNotListed = 0x100,
};

struct tFileSystemItemInfo {
  std::string Name;
  std::string Ext;
  std::string AttrText;
  uint16_t Attributes = 0;
  int64_t Size = -1;  // -1: not worked out yet
  int32_t Reserved1 = 0;
  int32_t Reserved2 = 0;
  int32_t EntryIndex = 0;  // FAT: entry number within its directory; -1 for ".."
};

class tFileSystem {
public:
  tFileSystem() = default;
  virtual ~tFileSystem() = default;
  tFileSystem(const tFileSystem&) = delete;
  tFileSystem& operator=(const tFileSystem&) = delete;

  virtual bool ReadDirectory(bool Root);
  virtual int64_t GetDirectoryPosition(int32_t Index);
  virtual bool WriteFile(const tFileSystemItemInfo& Info, const uint8_t* Data);
  virtual bool MarkErased(int32_t Index, bool Wipe);
  // Walks the item's data: copied to Buffer when given, wiped, and its space freed.
  virtual bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, bool Wipe, bool Free,
                            int64_t& Size);
  // Forgets the image; returns whether it was changed.
  virtual bool Close();

  bool Open(uint8_t* AImage, int64_t ASize);
  bool EnterDirectory(bool Root);
  bool LeaveDirectory(int32_t& ASelected);
  int32_t Count() const { return int32_t(Items.size()); }
  void Select(int32_t Index);
  // Index -1 is the selected item. False (and an empty record) out of range.
  bool GetItem(int32_t Index, tFileSystemItemInfo& Info);
  bool ReadFile(std::vector<uint8_t>& Buffer, int32_t Index);
  bool AddFile(const tFileSystemItemInfo& Info, const uint8_t* Data);
  bool EraseFile(bool Wipe, int32_t Index);
  bool ClearDisk(bool Root, bool Wipe);

  struct tLevel {
    int32_t Selected = -1;
    int64_t Position = 0;
  };
  uint16_t Depth = 0;
  std::vector<tLevel> DirStack;
  int32_t Selected = -1;
  std::vector<tFileSystemItemInfo> Items;
  bool Modified = false;
  uint8_t* Image = nullptr;
  int64_t Size = 0;
  bool Valid = false;

protected:
  bool ReadCurrent();
  int32_t Resolve(int32_t Index) const { return Index == -1 ? Selected : Index; }
};

class tFileSystem_CPM : public tFileSystem {
public:
  bool ReadDirectory(bool Root) override;
  int64_t GetDirectoryPosition(int32_t Index) override;
  bool WriteFile(const tFileSystemItemInfo& Info, const uint8_t* Data) override;
  bool MarkErased(int32_t Index, bool Wipe) override;
  bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, bool Wipe, bool Free,
                    int64_t& Size) override;
};

class tFileSystem_FAT12 : public tFileSystem {
public:
  bool ReadDirectory(bool Root) override;
  int64_t GetDirectoryPosition(int32_t Index) override;
  bool WriteFile(const tFileSystemItemInfo& Info, const uint8_t* Data) override;
  bool MarkErased(int32_t Index, bool Wipe) override;
  bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, bool Wipe, bool Free,
                    int64_t& Size) override;
  bool Close() override;

  int32_t Heads = 0, Tracks = 0, SectorsPerTrack = 0, BytesPerSector = 0;
  int32_t ClusterBytes = 0;
  int32_t ClusterLimit = 0;  // highest usable cluster number
  bool BPBFound = false;
  int64_t BootOffset = 0;
  int64_t FAT1 = 0, FAT2 = -1;  // offsets; -1 = no second FAT
  int32_t FATBytes = 0;
  int64_t RootOffset = 0;
  int32_t RootEntries = 0;
  int32_t EntriesPerCluster = 0;
  int64_t DataOffset = 0;
  bool IsFAT16 = false;
  uint32_t EndMarker = 0xFF8;

private:
  bool ParseBootSector();
  bool ParseAt(int64_t At);
  uint32_t GetFAT(uint32_t N) const;
  void SetFAT(uint32_t N, uint32_t Value);
  bool InRange(uint32_t N) const { return N >= 2 && N <= uint32_t(ClusterLimit); }
  int64_t ClusterOffset(uint32_t N) const { return DataOffset + int64_t(N - 2) * ClusterBytes; }
  bool ClusterInImage(uint32_t N) const {
    return InRange(N) && ClusterOffset(N) + ClusterBytes <= Size;
  }
  // Clusters of a chain, stopping where it leaves the range or comes back on itself.
  // Looped is set when it came back.
  std::vector<uint32_t> Chain(uint32_t First, bool& Looped) const;
  // The current directory: the first cluster, 0 for the root.
  uint32_t CurrentCluster() const;
  // Offsets of every entry slot of the current directory, in order, from the image.
  std::vector<int64_t> EntrySlots() const;
  int64_t EntryOffset(int32_t EntryIndex) const;
  bool ItemEntry(int32_t Index, int64_t& Offset) const;

  // The current directory's entry slots as read with it: every item's query looks its entry
  // up here instead of walking the directory's chain again.
  std::vector<int64_t> Slots;
  // The clusters a chain walk has passed, marked with the walk's number, so that finding a
  // loop costs no allocation per walk.
  mutable std::vector<uint32_t> ChainMarks;
  mutable uint32_t ChainWalk = 0;
};

// The file system that recognises the image; a bare, not valid tFileSystem when none does.
std::unique_ptr<tFileSystem> OpenFileSystem(uint8_t* Image, int64_t Size);
