/*
 * Holds bitmaps of 32, 8 and 4 bits a pixel in device-independent form, draws them onto 32-bit
 * targets, and exchanges them with pictures, files and streams. Setting a size allocates the
 * storage and then rebuilds the row table, whose row 0 is the lowest scan line; drawing and
 * picture exchange go through that table, so it has to be renewed whenever the storage changes.
 * Stretching ends in one nearest-neighbour core, while blending walks the pixels itself. Loading
 * and saving climb the class chain first, so the root's part comes first in the stream. The colour
 * table of an indexed bitmap lies inside its header block and outlives the pixels.
 */
#include "video/plx/PlxBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

// The bitmap stream, little-endian, the parts of the classes root first:
//   tPlxBitmap:         "PxBITMAP", version byte 0, kind (int32)
//   tPlxDrawableBitmap: version byte 0, Transparent (byte 0/1), TransparentColor (int32)
//   tPlxGDIBitmap:      version byte 0, Width, Height, Width x Height (int32 each),
//                       Height x Stride pixel bytes, lowest scan line (bottom row) first
//   tPlxGDI8Bitmap:     version byte 0, 256 colour-table entries (B, G, R, 0)
//   tPlxGDI4Bitmap:     version byte 0, 16 colour-table entries
// The stream comes from state files, so the size fields are checked in 64-bit arithmetic
// against the limits and against the bytes that really follow before anything is allocated.

namespace {

// Eight characters without a terminating zero, so reading, writing and comparing all give the
// length 8.
const char kMagic[8] = {'P', 'x', 'B', 'I', 'T', 'M', 'A', 'P'};
// No emulated screen comes near this; it bounds what a hostile stream can make us allocate.
constexpr int64_t kMaxStreamPixelBytes = int64_t(64) << 20;

// One axis of a stretch: dest index i (0 = first pixel of the normalised destination span)
// to source index, and whether the axis is mirrored.
struct tAxis {
  int32_t DestStart = 0, DestLen = 0;  // normalised destination span
  int32_t SrcStart = 0, SrcLen = 0;    // normalised source span
  bool Flip = false;
  // Setup(10, 1, 0, 4) gives a destination span of 10 pixels from 1, a source span of 5 from 0,
  // and Flip set. On false the spans are not filled in and the axis must not be used.
  bool Setup(int32_t D1, int32_t D2, int32_t S1, int32_t S2) {
    // Corners are inclusive and taken as given: a reversed pair covers the same span
    // mirrored, as the platform's stretch does with a negative extent.
    int64_t dl = D2 >= D1 ? int64_t(D2) - D1 + 1 : int64_t(D1) - D2 + 1;
    int64_t sl = S2 >= S1 ? int64_t(S2) - S1 + 1 : int64_t(S1) - S2 + 1;
    // The lengths are formed in 64 bits because corners at opposite ends of the int32 range would
    // overflow. The limit of 2^30 makes them fit int32 again and keeps the product in Map within
    // 64 bits.
    if (dl > (int64_t(1) << 30) || sl > (int64_t(1) << 30)) return false;
    DestLen = int32_t(dl);
    SrcLen = int32_t(sl);
    DestStart = std::min(D1, D2);
    SrcStart = std::min(S1, S2);
    // Two reversed pairs cancel out; only one reversed pair mirrors the picture.
    Flip = (D2 < D1) != (S2 < S1);
    return true;
  }
  // Source offset (0..SrcLen-1 from SrcStart) for destination offset i, nearest neighbour.
  int32_t Map(int32_t i) const {
    // With 4 source and 8 destination pixels, offset 5 gives 5 * 4 / 8 = 2, or 4 - 1 - 2 = 1 when
    // mirrored. An offset below DestLen gives a result below SrcLen, so the source span is not
    // left.
    int32_t k = int32_t(int64_t(i) * SrcLen / DestLen);
    return Flip ? SrcLen - 1 - k : k;
  }
};

// Core of every bitmap drawing: Fetch(rowIndex, column) gives the source colour.
// Rows of the source are row-table indexes (counted from the bottom); the top of the
// destination shows the top (highest index) of the source rectangle.
template <class tRowPtr, class tFetch>
void StretchCore(const tPlxDC& DC, int32_t BmpW, int32_t BmpH, const TRect& Src,
                 const TRect& Dest, tRasterOp Op, tRowPtr RowPtr, tFetch Fetch) {
  tAxis ax, ay;
  if (!ax.Setup(Dest.Left, Dest.Right, Src.Left, Src.Right)) return;
  if (!ay.Setup(Dest.Top, Dest.Bottom, Src.Top, Src.Bottom)) return;
  // For 200 rows drawn one to one, destination offset 0 now maps to source row 199, the top scan
  // line. Without the toggle pictures would stand on their heads.
  ay.Flip = !ay.Flip;  // destination rows run downwards, source rows upwards
  // The bounds exclude their right and bottom edges while the rectangles include theirs, hence
  // start plus length as the end of the span. The sum is taken in 64 bits, since a start near the
  // int32 limit would overflow.
  TRect b = DC.Bounds();
  int32_t x0 = std::max(b.Left, ax.DestStart);
  int32_t x1 = std::min<int64_t>(b.Right, int64_t(ax.DestStart) + ax.DestLen);
  int32_t y0 = std::max(b.Top, ay.DestStart);
  int32_t y1 = std::min<int64_t>(b.Bottom, int64_t(ay.DestStart) + ay.DestLen);
  if (x0 >= x1 || y0 >= y1) return;
  // Column map of the visible span; -1 where the source column lies outside the bitmap.
  std::vector<int32_t> cols(size_t(x1 - x0));
  // The first and last target columns that hit the bitmap. The column map only rises or only
  // falls, so the columns between them hit it as well, and the row copy below moves only pixels
  // that were drawn.
  int32_t firstIn = -1, lastIn = -1;
  for (int32_t x = x0; x < x1; ++x) {
    int64_t sx = int64_t(ax.SrcStart) + ax.Map(x - ax.DestStart);
    int32_t v = (sx >= 0 && sx < BmpW) ? int32_t(sx) : -1;
    cols[size_t(x - x0)] = v;
    if (v >= 0) {
      if (firstIn < 0) firstIn = x;
      lastIn = x;
    }
  }
  if (firstIn < 0) return;
  int64_t prevRow = -1;
  uint32_t* prevDst = nullptr;
  for (int32_t y = y0; y < y1; ++y) {
    int64_t sy = int64_t(ay.SrcStart) + ay.Map(y - ay.DestStart);
    // A source row outside the bitmap leaves the target row as it was.
    if (sy < 0 || sy >= BmpH) continue;
    uint32_t* dst = DC.Row(y);
    // Pays off when enlarging: from 200 to 400 rows, every second row is a plain copy. And and Or
    // mix in the target's own pixels, which differ from row to row, so they cannot reuse a result.
    if (Op == tRasterOp::Copy && sy == prevRow && prevDst) {
      // The same source row again: copy the row just drawn.
      std::memcpy(dst + firstIn, prevDst + firstIn, size_t(lastIn - firstIn + 1) * 4);
      continue;
    }
    auto row = RowPtr(int32_t(sy));
    const int32_t* cm = cols.data() - x0;
    switch (Op) {
      case tRasterOp::Copy:
        for (int32_t x = firstIn; x <= lastIn; ++x)
          if (cm[x] >= 0) dst[x] = Fetch(row, cm[x]);
        break;
      case tRasterOp::And:
        for (int32_t x = firstIn; x <= lastIn; ++x)
          if (cm[x] >= 0) dst[x] &= Fetch(row, cm[x]);
        break;
      case tRasterOp::Or:
        for (int32_t x = firstIn; x <= lastIn; ++x)
          if (cm[x] >= 0) dst[x] |= Fetch(row, cm[x]);
        break;
    }
    prevRow = sy;
    prevDst = dst;
  }
}

// Step 2 of every stretch: a rectangle wholly outside its image draws nothing.
bool Misses(const TRect& R, int32_t W, int32_t H) {
  TRect n;
  NormalizeRect(R, n);
  // The corners are inclusive, hence the - 1: for a width of 320 a left edge at 319 still touches
  // the image and 320 misses it.
  return n.Right < 0 || n.Bottom < 0 || n.Left > W - 1 || n.Top > H - 1;
}

// Builds the platform's 40-byte bitmap header as ten 32-bit words, with room for the colour table
// behind it. Words 1 and 2, width and height, stay 0 until ReadGeometry or UpdateRows fills them
// in. The assignment may move the block, so pointers into it have to be taken afterwards.
void WriteHeader(std::vector<uint32_t>& Info, uint16_t BitCount, uint32_t Colors) {
  Info.assign(10 + Colors, 0);
  Info[0] = 40;                            // header size
  // The plane count takes the low half and the bit count the high half: 8 bits give 00080001h.
  Info[3] = 1u | uint32_t(BitCount) << 16; // planes, bit count
  Info[4] = 0;                             // BI_RGB
  Info[8] = Colors;                        // colours used
  Info[9] = Colors;                        // colours important
}

}  // namespace

// ---------------------------------------------------------------------------------------
// tPlxBitmap

tPlxBitmap::tPlxBitmap(void* AOwner) : Owner(AOwner) {}
tPlxBitmap::~tPlxBitmap() = default;

void tPlxBitmap::Report(tProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R,
                        const tProgressEvent& Progress) {
  // An empty callback is passed over here, so callers report without testing it first.
  if (Progress) Progress(this, Stage, Percent, Redraw, R, std::string());
}

// The old picture is dropped before anything is read, so a failed load does not bring it back. The
// stored kind must equal this object's own, which means that a stream loads only into the kind of
// bitmap that wrote it.
bool tPlxBitmap::LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (!Stream) return false;
  Clear();
  Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  char magic[8];
  uint8_t ver;
  int32_t kind;
  if (!Stream->Read(magic, 8) || !Stream->ReadU8(ver) || !Stream->ReadI32(kind)) {
    Clear();
    return false;
  }
  return std::memcmp(magic, kMagic, 8) == 0 && ver == 0 && kind >= 0 && kind < 12 &&
         kind == Kind;
}

bool tPlxBitmap::SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) {
  // An empty bitmap is refused before the first byte is written, so the stream stays untouched.
  if (!Stream || Empty) return false;
  Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  Stream->Write(kMagic, 8);
  Stream->WriteU8(0);
  Stream->WriteI32(Kind);
  return true;
}

// ---------------------------------------------------------------------------------------
// tPlxDrawableBitmap

tPlxDrawableBitmap::tPlxDrawableBitmap(void* AOwner) : tPlxBitmap(AOwner) { Kind = KindDrawable; }

tPlxDrawableBitmap::~tPlxDrawableBitmap() = default;

void tPlxDrawableBitmap::Clear() {
  Changed = true;
  // Remembered before the fields are reset, so that clearing an already empty bitmap does not call
  // OnChange again. Changed is set in both cases.
  bool had = Storage != nullptr || Width != 0 || Height != 0;
  Storage.reset();
  StorageBytes = 0;
  Width = 0;
  Height = 0;
  Empty = true;
  // Has to come after the storage is gone and Empty is set: UpdateRows then empties the row table
  // and Bits, which would otherwise point into freed memory.
  if (had) UpdateRows();
}

// Derives Empty and Stride from the size alone. Bits and the row table are left to UpdateRows,
// which needs both values.
void tPlxDrawableBitmap::ReadGeometry() {
  Empty = Width <= 0 || Height <= 0;
  Stride = StrideFor(std::max(Width, 0));
  // The header may not have been built yet; it gets its ten words when a derived constructor runs.
  if (BitmapInfo.size() >= 10) {
    BitmapInfo[1] = uint32_t(Width);
    BitmapInfo[2] = uint32_t(Height);
  }
}

// The derived versions rebuild their row table first and call this last, so an OnChange handler
// finds rows and Bits already matching the storage.
void tPlxDrawableBitmap::UpdateRows() {
  if (BitmapInfo.size() >= 10) {
    BitmapInfo[1] = uint32_t(Width);
    BitmapInfo[2] = uint32_t(Height);
  }
  Bits = (!Empty && Storage) ? reinterpret_cast<uint8_t*>(Storage.get()) : nullptr;
  if (OnChange) OnChange(this);
}

// Brings the stored colour into the byte order of the colour table, so that callers can compare it
// with an entry directly.
uint32_t tPlxDrawableBitmap::TransparentEntry() const {
  return uint32_t(SwapRB(ColorToRGB(TransparentColor)));
}

// Fill is a byte and not a pixel: 11h sets index 1 in both halves of a 4-bit byte, while in a
// 32-bit bitmap it gives the pixel 11111111h.
void tPlxDrawableBitmap::FillPixels(uint8_t Fill) {
  if (Storage && StorageBytes) std::memset(Storage.get(), Fill, StorageBytes);
}

bool tPlxDrawableBitmap::LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (!tPlxBitmap::LoadFromStream(Stream, Progress)) return false;
  uint8_t ver, transparent;
  int32_t color;
  // The comma clears the bitmap and then returns false; the same form serves the other short reads
  // in the loaders.
  if (!Stream->ReadU8(ver)) return Clear(), false;
  if (ver != 0) return false;
  if (!Stream->ReadU8(transparent)) return Clear(), false;
  if (transparent >= 2) return false;
  // Takes effect at once, and Clear does not reset it, so a failure further on leaves the
  // transparency setting just read.
  Transparent = transparent == 1;
  if (!Stream->ReadI32(color)) return Clear(), false;
  TransparentColor = color;
  return true;
}

bool tPlxDrawableBitmap::SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (!tPlxBitmap::SaveToStream(Stream, Progress)) return false;
  Stream->WriteU8(0);
  Stream->WriteU8(Transparent ? 1 : 0);
  Stream->WriteI32(TransparentColor);
  return true;
}

// ---------------------------------------------------------------------------------------
// tPlxGDIBitmap

tPlxGDIBitmap::tPlxGDIBitmap(void* AOwner) : tPlxDrawableBitmap(AOwner) { Kind = KindGDI; }

// An unchanged size keeps the storage, the row pointers and, without AClear, the old pixels, so a
// caller that needs a blank picture must ask for it. Negative sides count as 0, and a side of 0
// gives an empty bitmap and success.
bool tPlxGDIBitmap::SetSize(int32_t AWidth, int32_t AHeight, bool AClear, uint8_t Fill) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == Width && AHeight == Height) {
    if (AClear && !Empty) FillPixels(Fill);
    return true;
  }
  // Clear already calls OnChange if there was a picture, and UpdateRows calls it again at the end.
  // A handler must therefore cope with an empty bitmap in the middle of a resize.
  Clear();
  if (AWidth == 0 || AHeight == 0) return true;
  // The width is capped just for this calculation, so that the stride cannot overflow; a width
  // beyond MaxSide is then refused below. By that time the old picture is gone.
  int64_t stride = StrideFor(std::min(AWidth, MaxSide));
  int64_t bytes = stride * AHeight;
  if (AWidth > MaxSide || AHeight > MaxSide || bytes > MaxBytes) return false;
  try {
    // Zeroed, as a freshly made device-independent bitmap is.
    Storage.reset(new uint32_t[size_t(bytes) / 4]());
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  StorageBytes = size_t(bytes);
  Width = AWidth;
  Height = AHeight;
  WriteColorTable();
  // Sets Stride and Empty, from which UpdateRows below works out Bits and the rows, so the two
  // cannot change places.
  ReadGeometry();
  if (AClear) FillPixels(Fill);
  if (Empty) {
    Clear();
    return false;
  }
  UpdateRows();
  return true;
}

bool tPlxGDIBitmap::LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) {
  // The base gets an empty callback, because the starting stage is reported once, here.
  if (!tPlxDrawableBitmap::LoadFromStream(Stream, tProgressEvent())) return false;
  if (Progress) Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  uint8_t ver;
  int32_t w, h, n;
  if (!Stream->ReadU8(ver)) return Clear(), false;
  if (ver != 0) return false;
  if (!Stream->ReadI32(w)) return Clear(), false;
  if (w < 0) return false;
  if (!Stream->ReadI32(h)) return Clear(), false;
  if (h < 0) return false;
  if (!Stream->ReadI32(n)) return Clear(), false;
  // The stored pixel count is a cross-check on the two sides. In 32 bits 65536 x 65536 would wrap
  // to 0 and agree with a count of 0, hence the wider product.
  if (int64_t(n) != int64_t(w) * int64_t(h)) return false;
  // Both sides are bounded before the stride is computed from them.
  if (w > MaxSide || h > MaxSide) return false;
  int64_t bytes = int64_t(StrideFor(w)) * h;
  if (bytes > kMaxStreamPixelBytes) return false;
  // Fewer bytes than the rows need is a truncated stream: refuse before allocating.
  if (uint64_t(bytes) > Stream->Remaining()) return Clear(), false;
  if (!SetSize(w, h, false, 0)) return Clear(), false;
  // A stream with a side of 0 is accepted and leaves an empty bitmap with no pixel bytes to read.
  if (Empty) return true;
  if (!Progress) {
    // Storage rows lie end to end in stream order, padding included, so one read fills the
    // picture.
    if (!Stream->Read(Bits, size_t(bytes))) return Clear(), false;
  } else {
    for (int32_t y = 0; y < Height; ++y) {
      if (!Stream->Read(Bits + size_t(y) * size_t(Stride), size_t(Stride))) return Clear(), false;
      // Reports after every 16th row, first at y = 15: with 200 rows that is 15 * 100 / 199,
      // rounded to 8 percent. The test on Height avoids a division by 0 for a single row.
      if ((y & 15) == 15)
        Report(tProgressStage::Running,
               uint8_t(RoundHalfEven(Height > 1 ? y * 100.0 / (Height - 1) : 100.0)), false,
               TRect{}, Progress);
    }
  }
  Changed = true;
  if (Kind == KindGDI)
    Report(tProgressStage::Ending, 100, true, TRect{0, 0, Width - 1, Height - 1}, Progress);
  return true;
}

bool tPlxGDIBitmap::SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (!Stream || Empty || !Bits) return false;
  if (!tPlxDrawableBitmap::SaveToStream(Stream, tProgressEvent())) return false;
  Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  Stream->WriteU8(0);
  Stream->WriteI32(Width);
  Stream->WriteI32(Height);
  // Redundant beside the two sides, but LoadFromStream compares it with their product.
  Stream->WriteI32(int32_t(int64_t(Width) * Height));
  if (!Progress) {
    Stream->Write(Bits, size_t(Height) * size_t(Stride));
  } else {
    for (int32_t y = 0; y < Height; ++y) {
      Stream->Write(Bits + size_t(y) * size_t(Stride), size_t(Stride));
      if ((y & 15) == 15)
        Report(tProgressStage::Running,
               uint8_t(RoundHalfEven(Height > 1 ? y * 100.0 / (Height - 1) : 100.0)), false,
               TRect{}, Progress);
    }
  }
  if (Kind == KindGDI)
    Report(tProgressStage::Ending, 100, true, TRect{0, 0, Width - 1, Height - 1}, Progress);
  return true;
}

// The bitmap is cleared before the file is opened, so a file that cannot be loaded leaves it
// empty. A picture without area counts as a failure here, unlike in AssignFromBitmap.
bool tPlxGDIBitmap::LoadFromFile(const std::string& FileName, const tProgressEvent& Progress) {
  Clear();
  auto pic = LoadPictureFile(FileName, OwnFormat(), Progress);
  if (!pic || pic->Width <= 0 || pic->Height <= 0) return false;
  return TakeBitmap(std::move(pic));
}

// An empty bitmap becomes a 0 x 0 picture and counts as success. When memory runs out the result
// is false, and the target may already have lost its old contents.
bool tPlxGDIBitmap::AssignTo(tPlxPicture* Target) {
  if (!Target) return false;
  if (Empty) {
    *Target = tPlxPicture();
    Target->Width = Target->Height = 0;
    return true;
  }
  try {
    ExportPicture(*Target);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Target->Transparent = Transparent;
  if (Transparent) {
    // Automatic choice is switched off so that the explicit colour on the next line is the one
    // that counts.
    Target->TransparentAuto = false;
    Target->TransparentColor = TransparentColor;
  }
  return true;
}

// Takes ownership, so the picture is gone afterwards whether or not this succeeds. It is converted
// in place to this class's format before the pixels are copied, and a conversion that ends in
// another format is refused.
bool tPlxGDIBitmap::TakeBitmap(std::unique_ptr<tPlxPicture> Source) {
  Clear();
  if (!Source) return false;
  if (Source->Width <= 0 || Source->Height <= 0) return false;
  if (!Source->ConvertTo(OwnFormat()) || Source->Format != OwnFormat()) return false;
  if (!SetSize(Source->Width, Source->Height, false, 0)) return Clear(), false;
  // ImportPicture relies on SetSize above having given this bitmap the picture's own size; it does
  // not check the two against each other.
  ImportPicture(*Source);
  ReadColorTable();
  Changed = true;
  return !Empty;
}

bool tPlxGDIBitmap::AssignFromBitmap(const tPlxPicture* Source) {
  Clear();
  if (!Source) return false;
  if (Source->Width <= 0 || Source->Height <= 0) return true;
  // TakeBitmap converts and consumes what it gets, so the caller's picture is copied first.
  auto copy = std::make_unique<tPlxPicture>(*Source);
  return TakeBitmap(std::move(copy));
}

// ---------------------------------------------------------------------------------------
// tPlxGDI32Bitmap

tPlxGDI32Bitmap::tPlxGDI32Bitmap(void* AOwner) : tPlxGDIBitmap(AOwner) {
  // Each constructor in the chain overwrites Kind, so the most derived class has the last word.
  Kind = KindGDI32;
  InitBitmapInfo();
  RowTable.clear();
}

void tPlxGDI32Bitmap::InitBitmapInfo() {
  WriteHeader(BitmapInfo, 32, 0);
  BitmapInfoSize = 40;
}

void tPlxGDI32Bitmap::UpdateRows() {
  RowTable.clear();
  if (!Empty && Storage) {
    RowTable.resize(size_t(Height));
    uint8_t* base = reinterpret_cast<uint8_t*>(Storage.get());
    // Row i starts i strides into the storage, the lowest scan line first. The pointers hold until
    // the next Clear or change of size.
    for (int32_t i = 0; i < Height; ++i)
      RowTable[size_t(i)] = reinterpret_cast<uint32_t*>(base + size_t(i) * size_t(Stride));
  }
  tPlxDrawableBitmap::UpdateRows();
}

tPlxDC tPlxGDI32Bitmap::GetDC() {
  tPlxDC dc;
  if (Empty || RowTable.empty()) return dc;
  // Starts at the highest row index, which is the top scan line, and steps backwards through
  // memory so that y grows downwards. The pitch counts pixels: a stride of 1280 bytes gives -320.
  // The result borrows this bitmap's storage and must not be used after a resize.
  dc.Pixels = RowTable[size_t(Height) - 1];
  dc.Width = Width;
  dc.Height = Height;
  dc.Pitch = -(Stride / 4);
  return dc;
}

// False means only a null canvas or an empty bitmap. Rectangles that miss, or a canvas that is not
// valid, draw nothing and still succeed.
bool tPlxGDI32Bitmap::StretchDraw(tPlxDC* Canvas, int32_t TargetWidth, int32_t TargetHeight,
                                  const TRect& Src, const TRect& Dest) {
  if (!Canvas || Empty) return false;
  if (Misses(Src, Width, Height) || Misses(Dest, TargetWidth, TargetHeight)) return true;
  if (!Canvas->Valid()) return true;
  StretchCore(
      *Canvas, Width, Height, Src, Dest, tRasterOp::Copy,
      [this](int32_t r) { return static_cast<const uint32_t*>(RowTable[size_t(r)]); },
      [](const uint32_t* row, int32_t x) { return row[x]; });
  return true;
}

// Draws one to one with the top left corner at X, Y. The transparency argument is ignored, as this
// format is drawn opaque.
bool tPlxGDI32Bitmap::Draw(tPlxDC* Canvas, int32_t X, int32_t Y, bool) {
  if (!Canvas || Empty) return false;
  return StretchDraw(Canvas, Canvas->Width, Canvas->Height, TRect{0, 0, Width - 1, Height - 1},
                     TRect{X, Y, X + Width - 1, Y + Height - 1});
}

bool tPlxGDI32Bitmap::AssignFrom(tPlxBitmap* Source, bool PaletteOnly) {
  if (!Source) return false;
  if (Source == this) return true;
  auto* drawable = dynamic_cast<tPlxDrawableBitmap*>(Source);
  bool same = dynamic_cast<tPlxGDI32Bitmap*>(Source) != nullptr;
  // There is no colour table to take over here, so a palette-only call copies just the
  // transparency settings, and only from another 32-bit bitmap.
  if (!same && PaletteOnly) return false;
  if (drawable) {
    Transparent = drawable->Transparent;
    TransparentColor = drawable->TransparentColor;
  }
  if (PaletteOnly) return true;
  if (Source->Empty) {
    Clear();
    return true;
  }
  if (!SetSize(Source->Width, Source->Height, false, 0)) return false;
  if (Source->Kind != KindGDI32) {
    // Another format converts by drawing itself onto our pixels.
    tPlxDC dc = GetDC();
    // The false asks for an opaque drawing, so that transparent pixels also arrive with their
    // colour and do not leave old contents showing.
    bool ok = drawable && drawable->Draw(&dc, 0, 0, false);
    if (!ok) Clear();
    Changed = true;
    return ok;
  }
  // Same format and same size mean the same stride, so the whole buffer can be copied at once.
  std::memcpy(Bits, Source->Bits, size_t(Height) * size_t(Stride));
  Changed = true;
  return true;
}

void tPlxGDI32Bitmap::ImportPicture(const tPlxPicture& Pic) {
  for (int32_t y = 0; y < Height; ++y) {
    // Pictures count rows from the top and the row table from the bottom: of 200 rows, picture row
    // 0 goes to table row 199. The mask on the next line clears the unused top byte.
    uint32_t* row = RowTable[size_t(Height - 1 - y)];
    for (int32_t x = 0; x < Width; ++x) row[x] = Pic.At(x, y) & 0xFFFFFF;
  }
}

void tPlxGDI32Bitmap::ExportPicture(tPlxPicture& Pic) const {
  Pic = tPlxPicture();
  Pic.Width = Width;
  Pic.Height = Height;
  Pic.Format = tPixelFormat::Bits32;
  // May throw when memory runs out; AssignTo catches that.
  Pic.Pixels.resize(size_t(Width) * size_t(Height));
  for (int32_t y = 0; y < Height; ++y) {
    const uint32_t* row = RowTable[size_t(Height - 1 - y)];
    std::memcpy(&Pic.Pixels[size_t(y) * size_t(Width)], row, size_t(Width) * 4);
  }
}

// ---------------------------------------------------------------------------------------
// Indexed bitmaps

void tPlxIndexedBitmap::InitIndexedInfo() {
  WriteHeader(BitmapInfo, BitCount(), Colors());
  BitmapInfoSize = int32_t(40 + Colors() * 4);
  // Points behind the ten header words inside BitmapInfo. It has to be taken after WriteHeader,
  // and anything that later resizes BitmapInfo would leave it pointing at freed memory.
  ColorTable = BitmapInfo.data() + 10;
}

void tPlxIndexedBitmap::UpdateRows() {
  RowTable.clear();
  if (!Empty && Storage) {
    RowTable.resize(size_t(Height));
    uint8_t* base = reinterpret_cast<uint8_t*>(Storage.get());
    for (int32_t i = 0; i < Height; ++i) RowTable[size_t(i)] = base + size_t(i) * size_t(Stride);
  }
  tPlxDrawableBitmap::UpdateRows();
}

// Pixels index Table directly, so it needs an entry for each value a pixel can hold. Passing a
// table other than the bitmap's own recolours the drawing without touching the pixels.
bool tPlxIndexedBitmap::StretchWith(tPlxDC* Canvas, const TRect& Src, const TRect& Dest,
                                    const uint32_t* Table, tRasterOp Op) {
  if (BitCount() == 8) {
    StretchCore(
        *Canvas, Width, Height, Src, Dest, Op,
        [this](int32_t r) { return static_cast<const uint8_t*>(RowTable[size_t(r)]); },
        [Table](const uint8_t* row, int32_t x) { return Table[row[x]]; });
  } else {
    StretchCore(
        *Canvas, Width, Height, Src, Dest, Op,
        [this](int32_t r) { return static_cast<const uint8_t*>(RowTable[size_t(r)]); },
        [Table](const uint8_t* row, int32_t x) {
          // Two pixels share a byte, the left one in the high half: x = 5 reads the low half of
          // byte 2.
          uint8_t b = row[x >> 1];
          return Table[(x & 1) ? (b & 15) : (b >> 4)];
        });
  }
  return true;
}

bool tPlxIndexedBitmap::StretchMaybeTransparent(tPlxDC* Canvas, const TRect& Src,
                                                const TRect& Dest, bool UseTransparency) {
  if (!Canvas->Valid()) return true;
  if (!UseTransparency) return StretchWith(Canvas, Src, Dest, ColorTable, tRasterOp::Copy);
  // Two passes: a mask that keeps the target under transparent pixels and blackens the rest,
  // then the picture with its transparent pixels made black, ORed in.
  uint32_t tc = TransparentEntry();
  std::vector<uint32_t> mask(Colors()), image(Colors());
  for (uint32_t i = 0; i < Colors(); ++i) {
    // Transparency goes by colour and not by index, so several entries with the same colour all
    // become transparent.
    bool t = ColorTable[i] == tc;
    // For a target pixel 123456h, an opaque red entry gives (123456h & 0) | FF0000h = FF0000h, and
    // a transparent one gives (123456h & FFFFFFh) | 0 = 123456h. Both passes need the same
    // rectangles so that each pixel meets its own mask.
    mask[i] = t ? 0xFFFFFFu : 0u;
    image[i] = t ? 0u : ColorTable[i];
  }
  StretchWith(Canvas, Src, Dest, mask.data(), tRasterOp::And);
  StretchWith(Canvas, Src, Dest, image.data(), tRasterOp::Or);
  return true;
}

bool tPlxIndexedBitmap::StretchDraw(tPlxDC* Canvas, int32_t TargetWidth, int32_t TargetHeight,
                                    const TRect& Src, const TRect& Dest) {
  if (!Canvas || Empty) return false;
  if (Misses(Src, Width, Height) || Misses(Dest, TargetWidth, TargetHeight)) return true;
  return StretchMaybeTransparent(Canvas, Src, Dest, Transparent);
}

bool tPlxIndexedBitmap::AssignFrom(tPlxBitmap* Source, bool PaletteOnly) {
  if (!Source) return false;
  if (Source == this) return true;
  auto* drawable = dynamic_cast<tPlxDrawableBitmap*>(Source);
  // Only the same class (or a descendant) shares the colour-table layout.
  auto* same = dynamic_cast<tPlxIndexedBitmap*>(Source);
  // Bitmaps with 16 and 256 entries cannot exchange tables or pixel bytes, so a different count is
  // treated as a foreign format.
  if (same && same->Colors() != Colors()) same = nullptr;
  if (!same && PaletteOnly) return false;
  if (drawable) {
    Transparent = drawable->Transparent;
    TransparentColor = drawable->TransparentColor;
  }
  if (PaletteOnly) {
    // The test above has already returned for a palette-only call without a matching source, so
    // same is not null here. The pixels stay and merely change their meaning.
    std::memcpy(ColorTable, same->ColorTable, Colors() * 4);
    WriteColorTable();
    return true;
  }
  if (Source->Empty) {
    Clear();
    return true;
  }
  if (!SetSize(Source->Width, Source->Height, false, 0)) return false;
  if (!same) {
    // Another format draws itself onto a 32-bit copy, which then takes the nearest entries
    // of our colour table, as the platform converts a picture drawn onto an indexed bitmap.
    tPlxGDI32Bitmap tmp;
    bool ok = drawable && tmp.SetSize(Width, Height, true, 0);
    if (ok) {
      tPlxDC dc = tmp.GetDC();
      ok = drawable->Draw(&dc, 0, 0, false);
    }
    if (!ok) {
      Clear();
      return false;
    }
    // This bitmap's own table stays in force; the source's colours are fitted to it.
    std::vector<uint32_t> pal(ColorTable, ColorTable + Colors());
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        // Both row tables start at the bottom, so the same y serves both without turning.
        uint32_t c = tmp.RowTable[size_t(y)][x];
        int best = 0;
        int64_t bestD = INT64_MAX;
        for (uint32_t i = 0; i < Colors(); ++i) {
          int dr = int((pal[i] >> 16) & 255) - int((c >> 16) & 255);
          int dg = int((pal[i] >> 8) & 255) - int((c >> 8) & 255);
          int db = int(pal[i] & 255) - int(c & 255);
          int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
          // The smallest squared distance wins, and the strict comparison keeps the lowest index
          // on a tie. For 303030h the entry 383838h, at 3 * 64 = 192, beats 202020h, at 3 * 256 =
          // 768.
          if (d < bestD) bestD = d, best = int(i);
        }
        SetIndexAt(RowTable[size_t(y)], x, uint8_t(best));
      }
    Changed = true;
    return true;
  }
  std::memcpy(ColorTable, same->ColorTable, Colors() * 4);
  WriteColorTable();
  std::memcpy(Bits, Source->Bits, size_t(Height) * size_t(Stride));
  Changed = true;
  return true;
}

void tPlxIndexedBitmap::ImportPicture(const tPlxPicture& Pic) {
  // A palette that is too short is filled up with black, so no entry keeps a colour from the
  // previous picture.
  for (uint32_t i = 0; i < Colors(); ++i)
    ColorTable[i] = i < Pic.Palette.size() ? (Pic.Palette[i] & 0xFFFFFF) : 0;
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = RowTable[size_t(Height - 1 - y)];
    for (int32_t x = 0; x < Width; ++x)
      SetIndexAt(row, x, Pic.Indices[size_t(y) * size_t(Width) + size_t(x)]);
  }
}

// Delivers the indexes with their palette and also the resolved colours, so a user of the picture
// can take either form.
void tPlxIndexedBitmap::ExportPicture(tPlxPicture& Pic) const {
  Pic = tPlxPicture();
  Pic.Width = Width;
  Pic.Height = Height;
  Pic.Format = OwnFormat();
  Pic.Palette.assign(ColorTable, ColorTable + Colors());
  Pic.Indices.resize(size_t(Width) * size_t(Height));
  Pic.Pixels.resize(size_t(Width) * size_t(Height));
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* row = RowTable[size_t(Height - 1 - y)];
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t idx = IndexAt(row, x);
      Pic.Indices[size_t(y) * size_t(Width) + size_t(x)] = idx;
      Pic.Pixels[size_t(y) * size_t(Width) + size_t(x)] = ColorTable[idx];
    }
  }
}

bool tPlxIndexedBitmap::LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (Stream) Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  if (!tPlxGDIBitmap::LoadFromStream(Stream, tProgressEvent())) return false;
  uint8_t ver;
  if (!Stream->ReadU8(ver)) return Clear(), false;
  if (ver != 0) return false;
  // The entries are gathered here first, so a stream that ends inside the table does not leave
  // ColorTable half old and half new.
  uint32_t table[256];
  for (uint32_t i = 0; i < Colors(); ++i)
    if (!Stream->ReadU32(table[i])) return Clear(), false;
  std::memcpy(ColorTable, table, Colors() * 4);
  WriteColorTable();
  Report(tProgressStage::Ending, 100, true, TRect{0, 0, Width - 1, Height - 1}, Progress);
  return true;
}

bool tPlxIndexedBitmap::SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) {
  if (!Stream || Empty) return false;
  Report(tProgressStage::Starting, 0, true, TRect{}, Progress);
  if (!tPlxGDIBitmap::SaveToStream(Stream, tProgressEvent())) return false;
  Stream->WriteU8(0);
  // The table follows the pixel rows, the order in which LoadFromStream reads them back.
  for (uint32_t i = 0; i < Colors(); ++i) Stream->WriteU32(ColorTable[i]);
  Report(tProgressStage::Ending, 100, true, TRect{0, 0, Width - 1, Height - 1}, Progress);
  return true;
}

// ---------------------------------------------------------------------------------------
// tPlxGDI8Bitmap

tPlxGDI8Bitmap::tPlxGDI8Bitmap(void* AOwner) : tPlxIndexedBitmap(AOwner) {
  Kind = KindGDI8;
  InitBitmapInfo();
  RowTable.clear();
}

bool tPlxGDI8Bitmap::Draw(tPlxDC* Canvas, int32_t X, int32_t Y, bool ATransparent) {
  if (!Canvas || Empty) return false;
  TRect src{0, 0, Width - 1, Height - 1}, dst{X, Y, X + Width - 1, Y + Height - 1};
  if (Misses(dst, Canvas->Width, Canvas->Height)) return true;
  // Transparent pixels are skipped only if the bitmap is marked transparent and the caller asks
  // for it; StretchDraw goes by the bitmap's setting alone.
  return StretchMaybeTransparent(Canvas, src, dst, Transparent && ATransparent);
}

// Level is the target's share: 0 shows the bitmap alone, 255 leaves the target as it is, and
// values between mix the two.
bool tPlxGDI8Bitmap::BlendDraw(tPlxDC* Target, const TRect& Src, const TRect& Dest, uint8_t Level) {
  if (!Target || !Target->Valid() || Empty) return false;
  if (Level == 255) return true;
  // Our targets are all true-colour, so only Level 0 takes the plain stretch.
  if (Level == 0) return StretchDraw(Target, Target->Width, Target->Height, Src, Dest);
  TRect s, d;
  NormalizeRect(Src, s);
  NormalizeRect(Dest, d);
  if (Misses(s, Width, Height) || Misses(d, Target->Width, Target->Height)) return true;
  TRect b = Target->Bounds();
  // These ends are inclusive, unlike those in StretchCore, hence the - 1 on the bounds and the <=
  // in the loops.
  int32_t x0 = std::max(d.Left, b.Left), x1 = std::min(d.Right, b.Right - 1);
  int32_t y0 = std::max(d.Top, b.Top), y1 = std::min(d.Bottom, b.Bottom - 1);
  double ox, sx, bx, oy, sy, by;
  LinearMapping(Dest.Left, Dest.Right, Src.Left, Src.Right, ox, sx, bx);
  // The destination's bottom is paired with the source's top value, because source rows count
  // upwards from the lowest scan line.
  LinearMapping(Dest.Bottom, Dest.Top, Src.Top, Src.Bottom, oy, sy, by);
  uint32_t tc = TransparentEntry();
  for (int32_t y = y0; y <= y1; ++y) {
    int32_t r = RoundHalfEven((y - oy) * sy + by);
    // Rounding, or a source rectangle that reaches past the bitmap, can give a row or column
    // outside it; the target keeps its pixels there.
    if (r < 0 || r >= Height) continue;
    const uint8_t* row = RowTable[size_t(r)];
    uint32_t* dst = Target->Row(y);
    for (int32_t x = x0; x <= x1; ++x) {
      int32_t c = RoundHalfEven((x - ox) * sx + bx);
      if (c < 0 || c >= Width) continue;
      uint32_t col = ColorTable[row[c]];
      if (Transparent && col == tc) continue;
      uint32_t t = dst[x], out = t & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        int tv = int((t >> sh) & 255), cv = int((col >> sh) & 255);
        // With a target value of 200, a bitmap value of 100 and Level 51 this is 100 * 51 / 255 +
        // 100 = 120. The result lies between the two values, so it needs no clamping. The target's
        // top byte was carried over into out beforehand.
        int v = RoundHalfEven(double(tv - cv) * Level / 255.0) + cv;
        out |= uint32_t(uint8_t(v)) << sh;
      }
      dst[x] = out;
    }
  }
  return true;
}

// Y counts from the lowest scan line, as in the row table. Neither coordinate is checked, so both
// must lie inside the bitmap.
void tPlxGDI8Bitmap::GetPixelRGB(int32_t X, int32_t Y, uint8_t RGB[3]) const {
  UnpackRGB(int32_t(ColorTable[RowTable[size_t(Y)][X]]), RGB);
}

void tPlxGDI8Bitmap::AddPixelIndex(int32_t X, int32_t Y, uint8_t Delta) {
  uint8_t& p = RowTable[size_t(Y)][X];
  // Stops at 255: 250 plus 10 would otherwise wrap round to index 4.
  p = uint8_t(std::min(255, int(p) + Delta));
}

// ---------------------------------------------------------------------------------------
// tPlxGDI4Bitmap

tPlxGDI4Bitmap::tPlxGDI4Bitmap(void* AOwner) : tPlxIndexedBitmap(AOwner) {
  Kind = KindGDI4;
  InitBitmapInfo();
  RowTable.clear();
}

// An index above 15 reads as 0, the same value as black, so the caller cannot tell the two apart.
int32_t tPlxGDI4Bitmap::GetPaletteColor(uint8_t Index) const {
  return Index > 15 ? 0 : int32_t(ColorTable[Index]);
}

void tPlxGDI4Bitmap::SetPaletteColor(uint8_t Index, int32_t Color) {
  // Indexes beyond the 16 entries are ignored without setting Changed. A valid one stores Color as
  // given, so it must already be in the table's byte order.
  if (Index > 15) return;
  ColorTable[Index] = uint32_t(Color);
  Changed = true;
}
