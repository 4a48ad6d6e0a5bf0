#pragma once
// The library's bitmaps: every emulated screen lives in one of these. The pixels are a
// bottom-up device-independent block owned by the bitmap; RowTable[i] is the i-th scan line
// from the lowest address, which is the i-th row from the bottom of the drawn picture. A
// renderer whose picture is h rows high writes picture row y (0 at the top) into
// RowTable[h - 1 - y], and the source rectangle (0, 0, w - 1, h - 1) shows it upright.
//
// Bitmaps draw onto a tPlxDC (a canvas's pixels, or a 32-bit bitmap's own pixels) and travel
// in state files as the self-describing bitmap stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/Stream.h"
#include "video/plx/PlxCommon.h"

class tPlxBitmap {
public:
  // Kind numbers, written into the bitmap stream.
  static constexpr uint8_t KindBitmap = 0, KindDrawable = 1, KindGDI = 2, KindGDI8 = 5,
                           KindGDI4 = 10, KindGDI32 = 11;

  explicit tPlxBitmap(void* AOwner = nullptr);
  virtual ~tPlxBitmap();
  tPlxBitmap(const tPlxBitmap&) = delete;
  tPlxBitmap& operator=(const tPlxBitmap&) = delete;

  // Negative sides count as 0; a side of 0 leaves the bitmap empty (and succeeds).
  virtual bool SetSize(int32_t AWidth, int32_t AHeight, bool AClear, uint8_t Fill) = 0;
  virtual void Clear() = 0;
  // Nullptr stream: False. Reading clears the bitmap first; see the .cpp for the layout.
  virtual bool LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress);
  virtual bool SaveToStream(host::tStream* Stream, const tProgressEvent& Progress);

  uint8_t Kind = KindBitmap;
  void* Owner = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t Stride = 0;
  uint8_t* Bits = nullptr;
  bool Empty = true;
  std::function<void(tPlxBitmap*)> OnChange;
  // Set by Clear and by renderers; the run loop presents a screen only while it is set.
  bool Changed = false;

protected:
  void Report(tProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R,
              const tProgressEvent& Progress);
};

class tPlxDrawableBitmap : public tPlxBitmap {
public:
  explicit tPlxDrawableBitmap(void* AOwner = nullptr);
  ~tPlxDrawableBitmap() override;

  void Clear() override;
  bool LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) override;
  bool SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) override;
  // Allocates and fills the bitmap-info block (header plus colour table) for the format.
  virtual void InitBitmapInfo() {}
  virtual void UpdateRows();
  virtual void ReadColorTable() {}
  virtual void WriteColorTable() {}
  // Scaled drawing of Src (rows counted from the bottom, inclusive corners) into Dest
  // (inclusive corners) of the target, nearest neighbour.
  virtual bool StretchDraw(tPlxDC* Canvas, int32_t TargetWidth, int32_t TargetHeight,
                           const TRect& Src, const TRect& Dest) = 0;
  // Unscaled drawing of the whole bitmap at (X, Y).
  virtual bool Draw(tPlxDC* /*Canvas*/, int32_t /*X*/, int32_t /*Y*/, bool /*ATransparent*/) {
    return false;
  }
  void ReadGeometry();
  // The size of one scan line for a width, a multiple of 4.
  virtual int32_t StrideFor(int32_t AWidth) const = 0;
  virtual uint16_t BitCount() const = 0;

  bool Transparent = false;
  TColor TransparentColor = 0;
  // The header (ten dwords in the usual 40-byte layout) followed by the colour table.
  std::vector<uint32_t> BitmapInfo;
  int32_t BitmapInfoSize = 0;

protected:
  // The pixel block, Height x Stride bytes, from the lowest scan line up.
  std::unique_ptr<uint32_t[]> Storage;
  size_t StorageBytes = 0;
  // The transparent colour as a colour-table entry (0x00RRGGBB).
  uint32_t TransparentEntry() const;
  void FillPixels(uint8_t Fill);
};

class tPlxGDIBitmap : public tPlxDrawableBitmap {
public:
  explicit tPlxGDIBitmap(void* AOwner = nullptr);

  bool SetSize(int32_t AWidth, int32_t AHeight, bool AClear, uint8_t Fill) override;
  bool LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) override;
  bool SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) override;

  // A picture file (.bmp, .jpg) into the bitmap, in the bitmap's own format.
  bool LoadFromFile(const std::string& FileName, const tProgressEvent& Progress);
  // Copy into a picture (the whole bitmap, top row first).
  bool AssignTo(tPlxPicture* Target);
  // Adopts the picture, converted to the own format; the bitmap owns it afterwards.
  bool TakeBitmap(std::unique_ptr<tPlxPicture> Source);
  // Copies a picture's pixels, converted to the own format.
  bool AssignFromBitmap(const tPlxPicture* Source);
  virtual bool AssignFrom(tPlxBitmap* /*Source*/, bool /*PaletteOnly*/) { return false; }

  // Sane limits of a bitmap the library makes or reads.
  static constexpr int32_t MaxSide = 16384;
  static constexpr int64_t MaxBytes = int64_t(256) << 20;

protected:
  // Fills the pixels from a picture already in the own format, top row first.
  virtual void ImportPicture(const tPlxPicture& Pic) = 0;
  virtual void ExportPicture(tPlxPicture& Pic) const = 0;
  virtual tPixelFormat OwnFormat() const = 0;
};

class tPlxGDI32Bitmap : public tPlxGDIBitmap {
public:
  explicit tPlxGDI32Bitmap(void* AOwner = nullptr);

  void InitBitmapInfo() override;
  void UpdateRows() override;
  bool StretchDraw(tPlxDC* Canvas, int32_t TargetWidth, int32_t TargetHeight, const TRect& Src,
                   const TRect& Dest) override;
  bool Draw(tPlxDC* Canvas, int32_t X, int32_t Y, bool ATransparent) override;
  bool AssignFrom(tPlxBitmap* Source, bool PaletteOnly) override;
  int32_t StrideFor(int32_t AWidth) const override { return AWidth * 4; }
  uint16_t BitCount() const override { return 32; }

  // The bitmap's own pixels as a drawing target, top row first (the picture upright).
  // Invalid while empty; valid until the next SetSize or Clear.
  tPlxDC GetDC();

  tRGBAArrays RowTable;

protected:
  void ImportPicture(const tPlxPicture& Pic) override;
  void ExportPicture(tPlxPicture& Pic) const override;
  tPixelFormat OwnFormat() const override { return tPixelFormat::Bits32; }
};

// Common ground of the two indexed formats.
class tPlxIndexedBitmap : public tPlxGDIBitmap {
public:
  explicit tPlxIndexedBitmap(void* AOwner = nullptr) : tPlxGDIBitmap(AOwner) {}
  void UpdateRows() override;
  bool StretchDraw(tPlxDC* Canvas, int32_t TargetWidth, int32_t TargetHeight, const TRect& Src,
                   const TRect& Dest) override;
  bool AssignFrom(tPlxBitmap* Source, bool PaletteOnly) override;
  // The indexed kinds' stream: the GDI bitmap's part, then the colour table.
  bool LoadFromStream(host::tStream* Stream, const tProgressEvent& Progress) override;
  bool SaveToStream(host::tStream* Stream, const tProgressEvent& Progress) override;
  void InitBitmapInfo() override { InitIndexedInfo(); }
  virtual uint32_t Colors() const = 0;

  tByteArrays RowTable;
  uint32_t* ColorTable = nullptr;

protected:
  void InitIndexedInfo();
  void ImportPicture(const tPlxPicture& Pic) override;
  void ExportPicture(tPlxPicture& Pic) const override;
  virtual uint8_t IndexAt(const uint8_t* Row, int32_t X) const = 0;
  virtual void SetIndexAt(uint8_t* Row, int32_t X, uint8_t Index) = 0;
  // Draws with a given colour table (the transparency passes use altered copies).
  bool StretchWith(tPlxDC* Canvas, const TRect& Src, const TRect& Dest, const uint32_t* Table,
                   tRasterOp Op);
  bool StretchMaybeTransparent(tPlxDC* Canvas, const TRect& Src, const TRect& Dest,
                               bool UseTransparency);
};

class tPlxGDI8Bitmap : public tPlxIndexedBitmap {
public:
  explicit tPlxGDI8Bitmap(void* AOwner = nullptr);

  bool Draw(tPlxDC* Canvas, int32_t X, int32_t Y, bool ATransparent) override;
  // Mixes the bitmap into the target: Level 0 opaque, 255 invisible.
  bool BlendDraw(tPlxDC* Target, const TRect& Src, const TRect& Dest, uint8_t Level);
  int32_t StrideFor(int32_t AWidth) const override { return (AWidth + 3) & ~3; }
  uint16_t BitCount() const override { return 8; }
  uint32_t Colors() const override { return 256; }

  void GetPixelRGB(int32_t X, int32_t Y, uint8_t RGB[3]) const;
  uint8_t GetPixelIndex(int32_t X, int32_t Y) const { return RowTable[size_t(Y)][X]; }
  void SetPixelIndex(int32_t X, int32_t Y, uint8_t Index) { RowTable[size_t(Y)][X] = Index; }
  void AddPixelIndex(int32_t X, int32_t Y, uint8_t Delta);
  void GetPixelTriple(int32_t X, int32_t Y, uint8_t Triple[3]) const { GetPixelRGB(X, Y, Triple); }

protected:
  uint8_t IndexAt(const uint8_t* Row, int32_t X) const override { return Row[X]; }
  void SetIndexAt(uint8_t* Row, int32_t X, uint8_t Index) override { Row[X] = Index; }
  tPixelFormat OwnFormat() const override { return tPixelFormat::Bits8; }
};

class tPlxGDI4Bitmap : public tPlxIndexedBitmap {
public:
  explicit tPlxGDI4Bitmap(void* AOwner = nullptr);

  int32_t StrideFor(int32_t AWidth) const override { return (((AWidth + 1) / 2) + 3) & ~3; }
  uint16_t BitCount() const override { return 4; }
  uint32_t Colors() const override { return 16; }

  int32_t GetPaletteColor(uint8_t Index) const;
  void SetPaletteColor(uint8_t Index, int32_t Color);

protected:
  uint8_t IndexAt(const uint8_t* Row, int32_t X) const override {
    uint8_t b = Row[X >> 1];
    return (X & 1) ? (b & 15) : (b >> 4);
  }
  void SetIndexAt(uint8_t* Row, int32_t X, uint8_t Index) override {
    uint8_t& b = Row[X >> 1];
    b = (X & 1) ? uint8_t((b & 0xF0) | (Index & 15)) : uint8_t((b & 0x0F) | (Index << 4));
  }
  tPixelFormat OwnFormat() const override { return tPixelFormat::Bits4; }
};
