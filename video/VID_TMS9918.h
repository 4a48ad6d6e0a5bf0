#pragma once
// The MSX 1's video display processor: eight write-only registers, a status register, 16 KB
// of video memory behind an auto-incrementing address, the two-byte protocol of the control
// port and a renderer of the text mode and the two graphics modes into a 256 x 192 picture of
// 4 bits per pixel. A plain record with free routines; the MSX model embeds one and routes
// its ports 98h (data) and 99h (control) here. Sprites, the multicolour mode, the status
// flags and the interrupt output are not part of this chip model.
#include <cstdint>

class tPlxGDI4Bitmap;

struct tTMS9918 {
  static constexpr int32_t VRAMSize = 16384;
  static constexpr int32_t Width = 256, Height = 192;

  uint8_t Regs[8] = {};
  uint8_t Status = 0;  // 0 after a reset; the chip model never changes it
  uint16_t Address = 0;  // always below 4000h
  uint8_t SecondByte = 0;  // 0 or FFh: the next control byte completes a pair
  uint8_t Latch = 0;  // the pair's first byte
  uint32_t Palette[16] = {};  // 00RRGGBBh
  uint8_t VRAM[VRAMSize] = {};
};

uint32_t TMS9918_MakeRGB(uint8_t R, uint8_t G, uint8_t B);
void TMS9918_Reset(tTMS9918& VDP);
// Port 98h.
void TMS9918_ReadData(tTMS9918& VDP, uint8_t& Value);
void TMS9918_WriteData(tTMS9918& VDP, uint8_t Value);
// Port 99h.
void TMS9918_ReadStatus(tTMS9918& VDP, uint8_t& Value);
void TMS9918_WriteControl(tTMS9918& VDP, uint8_t Value);
// Draws the whole picture; a nil Bitmap does nothing.
void TMS9918_Render(tTMS9918& VDP, tPlxGDI4Bitmap* Bitmap);
