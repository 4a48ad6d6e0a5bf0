// The VGA against qemu's standard VGA: the planar logic's whole matrix, read mode 1 and text
// memory byte for byte, and every graphics mode's picture by palette index. qemu's answers
// are checked in (tests/golden/vga/qemu_*, made by tools/vga_qemu_golden.py from the same
// cases), so this needs no qemu.
#include <gtest/gtest.h>

#include <sstream>

#include "Golden.h"
#include "PngImage.h"
#include "video/VGAPeerCases.h"
#include "video/VID_VGA.h"
#include "video/VideoTestSupport.h"

using namespace videotest;

namespace {

std::string GoldenFile(const std::string& Name) { return testsupport::GoldenPath("vga/" + Name); }

std::string Hex(const uint8_t* B, int N) {
  std::string s;
  char t[4];
  for (int i = 0; i < N; i++) {
    std::snprintf(t, sizeof t, "%02X ", B[i]);
    s += t;
  }
  return s;
}

TEST(VGAPeer, ResultsMatchQemuByteForByte) {
  const std::vector<uint8_t> want = testsupport::ReadGoldenHex("vga/qemu_results.hex");
  if (want.empty()) GTEST_SKIP() << "no qemu results in tests/golden/vga (tools/vga_qemu_golden.py makes them)";
  tVID_VGA v;
  const std::vector<uint8_t> got = vgascript::RunScript(v, vgapeer::ResultsScript());
  ASSERT_EQ(want.size(), got.size()) << "the cases changed since qemu answered them: run tools/vga_qemu_golden.py";

  size_t at = 0;
  int textDiffer = 0;
  for (int i = 0; i < vgapeer::TextResults; i++, at++) textDiffer += got[at] != want[at];
  EXPECT_EQ(0, textDiffer) << "text memory bytes differ";

  int planarDiffer = 0;
  for (const vgapeer::tPlanarCase& c : vgapeer::PlanarCases()) {
    if (std::memcmp(&got[at], &want[at], vgapeer::ResultsPerPlanarCase) != 0 && planarDiffer++ < 10)
      ADD_FAILURE() << "write mode " << int(c.WriteMode) << " function " << int(c.Function) << " rotate "
                    << int(c.Rotate) << std::hex << " mask " << int(c.BitMask) << " set/reset enable "
                    << int(c.EnableSetReset) << " set/reset " << int(c.SetReset) << " planes " << int(c.PlaneMask)
                    << " data " << int(c.Data) << ": got " << Hex(&got[at], 5) << "qemu " << Hex(&want[at], 5);
    at += vgapeer::ResultsPerPlanarCase;
  }
  EXPECT_EQ(0, planarDiffer) << "of " << vgapeer::PlanarCases().size() << " planar write cases";

  int readDiffer = 0;
  for (const vgapeer::tReadCase& c : vgapeer::ReadCases()) {
    if (got[at] != want[at] && readDiffer++ < 10)
      ADD_FAILURE() << std::hex << "read mode 1, compare " << int(c.Compare) << " don't care " << int(c.DontCare)
                    << " planes " << Hex(c.Planes, 4) << ": got " << int(got[at]) << ", qemu " << int(want[at]);
    at += vgapeer::ResultsPerReadCase;
  }
  EXPECT_EQ(0, readDiffer);
}

class VGAPeerPicture : public testing::TestWithParam<vgapeer::tPicture> {};

// The two pictures agree pixel for pixel once each colour is taken back to the DAC's six
// bits a component (the DAC holds 256 distinct colours, so these name the palette index).
// qemu doubles what its display would: each of our pixels stands for a whole block there.
// Where qemu shows no panning or splits a row later (VGAPeerCases.h), our pixel is compared
// with the one the memory puts there.
TEST_P(VGAPeerPicture, MatchesQemuByPaletteIndex) {
  const vgapeer::tPicture& p = GetParam();
  testsupport::tPngImage qemu;
  const std::string error = testsupport::ReadPng(GoldenFile("qemu_" + p.Dump() + ".png"), qemu);
  if (!error.empty()) GTEST_SKIP() << error << " (tools/vga_qemu_golden.py makes it)";
  tVID_VGA v;
  vgascript::RunScript(v, p.Script);
  std::unique_ptr<tPlxBitmap> bitmap;
  ASSERT_TRUE(Render(v, bitmap));
  const int w = v.ModeInfo.Width, h = v.ModeInfo.Height;
  ASSERT_TRUE(qemu.Width % w == 0 && qemu.Height % h == 0)
      << "qemu shows " << qemu.Width << " x " << qemu.Height << ", the adapter " << w << " x " << h;
  const int sx = qemu.Width / w, sy = qemu.Height / h;
  auto six = [](uint32_t c) { return (c >> 2) & 0x3F3F3F; };
  int differ = 0;
  std::string first;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t ours = six(PixelAt(*bitmap, h, x, y));
      int qx = x + p.Panning, qy = p.SplitRow >= 0 && y >= p.SplitRow ? y + 1 : y;
      qy += qx / w;
      qx %= w;
      if (qy >= h) continue;  // beyond what qemu showed
      for (int dy = 0; dy < sy; dy++)
        for (int dx = 0; dx < sx; dx++) {
          const uint32_t theirs = six(qemu.At(qx * sx + dx, qy * sy + dy));
          if (theirs != ours && differ++ == 0) {
            std::ostringstream m;
            m << "first at (" << x << ", " << y << "): " << std::hex << ours << ", qemu " << theirs;
            first = m.str();
          }
        }
    }
  EXPECT_EQ(0, differ) << p.Name << ": " << first;
}

INSTANTIATE_TEST_SUITE_P(Modes, VGAPeerPicture, testing::ValuesIn(vgapeer::Pictures()),
                         [](const testing::TestParamInfo<vgapeer::tPicture>& i) { return i.param.Name; });

}  // namespace
