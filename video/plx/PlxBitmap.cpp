#include "video/plx/PlxBitmap.h"

#include <cstring>

namespace {
const char Magic[8] = {'P', 'x', 'B', 'I', 'T', 'M', 'A', 'P'};
// Larger pictures than any emulated screen are refused, so a hostile stream cannot make us
// allocate without bound.
constexpr int64_t MaxPixels = int64_t(4096) * 4096;
}  // namespace

bool tPlxBitmap::SetSize(int32_t AWidth, int32_t AHeight, bool ClearPixels, uint8_t Fill) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (AWidth != Width || AHeight != Height) {
    Clear();
    if (AWidth == 0 || AHeight == 0) return true;
    if (int64_t(AWidth) * AHeight > MaxPixels) return false;
    Stride = int32_t(((int64_t(AWidth) * BitsPerPixel() + 31) / 32) * 4);
    Pixels.assign(size_t(Stride) * size_t(AHeight), ClearPixels ? Fill : 0);
    Width = AWidth;
    Height = AHeight;
    Empty = false;
    UpdateRows();
    return true;
  }
  if (ClearPixels && !Empty) std::memset(Pixels.data(), Fill, Pixels.size());
  return true;
}

void tPlxBitmap::Clear() {
  Changed = true;
  Pixels.clear();
  Pixels.shrink_to_fit();
  Width = Height = 0;
  Empty = true;
  UpdateRows();
}

void tPlxBitmap::UpdateRows() {
  RowTable.resize(size_t(Empty ? 0 : Height));
  for (int32_t i = 0; i < (Empty ? 0 : Height); i++) RowTable[size_t(i)] = Pixels.data() + size_t(i) * size_t(Stride);
  Bits = Empty ? nullptr : Pixels.data();
}

bool tPlxBitmap::SaveToStream(host::tStream& S) {
  if (Empty) return false;
  S.Write(Magic, 8);
  S.WriteU8(0);
  S.WriteI32(Kind);
  S.WriteU8(0);
  S.WriteBool(Transparent);
  S.WriteI32(TransparentColor);
  S.WriteU8(0);
  S.WriteI32(Width);
  S.WriteI32(Height);
  S.WriteI32(Width * Height);
  S.Write(Pixels.data(), Pixels.size());
  return SaveOwnPart(S);
}

bool tPlxBitmap::LoadFromStream(host::tStream& S) {
  Clear();
  char magic[8];
  uint8_t ver, tr;
  int32_t kind, w, h, n;
  if (!S.Read(magic, 8) || std::memcmp(magic, Magic, 8) != 0) return false;
  if (!S.ReadU8(ver) || ver != 0 || !S.ReadI32(kind) || kind != Kind) return false;
  if (!S.ReadU8(ver) || ver != 0 || !S.ReadU8(tr) || tr > 1) return false;
  Transparent = tr == 1;
  if (!S.ReadI32(TransparentColor)) return false;
  if (!S.ReadU8(ver) || ver != 0 || !S.ReadI32(w) || w < 0 || !S.ReadI32(h) || h < 0) return false;
  if (!S.ReadI32(n) || int64_t(n) != int64_t(w) * h) return false;
  if (!SetSize(w, h)) return false;
  if (!Empty && !S.Read(Pixels.data(), Pixels.size())) {
    Clear();
    return false;
  }
  return LoadOwnPart(S);
}

bool tPlxGDI4Bitmap::SaveOwnPart(host::tStream& S) {
  S.WriteU8(0);
  for (uint32_t c : ColorTable) S.WriteU32(c);
  return true;
}

bool tPlxGDI4Bitmap::LoadOwnPart(host::tStream& S) {
  uint8_t ver;
  if (!S.ReadU8(ver) || ver != 0) return false;
  for (uint32_t& c : ColorTable)
    if (!S.ReadU32(c)) return false;
  return true;
}
