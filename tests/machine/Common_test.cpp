/*
 * Loads and saves the settings structure through real files and checks defaults, limits on single
 * values, case-blind names, disk images, and saves that fail. Most tests use a fixture with its
 * own temporary folder, to which it points the global ProgramFolder, because the default folders
 * are taken from there. They usually load first, from text or from an absent file to get defaults,
 * then change fields, save, and read the result back. The last two tests need no fixture and check
 * a frequency table and the program folder itself.
 */
#include "machine/Common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "host/IniFile.h"

namespace {

struct SettingsFixture : ::testing::Test {
  testsupport::TempDir dir;
  std::string saved;
  void SetUp() override {
    // ProgramFolder is global, so it is put back after each test. Otherwise later tests would see
    // a temporary folder that has been deleted.
    saved = ProgramFolder;
    ProgramFolder = dir.str() + "/";
  }
  void TearDown() override { ProgramFolder = saved; }
  // Starts from a new tFlags on each call, so no value from an earlier case can leak into the
  // next.
  tFlags Load(const std::string& text) {
    testsupport::WriteFileText(dir.file("s.ini"), text);
    tFlags f;
    f.LoadFromIni(dir.file("s.ini"));
    return f;
  }
};

}  // namespace

TEST_F(SettingsFixture, MissingFileGivesDefaults) {
  tFlags f;
  f.LoadFromIni(dir.file("none.ini"));
  EXPECT_EQ(f.OpenDiskFolder, ProgramFolder);
  EXPECT_EQ(f.FilesFolder, ProgramFolder);
  EXPECT_EQ(f.SoundDevice, 2);
  EXPECT_EQ(f.ROMIndex, 9);
  EXPECT_EQ(f.GZUPagesCount, 4);
  EXPECT_EQ(f.CPUKind, 20);
  EXPECT_EQ(f.VideoKind, 3);
  EXPECT_EQ(f.VideoKindFlags, 7);
  EXPECT_EQ(f.EMMSize, 3);
  EXPECT_EQ(f.RAMSize, 16);
  EXPECT_EQ(f.SyncFreq, 1);
  EXPECT_EQ(f.CacheSize, 3);
  EXPECT_EQ(f.Overclocking, 0);
  EXPECT_TRUE(f.HMASupport && f.EnglishLang && f.RecompileBlocks && f.AutoSyncFreq &&
              f.AutoCacheSize && f.AutoSelectCPUFreq && f.AutoRAMSize);
  EXPECT_FALSE(f.MouseSupport || f.MouseCapture || f.HalftoneScreen || f.OpenGLRender ||
               f.KeyDownEx || f.ShowFullscreenKeyboard || f.ExternalBIOS);
  for (int d = 0; d < 4; d++) EXPECT_TRUE(f.DiskImage[d].empty() && !f.DriveClosed[d]);
}

// The expected values show that numbers are cut to a byte before they are checked: 266 becomes 10,
// a valid ROMIndex, 257 becomes a RAMSize of 1, and -1 becomes 255, which falls back to 9.
// RAMSize, EMMSize and CacheSize are limited to their maximum, while ROMIndex, CPUKind and
// GZUPagesCount return to the default. SyncFreq keeps even 7. Both $ and 0x mark hexadecimal.
TEST_F(SettingsFixture, LoadChecks) {
  struct {
    const char* key;
    const char* value;
    int expected;
    // A pointer to member lets one table cover several fields.
    uint8_t tFlags::*field;
  } cases[] = {
      {"ROMIndex", "3", 9, &tFlags::ROMIndex},     {"ROMIndex", "4", 9, &tFlags::ROMIndex},
      {"ROMIndex", "7", 9, &tFlags::ROMIndex},     {"ROMIndex", "266", 10, &tFlags::ROMIndex},
      {"ROMIndex", "0", 0, &tFlags::ROMIndex},     {"ROMIndex", "$5", 5, &tFlags::ROMIndex},
      {"ROMIndex", "-1", 9, &tFlags::ROMIndex},    {"CPUKind", "2", 20, &tFlags::CPUKind},
      {"CPUKind", "17", 20, &tFlags::CPUKind},     {"CPUKind", "1", 1, &tFlags::CPUKind},
      {"CPUKind", "0x15", 21, &tFlags::CPUKind},   {"RAMSize", "100", 64, &tFlags::RAMSize},
      {"RAMSize", "64", 64, &tFlags::RAMSize},     {"RAMSize", "257", 1, &tFlags::RAMSize},
      {"EMMSize", "8", 7, &tFlags::EMMSize},       {"EMMSize", "0", 0, &tFlags::EMMSize},
      {"GZUPagesCount", "2", 4, &tFlags::GZUPagesCount},
      {"GZUPagesCount", "1", 1, &tFlags::GZUPagesCount},
      {"CacheSize", "9", 4, &tFlags::CacheSize},   {"SyncFreq", "7", 7, &tFlags::SyncFreq},
  };
  for (auto& c : cases) {
    tFlags f = Load(std::string("[Computer]\r\n") + c.key + "=" + c.value + "\r\n");
    EXPECT_EQ(int(f.*c.field), c.expected) << c.key << "=" << c.value;
  }
}

// The key is still written on saving, as 0 in the peer test, but a 1 in the file has no effect.
TEST_F(SettingsFixture, ExternalBIOSAlwaysLoadsOff) {
  EXPECT_FALSE(Load("[Computer]\nExternalBIOS=1\n").ExternalBIOS);
}

// Each expected value differs from its default, so a name missed because of its case would fail
// the test. $C8 is 200.
TEST_F(SettingsFixture, MixedCaseKeysAndSections) {
  tFlags f = Load("[COMPUTER]\r\nenglishlang=0\r\nmousesupport=1\r\n[cpu]\r\noverclocking=$C8\r\n"
                  "[sound]\r\nDEVICE=1\r\n");
  EXPECT_FALSE(f.EnglishLang);
  EXPECT_TRUE(f.MouseSupport);
  EXPECT_EQ(f.Overclocking, 200);
  EXPECT_EQ(f.SoundDevice, 1);
}

TEST_F(SettingsFixture, DiskImagesAndLatches) {
  std::string a = dir.file("a.kdi");
  // An image path survives loading only if the file exists, so one is created; a single byte is
  // enough.
  testsupport::WriteFileText(a, "x");
  tFlags f = Load("[Floppy]\nDiskImage[0]=" + a + "\nDriveClosed[0]=1\nDiskImage[1]=" +
                  dir.file("gone.kdi") + "\nDriveClosed[1]=1\nDriveClosed[2]=1\n");
  EXPECT_EQ(f.DiskImage[0], a);
  EXPECT_TRUE(f.DriveClosed[0]);
  EXPECT_TRUE(f.DiskImage[1].empty());  // the file is gone: dropped with its latch
  EXPECT_FALSE(f.DriveClosed[1]);
  EXPECT_FALSE(f.DriveClosed[2]);  // no image: the latch key is ignored

  // Only drive 0 still has an image, so no key for another drive may reach the saved file.
  ASSERT_TRUE(f.SaveToIni(dir.file("out.ini")));
  std::string text = testsupport::ReadFileText(dir.file("out.ini"));
  EXPECT_NE(text.find("DriveClosed[0]=1"), std::string::npos);
  EXPECT_EQ(text.find("DriveClosed[2]"), std::string::npos);
  EXPECT_EQ(text.find("DiskImage[1]"), std::string::npos);
}

TEST_F(SettingsFixture, FilesFolderPersistsUnderOneKey) {
  // The older SaveFilesFolder key is used only when OpenFilesFolder is absent. Saving writes just
  // the latter.
  EXPECT_EQ(Load("[Settings]\nSaveFilesFolder=/old/\n").FilesFolder, "/old/");
  tFlags f = Load("[Settings]\nOpenFilesFolder=/new/\nSaveFilesFolder=/old/\n");
  EXPECT_EQ(f.FilesFolder, "/new/");
  f.FilesFolder = "/chosen/";
  ASSERT_TRUE(f.SaveToIni(dir.file("out.ini")));
  tFlags back;
  back.LoadFromIni(dir.file("out.ini"));
  EXPECT_EQ(back.FilesFolder, "/chosen/");
  EXPECT_EQ(testsupport::ReadFileText(dir.file("out.ini")).find("SaveFilesFolder"), std::string::npos);
}

// The values set here differ from the defaults, so a field that is not saved or not loaded shows
// up. They must also pass the checks made on loading: a ROMIndex of 3, for instance, would come
// back as 9.
TEST_F(SettingsFixture, SaveRoundTripsEveryField) {
  tFlags f;
  f.LoadFromIni(dir.file("none.ini"));
  f.OpenDiskFolder = "/disks/";
  f.KeyDownEx = true;
  f.SoundDevice = 0;
  f.ROMIndex = 1;
  f.GZUPagesCount = 1;
  f.CPUKind = 0;
  f.HalftoneScreen = true;
  f.OpenGLRender = true;
  f.Overclocking = 300;
  f.VideoKind = 1;
  f.VideoKindFlags = 2;
  f.EMMSize = 0;
  f.RAMSize = 4;
  f.HMASupport = false;
  f.MouseCapture = true;
  f.EnglishLang = false;
  f.SyncFreq = 4;
  f.CacheSize = 0;
  f.RecompileBlocks = false;
  f.AutoRAMSize = false;
  ASSERT_TRUE(f.SaveToIni(dir.file("rt.ini")));
  tFlags b;
  b.LoadFromIni(dir.file("rt.ini"));
  EXPECT_EQ(b.OpenDiskFolder, "/disks/");
  EXPECT_TRUE(b.KeyDownEx);
  EXPECT_EQ(b.SoundDevice, 0);
  EXPECT_EQ(b.ROMIndex, 1);
  EXPECT_EQ(b.GZUPagesCount, 1);
  EXPECT_EQ(b.CPUKind, 0);
  EXPECT_TRUE(b.HalftoneScreen && b.OpenGLRender && b.MouseCapture);
  EXPECT_EQ(b.Overclocking, 300);
  EXPECT_EQ(b.VideoKind, 1);
  EXPECT_EQ(b.VideoKindFlags, 2);
  EXPECT_EQ(b.EMMSize, 0);
  EXPECT_EQ(b.RAMSize, 4);
  EXPECT_FALSE(b.HMASupport || b.EnglishLang || b.RecompileBlocks || b.AutoRAMSize);
  EXPECT_EQ(b.SyncFreq, 4);
  EXPECT_EQ(b.CacheSize, 0);
}

TEST_F(SettingsFixture, NegativeSoundDeviceIsNotWritten) {
  tFlags f;
  f.LoadFromIni(dir.file("none.ini"));
  f.SoundDevice = -1;
  ASSERT_TRUE(f.SaveToIni(dir.file("o.ini")));
  // Looks at the raw file, because a load would put a default in place of the absent key and hide
  // whether it was written.
  host::tIniFile ini(dir.file("o.ini"));
  EXPECT_FALSE(ini.ValueExists("Sound", "Device"));
}

TEST_F(SettingsFixture, FailedSaveKeepsTheOldFile) {
  // A folder where the settings file should be: nothing can be renamed over it.
  std::string target = dir.file("settings.ini");
  mkdir(target.c_str(), 0755);
  // The file makes the folder non-empty and later proves that the failed save left it alone.
  testsupport::WriteFileText(target + "/keep", "k");
  tFlags f;
  f.LoadFromIni(dir.file("none.ini"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.SaveToIni(target));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("settings not saved"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFileText(target + "/keep"), "k");
}

// A folder without write permission lets the settings be read but no new file be created beside
// them. Root ignores such permissions, so the load and save run unprivileged.
TEST_F(SettingsFixture, ReadOnlyFolderKeepsSettingsIntact) {
  std::string sub = dir.file("ro");
  mkdir(sub.c_str(), 0755);
  // Opens the temporary folder to other users, or the unprivileged code could not reach the
  // settings file.
  chmod(dir.str().c_str(), 0755);
  std::string file = sub + "/quorvane.ini";
  testsupport::WriteFileText(file, "[Computer]\r\nROMIndex=1\r\n");
  chmod(file.c_str(), 0644);
  chmod(sub.c_str(), 0555);
  std::string errFile = dir.file("stderr.txt");
  testsupport::WriteFileText(errFile, "");
  // Created beforehand and writable by anyone, since the unprivileged code may not create files in
  // this folder.
  chmod(errFile.c_str(), 0666);
  // The result tells the failures apart: 3 means stderr could not be redirected, 4 that the
  // settings were not read, 1 that the save succeeded against expectation, and 0 that it was
  // refused.
  int rc = testsupport::RunUnprivileged([&] {
    if (!freopen(errFile.c_str(), "w", stderr)) return 3;
    tFlags f;
    f.LoadFromIni(file);
    if (f.ROMIndex != 1) return 4;
    f.ROMIndex = 5;
    return f.SaveToIni(file) ? 1 : 0;
  });
  // Write permission returns before the checks, so that the temporary folder can be removed even
  // if one fails.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(testsupport::ReadFileText(errFile).find("settings not saved"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFileText(file), "[Computer]\r\nROMIndex=1\r\n");
}

TEST(Settings, SyncPerFrameFromFrequency) {
  EXPECT_EQ(SyncPerFrameFor(0), 49);
  EXPECT_EQ(SyncPerFrameFor(1), 147);
  EXPECT_EQ(SyncPerFrameFor(2), 294);
  EXPECT_EQ(SyncPerFrameFor(3), 441);
  EXPECT_EQ(SyncPerFrameFor(4), 882);
  // Loading does not limit SyncFreq, so a value above 4 can get this far and must still give a
  // usable count.
  EXPECT_EQ(SyncPerFrameFor(9), 294);  // above 4 is taken as 2
}

TEST(Settings, ProgramFolderEndsWithSeparator) {
  ASSERT_FALSE(ProgramFolder.empty());
  // The fixture adds the same separator, since file names are appended directly to this folder.
  EXPECT_EQ(ProgramFolder.back(), '/');
}
