#pragma once
// The video BIOS: INT 10h served in host code for the adapter the PC model owns. It reads
// and writes the processor record's registers, and reaches the BIOS data area, the video
// memory and the adapter's ports only through the processor's bus, as guest code would:
// every offset it forms wraps at 16 bits within its segment, so nothing a guest hands it
// (a register block, a font) is ever read through a host pointer.
//
//   tVID_BIOS        identity: kind, banner, Init
//   tVID_BIOS_PC     the INT 10h dispatcher and the services all adapters share; on its own
//                    (a machine without an adapter) it answers only function 04h
//   tVID_BIOS_CGA    kind 1: modes from the CRT controller table behind INT 1Dh
//   tVID_BIOS_EGA    kind 2: modes from a register table; palette registers, EGA queries
//   tVID_BIOS_VGA    kind 3: a larger register table, the DAC, planar and 256-colour pixels
//   tVID_BIOS_VGAEx  kind 4: the VGA BIOS of the second VGA implementation
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct tX86CPURecord;

// Where 8 x 8 glyphs lie in guest memory (8 bytes a glyph, top row first, bit 7 leftmost):
// the ROM font of codes 0-127 at F000:FA6E and the codes 128-255 behind INT 1Fh.
struct tVIDFont {
  uint16_t Segment = 0, Offset = 0;
  bool Present = false;

  static tVIDFont At(uint16_t Segment, uint16_t Offset) { return {Segment, Offset, true}; }
};

// The BIOS data area fields the video BIOS keeps (segment 40h).
namespace vidbda {
inline constexpr uint16_t Segment = 0x40;
inline constexpr uint16_t Mode = 0x49, Columns = 0x4A, PageSize = 0x4C, PageStart = 0x4E, Cursors = 0x50;
inline constexpr uint16_t CursorStart = 0x60, CursorEnd = 0x61, ActivePage = 0x62, CRTCPort = 0x63;
inline constexpr uint16_t Mode3D8 = 0x65, Color3D9 = 0x66, LastRow = 0x84, Flags87 = 0x87, Display = 0x8A;
}  // namespace vidbda

class tVID_BIOS {
public:
  tVID_BIOS() = default;
  virtual ~tVID_BIOS() = default;
  tVID_BIOS(const tVID_BIOS&) = delete;
  tVID_BIOS& operator=(const tVID_BIOS&) = delete;

  virtual uint8_t GetKind() { return 0; }
  // Once, while the PC model builds its BIOS image: tables, vectors, data area, mode 3.
  // False when nothing was done or the bus failed.
  virtual bool Init(tX86CPURecord& CPU);
  // The line the power-on text shows; empty for none.
  virtual std::string GetBanner() { return ""; }
  virtual bool IsPresent() { return false; }
};

class tVID_BIOS_PC : public tVID_BIOS {
public:
  // One INT 10h call on the registers of CPU; true when the function was served.
  virtual bool Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi);

  // The services, each false when it cannot act (no adapter, page 8 or above, a mode or
  // coordinates it does not serve, no font). A missing attribute leaves the cells' own.
  virtual bool SetMode(tX86CPURecord& CPU, uint8_t Mode);
  virtual bool GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                           uint8_t& Rows);
  virtual bool SetCursorShape(tX86CPURecord& CPU, uint8_t Start, uint8_t End);
  virtual bool SetCursorPos(tX86CPURecord& CPU, uint8_t Page, uint8_t Column, uint8_t Row);
  virtual bool GetCursor(tX86CPURecord& CPU, uint8_t Page, uint8_t& End, uint8_t& Start, uint8_t& Column, uint8_t& Row);
  virtual bool ReadCharAttr(tX86CPURecord& CPU, uint8_t Page, const tVIDFont& FontHi, const tVIDFont& FontLo,
                            uint8_t* Attr, uint8_t& Char, uint8_t Column, uint8_t Row);
  virtual bool WriteChars(tX86CPURecord& CPU, uint8_t Page, const tVIDFont& FontHi, const tVIDFont& FontLo,
                          uint16_t Count, std::optional<uint8_t> Attr, uint8_t Char, uint8_t Column, uint8_t Row);
  // Lines: negative scrolls up, positive down, 0 clears the window.
  virtual bool Scroll(tX86CPURecord& CPU, uint8_t Page, std::optional<uint8_t> Attr, uint8_t Char, int Lines,
                      uint8_t Left, uint8_t Top, uint8_t Right, uint8_t Bottom);
  virtual bool SelectPage(tX86CPURecord& CPU, uint8_t Page);
  virtual bool SetPalette(tX86CPURecord& CPU, uint8_t Value);
  virtual bool SetBackground(tX86CPURecord& CPU, uint8_t Value);
  virtual bool WritePixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column);
  virtual bool ReadPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column);

protected:
  // Whether SelectPage refuses a page that does not end in the first 16 KB.
  virtual bool PagesInFirst16K() const { return true; }
  bool Teletype(tX86CPURecord& CPU, uint8_t Char, const tVIDFont& FontLo, const tVIDFont& FontHi);
  // The picture rows WritePixel serves: eight a text row, and all 350 lines of mode 10h.
  int PixelRows(uint8_t Mode, uint8_t Rows) const;
  // Whether bit 7 of a pixel's colour XORs it in the CGA-compatible modes.
  virtual bool XorsPixels() const { return true; }
  // The graphics part of Scroll on the pixel window X0-X1, Y0-Y1 (whole cells): each row
  // moved Shift rows (when that row is inside), then filled with Fill, as pixel by pixel
  // through ReadPixel and WritePixel. Modes whose pixels lie a whole byte a cell apart are
  // moved a byte at a time, with the same result.
  virtual void ScrollPixels(tX86CPURecord& CPU, uint8_t Page, uint8_t Mode, uint8_t Columns, int X0, int X1, int Y0,
                            int Y1, int Shift, uint8_t Fill);
  // The pixels of the CGA-compatible modes 4, 5 and 6; Xor: bit 7 of the colour XORs.
  bool WriteCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column, bool Xor);
  bool ReadCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column);
  // Where pixel (Column, Row) of modes 4-6 lies at B800h and its shift and mask there.
  bool LocateCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint16_t Row, uint16_t Column, uint16_t& Offset,
                      int& Shift, uint8_t& Mask);
  // The start of a page's text at B800h: page x the page size.
  uint32_t PageOffset(tX86CPURecord& CPU, uint8_t Page);
};

// A mode's registers as the set-mode writes them.
struct tVIDModeRegisters {
  uint8_t Misc;
  uint8_t Seq[5];
  uint8_t CRTC[25];
  uint8_t GC[9];
  uint8_t Attr[20];
};

// What a set-mode writes besides the registers. Size is the memory it clears, rounded up
// to 1 KB for the page size at 40:4Ch.
struct tVIDModeValues {
  uint8_t Mode3D8, Color3D9, Columns, Rows, Fill;
  uint32_t Size;
};

class tVID_BIOS_CGA : public tVID_BIOS_PC {
public:
  uint8_t GetKind() override { return 1; }
  bool Init(tX86CPURecord& CPU) override;
  std::string GetBanner() override { return "Generic CGA Video Card Detected"; }
  bool IsPresent() override { return true; }
  bool SetMode(tX86CPURecord& CPU, uint8_t Mode) override;

  // The values of modes 00h-0Ah, or nullptr for any other.
  static const tVIDModeValues* ModeValues(uint8_t Mode);
};

class tVID_BIOS_EGA : public tVID_BIOS_PC {
public:
  uint8_t GetKind() override { return 2; }
  bool Init(tX86CPURecord& CPU) override;
  std::string GetBanner() override { return "Generic EGA Video Card Detected"; }
  bool IsPresent() override { return true; }
  bool Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi) override;
  bool SetMode(tX86CPURecord& CPU, uint8_t Mode) override;

  // The register set of a mode, or nullptr beyond the table.
  virtual const tVIDModeRegisters* ModeRegisters(uint8_t Mode) const;
  // The mode's values, or nullptr for a mode the BIOS does not serve.
  virtual const tVIDModeValues* ModeValues(uint8_t Mode) const;

protected:
  bool XorsPixels() const override { return false; }
  // Programs the mode's registers (Unprotect: CRTC 00h-07h first made writable), then, when
  // the mode has values, the CGA ports below mode 0Dh and the data area (LastRow: 40:84h
  // too). False for a mode without values, whose registers then stay programmed.
  bool ProgramMode(tX86CPURecord& CPU, uint8_t Mode, bool Unprotect, bool LastRow, const tVIDModeValues*& Values);
};

class tVID_BIOS_VGA : public tVID_BIOS_EGA {
public:
  uint8_t GetKind() override { return 3; }
  bool Init(tX86CPURecord& CPU) override;
  std::string GetBanner() override { return "Generic EGA/VGA 256kb Video Card Detected"; }
  bool Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi) override;
  bool SetMode(tX86CPURecord& CPU, uint8_t Mode) override;
  bool GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                   uint8_t& Rows) override;
  bool WritePixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column) override;
  bool ReadPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) override;

  const tVIDModeRegisters* ModeRegisters(uint8_t Mode) const override;
  const tVIDModeValues* ModeValues(uint8_t Mode) const override;

protected:
  bool PagesInFirst16K() const override { return false; }
  bool XorsPixels() const override { return true; }
  void ScrollPixels(tX86CPURecord& CPU, uint8_t Page, uint8_t Mode, uint8_t Columns, int X0, int X1, int Y0, int Y1,
                    int Shift, uint8_t Fill) override;
  // Whether WritePixel serves the planar modes (the VGAEx BIOS does not).
  virtual bool PlanarPixels() const { return true; }
  // The byte of pixel (Column, Row) in the planar modes and in mode 13h, at A000h.
  bool LocateVGAPixel(tX86CPURecord& CPU, uint8_t Page, uint16_t Row, uint16_t Column, uint8_t& Mode,
                      uint16_t& Offset);
};

class tVID_BIOS_VGAEx : public tVID_BIOS_VGA {
public:
  uint8_t GetKind() override { return 4; }
  std::string GetBanner() override { return "Generic VGA 256kb Video Card Detected"; }
  bool GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                   uint8_t& Rows) override;

  const tVIDModeRegisters* ModeRegisters(uint8_t Mode) const override;
  const tVIDModeValues* ModeValues(uint8_t Mode) const override;

protected:
  bool PlanarPixels() const override { return false; }
};

// The video BIOS of an adapter kind (1 CGA, 2 EGA, 3 VGA, 4 VGAEx); any other kind gets
// the base that answers only function 04h.
std::unique_ptr<tVID_BIOS_PC> NewVideoBIOS(uint8_t Kind);

// The CRT controller parameter table copied to F000:F0A4 behind INT 1Dh: 16 registers for
// 40 x 25 text, 80 x 25 text, graphics and monochrome.
extern const uint8_t VIDCRTCParameters[64];
