// Screens the video BIOS draws, compared with golden pictures: the graphics teletype with
// its glyphs and its pixel scroll, and a pattern of WritePixel calls in the 4-colour, the
// planar and the 256-colour modes.
#include <gtest/gtest.h>

#include "video/PCVideoGolden.h"

namespace {

using pcvideo::tFakePC;

void Print(tFakePC& PC, const std::string& Text, uint8_t Colour) {
  for (char c : Text) PC.Int10h(uint16_t(0x0E00 | uint8_t(c)), Colour);
}

// Thirty lines in 640 x 200: the first five scroll away, glyphs of both font halves, and a
// line drawn with the colour's bit 7 (the glyph in colour 0 on the colour).
TEST(VideoBIOSPicture, GraphicsTeletype) {
  tFakePC pc(1);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x0006));
  for (int i = 0; i < 30; i++) {
    char line[64];
    std::snprintf(line, sizeof line, "%02d The quick brown fox jumps over the lazy dog \x80\x81\x82\xAE\xAF\r\n", i);
    Print(pc, line, 1);
  }
  pc.Int10h(0x0200, 0, 0, 0x1000);
  ASSERT_TRUE(pc.Int10h(0x0941, 0x0081, 20));  // 20 inverted A's on row 16
  Print(pc, "end", 1);
  EXPECT_EQ(pc.BDAWord(vidbda::Cursors), 0x1003);
  EXPECT_EQ(pcvideo::CheckPicture(pc, "vbios/teletype06.png"), "");
}

// Each mode's pattern: colour bands of x + y, a frame in the last colour and a diagonal
// drawn with XOR where the mode has it.
void Pattern(tFakePC& PC, uint16_t Width, uint16_t Height, int Colours) {
  for (uint16_t y = 0; y < Height; y += 1)
    for (uint16_t x = 0; x < Width; x += 1) {
      int c = ((x / 8 + y / 8) % Colours);
      if (x == 0 || y == 0 || x == Width - 1 || y == Height - 1) c = Colours - 1;
      ASSERT_TRUE(PC.Int10h(uint16_t(0x0C00 | c), 0, x, y)) << x << "," << y;
    }
  for (uint16_t i = 0; i < std::min(Width, Height); i++) PC.Int10h(uint16_t(0x0C80 | (Colours - 1)), 0, i, i);
}

struct tPatternCase {
  uint8_t Kind, Mode;
  uint16_t Width, Height;
  int Colours;
  const char* Golden;
};

class PixelPattern : public testing::TestWithParam<tPatternCase> {};

TEST_P(PixelPattern, MatchesItsGolden) {
  const tPatternCase& c = GetParam();
  tFakePC pc(c.Kind);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(c.Mode));
  ASSERT_EQ(pc.Adapter->ModeInfo.Width, c.Width);
  ASSERT_EQ(pc.Adapter->ModeInfo.Height, c.Height);
  Pattern(pc, c.Width, c.Height, c.Colours);
  // Read back where the guest may: modes 04h and 13h.
  if (c.Mode == 0x04 || c.Mode == 0x13) {
    ASSERT_TRUE(pc.Int10h(0x0D00, 0, 17, 5));
    EXPECT_EQ(pc.AX() & 0xFF, (17 / 8 + 5 / 8) % c.Colours);
  }
  EXPECT_EQ(pcvideo::CheckPicture(pc, c.Golden), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, PixelPattern,
                         testing::Values(tPatternCase{1, 0x04, 320, 200, 4, "vbios/pixels04.png"},
                                         tPatternCase{3, 0x0D, 320, 200, 16, "vbios/pixels0D.png"},
                                         tPatternCase{3, 0x12, 640, 480, 16, "vbios/pixels12.png"},
                                         tPatternCase{3, 0x13, 320, 200, 256, "vbios/pixels13.png"}),
                         [](const testing::TestParamInfo<tPatternCase>& I) {
                           char b[8];
                           std::snprintf(b, sizeof b, "Mode%02X", I.param.Mode);
                           return std::string(b);
                         });

// Scrolling in a planar mode moves the pixels: the teletype's bottom line in 640 x 480.
TEST(VideoBIOSPicture, PlanarTeletypeScrolls) {
  tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x0012));
  pc.Int10h(0x0200, 0, 0, 0x3B00);  // row 59, the last of 60
  Print(pc, "first", 14);
  Print(pc, "\r\nsecond", 10);
  EXPECT_EQ(pc.BDAWord(vidbda::Cursors), 0x3B06);
  ASSERT_TRUE(pc.Render());
  // The first word's 'f' now stands on row 58, the second's on row 59.
  int lit58 = 0, lit59 = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      lit58 += pc.Pixel(x, 58 * 8 + y) == pc.Adapter->ResolvedColors[14];
      lit59 += pc.Pixel(x, 59 * 8 + y) == pc.Adapter->ResolvedColors[10];
    }
  EXPECT_GT(lit58, 6);
  EXPECT_GT(lit59, 6);
}

}  // namespace
