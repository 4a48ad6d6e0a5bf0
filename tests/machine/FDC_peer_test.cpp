// The geometry a drive finds, against what mtools' minfo reads from the same boot sector:
// the FreeDOS diskettes and images made by mkfs.fat.
#include "machine/FDC.h"

#include <cctype>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// -1 is also what Field returns for a missing key, so an absent value can't be taken for a real 0.
struct tMinfo {
  int Heads = -1, Sectors = -1, Cylinders = -1, Total = -1;
};

// The number after "Key:" on the first line that has it; -1 when none.
int Field(const std::string& Text, const std::string& Key) {
  // The colon is part of the search, so the key's words elsewhere in the text don't match. For
  // "heads: 2" the scan then passes the blank and takes the digits up to the first other
  // character.
  size_t at = Text.find(Key + ":");
  if (at == std::string::npos) return -1;
  at += Key.size() + 1;
  while (at < Text.size() && Text[at] == ' ') at++;
  size_t end = at;
  while (end < Text.size() && std::isdigit(static_cast<unsigned char>(Text[end]))) end++;
  return end > at ? std::stoi(Text.substr(at, end - at)) : -1;
}

tMinfo Minfo(const std::string& Image) {
  std::string out;
  // stderr is merged into the output so that a failure shows what the tool said. A non-fatal
  // EXPECT is needed because a fatal gtest assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ(testsupport::RunCommand("MTOOLS_SKIP_CHECK=1 minfo -i '" + Image + "' :: 2>&1", &out), 0)
      << out;
  tMinfo m;
  m.Heads = Field(out, "heads");
  m.Sectors = Field(out, "sectors per track");
  m.Cylinders = Field(out, "cylinders");
  m.Total = Field(out, "small size");
  return m;
}

void ExpectLikeMinfo(const std::string& Image, bool Standard) {
  SCOPED_TRACE(Image);
  tMinfo m = Minfo(Image);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, Image));
  ASSERT_TRUE(d.GeometryKnown);
  EXPECT_EQ(d.Heads, m.Heads);
  EXPECT_EQ(d.SectorsPerTrack, m.Sectors);
  EXPECT_EQ(d.SectorSize, 512);
  // With a single head there is nothing to interleave, so the flag has to be false.
  EXPECT_EQ(d.SidesInterleaved, m.Heads > 1);
  // On a standard size both sides must agree on the cylinders. On an odd size the expected tracks
  // are whole cylinders only, with the remainder dropped by the integer divisions.
  if (Standard)
    EXPECT_EQ(d.Tracks, m.Cylinders);
  else
    EXPECT_EQ(d.Tracks, m.Total / m.Sectors / m.Heads);
}

}  // namespace

TEST(GeometryPeer, FreeDOSDiskettes) {
  SKIP_UNLESS_TOOL("minfo");
  for (const char* f : {"freedos.boot.disk.160K.img", "freedos.boot.disk.360K.img",
                        "freedos.boot.disk.720K.img", "freedos.boot.disk.1.4MB.img"}) {
    SKIP_UNLESS_TESTDATA(path, std::string("freedos/") + f);
    ExpectLikeMinfo(path, true);
  }
}

TEST(GeometryPeer, MkfsFatStandardSizes) {
  SKIP_UNLESS_TOOL("mkfs.fat");
  SKIP_UNLESS_TOOL("minfo");
  testsupport::TempDir dir;
  // mkfs.fat knows the larger diskettes by size; the small ones get their geometry told.
  const std::pair<int, const char*> sizes[] = {{160, "-g 1/8"}, {180, "-g 1/9"}, {320, "-g 2/8"},
                                               {360, ""},       {720, ""},       {1200, ""},
                                               {1440, ""},      {2880, ""}};
  for (const auto& [kb, opt] : sizes) {
    // -C makes mkfs.fat create the image itself, hence a new name for each size.
    std::string img = dir.file(std::to_string(kb) + ".img");
    ASSERT_EQ(testsupport::RunCommand(std::string("mkfs.fat ") + opt + " -C '" + img + "' " +
                                      std::to_string(kb) + " >/dev/null 2>&1"),
              0);
    ExpectLikeMinfo(img, true);
  }
}

TEST(GeometryPeer, BootSectorOfAnOddSize) {
  SKIP_UNLESS_TOOL("mkfs.fat");
  SKIP_UNLESS_TOOL("minfo");
  testsupport::TempDir dir;
  std::string img = dir.file("odd.img");
  // 1000 KB are 2000 sectors; at 2 x 18 per cylinder that makes 55 whole tracks and an incomplete
  // one.
  ASSERT_EQ(testsupport::RunCommand("mkfs.fat -C -M 0xF0 -g 2/18 '" + img + "' 1000 >/dev/null 2>&1"), 0);
  ExpectLikeMinfo(img, false);
}
