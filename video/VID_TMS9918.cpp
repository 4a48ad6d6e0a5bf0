#include "video/VID_TMS9918.h"

#include <cstring>

#include "video/plx/PlxBitmap.h"

namespace {

// Red, green, blue of the sixteen colours. Colour 0 is transparent on the chip and shows the
// backdrop there; here it is a near-black of its own, so that it stays told apart from 1.
const uint8_t ResetPalette[16][3] = {
    {1, 2, 3},       {0, 0, 0},       {33, 200, 66},   {94, 220, 120},  {84, 85, 237},   {125, 118, 252},
    {212, 82, 77},   {66, 235, 245},  {252, 85, 84},   {255, 121, 120}, {212, 193, 84},  {230, 206, 128},
    {33, 176, 59},   {201, 91, 186},  {204, 204, 204}, {255, 255, 255},
};

// Writes the Count leftmost bits of Bits (bit 7 first, Count even) as pixels from the even
// column X on: a 1 bit in Fore, a 0 bit in Back.
inline void PutPattern(uint8_t* Row, int X, uint8_t Bits, uint8_t Fore, uint8_t Back, int Count) {
  uint8_t* p = Row + X / 2;
  for (int k = 0; k < Count; k += 2, Bits = uint8_t(Bits << 2)) {
    uint8_t left = (Bits & 0x80) ? Fore : Back, right = (Bits & 0x40) ? Fore : Back;
    *p++ = uint8_t(left << 4 | right);
  }
}

}  // namespace

uint32_t TMS9918_MakeRGB(uint8_t R, uint8_t G, uint8_t B) { return uint32_t(R) << 16 | uint32_t(G) << 8 | B; }

void TMS9918_Reset(tTMS9918& VDP) {
  std::memset(VDP.Regs, 0, sizeof VDP.Regs);
  VDP.Regs[1] = 0x80;
  std::memset(VDP.VRAM, 0, sizeof VDP.VRAM);
  VDP.Status = 0;
  VDP.Address = 0;
  VDP.SecondByte = 0;
  VDP.Latch = 0;
  for (int i = 0; i < 16; i++)
    VDP.Palette[i] = TMS9918_MakeRGB(ResetPalette[i][0], ResetPalette[i][1], ResetPalette[i][2]);
}

void TMS9918_ReadData(tTMS9918& VDP, uint8_t& Value) {
  VDP.SecondByte = 0;
  Value = VDP.VRAM[VDP.Address & 0x3FFF];
  VDP.Address = uint16_t((VDP.Address + 1) & 0x3FFF);
}

void TMS9918_WriteData(tTMS9918& VDP, uint8_t Value) {
  VDP.SecondByte = 0;
  VDP.VRAM[VDP.Address & 0x3FFF] = Value;
  VDP.Address = uint16_t((VDP.Address + 1) & 0x3FFF);
}

void TMS9918_ReadStatus(tTMS9918& VDP, uint8_t& Value) { Value = VDP.Status; }

void TMS9918_WriteControl(tTMS9918& VDP, uint8_t Value) {
  if (!VDP.SecondByte) VDP.Latch = Value;
  else if (Value & 0x80) VDP.Regs[Value & 7] = VDP.Latch;
  // Bit 6 tells the chip whether a read or a write follows; with nothing read ahead, both
  // set the address alike.
  else VDP.Address = uint16_t((Value & 0x3F) << 8 | VDP.Latch);
  VDP.SecondByte = VDP.SecondByte ? 0 : 0xFF;
}

void TMS9918_Render(tTMS9918& VDP, tPlxGDI4Bitmap* Bitmap) {
  if (!Bitmap) return;
  const uint8_t* R = VDP.Regs;
  const uint8_t* V = VDP.VRAM;
  const uint8_t backdrop = R[7] & 0x0F;
  const uint8_t fill = backdrop ? backdrop : 1;
  if (!Bitmap->SetSize(tTMS9918::Width, tTMS9918::Height, true, uint8_t(fill * 0x11))) return;
  Bitmap->Changed = true;
  for (uint8_t i = 0; i < 16; i++)
    if (uint32_t(Bitmap->GetPaletteColor(i)) != VDP.Palette[i]) Bitmap->SetPaletteColor(i, int32_t(VDP.Palette[i]));
  if (!(R[1] & 0x40)) return;

  auto row = [Bitmap](int Y) { return Bitmap->RowTable[size_t(tTMS9918::Height - 1 - Y)]; };
  auto orBackdrop = [backdrop](uint8_t Colour) { return Colour ? Colour : backdrop; };
  const int m1 = (R[1] >> 4) & 1, m2 = (R[1] >> 3) & 1, m3 = (R[0] >> 1) & 1;
  // Only R2's low four bits take part: the whole byte would reach past the video memory.
  const int names = (R[2] & 0x0F) * 0x400;
  switch (m1 + 2 * m3 + 4 * m2) {
    case 0: {  // graphics I
      const int colours = R[3] * 0x40, patterns = (R[4] & 7) * 0x800;
      for (int r = 0; r < 24; r++)
        for (int c = 0; c < 32; c++) {
          const uint8_t n = V[names + 32 * r + c], k = V[colours + n / 8];
          const uint8_t fore = orBackdrop(k >> 4), back = orBackdrop(k & 0x0F);
          for (int y = 0; y < 8; y++) PutPattern(row(8 * r + y), 8 * c, V[patterns + 8 * n + y], fore, back, 8);
        }
      return;
    }
    case 1: {  // text: 40 columns of 6 pixels between borders of 8
      const int patterns = (R[4] & 7) * 0x800;
      const uint8_t fore = R[7] >> 4;
      for (int r = 0; r < 24; r++)
        for (int c = 0; c < 40; c++) {
          const uint8_t n = V[names + 40 * r + c];
          for (int y = 0; y < 8; y++) PutPattern(row(8 * r + y), 8 + 6 * c, V[patterns + 8 * n + y], fore, fill, 6);
        }
      return;
    }
    case 2: {  // graphics II: each third of the screen has its own 256 patterns and colours
      const int patterns = (R[4] & 4) * 0x800, colours = (R[3] & 0x80) * 0x40;
      const int patternMask = (R[4] & 3) * 0x100 + 0xFF, colourMask = (R[3] & 0x7F) * 8 + 7;
      for (int r = 0; r < 24; r++)
        for (int c = 0; c < 32; c++) {
          const int n = V[names + 32 * r + c] + (r / 8) * 256;
          const uint8_t* pattern = V + patterns + 8 * (n & patternMask);
          const uint8_t* colour = V + colours + 8 * (n & colourMask);
          for (int y = 0; y < 8; y++)
            PutPattern(row(8 * r + y), 8 * c, pattern[y], orBackdrop(colour[y] >> 4), orBackdrop(colour[y] & 0x0F), 8);
        }
      return;
    }
    default: return;  // the multicolour mode and the mixed bit combinations show the backdrop
  }
}
