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
  return WriteCGAPixel(CPU, Page, Color, Row, Column, true);
}

bool tVID_BIOS_PC::ReadPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  return ReadCGAPixel(CPU, Page, Color, Row, Column);
}

bool tVID_BIOS_PC::ReadScreenPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  return ReadPixel(CPU, Page, Color, Row, Column);
}

bool tVID_BIOS_EGA::WritePixel(tX86CPURecord& CPU, uint8_t Page, uint8_t Color, uint16_t Row, uint16_t Column) {
  return WriteCGAPixel(CPU, Page, Color, Row, Column, false);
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

bool tVID_BIOS_VGA::ReadScreenPixel(tX86CPURecord& CPU, uint8_t Page, uint8_t& Color, uint16_t Row, uint16_t Column) {
  if (ReadPixel(CPU, Page, Color, Row, Column)) return true;
  uint8_t mode;
  uint16_t at;
  if (!LocateVGAPixel(CPU, Page, Row, Column, mode, at)) return false;
  // A planar pixel is read plane by plane in read mode 0; a scroll that could not read
  // them would clear the window instead of moving it.
  tGuest G(CPU);
  G.OutIndexed(0x3CE, 0x05, 0x02);
  Color = 0;
  for (uint8_t plane = 0; plane < 4; plane++) {
    G.OutIndexed(0x3CE, 0x04, plane);
    Color |= uint8_t(((G.Read(GraphicsSegment, at) >> (7 - (Column & 7))) & 1) << plane);
  }
  return true;
}
