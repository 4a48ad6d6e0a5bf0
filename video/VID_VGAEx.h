#pragma once
// The second VGA implementation (kind 4), reached only through the settings file or a
// loaded state. It is the VGA with these differences: a window that refuses addresses past
// its size instead of folding them, a sequencer that never starts a mode detection, no
// 640 x 480 kinds (such a screen is 0Dh), the 200-line planar modes drawn in memory order
// as the 350-line one is, and a state record of its own.
#include <cstdint>

#include "video/VID_VGA.h"

class tVID_VGAEx : public tVID_VGA {
public:
  tVID_VGAEx();

  uint8_t GetKind() override { return 4; }
  void Reset() override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;
  bool RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) override;
  bool ReadMemory(uint32_t Address, uint8_t& Value) override;
  bool WriteMemory(uint32_t Address, uint8_t Value) override;
  void Write3C2(uint8_t Value) override;
  void WriteSeqData(uint8_t Value) override;

  // Decoded from the miscellaneous output and the sequencer; nothing uses them further.
  uint8_t RAMEnabled = 0;
  uint8_t IOAddressSelect = 0;
  uint32_t DotClock = 0;
  uint8_t OddEvenPage = 0;
  uint8_t HalfDotClock = 0;
  uint8_t CharCellWidth = 0;
  uint8_t ScreenOff = 0;
  uint8_t ShiftLoadDivider = 0;
  uint16_t CharMapB = 0, CharMapA = 0;
  uint8_t Chain4 = 0;
  uint8_t ReservedByte = 0;  // a byte of the state record that nothing uses

protected:
  bool DetectsModes11And12() const override { return false; }
  void DecodeMisc(uint8_t Value);
  void DecodeSeq(uint8_t Index, uint8_t Value);
  // The memory word or byte that a window address reaches; false outside the window.
  bool Locate(uint32_t Address, uint32_t& Index) const;
};
