// Renderers the CGA and both VGAs share (the EGA may use them too): text cells, the text
// cursor, CGA-compatible two-bank graphics, planar and byte-a-pixel rows, the mouse pointer.
// Each pixel is compared with the bitmap's present one, so that an unchanged screen leaves
// the bitmap's Changed flag clear and the window is not redrawn.
#include <algorithm>
#include <array>
#include <cstring>

#include "video/VID.h"
#include "video/plx/PlxBitmap.h"

namespace {

// For a plane byte b, the eight pixels' bits of that plane, one byte a pixel, leftmost pixel
// (bit 7) in the lowest byte; four of these shifted by the plane number make eight pixels.
constexpr std::array<uint64_t, 256> MakePlaneSpread() {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; b++)
    for (int k = 0; k < 8; k++)
      if (b & (0x80 >> k)) t[size_t(b)] |= uint64_t(1) << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> PlaneSpread = MakePlaneSpread();

// Writes a pixel and notes whether it differed; writing an equal value is harmless and
// keeps the loops free of branches.
inline void Put(uint32_t* P, uint32_t Color, uint32_t& Diff) {
  Diff |= *P ^ Color;
  *P = Color;
}

inline uint32_t LoadWord(const uint8_t* P) {
  uint32_t w;
  std::memcpy(&w, P, 4);
  return w;
}

}  // namespace

uint32_t* tVID_PC_STD::PictureRow(tPlxGDI32Bitmap& B, int Y) const {
  return B.RowTable[size_t(ModeInfo.Height - 1 - Y)];
}

void tVID_PC_STD::RenderText(tPlxGDI32Bitmap& B, uint32_t Start, const uint8_t* FontLo, const uint8_t* FontHi) {
  const tVIDModeInfo& M = ModeInfo;
  if (!FontLo || !VideoData || M.CharWidth != 8 || M.CharHeight != 8) return;
  const uint32_t size = MemorySize();
  const uint8_t* mem = VideoData;
  const int rows = std::min<int>(M.Rows, M.Height / 8), cols = std::min<int>(M.Columns, M.Width / 8);
  const int64_t pointerColumn = (int64_t(MouseCursorPos.X) - MouseHotSpot.X) / M.CharWidth;
  const int64_t pointerRow = (int64_t(MouseCursorPos.Y) - MouseHotSpot.Y) / M.CharHeight;
  const uint16_t sm = ScreenMask[MouseTextEntry], cm = CursorMask[MouseTextEntry];
  const bool eightBackgrounds = (Mode3D8 & 0x20) != 0;
  uint32_t diff = 0;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      const uint32_t at = uint32_t((uint64_t(Start) + 2 * (uint64_t(r) * M.Columns + uint32_t(c))) % size);
      uint8_t ch = mem[at];
      const uint8_t attr = mem[(at + 1) % size];
      uint8_t fg = attr & 0x0F;
      uint8_t bg = eightBackgrounds ? (attr >> 4) & 7 : attr >> 4;
      if (MouseCursorVisible && c == pointerColumn && r == pointerRow) {
        ch = uint8_t((ch & sm) ^ cm);
        fg = uint8_t(((attr & (sm >> 8)) ^ (cm >> 8)) & 0x0F);
        bg = uint8_t(((sm >> 12) & bg) ^ (cm >> 12));
      }
      const uint8_t* glyph = ch < 128 || !FontHi ? FontLo + 8 * ch : FontHi + 8 * (ch - 128);
      const uint32_t fore = ResolvedColors[fg], back = ResolvedColors[bg];
      for (int k = 0; k < 8; k++) {
        uint32_t* px = PictureRow(B, r * 8 + k) + c * 8;
        const uint8_t bits = glyph[k];
        for (int x = 0; x < 8; x++) Put(px + x, bits & (0x80 >> x) ? fore : back, diff);
      }
    }
  }
  if (diff) B.Changed = true;

  // The cursor, in the cell its location names, when that cell is on the screen.
  if (BlinkPhase != 1 || M.Columns == 0 || M.BytesPerRow == 0 || M.BytesPerCell <= 0) return;
  const int s = CRTC[0x0A] & 0x1F, e = CRTC[0x0B] & 0x1F;
  if (!(s < M.CharHeight && s <= e && e < M.CharHeight)) return;
  const uint32_t location = CRTCWord(0x0E);
  const uint64_t a = uint64_t(location / M.Columns) * M.BytesPerRow + uint64_t(location % M.Columns) * uint32_t(M.BytesPerCell);
  if (a < Start || a >= uint64_t(Start) + uint64_t(M.Rows) * M.BytesPerRow) return;
  const uint64_t r = (a - Start) / M.BytesPerRow;
  const uint64_t c = (a - Start - r * M.BytesPerRow) / uint32_t(M.BytesPerCell);
  if (r >= uint64_t(rows) || c >= uint64_t(cols)) return;
  const uint32_t colour = ResolvedColors[mem[(a + 1) % size] & 0x0F];
  diff = 0;
  for (int k = s; k <= std::min(e, M.CharHeight - 1); k++) {
    uint32_t* px = PictureRow(B, int(r) * 8 + k) + c * 8;
    for (int x = 0; x < 8; x++) Put(px + x, colour, diff);
  }
  if (diff) B.Changed = true;
}

void tVID_PC_STD::RenderCGAGraphics(tPlxGDI32Bitmap& B, uint32_t Start, int Banks, bool Wrap) {
  const tVIDModeInfo& M = ModeInfo;
  const int bpp = std::min<int>(M.BitsPerPixel, 8);
  const int perByte = 8 / bpp;
  const uint32_t mask = (1u << bpp) - 1;
  const uint64_t lineBytes = (uint64_t(M.Width) + uint32_t(perByte) - 1) / uint32_t(perByte);
  const uint64_t size = MemorySize();
  if (size == 0 || Banks < 1) return;
  uint32_t diff = 0;
  for (int y = 0; y < M.Height; y++) {
    uint64_t p = Start + uint64_t(y / Banks) * M.LineGroupStride + uint64_t(y % Banks) * 0x2000;
    if (Wrap) {
      p %= size;
    } else if (p + lineBytes > size) {
      // Lines that would run past the memory are not drawn, nor any below them.
      break;
    }
    uint32_t* row = PictureRow(B, y);
    if (p + lineBytes <= size) {
      const uint8_t* src = VideoData + p;
      for (int x = 0; x < M.Width; x++) {
        const int shift = 8 - bpp * (x % perByte + 1);
        Put(row + x, ResolvedColors[(src[x / perByte] >> shift) & mask], diff);
      }
    } else {
      for (int x = 0; x < M.Width; x++) {
        const int shift = 8 - bpp * (x % perByte + 1);
        Put(row + x, ResolvedColors[(VideoData[(p + uint32_t(x / perByte)) % size] >> shift) & mask], diff);
      }
    }
  }
  if (diff) B.Changed = true;
}

void tVID_PC_STD::RenderPlanarRow(tPlxGDI32Bitmap& B, int Y, uint32_t Address, int Count, int Panning, bool& Changed) {
  const uint32_t words = MemorySize() / 4;
  if (words == 0 || Count <= 0) return;
  const uint8_t* mem = VideoData;
  const int p = Panning & 7;
  const bool wraps = uint64_t(Address) + uint32_t(Count) + 1 > words;
  if (wraps) RowCache.Forget(Y, 1);
  else if (RowCache.Same(Y, uint64_t(Address) | uint64_t(Count) << 32 | uint64_t(p) << 48, mem + 4 * size_t(Address),
                         4 * (size_t(Count) + 1)))
    return;
  auto word = [&](uint32_t a) { return LoadWord(mem + 4 * size_t(wraps ? a % words : a)); };
  // Each plane byte takes p bits of the same plane of the next word.
  const uint32_t keepHigh = 0x01010101u * ((0xFFu << p) & 0xFF), keepLow = 0x01010101u * (0xFFu >> (8 - p));
  uint32_t* row = PictureRow(B, Y);
  uint32_t diff = 0;
  uint32_t c = word(Address);
  for (int j = 0; j < Count; j++) {
    uint32_t planes = c;
    if (p) {
      const uint32_t next = word(Address + uint32_t(j) + 1);
      planes = ((c << p) & keepHigh) | ((next >> (8 - p)) & keepLow);
      c = next;
    } else if (j + 1 < Count) {
      c = word(Address + uint32_t(j) + 1);
    }
    const uint64_t v = PlaneSpread[planes & 0xFF] | PlaneSpread[(planes >> 8) & 0xFF] << 1 |
                       PlaneSpread[(planes >> 16) & 0xFF] << 2 | PlaneSpread[planes >> 24] << 3;
    uint32_t* px = row + 8 * j;
    for (int k = 0; k < 8; k++) Put(px + k, ResolvedColors[(v >> (8 * k)) & 0x0F], diff);
  }
  if (diff) Changed = true;
}

void tVID_PC_STD::RenderBytesRow(tPlxGDI32Bitmap& B, int Y, uint32_t Offset, int Count, bool& Changed) {
  const uint32_t size = MemorySize();
  if (size == 0 || Count <= 0) return;
  uint32_t* row = PictureRow(B, Y);
  uint32_t diff = 0;
  if (uint64_t(Offset) + uint32_t(Count) <= size) {
    const uint8_t* src = VideoData + Offset;
    if (RowCache.Same(Y, uint64_t(Offset) | uint64_t(Count) << 32, src, size_t(Count))) return;
    for (int x = 0; x < Count; x++) Put(row + x, ResolvedColors[src[x]], diff);
  } else {
    RowCache.Forget(Y, 1);
    for (int x = 0; x < Count; x++) Put(row + x, ResolvedColors[VideoData[(uint64_t(Offset) + uint32_t(x)) % size]], diff);
  }
  if (diff) Changed = true;
}

void tVID_PC_STD::DrawMousePointer(tPlxGDI32Bitmap& B) {
  if (!ModeInfo.IsGraphics || !MouseCursorVisible) return;
  const int64_t x0 = int64_t(MouseCursorPos.X) - MouseHotSpot.X, y0 = int64_t(MouseCursorPos.Y) - MouseHotSpot.Y;
  uint32_t diff = 0;
  for (int k = 0; k < 16; k++) {
    const int64_t y = y0 + k;
    if (y < 0 || y >= ModeInfo.Height) continue;
    RowCache.Forget(int(y), 1);  // the pointer's rows are drawn again from memory next time
    uint32_t* row = PictureRow(B, int(y));
    for (int j = 0; j < 16; j++) {
      const int64_t x = x0 + j;
      if (x < 0 || x >= ModeInfo.Width) continue;
      uint32_t p = row[x];
      if (!(ScreenMask[k] & (0x8000 >> j))) p = 0;
      if (CursorMask[k] & (0x8000 >> j)) p ^= 0xFFFFFF;
      Put(row + x, p, diff);
    }
  }
  if (diff) B.Changed = true;
}

// Row cache -------------------------------------------------------------------------------

void tRowCache::Clear() {
  std::fill(Valid.begin(), Valid.end(), 0);
}

void tRowCache::Begin(const tPlxGDI32Bitmap& B, uint8_t AKind, bool ColoursOrSizeChanged) {
  if (ColoursOrSizeChanged || B.Bits != Pixels || B.Width != Width || B.Height != Height || AKind != Kind) {
    Pixels = B.Bits;
    Width = B.Width;
    Height = B.Height;
    Kind = AKind;
    Keys.assign(size_t(Height), 0);
    Valid.assign(size_t(Height), 0);
    Shadow.assign(size_t(Height) * Stride, 0);
  }
}

void tRowCache::Forget(int FirstRow, int Rows) {
  for (int y = std::max(FirstRow, 0); y < FirstRow + Rows && y < int(Valid.size()); y++) Valid[size_t(y)] = 0;
}

bool tRowCache::Same(int Y, uint64_t Key, const uint8_t* Bytes, size_t Count) {
  if (Y < 0 || size_t(Y) >= Valid.size()) return false;
  if (Count > Stride) {
    // Rows longer than any before: start over with room for them.
    Stride = Count;
    Shadow.assign(Valid.size() * Stride, 0);
    Clear();
  }
  uint8_t* kept = Shadow.data() + size_t(Y) * Stride;
  if (Valid[size_t(Y)] && Keys[size_t(Y)] == Key && std::memcmp(kept, Bytes, Count) == 0) return true;
  std::memcpy(kept, Bytes, Count);
  Keys[size_t(Y)] = Key;
  Valid[size_t(Y)] = 1;
  return false;
}
