// The MSX 1 model: its port map (the video chip, the timer, the keyboard row
// latch and the fixed answers), its screen, and its state record, which leaves the video
// chip alone.
#include "machine/Memory_MSX1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

namespace {

struct MSX1 : ::testing::Test {
  tComputer_I8080_Korvet PC;
  tMemory_MSX1* M = nullptr;
  void SetUp() override {
    auto model = std::make_unique<tMemory_MSX1>(&PC);
    M = model.get();
    PC.SetMachine(std::move(model));
  }
};

TEST_F(MSX1, TimerChannelsCountAtTwoMegahertz) {
  for (int i = 0; i < 3; i++) EXPECT_EQ(M->Timer->GetChannel(i)->TimerClock, 2000000u) << i;
  EXPECT_EQ(M->Timer->GetChannel(2)->IrqLine, 5);
  EXPECT_EQ(M->FrameIrq, 4);
}

TEST_F(MSX1, PortTable) {
  // The fixed answers, with any high byte of the port number.
  struct {
    uint16_t Port;
    uint8_t Value;
  } const Reads[] = {{0x0087, 0x00}, {0x1287, 0x00}, {0x0090, 0xFD}, {0x0099, 0x00}, {0x00A8, 0xFF},
                     {0x0000, 0xFF}, {0x00FF, 0xFF}, {0xA9A8, 0xFF}, {0x0088, 0xFF}, {0x00AB, 0xFF}};
  for (const auto& r : Reads) EXPECT_EQ(M->PortIn(r.Port), r.Value) << std::hex << r.Port;

  // 1298h is port 98h: the video chip's data port, at the address the control port set.
  M->PortOut(0x3499, 0x00);
  M->PortOut(0x0099, 0x40);
  M->PortOut(0x1298, 0xA5);
  EXPECT_EQ(M->VDP.VRAM[0], 0xA5);
  M->PortOut(0x0099, 0x00);
  M->PortOut(0x0099, 0x00);
  EXPECT_EQ(M->PortIn(0x5598), 0xA5);
  // A register through 99h.
  M->PortOut(0x0099, 0x12);
  M->PortOut(0xFF99, 0x87);
  EXPECT_EQ(M->VDP.Regs[7], 0x12);

  // The timer's channels on 84h-86h and its control word on 87h.
  M->PortOut(0x0087, 0x34);  // channel 0: low then high byte, mode 2
  M->PortOut(0x0084, 0x34);
  M->PortOut(0x0084, 0x12);
  M->PortOut(0x0087, 0x74);
  M->PortOut(0x1085, 0x78);
  M->PortOut(0x0085, 0x56);
  M->PortOut(0x0087, 0xB4);
  M->PortOut(0x0086, 0xBC);
  M->PortOut(0x0086, 0x9A);
  EXPECT_EQ(M->Timer->GetChannel(0)->Reload, 0x1234);
  EXPECT_EQ(M->Timer->GetChannel(1)->Reload, 0x5678);
  EXPECT_EQ(M->Timer->GetChannel(2)->Reload, 0x9ABC);
  M->PortOut(0x0087, 0x40);  // latch channel 1; no time has passed
  EXPECT_EQ(M->PortIn(0x0085), 0x78);
  EXPECT_EQ(M->PortIn(0x0085), 0x56);

  // Ports nobody answers take writes without effect.
  std::vector<uint8_t> ram(M->RAM, M->RAM + 65536);
  for (uint16_t p : {0x00, 0x90, 0xA8, 0xA9, 0xFF}) M->PortOut(p, 0x5A);
  EXPECT_EQ(std::vector<uint8_t>(M->RAM, M->RAM + 65536), ram);
}

TEST_F(MSX1, PortAASelectsTheKeyboardRowReadOnA9) {
  // Key row 0 shows bit 0 while the keyboard's place (4, 0) is held.
  PC.Keyboard->Keys[4][0].DownByKey = 1;
  struct {
    uint8_t Latch;
    uint8_t Row0;  // what A9h reads: the row is the latch's low four bits
  } const Cases[] = {{0x00, 0x01}, {0x10, 0x01}, {0xF0, 0x01}, {0x05, 0x00}, {0x15, 0x00}};
  for (const auto& c : Cases) {
    M->PortOut(0x00AA, c.Latch);
    EXPECT_EQ(M->PortIn(0x00AA), c.Latch);
    EXPECT_EQ(M->PortIn(0x00A9), PC.Keyboard->ReadMSXRow(c.Latch & 0x0F));
    EXPECT_EQ(M->PortIn(0x00A9), c.Row0) << std::hex << int(c.Latch);
  }
  EXPECT_EQ(M->PortLatch[0xAA], 0x15);
}

TEST_F(MSX1, ScreenIsTheChipsPicture) {
  // Graphics I, backdrop 4, cell 0 lit on its left half in colour 15.
  const uint8_t regs[8] = {0x00, 0xC0, 0x01, 0x20, 0x02, 0x00, 0x00, 0x04};
  for (int r = 0; r < 8; r++) {
    M->PortOut(0x99, regs[r]);
    M->PortOut(0x99, uint8_t(0x80 | r));
  }
  auto poke = [&](uint16_t At, uint8_t V) {
    M->PortOut(0x99, uint8_t(At));
    M->PortOut(0x99, uint8_t(0x40 | At >> 8));
    M->PortOut(0x98, V);
  };
  poke(0x0400, 0x01);
  poke(0x0800, 0xF0);
  for (uint16_t y = 0; y < 8; y++) poke(uint16_t(0x1008 + y), 0xF0);
  auto* bmp = dynamic_cast<tPlxGDI4Bitmap*>(M->GetScreenBitmap());
  ASSERT_NE(bmp, nullptr);
  EXPECT_TRUE(bmp->Changed);
  const uint8_t* top = bmp->RowTable[191];
  EXPECT_EQ(top[0], 0xFF);  // pixels 0-3 in 15
  EXPECT_EQ(top[2], 0x44);  // pixels 4-7: background 0, the backdrop
  EXPECT_EQ(bmp->GetPaletteColor(4), int32_t(M->VDP.Palette[4]));
}

TEST_F(MSX1, ResetClearsTheChipAndTheRAM) {
  M->PortOut(0x99, 0x12);
  M->PortOut(0x99, 0x87);
  M->PortOut(0x98, 0x77);
  M->WriteByte(0x1234, 0x99);
  M->Reset(false);
  EXPECT_EQ(M->VDP.Regs[7], 0);
  EXPECT_EQ(M->VDP.Regs[1], 0x80);
  EXPECT_EQ(M->VDP.VRAM[0], 0);
  EXPECT_EQ(M->ReadByte(0x1234), 0);
  EXPECT_TRUE(M->GetScreenDirty());
}

TEST_F(MSX1, StateRecordIsTheKorvetsAndLeavesTheChipAlone) {
  M->LoadROM(3, false);
  M->WriteByte(0x0100, 0x3E);
  M->PortOut(0xAA, 0x07);
  host::tStream saved;
  ASSERT_TRUE(M->SaveState(saved));

  // What the chip holds when the state is loaded stays.
  M->WriteByte(0x0100, 0x00);
  M->PortOut(0x99, 0x00);
  M->PortOut(0x99, 0x40);
  M->PortOut(0x98, 0xAB);
  M->PortOut(0x99, 0xF4);
  M->PortOut(0x99, 0x87);
  M->PortOut(0xAA, 0x03);
  auto chip = std::make_unique<tTMS9918>(M->VDP);
  host::tStream in(saved.Bytes());
  ASSERT_TRUE(M->LoadState(in));
  EXPECT_EQ(M->ReadByte(0x0100), 0x3E);
  EXPECT_EQ(std::memcmp(M->VDP.VRAM, chip->VRAM, sizeof chip->VRAM), 0);
  EXPECT_EQ(std::memcmp(M->VDP.Regs, chip->Regs, 8), 0);
  EXPECT_EQ(M->VDP.Address, chip->Address);
  EXPECT_EQ(M->PortLatch[0xAA], 0x03);

  // Saving again gives the same bytes, and the record reads on a Korvet model too.
  host::tStream again;
  ASSERT_TRUE(M->SaveState(again));
  EXPECT_EQ(again.Bytes(), saved.Bytes());
  tMemory_Korvet64Kb korvet(&PC);
  korvet.LoadROM(3, false);
  host::tStream k(saved.Bytes());
  EXPECT_TRUE(korvet.LoadState(k));
}

}  // namespace
