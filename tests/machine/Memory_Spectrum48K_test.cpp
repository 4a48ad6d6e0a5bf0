// The Spectrum 48K model: the keyboard on the even ports, and the screen drawn
// from RAM in the machine's row order with its attributes, BRIGHT and FLASH; a screen dump of
// our own (tools/make_spectrum_screen.py) against its golden picture.
#include "machine/Memory_Spectrum48K.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Golden.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "runner/QRun.h"
#include "video/plx/PlxBitmap.h"

namespace {

struct Spectrum : ::testing::Test {
  tComputer_I8080_Korvet PC;
  tMemory_Spectrum48K* M = nullptr;
  void SetUp() override {
    auto model = std::make_unique<tMemory_Spectrum48K>(&PC);
    M = model.get();
    PC.SetMachine(std::move(model));
  }
  tPlxGDI4Bitmap& Render() {
    auto* b = dynamic_cast<tPlxGDI4Bitmap*>(M->GetScreenBitmap());
    EXPECT_NE(b, nullptr);
    return *b;
  }
  int At(int X, int Y) {
    uint8_t b = M->ScreenBitmap->RowTable[size_t(191 - Y)][X / 2];
    return (X & 1) ? b & 15 : b >> 4;
  }
};

TEST_F(Spectrum, KeepsTheKorvetsTimer) {
  EXPECT_EQ(M->Timer->GetChannel(2)->TimerClock, 50u);
  EXPECT_EQ(M->Timer->GetChannel(2)->IrqLine, 5);
}

TEST_F(Spectrum, PixelRowsComeFromTheInterleavedAddresses) {
  struct {
    int Row;
    uint16_t Address;
  } const Cases[] = {{0, 0x4000}, {1, 0x4100}, {7, 0x4700}, {8, 0x4020}, {63, 0x47E0},
                     {64, 0x4800}, {65, 0x4900}, {128, 0x5000}, {191, 0x57E0}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Row);
    EXPECT_EQ(0x4000 + tMemory_Spectrum48K::ScreenOffset(c.Row, 0), c.Address);
    std::memset(M->RAM + 0x4000, 0, 6912);
    std::memset(M->RAM + 0x5800, 0x07, 768);  // ink 7 on paper 0
    M->RAM[c.Address + 5] = 0x81;  // column byte 5: its first and last pixel
    Render();
    for (int y = 0; y < 192; y++)
      for (int x = 0; x < 256; x++) {
        const bool lit = y == c.Row && (x == 40 || x == 47);
        ASSERT_EQ(At(x, y), lit ? 7 : 0) << x << "," << y;
      }
  }
}

TEST_F(Spectrum, AttributesBrightAndFlash) {
  struct {
    uint8_t Attribute, Pixels;
    int Lit, Unlit;
  } const Cases[] = {
      {0x38, 0xFF, 0, 0},    // ink 0 on paper 7
      {0x38, 0x00, 0, 7},
      {0x78, 0xFF, 8, 8},    // BRIGHT: bright black is colour 8
      {0x7A, 0x0F, 10, 15},  // bright red on bright white
      {0xB8, 0xFF, 7, 7},    // FLASH: ink and paper change places in every frame
      {0xB8, 0x0F, 7, 0},
      {0xF9, 0x0F, 15, 9},   // FLASH and BRIGHT
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "attribute " << int(c.Attribute) << " pixels " << int(c.Pixels));
    M->RAM[0x4000] = c.Pixels;
    M->RAM[0x5800] = c.Attribute;
    for (int frame = 0; frame < 2; frame++) {
      Render();
      for (int x = 0; x < 8; x++) ASSERT_EQ(At(x, 0), (c.Pixels & (0x80 >> x)) ? c.Lit : c.Unlit) << x;
    }
  }
}

TEST_F(Spectrum, Palette) {
  const uint32_t Want[16] = {0x000000, 0x0000BE, 0xBE0000, 0xBE00BE, 0x00BE00, 0x00BEBE, 0xBEBE00, 0xBEBEBE,
                             0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  tPlxGDI4Bitmap& b = Render();
  EXPECT_EQ(b.Width, 256);
  EXPECT_EQ(b.Height, 192);
  EXPECT_TRUE(b.Changed);
  for (uint8_t i = 0; i < 16; i++) EXPECT_EQ(uint32_t(b.GetPaletteColor(i)), Want[i]) << int(i);
}

TEST_F(Spectrum, KeyboardOnTheEvenPorts) {
  PC.Keyboard->Keys[3][2].DownByKey = 1;  // the second key of half-row FEFEh
  EXPECT_EQ(M->PortIn(0xFEFE), PC.Keyboard->ReadSpectrumPort(0xFEFE));
  EXPECT_EQ(M->PortIn(0xFEFE), 0xFD);
  EXPECT_EQ(M->PortIn(0x7FFE), 0xFF);
  EXPECT_EQ(M->PortIn(0x001F), 0x00) << "odd ports read 0";
  EXPECT_EQ(M->PortIn(0xFEFF), 0x00);
  // OUT FEh (the border and the beeper on the real machine) changes nothing.
  M->RAM[0x4000] = 0xAA;
  M->RAM[0x5800] = 0x17;
  std::vector<uint8_t> picture(Render().Bits, Render().Bits + 128 * 192);
  std::vector<uint8_t> ram(M->RAM, M->RAM + 65536);
  M->PortOut(0x00FE, 0x07);
  M->PortOut(0xFFFE, 0x1F);
  EXPECT_EQ(std::vector<uint8_t>(Render().Bits, Render().Bits + 128 * 192), picture);
  EXPECT_EQ(std::vector<uint8_t>(M->RAM, M->RAM + 65536), ram);
}

// Our own screen dump, put at 4000h; the picture is the golden, looked at.
TEST_F(Spectrum, ScreenDumpShowsItsPicture) {
  std::vector<uint8_t> dump;
  ASSERT_TRUE(host::ReadWholeFile(testsupport::GoldenPath("spectrum_screen.scr"), dump, 1 << 20));
  ASSERT_EQ(dump.size(), 6912u);
  std::memcpy(M->RAM + 0x4000, dump.data(), dump.size());
  tPlxGDI32Bitmap screen;
  ASSERT_TRUE(qrun::ScreenToGDI32(Render(), screen));
  EXPECT_EQ(testsupport::CheckGolden("spectrum_screen.png", screen), "");
}

}  // namespace
