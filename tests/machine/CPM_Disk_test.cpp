// The CP/M file system on Korvet images: header, listing, extents, writing, erasing, and
// crafted images that must fail cleanly.
#include "machine/CPM_Disk.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "DiskImages.h"

using testsupport::Korvet500;
using testsupport::Korvet800;
using testsupport::Pattern;

namespace {

// The directory follows the reserved tracks; on Korvet800 that is 4 * 5120 = byte 20480.
int64_t DirStart(const testsupport::tKorvetFormat& F) { return F.ReservedTracks * F.TrackBytes(); }

// Points into the image itself, so the pointer holds only while the vector keeps its buffer.
uint8_t* Entry(std::vector<uint8_t>& Img, const testsupport::tKorvetFormat& F, int I) {
  return Img.data() + DirStart(F) + 32 * I;
}

// Builds a directory entry by hand, so tests can set up layouts our writer would not produce.
// Name11 is the name padded to eight characters and the extension to three, without a dot. Nothing
// is checked here: the caller must keep to 16 one-byte or 8 two-byte block numbers.
void PutEntry(std::vector<uint8_t>& Img, const testsupport::tKorvetFormat& F, int I, uint8_t User,
              const char* Name11, int Extent, int Records, std::vector<int> Blocks) {
  uint8_t* e = Entry(Img, F, I);
  std::memset(e, 0, 32);
  e[0] = User;
  std::memcpy(e + 1, Name11, 11);
  // The extent number is split, five bits here and the rest in byte 14: extent 33 would give 1 and
  // 1.
  e[12] = uint8_t(Extent & 0x1F);
  e[14] = uint8_t(Extent >> 5);
  e[15] = uint8_t(Records);
  for (size_t k = 0; k < Blocks.size(); k++) {
    // Disks with wide block numbers store each in two bytes, low byte first, which halves the
    // blocks an entry can name.
    if (F.Wide()) {
      e[16 + 2 * k] = uint8_t(Blocks[k]);
      e[17 + 2 * k] = uint8_t(Blocks[k] >> 8);
    } else {
      e[16 + k] = uint8_t(Blocks[k]);
    }
  }
}

// Blocks are counted from the start of the directory, so the first ones hold the directory itself
// and file data comes after them.
uint8_t* Block(std::vector<uint8_t>& Img, const testsupport::tKorvetFormat& F, int B) {
  return Img.data() + DirStart(F) + int64_t(B) * F.BlockSize;
}

}  // namespace

// The one-pass listing gives every file exactly as the per-index query does.
static void ExpectListingMatchesFileInfo(const std::vector<uint8_t>& Img) {
  const int64_t n = int64_t(Img.size());
  std::vector<tCPMFileInfo> files;
  int32_t count = 0;
  // Compares the two results and does not demand success, so images that must be refused can be
  // passed in as well.
  ASSERT_EQ(CPMDiskListFiles(Img.data(), n, files), CPMDiskFileCount(Img.data(), n, count));
  ASSERT_EQ(int32_t(files.size()), count);
  for (int32_t k = 0; k < count; k++) {
    std::string name;
    int64_t size;
    uint32_t flags;
    ASSERT_TRUE(CPMDiskFileInfo(Img.data(), n, k, name, size, flags));
    EXPECT_EQ(files[size_t(k)].Name, name) << k;
    EXPECT_EQ(files[size_t(k)].Size, size) << name;
    EXPECT_EQ(files[size_t(k)].Flags, flags) << name;
  }
}

TEST(CPMDiskHeader, ChecksumAndDerivedValues) {
  auto img = Korvet800.Blank();
  tCPMDiskHeader h;
  ASSERT_TRUE(CPMDiskParseHeader(img.data(), int64_t(img.size()), h));
  EXPECT_EQ(h.SectorSize, 1024);
  EXPECT_EQ(h.Sides, 2);
  EXPECT_EQ(h.RecordBytes, 128);
  EXPECT_EQ(h.BlockSize, 2048);
  // The 819200 bytes less the 20480 before the directory leave 798720, or 390 blocks of 2048. That
  // is more than one byte can number, hence the wide block numbers.
  EXPECT_EQ(h.BlockCount, 390);
  EXPECT_TRUE(h.WideBlocks);
  EXPECT_EQ(h.DirStart, 4 * 5120);
  EXPECT_EQ(h.DirBlocks, 2);
  EXPECT_EQ(h.DiskBytes, 819200);
  EXPECT_TRUE(CPMDiskCheckHeader(img.data(), int64_t(img.size()), false));

  // Spoils the checksum byte alone. The strict check must now fail, while passing true accepts the
  // header all the same.
  img[0x1F]++;
  EXPECT_FALSE(CPMDiskCheckHeader(img.data(), int64_t(img.size()), false));
  EXPECT_TRUE(CPMDiskCheckHeader(img.data(), int64_t(img.size()), true));
  // Leaving out the checksum does not lift the need for a whole header: no data, or 31 of its 32
  // bytes, still fails.
  EXPECT_FALSE(CPMDiskCheckHeader(nullptr, 0, true));
  EXPECT_FALSE(CPMDiskCheckHeader(img.data(), 31, true));
}

TEST(CPMDisk, TwoExtentsListAsOneFileInExtentOrder) {
  auto img = Korvet800.Blank();
  // The second extent stands first in the directory; the data must still come in order.
  PutEntry(img, Korvet800, 0, 0, "GAME    COM", 1, 3, {12});
  // A full extent: 128 records of 128 bytes fill exactly eight blocks of 2048.
  PutEntry(img, Korvet800, 1, 0, "GAME    COM", 0, 128, {4, 5, 6, 7, 8, 9, 10, 11});
  // Each block is filled with its own number, so any byte read back tells which block it came
  // from.
  for (int b = 4; b <= 12; b++) std::memset(Block(img, Korvet800, b), b, 2048);
  const int64_t n = int64_t(img.size());

  int32_t count = 0;
  ASSERT_TRUE(CPMDiskFileCount(img.data(), n, count));
  EXPECT_EQ(count, 1);
  std::string name;
  int64_t size = 0;
  // A nonzero start shows that the call itself stores 0 for a file without flags.
  uint32_t flags = 0xFFFF;
  ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, 0, name, size, flags));
  EXPECT_EQ(name, "GAME.COM");
  EXPECT_EQ(size, (128 + 3) * 128);
  EXPECT_EQ(flags, 0u);

  std::vector<uint8_t> data;
  ASSERT_TRUE(CPMDiskReadFile(img.data(), n, "GAME.COM", data, false));
  ASSERT_EQ(data.size(), size_t(131 * 128));
  EXPECT_EQ(data[0], 4);
  // The last byte of extent 0 lies in block 11, and the next byte is the first of extent 1, in
  // block 12.
  EXPECT_EQ(data[16383], 11);
  EXPECT_EQ(data[16384], 12);
}

TEST(CPMDisk, ExtentMaskCountsTheFullExtentsOfAnEntry) {
  // EXM 1: one entry of extent 1 with 29 records holds 128 + 29 records.
  auto img = Korvet500.Blank();
  // Ten blocks are what 157 records need: 157 * 128 = 20096 bytes, more than nine blocks of 2048
  // hold.
  std::vector<int> blocks;
  for (int b = 1; b <= 10; b++) blocks.push_back(b);
  PutEntry(img, Korvet500, 0, 0, "BIG     DAT", 1, 29, blocks);
  int64_t size = 0;
  ASSERT_TRUE(CPMDiskFileSize(img.data(), int64_t(img.size()), "BIG.DAT", false, size));
  EXPECT_EQ(size, 157 * 128);
}

TEST(CPMDisk, FlagsAndUserNumbers) {
  auto img = Korvet800.Blank();
  char name[12] = "PROG    COM";
  // The attributes sit in the top bits of the extension's letters. They must turn up in the flags
  // and be gone from the name.
  name[8] |= char(0x80);  // read-only
  name[9] |= char(0x80);  // system
  PutEntry(img, Korvet800, 0, 3, name, 0, 1, {4});
  // A user byte of E5h marks an erased entry. It is still listed, with the erased flags and no
  // user number.
  PutEntry(img, Korvet800, 1, 0xE5, "OLD     TXT", 0, 1, {5});
  const int64_t n = int64_t(img.size());
  std::string nm;
  int64_t size;
  uint32_t flags;
  ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, 0, nm, size, flags));
  EXPECT_EQ(nm, "PROG.COM");
  EXPECT_EQ(flags, cpmReadOnly | cpmSystem | (3u << 4));
  ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, 1, nm, size, flags));
  EXPECT_EQ(nm, "OLD.TXT");
  EXPECT_EQ(flags, uint32_t(cpmArchiveOrErased | cpmErased));
  EXPECT_EQ(size, 128);
  // Two files take the indexes 0 and 1, so 2 is the first that must be refused.
  EXPECT_FALSE(CPMDiskFileInfo(img.data(), n, 2, nm, size, flags));
}

TEST(CPMDiskWrite, NamesAreStoredEightDotThreeAndNotTwice) {
  auto img = Korvet800.Blank();
  const int64_t n = int64_t(img.size());
  auto data = Pattern(300, 1);
  ASSERT_TRUE(CPMDiskWriteFile(img.data(), n, "/tmp/some/readme.txt", data.data(), 300));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Entry(img, Korvet800, 0)) + 1, 11), "README  TXT");
  EXPECT_EQ(Entry(img, Korvet800, 0)[0], 0);
  // The refused writes below, for a name already there in either case, a name of only a dot and an
  // empty file, must not change one byte of the image.
  auto before = img;
  EXPECT_FALSE(CPMDiskWriteFile(img.data(), n, "README.TXT", data.data(), 300));
  EXPECT_FALSE(CPMDiskWriteFile(img.data(), n, "ReadMe.Txt", data.data(), 300));
  EXPECT_FALSE(CPMDiskWriteFile(img.data(), n, ".", data.data(), 300));
  EXPECT_FALSE(CPMDiskWriteFile(img.data(), n, "X", data.data(), 0));
  EXPECT_EQ(img, before);

  std::vector<uint8_t> back;
  ASSERT_TRUE(CPMDiskReadFile(img.data(), n, "README.TXT", back, false));
  ASSERT_EQ(back.size(), 384u);  // whole records
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

TEST(CPMDiskWrite, EntriesFollowTheExtentMask) {
  struct Case {
    const testsupport::tKorvetFormat* F;
    int Exm;
    // With mask 1 an entry carries the number of its last logical extent: 157 records are a full
    // 128 and 29 more, so it says extent 1 with 29 records.
    std::vector<std::pair<int, int>> Entries;  // extent number, record count
  };
  // 20,000 bytes = 157 records in 2 KB blocks.
  std::vector<Case> cases = {
      {&Korvet500, 1, {{1, 29}}},            // one entry holds two logical extents
      {&Korvet500, 0, {{0, 128}, {1, 29}}},  // the same disk declaring EXM 0
      {&Korvet800, 0, {{0, 128}, {1, 29}}},  // 16-bit numbers: eight blocks an entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.F->Name + std::string(" exm ") + std::to_string(c.Exm));
    auto img = c.F->Blank();
    img[0x14] = uint8_t(c.Exm);
    // Byte 14h lies under the checksum, which has to be made anew after the change.
    img[0x1F] = CPMDiskHeaderChecksum(img.data());
    auto data = Pattern(20000, 7);
    ASSERT_TRUE(CPMDiskWriteFile(img.data(), int64_t(img.size()), "F.BIN", data.data(), 20000));
    for (size_t k = 0; k < c.Entries.size(); k++) {
      uint8_t* e = Entry(img, *c.F, int(k));
      EXPECT_EQ(e[0], 0);
      EXPECT_EQ(e[12], c.Entries[k].first);
      EXPECT_EQ(e[15], c.Entries[k].second);
    }
    // The entry after the expected ones is still unused, so the writer took no more than it
    // needed.
    EXPECT_EQ(Entry(img, *c.F, int(c.Entries.size()))[0], 0xE5);
    std::vector<uint8_t> back;
    ASSERT_TRUE(CPMDiskReadFile(img.data(), int64_t(img.size()), "F.BIN", back, false));
    ASSERT_EQ(back.size(), size_t(157 * 128));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  }
}

TEST(CPMDiskWrite, TooLargeOrDirectoryFullLeavesTheImageAlone) {
  auto img = Korvet500.Blank();
  const int64_t n = int64_t(img.size());
  tCPMDiskHeader h;
  ASSERT_TRUE(CPMDiskParseHeader(img.data(), n, h));
  // All blocks except the directory's. One byte more than this needs a block that is not there,
  // while exactly this much must fit, as the last write to this image shows.
  const int64_t free = int64_t(h.BlockCount - h.DirBlocks) * h.BlockSize;
  auto before = img;
  auto big = Pattern(size_t(free + 1), 3);
  EXPECT_FALSE(CPMDiskWriteFile(img.data(), n, "BIG", big.data(), free + 1));
  EXPECT_EQ(img, before);
  EXPECT_TRUE(CPMDiskWriteFile(img.data(), n, "BIG", big.data(), free));

  // A full directory: every entry live, one block each is not even needed to fail.
  auto dir = Korvet500.Blank();
  for (int i = 0; i < Korvet500.DirEntries; i++) {
    char nm[12];
    // Seven digits after the F and three blanks make the eleven characters of a name, all
    // different; the terminator fills the twelfth place.
    snprintf(nm, sizeof nm, "F%07d   ", i);
    PutEntry(dir, Korvet500, i, 0, nm, 0, 0, {});
  }
  // The refused write is compared with the full directory, not with the blank disk from above.
  before = dir;
  auto small = Pattern(10, 1);
  EXPECT_FALSE(CPMDiskWriteFile(dir.data(), n, "NEW", small.data(), 10));
  EXPECT_EQ(dir, before);
}

TEST(CPMDiskDelete, WipesDataAndEntriesAndErasedFilesStopAtReusedBlocks) {
  auto img = Korvet800.Blank();
  const int64_t n = int64_t(img.size());
  auto a = Pattern(5000, 1), b = Pattern(2000, 2);
  ASSERT_TRUE(CPMDiskWriteFile(img.data(), n, "A.TXT", a.data(), int64_t(a.size())));
  ASSERT_TRUE(CPMDiskWriteFile(img.data(), n, "B.TXT", b.data(), int64_t(b.size())));
  ASSERT_TRUE(CPMDiskMarkErased(img.data(), n, "A.TXT"));  // changes nothing
  std::vector<uint8_t> back;
  ASSERT_TRUE(CPMDiskReadFile(img.data(), n, "A.TXT", back, false));

  // Erase A by hand (as CP/M does: only the user byte), then let B reuse A's second block.
  Entry(img, Korvet800, 0)[0] = 0xE5;
  int32_t count;
  ASSERT_TRUE(CPMDiskFileCount(img.data(), n, count));
  // The erased file still counts, so A and B make two.
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(CPMDiskReadFile(img.data(), n, "A.TXT", back, true));
  EXPECT_EQ(back.size(), size_t(40 * 128));  // 5000 bytes = 40 records in three blocks
  uint8_t* eb = Entry(img, Korvet800, 1);
  uint8_t* ea = Entry(img, Korvet800, 0);
  eb[16 + 2] = ea[16 + 2];  // B's second pointer := A's second block
  eb[17 + 2] = ea[17 + 2];
  // 32 records are 4096 bytes, two blocks, so the second pointer now counts as part of B.
  eb[15] = 32;
  ASSERT_TRUE(CPMDiskReadFile(img.data(), n, "A.TXT", back, true));
  // A's second block belongs to a live file now, so reading the erased file ends after its first
  // block of 2048 bytes.
  EXPECT_EQ(back.size(), 2048u);
  ExpectListingMatchesFileInfo(img);  // an erased file stopping at a reused block

  // Wiping B fills its records and entry with E5h.
  ASSERT_TRUE(CPMDiskDeleteFile(img.data(), n, "B.TXT", false));
  // The pointer taken earlier still reaches B's entry, because the deletion works inside the same
  // buffer.
  for (int i = 0; i < 32; i++) EXPECT_EQ(eb[i], 0xE5);
  EXPECT_FALSE(CPMDiskReadFile(img.data(), n, "B.TXT", back, false));
}

// Each case damages a blank disk in one way and then runs listing, reading, deleting and writing
// on it. Results are checked where the outcome is certain; elsewhere the calls must simply return
// without leaving the buffer.
TEST(CPMDiskHostile, CraftedImagesFailCleanly) {
  struct Case {
    const char* What;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*Patch)(std::vector<uint8_t>&);
    bool HeaderValid;
  };
  const Case cases[] = {
      {"zero records per track", [](std::vector<uint8_t>& i) { i[0x10] = i[0x11] = 0; }, false},
      {"huge sector size code", [](std::vector<uint8_t>& i) { i[0x0A] = 200; }, false},
      {"zero sectors per track", [](std::vector<uint8_t>& i) { i[0x0C] = i[0x0D] = 0; }, false},
      {"record larger than a block", [](std::vector<uint8_t>& i) { i[0x10] = 1, i[0x11] = 0; }, false},
      {"directory beyond the image", [](std::vector<uint8_t>& i) { i[0x1D] = i[0x1E] = 0xFF; }, true},
      {"huge directory and block count",
       [](std::vector<uint8_t>& i) { i[0x15] = i[0x16] = i[0x17] = i[0x18] = 0xFF; }, true},
      {"blocks past the image",
       [](std::vector<uint8_t>& i) {
         uint8_t* e = i.data() + 4 * 5120;
         // The user byte 0 and the eleven characters of the name go in together; memcpy with a
         // length is needed because the text starts with a zero byte.
         std::memcpy(e, "\0BAD     BIN", 12);
         e[15] = 0xFF;
         for (int k = 0; k < 8; k++) e[16 + 2 * k] = 0x80, e[17 + 2 * k] = 0x01;  // block 384
       },
       true},
      {"a record count beyond what the blocks give",
       [](std::vector<uint8_t>& i) {
         uint8_t* e = i.data() + 4 * 5120;
         std::memcpy(e, "\0BAD     BIN", 12);
         // Claims extent 63 * 32 + 31 = 2047 with 255 records, tens of megabytes, while only one
         // block is given. The size reported must still not exceed the image.
         e[12] = 0x1F, e[14] = 0x3F, e[15] = 0xFF;
         e[16] = 3;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto img = Korvet800.Blank();
    c.Patch(img);
    // With a correct checksum, a refusal can come only from the damaged field itself.
    img[0x1F] = CPMDiskHeaderChecksum(img.data());
    const int64_t n = int64_t(img.size());
    EXPECT_EQ(CPMDiskCheckHeader(img.data(), n, false), c.HeaderValid);
    ExpectListingMatchesFileInfo(img);
    int32_t count = -1;
    if (CPMDiskFileCount(img.data(), n, count)) {
      for (int32_t k = 0; k < count; k++) {
        std::string name;
        int64_t size;
        uint32_t flags;
        ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, k, name, size, flags));
        EXPECT_LE(size, n);
        std::vector<uint8_t> data;
        CPMDiskReadFile(img.data(), n, name, data, false);
        CPMDiskDeleteFile(img.data(), n, name, false);
      }
    }
    auto data = Pattern(70000, 5);
    bool wrote = CPMDiskWriteFile(img.data(), n, "NEW.DAT", data.data(), int64_t(data.size()));
    // Where the header passes, the write may succeed or fail depending on the damage, so only a
    // refused header settles the result.
    if (!c.HeaderValid) {
      EXPECT_FALSE(wrote);
    }
    // A truncated copy of the same image never reads past its end.
    for (int64_t cut : {int64_t(31), int64_t(32), int64_t(20480), int64_t(20480 + 100), n / 2}) {
      // A vector of exactly cut bytes, so a read beyond the cut leaves its buffer and does not
      // land in the rest of img. The cuts fall one byte short of the header, right after it, where
      // the undamaged directory would start, inside its fourth entry, and at half the disk.
      std::vector<uint8_t> part(img.begin(), img.begin() + cut);
      int32_t cnt;
      // The count is used only after success, since a refused image may leave it unset.
      if (CPMDiskFileCount(part.data(), cut, cnt))
        for (int32_t k = 0; k < cnt; k++) {
          std::string name;
          int64_t size;
          uint32_t flags;
          CPMDiskFileInfo(part.data(), cut, k, name, size, flags);
          std::vector<uint8_t> d;
          CPMDiskReadFile(part.data(), cut, name, d, false);
        }
      // Whether this write succeeds does not matter; it must only stay within the shortened
      // buffer.
      CPMDiskWriteFile(part.data(), cut, "X", data.data(), 3000);
    }
  }
}

// Listing compared each name with every one before it, for each file listed: a directory of
// many names must list whole, in order, each name once.
TEST(CPMDiskHostile, ADirectoryOfManyDistinctNamesListsWhole) {
  auto img = Korvet800.Blank();
  // The field holds the last entry's number, low byte first: 3FFh is 1023, so the directory has
  // 1024 entries.
  img[0x17] = 0xFF, img[0x18] = 0x03;  // 1024 entries
  img[0x1F] = CPMDiskHeaderChecksum(img.data());
  for (int k = 0; k < 1024; k++) {
    uint8_t* e = img.data() + DirStart(Korvet800) + 32 * k;
    std::memset(e, 0, 32);
    char name[9];
    std::snprintf(name, sizeof name, "N%07d", k / 2);  // each name in two entries
    std::memcpy(e + 1, name, 8);
    std::memcpy(e + 9, "TXT", 3);
    // The two entries of a name become extents 0 and 1 of one file, so 1024 entries give 512
    // files.
    e[12] = uint8_t(k & 1);
  }
  const int64_t n = int64_t(img.size());
  int32_t count = 0;
  ASSERT_TRUE(CPMDiskFileCount(img.data(), n, count));
  EXPECT_EQ(count, 512);
  // The first two, one in the middle and the last: file k must carry number k, which shows that
  // directory order is kept.
  for (int32_t k : {0, 1, 300, 511}) {
    std::string name;
    int64_t size;
    uint32_t flags;
    ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, k, name, size, flags)) << k;
    char want[13];
    std::snprintf(want, sizeof want, "N%07d.TXT", k);
    EXPECT_EQ(name, want);
  }
  ExpectListingMatchesFileInfo(img);
}
