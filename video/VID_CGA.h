#pragma once
// The colour graphics adapter (kind 1). Its mode follows from the mode register (3D8h)
// alone, not from the CRT controller. Two options, copied in from the menu at every start,
// add a composite reading of the 640 x 200 mode (160 x 200 in 16 fixed colours) and
// Tandy-like 16- and 4-colour modes with 32 KB of memory.
//
// Memory: 16 KB (32 KB with the Tandy modes) behind the window B8000h-BFFFFh; the 16 KB
// appear twice in it. Every index the adapter forms, from the processor or from the start
// address, is folded to the memory's size, as the adapter's address counter wraps.
#include <cstdint>

#include "video/VID.h"

class tVID_CGA : public tVID_PC_STD {
public:
  tVID_CGA();

  uint8_t GetKind() override { return 1; }
  void Reset() override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;
  bool RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) override;
  void GetMemoryLayout(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase) override;
  bool ReadMemory(uint32_t Address, uint8_t& Value) override;
  bool WriteMemory(uint32_t Address, uint8_t Value) override;

  uint8_t Read3D8() override { return ReadCGARegister(Mode3D8); }
  void Write3D8(uint8_t Value) override;
  uint8_t Read3D9() override { return ReadCGARegister(Color3D9); }
  void Write3D9(uint8_t Value) override;
  uint8_t ReadCRTCData() override;
  void WriteCRTCData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Now) override;

  static constexpr uint32_t WindowBase = 0xB8000, WindowSize = 0x8000;

  // Written from outside; they take effect at the next write of 3D8h, and TandyModes sizes
  // the memory only at the next Reset or state load.
  bool CompositeMode = false;  // the 640 x 200 mode shown as composite 160 x 200 x 16
  bool TandyModes = false;     // the Tandy-like modes and 32 KB of memory
  uint8_t RetraceCounter = 0;

protected:
  bool AcceptsMemoryLength(uint32_t Length) override;
  // The fixed colours: the 16 CGA colours, then the 16 composite ones.
  void LoadCGAColors();
  // The palette mapping of the current mode onto the fixed colours.
  void LoadCGAPalette();
  bool CursorRule() const { return TextCursorOnScreen(CRTCWord(0x0C), CRTCWord(0x0E), true); }
  uint32_t MemoryIndex(uint32_t Address) const;
};
