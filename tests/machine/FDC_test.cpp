// Drives and image geometry, saving images back, and the two register-level controllers.
#include "machine/FDC.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "DiskImages.h"
#include "TestSupport.h"
#include "host/Files.h"

using testsupport::Pattern;
using testsupport::PutWord;

namespace {

// A FAT boot sector of the given fields on an image of Size bytes.
std::vector<uint8_t> FatImage(size_t Size, uint8_t Media, uint16_t Total, uint16_t Spt,
                              uint16_t Heads, uint16_t Bps = 512, uint8_t Fats = 2) {
  // The rest stays zero, without a jump instruction or the 55 AA signature, so an image recognised
  // in these tests was recognised by its fields alone.
  std::vector<uint8_t> img(Size, 0);
  PutWord(img, 0x0B, Bps);
  img[0x0D] = 1;
  PutWord(img, 0x0E, 1);
  img[0x10] = Fats;
  PutWord(img, 0x11, 224);
  // A 16-bit count: 65535 is the most sectors an image made here can declare.
  PutWord(img, 0x13, Total);
  img[0x15] = Media;
  PutWord(img, 0x16, 9);
  PutWord(img, 0x18, Spt);
  PutWord(img, 0x1A, Heads);
  return img;
}

// The order matters, as the tables fill it by position: {2, 80, 18, 512, true} is two heads, 80
// tracks, 18 sectors.
struct Geometry {
  int32_t Heads, Tracks, Sectors, SectorSize;
  bool Interleaved;
};

void ExpectGeometry(const tFDC_Drive& D, const Geometry& G) {
  // A fatal failure leaves only this helper, not the test that called it. It keeps the geometry
  // fields from being compared when none was found.
  ASSERT_TRUE(D.GeometryKnown);
  EXPECT_EQ(D.Heads, G.Heads);
  EXPECT_EQ(D.Tracks, G.Tracks);
  EXPECT_EQ(D.SectorsPerTrack, G.Sectors);
  EXPECT_EQ(D.SectorSize, G.SectorSize);
  EXPECT_EQ(D.SidesInterleaved, G.Interleaved);
  EXPECT_EQ(D.ImageOffset, 0);
}

}  // namespace

TEST(DriveGeometry, StandardSizes) {
  // Each size is the product of its row: 2 x 80 x 18 x 512 = 1474560 and 6 x 615 x 17 x 512 =
  // 32117760.
  const std::pair<int64_t, Geometry> table[] = {
      {163840, {1, 40, 8, 512, false}},     {184320, {1, 40, 9, 512, false}},
      {204800, {1, 40, 10, 512, false}},    {327680, {2, 40, 8, 512, true}},
      {368640, {2, 40, 9, 512, true}},      {409600, {2, 40, 10, 512, true}},
      {737280, {2, 80, 9, 512, true}},      {1228800, {2, 80, 15, 512, true}},
      {1474560, {2, 80, 18, 512, true}},    {2949120, {2, 80, 36, 512, true}},
      {32117760, {6, 615, 17, 512, true}},  {64339968, {8, 924, 17, 512, true}},
      {101941248, {16, 732, 17, 512, true}},
  };
  for (const auto& [size, g] : table) {
    SCOPED_TRACE(size);
    // All zeros, so there is no header to read and the size alone has to decide.
    std::vector<uint8_t> img(size_t(size), 0);
    tFDC_Drive d;
    // Splits the table between its largest diskette, 2949120 bytes, and its smallest hard disk,
    // 32117760.
    d.HardDisk = size > 4000000;
    ASSERT_TRUE(d.LoadImage(img.data(), size, ""));
    ExpectGeometry(d, g);
    EXPECT_TRUE(d.IsReady());
  }
}

TEST(DriveGeometry, DriveKindLimits) {
  std::vector<uint8_t> floppy(1474560, 0);
  tFDC_Drive c;
  c.HardDisk = true;
  // Loading and recognising are separate results: the bytes are accepted, but a diskette size
  // gives a hard disk no geometry, and without one the drive isn't ready.
  ASSERT_TRUE(c.LoadImage(floppy.data(), int64_t(floppy.size()), ""));
  EXPECT_FALSE(c.GeometryKnown);
  EXPECT_FALSE(c.IsReady());

  // 5,000,000 bytes: no diskette; a hard disk only through its boot sector.
  auto big = FatImage(5000000, 0xF8, 9765, 17, 4);
  // HardDisk is left alone here, so this drive takes diskettes. The boot sector holds a usable
  // geometry, yet the image is refused one because of its size.
  tFDC_Drive a;
  ASSERT_TRUE(a.LoadImage(big.data(), int64_t(big.size()), ""));
  EXPECT_FALSE(a.GeometryKnown);
  // Both media bytes that take their heads from the boot sector.
  for (uint8_t media : {0xF0, 0xF8}) {
    SCOPED_TRACE(int(media));
    auto hdImage = FatImage(5000000, media, 9765, 17, 4);
    tFDC_Drive hd;
    hd.HardDisk = true;
    ASSERT_TRUE(hd.LoadImage(hdImage.data(), int64_t(hdImage.size()), ""));
    // 9765 sectors / (17 x 4) = 143.6, and only the 143 whole tracks count.
    ExpectGeometry(hd, {4, 143, 17, 512, true});
  }
}

TEST(DriveGeometry, FatBootSectorExtendsAShortImage) {
  // The boot sector declares 2880 x 512 = 1474560 bytes, more than the 1000000 handed over. The
  // geometry follows the boot sector, and the image grows to match it with zeros at the end.
  auto img = FatImage(1000000, 0xF0, 2880, 18, 2);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(img.data(), int64_t(img.size()), ""));
  ExpectGeometry(d, {2, 80, 18, 512, true});
  EXPECT_EQ(d.GetSize(), 1474560);
  EXPECT_EQ(d.Image[1474559], 0);
}

TEST(DriveGeometry, CPMHeader) {
  auto img = testsupport::Korvet800.Blank();
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(img.data(), int64_t(img.size()), ""));
  ExpectGeometry(d, {2, 80, 5, 1024, true});
  // Byte 0x1F holds the header's checksum, so adding one spoils it without touching a geometry
  // field.
  img[0x1F]++;  // a wrong checksum leaves only the FAT test, which fails
  tFDC_Drive e;
  ASSERT_TRUE(e.LoadImage(img.data(), int64_t(img.size()), ""));
  EXPECT_FALSE(e.GeometryKnown);
}

TEST(DriveGeometry, BadBootSectorsStayUnrecognised) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Img;
  };
  // The boot sector cases share one size and mostly differ from 1440 sectors, 9 per track and 2
  // heads in a single field. Ten sectors are fewer than the 9 x 2 of a cylinder, and 0xFFFF
  // sectors of 512 bytes are about 33.5 million bytes.
  const Case cases[] = {
      {"no FATs", FatImage(1000000, 0xF9, 1440, 9, 2, 512, 0)},
      {"three FATs", FatImage(1000000, 0xF9, 1440, 9, 2, 512, 3)},
      {"unknown media", FatImage(1000000, 0xFA, 1440, 9, 2)},
      {"zero sectors per track", FatImage(1000000, 0xF9, 1440, 0, 2)},
      {"media F0 with zero heads", FatImage(1000000, 0xF0, 1440, 9, 0)},
      {"zero bytes per sector", FatImage(1000000, 0xF9, 1440, 9, 2, 0)},
      {"bytes per sector not a power of two", FatImage(1000000, 0xF9, 1440, 9, 2, 500)},
      {"more sectors per track than sectors", FatImage(1000000, 0xF9, 9, 9, 2)},
      {"fewer sectors than one cylinder", FatImage(1000000, 0xF9, 10, 9, 2)},
      {"needs more than 20 MB", FatImage(1000000, 0xF0, 0xFFFF, 1, 1, 512)},
      {"too short for a boot sector", std::vector<uint8_t>(20, 0xF9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    tFDC_Drive d;
    // A rejected boot sector doesn't fail the load. The image stays as it came, neither extended
    // nor cut, and with no geometry a sector read has to return 0 bytes.
    ASSERT_TRUE(d.LoadImage(c.Img.data(), int64_t(c.Img.size()), ""));
    EXPECT_FALSE(d.GeometryKnown);
    EXPECT_EQ(d.GetSize(), int64_t(c.Img.size()));
    uint8_t buf[512];
    EXPECT_EQ(d.ReadSector(0, 0, buf, 0), 0);
  }
}

TEST(Drive, SectorAccessStaysInsideTheImage) {
  tFDC_Drive d;
  uint8_t buf[512];
  // An empty drive answers like a bad address does: 0 bytes transferred.
  EXPECT_EQ(d.ReadSector(0, 0, buf, 0), 0);
  auto img = Pattern(163840, 9);
  ASSERT_TRUE(d.LoadImage(img.data(), int64_t(img.size()), ""));
  // Without a buffer the call still returns the sector size, so it can be used to ask whether a
  // sector exists.
  EXPECT_EQ(d.ReadSector(0, 0, nullptr, 0), 512);
  // One side: track 1 sector 2 lies at (1 x 8 + 2) x 512.
  ASSERT_EQ(d.ReadSector(0, 1, buf, 2), 512);
  // The arguments are head, track, buffer and a sector counted from 0, so track 1, sector 2 is the
  // eleventh sector of the image.
  EXPECT_EQ(0, std::memcmp(buf, img.data() + 10 * 512, 512));
  EXPECT_EQ(d.ReadSector(1, 0, buf, 0), 0);   // no second head
  EXPECT_EQ(d.ReadSector(0, 40, buf, 0), 0);  // no track 40
  EXPECT_EQ(d.ReadSector(0, 0, buf, 8), 0);   // no sector 9
  EXPECT_EQ(d.ReadSector(-1, 0, buf, 0), 0);
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_FALSE(d.Modified);
  // The very last sector: (39 x 8 + 7) x 512 = 163328, which ends at byte 163839.
  ASSERT_EQ(d.WriteSector(0, 39, buf, 7), 512);
  EXPECT_TRUE(d.Modified);
  EXPECT_EQ(d.Image[163839], 0xAB);

  // Two sides interleaved: head 1 of track 0 follows head 0.
  auto two = Pattern(368640, 2);
  ASSERT_TRUE(d.LoadImage(two.data(), int64_t(two.size()), ""));
  EXPECT_EQ(d.SectorPosition(1, 0, 0), 9 * 512);
  // Track 1 starts only after both heads of track 0: 2 x 9 = 18 sectors.
  EXPECT_EQ(d.SectorPosition(0, 1, 0), 18 * 512);

  // Byte access: outside reads 0 and writes nothing.
  EXPECT_EQ(d.ReadByte(-1), 0);
  EXPECT_EQ(d.ReadByte(368640), 0);
  // The first offset past the end. The write must neither store the byte nor grow the image.
  d.WriteByte(368640, 1);
  EXPECT_EQ(d.GetSize(), 368640);
}

TEST(Drive, LatchAndReadiness) {
  tFDC fdc;
  tFDC_Drive* d = fdc.GetDrive(1);
  EXPECT_EQ(fdc.GetDrive(4), nullptr);
  EXPECT_FALSE(fdc.IsDriveReady(1));
  // A drive number out of range is simply not ready, so callers may ask without checking the
  // number first.
  EXPECT_FALSE(fdc.IsDriveReady(7));
  std::vector<uint8_t> img(368640, 0);
  ASSERT_TRUE(d->LoadImage(img.data(), int64_t(img.size()), ""));
  // Loading an image leaves the latch closed, so the drive is ready without a further call.
  EXPECT_TRUE(d->Closed);
  EXPECT_TRUE(fdc.IsDriveReady(1));
  d->SetClosed(false);
  EXPECT_FALSE(fdc.IsDriveReady(1));
  d->SetClosed(true);
  EXPECT_TRUE(fdc.IsDriveReady(1));
  uint8_t buf[512];
  EXPECT_EQ(fdc.ReadSector(1, 0, buf, 0, 0), 0);  // sectors count from 1 here
  // The controller's order is drive, head, buffer, sector, track. Sector 9 of track 39 is the last
  // one on this head; the drive's own ReadSector would call it sector 8.
  EXPECT_EQ(fdc.ReadSector(1, 1, buf, 9, 39), 512);
  d->Eject();
  EXPECT_TRUE(d->Closed);  // the latch stays
  EXPECT_EQ(d->GetData(), nullptr);
}

TEST(Drive, FindDriveComparesCanonicalPaths) {
  testsupport::TempDir dir;
  // The folder has to exist for "sub/.." to be a real path that leads back to A.img.
  std::filesystem::create_directory(dir.path() / "sub");
  std::string a = dir.file("A.img");
  std::vector<uint8_t> img(163840, 0);
  ASSERT_TRUE(host::WriteFileAtomic(a, img.data(), img.size()));
  tFDC fdc;
  // A null pointer with size 0 makes the drive read the named file instead of a buffer.
  ASSERT_TRUE(fdc.GetDrive(2)->LoadImage(nullptr, 0, a));
  // 255 means no drive. A blank name has to give that too, even though the other drives are empty
  // and hold no file name.
  EXPECT_EQ(fdc.FindDrive("  "), 255);
  EXPECT_EQ(fdc.FindDrive(a), 2);
  EXPECT_EQ(fdc.FindDrive(dir.file("sub/../A.img")), 2);
  EXPECT_EQ(fdc.FindDrive(dir.file("a.IMG")), 255);  // Linux names differ by case
  EXPECT_FALSE(fdc.GetDrive(0)->LoadImage(nullptr, 0, dir.file("missing.img")));
  testsupport::WriteFileText(dir.file("empty.img"), "");
  EXPECT_FALSE(fdc.GetDrive(0)->LoadImage(nullptr, 0, dir.file("empty.img")));
}

TEST(DriveLoad, AnImageThatCannotBeLoadedSaysWhy) {
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.file("empty.img"), "");
  std::filesystem::create_directory(dir.path() / "folder.img");
  // 3 GB that take no room: a file with a hole.
  const std::string huge = dir.file("huge.img");
  testsupport::WriteFileText(huge, "");
  // The cast comes before the shift because 3 << 30 doesn't fit in a 32-bit int.
  ASSERT_EQ(truncate(huge.c_str(), off_t(3) << 30), 0);
  const std::string locked = dir.file("locked.img");
  testsupport::WriteFileText(locked, std::string(163840, 'x'));
  // Other users may enter the folder, so the refusal tested below comes from the file's own mode
  // 0.
  chmod(dir.str().c_str(), 0755);
  chmod(locked.c_str(), 0);
  struct {
    std::string File;
    const char* Says;
  } const cases[] = {
      {dir.file("missing.img"), "No such file"},
      {dir.file("empty.img"), "empty"},
      {dir.file("folder.img"), "folder"},
      {huge, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    // A new drive for each case, so that no message or image is left from the one before.
    tFDC_Drive d;
    EXPECT_FALSE(d.LoadImage(nullptr, 0, c.File));
    EXPECT_NE(d.LastError.find(c.Says), std::string::npos) << d.LastError;
    EXPECT_EQ(d.GetSize(), 0);
  }
  // A file this user may not read (root may read anything).
  EXPECT_EQ(testsupport::RunUnprivileged([&] {
              // The result tells the failures apart: 1 means the file was loaded, 2 that it was
              // refused with another message. find() == 0 demands that the message begins with the
              // reason.
              tFDC_Drive d;
              return d.LoadImage(nullptr, 0, locked) ? 1 : d.LastError.find("Permission denied") == 0 ? 0 : 2;
            }),
            0);
  // Bytes handed over are measured before they are read.
  tFDC_Drive d;
  // The pointer refers to a small object, far shorter than the size claimed. Reading before the
  // size check would run past its end.
  EXPECT_FALSE(d.LoadImage(reinterpret_cast<const uint8_t*>(&d), MaxDiskImageBytes + 1, ""));
  EXPECT_NE(d.LastError.find("larger than"), std::string::npos);
  // A header-less image of a size no geometry has loads, and stays not ready.
  std::vector<uint8_t> odd(200000, 0);
  ASSERT_TRUE(d.LoadImage(odd.data(), int64_t(odd.size()), ""));
  // The same drive failed just above, so a successful load has to clear the old message.
  EXPECT_TRUE(d.LastError.empty());
  EXPECT_FALSE(d.GeometryKnown);
  EXPECT_FALSE(d.IsReady());
}

TEST(DriveSave, WritesTheImageAndTakesTheName) {
  testsupport::TempDir dir;
  tFDC_Drive d;
  EXPECT_FALSE(d.SaveImage(dir.file("x.img")));  // nothing to save
  auto img = Pattern(163840, 4);
  ASSERT_TRUE(d.LoadImage(img.data(), int64_t(img.size()), ""));
  // Copies the image's second sector over its first, so that the saved file has to hold the
  // changed image and not the bytes that were loaded.
  d.WriteSector(0, 0, img.data() + 512, 0);
  ASSERT_TRUE(d.SaveImage(dir.file("x.img")));
  // The image came from memory without a name. Saving gives it one, and the save with an empty
  // name below relies on it.
  EXPECT_EQ(d.FileName, dir.file("x.img"));
  EXPECT_FALSE(d.Modified);
  std::vector<uint8_t> back;
  ASSERT_TRUE(host::ReadWholeFile(dir.file("x.img"), back));
  EXPECT_EQ(back, d.Image);
  // Changes the image behind the drive's back, so Modified stays false. The save must write all
  // the same.
  d.Image[0] ^= 0xFF;
  ASSERT_TRUE(d.SaveImage(""));
  ASSERT_TRUE(host::ReadWholeFile(dir.file("x.img"), back));
  EXPECT_EQ(back, d.Image);
}

TEST(DriveSave, AFailedSaveLeavesTheOldFile) {
  testsupport::TempDir dir;
  std::string name = dir.file("old.img");
  auto old = Pattern(368640, 1);
  ASSERT_TRUE(host::WriteFileAtomic(name, old.data(), old.size()));
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, name));
  // Every byte in memory becomes 0x5A while the file keeps the pattern, so even a partly written
  // file would differ from old. Modified is set by hand because the image is assigned directly.
  d.Image.assign(d.Image.size(), 0x5A);
  d.Modified = true;

  // A read-only folder: the temporary file cannot even be made.
  chmod(dir.str().c_str(), 0755);
  // Run without root's rights, since root could write into the folder whatever its mode. A result
  // of 1 would mean that the save claimed success.
  int rc = testsupport::RunUnprivileged([&] { return d.SaveImage(name) ? 1 : 0; });
  EXPECT_EQ(rc, 0);
  // A full disk: the file size limit cuts the write short.
  chmod(dir.str().c_str(), 0777);
  rc = testsupport::RunUnprivileged([&] {
    // By default the signal for exceeding the file size limit ends the process. Ignored, it lets
    // the write fail with an error that SaveImage can report.
    signal(SIGXFSZ, SIG_IGN);
    // 100000 bytes are less than the 368640 of the image, so the file can be created but not
    // completed.
    rlimit lim{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = d.SaveImage(name);
    // 2 separates a failure without a message from the expected one with a message.
    return ok ? 1 : (d.LastError.empty() ? 2 : 0);
  });
  EXPECT_EQ(rc, 0);
  testsupport::TempDir keep;
  // The reference copy goes to a folder of its own, because the test later counts the entries in
  // dir.
  ASSERT_TRUE(host::WriteFileAtomic(keep.file("orig"), old.data(), old.size()));
  EXPECT_EQ(testsupport::RunCommand("cmp -s '" + name + "' '" + keep.file("orig") + "'"), 0);
  std::vector<uint8_t> now;
  ASSERT_TRUE(host::ReadWholeFile(name, now));
  EXPECT_EQ(now, old);
  // The changes were never stored, so the drive has to go on reporting them as unsaved.
  EXPECT_TRUE(d.Modified);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

TEST(DriveSave, AReadOnlyFileIsWriteProtected) {
  testsupport::TempDir dir;
  std::string name = dir.file("ro.img");
  std::vector<uint8_t> img(163840, 0);
  ASSERT_TRUE(host::WriteFileAtomic(name, img.data(), img.size()));
  chmod(dir.str().c_str(), 0755);
  // Only the file is read-only. It can still be loaded, but the drive has to take over the
  // protection.
  chmod(name.c_str(), 0444);
  // Each code names the step that failed: 10 the load, 11 a drive that still allows writing, 12 a
  // status without the write-protect bit 0x40.
  int rc = testsupport::RunUnprivileged([&] {
    tFDC_WD279X fdc;
    if (!fdc.GetDrive(0)->LoadImage(nullptr, 0, name)) return 10;
    if (fdc.GetDrive(0)->WriteEnabled) return 11;
    fdc.WriteSystem(0x01);
    uint8_t st = fdc.ReadStatus();
    return (st & 0x40) ? 0 : 12;
  });
  EXPECT_EQ(rc, 0);
  // The mode is looked at when an image is loaded, so the restored permission is checked with a
  // new drive.
  chmod(name.c_str(), 0644);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, name));
  EXPECT_TRUE(d.WriteEnabled);
}

// ---------------------------------------------------------------------------------------
// WD279x

namespace {

struct WD : ::testing::Test {
  tFDC_WD279X fdc;
  void SetUp() override {
    // A fixed seed makes the random busy bit of a drive that isn't ready repeat from run to run.
    fdc.SeedRandom(12345);
  }
  void Insert(std::vector<uint8_t> Img) {
    ASSERT_TRUE(fdc.GetDrive(0)->LoadImage(Img.data(), int64_t(Img.size()), ""));
    // Selects drive 0, side 0. Until a drive is selected, commands have nothing to act on.
    fdc.WriteSystem(0x01);
  }
};

}  // namespace

TEST_F(WD, TypeOneCommandsAndTheirStatus) {
  Insert(std::vector<uint8_t>(368640, 0));  // 2 x 40 x 9 x 512
  struct Step {
    // Q compares the StatusReg field directly. ReadStatus moves the controller on to its next
    // status, so R would disturb the sequence where Q doesn't.
    char Op;        // C command, T track reg, S sector reg, D data reg, R read status
    uint8_t Value;  // written value or expected status
    // ReadTrackReg is checked after every kind of step, so a data or sector write that moved the
    // track register would be caught.
    int Track;      // expected track register after the step, -1 = don't care
  };
  // The steps share one controller, so their order matters. A command is followed by a busy
  // status, then a finished one, then idle 0x20. 0x13 is the busy 0x03 plus seek error 0x10, and
  // 0x17 adds track 0, 0x04. A failed seek leaves the track register where it was: after asking
  // for 40 it still reads 11.
  const Step steps[] = {
      {'R', 0x07, 0},     // a new drive: type-I state, busy on the first read
      {'R', 0x26, 0},     // then head loaded, track 0, index (sector 1)
      {'C', 0x00, 0},     // restore
      {'R', 0x07, 0}, {'R', 0x26, 0},
      {'R', 0x20, 0},     // idle
      {'D', 10, 0}, {'C', 0x10, 10},  // seek 10
      {'R', 0x03, 10}, {'R', 0x22, 10},
      {'C', 0x20, 11},    // step (inwards, as the seek went)
      {'R', 0x03, 11}, {'R', 0x22, 11},
      {'C', 0x60, 10},    // step out
      {'R', 0x03, 10}, {'R', 0x22, 10},
      {'C', 0x40, 11},    // step in
      {'R', 0x03, 11}, {'R', 0x22, 11},
      {'D', 40, 11}, {'C', 0x10, 11},  // seek past the last track: seek error
      {'R', 0x13, 11}, {'R', 0x32, 11},
      {'R', 0x20, 11},
      {'T', 39, 39}, {'C', 0x40, 39},  // step in at the last track
      {'R', 0x13, 39}, {'R', 0x32, 39},
      {'T', 0, 0}, {'C', 0x60, 0},     // step out at track 0
      {'R', 0x17, 0}, {'R', 0x36, 0},
      {'R', 0x20, 0},
      {'T', 40, 0}, {'Q', 0x10, 0},    // a track register past the disk: seek error
      {'R', 0x20, 0},                  // which the idle status drops
      {'S', 10, 0}, {'Q', 0x10, 0},    // sector 10 of 9
      {'S', 9, 0}, {'Q', 0x20, 0},
      {'C', 0xC0, 0}, {'Q', 0x20, 0},  // read address: ignored
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    switch (s.Op) {
      case 'C': fdc.WriteCommand(s.Value); break;
      case 'T': fdc.WriteTrackReg(s.Value); break;
      case 'S': fdc.WriteSectorReg(s.Value); break;
      case 'D': fdc.WriteData(s.Value); break;
      case 'R': EXPECT_EQ(fdc.ReadStatus(), s.Value); break;
      case 'Q': EXPECT_EQ(fdc.StatusReg, s.Value); break;
    }
    if (s.Track >= 0) {
      EXPECT_EQ(fdc.ReadTrackReg(), s.Track);
    }
  }
}

TEST_F(WD, MultiSectorReadEndsWithStatusZero) {
  // 45 tracks, 5 sectors of 512 bytes, two sides: geometry from a CP/M header.
  testsupport::tKorvetFormat f{"t", 512, 2, 45, 5, 2048, 64, 2};
  auto disk = Pattern(size_t(f.Bytes()), 3);
  // Written over the start of the pattern. The expected data are taken from the same buffer
  // afterwards, so the header can't cause a mismatch.
  f.WriteHeader(disk.data());
  Insert(disk);
  ASSERT_EQ(fdc.GetDrive(0)->SectorsPerTrack, 5);
  // Two reads use up the busy and finished statuses of the new drive. The pair after the seek does
  // the same.
  fdc.ReadStatus();
  fdc.ReadStatus();
  fdc.WriteData(7);
  fdc.WriteCommand(0x10);  // seek 7
  fdc.ReadStatus();
  fdc.ReadStatus();
  // 0x01 keeps drive 0 selected and 0x10 chooses side 1.
  fdc.WriteSystem(0x11);   // side 1
  fdc.WriteSectorReg(3);
  // 0x80 reads one sector; 0x10 makes it go on to the end of the track.
  fdc.WriteCommand(0x90);  // read, multiple
  std::vector<uint8_t> got;
  // From sector 3 to the last one, 5, that makes three sectors or 1536 bytes. Before each byte the
  // status has to show busy and data request, 0x03.
  for (int n = 0; n < 3 * 512; n++) {
    ASSERT_EQ(fdc.ReadStatus() & 0x03, 0x03) << n;
    got.push_back(fdc.ReadData());
  }
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
  EXPECT_EQ(fdc.ReadStatus(), 0x20);
  // The register stops at the last sector read and doesn't move on to 6.
  EXPECT_EQ(fdc.ReadSectorReg(), 5);
  // Seven tracks of two sides plus side 0 of track 7 come first: 15 x 5 sectors, then sectors 1
  // and 2. That is 77 x 512 = 39424.
  const int64_t at = (7 * 2 + 1) * 5 * 512 + 2 * 512;
  EXPECT_TRUE(std::equal(got.begin(), got.end(), disk.begin() + at));
}

TEST_F(WD, WritesReachTheImage) {
  Insert(std::vector<uint8_t>(163840, 0));  // single-sided: one head
  fdc.WriteData(3);
  fdc.WriteCommand(0x10);
  fdc.ReadStatus();
  fdc.ReadStatus();
  fdc.WriteSectorReg(7);
  // 0xA0 writes and 0x10 continues. The track has 8 sectors, so the command ends by itself after
  // 1024 bytes.
  fdc.WriteCommand(0xB0);  // write, multiple: sectors 7 and 8
  for (int n = 0; n < 1024; n++) fdc.WriteData(uint8_t(n));
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
  tFDC_Drive* d = fdc.GetDrive(0);
  EXPECT_TRUE(d->Modified);
  // (24 + 6) x 512 = 15360. Counting a second side would put track 3 at sector 48 instead.
  const int64_t at = (3 * 8 + 6) * 512;  // one side: track 3 at 3 x 8 sectors
  for (int n = 0; n < 1024; n++) ASSERT_EQ(d->Image[size_t(at + n)], uint8_t(n)) << n;
  // The bytes on either side of the two sectors were zero and have to stay so, which shows that
  // the transfer neither started early nor ran over.
  EXPECT_EQ(d->Image[size_t(at - 1)], 0);
  EXPECT_EQ(d->Image[size_t(at + 1024)], 0);

  // Side 1 of a single-sided disk does not exist: nothing is written.
  fdc.WriteSystem(0x11);
  fdc.WriteSectorReg(1);
  fdc.WriteCommand(0xA0);
  // Copied after the command but before the data. The disk is zero here, so a single stray 0xEE
  // would show.
  auto before = d->Image;
  for (int n = 0; n < 512; n++) fdc.WriteData(0xEE);
  EXPECT_EQ(d->Image, before);
}

TEST_F(WD, NotReadyFlickersAndIgnoresCommands) {
  fdc.WriteSystem(0x02);  // drive 0 chosen first (nothing selected yet)
  EXPECT_EQ(fdc.CurrentDrive, 0);
  // The same value now selects drive 1, because a drive was already chosen. Drive 1 is empty,
  // which gives the not-ready state for the rest of the test.
  fdc.WriteSystem(0x02);
  EXPECT_EQ(fdc.CurrentDrive, 1);
  bool seenBusy = false, seenIdle = false;
  for (int n = 0; n < 40; n++) {
    uint8_t st = fdc.ReadStatus();
    // Not ready, 0x08, has to be set on every read; only the busy bit may change.
    ASSERT_TRUE(st & 0x08);
    (st & 0x01 ? seenBusy : seenIdle) = true;
  }
  EXPECT_TRUE(seenBusy && seenIdle);
  fdc.WriteData(5);
  fdc.WriteCommand(0x10);
  // The seek to 5 was ignored. The data register reads 0 too, although 5 was written to it.
  EXPECT_EQ(fdc.ReadTrackReg(), 0);
  EXPECT_EQ(fdc.ReadData(), 0);

  // The same seed gives the same flicker.
  tFDC_WD279X a, b;
  a.SeedRandom(99);
  b.SeedRandom(99);
  for (int n = 0; n < 20; n++) ASSERT_EQ(a.ReadStatus(), b.ReadStatus());
}

TEST_F(WD, InterruptRequests) {
  EXPECT_EQ(fdc.IrqLine, 7);
  // Drive 0 is selected first, so the command below is ignored for want of a disk and not for want
  // of a drive.
  fdc.WriteSystem(0x01);
  fdc.WriteCommand(0xD8);  // an empty drive takes no command
  EXPECT_FALSE(fdc.IrqRequest);
  Insert(std::vector<uint8_t>(368640, 0));
  fdc.ReadStatus();
  fdc.ReadStatus();
  // 0xD0 is the forced interrupt, and its low four bits choose the condition. 0x08 raises the
  // request within the command itself, with no Update.
  fdc.WriteCommand(0xD8);  // immediate
  EXPECT_TRUE(fdc.IrqRequest);
  // The test clears the request by hand, so that the next one has to come from the controller
  // again.
  fdc.IrqRequest = false;
  fdc.WriteCommand(0xD2);  // on the drive becoming not ready
  // The drive is still ready, so a poll must not raise anything. Only the change made by opening
  // the latch below does.
  fdc.Update(0, 1000);
  EXPECT_FALSE(fdc.IrqRequest);
  fdc.GetDrive(0)->SetClosed(false);
  fdc.Update(0, 2000);
  EXPECT_TRUE(fdc.IrqRequest);
  fdc.IrqRequest = false;
  fdc.Update(0, 3000);
  EXPECT_FALSE(fdc.IrqRequest);  // once only
  fdc.GetDrive(0)->SetClosed(true);
  fdc.WriteCommand(0xD1);  // on ready: it is, so at the next poll
  EXPECT_FALSE(fdc.IrqRequest);
  fdc.Update(0, 4000);
  EXPECT_TRUE(fdc.IrqRequest);
}

TEST_F(WD, ResetEmptiesDrives) {
  Insert(std::vector<uint8_t>(368640, 0));
  fdc.Reset();
  EXPECT_EQ(fdc.GetDrive(0)->GetSize(), 0);
  // 255 stands for no drive selected, so after a reset WriteSystem has to choose one again.
  EXPECT_EQ(fdc.CurrentDrive, 255);
  EXPECT_EQ(fdc.ReadSectorReg(), 1);
}

// ---------------------------------------------------------------------------------------
// Poisk

TEST(Poisk, ControlCommandsAndTransfers) {
  tFDC_POISK fdc;
  EXPECT_EQ(fdc.IrqLine, 255);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);  // no drive selected
  // Reads 1 until SetDriveLatch is called and 0 after that.
  EXPECT_EQ(fdc.DriveLatchClear(), 1);
  auto disk = Pattern(368640, 5);
  ASSERT_TRUE(fdc.GetDrive(0)->LoadImage(disk.data(), int64_t(disk.size()), ""));
  // Selects drive 0 and leaves the controller in its starting state: track 0, which the status
  // shows as 0x04, and sector 1.
  fdc.WriteControl(0x41);
  EXPECT_EQ(fdc.ReadStatus(), 0x04);
  EXPECT_EQ(fdc.ReadTrackReg(), 0);
  EXPECT_EQ(fdc.ReadSectorReg(), 1);
  fdc.SetDriveLatch();
  EXPECT_EQ(fdc.DriveLatchClear(), 0);

  fdc.WriteControl(0x11);  // side 1
  fdc.WriteTrackReg(2);
  fdc.WriteSectorReg(4);
  fdc.WriteCommand(0x80);
  // Data are requested as soon as the read command is written; no status read is needed in
  // between.
  EXPECT_EQ(fdc.ReadDataRequest(), 1);
  EXPECT_EQ(fdc.ReadStatus() & 0x02, 0x02);
  // Two whole tracks and side 0 of track 2 are 5 x 9 sectors, then three more before sector 4: 48
  // x 512 = 24576.
  const int64_t at = ((2 * 2 + 1) * 9 + 3) * 512;
  for (int n = 0; n < 512; n++) ASSERT_EQ(fdc.ReadData(), disk[size_t(at + n)]) << n;
  EXPECT_EQ(fdc.ReadDataRequest(), 0);

  // Writes to the sector just read, using the same offset: a single-sector read leaves the sector
  // register alone.
  fdc.WriteCommand(0xA0);
  for (int n = 0; n < 512; n++) {
    ASSERT_EQ(fdc.ReadDataRequest(), 1);
    fdc.WriteData(uint8_t(~n));
  }
  EXPECT_EQ(fdc.ReadDataRequest(), 0);
  // The last byte sent is the low byte of ~511, which is 0. It has to lie exactly at the end of
  // the sector.
  EXPECT_EQ(fdc.GetDrive(0)->Image[size_t(at + 511)], uint8_t(~511));

  // Step out at track 0 leaves status 0.
  fdc.WriteTrackReg(0);
  fdc.WriteCommand(0x60);
  EXPECT_EQ(fdc.ReadStatus(), 0);
  // The disk has 40 tracks, so a seek to 50 ends in the error status 0x10.
  fdc.WriteData(50);
  fdc.WriteCommand(0x10);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);
  // Sectors count from 1, so 0 is outside the disk and the status has to show 0x10 here as well.
  fdc.WriteSectorReg(0);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);
}
