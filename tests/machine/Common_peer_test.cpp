// Our settings file read by an independent INI reader: Python's configparser.
#include "machine/Common.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

// Saves settings and has a Python script print each expected key as "section key value". A key
// that is absent raises an exception in the script, so the exit code checks presence and the
// searches afterwards check values.
TEST(SettingsPeer, ConfigParserFindsEveryKey) {
  SKIP_UNLESS_TOOL("python3");
  testsupport::TempDir dir;
  std::string img = dir.file("b.kdi");
  testsupport::WriteFileText(img, "x");
  tFlags f;
  // The file does not exist, so this fills in the defaults. The processor kind 20, sound device 2
  // and AutoRAMSize 1 expected at the end come from here.
  f.LoadFromIni(dir.file("none.ini"));
  f.DiskImage[1] = img;
  f.DriveClosed[1] = true;
  f.Overclocking = 150;
  f.ROMIndex = 0;
  ASSERT_TRUE(f.SaveToIni(dir.file("q.ini")));

  std::string script = dir.file("check.py");
  // Setting optionxform to str keeps the case of key names. By default configparser lowers it both
  // when reading and when looking up, and a key written in the wrong case would pass.
  testsupport::WriteFileText(script, R"PY(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
want = {
  'Settings': ['OpenDiskFolder', 'OpenFilesFolder', 'RecompileBlocks'],
  'Floppy': ['DiskImage[1]', 'DriveClosed[1]'],
  'Keyboard': ['KeyDownEx', 'ShowFullscreenKeyboard'],
  'Video': ['HalftoneScreen', 'OpenGLRender'],
  'Sound': ['Device'],
  'CPU': ['Overclocking'],
  'Computer': ['ROMIndex', 'GZUPagesCount', 'CPUKind', 'VideoKind', 'VideoKindFlags', 'EMMSize',
               'RAMSize', 'HMASupport', 'MouseSupport', 'MouseCapture', 'EnglishLang', 'SyncFreq',
               'CacheSize', 'AutoSyncFreq', 'AutoCacheSize', 'AutoSelectCPUFreq', 'ExternalBIOS',
               'AutoRAMSize'],
}
for s, keys in want.items():
  for k in keys:
    print(s, k, c[s][k])
)PY");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("python3 " + script + " " + dir.file("q.ini"), &out), 0) << out;
  EXPECT_NE(out.find("Floppy DiskImage[1] " + img), std::string::npos) << out;
  EXPECT_NE(out.find("Floppy DriveClosed[1] 1"), std::string::npos);
  EXPECT_NE(out.find("CPU Overclocking 150"), std::string::npos);
  EXPECT_NE(out.find("Computer ROMIndex 0"), std::string::npos);
  EXPECT_NE(out.find("Computer CPUKind 20"), std::string::npos);
  EXPECT_NE(out.find("Sound Device 2"), std::string::npos);
  EXPECT_NE(out.find("Computer AutoRAMSize 1"), std::string::npos);
  EXPECT_NE(out.find("Computer ExternalBIOS 0"), std::string::npos);
}
