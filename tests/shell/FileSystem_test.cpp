// The disk manager's file systems on images built here: listing, subdirectories, import,
// erase, and crafted images that must fail cleanly.
#include "shell/FileSystem.h"

#include <gtest/gtest.h>

#include "DiskImages.h"
#include "machine/FAT_BootSector.h"
#include "machine/FDC.h"

using testsupport::Pattern;
using testsupport::PutWord;

namespace {

// The defaults describe a 1.44 MB floppy: 2880 sectors of 512 bytes with one sector per cluster.
// The helpers below derive their offsets from this structure, so a test that changes a field
// before MakeFat must pass the same structure to them afterwards.
struct tFatLayout {
  uint16_t Total = 2880, Spt = 18, Heads = 2, RootEntries = 224, Spf = 9, Reserved = 1;
  uint8_t Spc = 1, Fats = 2, Media = 0xF0;
  size_t At = 0;  // boot sector offset
};

// A freshly formatted FAT image.
std::vector<uint8_t> MakeFat(const tFatLayout& L, size_t Extra = 0) {
  // Extra adds bytes after the last sector without changing the total in the boot sector, so an
  // image can be longer than the disk it describes.
  std::vector<uint8_t> img(L.At + size_t(L.Total) * 512 + Extra, 0);
  uint8_t* b = img.data() + L.At;
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::memcpy(b + 3, "QUORVANE", 8);
  b[0x0B] = 0x00, b[0x0C] = 0x02;
  b[0x0D] = L.Spc;
  b[0x0E] = uint8_t(L.Reserved), b[0x0F] = uint8_t(L.Reserved >> 8);
  b[0x10] = L.Fats;
  b[0x11] = uint8_t(L.RootEntries), b[0x12] = uint8_t(L.RootEntries >> 8);
  // Only the 16-bit total is written. The 32-bit field at 20h stays zero, which limits these
  // layouts to 65,535 sectors.
  b[0x13] = uint8_t(L.Total), b[0x14] = uint8_t(L.Total >> 8);
  b[0x15] = L.Media;
  b[0x16] = uint8_t(L.Spf), b[0x17] = uint8_t(L.Spf >> 8);
  b[0x18] = uint8_t(L.Spt), b[0x1A] = uint8_t(L.Heads);
  b[0x1FE] = 0x55, b[0x1FF] = 0xAA;
  for (int f = 0; f < L.Fats; f++) {
    uint8_t* fat = b + 512 * (L.Reserved + f * L.Spf);
    // Three bytes cover FAT12 entries 0 and 1, which are reserved. Every entry from cluster 2 on
    // stays zero, that is, free.
    fat[0] = L.Media, fat[1] = 0xFF, fat[2] = 0xFF;
  }
  return img;
}

// With the defaults the root starts at 512 * (1 + 2 * 9) = 9728 and the data at 9728 + 224 * 32 =
// 16896. Cluster 2 is the first one in the data area, so cluster n lies at DataOffset + 512 * (n -
// 2) when a cluster is one sector.
size_t RootOffset(const tFatLayout& L) { return L.At + 512 * (L.Reserved + L.Fats * L.Spf); }
size_t DataOffset(const tFatLayout& L) { return RootOffset(L) + size_t(L.RootEntries) * 32; }

// Name11 must supply at least 11 characters, name and extension padded with spaces and without a
// dot, because exactly 11 are copied. The slot is cleared first, so nothing of an earlier entry
// survives.
void PutDirEntry(uint8_t* E, const char* Name11, uint8_t Attr, uint16_t Cluster, uint32_t Size) {
  std::memset(E, 0, 32);
  std::memcpy(E, Name11, 11);
  E[0x0B] = Attr;
  E[0x1A] = uint8_t(Cluster), E[0x1B] = uint8_t(Cluster >> 8);
  for (int i = 0; i < 4; i++) E[0x1C + i] = uint8_t(Size >> (8 * i));
}

// Two 12-bit entries share three bytes, so each write keeps the neighbour's four bits. Entry 2
// starts at byte 3 and takes the low 12 bits of that word; entry 3 starts at byte 4 and takes the
// high 12, leaving the low nibble to entry 2. Every FAT copy gets the same value.
void SetFat12(std::vector<uint8_t>& Img, const tFatLayout& L, uint32_t N, uint32_t V) {
  for (int f = 0; f < L.Fats; f++) {
    uint8_t* fat = Img.data() + L.At + 512 * (L.Reserved + f * L.Spf);
    uint16_t w = uint16_t(fat[N * 3 / 2] | (fat[N * 3 / 2 + 1] << 8));
    w = (N & 1) ? uint16_t((w & 0xF) | (V << 4)) : uint16_t((w & 0xF000) | (V & 0xFFF));
    fat[N * 3 / 2] = uint8_t(w), fat[N * 3 / 2 + 1] = uint8_t(w >> 8);
  }
}

tFileSystemItemInfo Host(const std::string& Name, const std::string& Ext, size_t Size) {
  tFileSystemItemInfo i;
  i.Name = Name;
  i.Ext = Ext;
  i.Size = int64_t(Size);
  return i;
}

// Items come out in the file system's own order, and a trailing asterisk marks the deleted ones,
// so one comparison checks names, order and deletion together.
std::vector<std::string> Names(tFileSystem& Fs) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < Fs.Count(); i++) {
    tFileSystemItemInfo it;
    Fs.GetItem(i, it);
    v.push_back(it.Name + it.Ext + ((it.Attributes & fsaDeleted) ? "*" : ""));
  }
  return v;
}

}  // namespace

TEST(FatFileSystem, ImportListReadEraseAndClose) {
  tFatLayout L;
  auto img = MakeFat(L);
  // The file system works on img's own bytes, which is why the checks can look into img after each
  // call. The vector must not be resized or reallocated while fs is in use.
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  auto* fat = dynamic_cast<tFileSystem_FAT12*>(fs.get());
  ASSERT_NE(fat, nullptr);
  ASSERT_TRUE(fat->Valid);
  EXPECT_FALSE(fat->IsFAT16);
  EXPECT_EQ(fat->Heads, 2);
  // 2880 sectors / (18 per track * 2 heads) = 80.
  EXPECT_EQ(fat->Tracks, 80);
  EXPECT_EQ(fs->Count(), 0);
  EXPECT_EQ(fs->Selected, -1);

  auto a = Pattern(1500, 1), b = Pattern(10, 2);
  ASSERT_TRUE(fs->AddFile(Host("alpha", ".txt", a.size()), a.data()));
  ASSERT_TRUE(fs->AddFile(Host("Beta", "", b.size()), b.data()));
  ASSERT_TRUE(fs->AddFile(Host("empty", ".dat", 0), nullptr));
  // Names are compared after conversion to upper case, so this collides with "alpha.txt" although
  // the host name is spelt differently.
  EXPECT_FALSE(fs->AddFile(Host("ALPHA", ".TXT", 5), b.data()));  // name taken
  EXPECT_TRUE(fs->Modified);
  EXPECT_EQ(Names(*fs), (std::vector<std::string>{"ALPHA.TXT", "BETA", "EMPTY.DAT"}));
  tFileSystemItemInfo it;
  ASSERT_TRUE(fs->GetItem(0, it));
  EXPECT_EQ(it.Size, 1500);
  EXPECT_EQ(it.EntryIndex, 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(fs->ReadFile(back, 0));
  EXPECT_EQ(back, a);
  ASSERT_TRUE(fs->ReadFile(back, 2));
  EXPECT_TRUE(back.empty());
  // The empty file holds no cluster at all.
  EXPECT_EQ(img[RootOffset(L) + 64 + 0x1A], 0);

  // Erase without wipe: the chain is freed, the entry marked E5h, and shown as deleted.
  ASSERT_TRUE(fs->EraseFile(false, 0));
  EXPECT_EQ(img[RootOffset(L)], 0xE5);
  // The erased file was in slot 0 but is listed last: deleted items follow the live ones. Its
  // first letter is lost, as the E5h mark overwrites it.
  EXPECT_EQ(Names(*fs), (std::vector<std::string>{"BETA", "EMPTY.DAT", "\xE5LPHA.TXT*"}));
  ASSERT_TRUE(fs->GetItem(2, it));
  EXPECT_EQ(it.AttrText, "D");
  EXPECT_EQ(it.Size, 512);  // what is left to find: the first cluster
  // Erasing it again does nothing, even though a new file now takes its first cluster.
  auto c = Pattern(700, 3);
  ASSERT_TRUE(fs->AddFile(Host("GAMMA", ".BIN", c.size()), c.data()));  // takes the E5h slot
  EXPECT_EQ(img[RootOffset(L)], 'G');
  // This builds a deleted entry that shares its first cluster with the live GAMMA.BIN. Slots 3 and
  // 4 are still blank, so the search below finds it only if the directory scan goes on past blank
  // entries.
  PutDirEntry(&img[RootOffset(L) + 5 * 32], "\xE5LPHA   TXT", 0x20, img[RootOffset(L) + 0x1A], 1500);
  // The entry was written behind the file system's back, so the image is opened again to have the
  // directory read anew.
  ASSERT_TRUE(fs->Open(img.data(), int64_t(img.size())));
  auto before = img;
  int32_t del = -1;
  for (int32_t i = 0; i < fs->Count(); i++)
    if (fs->GetItem(i, it) && (it.Attributes & fsaDeleted)) del = i;
  ASSERT_GE(del, 0);
  // Erasing an already deleted item reports success but must not touch a byte, even with wiping
  // requested. Following its cluster number would free and zero GAMMA's data.
  EXPECT_TRUE(fs->EraseFile(true, del));
  EXPECT_EQ(img, before);
  int32_t gamma = -1;
  for (int32_t i = 0; i < fs->Count(); i++)
    if (fs->GetItem(i, it) && it.Name == "GAMMA") gamma = i;
  ASSERT_TRUE(fs->ReadFile(back, gamma));
  EXPECT_EQ(back, c);

  // Wipe: data zeroed, entry E5h with the rest zero, never a zero first byte.
  ASSERT_TRUE(fs->GetItem(1, it));
  ASSERT_EQ(it.Name, "BETA");
  // The low byte of the cluster number is enough here, since only a few clusters are in use on
  // this disk.
  const size_t betaData = DataOffset(L) + 512 * size_t(img[RootOffset(L) + 32 + 0x1A] - 2);
  // Without a non-zero byte beforehand, finding zero after the wipe would prove nothing.
  ASSERT_NE(img[betaData], 0);
  ASSERT_TRUE(fs->EraseFile(true, 1));
  EXPECT_EQ(img[betaData], 0);
  EXPECT_EQ(img[RootOffset(L) + 32], 0xE5);
  EXPECT_EQ(img[RootOffset(L) + 33], 0);

  // Close copies FAT 1 over FAT 2 (they are kept equal all along).
  const size_t fat1 = 512, fat2 = 512 * 10;
  EXPECT_EQ(0, std::memcmp(&img[fat1], &img[fat2], 9 * 512));
  EXPECT_TRUE(fs->Close());
  EXPECT_FALSE(fs->Valid);
}

TEST(FatFileSystem, SubdirectoriesAcrossClusters) {
  tFatLayout L;
  auto img = MakeFat(L);
  // SUB at cluster 2 with "." and "..".
  PutDirEntry(&img[RootOffset(L)], "SUB        ", 0x10, 2, 0);
  SetFat12(img, L, 2, 0xFFF);
  PutDirEntry(&img[DataOffset(L)], ".          ", 0x10, 2, 0);
  // Cluster 0 in ".." stands for the root, which has no cluster number of its own.
  PutDirEntry(&img[DataOffset(L) + 32], "..         ", 0x10, 0, 0);
  PutDirEntry(&img[RootOffset(L) + 32], "FILE    TXT", 0x20, 0, 0);
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_TRUE(fs->Valid);
  EXPECT_EQ(Names(*fs), (std::vector<std::string>{"SUB", "FILE.TXT"}));
  tFileSystemItemInfo it;
  fs->GetItem(0, it);
  EXPECT_EQ(it.Attributes, fsaDirectory);
  fs->Select(0);
  ASSERT_TRUE(fs->EnterDirectory(false));
  EXPECT_EQ(fs->Depth, 1);
  ASSERT_EQ(fs->Count(), 1);
  fs->GetItem(0, it);
  EXPECT_EQ(it.Name, "..");
  // "." is dropped from the listing, while ".." stays as a way back. It carries the not-listed
  // flag and the index -1, so it cannot be mistaken for an entry that may be erased.
  EXPECT_EQ(it.Attributes, fsaDirectory | fsaNotListed);
  EXPECT_EQ(it.EntryIndex, -1);

  // 16 entries a cluster: 20 files make the directory grow by a cluster.
  for (int i = 0; i < 20; i++) {
    // Length and seed both depend on i, so a read that lands on a neighbouring file is noticed.
    // F19 is therefore 119 bytes with seed 19.
    auto d = Pattern(100 + i, uint32_t(i));
    ASSERT_TRUE(fs->AddFile(Host("F" + std::to_string(i), ".DAT", d.size()), d.data())) << i;
  }
  ASSERT_EQ(fs->Count(), 21);
  // A file whose entry lies in the second cluster reads, erases and marks inside the chain.
  int32_t last = -1;
  for (int32_t i = 0; i < fs->Count(); i++)
    if (fs->GetItem(i, it) && it.Name == "F19") last = i;
  ASSERT_GE(last, 0);
  // The two dot entries take slots 0 and 1, so F19 goes to slot 21. The first cluster ends at slot
  // 15.
  EXPECT_GE(it.EntryIndex, 16);
  std::vector<uint8_t> back;
  ASSERT_TRUE(fs->ReadFile(back, last));
  EXPECT_EQ(back, Pattern(119, 19));
  // A copy of the directory's first cluster. If the erase computed the entry's place from the
  // start of the directory without following the chain, or used the slot number modulo 16, the
  // mark would go elsewhere than the second cluster; the comparison catches one that lands here.
  auto firstCluster = std::vector<uint8_t>(img.begin() + long(DataOffset(L)),
                                           img.begin() + long(DataOffset(L)) + 512);
  ASSERT_TRUE(fs->EraseFile(false, last));
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + long(DataOffset(L)),
                                 img.begin() + long(DataOffset(L)) + 512),
            firstCluster);
  EXPECT_EQ(Names(*fs).back().back(), '*');

  int32_t sel = -1;
  ASSERT_TRUE(fs->LeaveDirectory(sel));
  // Leaving reports the index of the directory just left, so the caller can select it again in the
  // parent. At the root there is no parent and the call returns false.
  EXPECT_EQ(sel, 0);
  EXPECT_EQ(fs->Depth, 0);
  EXPECT_FALSE(fs->LeaveDirectory(sel));
  fs->Select(1);
  EXPECT_FALSE(fs->EnterDirectory(false));  // a file
  EXPECT_EQ(fs->Depth, 0);
}

TEST(FatFileSystem, FailedImportsChangeNothing) {
  tFatLayout L;
  // Sixteen entries make the root exactly one sector long, small enough to fill it below.
  L.RootEntries = 16;
  auto img = MakeFat(L);
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_TRUE(fs->Valid);
  auto* fat = dynamic_cast<tFileSystem_FAT12*>(fs.get());
  // The disk has 2880 - 1 - 18 - 1 = 2860 data clusters, numbered from 2 to 2861. ClusterLimit is
  // the last number, so one less is the count, and room is the whole data area in bytes.
  const size_t room = size_t(fat->ClusterLimit - 1) * 512;
  auto big = Pattern(room + 1, 1);
  auto before = img;
  EXPECT_FALSE(fs->AddFile(Host("BIG", "", big.size()), big.data()));
  // The comparison covers the whole image, so clusters claimed or an entry written before the
  // import ran out of space would have to be undone completely.
  EXPECT_EQ(img, before);
  ASSERT_TRUE(fs->AddFile(Host("BIG", "", room), big.data()));
  auto tiny = Pattern(1, 1);
  before = img;
  EXPECT_FALSE(fs->AddFile(Host("MORE", "", 1), tiny.data()));  // disk full
  EXPECT_EQ(img, before);
  ASSERT_TRUE(fs->EraseFile(false, 0));
  // Empty files take a directory slot but no cluster. The root fills up while the data area stays
  // free, so the next failure can only come from the missing slot. The root has a fixed size and
  // cannot grow as a subdirectory does.
  for (int i = 0; i < 16; i++) ASSERT_TRUE(fs->AddFile(Host("E" + std::to_string(i), "", 0), nullptr));
  before = img;
  EXPECT_FALSE(fs->AddFile(Host("ONE", "", 1), tiny.data()));  // the root is full
  EXPECT_EQ(img, before);
}

TEST(FatFileSystem, NamesAndKinds) {
  // E5h as a first name byte is stored as 05h and listed as E5h again.
  tFatLayout L;
  auto img = MakeFat(L);
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  auto d = Pattern(3, 1);
  ASSERT_TRUE(fs->AddFile(Host("\xE5xy", ".com", 3), d.data()));
  // A stored E5h would mark the entry as deleted, so 05h takes its place on disk.
  EXPECT_EQ(img[RootOffset(L)], 0x05);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&img[RootOffset(L) + 1]), 10), "XY     COM");
  tFileSystemItemInfo it;
  fs->GetItem(0, it);
  EXPECT_EQ(it.Name, "\xE5XY");
  EXPECT_EQ(it.Attributes & fsaDeleted, 0);

  // A boot sector at 2200h.
  tFatLayout at;
  at.At = 0x2200;
  auto shifted = MakeFat(at);
  auto fs2 = OpenFileSystem(shifted.data(), int64_t(shifted.size()));
  ASSERT_TRUE(fs2->Valid);
  // The boot sector is found away from the start of the image, and the offset is kept because the
  // FAT, root and data positions are counted from it.
  EXPECT_EQ(dynamic_cast<tFileSystem_FAT12*>(fs2.get())->BootOffset, 0x2200);

  // FAT16 by the cluster count: 20,741 sectors in one-sector clusters is FAT16, in
  // eight-sector clusters FAT12.
  tFatLayout f16;
  // Reserved, FAT and root sectors come to 1 + 162 + 32 = 195, leaving 20,546 clusters. FAT12 ends
  // at 4084 clusters, so this is FAT16.
  f16.Total = 20741, f16.Media = 0xF8, f16.Spf = 81, f16.Spt = 63, f16.Heads = 16, f16.RootEntries = 512;
  auto i16 = MakeFat(f16);
  auto fs3 = OpenFileSystem(i16.data(), int64_t(i16.size()));
  ASSERT_TRUE(fs3->Valid);
  EXPECT_TRUE(dynamic_cast<tFileSystem_FAT12*>(fs3.get())->IsFAT16);
  tFatLayout f12 = f16;
  // Now 1 + 16 + 32 = 49 sectors are taken, and the remaining 20,692 make 2586 clusters of eight
  // sectors, well within FAT12. The disk is as large as before; the cluster count alone decides.
  f12.Spc = 8, f12.Spf = 8;
  auto i12 = MakeFat(f12);
  auto fs4 = OpenFileSystem(i12.data(), int64_t(i12.size()));
  ASSERT_TRUE(fs4->Valid);
  EXPECT_FALSE(dynamic_cast<tFileSystem_FAT12*>(fs4.get())->IsFAT16);

  // Attribute letters.
  PutDirEntry(&img[RootOffset(L) + 32], "ATTR    SYS", 0x27, 0, 0);
  PutDirEntry(&img[RootOffset(L) + 64], "LABEL      ", 0x08, 0, 0);
  auto fs5 = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_EQ(fs5->Count(), 2);
  fs5->GetItem(1, it);
  EXPECT_EQ(it.AttrText, "R,A,H,S");
  EXPECT_EQ(it.Attributes, fsaReadOnly | fsaArchive | fsaHidden | fsaSystem);
}

TEST(CPMFileSystem, ListImportEraseClear) {
  auto img = testsupport::Korvet800.Blank();
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_NE(dynamic_cast<tFileSystem_CPM*>(fs.get()), nullptr);
  ASSERT_TRUE(fs->Valid);
  auto a = Pattern(5000, 1);
  ASSERT_TRUE(fs->AddFile(Host("game", ".com", a.size()), a.data()));
  ASSERT_TRUE(fs->AddFile(Host("notes", ".txt", 10), a.data()));
  EXPECT_FALSE(fs->AddFile(Host("GAME", ".COM", 10), a.data()));
  EXPECT_EQ(Names(*fs), (std::vector<std::string>{"GAME.COM", "NOTES.TXT"}));
  tFileSystemItemInfo it;
  fs->GetItem(0, it);
  // CP/M counts length in records of 128 bytes: 5000 bytes need 40 records, or 5120. The bytes
  // read back therefore run past the original, and only its first 5000 are compared.
  EXPECT_EQ(it.Size, 5120);
  EXPECT_EQ(it.AttrText, "-");
  std::vector<uint8_t> back;
  ASSERT_TRUE(fs->ReadFile(back, 0));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), back.begin()));

  // User 3 and the archive bit: the archive bit alone does not make a file deleted.
  const size_t dir = 4 * 5120;
  // The first byte of a CP/M entry is the user number.
  img[dir] = 3;
  // The archive flag is the top bit of the last extension character, byte 11 of the entry.
  // GAME.COM fits into a single entry, so the second one belongs to NOTES.TXT.
  img[dir + 32 + 11] |= 0x80;
  fs->ReadDirectory(true);
  ASSERT_TRUE(fs->Open(img.data(), int64_t(img.size())));
  fs->GetItem(0, it);
  EXPECT_EQ(it.AttrText, "U3");
  fs->GetItem(1, it);
  EXPECT_EQ(it.AttrText, "A");
  EXPECT_EQ(it.Attributes, fsaArchive);
  ASSERT_TRUE(fs->ReadFile(back, 1));
  EXPECT_EQ(back.size(), 128u);

  ASSERT_TRUE(fs->EraseFile(true, 1));
  // Unlike on FAT, an erased CP/M file leaves the listing altogether instead of staying as a
  // deleted item.
  EXPECT_EQ(Names(*fs), (std::vector<std::string>{"GAME.COM"}));
  ASSERT_TRUE(fs->ClearDisk(false, true));
  EXPECT_EQ(fs->Count(), 0);
  EXPECT_EQ(img[dir], 0xE5);
  EXPECT_TRUE(fs->Close());
}

TEST(FileSystem, NothingRecognised) {
  std::vector<uint8_t> junk(4096, 0x33);
  // Opening returns an object even when no file system is recognised or there is no image, so
  // callers test Valid rather than the pointer. Its operations then fail quietly, and GetItem sets
  // the size to -1.
  auto fs = OpenFileSystem(junk.data(), int64_t(junk.size()));
  EXPECT_FALSE(fs->Valid);
  EXPECT_EQ(fs->Count(), 0);
  tFileSystemItemInfo it;
  EXPECT_FALSE(fs->GetItem(0, it));
  EXPECT_EQ(it.Size, -1);
  EXPECT_FALSE(fs->AddFile(Host("A", "", 1), junk.data()));
  EXPECT_FALSE(fs->ClearDisk(true, true));
  EXPECT_FALSE(OpenFileSystem(nullptr, 0)->Valid);
}

TEST(FatHostile, CraftedImagesFailCleanly) {
  tFatLayout L;
  struct Case {
    const char* What;
    // A plain function pointer is enough because the lambdas capture nothing. The layout has its
    // boot sector at offset 0, so they index the image with boot sector offsets directly.
    void (*Patch)(std::vector<uint8_t>&, const tFatLayout&);
    bool Opens;
  };
  // The first seven cases break the boot sector and must be refused. The others keep it intact and
  // damage directory entries or chains, so the disk opens and the harm has to be contained later.
  // A root of FFFFh entries, for example, needs 2 MB on a 1.44 MB image.
  const Case cases[] = {
      {"zero sectors per cluster", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x0D] = 0; }, false},
      {"zero bytes per sector", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x0B] = i[0x0C] = 0; }, false},
      {"odd bytes per sector", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x0B] = 3; }, false},
      {"zero sectors per track", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x18] = 0; }, false},
      {"zero sectors per FAT", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x16] = 0; }, false},
      {"FAT past the image", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x16] = 0xFF, i[0x17] = 0x7F; }, false},
      {"root past the image", [](std::vector<uint8_t>& i, const tFatLayout&) { i[0x11] = i[0x12] = 0xFF; }, false},
      {"looping file chain",
       [](std::vector<uint8_t>& i, const tFatLayout& l) {
         PutDirEntry(&i[RootOffset(l)], "LOOP    BIN", 0x20, 2, 100000);
         SetFat12(i, l, 2, 3);
         SetFat12(i, l, 3, 2);
       },
       true},
      {"looping directory chain",
       [](std::vector<uint8_t>& i, const tFatLayout& l) {
         PutDirEntry(&i[RootOffset(l)], "DIR        ", 0x10, 2, 0);
         SetFat12(i, l, 2, 3);
         SetFat12(i, l, 3, 2);
       },
       true},
      {"entries pointing past the image",
       [](std::vector<uint8_t>& i, const tFatLayout& l) {
         // The disk has 2847 clusters, so FF0h and FEEh lie beyond the last one. HUGE starts at a
         // real cluster but claims nearly 4 GB with a chain of one.
         PutDirEntry(&i[RootOffset(l)], "FAR     BIN", 0x20, 0xFF0, 5000);
         PutDirEntry(&i[RootOffset(l) + 32], "FARDIR     ", 0x10, 0xFEE, 0);
         PutDirEntry(&i[RootOffset(l) + 64], "HUGE    BIN", 0x20, 2, 0xFFFFFFFF);
         SetFat12(i, l, 2, 0xFFF);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto img = MakeFat(L);
    c.Patch(img, L);
    // The cuts leave the whole image, half of it, the boot sector with a scrap of the FAT, and
    // less than one boot sector.
    for (size_t cut : {img.size(), img.size() / 2, size_t(600), size_t(100)}) {
      SCOPED_TRACE(cut);
      // A separate vector of exactly the cut length is used, so an access past its end leaves the
      // allocation instead of landing in the rest of img.
      std::vector<uint8_t> part(img.begin(), img.begin() + long(cut));
      auto fs = OpenFileSystem(part.data(), int64_t(part.size()));
      // Only the complete image has a fixed outcome. A shortened one may be taken or refused, but
      // whatever opens must keep within its bounds.
      if (cut == img.size()) {
        EXPECT_EQ(fs->Valid, c.Opens);
      }
      if (!fs->Valid) continue;
      for (int32_t i = 0; i < fs->Count(); i++) {
        tFileSystemItemInfo it;
        fs->GetItem(i, it);
        EXPECT_LE(it.Size, int64_t(part.size()));
        std::vector<uint8_t> back;
        fs->ReadFile(back, i);
        EXPECT_LE(back.size(), part.size());
        fs->Select(i);
        if (fs->EnterDirectory(false)) {
          auto d = Pattern(3000, 1);
          // Whether the import succeeds is left open here and below. What counts is that it
          // returns, without running round a looping directory chain or writing outside the image.
          fs->AddFile(Host("IN", ".DIR", d.size()), d.data());
          int32_t s;
          fs->LeaveDirectory(s);
        }
      }
      auto d = Pattern(2000, 2);
      fs->AddFile(Host("NEW", ".BIN", d.size()), d.data());
      fs->ClearDisk(true, false);
      fs->Close();
    }
  }
  // A looping chain reads as far as it comes back on itself.
  auto img = MakeFat(L);
  // Index 7 is the looping file chain, so a case inserted before it in the table would shift this.
  cases[7].Patch(img, L);
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  std::vector<uint8_t> back;
  EXPECT_TRUE(fs->ReadFile(back, 0));
  // Clusters 2 and 3 are read once each, 2 * 512 bytes, although the entry claims 100,000.
  EXPECT_EQ(back.size(), 1024u);
}

TEST(FatBootSector, TheDriveAndTheDiskManagerTakeTheSameDisks) {
  // A 1.44 MB layout one sector longer than the size table knows, so that the drive reads its
  // geometry from the boot sector as the disk manager does.
  struct Case {
    const char* What;
    void (*Patch)(uint8_t* Boot);
    bool Taken;
  };
  // Sizes must be a power of two within limits: 256 passes, 500 is no power of two, and 64 and
  // 8192 fall outside. The bytes 40h, 0Bh in the 32-bit total give 0B40h = 2880, the same as the
  // 16-bit field held before.
  const Case cases[] = {
      {"as formatted", [](uint8_t*) {}, true},
      {"hard disk media F8h", [](uint8_t* b) { b[0x15] = 0xF8; }, true},
      {"one FAT", [](uint8_t* b) { b[0x10] = 1; }, true},
      {"256-byte sectors", [](uint8_t* b) { b[0x0C] = 1; }, true},
      {"total in the 32-bit field", [](uint8_t* b) { b[0x13] = b[0x14] = 0, b[0x20] = 0x40, b[0x21] = 0x0B; }, true},
      {"no total: what the image holds", [](uint8_t* b) { b[0x13] = b[0x14] = 0; }, true},
      {"three FATs", [](uint8_t* b) { b[0x10] = 3; }, false},
      {"four FATs", [](uint8_t* b) { b[0x10] = 4; }, false},
      {"unknown media", [](uint8_t* b) { b[0x15] = 0xFA; }, false},
      {"500-byte sectors", [](uint8_t* b) { b[0x0B] = 0xF4, b[0x0C] = 0x01; }, false},
      {"8192-byte sectors", [](uint8_t* b) { b[0x0B] = 0, b[0x0C] = 0x20; }, false},
      {"64-byte sectors", [](uint8_t* b) { b[0x0B] = 64, b[0x0C] = 0; }, false},
      {"zero sectors per cluster", [](uint8_t* b) { b[0x0D] = 0; }, false},
      {"zero reserved sectors", [](uint8_t* b) { b[0x0E] = 0; }, false},
      {"zero heads with media F0h", [](uint8_t* b) { b[0x1A] = 0; }, false},
  };
  tFatLayout L;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto img = MakeFat(L, 512);
    c.Patch(img.data());
    tFATBootSector boot;
    EXPECT_EQ(FATParseBootSector(img.data(), int64_t(img.size()), 0, boot), c.Taken);
    tFDC_Drive drive;
    // Loading succeeds for every case, because a drive accepts an image whose boot sector it
    // cannot use. Only GeometryKnown tells whether the layout was taken.
    ASSERT_TRUE(drive.LoadImage(img.data(), int64_t(img.size()), ""));
    EXPECT_EQ(drive.GeometryKnown, c.Taken);
    // The file system is opened on the drive's own data, as the parser, the drive and the disk
    // manager must agree on each disk.
    auto fs = OpenFileSystem(drive.GetData(), drive.GetSize());
    EXPECT_EQ(fs->Valid, c.Taken);
    EXPECT_EQ(dynamic_cast<tFileSystem_FAT12*>(fs.get()) != nullptr, c.Taken);
  }
}

TEST(FatFileSystem, BrokenChainsListExportAndEraseWhatTheyHold) {
  tFatLayout L;
  struct Case {
    const char* What;
    uint32_t Size;
    uint16_t First;
    std::vector<std::pair<uint16_t, uint16_t>> Fat;  // cluster, entry
    std::vector<uint16_t> Held;                       // the clusters the file comes out of
  };
  // The expected content is what the clusters in Held contain, cut to the size in the entry. The
  // whole chain holds 1024 bytes and gives 700; a chain that breaks after cluster 3 gives 1024 of
  // the claimed 3000. A cluster counts once it is reached, even if its own entry is free or
  // invalid.
  const Case cases[] = {
      {"whole chain", 700, 2, {{2, 3}, {3, 0xFFF}}, {2, 3}},
      {"free entry inside the chain", 3000, 2, {{2, 3}, {3, 0}}, {2, 3}},
      {"free entry at the first cluster", 3000, 2, {{2, 0}}, {2}},
      {"entry beyond the clusters", 3000, 2, {{2, 0xFF0}}, {2}},
      {"bad-cluster mark", 3000, 2, {{2, 0xFF7}}, {2}},
      {"chain coming back on itself", 100000, 2, {{2, 3}, {3, 2}}, {2, 3}},
      {"first cluster beyond the clusters", 5000, 0xFF0, {}, {}},
      {"no first cluster", 100, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto img = MakeFat(L);
    PutDirEntry(&img[RootOffset(L)], "DAMAGED BIN", 0x20, c.First, c.Size);
    for (auto [n, v] : c.Fat) SetFat12(img, L, n, v);
    std::vector<uint8_t> held;
    for (uint16_t n : c.Held) {
      const size_t at = DataOffset(L) + 512 * size_t(n - 2);
      // Each cluster starts with a different value, 14 for cluster 2 and 21 for cluster 3, so
      // clusters read in the wrong order do not compare equal.
      for (size_t k = 0; k < 512; k++) img[at + k] = uint8_t(n * 7 + k);
      held.insert(held.end(), img.begin() + long(at), img.begin() + long(at + 512));
    }
    held.resize(std::min<size_t>(held.size(), c.Size));

    auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
    ASSERT_TRUE(fs->Valid);
    tFileSystemItemInfo it;
    ASSERT_TRUE(fs->GetItem(0, it));
    EXPECT_EQ(it.Size, int64_t(held.size()));
    std::vector<uint8_t> back;
    // A damaged chain is no read error: what could be reached is returned, down to nothing when
    // the first cluster is unusable.
    EXPECT_TRUE(fs->ReadFile(back, 0));
    EXPECT_EQ(back, held);
    ASSERT_TRUE(fs->EraseFile(false, 0));
    EXPECT_EQ(img[RootOffset(L)], 0xE5);
    auto* fat = dynamic_cast<tFileSystem_FAT12*>(fs.get());
    for (uint16_t n : c.Held) {
      // This reads the entry back by the packing SetFat12 uses. The clusters of a broken chain
      // must be free as well after the erase, or they would be lost to the disk.
      const uint8_t* f = &img[size_t(fat->FAT1) + n * 3 / 2];
      const uint16_t w = uint16_t(f[0] | (f[1] << 8));
      EXPECT_EQ((n & 1) ? (w >> 4) : (w & 0xFFF), 0) << "cluster " << n;
    }
  }
}

namespace {

// What a listing shows of every item, sizes worked out.
std::vector<std::string> Listing(tFileSystem& Fs) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < Fs.Count(); i++) {
    tFileSystemItemInfo it;
    Fs.GetItem(i, it);
    v.push_back(it.Name + it.Ext + " " + std::to_string(it.Size) + " " + it.AttrText + " " +
                std::to_string(it.EntryIndex));
  }
  return v;
}

// The same directory as a freshly opened file system lists it: entered by the same items.
std::vector<std::string> FreshListing(std::vector<uint8_t>& Img, const std::vector<int32_t>& Path) {
  auto fs = OpenFileSystem(Img.data(), int64_t(Img.size()));
  for (int32_t sel : Path) {
    fs->Select(sel);
    if (!fs->EnterDirectory(false)) return {"cannot enter"};
  }
  return Listing(*fs);
}

}  // namespace

TEST(FatFileSystem, ListingsAfterChangesEqualAFreshLook) {
  // A subdirectory two clusters long with live, erased and crafted entries.
  tFatLayout L;
  auto img = MakeFat(L);
  PutDirEntry(&img[RootOffset(L)], "SUB        ", 0x10, 2, 0);
  SetFat12(img, L, 2, 3);
  SetFat12(img, L, 3, 0xFFF);
  const size_t sub = DataOffset(L);
  PutDirEntry(&img[sub], ".          ", 0x10, 2, 0);
  PutDirEntry(&img[sub + 32], "..         ", 0x10, 0, 0);
  // Slots 2 to 27 get one cluster each, 12 to 37. From FILE06 on the entry claims more than 512
  // bytes, so its size and its chain disagree.
  for (int i = 2; i < 28; i++) {
    char name[12];
    std::snprintf(name, sizeof name, "FILE%02d  DAT", i);
    PutDirEntry(&img[sub + 32 * size_t(i)], name, 0x20, uint16_t(10 + i), uint32_t(100 * i));
    SetFat12(img, L, uint32_t(10 + i), 0xFFF);
  }
  img[sub + 32 * 5] = 0xE5;                                    // erased
  SetFat12(img, L, 20, 0);                                     // FILE10's chain broken
  // LOOP starts at cluster 3, the directory's second cluster. When the directory grows, that chain
  // gets longer and so does LOOP's listed size, although its entry is untouched. A size remembered
  // from before would then differ from the fresh look.
  PutDirEntry(&img[sub + 32 * 28], "LOOP    BIN", 0x20, 3, 9000);  // runs into the directory

  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  fs->Select(0);
  ASSERT_TRUE(fs->EnterDirectory(false));
  const std::vector<int32_t> path{0};
  EXPECT_EQ(Listing(*fs), FreshListing(img, path));
  ASSERT_EQ(fs->Count(), 28);  // "..", 25 files, LOOP and the erased one

  // Imports that fill the directory's clusters and make it grow, erases inside both clusters.
  for (int i = 0; i < 8; i++) {
    auto d = Pattern(600 + 37 * size_t(i), uint32_t(i));
    ASSERT_TRUE(fs->AddFile(Host("NEW" + std::to_string(i), ".TXT", d.size()), d.data())) << i;
    EXPECT_EQ(Listing(*fs), FreshListing(img, path)) << i;
  }
  // These cover the first directory cluster, the second, the one added by growth, and a file whose
  // chain is broken.
  for (const char* name : {"FILE03", "FILE27", "NEW7", "FILE10"}) {
    int32_t at = -1;
    tFileSystemItemInfo it;
    for (int32_t i = 0; i < fs->Count(); i++)
      if (fs->GetItem(i, it) && it.Name == name && !(it.Attributes & fsaDeleted)) at = i;
    ASSERT_GE(at, 0) << name;
    ASSERT_TRUE(fs->EraseFile(false, at)) << name;
    EXPECT_EQ(Listing(*fs), FreshListing(img, path)) << name;
  }
}

TEST(FatFileSystem, AFullSizeRootLists) {
  // 65,535 root entries on a 4 MB FAT12 disk: all of them listed, each with its size.
  tFatLayout L;
  // The root takes 4096 sectors, which with 1 reserved and 24 FAT sectors leaves 4071 clusters,
  // just under the FAT12 limit of 4084.
  L.Total = 8192, L.RootEntries = 65535, L.Spf = 12, L.Spt = 32, L.Heads = 16;
  auto img = MakeFat(L);
  for (uint32_t i = 0; i < L.RootEntries; i++) {
    char name[12];
    // Eight characters and three spaces fill the 11 bytes, with one left for the terminator. The
    // extension then replaces the spaces.
    std::snprintf(name, sizeof name, "F%07u   ", i);
    std::memcpy(name + 8, "BIN", 3);
    // Every entry names one of the disk's clusters, without a chain.
    PutDirEntry(&img[RootOffset(L) + 32 * size_t(i)], name, 0x20, uint16_t(2 + i % 3000), i % 512);
  }
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_TRUE(fs->Valid);
  ASSERT_EQ(fs->Count(), 65535);
  // A step of 4099 samples 16 items spread over the list. Entry 4099 must be F0004099 with 4099 %
  // 512 = 3 bytes, which fits the single cluster it names.
  for (int32_t i = 0; i < fs->Count(); i += 4099) {
    tFileSystemItemInfo it;
    ASSERT_TRUE(fs->GetItem(i, it));
    EXPECT_EQ(it.Name, "F" + std::string(7 - std::to_string(i).size(), '0') + std::to_string(i));
    EXPECT_EQ(it.Size, i % 512);
  }
}
