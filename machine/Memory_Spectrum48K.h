#pragma once
// The Spectrum 48K on the Z80: 64 KB of flat RAM with no ROM, the keyboard's half-rows on the
// even ports, and the screen drawn from RAM (pixels at 4000h-57FFh, attributes at
// 5800h-5AFFh) into a 256 x 192 picture of 4 bits per pixel. There is no border, beeper or
// tape. It keeps the Korvet model's interrupt controller, timer, disk controller and state
// record.
#include <cstdint>
#include <memory>

#include "machine/Memory_Korvet64Kb.h"

class tMemory_Spectrum48K : public tMemory_Korvet64Kb {
public:
  static constexpr int32_t Width = 256, Height = 192;
  static constexpr uint16_t PixelBase = 0x4000, AttributeBase = 0x5800;

  explicit tMemory_Spectrum48K(tComputer_I8080_Korvet* AOwner);
  ~tMemory_Spectrum48K() override;

  void InitMemoryMaps() override;
  void SetMemoryMap(uint8_t Value) override;
  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  tPlxBitmap* GetScreenBitmap() override;
  // The whole picture is drawn at every frame end, so the flag stays set.
  void SetScreenDirty(bool Value) override;
  void GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) override;
  void UpdateShortcuts() override;

  // The offset from 4000h of byte column J (0-31) of pixel row Y (0-191): the rows of each
  // third of the screen are interleaved by their line within the character row.
  static uint16_t ScreenOffset(int Y, int J) {
    return uint16_t((Y / 64) * 2048 + (Y % 8) * 256 + ((Y / 8) % 8) * 32 + J);
  }

  std::unique_ptr<tPlxGDI4Bitmap> ScreenBitmap;
};
