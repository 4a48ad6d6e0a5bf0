/*
 * Drives the Korvet memory model through its own bus calls and compares the results with its
 * internal state and its picture. A fixture registers a ROM image filled with C3h, resets the
 * model and loads that image, so its tests start in map 0. From there they select maps through the
 * system register, write to device, register, text and graphics pages, and then look at the RAM,
 * text cells, page pixels or drawn bitmap. The ROM file tests at the end swap in a model with one
 * megabyte of RAM instead, and point the global program folder at a temporary directory while they
 * run.
 */
#include "machine/Memory_Korvet64Kb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

namespace {

// The areas of every map, page ranges in hex: ROM, keyboard, registers, devices, text and the
// graphics window. Pages not named are RAM.
const char* const ExpectedMaps[32] = {
    "ROM 00-37 KBD 38-39 REG 3A DEV 3B TXT 3C-3F",
    "ROM 00-1F",
    "ROM 00-3F",
    "",
    "ROM 00-1F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-1F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-3F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-37 KBD 38-39 REG 3A DEV 3B TXT 3C-3F GFX C0-FF",
    "ROM 00-1F GFX C0-FF",
    "ROM 00-3F GFX C0-FF",
    "GFX C0-FF",
    "ROM 00-1F GFX 40-7F DEV FE REG FF",
    "ROM 00-1F GFX 40-7F DEV FE REG FF",
    "ROM 00-3F GFX 40-7F DEV FE REG FF",
    "GFX 40-7F DEV FE REG FF",
    "ROM 00-5F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-1F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-3F KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "KBD F8-F9 REG FA DEV FB TXT FC-FF",
    "ROM 00-5F DEV FE REG FF",
    "ROM 00-1F DEV FE REG FF",
    "ROM 00-3F DEV FE REG FF",
    "DEV FE REG FF",
    "ROM 00-5F REG BF GFX C0-FF",
    "ROM 00-1F REG BF GFX C0-FF",
    "ROM 00-3F REG BF GFX C0-FF",
    "REG BF GFX C0-FF",
    "ROM 00-5F GFX C0-FF",
    "ROM 00-1F GFX C0-FF",
    "ROM 00-3F GFX C0-FF",
    "GFX C0-FF",
};

// Page numbers, both ends included; an address is the page times 256.
struct tArea {
  int first = -1, last = -1;
};

// Reads pairs of a name and a hex page range: "ROM 00-37" gives pages 0 to 55, and "REG 3A",
// without a dash, gives 58 for both ends. Areas are keyed by name, so a second range of the same
// kind in one map would replace the first. An empty text gives no areas, which means a map of RAM
// alone.
std::map<std::string, tArea> ParseAreas(const std::string& text) {
  std::map<std::string, tArea> areas;
  std::istringstream in(text);
  std::string name, range;
  while (in >> name >> range) {
    tArea a;
    size_t dash = range.find('-');
    a.first = std::stoi(range.substr(0, dash), nullptr, 16);
    a.last = dash == std::string::npos ? a.first : std::stoi(range.substr(dash + 1), nullptr, 16);
    areas[name] = a;
  }
  return areas;
}

// The computer is built before SetUp registers the test image, so the ROM has to be loaded again
// explicitly. Tests that store straight into RAM do so after this, because loading a ROM also
// copies it into RAM from 0000h.
struct KorvetFixture : ::testing::Test {
  std::vector<uint8_t> rom;
  tComputer_I8080_Korvet pc;
  tMemory_Korvet64Kb* m = nullptr;
  void SetUp() override {
    // 24578 bytes is 6002h, two more than the largest ROM area (pages 00-5F), so no map runs past
    // the end of this image.
    rom.assign(24578, 0xC3);
    SetBuiltInImage(IMG_ROM_KORVET20, rom.data(), uint32_t(rom.size()));
    m = static_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
    m->Reset(false);
    m->LoadROM(0, false);
  }
  // The registered image is not part of the fixture, so it is withdrawn here or later tests would
  // find it.
  void TearDown() override { SetBuiltInImage(IMG_ROM_KORVET20, nullptr, 0); }
  // The map number sits in the system register from bit 2 upwards: map 8 is written as 20h.
  void Map(int index) { m->SetMemoryMap(uint8_t(index << 2)); }
  // Device and register pages of map 0.
  void Dev(uint8_t off, uint8_t v) { m->WriteByte(0x3B00 + off, v); }
  // Works only while the devices lie at 3B00h and the registers at 3A00h, which is so in maps 0
  // and 8. Elsewhere these helpers reach other memory.
  uint8_t DevR(uint8_t off) { return m->ReadByte(0x3B00 + off); }
  void Reg(uint8_t off, uint8_t v) { m->WriteByte(0x3A00 + off, v); }
  // Pixel (x, y) of a graphics page.
  uint8_t Pixel(int page, int x, int y) {
    // Two pixels share a byte, the even one in the high nibble. Within a nibble, bits 0-2 are the
    // colour planes and bit 3 is the text.
    uint8_t b = m->PageRow(page, y)[x / 2];
    return (x & 1) ? b & 15 : b >> 4;
  }
  // The value must be within 0-15: for an odd x, higher bits would spill into the neighbouring
  // pixel.
  void SetPixel(int page, int x, int y, uint8_t v) {
    uint8_t& b = m->PageRow(page, y)[x / 2];
    b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
  }
};

}  // namespace

// Checks two tables that describe the same layout, the page kinds and the descriptors, against one
// text so that they cannot drift apart.
TEST_F(KorvetFixture, EveryMapLaysOutItsAreasAndDescriptors) {
  static const std::map<std::string, uint8_t> Types = {
      {"ROM", KPAGE_ROM}, {"REG", KPAGE_REGISTERS}, {"DEV", KPAGE_DEVICES},
      {"KBD", KPAGE_KEYBOARD}, {"TXT", KPAGE_TEXT}, {"GFX", KPAGE_GRAPHICS}};
  for (int map = 0; map < 32; map++) {
    SCOPED_TRACE("map " + std::to_string(map));
    auto areas = ParseAreas(ExpectedMaps[map]);
    // Starts at zero, the value expected for pages that the text does not name.
    uint8_t expected[256] = {};
    for (auto& [name, a] : areas)
      for (int p = a.first; p <= a.last; p++) expected[p] = Types.at(name);
    for (int p = 0; p < 256; p++) ASSERT_EQ(m->PageTypes[map][p], expected[p]) << "page " << std::hex << p;
    const uint16_t* d = m->MapDescriptors[map];
    // An area missing from the map has the base FFFFh. The count is asked first because indexing
    // the map would insert the missing name.
    auto base = [&](const char* n) { return areas.count(n) ? uint16_t(areas[n].first * 256) : uint16_t(0xFFFF); };
    // The size follows from the last page: in map 0 the ROM ends with page 37h, so the size is 38h
    // * 256 = 3800h.
    EXPECT_EQ(d[MD_ROMSIZE], areas.count("ROM") ? (areas["ROM"].last + 1) * 256 : 0);
    EXPECT_EQ(d[MD_ROMBASE], areas.count("ROM") ? 0 : 0xFFFF);
    EXPECT_EQ(d[MD_REGISTERS], base("REG"));
    EXPECT_EQ(d[MD_DEVICES], base("DEV"));
    EXPECT_EQ(d[MD_KEYBOARD], base("KBD"));
    EXPECT_EQ(d[MD_TEXT], base("TXT"));
    EXPECT_EQ(d[MD_GRAPHICS], base("GFX"));
  }
}

TEST_F(KorvetFixture, AfterResetMapZeroShowsROMRegistersKeyboardAndText) {
  // The RAM must differ from the ROM here, since loading left a copy of the image beneath it and a
  // read from the wrong one would go unnoticed.
  m->RAM[0x1000] = 0x11;
  EXPECT_EQ(m->ReadByte(0x1000), 0xC3);          // ROM over RAM
  m->WriteByte(0x1000, 0x22);                    // the write goes to the RAM beneath
  EXPECT_EQ(m->RAM[0x1000], 0x22);
  EXPECT_EQ(m->ReadByte(0x1000), 0xC3);
  EXPECT_EQ(m->ReadByte(0x3A7F), 0);             // system register: the map number
  EXPECT_EQ(DevR(33), 0x81);
  m->RAM[0x3800] = 0x33;
  m->WriteByte(0x3800, 0x44);                    // keyboard pages never write
  EXPECT_EQ(m->RAM[0x3800], 0x33);
  m->WriteByte(0x3C05, 'A');
  EXPECT_EQ(m->ReadByte(0x3C05), 'A');
  // A text cell takes two bytes, the attribute first and the character second, so the character of
  // cell 5 is at index 11.
  EXPECT_EQ(m->TextScreen[2 * 5 + 1], 'A');
  m->WriteByte(0x4000, 0x55);
  EXPECT_EQ(m->RAM[0x4000], 0x55);
  EXPECT_EQ(m->ReadByte(0xFFFF), 0);
}

TEST_F(KorvetFixture, SystemRegisterSelectsMaps) {
  // 7Ch shifted right by two is 31.
  Reg(127, 0x7C);
  EXPECT_EQ(m->MapIndex, 31);
  m->RAM[0x3A7F] = 0x99;
  EXPECT_EQ(m->ReadByte(0x3A7F), 0x99);  // map 31 has no registers page
  // Map 27 has one at BF00h, where the register reads back the map number.
  m->SetMemoryMap(27 << 2);
  // The register is written with the number shifted but reads back unshifted: 27, not 6Ch.
  EXPECT_EQ(m->ReadByte(0xBF7F), 27);
  m->WriteByte(0xBF7F, 0x20);  // map 8
  EXPECT_EQ(m->MapIndex, 8);
  // The flag is cleared first, so that a rebuild caused by the repeated write would show up as a
  // dirty screen.
  m->SetScreenDirty(false);
  Reg(127, 0x20);  // the same map again is not rebuilt
  EXPECT_FALSE(m->GetScreenDirty());
}

// The 8192-byte image ends at 1FFFh while the ROM area of map 0 reaches 37FFh, so reads from 2000h
// on must fall through to RAM.
TEST_F(KorvetFixture, ARomShorterThanItsAreaShowsTheRamBeneath) {
  std::vector<uint8_t> kontur(8192, 0xEE);
  SetBuiltInImage(IMG_ROM_KONTUR20, kontur.data(), uint32_t(kontur.size()));
  m->LoadROM(2, false);
  m->RAM[0x2000] = 0x12;
  m->RAM[0x37FF] = 0x34;
  EXPECT_EQ(m->ReadByte(0x1FFF), 0xEE);
  EXPECT_EQ(m->ReadByte(0x2000), 0x12);
  EXPECT_EQ(m->ReadByte(0x37FF), 0x34);
  // TearDown withdraws only the Korvet 2.0 image, so this one has to be withdrawn here.
  SetBuiltInImage(IMG_ROM_KONTUR20, nullptr, 0);
}

// Bit 7 of the colour register picks colour mode, and bits 1-3 hold the colour or the plane mask.
// 8Ah means colour 5, so a pixel of 8 becomes 8 | 5 = Dh. In plane mode bit 0 chooses AND or OR:
// 04h has mask 2, so planes 0 and 2 are cleared and Fh becomes Ah; 05h sets those same planes and
// 0 becomes 5.
TEST_F(KorvetFixture, GraphicsWritesByColourRegister) {
  struct {
    const char* what;
    uint8_t colourRegister, before, value, after;  // pixel 0 of the byte; value bit 7 covers it
  } cases[] = {
      {"colour mode sets colour bits, keeps text", 0x8A, 0x8, 0x80, 0xD},
      {"colour mode, bit clear: untouched", 0x8A, 0x3, 0x00, 0x3},
      {"plane AND clears planes whose bit is 0", 0x04, 0xF, 0x80, 0xA},
      {"plane AND with all planes keeps colour", 0x0E, 0x7, 0x80, 0x7},
      {"plane OR sets planes whose bit is 0", 0x05, 0x0, 0x80, 0x5},
      {"plane OR with all bits set sets none", 0x0F, 0x1, 0x80, 0x1},
  };
  Map(8);  // graphics window at C000h, registers at 3A00h
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reg(191, c.colourRegister);
    SetPixel(0, 0, 0, c.before);
    // The neighbour starts with the same value, so a write that spills past the pixel chosen by
    // bit 7 is noticed.
    SetPixel(0, 1, 0, c.before);
    m->WriteByte(0xC000, c.value);
    EXPECT_EQ(Pixel(0, 0, 0), c.after);
    EXPECT_EQ(Pixel(0, 1, 0), c.before);
  }
  // A full byte in colour mode with colour 5 paints all eight pixels, text bits kept.
  for (int x = 0; x < 8; x++) SetPixel(0, 8 + x, 3, x & 1 ? 8 : 0);
  Reg(191, 0x8A);
  m->WriteByte(0xC000 + 3 * 64 + 1, 0xFF);
  for (int x = 0; x < 8; x++) EXPECT_EQ(Pixel(0, 8 + x, 3), (x & 1 ? 8 : 0) | 5);
}

TEST_F(KorvetFixture, GraphicsReadsByColourRegister) {
  Map(8);
  // The leftmost pixel answers in bit 7. With read colour 5 only pixel 5 matches, which clears bit
  // 2 and gives FBh. With planes 0 and 1, pixels 0 and 4 have neither plane, so bits 7 and 3 are
  // clear. The last pixel also carries the text bit, which must not affect the result.
  const uint8_t pixels[8] = {0, 1, 2, 3, 4, 5, 6, 7 | 8};
  for (int x = 0; x < 8; x++) SetPixel(0, x, 0, pixels[x]);
  Reg(191, 0x80 | 0x50);  // colour mode, read colour 5: bits where the colour differs
  EXPECT_EQ(m->ReadByte(0xC000), 0xFB);
  Reg(191, 0x30);  // plane mode, planes 0 and 1: bits where they share one
  EXPECT_EQ(m->ReadByte(0xC000), 0b01110111);
}

// The top two bits of the video register choose the page behind the window: 80h is page 2, C0h
// would be page 3.
TEST_F(KorvetFixture, WindowPageFollowsVideoRegister) {
  Map(8);
  Reg(191, 0x8E);  // colour 7
  Dev(58, 0x80);   // window on page 2
  m->WriteByte(0xC000, 0x80);
  EXPECT_EQ(Pixel(2, 0, 0), 7);
  EXPECT_EQ(Pixel(0, 0, 0), 0);
  // The reset goes back to map 0, so the map and both registers have to be set again afterwards.
  m->Reset(true);  // one-page option: the window always shows page 0
  Map(8);
  Reg(191, 0x8E);
  Dev(58, 0xC0);
  m->WriteByte(0xC000, 0x80);
  EXPECT_EQ(Pixel(0, 0, 0), 7);
}

// Bits 4 and 5 of the video register steer the latch: 10h sets it, 20h clears it, 30h loads it
// from the cell being read.
TEST_F(KorvetFixture, TextAttributeLatch) {
  Dev(58, 0x10);  // latch 80h: cells written get the attribute bit
  m->WriteByte(0x3C00, 'a');
  EXPECT_EQ(m->TextScreen[0], 0x80);
  Dev(58, 0x20);  // latch 0
  m->WriteByte(0x3C01, 'b');
  EXPECT_EQ(m->TextScreen[2], 0x00);
  Dev(58, 0x30);  // reading a cell copies its attribute bit into the latch
  EXPECT_EQ(m->ReadByte(0x3C00), 'a');
  EXPECT_EQ(m->AttrLatch, 0x80);
  EXPECT_EQ(m->ReadByte(0x3C01), 'b');
  EXPECT_EQ(m->AttrLatch, 0x00);
  // Device offset 59 sets and clears bits 4 and 5 of the video register.
  Dev(58, 0);
  // Bit 0 is the new level and the bits above it are the bit number: 9 is 4 * 2 + 1, so bit 4 is
  // set, and 8 clears it again. The value 3 names bit 1, which this offset leaves alone.
  Dev(59, 9);
  EXPECT_EQ(m->VideoRegister, 0x10);
  Dev(59, 11);
  EXPECT_EQ(m->VideoRegister, 0x30);
  Dev(59, 8);
  EXPECT_EQ(m->VideoRegister, 0x20);
  Dev(59, 3);
  EXPECT_EQ(m->VideoRegister, 0x20);
}

TEST_F(KorvetFixture, StatusAndControlPorts) {
  Dev(58, 0x10);  // latch set
  m->Status = 2;
  EXPECT_EQ(DevR(56), 0xFE);
  Dev(58, 0x20);
  m->Status = 0;
  EXPECT_EQ(DevR(56), 0xF4);
  // The same coding as at offset 59: 07h is bit 3 with level 1, 06h is bit 3 with level 0.
  Dev(51, 0x07);  // set bit 3 of offset 50: the sound gate
  EXPECT_EQ(DevR(50), 0x08);
  EXPECT_TRUE(m->Timer->GetChannel(0)->OutputEnable);
  Dev(51, 0x06);
  EXPECT_EQ(DevR(50), 0x00);
  EXPECT_FALSE(m->Timer->GetChannel(0)->OutputEnable);
  Dev(51, 0x87);  // bit 7 set: nothing
  EXPECT_EQ(DevR(50), 0x00);
  m->RAM[0x3B3C] = 0x77;  // offsets that no device answers are RAM
  EXPECT_EQ(DevR(60), 0x77);
}

TEST_F(KorvetFixture, PaletteRegister) {
  // The low nibble is the pixel value and the high nibble its colour. Pixels already drawn with
  // that value change too, so all four pages must be marked for redrawing.
  Reg(251, 0xC3);  // pixel value 3 shows colour 12
  EXPECT_EQ(m->PaletteRegisters[3], 12);
  EXPECT_EQ(m->PageColours[3], m->ColourTable[12]);
  for (int p = 0; p < 4; p++) EXPECT_EQ(m->PageRedraw[p], 1);
}

// A single key shows in both keyboard pages, at a different row address and bit in each.
TEST_F(KorvetFixture, KeyboardMatrixThroughTheKeyboardPages) {
  pc.Keyboard->KeyDown('A', nullptr, 0, 0);
  EXPECT_EQ(m->ReadByte(0x3801), 0x02);
  EXPECT_EQ(m->ReadByte(0x3910), 0x01);
  pc.Keyboard->KeyUp('A', nullptr, 0, 0);
  EXPECT_EQ(m->ReadByte(0x3801), 0x00);
}

// Screen --------------------------------------------------------------------------------------

namespace {
uint32_t ScreenPixel(tPlxBitmap* b, int x, int y) {
  return static_cast<tPlxGDI32Bitmap*>(b)->RowTable[size_t(b->Height - 1 - y)][x];
}
}  // namespace

// A text row keeps one redraw bit per page. Drawing page 2 clears only bit 2, leaving 0Bh, so the
// row is still drawn into page 3 once that page is shown.
TEST_F(KorvetFixture, TextRowsAreDrawnLazilyIntoTheShownPage) {
  m->CharGen['#' * 16 + 0] = 0xFF;
  Dev(58, 2);  // show page 2
  m->WriteByte(0x3C00 + 64 * 3, '#');  // row 3, cell 0
  m->GetScreenBitmap();
  EXPECT_EQ(Pixel(2, 0, 48), 8);
  EXPECT_EQ(Pixel(3, 0, 48), 0);
  EXPECT_EQ(m->TextRowRedraw[3], 0x0F & ~0x04);
  Dev(58, 3);
  tPlxBitmap* b = m->GetScreenBitmap();
  EXPECT_EQ(Pixel(3, 0, 48), 8);
  EXPECT_EQ(ScreenPixel(b, 0, 48), 0xFFFFFFu & 0xFFFFFF);  // white text after reset
  EXPECT_EQ(ScreenPixel(b, 0, 49), 0u);
}

TEST_F(KorvetFixture, ThirtyTwoColumnModeAndInversion) {
  m->CharGen['X' * 16] = 0x80;
  Dev(58, 8);  // 32 columns
  m->WriteByte(0x3C00, 'X');
  m->WriteByte(0x3C01, 'X');  // odd cell: not shown
  m->GetScreenBitmap();
  EXPECT_EQ(Pixel(0, 0, 0), 8);
  EXPECT_EQ(Pixel(0, 1, 0), 8);  // one glyph bit covers two pixels
  EXPECT_EQ(Pixel(0, 2, 0), 0);
  EXPECT_EQ(Pixel(0, 8, 0), 0);
  Dev(58, 0x10);  // 64 columns, attribute latch on: inverted cells
  m->WriteByte(0x3C02, 'X');
  m->GetScreenBitmap();
  EXPECT_EQ(Pixel(0, 16, 0), 0);
  EXPECT_EQ(Pixel(0, 17, 0), 8);
  EXPECT_EQ(Pixel(0, 16, 1), 8);
}

// With the option set, text is drawn into page 0 and shown from there although the register asks
// for page 3.
TEST_F(KorvetFixture, OnePageOptionIgnoresThePageBits) {
  m->Reset(true);
  m->CharGen['#' * 16] = 0xFF;
  Dev(58, 3);
  m->WriteByte(0x3C00, '#');
  tPlxBitmap* b = m->GetScreenBitmap();
  EXPECT_EQ(Pixel(0, 0, 0), 8);
  EXPECT_EQ(Pixel(3, 0, 0), 0);
  EXPECT_EQ(ScreenPixel(b, 0, 0), 0xFFFFFFu);
}

// Switching the mode must recolour a picture already drawn: the pixel itself stays 4 and only its
// displayed colour changes.
TEST_F(KorvetFixture, HalftoneShowsGreys) {
  SetPixel(0, 5, 5, 4);
  m->SetHalftone(true);
  tPlxBitmap* b = m->GetScreenBitmap();
  EXPECT_EQ(ScreenPixel(b, 5, 5), 0x343434u);
  m->SetHalftone(false);
  b = m->GetScreenBitmap();
  EXPECT_EQ(ScreenPixel(b, 5, 5), 0xAD0000u);
}

// ROM loading ----------------------------------------------------------------------------------

#include "TestSupport.h"
#include "machine/Common.h"

namespace {
// A model with a PC's megabyte of RAM, to see where ROM files land.
class tMegabyteModel : public tMemory_Korvet64Kb {
public:
  // RAM is redirected only after the base class has been constructed, so a ROM loaded later lands
  // in the megabyte buffer.
  explicit tMegabyteModel(tComputer_I8080_Korvet* o) : tMemory_Korvet64Kb(o), Big(0x100000, 0) {
    RAM = Big.data();
    RAMSize = int32_t(Big.size());
  }
  std::vector<uint8_t> Big;
};
}  // namespace

// A ROM file is placed so that it ends at the top of the megabyte: 100000h less 20000h gives
// E0000h for 128 KB. The extension goes to C0000h and depends on a valid ROM.
TEST(KorvetROMLoading, ROMFilesOfThePCClasses) {
  testsupport::TempDir dir;
  std::string oldFolder = ProgramFolder;
  ProgramFolder = dir.str() + "/";
  std::filesystem::create_directory(dir.path() / "ROMS");
  auto put = [&](const std::string& name, size_t size, uint8_t fill) {
    testsupport::WriteFileText(dir.file("ROMS/" + name), std::string(size, char(fill)));
  };
  struct {
    const char* what;
    size_t rom, ext;  // 0: no file
    bool useFile;
    bool loaded, extLoaded;
    uint32_t romAt;
  } cases[] = {
      {"64 KB lands at F0000h", 65536, 0, true, true, false, 0xF0000},
      {"128 KB lands at E0000h", 131072, 0, true, true, false, 0xE0000},
      {"one byte more is ignored", 131073, 0, true, false, false, 0},
      {"an extension without a valid ROM is not loaded", 131073, 4096, true, false, false, 0},
      {"an extension with a ROM lands at C0000h", 65536, 4096, true, true, true, 0xF0000},
      {"without the ROM-file option nothing loads", 65536, 4096, false, false, false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied for each case, or a file left by the case before could be loaded.
    std::filesystem::remove_all(dir.path() / "ROMS");
    std::filesystem::create_directory(dir.path() / "ROMS");
    if (c.rom) put("pcat.rom", c.rom, 0xAB);
    if (c.ext) put("pcat.ext", c.ext, 0xCD);
    tComputer_I8080_Korvet pc;
    auto model = std::make_unique<tMegabyteModel>(&pc);
    // The computer takes ownership of the model, so a plain pointer is kept for the checks.
    tMegabyteModel* m = model.get();
    pc.SetMachine(std::move(model));
    m->LoadROM(6, c.useFile);
    EXPECT_EQ(m->MachineType, 6);
    EXPECT_EQ(m->ROMLoaded, c.loaded);
    EXPECT_EQ(m->ExtROMLoaded, c.extLoaded);
    EXPECT_EQ(m->ROMImage.size(), c.loaded ? c.rom : 0u);
    if (c.loaded) {
      EXPECT_EQ(m->Big[c.romAt], 0xAB);
      EXPECT_EQ(m->Big[0xFFFFF], 0xAB);
      // The byte just below the image must be untouched, which shows that the copy does not start
      // too early.
      EXPECT_EQ(m->Big[c.romAt - 1], 0);
    }
    EXPECT_EQ(m->Big[0xC0000], c.extLoaded ? 0xCD : 0);
  }
  ProgramFolder = oldFolder;
}

// A type above 10 falls back to type 0 and its image.
TEST_F(KorvetFixture, MachineTypeAboveTenLoadsTheKorvet20ROM) {
  m->LoadROM(11, false);
  EXPECT_EQ(m->MachineType, 0);
  EXPECT_TRUE(m->ROMLoaded);
  EXPECT_EQ(m->ROMImage.size(), 24578u);
  EXPECT_EQ(m->RAM[0], 0xC3);  // the ROM is also copied into RAM from 0000h
}
