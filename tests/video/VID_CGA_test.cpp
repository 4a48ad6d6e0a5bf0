// The CGA: the mode register's decoding with both options, the palette mapping, the memory
// window and its folding, the CRT controller reads, the screen and the state record.
#include <gtest/gtest.h>

#include "video/PCVideoGolden.h"

using pcvideo::PortIn;
using pcvideo::PortOut;
using pcvideo::PortOutIndexed;

namespace {

struct tDecodeCase {
  uint8_t Mode3D8, Color3D9;
  bool Composite, Tandy;
  uint8_t Kind;
  uint16_t Width;
  uint8_t BitsPerPixel;
  bool Graphics;
};

// Every mode the register can select, and the option and colour-register bits that decide
// between the composite, the Tandy-like and the plain modes.
const tDecodeCase DecodeCases[] = {
    {0x2C, 0x00, false, false, 0x00, 320, 4, false},  // 40 x 25, burst off
    {0x28, 0x00, false, false, 0x01, 320, 4, false},
    {0x2D, 0x00, false, false, 0x02, 640, 4, false},
    {0x29, 0x00, false, false, 0x03, 640, 4, false},
    {0x0A, 0x20, false, false, 0x04, 320, 2, true},
    {0x0E, 0x20, false, false, 0x05, 320, 2, true},
    {0x1E, 0x00, false, false, 0x06, 640, 1, true},
    {0x1A, 0x00, false, false, 0x06, 640, 1, true},   // composite off
    {0x1A, 0x00, true, false, 0x07, 160, 4, true},
    {0x1E, 0x00, true, false, 0x06, 640, 1, true},    // burst off keeps 640 x 200
    {0x9A, 0x00, false, true, 0x06, 640, 1, true},    // Tandy needs bit 7 of 3D9h too
    {0x9A, 0x00, true, true, 0x07, 160, 4, true},
    {0x9A, 0x80, false, true, 0x08, 160, 4, true},
    {0x8E, 0x80, false, true, 0x09, 320, 4, true},
    {0x8A, 0x80, false, true, 0x04, 320, 2, true},    // no burst-off bit: not the 16-colour mode
    {0x9E, 0xA0, false, true, 0x0A, 640, 2, true},
    {0x9E, 0x80, false, false, 0x06, 640, 1, true},   // option off: the plain modes
};

class CGADecode : public testing::TestWithParam<tDecodeCase> {};

TEST_P(CGADecode, ModeRegisterGivesTheMode) {
  const tDecodeCase& c = GetParam();
  tVID_CGA v;
  v.CompositeMode = c.Composite;
  v.TandyModes = c.Tandy;
  v.Write3D9(c.Color3D9);
  v.Write3D8(c.Mode3D8);
  const tVIDModeInfo& m = v.ModeInfo;
  EXPECT_EQ(m.ModeKind, c.Kind);
  EXPECT_EQ(m.IsGraphics, c.Graphics);
  EXPECT_EQ(m.Width, c.Width);
  EXPECT_EQ(m.Height, 200);
  EXPECT_EQ(m.BitsPerPixel, c.BitsPerPixel);
  EXPECT_EQ(m.Rows, 25);
  EXPECT_EQ(m.CharWidth, 8);
  EXPECT_EQ(m.HasCursor, !c.Graphics);
  if (c.Graphics) {
    // A line of pixels is one line-group stride of bytes.
    EXPECT_EQ(m.LineGroupStride * 8u, uint32_t(m.Width) * m.BitsPerPixel);
    EXPECT_EQ(m.BytesPerCell, m.BitsPerPixel);
  } else {
    EXPECT_EQ(m.BytesPerRow, m.Columns * 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CGADecode, testing::ValuesIn(DecodeCases));

TEST(CGA, PaletteFollowsTheColourRegister) {
  tVID_CGA v;
  v.Write3D9(0x30);
  v.Write3D8(0x0A);
  uint8_t map[4];
  for (int i = 0; i < 4; i++) map[i] = v.PaletteMap[i];
  EXPECT_EQ(map[0], 0);  // background from the low nibble, which is 0
  EXPECT_EQ(map[1], 11);
  EXPECT_EQ(map[2], 13);
  EXPECT_EQ(map[3], 15);
  // Palette 0 with a blue background; the intensity bit changes nothing.
  v.Write3D9(0x11);
  EXPECT_EQ(v.PaletteMap[0], 1);
  EXPECT_EQ(v.PaletteMap[1], 10);
  EXPECT_EQ(v.PaletteMap[2], 12);
  EXPECT_EQ(v.PaletteMap[3], 14);
  // Burst off: cyan, red, white.
  v.Write3D8(0x0E);
  EXPECT_EQ(v.PaletteMap[1], 11);
  EXPECT_EQ(v.PaletteMap[2], 12);
  EXPECT_EQ(v.PaletteMap[3], 15);
  // 640 x 200: always white on black.
  v.Write3D9(0x0F);
  v.Write3D8(0x1E);
  EXPECT_EQ(v.PaletteMap[0], 0);
  EXPECT_EQ(v.PaletteMap[1], 15);
  v.CompositeMode = true;
  v.Write3D8(0x1A);
  for (int i = 0; i < 16; i++) EXPECT_EQ(v.PaletteMap[i], 16 + i);
  EXPECT_EQ(v.Colors[16 + 3], 0x1698FCu);
}

TEST(CGA, MemoryWindowAndFolding) {
  tVID_CGA v;
  uint8_t b = 0;
  // 16 KB appear twice in the 32 KB window.
  EXPECT_TRUE(v.WriteMemory(0xB8000, 0x5A));
  EXPECT_TRUE(v.ReadMemory(0xBC000, b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_FALSE(v.ReadMemory(0xB7FFF, b));
  EXPECT_FALSE(v.ReadMemory(0xC0000, b));
  EXPECT_FALSE(v.WriteMemory(0xA0000, 1));
  EXPECT_EQ(v.VideoMemory.size(), 0x4000u);

  // With the Tandy modes the memory is 32 KB, but only from the next reset.
  v.TandyModes = true;
  EXPECT_TRUE(v.WriteMemory(0xBC001, 0x77));  // still 16 KB: folded, never past the end
  EXPECT_TRUE(v.ReadMemory(0xB8001, b));
  EXPECT_EQ(b, 0x77);
  v.Reset();
  EXPECT_EQ(v.VideoMemory.size(), 0x8000u);
  EXPECT_TRUE(v.WriteMemory(0xBC001, 0x77));
  EXPECT_TRUE(v.ReadMemory(0xB8001, b));
  EXPECT_EQ(b, 0x00);
  EXPECT_TRUE(v.ReadMemory(0xBC001, b));
  EXPECT_EQ(b, 0x77);
}

TEST(CGA, ResetKeepsTheModeAndClearsTheMemory) {
  tVID_CGA v;
  EXPECT_EQ(v.ModeInfo, tVIDModeInfo{});
  std::unique_ptr<tPlxBitmap> bitmap;
  EXPECT_FALSE(v.RenderFrame(bitmap, PCFont8x8, PCFont8x8 + 1024));  // no mode yet
  v.Write3D8(0x29);
  v.WriteMemory(0xB8000, 1);
  const tVIDModeInfo mode = v.ModeInfo;
  v.Reset();
  EXPECT_EQ(v.ModeInfo, mode);
  uint8_t b = 9;
  v.ReadMemory(0xB8000, b);
  EXPECT_EQ(b, 0);
}

TEST(CGA, CRTCReadsAndCGARegisters) {
  tVID_CGA v;
  PortOutIndexed(v, 0x3D4, 0x0E, 0x12);
  PortOutIndexed(v, 0x3D4, 0x12, 0x34);
  PortOut(v, 0x3D4, 0x0E);
  EXPECT_EQ(PortIn(v, 0x3D5, 0), 0x12);
  PortOut(v, 0x3D4, 0x12);
  EXPECT_EQ(PortIn(v, 0x3D5, 0), 0xFF);
  PortOut(v, 0x3D8, 0x29);
  PortOut(v, 0x3D9, 0x07);
  EXPECT_EQ(PortIn(v, 0x3D8, 0), 0xFF);
  EXPECT_EQ(PortIn(v, 0x3D9, 0), 0xFF);
}

TEST(CGA, CursorFollowsTheStartAddressInBytes) {
  tVID_CGA v;
  v.Write3D8(0x29);
  PortOutIndexed(v, 0x3D4, 0x0A, 6);
  PortOutIndexed(v, 0x3D4, 0x0B, 7);
  EXPECT_TRUE(v.ModeInfo.CursorVisible);
  // Page 1 of 80 x 25 starts at byte 1000h: the cursor at cell 800h is its first cell.
  PortOutIndexed(v, 0x3D4, 0x0C, 0x10);
  EXPECT_FALSE(v.ModeInfo.CursorVisible);
  PortOutIndexed(v, 0x3D4, 0x0E, 0x08);
  EXPECT_TRUE(v.ModeInfo.CursorVisible);
}

TEST(CGA, StatusRetraceTiming) {
  tVID_CGA v;
  v.SetTiming(5000000, 0, 0);
  const int64_t frame = 5000000 / 50;
  EXPECT_EQ(v.ReadStatus(0) & 0x09, 0x09);
  EXPECT_EQ(v.ReadStatus(frame / 16 + 1) & 0x09, 0x08);
  EXPECT_EQ(v.ReadStatus(frame / 2) & 0x08, 0);
}

// Every mode with the start address at FF00h: each line folds into the memory, so the
// picture is the one of the folded start, and nothing reads past the buffer.
TEST(CGA, StartAddressPastTheMemoryFolds) {
  for (bool tandy : {false, true}) {
    for (const tDecodeCase& c : DecodeCases) {
      pcvideo::tFakePC pc(1);
      auto& v = static_cast<tVID_CGA&>(*pc.Adapter);
      v.TandyModes = tandy;
      v.CompositeMode = c.Composite;
      v.Reset();
      for (uint32_t i = 0; i < 0x8000; i++) v.WriteMemory(0xB8000 + i, uint8_t(i * 7 + (i >> 8)));
      v.Write3D9(c.Color3D9);
      v.Write3D8(c.Mode3D8);
      PortOutIndexed(v, 0x3D4, 0x0C, 0xFF);
      PortOutIndexed(v, 0x3D4, 0x0D, 0x00);
      ASSERT_TRUE(pc.Render());
      std::vector<uint32_t> far;
      for (int y = 0; y < 200; y++)
        for (int x = 0; x < v.ModeInfo.Width; x++) far.push_back(pc.Pixel(x, y));
      const uint32_t folded = 0xFF00 % uint32_t(v.VideoMemory.size());
      PortOutIndexed(v, 0x3D4, 0x0C, uint8_t(folded >> 8));
      ASSERT_TRUE(pc.Render());
      size_t i = 0, differ = 0;
      for (int y = 0; y < 200; y++)
        for (int x = 0; x < v.ModeInfo.Width; x++) differ += far[i++] != pc.Pixel(x, y);
      EXPECT_EQ(differ, 0u) << "mode " << int(c.Kind) << " tandy " << tandy;
    }
  }
}

TEST(CGA, RenderedFrameIsAlwaysChanged) {
  pcvideo::tFakePC pc(1);
  pc.Adapter->Write3D8(0x1E);
  ASSERT_TRUE(pc.Render());
  ASSERT_TRUE(pc.Render());
  EXPECT_TRUE(pc.Frame().Changed);
}

// The composite colours in 160 x 200: sixteen bars of the sixteen pixel values.
TEST(CGAPicture, Composite) {
  pcvideo::tFakePC pc(1);
  auto& v = static_cast<tVID_CGA&>(*pc.Adapter);
  v.CompositeMode = true;
  v.Write3D8(0x1A);
  ASSERT_EQ(v.ModeInfo.ModeKind, VIDMODE_COMPOSITE160);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 80; x++) {
      const int value = (x / 5 + (y >= 100 ? 8 : 0)) & 15;
      v.WriteMemory(0xB8000 + (y & 1) * 0x2000 + (y / 2) * 80 + x, uint8_t(value << 4 | value));
    }
  ASSERT_TRUE(pc.Render());
  EXPECT_EQ(pc.Pixel(30, 10), 0x1698FCu);  // value 3
  EXPECT_EQ(pcvideo::CheckPicture(pc, "cga/composite160.png"), "");
}

// The Tandy-like 320 x 200 x 16 mode in its four banks: diagonal colour stripes.
TEST(CGAPicture, Tandy320) {
  pcvideo::tFakePC pc(1);
  auto& v = static_cast<tVID_CGA&>(*pc.Adapter);
  v.TandyModes = true;
  v.Reset();
  v.Write3D9(0x80);
  v.Write3D8(0x8E);
  ASSERT_EQ(v.ModeInfo.ModeKind, VIDMODE_TANDY320);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 160; x++) {
      const int a = ((2 * x + y) / 12) & 15, b = ((2 * x + 1 + y) / 12) & 15;
      v.WriteMemory(0xB8000 + (y & 3) * 0x2000 + (y / 4) * 160 + x, uint8_t(a << 4 | b));
    }
  EXPECT_EQ(pcvideo::CheckPicture(pc, "cga/tandy320.png"), "");
}

TEST(CGAState, RoundTripIsByteIdentical) {
  tVID_CGA v;
  v.CompositeMode = true;
  v.TandyModes = true;
  v.Reset();
  v.Write3D9(0x80);
  v.Write3D8(0x9A);
  for (uint32_t i = 0; i < 0x8000; i += 97) v.WriteMemory(0xB8000 + i, uint8_t(i));
  v.SetTiming(4770000, 7350, 0);
  v.ReadStatus(123456);
  host::tStream first;
  ASSERT_TRUE(v.SaveState(first));

  tVID_CGA w;  // the plain 16 KB adapter takes the 32 KB state
  first.Seek(0);
  ASSERT_TRUE(w.LoadState(first));
  EXPECT_EQ(first.Remaining(), 0u);
  EXPECT_TRUE(w.CompositeMode);
  EXPECT_TRUE(w.TandyModes);
  EXPECT_EQ(w.ModeInfo.ModeKind, VIDMODE_TANDY160);
  host::tStream second;
  ASSERT_TRUE(w.SaveState(second));
  EXPECT_EQ(first.Bytes(), second.Bytes());
}

TEST(CGAState, BadRecordsAreRejected) {
  tVID_CGA v;
  v.Write3D8(0x29);
  host::tStream s;
  ASSERT_TRUE(v.SaveState(s));
  const std::vector<uint8_t> good = s.Bytes();
  // The three fields of the CGA's own record are the last three bytes.
  for (size_t back : {3u, 2u}) {
    std::vector<uint8_t> bad = good;
    bad[bad.size() - back] = 2;
    host::tStream t(bad);
    tVID_CGA w;
    EXPECT_FALSE(w.LoadState(t)) << "Boolean " << back;
  }
  for (size_t n = 0; n < good.size(); n += 211) {
    host::tStream t(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    tVID_CGA w;
    EXPECT_FALSE(w.LoadState(t)) << n;
  }
  // The EGA's record is not the CGA's.
  tVID_EGA ega;
  host::tStream e;
  ega.SaveState(e);
  e.Seek(0);
  tVID_CGA w;
  EXPECT_FALSE(w.LoadState(e));
}

TEST(CGAState, RandomDamageIsReadSafely) {
  tVID_CGA v;
  v.TandyModes = true;
  v.Reset();
  v.Write3D9(0x80);
  v.Write3D8(0x8E);
  EXPECT_GT(pcvideo::LoadDamagedRecords(v, 19), 0);
}

}  // namespace
