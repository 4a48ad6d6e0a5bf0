#pragma once
// The Spectrum 48K on the Z80: flat RAM with no ROM, the keyboard's half-rows on the even
// ports, and the screen drawn from RAM (pixels at 4000h-57FFh, attributes at 5800h-5AFFh).
// There is no border, beeper or tape.
#include <cstdint>

#include "machine/Memory_Flat64Kb.h"

class tMemory_Spectrum48K : public tMemory_Flat64Kb {
public:
  static constexpr uint16_t PixelBase = 0x4000, AttributeBase = 0x5800;

  explicit tMemory_Spectrum48K(tComputer_I8080_Korvet* AOwner);
  ~tMemory_Spectrum48K() override;

  bool FitsMachineType(uint8_t Type) override { return Type == 4; }
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  tPlxBitmap* GetScreenBitmap() override;

  // The offset from 4000h of byte column J (0-31) of pixel row Y (0-191): the rows of each
  // third of the screen are interleaved by their line within the character row.
  static uint16_t ScreenOffset(int Y, int J) {
    return uint16_t((Y / 64) * 2048 + (Y % 8) * 256 + ((Y / 8) % 8) * 32 + J);
  }
};
