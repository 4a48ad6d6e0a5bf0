// The INT 10h dispatcher, the teletype, and the cursor, page, palette and mode-query
// services every adapter's BIOS shares.
#include "video/VID_BIOS.h"

#include "video/VID_BIOS_Guest.h"

using vidbios::tGuest;

// The base touches neither memory nor ports and reports that nothing was done.
bool tVID_BIOS::Init(tX86CPURecord& /*CPU*/) { return false; }

// An unknown kind still yields an object, never null. Its IsPresent stays false, so the shared
// services refuse before touching the guest.
std::unique_ptr<tVID_BIOS_PC> NewVideoBIOS(uint8_t Kind) {
  switch (Kind) {
    case 1: return std::make_unique<tVID_BIOS_CGA>();
    case 2: return std::make_unique<tVID_BIOS_EGA>();
    case 3: return std::make_unique<tVID_BIOS_VGA>();
    case 4: return std::make_unique<tVID_BIOS_VGAEx>();
    default: return std::make_unique<tVID_BIOS_PC>();
  }
}

// Dispatcher ------------------------------------------------------------------------------

bool tVID_BIOS_PC::Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi) {
  // Result registers are written only after the service behind them succeeds, so a refused call
  // leaves the guest's registers as they were.
  tGuest G(CPU);
  uint8_t mode, page, columns, rows, end, start, column, row;
  bool graphics;
  const uint8_t ah = G.AH(), al = G.AL();
  switch (ah) {
    case 0x00: return SetMode(CPU, al);
    case 0x01: return SetCursorShape(CPU, G.CH() & 0x1F, G.CL() & 0x1F);
    case 0x02: return SetCursorPos(CPU, G.BH(), G.DL(), G.DH());
    case 0x03:
      if (!GetCursor(CPU, G.BH(), end, start, column, row)) return false;
      G.SetCL(end);
      G.SetCH(start);
      G.SetDL(column);
      G.SetDH(row);
      return true;
    // The light pen query: AH = 0 says not triggered. It needs no adapter, hence no presence
    // check.
    case 0x04: G.SetAH(0); return true;
    case 0x05: return SelectPage(CPU, al);
    case 0x06:
    case 0x07:
      // The call names no page, so the active one is scrolled. AL = 3 becomes -3 for function 06h
      // and +3 for 07h; AL = 0 stays 0 and clears the window.
      if (!GetModeInfo(CPU, mode, graphics, page, columns, rows)) return false;
      return Scroll(CPU, page, G.BH(), 0, ah == 0x06 ? -int(al) : int(al), G.CL(), G.CH(), G.DL(), G.DH());
    case 0x08: {
      uint8_t attr, ch;
      // GetCursor must run first: it supplies the column and row that ReadCharAttr takes.
      if (!GetCursor(CPU, G.BH(), end, start, column, row) ||
          !ReadCharAttr(CPU, G.BH(), FontHi, FontLo, &attr, ch, column, row))
        return false;
      G.SetAH(attr);
      G.SetAL(ch);
      return true;
    }
    case 0x09:
    case 0x0A:
      if (!GetModeInfo(CPU, mode, graphics, page, columns, rows)) return false;
      // Text cells need no glyphs, so empty fonts are passed. Function 0Ah passes no attribute and
      // so keeps each cell's own, while in graphics BL is the colour for both functions.
      if (!graphics) {
        if (!GetCursor(CPU, G.BH(), end, start, column, row)) return false;
        return WriteChars(CPU, G.BH(), {}, {}, G.CX(), ah == 0x09 ? std::optional<uint8_t>(G.BL()) : std::nullopt, al,
                          column, row);
      }
      // Graphics characters go where page 0's cursor stands.
      if (!GetCursor(CPU, 0, end, start, column, row)) return false;
      return WriteChars(CPU, G.BH(), FontHi, FontLo, G.CX(), G.BL(), al, column, row);
    case 0x0B:
      if (G.BH() == 0) return SetBackground(CPU, G.BL());
      if (G.BH() == 1) return SetPalette(CPU, G.BL());
      return false;
    case 0x0C:
      // Pixel calls are refused in text modes and act on the active page; BH is not consulted.
      if (!GetModeInfo(CPU, mode, graphics, page, columns, rows) || !graphics) return false;
      return WritePixel(CPU, page, al, G.DX(), G.CX());
    case 0x0D: {
      uint8_t colour;
      if (!GetModeInfo(CPU, mode, graphics, page, columns, rows) || !graphics ||
          !ReadPixel(CPU, page, colour, G.DX(), G.CX()))
        return false;
      G.SetAL(colour);
      return true;
    }
    case 0x0E: return Teletype(CPU, al, FontLo, FontHi);
    case 0x0F:
      if (!GetModeInfo(CPU, mode, graphics, page, columns, rows)) return false;
      G.SetAL(mode);
      G.SetBH(page);
      G.SetAH(columns);
      return true;
    default: return false;
  }
}

bool tVID_BIOS_PC::Teletype(tX86CPURecord& CPU, uint8_t Char, const tVIDFont& FontLo, const tVIDFont& FontHi) {
  tGuest G(CPU);
  uint8_t mode, page, columns, rows, end, start, x, y;
  bool graphics;
  if (!GetModeInfo(CPU, mode, graphics, page, columns, rows) || !GetCursor(CPU, page, end, start, x, y)) return false;
  // Wider than the byte coordinates, so the steps past the right or bottom edge below cannot wrap.
  int column = x, row = y;
  switch (Char) {
    case 0x07: break;  // the bell makes no sound
    case 0x08:
      // Backspace only moves the cursor: it erases nothing and stops at column 0 without climbing
      // to the previous row.
      if (column > 0) column--;
      break;
    case 0x0A: row++; break;
    case 0x0D: column = 0; break;
    default:
      if (!WriteChars(CPU, page, FontHi, FontLo, 1, graphics ? std::optional<uint8_t>(G.BL()) : std::nullopt, Char,
                      uint8_t(column), uint8_t(row)))
        return false;
      // With 80 columns, a character in column 78 moves the cursor to 79; one in column 79 moves
      // it to column 0 of the next row.
      if (column + 1 < columns) {
        column++;
      } else {
        column = 0;
        row++;
      }
      break;
  }
  // With 25 rows, a line feed on row 24 gives row 25: the whole screen scrolls up one line and the
  // cursor returns to row 24.
  if (row >= rows) {
    // In text the new bottom line keeps the attributes the last line had.
    if (!Scroll(CPU, page, graphics ? std::optional<uint8_t>(0) : std::nullopt, 0, -1, 0, 0, uint8_t(columns - 1),
                uint8_t(rows - 1)))
      return false;
    row = rows - 1;
  }
  return SetCursorPos(CPU, page, uint8_t(column), uint8_t(row));
}

// Shared services -------------------------------------------------------------------------

bool tVID_BIOS_PC::GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                               uint8_t& Rows) {
  // On failure the outputs stay unset, so callers must test the result before using them.
  if (!IsPresent()) return false;
  tGuest G(CPU);
  Mode = G.BDA(vidbda::Mode);
  Columns = G.BDA(vidbda::Columns);
  Rows = 25;
  Page = G.BDA(vidbda::ActivePage);
  Graphics = Mode > 3;
  return true;
}

bool tVID_BIOS_PC::SetCursorShape(tX86CPURecord& CPU, uint8_t Start, uint8_t End) {
  if (!IsPresent()) return false;
  tGuest G(CPU);
  G.SetBDA(vidbda::CursorStart, Start);
  G.SetBDA(vidbda::CursorEnd, End);
  const uint16_t port = G.CRTCPort();
  G.OutIndexed(port, 0x0A, Start);
  G.OutIndexed(port, 0x0B, End);
  return true;
}

uint32_t tVID_BIOS_PC::PageOffset(tX86CPURecord& CPU, uint8_t Page) {
  // Multiplied in 32 bits, as a high page times a large page size can exceed 16.
  return uint32_t(Page) * tGuest(CPU).BDAWord(vidbda::PageSize);
}

bool tVID_BIOS_PC::SetCursorPos(tX86CPURecord& CPU, uint8_t Page, uint8_t Column, uint8_t Row) {
  // The data area holds eight cursor words, 50h to 5Fh; a page 8 would overwrite the cursor shape
  // at 60h.
  if (!IsPresent() || Page >= 8) return false;
  tGuest G(CPU);
  // Row in the high byte, column in the low: row 5, column 10 is stored as 050Ah.
  G.SetBDAWord(uint16_t(vidbda::Cursors + 2 * Page), uint16_t(Row << 8 | Column));
  uint8_t mode, active, columns, rows;
  bool graphics;
  GetModeInfo(CPU, mode, graphics, active, columns, rows);
  // Another page's position is only stored; the hardware cursor takes it up when SelectPage shows
  // that page.
  if (Page == active) {
    // The location counts cells from the memory's start, and a page's text starts where
    // SelectPage put the screen: page x page size bytes.
    const uint32_t location = PageOffset(CPU, Page) / 2 + uint32_t(Row) * columns + Column;
    // Page 1 of size 1000h, row 2, column 5 at 80 columns: 800h + 160 + 5 = 8A5h, so 08h goes to
    // register 0Eh and A5h to 0Fh.
    const uint16_t port = G.CRTCPort();
    G.OutIndexed(port, 0x0E, uint8_t(location >> 8));
    G.OutIndexed(port, 0x0F, uint8_t(location));
  }
  return true;
}

bool tVID_BIOS_PC::GetCursor(tX86CPURecord& CPU, uint8_t Page, uint8_t& End, uint8_t& Start, uint8_t& Column,
                             uint8_t& Row) {
  if (!IsPresent() || Page >= 8) return false;
  tGuest G(CPU);
  const uint16_t cursor = G.BDAWord(uint16_t(vidbda::Cursors + 2 * Page));
  Column = uint8_t(cursor);
  Row = uint8_t(cursor >> 8);
  // The shape is shared by all pages; only the position is kept per page.
  Start = G.BDA(vidbda::CursorStart);
  End = G.BDA(vidbda::CursorEnd);
  return true;
}

bool tVID_BIOS_PC::SelectPage(tX86CPURecord& CPU, uint8_t Page) {
  if (!IsPresent() || Page >= 8) return false;
  tGuest G(CPU);
  const int32_t size = G.BDAWord(vidbda::PageSize);
  const int32_t start = int32_t(PageOffset(CPU, Page));
  // With a page size of 1000h, page 3 starts at 3000h and just fits, while page 4 at 4000h is
  // refused. This precedes every write, so a refusal changes nothing.
  if (PagesInFirst16K() && start > 0x4000 - size) return false;
  // Must precede the SetCursorPos call below, which moves the hardware cursor only for the active
  // page.
  G.SetBDA(vidbda::ActivePage, Page);
  G.SetBDAWord(vidbda::PageStart, uint16_t(start));
  const uint16_t port = G.CRTCPort();
  G.OutIndexed(port, 0x0C, uint8_t(start >> 8));
  G.OutIndexed(port, 0x0D, uint8_t(start));
  uint8_t end, first, column, row;
  GetCursor(CPU, Page, end, first, column, row);
  return SetCursorPos(CPU, Page, column, row);
}

bool tVID_BIOS_PC::SetPalette(tX86CPURecord& CPU, uint8_t Value) {
  if (!IsPresent()) return false;
  tGuest G(CPU);
  // Only bit 0 of Value counts and lands in bit 5, the palette select; the other bits come from
  // the data area's copy. A copy of 30h with Value 0 gives 10h.
  const uint8_t b = uint8_t((G.BDA(vidbda::Color3D9) & ~0x20) | (Value & 1) << 5);
  G.Out(0x3D9, b);
  G.SetBDA(vidbda::Color3D9, b);
  return true;
}

bool tVID_BIOS_PC::SetBackground(tX86CPURecord& CPU, uint8_t Value) {
  if (!IsPresent()) return false;
  tGuest G(CPU);
  // The counterpart of SetPalette: bits 5 to 7, the palette select among them, survive, and the
  // low five are replaced. A copy of 20h with Value 11h gives 31h.
  const uint8_t b = uint8_t((G.BDA(vidbda::Color3D9) & 0xE0) | (Value & 0x1F));
  G.Out(0x3D9, b);
  G.SetBDA(vidbda::Color3D9, b);
  return true;
}

bool tVID_BIOS_PC::SetMode(tX86CPURecord& /*CPU*/, uint8_t /*Mode*/) { return false; }
