// What the MSX 1 and the Spectrum 48K share: every address of every map is plain RAM with no
// ROM over it, map 0 stays selected, the cores' shortcuts reach the same RAM, and the screen
// is 256 x 192 and drawn at every frame end.
#include "machine/Memory_Flat64Kb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "machine/EmuKorvet.h"
#include "machine/Memory_MSX1.h"
#include "machine/Memory_Spectrum48K.h"
#include "machine/PIC_I8259A.h"
#include "video/plx/PlxBitmap.h"

namespace {

struct tModel {
  const char* Name;
  std::function<std::unique_ptr<tMemory_Flat64Kb>(tComputer_I8080_Korvet*)> Make;
};

class FlatModels : public ::testing::TestWithParam<tModel> {};

TEST_P(FlatModels, EveryAddressOfEveryMapIsPlainRAM) {
  tComputer_I8080_Korvet pc;
  std::unique_ptr<tMemory_Flat64Kb> model = GetParam().Make(&pc);
  tMemory_Flat64Kb* m = model.get();
  pc.SetMachine(std::move(model));
  for (int map = 0; map < 32; map++) {
    for (int p = 0; p < 256; p++) ASSERT_EQ(m->PageTypes[map][p], KPAGE_RAM) << map << "/" << p;
    for (uint16_t w : m->MapDescriptors[map]) ASSERT_EQ(w, 0xFFFF) << map;
  }
  m->LoadROM(dynamic_cast<tMemory_MSX1*>(m) ? 3 : 4, false);
  EXPECT_EQ(m->ROMImage.size(), 0u);
  m->WriteByte(0x0000, 0xC3);  // no ROM hides the bottom
  m->WriteByte(0xFFFF, 0x5A);
  EXPECT_EQ(m->ReadByte(0x0000), 0xC3);
  EXPECT_EQ(m->ReadByte(0xFFFF), 0x5A);
  EXPECT_EQ(m->ReadByte(0x1FFFF), 0x5A) << "the address is taken as 16 bits";
  m->WriteByte(0x10001, 0x77);
  EXPECT_EQ(m->RAM[0x0001], 0x77);
  // A map switch asked for by any value stays on map 0.
  m->SetMemoryMap(0x7C);
  EXPECT_EQ(m->MapIndex, 0);
  for (int p = 0; p < 256; p++) {
    ASSERT_EQ(m->Shortcuts.Read[p], m->RAM + p * 256) << p;
    ASSERT_EQ(m->Shortcuts.Write[p], m->RAM + p * 256) << p;
  }
  EXPECT_EQ(m->Shortcuts.Requests, &m->PIC->IRR);
  EXPECT_EQ(m->FrameIrq, 4);
}

TEST_P(FlatModels, ScreenIs256By192AndDrawnAtEveryFrameEnd) {
  tComputer_I8080_Korvet pc;
  std::unique_ptr<tMemory_Flat64Kb> m = GetParam().Make(&pc);
  tPoint bitmapSize, displaySize;
  m->GetScreenSize(&bitmapSize, displaySize);
  EXPECT_EQ(bitmapSize.X, 256);
  EXPECT_EQ(bitmapSize.Y, 192);
  EXPECT_EQ(displaySize.X, 256);
  EXPECT_EQ(displaySize.Y, 192);
  m->GetScreenSize(nullptr, displaySize);
  EXPECT_EQ(displaySize.X, 256);
  m->SetScreenDirty(false);
  EXPECT_TRUE(m->GetScreenDirty());
  tPlxBitmap* screen = m->GetScreenBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->Kind, tPlxBitmap::KindGDI4);
  EXPECT_EQ(screen->Width, 256);
  EXPECT_EQ(screen->Height, 192);
  EXPECT_TRUE(screen->Changed);
}

INSTANTIATE_TEST_SUITE_P(
    MSXAndSpectrum, FlatModels,
    ::testing::Values(tModel{"MSX1", [](tComputer_I8080_Korvet* pc) -> std::unique_ptr<tMemory_Flat64Kb> {
                               return std::make_unique<tMemory_MSX1>(pc);
                             }},
                      tModel{"Spectrum48K", [](tComputer_I8080_Korvet* pc) -> std::unique_ptr<tMemory_Flat64Kb> {
                               return std::make_unique<tMemory_Spectrum48K>(pc);
                             }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
