/*
 * Checks the string helpers: trimming, case change, path normalisation and little-endian fields.
 * Only the path test touches the disk, since links and parent folders can be resolved only against
 * real entries.
 */
#include "host/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"

TEST(Strings, TrimTakesOffOnlyTheGivenCharacters) {
  struct {
    std::string In;
    const char* Chars;
    std::string Out;
  } cases[] = {
      {"  a b \t\r\n", nullptr, "a b"},
      {"\v\fx\f", nullptr, "x"},
      {" \t ", nullptr, ""},
      {"", nullptr, ""},
      {"\tNAME  ", " ", "\tNAME"},  // a FAT name is padded with spaces only
      {"key \t\r", " \t\r", "key"},
  };
  // A null Chars selects the one-argument Trim and so its default set of blanks.
  for (auto& c : cases) EXPECT_EQ(c.Chars ? host::Trim(c.In, c.Chars) : host::Trim(c.In), c.Out) << c.In;
}

TEST(Strings, CaseChangesOnlyASCIILetters) {
  EXPECT_EQ(host::UpperCase("ab.Com1z"), "AB.COM1Z");
  EXPECT_EQ(host::LowerCase("AB.cOM1Z"), "ab.com1z");
  const std::string cyrillic = "\xD0\xBF\xD1\x80\xD0\x98";  // при: UTF-8 bytes stay as they are
  EXPECT_EQ(host::UpperCase(cyrillic), cyrillic);
  EXPECT_EQ(host::LowerCase(cyrillic), cyrillic);
}

TEST(Strings, CanonicalPathGivesOneNameForOneFile) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  testsupport::WriteFileText(dir.file("disk.kdi"), "x");
  std::filesystem::create_symlink(dir.path() / "disk.kdi", dir.path() / "link.kdi");
  const std::string real = host::CanonicalPath(dir.file("disk.kdi"));
  EXPECT_EQ(host::CanonicalPath(dir.file("sub/../disk.kdi")), real);
  EXPECT_EQ(host::CanonicalPath(dir.file("./link.kdi")), real);
  EXPECT_NE(host::CanonicalPath(dir.file("DISK.kdi")), real) << "Linux names keep their case";
  // The file does not exist, yet both spellings must still come out as one name.
  EXPECT_EQ(host::CanonicalPath(dir.file("sub/../none")), host::CanonicalPath(dir.file("none")));
}

TEST(Strings, LittleEndianFields) {
  uint8_t b[8] = {};
  host::PutLE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(host::GetLE64(b), 0x0102030405060708ull);
  EXPECT_EQ(host::GetLE32(b + 4), 0x01020304u);
  // The bytes now run 08 07 06 05 and so on, so the two at offset 1 are 07 06 and read as 0x0607;
  // the address is odd on purpose of the check.
  EXPECT_EQ(host::GetLE16(b + 1), 0x0607);
  host::PutLE16(b, 0xBEEF);
  // Fills bytes 2 to 5 with 0D F0 FE CA, which puts the highest byte, CA, at b[5].
  host::PutLE32(b + 2, 0xCAFEF00Du);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[5], 0xCA);
}
