// The VGA's decoding: what every set-mode register set makes of the mode description, the
// mode detection's order and its palettes, the CRT controller's protection, the window and
// the planar logic's corner cases (the whole matrix is checked against qemu in the peer test).
#include "video/VID_VGA.h"

#include <gtest/gtest.h>

#include "video/VGAScript.h"
#include "video/VideoTestSupport.h"

using namespace videotest;
using vgascript::RunScript;
using vgascript::SetMode;
using vgascript::tScript;

namespace {

TEST(VGA, ResetGivesFortyColumnTextAndPlaneZero) {
  tVID_VGA v;
  EXPECT_EQ(3, v.GetKind());
  EXPECT_EQ(VIDMODE_TEXT40, v.ModeInfo.ModeKind);
  EXPECT_EQ(40, v.ModeInfo.Columns);
  EXPECT_EQ(25, v.ModeInfo.Rows);
  EXPECT_EQ(0xA0000u, v.WindowBase);
  EXPECT_EQ(0x20000u, v.WindowSize);
  EXPECT_EQ(0x000000FFu, v.Planar.PlaneWriteMask);
  uint32_t size, windowSize, windowBase;
  v.GetMemoryLayout(size, windowSize, windowBase);
  EXPECT_EQ(0x40000u, size);
  EXPECT_EQ(0x40000u, v.VideoMemory.size());
}

TEST(VGA, EverySetModeRegisterSetGivesItsMode) {
  struct tCase {
    uint8_t Mode, Kind;
    uint16_t Columns, Rows, Width, Height;
    uint8_t Bpp;
    bool Graphics;
    uint32_t WindowBase, WindowSize;
    uint8_t AddressUnit;
  } cases[] = {
      {0x00, 0x00, 40, 25, 320, 200, 4, false, 0xB8000, 0x8000, 1},
      {0x01, 0x01, 40, 25, 320, 200, 4, false, 0xB8000, 0x8000, 1},
      {0x02, 0x02, 80, 25, 640, 200, 4, false, 0xB8000, 0x8000, 1},
      {0x03, 0x03, 80, 25, 640, 200, 4, false, 0xB8000, 0x8000, 1},
      {0x04, 0x04, 40, 25, 320, 200, 2, true, 0xB8000, 0x8000, 1},
      {0x05, 0x05, 40, 25, 320, 200, 2, true, 0xB8000, 0x8000, 1},
      {0x06, 0x06, 80, 25, 640, 200, 1, true, 0xB8000, 0x8000, 1},
      {0x0D, 0x0D, 40, 25, 320, 200, 4, true, 0xA0000, 0x10000, 4},
      {0x0E, 0x0E, 80, 25, 640, 200, 4, true, 0xA0000, 0x10000, 4},
      {0x10, 0x10, 80, 43, 640, 350, 4, true, 0xA0000, 0x10000, 4},
      // The monochrome 640 x 480 registers leave four bits a pixel: the detection sees 12h.
      {0x11, 0x12, 80, 60, 640, 480, 4, true, 0xA0000, 0x10000, 4},
      {0x12, 0x12, 80, 60, 640, 480, 4, true, 0xA0000, 0x10000, 4},
      {0x13, 0x13, 40, 25, 320, 200, 8, true, 0xA0000, 0x10000, 1},
  };
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(0x03));  // from another mode, as a program would come
    RunScript(v, SetMode(c.Mode));
    const tVIDModeInfo& m = v.ModeInfo;
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.Mode));
    EXPECT_EQ(c.Kind, m.ModeKind);
    EXPECT_EQ(c.Columns, m.Columns);
    EXPECT_EQ(c.Rows, m.Rows);
    EXPECT_EQ(c.Width, m.Width);
    EXPECT_EQ(c.Height, m.Height);
    EXPECT_EQ(c.Bpp, m.BitsPerPixel);
    EXPECT_EQ(c.Graphics, m.IsGraphics);
    EXPECT_EQ(c.WindowBase, v.WindowBase);
    EXPECT_EQ(c.WindowSize, v.WindowSize);
    EXPECT_EQ(c.AddressUnit, v.AddressUnit);
    EXPECT_EQ(8, m.CharWidth);
    EXPECT_EQ(8, m.CharHeight);
    EXPECT_EQ(!c.Graphics && c.Mode <= 3, m.CursorVisible);
  }
}

TEST(VGADetection, EightBitsAPixelGiveChainedThenUnchained) {
  tVID_VGA v;
  tScript s;
  s.CRTC(0x01, 0x4F);
  s.GC(0x06, 0x01);  // graphics, A0000h, 128 KB
  s.GC(0x05, 0x40);
  RunScript(v, s);
  EXPECT_EQ(VIDMODE_CHAINED256, v.ModeInfo.ModeKind);
  EXPECT_EQ(40, v.ModeInfo.Columns);
  EXPECT_EQ(320, v.ModeInfo.Width);
  EXPECT_EQ(0x10000u, v.WindowSize);
  EXPECT_EQ(2, v.WindowCode);
  tScript again;
  again.GC(0x05, 0x40);  // the same depth again: nothing is decoded
  RunScript(v, again);
  EXPECT_EQ(40, v.ModeInfo.Columns);

  // The sequencer is decoded before it is stored: 06h takes effect at the next detection.
  tScript unchain;
  unchain.Seq(0x04, 0x06);
  RunScript(v, unchain);
  EXPECT_EQ(VIDMODE_CHAINED256, v.ModeInfo.ModeKind);
  EXPECT_EQ(1, v.AddressUnit);
  tScript crtc;
  crtc.CRTC(0x17, 0xE3);
  RunScript(v, crtc);
  EXPECT_EQ(VIDMODE_UNCHAINED256, v.ModeInfo.ModeKind);
  EXPECT_EQ(4, v.AddressUnit);

  // With 06h already there, the first detection gives the unchained kind.
  tVID_VGA w;
  RunScript(w, SetMode(0x12));
  tScript deep;
  deep.GC(0x05, 0x40);
  RunScript(w, deep);
  EXPECT_EQ(VIDMODE_UNCHAINED256, w.ModeInfo.ModeKind);
  EXPECT_EQ(320, w.ModeInfo.Width);
}

TEST(VGADetection, DoubleScannedTextHalvesTheLinesUntilTheModeRegister) {
  tVID_VGA v;
  RunScript(v, SetMode(0x03));
  tScript s;
  s.CRTC(0x07, 0x1F);
  s.CRTC(0x09, 0x0D);
  s.CRTC(0x12, 0x5D);
  RunScript(v, s);
  EXPECT_EQ(175, v.ModeInfo.Height);
  EXPECT_EQ(21, v.ModeInfo.Rows);
  EXPECT_EQ(1, v.DoubleScan);
  PortOut(v, 0x3D8, 0x09);
  EXPECT_EQ(200, v.ModeInfo.Height);
  EXPECT_EQ(25, v.ModeInfo.Rows);
  EXPECT_EQ(80, v.ModeInfo.Columns);
}

TEST(VGADetection, UnknownGeometryIsKind7F) {
  tVID_VGA v;
  RunScript(v, SetMode(0x04));
  tScript s;
  s.CRTC(0x01, 0x13);  // 20 columns at B8000h
  RunScript(v, s);
  EXPECT_EQ(VIDMODE_UNKNOWN, v.ModeInfo.ModeKind);
  std::unique_ptr<tPlxBitmap> b;
  EXPECT_TRUE(Render(v, b));  // the window still works; nothing but the pointer is drawn
  EXPECT_TRUE(v.WriteMemory(0xB8000, 1));
}

TEST(VGACRTC, ProtectionKeepsRegistersZeroToSevenButLineCompareBitEight) {
  tVID_VGA v;
  RunScript(v, SetMode(0x03));
  tScript s;
  s.CRTC(0x11, 0xAB);
  s.CRTC(0x01, 0x27);
  s.CRTC(0x07, 0x00);  // bit 4 (line compare bit 8) goes; the others stay
  s.CRTC(0x08, 0x25);  // beyond the protected range
  RunScript(v, s);
  EXPECT_EQ(0x4F, v.CRTC[0x01]);
  EXPECT_EQ(80, v.ModeInfo.Columns);
  EXPECT_EQ(0x0F, v.CRTC[0x07]);
  EXPECT_EQ(0x0FF, v.LineCompare);
  EXPECT_EQ(5, v.PresetRowScan);
  EXPECT_EQ(1, v.BytePanning);
  tScript open;
  open.CRTC(0x11, 0x2B);
  open.CRTC(0x01, 0x27);
  RunScript(v, open);
  EXPECT_EQ(40, v.ModeInfo.Columns);
}

TEST(VGAPalette, TextToPlanarLoadsTheCGAColours) {
  tVID_VGA v;
  RunScript(v, SetMode(0x03));
  tScript dark;
  dark.DACEntry(0x14, 0, 0, 0);
  RunScript(v, dark);
  ASSERT_EQ(0u, v.Colors[0x14]);
  RunScript(v, SetMode(0x12));
  EXPECT_EQ(0xFF5555u, v.Colors[0x14]);
  EXPECT_EQ(0x15, v.DAC[0x14][0]);
  EXPECT_EQ(0x15, v.DAC[0x14][1]);
  EXPECT_EQ(0x3F, v.DAC[0x14][2]);
  std::unique_ptr<tPlxBitmap> b;
  Render(v, b);
  EXPECT_EQ(0xFF5555u, v.ResolvedColors[12]);  // attribute 12 holds 14h
}

TEST(VGAPalette, EachKindHasItsDefaultColours) {
  struct tCase {
    uint8_t Mode;
    const std::array<uint32_t, 64>* Table;
  } cases[] = {{0x10, &vga::E64Colors}, {0x12, &vga::C64Colors}, {0x0D, &vga::C64Colors}};
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(c.Mode));
    for (int i = 0; i < 256; i++) ASSERT_EQ((*c.Table)[size_t(i & 63)], v.Colors[i]) << std::hex << int(c.Mode) << " " << i;
  }
  tVID_VGA v;
  RunScript(v, SetMode(0x13));
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(vga::V256Colors[size_t(i)], v.Colors[i]) << i;
    ASSERT_EQ(i, v.PaletteMap[i]);
  }
  EXPECT_EQ(0xAA5500u, vga::C64Colors[vga::DefaultPaletteValue(6)]);  // brown
  EXPECT_EQ(0xFFFF55u, vga::C64Colors[vga::DefaultPaletteValue(14)]);
  EXPECT_EQ(0x55FFFFu, vga::E64Colors[0x3B]);
}

TEST(VGAPalette, ChainedAndUnchainedShareTheDAC) {
  tVID_VGA v;
  RunScript(v, SetMode(0x13));
  tScript s;
  s.DACEntry(7, 1, 2, 3);
  s.Seq(0x04, 0x06);
  s.CRTC(0x17, 0xE3);
  RunScript(v, s);
  ASSERT_EQ(VIDMODE_UNCHAINED256, v.ModeInfo.ModeKind);
  EXPECT_EQ(0x04080Cu, v.Colors[7]);
  EXPECT_EQ(3, v.DAC[7][0]);
}

TEST(VGAPalette, CGAColourSelectPicksThePalette) {
  struct tCase {
    uint8_t Mode3D8, Color3D9;
    uint8_t Attr[4];
  } cases[] = {
      {0x0A, 0x20, {0x00, 0x13, 0x15, 0x17}},  // palette 1: cyan, magenta, white
      {0x0A, 0x01, {0x01, 0x12, 0x14, 0x16}},  // palette 0 over a blue background
      {0x0E, 0x14, {0x04, 0x13, 0x14, 0x17}},  // colour burst off: cyan, red, white
      {0x1E, 0x0F, {0x00, 0x17, 0, 0}},        // 640 x 200: always white on black
  };
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(0x04));
    PortOut(v, 0x3D9, c.Color3D9);
    PortOut(v, 0x3D8, c.Mode3D8);
    const int n = c.Mode3D8 & 0x10 ? 2 : 4;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(c.Attr[i], v.Attr[i]) << std::hex << int(c.Mode3D8) << " " << int(c.Color3D9) << " " << i;
      EXPECT_EQ(c.Attr[i], v.PaletteMap[i]);
    }
  }
}

TEST(VGAWindow, GraphicsRegisterSixMapsTheMemory) {
  struct tCase {
    uint8_t Value;
    uint32_t Base, Size;
    uint8_t Code;
  } cases[] = {{0x00, 0xA0000, 0x20000, 1}, {0x04, 0xA0000, 0x10000, 2}, {0x08, 0xB0000, 0x8000, 0}, {0x0C, 0xB8000, 0x8000, 0}};
  for (const tCase& c : cases) {
    tVID_VGA v;
    tScript s;
    s.GC(0x06, c.Value);
    RunScript(v, s);
    EXPECT_EQ(c.Base, v.WindowBase);
    EXPECT_EQ(c.Size, v.WindowSize);
    EXPECT_EQ(c.Code, v.WindowCode);
    uint8_t b;
    EXPECT_FALSE(v.ReadMemory(c.Base - 1, b));
    EXPECT_FALSE(v.WriteMemory(c.Base - 1, 1));
  }
  // 64 KB at A0000h: the next 64 KB fold onto the first.
  tVID_VGA v;
  RunScript(v, SetMode(0x13));
  EXPECT_TRUE(v.WriteMemory(0xB0000, 0x5A));
  uint8_t b = 0;
  EXPECT_TRUE(v.ReadMemory(0xA0000, b));
  EXPECT_EQ(0x5A, b);
}

// Planar logic ----------------------------------------------------------------------------

// Puts the four plane bytes at window offset Offset in mode 12h.
void SetPlanes(tVID_VGA& V, uint16_t Offset, const uint8_t (&Planes)[4]) {
  tScript s;
  for (int p = 0; p < 4; p++) {
    s.Seq(0x02, uint8_t(1 << p));
    s.Write(Offset, Planes[p]);
  }
  s.Seq(0x02, 0x0F);
  RunScript(V, s);
}

uint32_t Word(tVID_VGA& V, uint16_t Offset) {
  uint32_t w;
  std::memcpy(&w, V.VideoData + 4 * size_t(Offset), 4);
  return w;
}

TEST(VGAPlanar, WriteModeZeroWithFullSetResetIgnoresTheData) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  SetPlanes(v, 1, {0x11, 0x22, 0x33, 0x44});
  uint8_t latch;
  v.ReadMemory(0xA0001, latch);
  tScript s;
  s.GC(0x00, 0x05);  // planes 0 and 2 set
  s.GC(0x01, 0x0F);
  s.GC(0x08, 0xF0);
  s.Write(1, 0x00);
  RunScript(v, s);
  EXPECT_EQ(0x04F302F1u, Word(v, 1));
}

TEST(VGAPlanar, WriteModeOneCopiesTheLatchesWhateverTheMask) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  SetPlanes(v, 7, {0xA1, 0xB2, 0xC3, 0xD4});
  uint8_t b;
  v.ReadMemory(0xA0007, b);
  EXPECT_EQ(0xA1, b);  // read map 0
  tScript s;
  s.GC(0x05, 0x01);
  s.GC(0x08, 0x00);
  s.Write(9, 0x00);
  RunScript(v, s);
  EXPECT_EQ(0xD4C3B2A1u, Word(v, 9));
  tScript plane;
  plane.GC(0x04, 0x02);
  RunScript(v, plane);
  v.ReadMemory(0xA0009, b);
  EXPECT_EQ(0xC3, b);
}

TEST(VGAPlanar, ReadModeOneComparesColours) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  SetPlanes(v, 3, {0xF0, 0xCC, 0x00, 0xFF});  // pixel colours along the byte
  struct tCase {
    uint8_t Compare, DontCare, Want;
  } cases[] = {{0x00, 0x00, 0xFF}, {0x0B, 0x0F, 0xC0}, {0x08, 0x0F, 0x03}, {0x09, 0x09, 0xF0}, {0x0A, 0x0A, 0xCC}};
  for (const tCase& c : cases) {
    tScript s;
    s.GC(0x02, c.Compare);
    s.GC(0x07, c.DontCare);
    s.GC(0x05, 0x08);
    s.Read(3);
    EXPECT_EQ(c.Want, RunScript(v, s).at(0)) << std::hex << int(c.Compare) << " " << int(c.DontCare);
  }
}

TEST(VGAPlanar, RotateAndLogicalFunctionsUnderTheBitMask) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  struct tCase {
    uint8_t WriteMode, Function, Rotate, Mask, Data;
    uint32_t Want;
  } cases[] = {
      {0, 0x00, 1, 0xFF, 0x03, 0x81818181},  // 03h rotated right by one
      {0, 0x08, 0, 0xFF, 0x3C, 0x30303030},  // AND with the latches F0h
      {0, 0x10, 0, 0xFF, 0x0F, 0xFFFFFFFF},  // OR with the latches F0h
      {0, 0x18, 0, 0x3C, 0xFF, 0xCCCCCCCC},  // XOR under the mask
      {2, 0x00, 0, 0xF0, 0x05, 0x00F000F0},  // colour 5 into the masked bits
      {3, 0x00, 4, 0xFF, 0x0F, 0x00000000},  // data F0h after rotation lets set/reset 0 over the latches
  };
  for (const tCase& c : cases) {
    SetPlanes(v, 2, {0xF0, 0xF0, 0xF0, 0xF0});
    uint8_t b;
    v.ReadMemory(0xA0002, b);
    tScript s;
    s.GC(0x03, uint8_t(c.Function | c.Rotate));
    s.GC(0x05, c.WriteMode);
    s.GC(0x08, c.Mask);
    s.Write(2, c.Data);
    s.GC(0x03, 0x00);
    s.GC(0x05, 0x00);
    s.GC(0x08, 0xFF);
    RunScript(v, s);
    EXPECT_EQ(c.Want, Word(v, 2)) << "write mode " << int(c.WriteMode) << " function " << int(c.Function >> 3);
  }
}

TEST(VGAPlanar, PlaneMaskAndByteModes) {
  tVID_VGA v;
  RunScript(v, SetMode(0x12));
  tScript s;
  s.Seq(0x02, 0x06);
  s.Write(4, 0x99);
  RunScript(v, s);
  EXPECT_EQ(0x00999900u, Word(v, 4));
  // In a byte mode the planes mean nothing: the byte goes where the address says.
  RunScript(v, SetMode(0x13));
  v.WriteMemory(0xA0004, 0x77);
  EXPECT_EQ(0x77, v.VideoMemory[4]);
}

// Cursor rule -----------------------------------------------------------------------------

TEST(VGACursor, VisibleOnlyWithAShapeOnTheScreen) {
  struct tCase {
    uint8_t Start, End;
    uint16_t Location, ScreenStart;
    bool Visible;
  } cases[] = {
      {0x06, 0x07, 0, 0, true},     {0x00, 0x00, 0, 0, false},   // end 0: no cursor at all
      {0x08, 0x09, 0, 0, false},    {0x05, 0x04, 0, 0, false},   // start below the cell; end above start
      {0x06, 0x08, 0, 0, false},    {0x26, 0x27, 0, 0, true},    // end below the cell; bit 5 not examined
      {0x06, 0x07, 1999, 0, true},  {0x06, 0x07, 2000, 0, false},  // past the last cell
      {0x06, 0x07, 0, 80, false},   {0x06, 0x07, 1000, 80, true},  // before the screen start
  };
  for (const tCase& c : cases) {
    tVID_VGA v;
    RunScript(v, SetMode(0x03));
    tScript s;
    s.CRTC(0x0C, uint8_t(c.ScreenStart >> 8));
    s.CRTC(0x0D, uint8_t(c.ScreenStart));
    s.CRTC(0x0E, uint8_t(c.Location >> 8));
    s.CRTC(0x0F, uint8_t(c.Location));
    s.CRTC(0x0A, c.Start);
    s.CRTC(0x0B, c.End);
    RunScript(v, s);
    EXPECT_EQ(c.Visible, v.ModeInfo.CursorVisible)
        << std::hex << int(c.Start) << " " << int(c.End) << " " << c.Location << " " << c.ScreenStart;
  }
}

}  // namespace
