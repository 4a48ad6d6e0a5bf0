// The INT 10h services every adapter's BIOS shares, through a fake register record and a bus
// over a real adapter: cursor, pages, characters, the scroll against a reference written
// from its description, the teletype, the CGA palette, pixels; then the EGA's and VGA's
// additions (palette registers, the DAC blocks, the configuration queries).
#include <gtest/gtest.h>

#include <random>

#include "video/PCVideoTestSupport.h"

namespace {

using pcvideo::tFakePC;

// A machine in text mode 3 (or Mode) after its BIOS started.
std::unique_ptr<tFakePC> Started(uint8_t Kind, uint8_t Mode = 3) {
  auto pc = std::make_unique<tFakePC>(Kind);
  EXPECT_TRUE(pc->InitBIOS());
  EXPECT_TRUE(pc->Int10h(Mode));
  return pc;
}

uint16_t CRTCWord(tFakePC& PC, uint8_t High) { return uint16_t(PC.Adapter->CRTC[High] << 8 | PC.Adapter->CRTC[High + 1]); }

TEST(VideoBIOS, CursorShape) {
  auto pc = Started(3);
  // Bit 5 (cursor off) is masked away: start and end 0, which the adapter takes as hidden.
  EXPECT_TRUE(pc->Int10h(0x0100, 0, 0x2000));
  EXPECT_EQ(pc->BDA(vidbda::CursorStart), 0);
  EXPECT_EQ(pc->BDA(vidbda::CursorEnd), 0);
  EXPECT_EQ(pc->Adapter->CRTC[0x0A], 0);
  EXPECT_EQ(pc->Adapter->CRTC[0x0B], 0);
  EXPECT_FALSE(pc->Adapter->ModeInfo.CursorVisible);
  EXPECT_TRUE(pc->Int10h(0x0100, 0, 0x0607));
  EXPECT_TRUE(pc->Adapter->ModeInfo.CursorVisible);
  // Function 03h gives the shape back with the position.
  EXPECT_TRUE(pc->Int10h(0x0200, 0, 0, 0x0C22));
  EXPECT_TRUE(pc->Int10h(0x0300));
  EXPECT_EQ(pc->CX(), 0x0607);
  EXPECT_EQ(pc->DX(), 0x0C22);
  EXPECT_FALSE(pc->Int10h(0x0300, 0x0800));
  EXPECT_FALSE(pc->Int10h(0x0200, 0x0800));
}

TEST(VideoBIOS, CursorOfAPageIsWhereItsTextIs) {
  for (uint8_t kind : {1, 2, 3, 4}) {
    auto pc = Started(kind);
    pc->Int10h(0x0100, 0, 0x0607);  // the EGA's mode set leaves a 14-line cursor
    // Page 1's cursor moves only the data area while page 0 is active.
    EXPECT_TRUE(pc->Int10h(0x0200, 0x0100, 0, 0x0305));
    EXPECT_EQ(pc->BDAWord(vidbda::Cursors + 2), 0x0305);
    EXPECT_EQ(CRTCWord(*pc, 0x0E), 0);
    // Selecting page 1 starts the screen at byte 1000h and places the cursor there.
    EXPECT_TRUE(pc->Int10h(0x0501));
    EXPECT_EQ(pc->BDA(vidbda::ActivePage), 1);
    EXPECT_EQ(pc->BDAWord(vidbda::PageStart), 0x1000);
    EXPECT_EQ(CRTCWord(*pc, 0x0C), 0x1000);
    EXPECT_EQ(CRTCWord(*pc, 0x0E), 0x800 + 3 * 80 + 5) << int(kind);
    EXPECT_TRUE(pc->Adapter->ModeInfo.CursorVisible) << int(kind);
    // The cursor is drawn over the cell of page 1 that holds the text of row 3, column 5.
    pc->Int10h(0x0200, 0x0100, 0, 0x0000);
    pc->Int10h(0x0A41, 0x0100, 1);
    pc->Int10h(0x0200, 0x0100, 0, 0x0305);
    EXPECT_EQ(pc->Screen(0xB800, 0x1000), 'A');
    EXPECT_EQ(pc->Screen(0xB800, uint16_t(0x1000 + 2 * (3 * 80 + 5))), 0);
    EXPECT_TRUE(pc->Int10h(0x0500));
    EXPECT_EQ(CRTCWord(*pc, 0x0E), 0);
  }
}

TEST(VideoBIOS, PagesBeyondTheMemory) {
  auto cga = Started(1);
  EXPECT_TRUE(cga->Int10h(0x0503));
  EXPECT_FALSE(cga->Int10h(0x0504));  // 4 x 4096 does not end in the first 16 KB
  EXPECT_FALSE(cga->Int10h(0x0508));
  auto vga = Started(3);
  EXPECT_TRUE(vga->Int10h(0x0507));
  EXPECT_EQ(vga->BDAWord(vidbda::PageStart), 0x7000);
  EXPECT_FALSE(vga->Int10h(0x0508));
}

TEST(VideoBIOS, CharactersAndAttributes) {
  auto pc = Started(3);
  pc->Int10h(0x0200, 0, 0, 0x0102);
  // 09h: character and attribute, the attribute's bit 7 cleared, the cursor not moved.
  EXPECT_TRUE(pc->Int10h(0x0958, 0x008F, 3));
  for (uint16_t i = 0; i < 3; i++) {
    EXPECT_EQ(pc->Screen(0xB800, uint16_t(2 * (80 + 2 + i))), 'X');
    EXPECT_EQ(pc->Screen(0xB800, uint16_t(2 * (80 + 2 + i) + 1)), 0x0F);
  }
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors), 0x0102);
  // 0Ah leaves the attribute; 08h reads both back.
  EXPECT_TRUE(pc->Int10h(0x0A59, 0, 1));
  EXPECT_TRUE(pc->Int10h(0x0800));
  EXPECT_EQ(pc->AX(), 0x0F59);
  // Many characters run on past the screen, bounded by the segment only.
  EXPECT_TRUE(pc->Int10h(0x0A20, 0, 0xFFFF));
  EXPECT_FALSE(pc->Int10h(0x0800, 0x0800));
}

TEST(VideoBIOS, ModeQueryAndPalette) {
  auto pc = Started(1, 4);
  EXPECT_TRUE(pc->Int10h(0x0F00));
  EXPECT_EQ(pc->AX(), 0x2804);
  EXPECT_EQ(pc->BX() >> 8, 0);
  // 0Bh: background, then palette.
  EXPECT_TRUE(pc->Int10h(0x0B00, 0x0001));
  EXPECT_EQ(pc->BDA(vidbda::Color3D9), 0x21);
  EXPECT_EQ(pc->Adapter->Color3D9, 0x21);
  EXPECT_TRUE(pc->Int10h(0x0B00, 0x0100));
  EXPECT_EQ(pc->BDA(vidbda::Color3D9), 0x01);
  EXPECT_EQ(pc->Adapter->PaletteMap[1], 10);
  EXPECT_FALSE(pc->Int10h(0x0B00, 0x0200));
  // Functions past 0Fh and 13h are not the common dispatcher's.
  EXPECT_FALSE(pc->Int10h(0x1300));
  EXPECT_FALSE(pc->Int10h(0x1000));
}

TEST(VideoBIOS, PixelsOfTheCGAModes) {
  for (uint8_t kind : {1, 2, 3}) {
    auto pc = Started(kind, 4);
    EXPECT_TRUE(pc->Int10h(0x0C02, 0, 5, 3));
    EXPECT_TRUE(pc->Int10h(0x0D00, 0, 5, 3));
    EXPECT_EQ(pc->AX() & 0xFF, 2);
    // Odd lines lie in the second bank; pixel 5 is the second of its byte.
    EXPECT_EQ(pc->Screen(0xB800, 0x2000 + 80 + 1), 0x20);
    // Bit 7 XORs, except on the EGA, which always replaces.
    EXPECT_TRUE(pc->Int10h(0x0C83, 0, 5, 3));
    pc->Int10h(0x0D00, 0, 5, 3);
    EXPECT_EQ(pc->AX() & 0xFF, kind == 2 ? 3 : 1) << int(kind);
    EXPECT_FALSE(pc->Int10h(0x0C01, 0, 320, 0));
    EXPECT_FALSE(pc->Int10h(0x0C01, 0, 0, 200));
    EXPECT_FALSE(pc->Int10h(0x0800));  // no glyphs are recognised in graphics
  }
  auto pc = Started(1, 6);
  EXPECT_TRUE(pc->Int10h(0x0C01, 0, 9, 0));
  EXPECT_EQ(pc->Screen(0xB800, 1), 0x40);
  auto text = Started(1, 3);
  EXPECT_FALSE(text->Int10h(0x0C01, 0, 0, 0));
  EXPECT_FALSE(text->Int10h(0x0D00, 0, 0, 0));
}

TEST(VideoBIOS, PixelsOfTheVGAModes) {
  auto pc = Started(3, 0x12);
  EXPECT_TRUE(pc->Int10h(0x0C0E, 0, 9, 479));
  // The bit mask is left as the pixel write programmed it.
  EXPECT_EQ(pc->Adapter->GC[8], 0x40);
  const uint32_t at = 479 * 80 + 1;
  for (int p = 0; p < 4; p++) EXPECT_EQ(pc->Adapter->VideoMemory[4 * at + p], p == 0 ? 0 : 0x40) << p;
  EXPECT_FALSE(pc->Int10h(0x0D00, 0, 9, 479));  // no planar pixel reads for the guest
  EXPECT_FALSE(pc->Int10h(0x0C0E, 0, 9, 480));
  // Mode 10h has 350 lines to draw into.
  auto p10 = Started(3, 0x10);
  EXPECT_TRUE(p10->Int10h(0x0C0F, 0, 0, 349));
  EXPECT_EQ(p10->Adapter->VideoMemory[4 * (349 * 80) + 3], 0x80);
  auto p13 = Started(3, 0x13);
  EXPECT_TRUE(p13->Int10h(0x0C9A, 0, 319, 199));
  EXPECT_EQ(p13->Screen(0xA000, 320 * 199 + 319), 0x9A);
  p13->Write(0xA0000 + 320 * 7 + 11, 0x42);
  EXPECT_TRUE(p13->Int10h(0x0D00, 0, 11, 7));
  EXPECT_EQ(p13->AX() & 0xFF, 0x42);
  // The second VGA's BIOS draws no planar pixels, but 13h.
  auto ex = Started(4, 0x0D);
  EXPECT_FALSE(ex->Int10h(0x0C01, 0, 0, 0));
  auto ex13 = Started(4, 0x13);
  EXPECT_TRUE(ex13->Int10h(0x0C01, 0, 0, 0));
}

// The scroll, checked against a model of its description: the window normalised and
// clipped, every cell of a row that moves lands n rows away when that row is inside the
// window, moved cells keep their attribute, and the rows left behind are filled.
struct tScrollCase {
  int Lines;  // negative up, positive down, 0 clear
  uint8_t Left, Top, Right, Bottom;
};

const tScrollCase ScrollCases[] = {
    {-1, 0, 0, 79, 24},  {1, 0, 0, 79, 24},   {0, 0, 0, 79, 24},   {-3, 10, 5, 30, 15},
    {2, 10, 5, 30, 15},  {-3, 30, 15, 10, 5}, {4, 79, 24, 0, 20},  {-2, 70, 20, 120, 200},
    {-30, 5, 5, 9, 9},   {5, 5, 5, 9, 9},     {-4, 0, 10, 0, 14},  {1, 40, 3, 40, 3},
};

TEST(VideoBIOS, ScrollMatchesTheReference) {
  for (const tScrollCase& c : ScrollCases) {
    auto pc = Started(3);
    std::mt19937 rng(uint32_t(c.Lines * 7 + c.Left));
    uint8_t before[25][80][2];
    for (int r = 0; r < 25; r++)
      for (int x = 0; x < 80; x++) {
        before[r][x][0] = uint8_t(rng());
        before[r][x][1] = uint8_t(rng());  // bright backgrounds and blink bits included
        pc->Write(0xB8000 + 2 * (r * 80 + x), before[r][x][0]);
        pc->Write(0xB8000 + 2 * (r * 80 + x) + 1, before[r][x][1]);
      }
    const uint8_t fill = 0x9E;
    const bool up = c.Lines < 0;
    ASSERT_TRUE(pc->Int10h(uint16_t((up ? 0x0600 : 0x0700) | (up ? -c.Lines : c.Lines)), uint16_t(fill << 8),
                           uint16_t(c.Top << 8 | c.Left), uint16_t(c.Bottom << 8 | c.Right)));
    const int left = std::min(c.Left, c.Right), right = std::min<int>(std::max(c.Left, c.Right), 79);
    const int top = std::min(c.Top, c.Bottom), bottom = std::min<int>(std::max(c.Top, c.Bottom), 24);
    const int n = c.Lines == 0 ? 25 : c.Lines;
    int wrong = 0;
    for (int r = 0; r < 25; r++)
      for (int x = 0; x < 80; x++) {
        uint8_t ch = before[r][x][0], attr = before[r][x][1];
        if (x >= left && x <= right && r >= top && r <= bottom) {
          const int from = r - n;
          if (from >= top && from <= bottom) {
            ch = before[from][x][0];
            attr = before[from][x][1];
          } else {
            ch = 0;
            attr = fill & 0x7F;
          }
        }
        wrong += pc->Screen(0xB800, uint16_t(2 * (r * 80 + x))) != ch;
        wrong += pc->Screen(0xB800, uint16_t(2 * (r * 80 + x) + 1)) != attr;
      }
    EXPECT_EQ(wrong, 0) << c.Lines << " " << int(c.Left) << "," << int(c.Top) << "-" << int(c.Right) << ","
                        << int(c.Bottom);
  }
  // A window wholly outside the screen is not served.
  auto pc = Started(3);
  EXPECT_FALSE(pc->Int10h(0x0601, 0, 0x0050, 0x1060));
  EXPECT_FALSE(pc->Int10h(0x0601, 0, 0x1900, 0x2000));
}

// The graphics scroll against the same reference on pixels: every graphics mode with pixel
// services, the same windows, fills with and without bit 7.
struct tPixelScreen {
  tFakePC& PC;
  uint8_t Mode;
  int Width, Height, Columns;

  uint8_t Get(int X, int Y) {
    auto& m = PC.Adapter->VideoMemory;
    switch (Mode) {
      case 0x04:
      case 0x05:
        return uint8_t(PC.Screen(0xB800, uint16_t((Y & 1) * 0x2000 + (Y / 2) * 80 + X / 4)) >> (6 - 2 * (X & 3)) & 3);
      case 0x06: return uint8_t(PC.Screen(0xB800, uint16_t((Y & 1) * 0x2000 + (Y / 2) * 80 + X / 8)) >> (7 - (X & 7)) & 1);
      case 0x13: return m[size_t(320 * Y + X)];
      default: {
        uint8_t c = 0;
        for (int p = 0; p < 4; p++) c |= uint8_t((m[4 * size_t(Y * Columns + X / 8) + size_t(p)] >> (7 - (X & 7)) & 1) << p);
        return c;
      }
    }
  }
};

TEST(VideoBIOS, GraphicsScrollMatchesThePixelReference) {
  struct tMode {
    uint8_t Kind, Mode;
    int Width, Height, Columns, Rows;
  };
  for (const tMode& md : {tMode{1, 0x04, 320, 200, 40, 25}, tMode{1, 0x06, 640, 200, 80, 25},
                          tMode{2, 0x05, 320, 200, 40, 25}, tMode{3, 0x04, 320, 200, 40, 25},
                          tMode{3, 0x0D, 320, 200, 40, 25}, tMode{3, 0x0E, 640, 200, 80, 25},
                          tMode{3, 0x10, 640, 350, 80, 25}, tMode{3, 0x12, 640, 480, 80, 60},
                          tMode{3, 0x13, 320, 200, 40, 25}}) {
    for (const tScrollCase& c : ScrollCases) {
      auto pc = Started(md.Kind, md.Mode);
      std::mt19937 rng(uint32_t(md.Mode * 131 + c.Top));
      auto& mem = pc->Adapter->VideoMemory;
      for (size_t i = 0; i < mem.size(); i++) mem[i] = uint8_t(rng());
      tPixelScreen screen{*pc, md.Mode, md.Width, md.Height, md.Columns};
      std::vector<uint8_t> before(size_t(md.Width) * size_t(md.Height));
      for (int y = 0; y < md.Height; y++)
        for (int x = 0; x < md.Width; x++) before[size_t(y * md.Width + x)] = screen.Get(x, y);
      const uint8_t fill = uint8_t(rng() | (c.Left & 1 ? 0x80 : 0));
      const bool up = c.Lines < 0;
      const bool inside = std::min(c.Left, c.Right) < md.Columns && std::min(c.Top, c.Bottom) < md.Rows;
      ASSERT_EQ(pc->Int10h(uint16_t((up ? 0x0600 : 0x0700) | (up ? -c.Lines : c.Lines)), uint16_t(fill << 8),
                           uint16_t(c.Top << 8 | c.Left), uint16_t(c.Bottom << 8 | c.Right)),
                inside);
      const int left = 8 * std::min(c.Left, c.Right), right = 8 * std::min<int>(std::max(c.Left, c.Right), md.Columns - 1) + 7;
      const int top = inside ? 8 * std::min(c.Top, c.Bottom) : md.Height,
                bottom = 8 * std::min<int>(std::max(c.Top, c.Bottom), md.Rows - 1) + 7;
      const int n = 8 * (c.Lines == 0 ? md.Rows : c.Lines);
      const bool cga = md.Mode <= 0x06, xors = cga && md.Kind != 2 && (fill & 0x80);
      const uint8_t mask = md.Mode == 0x06 ? 1 : cga ? 3 : md.Mode == 0x13 ? 0xFF : 0x0F;
      int wrong = 0;
      for (int y = 0; y < md.Height; y++)
        for (int x = 0; x < md.Width; x++) {
          uint8_t want = before[size_t(y * md.Width + x)];
          if (x >= left && x <= right && y >= top && y <= bottom) {
            const int from = y - n;
            if (from >= top && from <= bottom) want = before[size_t(from * md.Width + x)];
            else want = xors ? uint8_t(want ^ (fill & mask)) : uint8_t(fill & mask);
          }
          wrong += screen.Get(x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << "mode " << std::hex << int(md.Mode) << " kind " << int(md.Kind) << std::dec << " lines "
                          << c.Lines << " window " << int(c.Left) << "," << int(c.Top) << "-" << int(c.Right) << ","
                          << int(c.Bottom);
    }
  }
}

TEST(VideoBIOS, TeletypeScrollsAtTheBottom) {
  auto pc = Started(3);
  pc->Int10h(0x0200, 0, 0, 0x1800);
  pc->Int10h(0x0E41);
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors), 0x1801);
  pc->Write(0xB8000 + 2 * 80 + 1, 0xCF);  // a bright background on row 1 moves unchanged
  pc->Int10h(0x0E0D);
  pc->Int10h(0x0E0A);
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors), 0x1800);
  EXPECT_EQ(pc->Screen(0xB800, 2 * 23 * 80), 'A');
  EXPECT_EQ(pc->Screen(0xB800, 2 * 24 * 80), 0);
  EXPECT_EQ(pc->Screen(0xB800, 2 * 24 * 80 + 1), 0x07);  // the last line's attribute stays
  EXPECT_EQ(pc->Screen(0xB800, 1), 0xCF);
  // Backspace stops at column 0, the bell does nothing, a full line wraps.
  pc->Int10h(0x0E08);
  pc->Int10h(0x0E07);
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors), 0x1800);
  for (int i = 0; i < 80; i++) pc->Int10h(0x0E2A);
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors), 0x1800);
  EXPECT_EQ(pc->Screen(0xB800, 2 * (23 * 80 + 79)), '*');
  // The teletype writes on the active page.
  pc->Int10h(0x0502);
  pc->Int10h(0x0E42);
  EXPECT_EQ(pc->Screen(0xB800, 0x2000), 'B');
  EXPECT_EQ(pc->BDAWord(vidbda::Cursors + 4), 0x0001);
}

TEST(EGABIOS, PaletteRegistersAndQueries) {
  for (uint8_t kind : {2, 3, 4}) {
    auto pc = Started(kind, 0x0D);
    // One register: not reported as served, but done.
    EXPECT_FALSE(pc->Int10h(0x1000, 0x2A05));
    EXPECT_EQ(pc->Adapter->Attr[5], 0x2A);
    // All sixteen and the overscan from ES:DX, the offset wrapping inside the segment.
    for (int i = 0; i < 17; i++) pc->RAM[0x5000 + ((0xFFF8 + i) & 0xFFFF)] = uint8_t(0x20 + i);
    EXPECT_FALSE(pc->Int10h(0x1002, 0, 0, 0xFFF8, 0x0500));
    for (int i = 0; i < 16; i++) EXPECT_EQ(pc->Adapter->Attr[i], 0x20 + i) << i;
    EXPECT_EQ(pc->Adapter->Attr[0x11], 0x30);
    EXPECT_EQ(pc->Adapter->PaletteMap[3], 0x23);
    EXPECT_TRUE(pc->Int10h(0x1200, 0xFF10, 0xFFFF));
    EXPECT_EQ(pc->BX(), 0x0003);
    EXPECT_EQ(pc->CX(), 0x0010);
    EXPECT_FALSE(pc->Int10h(0x1200, 0x0020));
    EXPECT_TRUE(pc->Int10h(0x1A00, 0xFFFF));
    EXPECT_EQ(pc->AX() & 0xFF, 0x1A);
    EXPECT_EQ(pc->BX(), kind == 2 ? 4 : 8);
    EXPECT_FALSE(pc->Int10h(0x1A01));
  }
}

TEST(VGABIOS, DACFunctions) {
  auto pc = Started(3, 0x13);
  auto& v = *pc->Adapter;
  // One entry: red, green, blue from DH, CH, CL; and back.
  EXPECT_FALSE(pc->Int10h(0x1010, 0x0007, 0x2A15, 0x3F00));
  EXPECT_EQ(v.DAC[7][2], 0x3F);
  EXPECT_EQ(v.DAC[7][1], 0x2A);
  EXPECT_EQ(v.DAC[7][0], 0x15);
  EXPECT_FALSE(pc->Int10h(0x1015, 0x0007));
  EXPECT_EQ(pc->DX() >> 8, 0x3F);
  EXPECT_EQ(pc->CX(), 0x2A15);
  // A block from ES:DX: at FEh only two entries fit, and DX = FFFEh wraps inside ES.
  for (int i = 0; i < 6; i++) pc->RAM[0x7000 + ((0xFFFE + i) & 0xFFFF)] = uint8_t(0x10 + i);
  const uint8_t before = v.DAC[0xFD][2];
  EXPECT_FALSE(pc->Int10h(0x1012, 0x00FE, 5, 0xFFFE, 0x0700));
  EXPECT_EQ(v.DAC[0xFE][2], 0x10);
  EXPECT_EQ(v.DAC[0xFE][1], 0x11);
  EXPECT_EQ(v.DAC[0xFE][0], 0x12);
  EXPECT_EQ(v.DAC[0xFF][2], 0x13);
  EXPECT_EQ(v.DAC[0xFF][0], 0x15);
  EXPECT_EQ(v.DAC[0xFD][2], before);
  EXPECT_EQ(pc->RAM[0x7000 + 0xFFFE + 6], 0);  // nothing read past the segment's end
  // Read back to another wrapping place; CX = 0 reads nothing.
  EXPECT_FALSE(pc->Int10h(0x1017, 0x00FE, 2, 0xFFFF, 0x0800));
  EXPECT_EQ(pc->RAM[0x8000 + 0xFFFF], 0x10);
  for (int i = 1; i < 6; i++) EXPECT_EQ(pc->RAM[0x8000 + i - 1], 0x10 + i) << i;
  EXPECT_EQ(pc->RAM[0x8000 + 5], 0);
  EXPECT_FALSE(pc->Int10h(0x1017, 0x0000, 0, 0x0000, 0x0900));
  EXPECT_EQ(pc->RAM[0x9000], 0);
  // The colour table follows the DAC.
  EXPECT_EQ(v.Colors[0xFF], 0x4C5054u);
  // Font information.
  EXPECT_FALSE(pc->Int10h(0x1130));
  EXPECT_EQ(pc->CX(), 1);
  EXPECT_EQ(pc->DX(), 0x18);
}

}  // namespace
