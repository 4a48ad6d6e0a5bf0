#pragma once
// The PC video adapters' common ground. A machine model owns one adapter: it routes the
// video memory pages and the video ports to it, advances it on poll slices (Update) and, at
// the end of a frame, has it render the whole screen into a 32-bit bitmap.
//
//   tVID          memory, colour tables, the mode description, timing, the state record
//   tVID_PC       the text cursor's blink clock
//   tVID_PC_STD   the CGA/EGA/VGA register file, one read and one write per port, the mouse
//                 pointer, and the renderers that several adapters share
//
// An adapter class's constructor ends with Reset(): that is the adapter's "Create", and a
// base class never resets on its own (a virtual call there would reach only the base).
#include <cstdint>
#include <memory>
#include <vector>

#include "host/Stream.h"
#include "video/plx/PlxCommon.h"

class tPlxBitmap;
class tPlxGDI32Bitmap;

// Mode kinds in the BIOS numbering.
enum : uint8_t {
  VIDMODE_TEXT40_BW = 0x00, VIDMODE_TEXT40 = 0x01, VIDMODE_TEXT80_BW = 0x02, VIDMODE_TEXT80 = 0x03,
  VIDMODE_CGA320 = 0x04, VIDMODE_CGA320_BW = 0x05, VIDMODE_CGA640 = 0x06,
  VIDMODE_COMPOSITE160 = 0x07, VIDMODE_TANDY160 = 0x08, VIDMODE_TANDY320 = 0x09, VIDMODE_TANDY640 = 0x0A,
  VIDMODE_PLANAR320 = 0x0D, VIDMODE_PLANAR640x200 = 0x0E, VIDMODE_PLANAR640x350 = 0x10,
  VIDMODE_MONO640x480 = 0x11, VIDMODE_PLANAR640x480 = 0x12,
  VIDMODE_CHAINED256 = 0x13, VIDMODE_UNCHAINED256 = 0x93,
  VIDMODE_UNKNOWN = 0x7F,
};

// The adapter's description of its current mode; read by the machine model (screen size),
// the title line and the BIOS mouse driver. Saved whole in the state record as 28 packed
// bytes, so Pack/Unpack fix the stored layout field by field.
struct tVIDModeInfo {
  uint8_t ModeKind = 0;
  bool IsGraphics = false;
  uint16_t Columns = 0;  // text columns; in graphics the 8-pixel groups of a row
  uint16_t Rows = 0;
  uint16_t Width = 0, Height = 0;  // picture pixels
  uint32_t BytesPerRow = 0;        // per text row or graphics line
  int32_t BytesPerCell = 0;        // 2 in text; the bits per pixel in CGA-compatible graphics
  uint32_t LineGroupStride = 0;    // between scan-line groups (bytes or planar addresses); 0 in text
  uint8_t CharWidth = 0, CharHeight = 0;
  uint8_t BitsPerPixel = 0;        // 1, 2, 4 or 8; 4 in text
  bool HasCursor = false;
  bool CursorVisible = false;      // the cursor has a valid shape and lies on the screen
  bool CursorBlinks = false;

  static constexpr size_t PackedSize = 28;
  void Pack(uint8_t (&Bytes)[PackedSize]) const;
  // False (nothing changed) when a Boolean byte is neither 0 nor 1.
  bool Unpack(const uint8_t (&Bytes)[PackedSize]);
  bool operator==(const tVIDModeInfo&) const = default;
};

class tVID {
public:
  // Stored-state signatures of the whole family, so that every adapter's record is named here.
  static const uint8_t StateSignature[16];
  static const uint8_t PCStateSignature[16];
  static const uint8_t PCSTDStateSignature[16];
  static const uint8_t CGAStateSignature[16];
  static const uint8_t EGAStateSignature[16];
  static const uint8_t VGAStateSignature[16];
  static const uint8_t VGAExStateSignature[16];

  // Largest picture any adapter draws; a mode description beyond it is not drawable.
  static constexpr uint16_t MaxWidth = 2048, MaxHeight = 1024;

  tVID();
  virtual ~tVID();
  tVID(const tVID&) = delete;
  tVID& operator=(const tVID&) = delete;

  virtual uint8_t GetKind() { return 0; }
  virtual void FreeMemory();
  virtual void Reset();
  // The record chain, each class's part after its parent's. LoadState resets first and is
  // False on any mismatch, bad value or short stream; the adapter then holds its reset state
  // and whatever fields had been read and found good.
  virtual bool SaveState(host::tStream& Stream);
  virtual bool LoadState(host::tStream& Stream);
  // Draws the screen into Bitmap, replacing it by a 32-bit bitmap when it is empty or of
  // another kind. FontLo holds the 8 x 8 glyphs from code 0, FontHi those from code 128
  // (nullptr: FontLo holds all 256): 1024 (2048) readable bytes each. False, with nothing
  // touched, while there is no memory or no mode.
  virtual bool RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi);
  // Called on poll slices with the processor's cycle total; the result (the next time the
  // adapter wants to be called) is advisory.
  virtual int64_t Update(uint32_t Slice, int64_t Now);
  virtual void SetTiming(uint32_t ACPUClock, int32_t ASyncFreq, int64_t Now);
  virtual void GetMemoryLayout(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase);
  // A guest physical address; False when it is not the adapter's (the access is unserved).
  virtual bool ReadMemory(uint32_t Address, uint8_t& Value);
  virtual bool WriteMemory(uint32_t Address, uint8_t Value);

  bool GetPaletteEntry(uint8_t Index, uint8_t& Map, uint32_t& Color);
  bool SetPaletteEntry(uint8_t Index, uint8_t Map, uint32_t Color);
  void SetGreyscale(bool Value);

  uint8_t IrqLine = 255;
  bool IrqPending = false;
  uint32_t CPUClock = 0;
  int32_t SyncFreq = 0;
  bool Dirty = true;
  std::vector<uint8_t> VideoMemory;
  uint8_t* VideoData = nullptr;
  bool Greyscale = false;
  uint8_t PaletteMap[256];
  uint32_t Colors[256];
  tVIDModeInfo ModeInfo;
  uint32_t ResolvedColors[256] = {};

protected:
  // Whether a stored memory length fits this adapter.
  virtual bool AcceptsMemoryLength(uint32_t Length);
  // Whether a stored mode description is one the renderers can draw. A description with no
  // width, height or depth (no mode set yet) is accepted: nothing is drawn for it.
  virtual bool AcceptsModeInfo(const tVIDModeInfo& Info);
  uint32_t MemorySize() const { return uint32_t(VideoMemory.size()); }
};

class tVID_PC : public tVID {
public:
  static constexpr int64_t Never = INT64_MAX;

  tVID_PC();

  void Reset() override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;
  int64_t Update(uint32_t Slice, int64_t Now) override;
  void SetTiming(uint32_t ACPUClock, int32_t ASyncFreq, int64_t Now) override;
  // Puts the cursor into Phase (where the mode has a blinking visible cursor) and schedules
  // the next toggle in emulated cycles; returns that time.
  virtual int64_t ScheduleBlink(uint32_t Slice, uint8_t Phase, int64_t Now);

  float CursorOnTime = 0.25f, CursorOffTime = 0.25f;  // seconds
  int64_t NextToggle = -1;                            // -1: at the next Update
  uint8_t BlinkPhase = 0;                             // 1 while the text cursor is drawn
};

// What the row renderers drew into a bitmap at the last frame, so that a row that would be
// drawn from the same memory bytes, in the same way, into the same bitmap with the same
// colours is left as it is: an unchanged screen then costs a comparison of its memory.
class tRowCache {
public:
  // At the start of a frame's drawing: forgets every row when the bitmap, its size, the
  // colours or the renderer (Kind) changed.
  void Begin(const tPlxGDI32Bitmap& B, uint8_t Kind, bool ColoursOrSizeChanged);
  // Rows something else drew over (the mouse pointer): they are drawn again next time.
  void Forget(int FirstRow, int Rows);
  void Clear();
  // True when row Y was drawn with Key from Count bytes equal to Bytes; else remembers
  // them for the row about to be drawn and gives False.
  bool Same(int Y, uint64_t Key, const uint8_t* Bytes, size_t Count);

private:
  const uint8_t* Pixels = nullptr;
  int32_t Width = 0, Height = 0;
  uint8_t Kind = 0;
  size_t Stride = 0;
  std::vector<uint8_t> Shadow;  // Height rows of Stride bytes
  std::vector<uint64_t> Keys;
  std::vector<uint8_t> Valid;
};

class tVID_PC_STD : public tVID_PC {
public:
  static constexpr int MouseTextEntry = 16;  // the text pointer's entry of both mask tables

  tVID_PC_STD();

  void Reset() override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;

  // Port operations in slot order. The CRT controller's index and data and the status
  // register answer at both their monochrome and colour addresses.
  virtual uint8_t Read3D8() { return Mode3D8; }
  virtual void Write3D8(uint8_t Value);
  virtual uint8_t Read3D9() { return Color3D9; }
  virtual void Write3D9(uint8_t Value);
  virtual uint8_t Read3DB() { return Reg3DB; }
  virtual void Write3DB(uint8_t Value);
  virtual uint8_t Read3DC() { return Reg3DC; }
  virtual void Write3DC(uint8_t Value);
  virtual void WriteStatus(uint8_t Value);
  virtual uint8_t Read3C2() { return MiscOutput; }
  virtual void Write3C2(uint8_t Value);
  virtual uint8_t Read3CC() { return Reg3CC; }
  virtual void Write3CC(uint8_t Value);
  virtual uint8_t Read3C3() { return Reg3C3; }
  virtual void Write3C3(uint8_t Value);
  virtual uint8_t ReadCRTCIndex() { return CRTCIndex; }
  virtual void WriteCRTCIndex(uint8_t Value) { CRTCIndex = Value; }
  virtual uint8_t ReadCRTCData();
  virtual void WriteCRTCData(uint8_t Value);
  virtual uint8_t ReadSeqIndex() { return SeqIndex; }
  virtual void WriteSeqIndex(uint8_t Value) { SeqIndex = Value; }
  virtual uint8_t ReadSeqData();
  virtual void WriteSeqData(uint8_t Value);
  virtual uint8_t ReadAttrIndex() { return AttrIndex; }
  // Port 3C0h: index and data by the flip-flop.
  virtual void WriteAttr(uint8_t Value);
  virtual uint8_t ReadAttrData();
  virtual void WriteAttrData(uint8_t Value);
  virtual uint8_t Read3CA() { return FeatureControl; }
  virtual void Write3CA(uint8_t Value);
  virtual uint8_t ReadGCIndex() { return GCIndex; }
  virtual void WriteGCIndex(uint8_t Value) { GCIndex = Value; }
  virtual uint8_t ReadGCData();
  virtual void WriteGCData(uint8_t Value);
  virtual uint8_t ReadDACReadIndex() { return DACReadIndex; }
  virtual void WriteDACReadIndex(uint8_t Value);
  virtual uint8_t ReadDACWriteIndex() { return DACWriteIndex; }
  virtual void WriteDACWriteIndex(uint8_t Value);
  virtual uint8_t ReadDACData();
  virtual void WriteDACData(uint8_t Value);
  // The hook through which DAC writes reach the colour table; components are 0-255 after
  // the DAC's scaling. True when the colour was taken.
  virtual bool SetPaletteColor(uint8_t Index, int32_t R, int32_t G, int32_t B);
  // Input status register 1 at the processor's cycle count Now.
  virtual uint8_t ReadStatus(int64_t Now);

  // The mouse pointer, for the BIOS mouse driver and the model's mouse input.
  void ResetMouseCursor();
  void SetMouseCursorVisible(bool Value);
  uint16_t GetCursorScreenMask(uint8_t Index) const;
  void SetCursorScreenMask(uint8_t Index, uint16_t Mask);
  uint16_t GetCursorMask(uint8_t Index) const;
  void SetCursorMask(uint8_t Index, uint16_t Mask);
  void SetMouseCursorPos(const tPlxPoint& Pos);
  void SetMouseHotSpot(const tPlxPoint& Pos);

  bool RegistersReadable = false;  // never set: 3D8h and 3D9h read FFh
  uint8_t Mode3D8 = 0, Color3D9 = 0, Reg3DB = 0, Reg3DC = 0;
  uint8_t MiscOutput = 0, Reg3CC = 0, Reg3C3 = 0;
  uint8_t Status = 0;
  uint8_t CRTCIndex = 0;
  uint8_t CRTC[25] = {};
  uint8_t SeqIndex = 0;
  uint8_t Seq[5] = {};
  uint8_t AttrIndex = 0;  // as written, bit 5 included
  bool AttrFlipFlop = false;  // the next 3C0h write is data
  uint8_t Attr[21] = {};
  uint8_t FeatureControl = 0;
  uint8_t GCIndex = 0;
  uint8_t GC[9] = {};
  uint8_t DACReadIndex = 0, DACWriteIndex = 0;
  uint8_t DACReadPhase = 2, DACWritePhase = 2;  // 2 red, 1 green, 0 blue next
  uint8_t DAC[256][3] = {};  // blue, green, red
  uint32_t Reserved = 0;
  bool MouseCursorVisible = false;
  // Rows 0-15 of the 16 x 16 graphics pointer, entry 16 the text pointer. The masks are kept
  // unsigned: the text pointer shifts them right and uses the result as a colour index.
  uint16_t ScreenMask[17] = {};  // AND
  uint16_t CursorMask[17] = {};  // XOR
  tPlxPoint MouseCursorPos, MouseHotSpot;

protected:
  // What 3D8h and 3D9h read on every adapter.
  uint8_t ReadCGARegister(uint8_t Value) const { return RegistersReadable ? uint8_t(Value & 0x3F) : 0xFF; }
  // The retrace bits at Now, over the stored Status. Counter is the CGA's and the VGAs' read
  // counter of the horizontal bit; without one the bit is the EGA's, set through the first
  // quarter of a frame and toggling at every read after it.
  uint8_t RetraceStatus(int64_t Now, uint8_t* Counter);
  uint16_t CRTCWord(uint8_t HighIndex) const { return uint16_t(CRTC[HighIndex] << 8 | CRTC[HighIndex + 1]); }

  // The mode that a write of Value to the CGA mode register selects on the adapters that
  // decode it alike: text 40 or 80 x 25, 320 x 200 x 4 or 640 x 200 x 2, in 8 x 8 cells
  // and 200 lines. Sets the mode description but not the cursor or the palette.
  void DecodeCGACompatibleMode(uint8_t Value);
  // The attribute registers of the CGA-compatible kinds (0-6) when Load is set: the text
  // palette, or the colours that the CGA colour register picks; PaletteValue gives the
  // attribute value of each of the 16 colours. Other kinds are left alone.
  void LoadCGAPaletteRegisters(bool Load, uint8_t (*PaletteValue)(int));
  // Whether the text cursor at Location (in cells) has a valid shape and its cell lies on
  // the screen that starts at byte Start. EndBelowCellHeight: the end line must be inside
  // the cell as well (the EGA only needs it below the start line).
  bool TextCursorOnScreen(uint32_t Start, uint32_t Location, bool EndBelowCellHeight) const;

  // Shared renderers. Each draws the picture described by ModeInfo into B (sized by
  // tVID::RenderFrame) from memory offset Start, writes only pixels that differ and sets
  // B.Changed when one does. Every memory index stays inside VideoMemory.
  //
  // Text cells of 8 x 8 glyphs with the text mouse pointer, then the cursor (while
  // BlinkPhase is 1). The CGA mode register's bit 5 limits the background to 8 colours.
  void RenderText(tPlxGDI32Bitmap& B, uint32_t Start, const uint8_t* FontLo, const uint8_t* FontHi);
  // CGA-compatible graphics: groups of Banks lines (2 or 4) from banks 2000h apart, 1, 2 or
  // 4 bits a pixel. Wrap: every index is folded to the memory's size, as the CGA's address
  // counter wraps; otherwise a line that would run past the memory ends the picture.
  void RenderCGAGraphics(tPlxGDI32Bitmap& B, uint32_t Start, int Banks = 2, bool Wrap = false);
  // Picture row Y of planar pixels: Count 32-bit words (plane p in byte p) from word
  // Address on, wrapping at the memory's end, shifted left by Panning (0-7) pixels into
  // the next word; 8 pixels a word. Left as it is when RowCache knows it unchanged.
  void RenderPlanarRow(tPlxGDI32Bitmap& B, int Y, uint32_t Address, int Count, int Panning, bool& Changed);
  // Picture row Y of Count bytes a pixel from byte Offset on, wrapping at the memory's end.
  void RenderBytesRow(tPlxGDI32Bitmap& B, int Y, uint32_t Offset, int Count, bool& Changed);
  // The graphics mouse pointer over the picture.
  void DrawMousePointer(tPlxGDI32Bitmap& B);
  // Picture row y (0 at the top) of a bitmap sized for ModeInfo.
  uint32_t* PictureRow(tPlxGDI32Bitmap& B, int Y) const;

  // An adapter's RenderFrame calls RowCache.Begin before it draws.
  tRowCache RowCache;

private:
  static void AdvanceDAC(uint8_t& Phase, uint8_t& Index);
};
