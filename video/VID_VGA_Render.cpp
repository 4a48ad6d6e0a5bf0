// The VGA's screen: text and CGA-compatible graphics through the shared renderers, the
// planar 16-colour modes with pel panning and the split screen, and the 256-colour modes.
#include <algorithm>

#include "video/VID_VGA.h"
#include "video/plx/PlxBitmap.h"

bool tVID_VGA::RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID::RenderFrame(Bitmap, FontLo, FontHi)) return false;
  auto& B = static_cast<tPlxGDI32Bitmap&>(*Bitmap);
  RowCache.Begin(B, ModeInfo.ModeKind, B.Changed);
  const uint32_t start = uint32_t(StartAddress) * AddressUnit;
  const int lineCompareRow = SplitRow();
  bool pointer = true;
  switch (ModeInfo.ModeKind) {
    case VIDMODE_TEXT40_BW:
    case VIDMODE_TEXT40:
    case VIDMODE_TEXT80_BW:
    case VIDMODE_TEXT80: RenderText(B, start, FontLo, FontHi); break;
    case VIDMODE_CGA320:
    case VIDMODE_CGA320_BW:
    case VIDMODE_CGA640: RenderCGAGraphics(B, start); break;
    case VIDMODE_PLANAR320:
    case VIDMODE_PLANAR640x200:
    case VIDMODE_PLANAR640x480: RenderPlanar(B, lineCompareRow); break;
    case VIDMODE_PLANAR640x350: pointer = RenderPlanar350(B, start, lineCompareRow); break;
    case VIDMODE_CHAINED256:
    case VIDMODE_UNCHAINED256: Render256(B, start, lineCompareRow); break;
    default: break;
  }
  if (pointer) DrawMousePointer(B);
  return true;
}

void tVID_VGA::RenderPlanar(tPlxGDI32Bitmap& B, int LineCompareRow) {
  const tVIDModeInfo& M = ModeInfo;
  const int count = std::min<int>(M.Columns, M.Width / 8);
  bool changed = false;
  uint32_t a = StartAddress;
  for (int y = 0; y < M.Height; y++) {
    if (y == LineCompareRow) a = 0;
    RenderPlanarRow(B, y, a & 0xFFFF, count, PelPanning, changed);
    a += M.LineGroupStride;
  }
  if (changed) B.Changed = true;
}

bool tVID_VGA::RenderPlanar350(tPlxGDI32Bitmap& B, uint32_t Start, int LineCompareRow, int Panning) {
  const tVIDModeInfo& M = ModeInfo;
  const int count = std::min<int>(M.Columns, M.Width / 8);
  bool changed = false, complete = true;
  // The row start counts bytes; its words lie in memory order, a row's tail wrapping to the
  // memory's start.
  uint64_t o = Start;
  for (int y = 0; y < M.Height; y++) {
    if (y == LineCompareRow) o = 0;
    if (o + M.LineGroupStride > MemorySize()) {
      complete = false;
      break;
    }
    RenderPlanarRow(B, y, uint32_t(o >> 2), count, Panning, changed);
    o += 4 * uint64_t(M.LineGroupStride);
  }
  if (changed) B.Changed = true;
  return complete;
}

void tVID_VGA::Render256(tPlxGDI32Bitmap& B, uint32_t Start, int LineCompareRow) {
  const tVIDModeInfo& M = ModeInfo;
  // The row length is fitted to the picture width; without a stride it is the width.
  uint64_t r = M.LineGroupStride;
  if (r == 0) {
    r = M.Width;
  } else {
    while (r > M.Width) r >>= 1;
    while (r < M.Width) r <<= 1;
  }
  const uint32_t pan = PelPanning >> 1, size = MemorySize();
  bool changed = false;
  uint64_t o = uint64_t(Start) + pan;
  for (int y = 0; y < M.Height; y++) {
    if (y == LineCompareRow) o = pan;
    // A row past the memory's end starts again inside it.
    o %= size;
    RenderBytesRow(B, y, uint32_t(o), M.Width, changed);
    o += r;
  }
  if (changed) B.Changed = true;
}
