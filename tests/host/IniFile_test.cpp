/*
 * Feeds INI text to the parser and checks what the typed readers make of it, then writes values
 * and checks the exact text that comes out. Sections and keys match without regard to case, the
 * first of two equal keys wins on reading, and a value that cannot be read as a number gives the
 * caller's default. One test goes through a file on disk, the others work in memory.
 */
#include "host/IniFile.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

using host::tIniFile;

TEST(IniFile, ReadsWindowsStyleFileWithMixedCaseAndCRLF) {
  tIniFile ini;
  // Opens with a UTF-8 byte order mark and a comment line, neither of which may hide the first
  // section. The blanks around the equals sign and after the path are dropped, while the backslash
  // at its end stays.
  ini.Parse("\xEF\xBB\xBF; written by hand\r\n[settings]\r\nOPENDISKFOLDER = C:\\Disks\\ \r\n"
            "\r\n[Computer]\r\nromindex=$0A\r\nCpuKind=0x10\r\nRAMSize=-3\r\nbad=12abc\r\n"
            "Quoted=\"a b\"\r\nDup=1\r\nDUP=2\r\n");
  EXPECT_EQ(ini.ReadString("Settings", "OpenDiskFolder", "x"), "C:\\Disks\\");
  EXPECT_EQ(ini.ReadInteger("COMPUTER", "ROMIndex", 0), 10);
  EXPECT_EQ(ini.ReadInteger("Computer", "CPUKind", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Computer", "RAMSize", 0), -3);
  // Digits followed by letters are refused as a whole, so the default 77 comes back and not 12.
  EXPECT_EQ(ini.ReadInteger("Computer", "bad", 77), 77);
  EXPECT_EQ(ini.ReadString("Computer", "quoted", ""), "a b");
  EXPECT_EQ(ini.ReadInteger("Computer", "dup", 0), 1);
  EXPECT_EQ(ini.ReadString("Nowhere", "x", "def"), "def");
}

TEST(IniFile, IntegerForms) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"266", true, 266},         {"-1", true, -1},
      {"$ff", true, 255},       {"0X1f", true, 31},         {"$FFFFFFFF", true, -1},
      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"", false, 0},             {"$", false, 0},
      {"1.5", false, 0},        {" 42 ", true, 42},
  };
  // Hexadecimal may fill all 32 bits, so $FFFFFFFF reads as -1, but decimal must fit the signed
  // range: 2147483648 is one too many.
  for (auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(tIniFile::ParseInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniFile, BooleansAreIntegers) {
  tIniFile ini;
  ini.Parse("[A]\nt=1\nf=0\nx=yes\nn=-1\n");
  EXPECT_TRUE(ini.ReadBool("A", "t", false));
  EXPECT_FALSE(ini.ReadBool("A", "f", true));
  EXPECT_TRUE(ini.ReadBool("A", "x", true));  // unreadable: the default
  EXPECT_TRUE(ini.ReadBool("A", "n", false));
}

TEST(IniFile, WritesKeepOrderAndReplaceWithoutRegardToCase) {
  tIniFile ini;
  ini.WriteString("Settings", "A", "1");
  ini.WriteInteger("Computer", "B", 2);
  ini.WriteBool("settings", "C", true);
  // Replaces the value of A in place and keeps the first spelling of both section and key. C
  // likewise joined the existing Settings section although Computer was the last one begun.
  ini.WriteString("SETTINGS", "a", "3");
  EXPECT_EQ(ini.Text(), "[Settings]\r\nA=3\r\nC=1\r\n\r\n[Computer]\r\nB=2\r\n");
}

TEST(IniFile, SaveThenLoadRoundTrips) {
  testsupport::TempDir dir;
  tIniFile ini;
  ini.WriteString("S", "Path", "/home/user/disks/");
  ini.WriteInteger("S", "N", -7);
  ASSERT_TRUE(ini.Save(dir.file("x.ini")));
  tIniFile back(dir.file("x.ini"));
  EXPECT_EQ(back.ReadString("s", "path", ""), "/home/user/disks/");
  EXPECT_EQ(back.ReadInteger("s", "n", 0), -7);
  EXPECT_FALSE(tIniFile().Load(dir.file("missing.ini")));
}

// A hostile file of very many keys and sections is read whole, each key found, the first of
// two spellings winning; a reader comparing every new key with all before it never ends.
TEST(IniFile, AFileOfVeryManyKeysAndSectionsIsReadWhole) {
  const int n = 100000;
  std::string text = "[Keys]\n";
  for (int i = 0; i < n; i++) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // Differs from k7 only in case, so K7 must still read 7.
  text += "K7=late\n";
  for (int i = 0; i < n; i++) text += "[s" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
  // A section named again adds to the first: v stays 9, as it was already set, while the new key w
  // is found.
  text += "[S9]\nv=late\nw=2\n";
  tIniFile ini;
  ini.Parse(text);
  for (int i : {0, 7, 4321, n - 1}) {
    EXPECT_EQ(ini.ReadInteger("keys", "K" + std::to_string(i), -1), i);
    EXPECT_EQ(ini.ReadInteger("S" + std::to_string(i), "V", -1), i);
  }
  EXPECT_EQ(ini.ReadInteger("s9", "w", 0), 2);
  EXPECT_FALSE(ini.ValueExists("keys", "k" + std::to_string(n)));
}
