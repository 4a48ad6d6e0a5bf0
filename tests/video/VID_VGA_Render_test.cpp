// The VGA's pictures: a golden for every mode it draws (tests/golden/vga/, each looked at),
// drawn through the guest's path (set-mode registers, then memory writes), the mouse
// pointers, the compare-before-write rule, and screens whose registers point anywhere.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "Golden.h"
#include "video/VGAScript.h"
#include "video/VID_VGA.h"
#include "video/VideoTestSupport.h"

using namespace videotest;
using vgascript::RunScript;
using vgascript::SetMode;
using vgascript::tScript;

namespace {

// A label in the picture's top left corner, 8 x 8 glyphs from the ROM font.
bool InLabel(const std::string& Text, int X, int Y) {
  const int col = (X - 8) / 8, row = Y - 8;
  if (X < 8 || row < 0 || row >= 8 || col >= int(Text.size())) return false;
  return PCFont8x8[uint8_t(Text[size_t(col)]) * 8 + row] & (0x80 >> ((X - 8) % 8));
}

// The 16-colour test picture: the colours as bars over the upper half, a checker of all of
// them below, and the label in white.
int Picture16(const std::string& Label, int W, int H, int X, int Y) {
  if (InLabel(Label, X, Y)) return 15;
  if (Y < H / 2) return X * 16 / W;
  return ((X / 8) ^ (Y / 8) ^ (Y / 64)) & 15;
}

using tColourAt = std::function<int(int X, int Y)>;

// Draws a planar picture through the map mask, plane by plane, with write mode 0.
void DrawPlanar(tVID_VGA& V, int W, int H, int Stride, const tColourAt& Colour, uint32_t Base = 0) {
  for (int p = 0; p < 4; p++) {
    tScript mask;
    mask.Seq(0x02, uint8_t(1 << p));
    RunScript(V, mask);
    for (int y = 0; y < H; y++)
      for (int xb = 0; xb < W / 8; xb++) {
        uint8_t b = 0;
        for (int k = 0; k < 8; k++)
          if (Colour(xb * 8 + k, y) & (1 << p)) b |= uint8_t(0x80 >> k);
        V.WriteMemory(uint32_t(0xA0000 + Base + y * Stride + xb), b);
      }
  }
  tScript all;
  all.Seq(0x02, 0x0F);
  RunScript(V, all);
}

// Renders the adapter and compares its picture with tests/golden/vga/Name (or writes it
// there under QUORVANE_UPDATE_GOLDEN).
void ExpectGolden(const std::string& Name, tVID_VGA& V) {
  std::unique_ptr<tPlxBitmap> bitmap;
  ASSERT_TRUE(Render(V, bitmap));
  const std::string error = testsupport::CheckGolden("vga/" + Name, *Picture(V, *bitmap));
  EXPECT_TRUE(error.empty()) << error;
}

TEST(VGARender, Text80WithCursorAndTextPointer) {
  tVID_VGA v;
  RunScript(v, SetMode(0x03));
  const std::string title = "Quorvane VGA 80 x 25 text: all 256 characters, every colour";
  for (size_t i = 0; i < title.size(); i++) {
    v.WriteMemory(uint32_t(0xB8000 + 2 * i), uint8_t(title[i]));
    v.WriteMemory(uint32_t(0xB8001 + 2 * i), 0x1F);
  }
  for (int c = 0; c < 256; c++) {
    const uint32_t cell = uint32_t(2 * (2 * 80 + (c / 64) * 80 + c % 64));
    v.WriteMemory(0xB8000 + cell, uint8_t(c));
    v.WriteMemory(0xB8001 + cell, 0x07);
  }
  for (int a = 0; a < 256; a++) {
    const uint32_t cell = uint32_t(2 * (8 * 80 + (a / 32) * 80 + (a % 32) * 2));
    v.WriteMemory(0xB8000 + cell, 'A');
    v.WriteMemory(0xB8001 + cell, uint8_t(a));
    v.WriteMemory(0xB8002 + cell, 0xDB);  // a full block in the same colours
    v.WriteMemory(0xB8003 + cell, uint8_t(a));
  }
  v.WriteMemory(0xB8000 + 2 * (23 * 80 + 10), 'C');  // the cursor takes its cell's foreground
  v.WriteMemory(0xB8001 + 2 * (23 * 80 + 10), 0x0A);
  tScript cursor;
  cursor.CRTC(0x0E, 0x07);  // row 23, column 10
  cursor.CRTC(0x0F, 0x3A);
  RunScript(v, cursor);
  v.SetTiming(1000000, 2450, 0);
  v.Update(0, 0);
  ASSERT_EQ(1, v.BlinkPhase);
  v.SetMouseCursorVisible(true);
  v.SetMouseCursorPos({8 * 70 + 3, 8 * 23 + 5});  // the cell at column 70, row 23
  v.WriteMemory(0xB8000 + 2 * (23 * 80 + 70), 'M');
  v.WriteMemory(0xB8001 + 2 * (23 * 80 + 70), 0x1E);
  ExpectGolden("text80.png", v);

  // The default text pointer keeps the character and flips the low three bits of both its
  // colours: yellow on blue becomes light blue on brown.
  std::unique_ptr<tPlxBitmap> b;
  Render(v, b);
  const uint8_t glyphRow = PCFont8x8['M' * 8];
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(v.ResolvedColors[glyphRow & (0x80 >> x) ? 0x0E ^ 7 : 0x01 ^ 7], PixelAt(*b, 200, 8 * 70 + x, 8 * 23)) << x;
}

TEST(VGARender, Text40) {
  tVID_VGA v;
  RunScript(v, SetMode(0x01));
  const std::string lines[] = {"Quorvane VGA 40 x 25", "", "Colours on black:", "", "Backgrounds:"};
  for (int r = 0; r < 5; r++)
    for (size_t i = 0; i < lines[r].size(); i++) {
      v.WriteMemory(uint32_t(0xB8000 + 2 * (r * 40 + i)), uint8_t(lines[r][i]));
      v.WriteMemory(uint32_t(0xB8001 + 2 * (r * 40 + i)), 0x0F);
    }
  for (int c = 0; c < 16; c++) {
    v.WriteMemory(uint32_t(0xB8000 + 2 * (3 * 40 + 2 * c)), 0x30 + uint8_t(c % 10));
    v.WriteMemory(uint32_t(0xB8001 + 2 * (3 * 40 + 2 * c)), uint8_t(c));
    v.WriteMemory(uint32_t(0xB8000 + 2 * (5 * 40 + 2 * c)), 0x30 + uint8_t(c % 10));
    v.WriteMemory(uint32_t(0xB8001 + 2 * (5 * 40 + 2 * c)), uint8_t(c << 4 | 0x0F));
  }
  ExpectGolden("text40.png", v);
}

// CGA-compatible pictures: two banks, pixels most significant bits first.
void DrawCGA(tVID_VGA& V, int W, int Bpp, const tColourAt& Colour) {
  const int perByte = 8 / Bpp;
  for (int y = 0; y < 200; y++)
    for (int xb = 0; xb < W / perByte; xb++) {
      uint8_t b = 0;
      for (int k = 0; k < perByte; k++) b |= uint8_t(Colour(xb * perByte + k, y) << (8 - Bpp * (k + 1)));
      V.WriteMemory(uint32_t(0xB8000 + (y & 1) * 0x2000 + (y / 2) * 80 + xb), b);
    }
}

TEST(VGARender, CGA320And640) {
  tVID_VGA v;
  RunScript(v, SetMode(0x04));
  DrawCGA(v, 320, 2, [](int x, int y) {
    if (InLabel("CGA 320 x 200, palette 1", x, y)) return 3;
    return y < 100 ? x * 4 / 320 : ((x / 4) ^ (y / 4)) & 3;
  });
  ExpectGolden("cga320.png", v);

  tVID_VGA w;
  RunScript(w, SetMode(0x06));
  DrawCGA(w, 640, 1, [](int x, int y) {
    if (y < 20) return InLabel("CGA 640 x 200", x, y) ? 1 : 0;
    return y < 100 ? (x / 16) & 1 : ((x / 2) ^ (y / 2)) & 1;
  });
  ExpectGolden("cga640.png", w);
}

TEST(VGARender, PlanarModes) {
  struct tCase {
    uint8_t Mode;
    int W, H;
    const char *Label, *Golden;
  } cases[] = {
      {0x0D, 320, 200, "Planar 320 x 200 (0Dh)", "planar320.png"},
      {0x0E, 640, 200, "Planar 640 x 200 (0Eh)", "planar640x200.png"},
      {0x10, 640, 350, "Planar 640 x 350 (10h), EGA colours", "planar640x350.png"},
      {0x12, 640, 480, "Planar 640 x 480 (12h)", "planar640x480.png"},
  };
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(c.Mode));
    DrawPlanar(v, c.W, c.H, c.W / 8, [&](int x, int y) { return Picture16(c.Label, c.W, c.H, x, y); });
    ExpectGolden(c.Golden, v);
  }
}

TEST(VGARender, PanningSplitScreenAndPointerIn12h) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  // Two pictures: the lower screen's at the memory's start, the upper one's 30000 bytes on.
  DrawPlanar(v, 640, 240, 80, [](int x, int y) { return Picture16("Split screen: the memory's start", 640, 240, x, y); });
  DrawPlanar(v, 640, 240, 80, [](int x, int y) { return Picture16("Upper screen, panned by 3", 640, 240, x, y); }, 30000);
  tScript s;
  s.CRTC(0x0C, uint8_t(30000 >> 8));
  s.CRTC(0x0D, uint8_t(30000 & 0xFF));
  s.CRTC(0x18, 240);  // line compare 240: its bits 8 and 9 (CRTC 07h bit 4, 09h bit 6) cleared
  s.CRTC(0x07, 0x2E);
  s.CRTC(0x09, 0x00);
  s.Attr(0x13, 3);
  s.AttrDone();
  RunScript(v, s);
  EXPECT_EQ(240, v.LineCompare);
  EXPECT_EQ(3, v.PelPanning);
  v.SetMouseCursorVisible(true);
  v.SetMouseCursorPos({320, 236});
  ExpectGolden("planar640x480_split.png", v);

  // The arrow: its first row clears two pixels, its second inverts one inside the outline.
  std::unique_ptr<tPlxBitmap> b;
  Render(v, b);
  EXPECT_EQ(0u, PixelAt(*b, 480, 320, 236));
  EXPECT_EQ(0u, PixelAt(*b, 480, 321, 236));
  EXPECT_EQ(0xFFFFFFu, PixelAt(*b, 480, 321, 237));
}

// A 16 x 16 grid of the 256 colours with the label in colour 15.
int Grid256(const std::string& Label, int X, int Y) {
  if (InLabel(Label, X, Y)) return 15;
  return (Y * 16 / 200) * 16 + X * 16 / 320;
}

TEST(VGARender, ChainedAndUnchained256) {
  tVID_VGA v;
  RunScript(v, SetMode(0x13));
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) v.WriteMemory(uint32_t(0xA0000 + y * 320 + x), uint8_t(Grid256("Chained 256 colours (13h)", x, y)));
  ExpectGolden("chained256.png", v);

  tVID_VGA w;
  RunScript(w, SetMode(0x13));
  tScript x;  // the unchained register set: four planes, byte addressing
  x.Seq(0x04, 0x06);
  x.CRTC(0x14, 0x00);
  x.CRTC(0x17, 0xE3);
  RunScript(w, x);
  ASSERT_EQ(VIDMODE_UNCHAINED256, w.ModeInfo.ModeKind);
  for (int p = 0; p < 4; p++) {
    tScript mask;
    mask.Seq(0x02, uint8_t(1 << p));
    RunScript(w, mask);
    for (int y = 0; y < 200; y++)
      for (int a = 0; a < 80; a++)
        w.WriteMemory(uint32_t(0xA0000 + y * 80 + a), uint8_t(Grid256("Unchained 256 colours (93h)", 4 * a + p, y)));
  }
  ExpectGolden("unchained256.png", w);
}

// The compare-before-write rule ------------------------------------------------------------

TEST(VGARender, UnchangedScreenLeavesTheBitmapUnchanged) {
  for (uint8_t mode : {0x03, 0x04, 0x0D, 0x10, 0x12, 0x13}) {
    tVID_VGA v;
    RunScript(v, SetMode(mode));
    const uint32_t window = v.WindowBase;
    for (uint32_t i = 0; i < 4000; i++) v.WriteMemory(window + i * 7, uint8_t(i * 13));
    std::unique_ptr<tPlxBitmap> b;
    ASSERT_TRUE(Render(v, b));
    EXPECT_TRUE(b->Changed);
    ASSERT_TRUE(Render(v, b));
    EXPECT_FALSE(b->Changed) << std::hex << int(mode);
    // A write of what is there already marks the adapter but changes no pixel.
    uint8_t old;
    v.ReadMemory(window + 7, old);
    v.Dirty = false;
    if (mode == 0x13 || mode <= 0x04) {
      v.WriteMemory(window + 7, old);
      EXPECT_TRUE(v.Dirty);
      ASSERT_TRUE(Render(v, b));
      EXPECT_FALSE(b->Changed) << std::hex << int(mode);
    }
    v.WriteMemory(window + 7, uint8_t(old ^ 0x55));
    ASSERT_TRUE(Render(v, b));
    EXPECT_TRUE(b->Changed) << std::hex << int(mode);
  }
}

// Rows left as they were must be what a fresh frame would draw: after every step of a
// random guest, the frame drawn over the last one equals the frame a copy of the adapter
// (through its state record) draws into a new bitmap.
TEST(VGARender, FramesDrawnOverTheLastOneEqualFreshFrames) {
  std::mt19937 rng(2024);
  tVID_VGA v;
  std::unique_ptr<tPlxBitmap> kept;
  const uint8_t modes[] = {0x03, 0x04, 0x0D, 0x10, 0x12, 0x13, 0x93};
  for (int step = 0; step < 400; step++) {
    const uint32_t r = rng();
    tScript s;
    switch (r % 9) {
      case 0: {
        const uint8_t mode = modes[(r >> 8) % std::size(modes)];
        s = SetMode(mode == 0x93 ? 0x13 : mode);
        if (mode == 0x93) {
          s.Seq(0x04, 0x06);
          s.CRTC(0x17, 0xE3);
        }
        break;
      }
      case 1: s.DACEntry(uint8_t(r >> 8), uint8_t(r >> 16) & 63, uint8_t(r >> 22) & 63, uint8_t(r >> 26)); break;
      case 2: s.CRTC(0x0D, uint8_t(r >> 8)); break;
      case 3: s.Attr(0x13, uint8_t(r >> 8) & 7); s.AttrDone(); break;
      case 4: s.CRTC(0x18, uint8_t(r >> 8)); break;
      case 5:
        v.SetMouseCursorVisible(r & 0x100);
        v.SetMouseCursorPos({int32_t((r >> 9) % 660) - 10, int32_t((r >> 19) % 500) - 10});
        break;
      case 6: v.SetGreyscale(r & 0x100); break;
      default:
        for (int i = 0; i < 200; i++) v.WriteMemory(v.WindowBase + (rng() % 0x10000), uint8_t(rng()));
        break;
    }
    RunScript(v, s);
    ASSERT_TRUE(Render(v, kept));
    host::tStream state;
    ASSERT_TRUE(v.SaveState(state));
    state.Seek(0);
    tVID_VGA copy;
    ASSERT_TRUE(copy.LoadState(state));
    std::unique_ptr<tPlxBitmap> fresh;
    ASSERT_TRUE(Render(copy, fresh));
    // Text draws whole cells only: lines below the last full row keep what they held.
    const int w = v.ModeInfo.Width, h = v.ModeInfo.Height, drawn = v.ModeInfo.IsGraphics ? h : v.ModeInfo.Rows * 8;
    for (int y = 0; y < drawn; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(PixelAt(*fresh, h, x, y), PixelAt(*kept, h, x, y))
            << "step " << step << " (" << r % 9 << "), mode " << std::hex << int(v.ModeInfo.ModeKind) << std::dec
            << ", pixel " << x << "," << y;
  }
}

// Registers that point anywhere ------------------------------------------------------------

TEST(VGARender, ScreensReachingPastTheMemoryStayInside) {
  // Start addresses and strides at their largest, rows past the end, a stride of 0: every
  // screen renders, reading nothing outside the memory (the sanitizer run checks that).
  struct tCase {
    uint8_t Mode, Start, Offset, Overflow;
  } cases[] = {{0x13, 0xFF, 0xFF, 0x1F}, {0x13, 0xFF, 0x00, 0x1F}, {0x12, 0xFF, 0xFF, 0x3E}, {0x10, 0xFF, 0xFF, 0x1F},
               {0x10, 0xF0, 0x28, 0x1F}, {0x04, 0xFF, 0xFF, 0x11}, {0x03, 0xFF, 0xFF, 0x1F}, {0x0D, 0xFF, 0xFF, 0x1F}};
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(c.Mode));
    tScript s;
    s.CRTC(0x0C, c.Start);
    s.CRTC(0x0D, 0xFF);
    s.CRTC(0x13, c.Offset);
    s.CRTC(0x01, 0xFF);  // the widest rows
    s.CRTC(0x12, 0xFF);
    s.CRTC(0x07, uint8_t(c.Overflow | 0x42));  // and the most lines
    s.CRTC(0x0E, 0xFF);
    s.CRTC(0x0F, 0xFF);
    s.Attr(0x13, 7);
    RunScript(v, s);
    v.SetMouseCursorVisible(true);
    v.SetMouseCursorPos({-3, v.ModeInfo.Height - 2});
    v.Update(0, 0);
    std::unique_ptr<tPlxBitmap> b;
    EXPECT_TRUE(Render(v, b)) << std::hex << int(c.Mode);
    EXPECT_LE(v.ModeInfo.Width, tVID::MaxWidth);
    EXPECT_LE(v.ModeInfo.Height, tVID::MaxHeight);
  }
}

TEST(VGARender, Rows350StopWhereTheMemoryEnds) {
  tVID_VGA v;
  RunScript(v, SetMode(0x10));
  DrawPlanar(v, 640, 350, 80, [](int x, int y) { return (x / 8 + y) & 15; });
  tScript s;
  s.CRTC(0x0C, 0xFF);  // start FF00h: 4 x FF00h bytes, so only a few rows fit
  s.CRTC(0x0D, 0x00);
  RunScript(v, s);
  v.SetMouseCursorVisible(true);
  v.SetMouseCursorPos({10, 340});
  std::unique_ptr<tPlxBitmap> b = std::make_unique<tPlxGDI32Bitmap>();
  As32(b).SetSize(1024, 512, true, 0x11);
  ASSERT_TRUE(Render(v, b));
  // 400h bytes are left from 3FC00h, 320 a row: the row at 3C0h would not have its 80, so
  // rows 0-2 are drawn; the rest and the pointer are not.
  EXPECT_NE(0x11111111u, PixelAt(*b, 350, 0, 2));
  EXPECT_EQ(0x11111111u, PixelAt(*b, 350, 0, 3));
  EXPECT_EQ(0x11111111u, PixelAt(*b, 350, 10, 340));
}

}  // namespace
