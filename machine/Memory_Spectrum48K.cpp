/*
 * Each screen request redraws the whole picture from RAM into a 4-bit bitmap, so memory writes
 * need no tracking here. Port reads go to the owner's keyboard, and port writes are dropped.
 */
#include "machine/Memory_Spectrum48K.h"

#include <utility>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "video/plx/PlxBitmap.h"

namespace {

// Red, green, blue: the eight colours, then their bright forms.
const uint8_t Palette[16][3] = {
    {0, 0, 0},   {0, 0, 190},   {190, 0, 0},   {190, 0, 190},   {0, 190, 0},   {0, 190, 190},   {190, 190, 0},   {190, 190, 190},
    {0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},   {0, 255, 0},   {0, 255, 255},   {255, 255, 0},   {255, 255, 255},
};

}  // namespace

tMemory_Spectrum48K::tMemory_Spectrum48K(tComputer_I8080_Korvet* AOwner) : tMemory_Flat64Kb(AOwner) {}

tMemory_Spectrum48K::~tMemory_Spectrum48K() = default;

uint8_t tMemory_Spectrum48K::PortIn(uint16_t Port) {
  // Odd ports read 0 without asking the keyboard; an even port with no keyboard attached reads
  // FFh.
  if (Port & 1) return 0x00;
  return Owner && Owner->Keyboard ? Owner->Keyboard->ReadSpectrumPort(Port) : 0xFF;
}

void tMemory_Spectrum48K::PortOut(uint16_t, uint8_t) {}

tPlxBitmap* tMemory_Spectrum48K::GetScreenBitmap() {
  tPlxGDI4Bitmap* b = ScreenBitmap.get();
  if (!b->SetSize(ScreenWidth, ScreenHeight, false, 0)) return b;
  b->Changed = true;
  for (uint8_t i = 0; i < 16; i++)
    b->SetPaletteColor(i, int32_t(uint32_t(Palette[i][0]) << 16 | uint32_t(Palette[i][1]) << 8 | Palette[i][2]));
  for (int y = 0; y < ScreenHeight; y++) {
    // The row table runs bottom up: y = 0 fills its last entry.
    uint8_t* row = b->RowTable[size_t(ScreenHeight - 1 - y)];
    for (int j = 0; j < 32; j++) {
      // For y = 65, j = 0 the pixels come from 4900h and the attribute from 5900h.
      uint8_t p = RAM[PixelBase + ScreenOffset(y, j)];
      const uint8_t a = RAM[AttributeBase + (y / 8) * 32 + j];
      uint8_t ink = a & 7, paper = (a >> 3) & 7;
      if (a & 0x40) ink += 8, paper += 8;
      // No timed blinking: a flashing cell shows its inverted phase in every frame.
      if (a & 0x80) std::swap(ink, paper);
      // Each pass packs two pixels, the left one in the high nibble: attribute 47h with p = 80h
      // gives F8h, then 88h three times.
      for (int k = 0; k < 4; k++, p = uint8_t(p << 2))
        row[4 * j + k] = uint8_t(((p & 0x80) ? ink : paper) << 4 | ((p & 0x40) ? ink : paper));
    }
  }
  return b;
}
