#pragma once
// The VGA adapter (kind 3), the default adapter of the PC models: 256 KB in four planes, the
// CRT controller, sequencer, graphics and attribute controllers and DAC decoded into the
// mode description, planar reads and writes with latches, and the renderers of its modes.
//
// Memory: in the planar kinds (0Dh, 0Eh, 10h, 12h, 93h) VideoMemory is 65536 words of 32
// bits, plane p in byte p; in all others it is a byte array of which the guest reaches the
// first 64 KB. Either way a guest address reaches index (address - WindowBase) AND FFFFh.
//
// The other planar adapters share what is alike: the tables and the planar logic below
// (the VGAEx's memory works the same), and tVID_PC_STD's row renderers and row cache.
#include <array>
#include <cstdint>

#include "video/VID.h"

namespace vga {

// FFh in byte p for every set bit p of the index.
extern const std::array<uint32_t, 16> Expand4;
// b x 01010101h: a byte in all four planes.
extern const std::array<uint32_t, 256> Replicate;
// The colours of the attribute values: CGA-like, EGA-like (2 bits a component), and the
// default 256-colour table.
extern const std::array<uint32_t, 64> C64Colors;
extern const std::array<uint32_t, 64> E64Colors;
extern const std::array<uint32_t, 256> V256Colors;
// The text palette: the attribute register value of each of the 16 colours.
uint8_t DefaultPaletteValue(int Index);
// Whether a mode kind keeps its memory as plane words.
bool IsPlanarKind(uint8_t ModeKind);

// The planar memory logic: latches, plane mask, and the graphics controller's write modes,
// logical functions, rotation, set/reset, bit mask and both read modes.
struct tPlanarLogic {
  uint32_t Latches = 0;
  uint32_t PlaneWriteMask = 0x000000FF;
  uint8_t RotateCount = 0;
  uint8_t LogicalFunction = 0;  // 0 replace, 1 AND, 2 OR, 3 XOR
  uint32_t BitMaskBits = 0xFFFFFFFF;
  uint32_t SetResetBits = 0;
  uint32_t EnableSetResetBits = 0;
  uint8_t WriteMode = 0;
  uint8_t ReadMode = 0;
  uint8_t ReadMapShift = 0;  // 0, 8, 16 or 24
  uint8_t ColorDontCare = 0;
  uint8_t ColorCompare = 0;

  // Loads the latches from the addressed word and gives the byte the processor reads.
  uint8_t Read(uint32_t Word) {
    Latches = Word;
    if (ReadMode) {
      const uint32_t c = Expand4[ColorCompare & ColorDontCare] ^ (Latches & Expand4[ColorDontCare]);
      return uint8_t(~(c | c >> 8 | c >> 16 | c >> 24));
    }
    return uint8_t(Latches >> ReadMapShift);
  }
  // The addressed word after the processor writes Value to it. Every write mode comes down
  // to data d under a bit mask m: the logical function combines d with the latches, the
  // latches stand where m is clear, and the plane mask picks the planes written.
  uint32_t Write(uint32_t Word, uint8_t Value) const {
    const uint32_t L = Latches;
    const int r = RotateCount & 7;
    const uint32_t rotated = Replicate[uint8_t(Value >> r | Value << (8 - r))];
    uint32_t d, m = BitMaskBits;
    switch (WriteMode & 3) {
      case 0: d = (rotated & ~EnableSetResetBits) | (EnableSetResetBits & SetResetBits); break;
      case 1: d = m = 0; break;  // the latches alone
      case 2: d = Expand4[Value & 0x0F]; break;
      default:  // the rotated data masks the set/reset colour
        d = SetResetBits;
        m &= rotated;
        break;
    }
    switch (LogicalFunction & 3) {
      case 1: d &= L; break;
      case 2: d |= L; break;
      case 3: d ^= L; break;
      default: break;
    }
    d = (d & m) | (L & ~m);
    return (Word & ~PlaneWriteMask) | (d & PlaneWriteMask);
  }
  // The graphics controller register Index (0-4, 7, 8) after it was written; 5 only as to
  // the read and write modes.
  void DecodeGC(uint8_t Index, uint8_t Value);
  // The fields as the state record holds them are ones the logic can use.
  bool Sane() const;
};

}  // namespace vga

class tVID_VGA : public tVID_PC_STD {
public:
  tVID_VGA();

  uint8_t GetKind() override { return 3; }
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
  void WriteCRTCData(uint8_t Value) override;
  uint8_t ReadSeqData() override { return 0xFF; }
  void WriteSeqData(uint8_t Value) override;
  void WriteAttrData(uint8_t Value) override;
  uint8_t Read3CA() override { return Status; }
  void WriteGCData(uint8_t Value) override;
  uint8_t ReadStatus(int64_t Now) override;

  static constexpr uint32_t MemoryBytes = 0x40000;

  // Decoded state, in the order of the state record.
  vga::tPlanarLogic Planar;  // latches, plane mask and the graphics controller's logic
  uint8_t RAMDisabled = 0;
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
  uint8_t WindowCode = 1;   // 1 A0000h/128 KB, 2 A0000h/64 KB, 0 B0000h or B8000h/32 KB
  uint8_t AddressUnit = 0;  // bytes a CRTC address unit counts when locating the screen start
  uint8_t RetraceCounter = 0;
  uint8_t DoubleScan = 0;
  uint8_t AddressShift = 1;  // 2 doubleword, 1 word, 0 byte addressing
  uint32_t ReservedState[2] = {};
  uint8_t PelPanning = 0;
  uint8_t PresetRowScan = 0;
  uint8_t BytePanning = 0;

protected:
  // Sets ModeKind and AddressUnit from the decoded registers; a change of kind reloads the
  // palette mapping and the default colours.
  void DetectMode();
  // The second VGA implementation knows no 640 x 480 kinds: it takes such a screen for 0Dh.
  virtual bool DetectsModes11And12() const { return true; }
  void LoadDefaultColors();
  void LoadAttributePalette(bool Load);
  bool CursorRule() const;
  void SetWindow(uint32_t Base, uint32_t Size, uint8_t Code);
  void DecodeHeight();
  void DecodeColumns();
  void DecodeAddressing();
  bool IsPlanar() const { return vga::IsPlanarKind(ModeInfo.ModeKind); }
  // The processor's access at a word (planar kinds) or byte index inside the memory.
  uint8_t ReadAt(uint32_t Index);
  void WriteAt(uint32_t Index, uint8_t Value);
  // The word or byte index that a window address reaches.
  uint32_t WindowIndex(uint32_t Address) const { return (Address - WindowBase) & 0xFFFF; }

  // The picture row at which the split screen starts again at the memory's beginning.
  int SplitRow() const { return DoubleScan ? ((LineCompare + 1) >> 1) - 1 : LineCompare; }
  // The part of the state record from the window on, which the VGAEx's record shares.
  void SaveWindowAndLogic(host::tStream& Stream);
  bool LoadWindowAndLogic(host::tStream& Stream);
  void RenderPlanar(tPlxGDI32Bitmap& B, int LineCompareRow);
  // Rows in memory order from byte Start, each shifted left by Panning pixels. False when
  // it stopped before the last row.
  bool RenderPlanar350(tPlxGDI32Bitmap& B, uint32_t Start, int LineCompareRow, int Panning = 0);
  void Render256(tPlxGDI32Bitmap& B, uint32_t Start, int LineCompareRow);
};
