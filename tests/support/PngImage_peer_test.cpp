// The golden reader against ImageMagick's PNG writer.
#include "PngImage.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "host/Files.h"

namespace {
std::string Quote(const std::string& S) { return "'" + S + "'"; }
}  // namespace

TEST(GoldenReader, ReadsRowFiltersOtherWritersUse) {
  // The goldens may pass through a PNG optimiser; an adaptive filter pass gives rows of
  // several filter kinds, which must read as the same pixels.
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  const std::string golden = std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/korvet_colour_0.png";
  const std::string filtered = dir.file("filtered.png");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("convert " + Quote(golden) +
                                        " -define png:compression-filter=5 -define png:color-type=2 " +
                                        Quote(filtered) + " 2>&1", &out), 0) << out;
  testsupport::tPngImage a, b;
  ASSERT_EQ(testsupport::ReadPng(golden, a), "");
  ASSERT_EQ(testsupport::ReadPng(filtered, b), "");
  EXPECT_EQ(testsupport::ComparePng(a, b), "");
  // And a damaged file is refused, not misread.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(host::ReadWholeFile(filtered, bytes));
  bytes[bytes.size() / 2] ^= 0xFF;
  EXPECT_NE(testsupport::DecodePng(bytes, b), "");
  bytes.resize(40);
  EXPECT_NE(testsupport::DecodePng(bytes, b), "");
}
