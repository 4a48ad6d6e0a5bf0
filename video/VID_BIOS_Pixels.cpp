// The pixel services: the CGA-compatible modes at B800h for every adapter, and on the VGA
// the planar modes through the graphics controller and mode 13h a byte a pixel.
#include "video/VID_BIOS.h"
#include "video/VID_BIOS_Guest.h"

using vidbios::GraphicsSegment;
using vidbios::tGuest;
using vidbios::TextSegment;

int tVID_BIOS_PC::PixelRows(uint8_t Mode, uint8_t Rows) const {
  // Mode 10h keeps 25 rows of 8-line cells, but its picture has 350 lines.
  return Mode == 0x10 ? 350 : 8 * Rows;
}

bool tVID_BIOS_PC::LocateCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint16_t Row, uint16_t Column, uint16_t& Offset,
                                  int& Shift, uint8_t& Mask) {
  uint8_t mode, active, columns, rows;
  bool graphics;
  if (Page >= 8 || !GetModeInfo(CPU, mode, graphics, active, columns, rows) || !graphics) return false;
  if (Column >= 8 * columns || Row >= PixelRows(mode, rows)) return false;
  uint32_t at = tGuest(CPU).BDAWord(vidbda::PageStart) + (Row & 1 ? 0x2000u : 0u);
  switch (mode) {
    case 0x04:
    case 0x05:
      at += uint32_t(Row / 2) * (8 * columns / 4) + Column / 4;
      Shift = 6 - 2 * (Column & 3);
      Mask = 3;
      break;
    case 0x06:
      at += uint32_t(Row / 2) * (8 * columns / 8) + Column / 8;
      Shift = 7 - (Column & 7);
      Mask = 1;
      break;
    default: return false;
  }
  Offset = uint16_t(at);
  return true;
}

bool tVID_BIOS_PC::WriteCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column,
                                 bool Xor) {
  uint16_t at;
  int shift;
  uint8_t mask;
  if (!LocateCGAPixel(CPU, Page, Row, Column, at, shift, mask)) return false;
  tGuest G(CPU);
  uint8_t b = G.Read(TextSegment, at);
  const uint8_t bits = uint8_t((Color & mask) << shift);
  if (Xor && (Color & 0x80)) b ^= bits;
  else b = uint8_t((b & ~(mask << shift)) | bits);
  G.Write(TextSegment, at, b);
  return true;
}

bool tVID_BIOS_PC::ReadCGAPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  uint16_t at;
  int shift;
  uint8_t mask;
  if (!LocateCGAPixel(CPU, Page, Row, Column, at, shift, mask)) return false;
  Color = uint8_t((tGuest(CPU).Read(TextSegment, at) >> shift) & mask);
  return true;
}

bool tVID_BIOS_PC::WritePixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column) {
  return WriteCGAPixel(CPU, Page, Color, Row, Column, XorsPixels());
}

bool tVID_BIOS_PC::ReadPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  return ReadCGAPixel(CPU, Page, Color, Row, Column);
}

bool tVID_BIOS_VGA::LocateVGAPixel(tX86CPURecord& CPU, uint8_t Page, uint16_t Row, uint16_t Column, uint8_t& Mode,
                                   uint16_t& Offset) {
  uint8_t active, columns, rows;
  bool graphics;
  if (Page >= 8 || !GetModeInfo(CPU, Mode, graphics, active, columns, rows) || !graphics) return false;
  if (Column >= 8 * columns || Row >= PixelRows(Mode, rows)) return false;
  const uint32_t page = tGuest(CPU).BDAWord(vidbda::PageStart);
  switch (Mode) {
    case 0x0D:
    case 0x0E:
    case 0x10:
    case 0x12:
      if (!PlanarPixels()) return false;
      Offset = uint16_t(page + uint32_t(Row) * columns + Column / 8);
      return true;
    case 0x13: Offset = uint16_t(page + 320u * Row + Column); return true;
    default: return false;
  }
}

bool tVID_BIOS_VGA::WritePixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column) {
  if (WriteCGAPixel(CPU, Page, Color, Row, Column, true)) return true;
  uint8_t mode;
  uint16_t at;
  if (!LocateVGAPixel(CPU, Page, Row, Column, mode, at)) return false;
  tGuest G(CPU);
  if (mode == 0x13) {
    G.Write(GraphicsSegment, at, Color);
    return true;
  }
  // Write mode 2 under a one-pixel bit mask; the latches keep the other seven pixels.
  G.OutIndexed(0x3CE, 0x05, 0x02);
  G.OutIndexed(0x3CE, 0x03, 0x00);
  G.OutIndexed(0x3CE, 0x08, uint8_t(0x80 >> (Column & 7)));
  G.Read(GraphicsSegment, at);
  G.Write(GraphicsSegment, at, Color);
  return true;
}

bool tVID_BIOS_VGA::ReadPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  if (ReadCGAPixel(CPU, Page, Color, Row, Column)) return true;
  uint8_t mode;
  uint16_t at;
  if (!LocateVGAPixel(CPU, Page, Row, Column, mode, at) || mode != 0x13) return false;
  Color = tGuest(CPU).Read(GraphicsSegment, at);
  return true;
}

// Scrolling ---------------------------------------------------------------------------------

namespace {

// The rows of a scroll in the order that moves each before it is overwritten: from the top
// when the picture goes up, from the bottom when it goes down. Row(y, to, moves).
template <typename F>
void ForEachScrollRow(int Y0, int Y1, int Shift, F&& Row) {
  for (int i = 0; i <= Y1 - Y0; i++) {
    const int y = Shift < 0 ? Y0 + i : Y1 - i, to = y + Shift;
    Row(y, to, to >= Y0 && to <= Y1);
  }
}

}  // namespace

void tVID_BIOS_PC::ScrollPixels(tX86CPURecord& CPU, uint8_t Page, uint8_t Mode, uint8_t Columns, int X0, int X1,
                                int Y0, int Y1, int Shift, uint8_t Fill) {
  tGuest G(CPU);
  if (Mode >= 0x04 && Mode <= 0x06) {
    // A cell is one byte (640 x 200) or two (320 x 200) of each line: the same bits as
    // moving and filling the pixels one by one.
    const int perByte = Mode == 0x06 ? 8 : 4, bits = 8 / perByte;
    const uint32_t start = G.BDAWord(vidbda::PageStart), stride = 8u * Columns / uint32_t(perByte);
    auto line = [&](int y) { return start + (y & 1 ? 0x2000u : 0u) + uint32_t(y / 2) * stride; };
    uint8_t pattern = 0;
    for (int k = 0; k < perByte; k++) pattern = uint8_t(pattern << bits | (Fill & ((1 << bits) - 1)));
    const bool xorFill = XorsPixels() && (Fill & 0x80);
    ForEachScrollRow(Y0, Y1, Shift, [&](int y, int to, bool moves) {
      for (int b = X0 / perByte; b <= X1 / perByte; b++) {
        if (moves) G.Write(TextSegment, line(to) + uint32_t(b), G.Read(TextSegment, line(y) + uint32_t(b)));
        const uint32_t at = line(y) + uint32_t(b);
        G.Write(TextSegment, at, xorFill ? uint8_t(G.Read(TextSegment, at) ^ pattern) : pattern);
      }
    });
    return;
  }
  ForEachScrollRow(Y0, Y1, Shift, [&](int y, int to, bool moves) {
    for (int x = X0; moves && x <= X1; x++) {
      uint8_t colour;
      if (ReadPixel(CPU, Page, colour, uint16_t(y), uint16_t(x))) WritePixel(CPU, Page, colour, uint16_t(to), uint16_t(x));
    }
    for (int x = X0; x <= X1; x++) WritePixel(CPU, Page, Fill, uint16_t(y), uint16_t(x));
  });
}

void tVID_BIOS_VGA::ScrollPixels(tX86CPURecord& CPU, uint8_t Page, uint8_t Mode, uint8_t Columns, int X0, int X1,
                                 int Y0, int Y1, int Shift, uint8_t Fill) {
  tGuest G(CPU);
  const uint32_t start = G.BDAWord(vidbda::PageStart);
  if (Mode == 0x13) {
    ForEachScrollRow(Y0, Y1, Shift, [&](int y, int to, bool moves) {
      for (int x = X0; x <= X1; x++) {
        if (moves) G.Write(GraphicsSegment, start + 320u * uint32_t(to) + uint32_t(x),
                           G.Read(GraphicsSegment, start + 320u * uint32_t(y) + uint32_t(x)));
        G.Write(GraphicsSegment, start + 320u * uint32_t(y) + uint32_t(x), Fill);
      }
    });
    return;
  }
  const bool planar = Mode == 0x0D || Mode == 0x0E || Mode == 0x10 || Mode == 0x12;
  if (!planar || !PlanarPixels()) return tVID_BIOS_EGA::ScrollPixels(CPU, Page, Mode, Columns, X0, X1, Y0, Y1, Shift, Fill);
  // A cell is one byte of each plane: its four planes move through the latches (write mode
  // 1), and the fill is written in write mode 2 under a full bit mask.
  auto at = [&](int y, int b) { return start + uint32_t(y) * Columns + uint32_t(b); };
  ForEachScrollRow(Y0, Y1, Shift, [&](int y, int to, bool moves) {
    if (moves) {
      G.OutIndexed(0x3CE, 0x05, 0x01);
      for (int b = X0 / 8; b <= X1 / 8; b++) {
        G.Read(GraphicsSegment, at(y, b));
        G.Write(GraphicsSegment, at(to, b), 0);
      }
    }
    G.OutIndexed(0x3CE, 0x05, 0x02);
    G.OutIndexed(0x3CE, 0x03, 0x00);
    G.OutIndexed(0x3CE, 0x08, 0xFF);
    for (int b = X0 / 8; b <= X1 / 8; b++) {
      G.Read(GraphicsSegment, at(y, b));
      G.Write(GraphicsSegment, at(y, b), Fill);
    }
  });
  // The registers as the last pixel written one by one would have left them.
  G.OutIndexed(0x3CE, 0x08, uint8_t(0x80 >> (X1 & 7)));
}
