#pragma once
// The enhanced graphics adapter (kind 2): 256 KB, planar in the 320 x 200 x 16 mode (0Dh)
// and a byte array in every other. It recognises the text modes, the CGA-compatible
// graphics modes and 0Dh only; any other screen is kind 7Fh and shows nothing.
//
// Unlike the VGA it decodes only a few registers: the graphics controller's set/reset,
// logical function, bit mask, read map and write mode are read from the raw registers at
// every memory access, and the planar logic is the VGA's without the rotation, with a write
// mode 3 that stores the latches into all four planes.
#include <cstdint>

#include "video/VID.h"
#include "video/VID_VGA.h"

namespace ega {

// The text palette: the attribute register value of each of the 16 colours.
uint8_t DefaultPaletteValue(int Index);

}  // namespace ega

class tVID_EGA : public tVID_PC_STD {
public:
  tVID_EGA();

  uint8_t GetKind() override { return 2; }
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
  uint8_t Read3C2() override { return 0; }
  void Write3C2(uint8_t Value) override;
  uint8_t ReadCRTCData() override;
  void WriteCRTCData(uint8_t Value) override;
  uint8_t ReadSeqData() override { return 0xFF; }
  void WriteSeqData(uint8_t Value) override;
  uint8_t ReadAttrData() override { return 0xFF; }
  void WriteAttrData(uint8_t Value) override;
  uint8_t ReadGCData() override { return 0xFF; }
  void WriteGCData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Now) override;

  static constexpr uint32_t MemoryBytes = 0x40000;

  // Decoded state; none of it is saved: a state load derives it again from the registers.
  uint32_t Latches = 0;
  uint8_t RAMDisabled = 0;
  uint32_t PlaneWriteMask = 0x000000FF;
  uint8_t Seq4Bit0Clear = 1;
  uint8_t ExtendedMemory = 0;
  uint8_t OddEvenEnabled = 1;
  uint8_t CgaAddressing = 1;
  uint8_t HerculesAddressing = 0;
  uint8_t ScanLineDivider = 1;
  uint16_t LineCompare = 0xFFFF;
  uint16_t StartAddress = 0;
  uint16_t CursorLocation = 0;
  uint8_t NineDotCells = 0;
  uint32_t WindowBase = 0xA0000;
  uint32_t WindowSize = 0x20000;
  uint8_t WindowCode = 1;

protected:
  // Sets ModeKind from the columns, the window and the graphics flag, then the palette.
  void DetectMode();
  void LoadEGAColors();
  void LoadEGAPalette(bool Load);
  bool CursorRule() const { return TextCursorOnScreen(CRTCWord(0x0C), CursorLocation, false); }
  // The decoding of each register group, shared by the port writes and the state load.
  void DecodeWindow(uint8_t GC6);
  void DecodeSeq1(uint8_t Value) { NineDotCells = Value & 0x01 ? 0 : 1; }
  void DecodeSeq4(uint8_t Value);
  void DecodeVertical();
  void DecodeCRTC17(uint8_t Value);
  // The graphics controller's memory logic as the raw registers give it.
  vga::tPlanarLogic PlanarLogic() const;
  bool IsPlanar() const { return ModeInfo.ModeKind == VIDMODE_PLANAR320; }
  bool InWindow(uint32_t Address) const { return Address >= WindowBase && Address - WindowBase < WindowSize; }
};
