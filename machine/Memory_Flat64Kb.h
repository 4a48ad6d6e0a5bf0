#pragma once
// The ground the MSX 1 and the Spectrum 48K share: the Korvet model's interrupt controller,
// timer, disk controller and state record over 64 KB of flat RAM (every one of the 32 maps is
// all RAM with no ROM and no area in it, and map 0 is always the one selected), and a 256 x
// 192 screen of 4 bits per pixel that is drawn anew at every frame end. Neither machine loads
// a ROM, so the RAM starts cleared and nothing boots.
#include <cstdint>
#include <memory>

#include "machine/Memory_Korvet64Kb.h"

class tMemory_Flat64Kb : public tMemory_Korvet64Kb {
public:
  static constexpr int32_t ScreenWidth = 256, ScreenHeight = 192;

  explicit tMemory_Flat64Kb(tComputer_I8080_Korvet* AOwner);
  ~tMemory_Flat64Kb() override;

  void InitMemoryMaps() override;
  void SetMemoryMap(uint8_t Value) override;
  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  // The flag stays set, so the run loop draws the screen at every frame end.
  void SetScreenDirty(bool Value) override;
  void GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) override;
  // Every page goes straight to RAM.
  void UpdateShortcuts() override;

  std::unique_ptr<tPlxGDI4Bitmap> ScreenBitmap;
};
