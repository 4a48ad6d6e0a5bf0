// Edges of the Korvet model the firmware runs on: what marks text rows for redrawing, which
// built-in ROM each machine type loads, and multi-sector transfers through the WD279x as a
// guest reaches it, in the devices page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DiskImages.h"
#include "machine/EmuKorvet.h"
#include "machine/EmuKorvetData.h"
#include "machine/FDC.h"
#include "machine/Memory_Korvet64Kb.h"
#include "video/plx/PlxBitmap.h"

namespace {

struct KorvetModel : ::testing::Test {
  tComputer_I8080_Korvet pc;
  tMemory_Korvet64Kb* m = nullptr;
  void SetUp() override {
    m = dynamic_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
    ASSERT_NE(m, nullptr);
    m->Reset(false);
    m->LoadROM(0, false);
  }
  // The devices page of map 0 (the map after a reset).
  void Dev(uint8_t Offset, uint8_t Value) { m->WriteByte(0x3B00 + Offset, Value); }
  uint8_t DevR(uint8_t Offset) { return m->ReadByte(0x3B00 + Offset); }
  bool TextBit(int Page, int X, int Y) {
    const uint8_t b = m->PageRow(Page, Y)[X / 2];
    return (((X & 1) ? b : b >> 4) & 8) != 0;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Redrawing

TEST_F(KorvetModel, WhatMarksTextRowsForRedrawing) {
  struct {
    const char* What;
    uint8_t VideoBefore, VideoAfter;  // written to the video register, after a text write
    uint8_t Want;                     // TextRowRedraw of an untouched row afterwards
  } const cases[] = {
      {"the same value again", 0x00, 0x00, 0x00},
      {"another page shown", 0x00, 0x02, 0x00},
      {"the second character set", 0x00, 0x04, 0x00},
      {"the window page", 0x00, 0xC0, 0x00},
      {"the attribute latch", 0x00, 0x30, 0x00},
      {"32 columns on", 0x00, 0x08, 0x0F},
      {"32 columns off", 0x08, 0x00, 0x0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Dev(58, c.VideoBefore);
    m->GetScreenBitmap();  // draws what is marked for the page shown
    for (auto& r : m->TextRowRedraw) r = 0;
    m->WriteByte(0x3C00 + 64 * 5, 'A');
    EXPECT_EQ(m->TextRowRedraw[5], 0x0F) << "a text write marks its row for all four pages";
    m->SetScreenDirty(false);
    Dev(58, c.VideoAfter);
    EXPECT_TRUE(m->GetScreenDirty()) << "any video register write asks for a new picture";
    EXPECT_EQ(m->TextRowRedraw[9], c.Want);
    EXPECT_EQ(m->TextRowRedraw[5], 0x0F);
  }
}

TEST_F(KorvetModel, ACharacterSetChangeShowsOnlyInRowsDrawnAfterIt) {
  // Set 0 draws '#' as a full first line, set 1 as an empty one.
  m->CharGen['#' * 16] = 0xFF;
  m->CharGen[4096 + '#' * 16] = 0x00;
  m->WriteByte(0x3C00, '#');            // row 0
  m->GetScreenBitmap();
  EXPECT_TRUE(TextBit(0, 0, 0));
  Dev(58, 0x04);                        // set 1: marks nothing
  m->GetScreenBitmap();
  EXPECT_TRUE(TextBit(0, 0, 0)) << "row 0 is not drawn again";
  m->WriteByte(0x3C00 + 64, '#');       // row 1 is written, so drawn with set 1
  m->GetScreenBitmap();
  EXPECT_FALSE(TextBit(0, 0, 16));
  EXPECT_TRUE(TextBit(0, 0, 0));
}

TEST_F(KorvetModel, RowsWaitForEveryPageUntilItIsShown) {
  m->CharGen['#' * 16] = 0xFF;
  m->WriteByte(0x3C00 + 64 * 2, '#');
  for (int shown : {1, 3, 0}) {
    Dev(58, uint8_t(shown));
    m->GetScreenBitmap();
  }
  EXPECT_EQ(m->TextRowRedraw[2], 0x04) << "page 2 has not been shown yet";
  for (int p : {0, 1, 3}) EXPECT_TRUE(TextBit(p, 0, 32)) << p;
  EXPECT_FALSE(TextBit(2, 0, 32));
  Dev(58, 2);
  m->GetScreenBitmap();
  EXPECT_TRUE(TextBit(2, 0, 32));
  EXPECT_EQ(m->TextRowRedraw[2], 0x00);
}

// ---------------------------------------------------------------------------------------
// ROM loading of the Korvet machine types

TEST_F(KorvetModel, EachKorvetTypeLoadsItsOwnBuiltInROM) {
  struct {
    uint8_t Asked, Type;
    const uint8_t* Image;
    size_t Size;  // 0: no ROM
  } const cases[] = {
      {0, 0, ROMKorvet20, sizeof ROMKorvet20},
      {1, 1, ROMKorvet11, sizeof ROMKorvet11},
      {2, 2, ROMKontur20, sizeof ROMKontur20},
      {3, 3, nullptr, 0},
      {4, 4, nullptr, 0},
      {11, 0, ROMKorvet20, sizeof ROMKorvet20},
      {255, 0, ROMKorvet20, sizeof ROMKorvet20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Asked));
    std::memset(m->RAM, 0x5A, 0x8000);
    m->LoadROM(c.Asked, true);  // the ROM-file option means nothing to these types
    EXPECT_EQ(m->MachineType, c.Type);
    EXPECT_EQ(m->ROMLoaded, c.Size != 0);
    EXPECT_FALSE(m->ExtROMLoaded);
    ASSERT_EQ(m->ROMImage.size(), c.Size);
    if (!c.Size) {
      EXPECT_EQ(m->RAM[0], 0x5A) << "RAM keeps what it held";
      continue;
    }
    EXPECT_EQ(0, std::memcmp(m->ROMImage.data(), c.Image, c.Size));
    EXPECT_EQ(0, std::memcmp(m->RAM, c.Image, c.Size)) << "and a copy in RAM from 0000h";
    EXPECT_EQ(m->RAM[c.Size], 0x5A);
    EXPECT_EQ(m->ReadByte(0x0015), c.Type) << "the firmware's model byte, through map 0";
  }
}

// ---------------------------------------------------------------------------------------
// The WD279x through the devices page

namespace {

constexpr uint8_t FdcCmd = 24, FdcTrack = 25, FdcSector = 26, FdcData = 27, FdcSystem = 57;

}  // namespace

TEST_F(KorvetModel, MultiSectorWriteAndReadThroughTheDevicesPage) {
  const testsupport::tKorvetFormat& f = testsupport::Korvet800;
  std::vector<uint8_t> disk = f.Blank();
  tFDC_Drive* a = m->FDC->GetDrive(0);
  ASSERT_TRUE(a->LoadImage(disk.data(), int64_t(disk.size()), ""));
  ASSERT_TRUE(a->WriteEnabled) << "an image without a file is not write-protected by one";
  ASSERT_EQ(a->SectorsPerTrack, 5);

  // Drive A, side 1; settle the type-I state; seek cylinder 3.
  Dev(FdcSystem, 0x11);
  for (int i = 0; i < 2; i++) DevR(FdcCmd);
  Dev(FdcData, 3);
  Dev(FdcCmd, 0x10);
  for (int i = 0; i < 2; i++) DevR(FdcCmd);
  EXPECT_EQ(DevR(FdcTrack), 3);
  EXPECT_EQ(DevR(FdcCmd) & 0x99, 0) << "not busy, ready, no seek error";

  // Write sectors 3-5 with one multi-sector command, as a guest polling DRQ would.
  const std::vector<uint8_t> data = testsupport::Pattern(3 * 1024, 7);
  Dev(FdcSector, 3);
  Dev(FdcCmd, 0xB0);
  size_t sent = 0;
  for (int polls = 0; polls < 10000; polls++) {
    const uint8_t st = DevR(FdcCmd);
    if (!(st & 0x01)) break;
    if (st & 0x02) Dev(FdcData, data[sent++ % data.size()]);
  }
  EXPECT_EQ(sent, data.size());
  EXPECT_EQ(DevR(FdcCmd) & 0x5D, 0) << "done: not busy, no error, not write-protected";
  EXPECT_EQ(DevR(FdcSector), 5);
  EXPECT_TRUE(a->Modified);
  const size_t at = size_t((3 * 2 + 1) * 5 + 2) * 1024;  // cylinder 3, side 1, sector 3
  EXPECT_TRUE(std::equal(data.begin(), data.end(), a->Image.begin() + long(at)));
  EXPECT_EQ(a->Image[at - 1], 0xE5);
  EXPECT_EQ(a->Image[at + data.size()], 0xE5) << "the next cylinder is untouched";

  // Read sectors 2-5 back with one command: the blank one, then what was written.
  Dev(FdcSector, 2);
  Dev(FdcCmd, 0x90);
  std::vector<uint8_t> got;
  for (int polls = 0; polls < 10000; polls++) {
    const uint8_t st = DevR(FdcCmd);
    if (!(st & 0x01)) break;
    if (st & 0x02) got.push_back(DevR(FdcData));
  }
  ASSERT_EQ(got.size(), 4u * 1024);
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 1024, [](uint8_t b) { return b == 0xE5; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 1024));
  EXPECT_EQ(DevR(FdcCmd) & 0x1D, 0);

  // Side 0 of the same cylinder is another place on the disk.
  Dev(FdcSystem, 0x01);
  Dev(FdcSector, 3);
  Dev(FdcCmd, 0x80);
  got.clear();
  for (int polls = 0; polls < 10000; polls++) {
    const uint8_t st = DevR(FdcCmd);
    if (!(st & 0x01)) break;
    if (st & 0x02) got.push_back(DevR(FdcData));
  }
  EXPECT_EQ(got, std::vector<uint8_t>(1024, 0xE5));
}
