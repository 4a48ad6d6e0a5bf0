// Characters and scrolling: text cells at B800h, and in graphics modes glyphs drawn and
// pixel rows moved through the pixel services.
#include <algorithm>
#include <utility>

#include "video/VID_BIOS.h"
#include "video/VID_BIOS_Guest.h"

using vidbios::tGuest;
using vidbios::TextSegment;

namespace {

// The byte offset of text cell (Column, Row) of a page whose text starts at PageStart.
uint32_t CellOffset(uint32_t PageStart, uint8_t Columns, uint8_t Column, uint8_t Row) {
  return PageStart + (uint32_t(Row) * Columns + Column) * 2;
}

}  // namespace

bool tVID_BIOS_PC::ReadCharAttr(tX86CPURecord& CPU, uint8_t Page, const tVIDFont& /*FontHi*/,
                                const tVIDFont& /*FontLo*/, uint8_t* Attr, uint8_t& Char, uint8_t Column,
                                uint8_t Row) {
  uint8_t mode, active, columns, rows;
  bool graphics;
  if (Page >= 8 || !GetModeInfo(CPU, mode, graphics, active, columns, rows) || graphics) return false;
  tGuest G(CPU);
  const uint32_t at = CellOffset(PageOffset(CPU, Page), columns, Column, Row);
  Char = G.Read(TextSegment, at);
  if (Attr) *Attr = G.Read(TextSegment, at + 1);
  return true;
}

bool tVID_BIOS_PC::WriteChars(tX86CPURecord& CPU, uint8_t Page, const tVIDFont& FontHi, const tVIDFont& FontLo,
                              uint16_t Count, std::optional<uint8_t> Attr, uint8_t Char, uint8_t Column, uint8_t Row) {
  uint8_t mode, active, columns, rows;
  bool graphics;
  if (Page >= 8 || !GetModeInfo(CPU, mode, graphics, active, columns, rows)) return false;
  tGuest G(CPU);
  if (!graphics) {
    uint32_t at = CellOffset(PageOffset(CPU, Page), columns, Column, Row);
    for (uint32_t n = 0; n < Count; n++, at += 2) {
      G.Write(TextSegment, at, Char);
      if (Attr) G.Write(TextSegment, at + 1, *Attr & 0x7F);
    }
    return true;
  }
  if (!FontLo.Present) return false;
  // Bit 7 of the colour draws the glyph in colour 0 on the colour's background.
  uint8_t fore = 15, back = 0;
  if (Attr) {
    fore = *Attr & 0x80 ? 0 : *Attr;
    back = *Attr & 0x80 ? *Attr & 0x7F : 0;
  }
  int x = Column, y = Row;
  for (uint32_t n = 0; n < Count && y < rows; n++) {
    for (int k = 0; k < 8; k++) {
      const uint8_t bits = G.GlyphRow(FontLo, FontHi, Char, k);
      for (int j = 0; j < 8; j++)
        WritePixel(CPU, Page, bits & (0x80 >> j) ? fore : back, uint16_t(8 * y + k), uint16_t(8 * x + j));
    }
    if (++x >= columns) {
      x = 0;
      y++;
    }
  }
  return true;
}

bool tVID_BIOS_PC::Scroll(tX86CPURecord& CPU, uint8_t Page, std::optional<uint8_t> Attr, uint8_t Char, int Lines,
                          uint8_t Left, uint8_t Top, uint8_t Right, uint8_t Bottom) {
  uint8_t mode, active, columns, rows;
  bool graphics;
  if (Page >= 8 || !GetModeInfo(CPU, mode, graphics, active, columns, rows)) return false;
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  if (Left >= columns || Top >= rows) return false;
  const int left = Left, top = Top, right = std::min<int>(Right, columns - 1), bottom = std::min<int>(Bottom, rows - 1);
  const int lines = Lines == 0 ? rows : Lines;
  tGuest G(CPU);
  if (!graphics) {
    const uint32_t pageStart = PageOffset(CPU, Page);
    // Up visits the rows from the top, down from the bottom, so that each row is moved
    // before it is overwritten.
    for (int i = 0; i <= bottom - top; i++) {
      const int r = lines < 0 ? top + i : bottom - i, to = r + lines;
      if (to >= top && to <= bottom) {
        // A moved cell keeps its attribute as it is, blink or bright background included.
        for (int c = left; c <= right; c++) {
          const uint32_t from = CellOffset(pageStart, columns, uint8_t(c), uint8_t(r));
          const uint32_t dest = CellOffset(pageStart, columns, uint8_t(c), uint8_t(to));
          G.Write(TextSegment, dest, G.Read(TextSegment, from));
          G.Write(TextSegment, dest + 1, G.Read(TextSegment, from + 1));
        }
      }
      for (int c = left; c <= right; c++) WriteChars(CPU, Page, {}, {}, 1, Attr, Char, uint8_t(c), uint8_t(r));
    }
    return true;
  }
  ScrollPixels(CPU, Page, mode, columns, 8 * left, 8 * right + 7, 8 * top, 8 * bottom + 7, 8 * lines, Attr ? *Attr : 0);
  return true;
}
