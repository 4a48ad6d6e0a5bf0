// The TMS9918: its control port protocol and data port, and its three drawn modes, checked
// on small cells, on golden pictures of whole scenes, and index by index against openMSX's
// pictures of the same scenes (made by tools/tms9918_scenes.py, see tests/golden/README.md).
#include "video/VID_TMS9918.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "PngImage.h"
#include "host/Files.h"
#include "runner/QRun.h"
#include "video/plx/PlxBitmap.h"

namespace {

// The colour index of picture pixel (X, Y), Y counted from the top.
int Pixel(const tPlxGDI4Bitmap& B, int X, int Y) {
  uint8_t b = B.RowTable[size_t(B.Height - 1 - Y)][X / 2];
  return (X & 1) ? b & 15 : b >> 4;
}

struct tVDP {
  std::unique_ptr<tTMS9918> Chip = std::make_unique<tTMS9918>();
  tPlxGDI4Bitmap Screen;
  tVDP() { TMS9918_Reset(*Chip); }
  tTMS9918& operator*() { return *Chip; }
  tTMS9918* operator->() { return Chip.get(); }
  void Render() { TMS9918_Render(*Chip, &Screen); }
  int At(int X, int Y) const { return Pixel(Screen, X, Y); }
  // Every picture pixel in colour C.
  bool All(int C) const {
    for (int y = 0; y < 192; y++)
      for (int x = 0; x < 256; x++)
        if (At(x, y) != C) return false;
    return true;
  }
};

// One port access: 'C' control write, 'W' data write, 'R' data read, 'S' status read.
struct tAccess {
  char Kind;
  uint8_t Value;
};

struct tControlCase {
  const char* What;
  std::vector<tAccess> Accesses;
  uint16_t Address;
  int Reg, RegValue;  // Reg -1: no register is checked
  uint8_t SecondByte;
};

TEST(TMS9918, ControlAndDataPorts) {
  const tControlCase Cases[] = {
      {"00,40 sets address 0", {{'C', 0x34}, {'C', 0x52}, {'C', 0x00}, {'C', 0x40}}, 0x0000, -1, 0, 0},
      {"12,87 writes R7", {{'C', 0x12}, {'C', 0x87}}, 0x0000, 7, 0x12, 0},
      {"the register number is the low three bits", {{'C', 0x55}, {'C', 0xB9}}, 0x0000, 1, 0x55, 0},
      {"bit 6 of the second byte makes no difference", {{'C', 0xFF}, {'C', 0x7F}}, 0x3FFF, -1, 0, 0},
      {"a data write at 3FFFh wraps to 0", {{'C', 0xFF}, {'C', 0x3F}, {'W', 0xAA}}, 0x0000, -1, 0, 0},
      {"a data read at 3FFFh wraps to 0", {{'C', 0xFF}, {'C', 0x3F}, {'R', 0}}, 0x0000, -1, 0, 0},
      {"a data write between the bytes starts a new pair",
       {{'C', 0x12}, {'W', 0x00}, {'C', 0x34}, {'C', 0x47}}, 0x0734, -1, 0, 0},
      {"a data read between the bytes starts a new pair",
       {{'C', 0x12}, {'R', 0}, {'C', 0x34}, {'C', 0x87}}, 0x0001, 7, 0x34, 0},
      {"status reads leave the pair alone", {{'C', 0x12}, {'S', 0}, {'S', 0}, {'C', 0x87}}, 0x0000, 7, 0x12, 0},
      {"one control byte waits for its second", {{'C', 0x12}}, 0x0000, -1, 0, 0xFF},
  };
  for (const tControlCase& c : Cases) {
    SCOPED_TRACE(c.What);
    tVDP v;
    uint8_t got = 0xEE;
    for (const tAccess& a : c.Accesses) {
      switch (a.Kind) {
        case 'C': TMS9918_WriteControl(*v, a.Value); break;
        case 'W': TMS9918_WriteData(*v, a.Value); break;
        case 'R': TMS9918_ReadData(*v, got); break;
        case 'S':
          TMS9918_ReadStatus(*v, got);
          EXPECT_EQ(got, 0);
          break;
      }
    }
    EXPECT_EQ(v->Address, c.Address);
    EXPECT_EQ(v->SecondByte, c.SecondByte);
    if (c.Reg >= 0) {
      EXPECT_EQ(v->Regs[c.Reg], c.RegValue);
    }
  }
}

TEST(TMS9918, DataPortStreamsThroughVideoMemory) {
  tVDP v;
  TMS9918_WriteControl(*v, 0xFE);
  TMS9918_WriteControl(*v, 0x7F);  // 3FFEh, for writing
  for (uint8_t b : {0x11, 0x22, 0x33}) TMS9918_WriteData(*v, b);
  EXPECT_EQ(v->VRAM[0x3FFE], 0x11);
  EXPECT_EQ(v->VRAM[0x3FFF], 0x22);
  EXPECT_EQ(v->VRAM[0x0000], 0x33);
  TMS9918_WriteControl(*v, 0xFF);
  TMS9918_WriteControl(*v, 0x3F);  // 3FFFh, for reading: nothing is read ahead
  uint8_t a = 0, b = 0;
  TMS9918_ReadData(*v, a);
  TMS9918_ReadData(*v, b);
  EXPECT_EQ(a, 0x22);
  EXPECT_EQ(b, 0x33);
  EXPECT_EQ(v->Address, 0x0001);
}

TEST(TMS9918, ResetClearsEverythingAndShowsTheBackdropAlone) {
  tVDP v;
  std::memset(v->VRAM, 0x5A, sizeof v->VRAM);
  std::memset(v->Regs, 0xFF, sizeof v->Regs);
  v->Address = 0x1234;
  v->SecondByte = 0xFF;
  v->Latch = 0x77;
  TMS9918_Reset(*v);
  const uint8_t regs[8] = {0, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(v->Regs, regs, 8), 0);
  EXPECT_EQ(v->Address, 0);
  EXPECT_EQ(v->SecondByte, 0);
  EXPECT_EQ(v->Latch, 0);
  EXPECT_EQ(v->Status, 0);
  for (int i = 0; i < tTMS9918::VRAMSize; i++) ASSERT_EQ(v->VRAM[i], 0) << i;
  EXPECT_EQ(v->Palette[0], 0x010203u);  // near-black, apart from colour 1
  EXPECT_EQ(v->Palette[1], 0x000000u);
  EXPECT_EQ(v->Palette[8], 0xFC5554u);
  EXPECT_EQ(v->Palette[15], 0xFFFFFFu);
  EXPECT_EQ(TMS9918_MakeRGB(0x12, 0x34, 0x56), 0x123456u);
  // R1 = 80h keeps the display off; backdrop 0 is shown as colour 1.
  v.Render();
  EXPECT_EQ(v.Screen.Width, 256);
  EXPECT_EQ(v.Screen.Height, 192);
  EXPECT_TRUE(v.All(1));
  for (uint8_t i = 0; i < 16; i++) EXPECT_EQ(uint32_t(v.Screen.GetPaletteColor(i)), v->Palette[i]) << int(i);
  TMS9918_Render(*v, nullptr);  // nothing to draw into: nothing happens
}

// Graphics I, names at 400h, colours at 800h, patterns at 1000h: cell 0 shows pattern 41h.
void GraphicsICell(tVDP& v, uint8_t Colour, uint8_t Pattern, uint8_t Backdrop) {
  v->Regs[1] = 0xC0;
  v->Regs[7] = Backdrop;
  v->Regs[2] = 0x01;
  v->Regs[3] = 0x20;
  v->Regs[4] = 0x02;
  v->VRAM[0x400] = 0x41;
  v->VRAM[0x800 + 0x41 / 8] = Colour;
  for (int y = 0; y < 8; y++) v->VRAM[0x1000 + 8 * 0x41 + y] = Pattern;
  v.Render();
}

TEST(TMS9918, GraphicsIColoursAndTheBackdrop) {
  struct {
    uint8_t Colour, Pattern, Backdrop;
    int Pixels[8];
  } const Cases[] = {
      {0xF4, 0x0F, 1, {4, 4, 4, 4, 15, 15, 15, 15}},
      {0xF0, 0x0F, 7, {7, 7, 7, 7, 15, 15, 15, 15}},  // a transparent background shows the backdrop
      {0x0E, 0xF0, 7, {7, 7, 7, 7, 14, 14, 14, 14}},  // and so does a transparent foreground
      {0x00, 0xAA, 0, {0, 0, 0, 0, 0, 0, 0, 0}},      // backdrop 0 inside the picture stays 0
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << "colour " << std::hex << int(c.Colour) << " backdrop " << int(c.Backdrop));
    tVDP v;
    GraphicsICell(v, c.Colour, c.Pattern, c.Backdrop);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(v.At(x, y), c.Pixels[x]) << x << "," << y;
    // Cell 1 shows name 0: pattern 0 over colour group 0 (zeros: the backdrop, or 1 for 0).
    EXPECT_EQ(v.At(8, 0), c.Backdrop);
  }
}

TEST(TMS9918, TextModeBordersAndColumns) {
  tVDP v;
  v->Regs[1] = 0xD0;  // display on, M1
  v->Regs[4] = 0x01;  // patterns at 800h; names at 0
  v->Regs[7] = 0xF4;
  for (int c = 0; c < 40; c++) v->VRAM[c] = 0x01;
  for (int y = 0; y < 8; y++) v->VRAM[0x800 + 8 + y] = 0xFF;  // all eight bits lit: six are shown
  v.Render();
  for (int x = 0; x < 256; x++) {
    const int want = x < 8 || x >= 248 ? 4 : 15;
    ASSERT_EQ(v.At(x, 0), want) << x;
  }
  EXPECT_EQ(v.At(8, 8), 4) << "row 1 shows name 0, an empty pattern";
  // Text colour 0 is drawn as colour 0 (it is not replaced by the backdrop).
  v->Regs[7] = 0x04;
  v.Render();
  EXPECT_EQ(v.At(8, 0), 0);
  EXPECT_EQ(v.At(0, 0), 4);
}

TEST(TMS9918, ModesThatShowOnlyTheBackdrop) {
  struct {
    const char* What;
    uint8_t R0, R1;
  } const Cases[] = {
      {"display off", 0x00, 0x80}, {"M1 and M2", 0x00, 0xD8}, {"M2 alone (multicolour)", 0x00, 0xC8},
      {"M1 and M3", 0x02, 0xD0},   {"M2 and M3", 0x02, 0xC8},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    tVDP v;
    std::memset(v->VRAM, 0xFF, sizeof v->VRAM);
    v->Regs[0] = c.R0;
    v->Regs[1] = c.R1;
    v->Regs[7] = 0x0B;
    v.Render();
    EXPECT_TRUE(v.All(11));
  }
}

// Every register byte at FFh (but the mode bits): the tables sit at the top of the video
// memory and nothing is read past it. The name table takes R2's low four bits: 3C00h.
TEST(TMS9918, TablesAtTheTopStayInsideVideoMemory) {
  const uint8_t Modes[][2] = {{0xFD, 0xE7}, {0xFD, 0xF7}, {0xFF, 0xE7}};  // graphics I, text, graphics II
  for (const auto& m : Modes) {
    SCOPED_TRACE(testing::Message() << "R0 " << std::hex << int(m[0]) << " R1 " << int(m[1]));
    tVDP v;
    std::memset(v->Regs, 0xFF, sizeof v->Regs);
    v->Regs[0] = m[0];
    v->Regs[1] = m[1];
    v->Regs[7] = 0xF5;
    v->VRAM[0x3C00] = 0x01;  // the first name: pattern 1, lit in its left half
    for (int y = 0; y < 8; y++) v->VRAM[0x3800 + 8 + y] = 0xF0;  // graphics I and text
    v->VRAM[0x3FC0] = 0xF0;  // graphics I: the colours of names 0-7
    for (int y = 0; y < 8; y++) v->VRAM[0x2000 + 8 + y] = 0xF0;  // graphics II: its pattern and colour
    v.Render();
    EXPECT_EQ(v.At(m[1] & 0x10 ? 8 : 0, 0), 15);
  }
}

// A scene file: the eight registers, then the whole video memory.
bool LoadScene(const std::string& Name, tTMS9918& VDP) {
  std::vector<uint8_t> bytes;
  if (!host::ReadWholeFile(testsupport::GoldenPath("tms9918_" + Name + ".scene"), bytes, 1 << 20) ||
      bytes.size() != 8 + tTMS9918::VRAMSize)
    return false;
  std::memcpy(VDP.Regs, bytes.data(), 8);
  std::memcpy(VDP.VRAM, bytes.data() + 8, tTMS9918::VRAMSize);
  return true;
}

class TMS9918Scene : public testing::TestWithParam<const char*> {};

TEST_P(TMS9918Scene, MatchesItsGoldenAndOpenMSX) {
  const std::string name = GetParam();
  tVDP v;
  ASSERT_TRUE(LoadScene(name, *v)) << "tests/golden/tms9918_" << name << ".scene";
  v.Render();
  tPlxGDI32Bitmap screen;
  ASSERT_TRUE(qrun::ScreenToGDI32(v.Screen, screen));
  EXPECT_EQ(testsupport::CheckGolden("tms9918_" + name + ".png", screen), "");

  // openMSX's picture, its colours put into our palette; its colour 0 and 1 are one black.
  testsupport::tPngImage peer;
  ASSERT_EQ(testsupport::ReadPng(testsupport::GoldenPath("tms9918_" + name + "_openmsx.png"), peer), "");
  ASSERT_EQ(peer.Width, 256);
  ASSERT_EQ(peer.Height, 192);
  auto same = [](int A, int B) { return A == B || (A <= 1 && B <= 1); };
  int differ = 0;
  std::string first;
  for (int y = 0; y < 192; y++)
    for (int x = 0; x < 256; x++) {
      int index = -1;
      for (int i = 0; i < 16; i++)
        if (v->Palette[i] == peer.At(x, y)) index = i;
      ASSERT_GE(index, 0) << "openMSX pixel " << x << "," << y << " is not in the palette";
      if (!same(index, v.At(x, y)) && differ++ == 0)
        first = std::to_string(x) + "," + std::to_string(y) + ": openMSX " + std::to_string(index) + ", ours " +
                std::to_string(v.At(x, y));
    }
  EXPECT_EQ(differ, 0) << "pixels differing from openMSX, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Scenes, TMS9918Scene, testing::Values("graphics1", "text", "graphics2", "graphics2_masked"));

}  // namespace
