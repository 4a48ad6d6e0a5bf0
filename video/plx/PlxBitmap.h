#pragma once
// Bitmaps of the graphics library: pixels in memory as a bottom-up DIB with a row table,
// and the self-describing bitmap stream the state files carry.
// (A reduced set: the pixel formats the Korvet model needs, without drawing.)
#include <cstdint>
#include <vector>

#include "host/Stream.h"

enum : uint8_t {
  PLX_KIND_BITMAP = 0,
  PLX_KIND_DRAWABLE = 1,
  PLX_KIND_GDI = 2,
  PLX_KIND_GDI8 = 5,
  PLX_KIND_GDI4 = 10,
  PLX_KIND_GDI32 = 11,
};

class tPlxBitmap {
public:
  explicit tPlxBitmap(void* AOwner = nullptr) : Owner(AOwner) {}
  virtual ~tPlxBitmap() = default;
  tPlxBitmap(const tPlxBitmap&) = delete;
  tPlxBitmap& operator=(const tPlxBitmap&) = delete;

  virtual bool SetSize(int32_t AWidth, int32_t AHeight, bool ClearPixels = false, uint8_t Fill = 0);
  virtual void Clear();
  virtual bool LoadFromStream(host::tStream& Stream);
  virtual bool SaveToStream(host::tStream& Stream);
  virtual int BitsPerPixel() const = 0;

  uint8_t Kind = PLX_KIND_BITMAP;
  void* Owner = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t Stride = 0;
  uint8_t* Bits = nullptr;  // scan line 0: the bottom row of the picture
  bool Empty = true;
  bool Changed = false;
  bool Transparent = false;
  int32_t TransparentColor = 0;
  // RowTable[i] is the i-th row from the bottom.
  std::vector<uint8_t*> RowTable;

protected:
  std::vector<uint8_t> Pixels;
  void UpdateRows();
  virtual bool SaveOwnPart(host::tStream&) { return true; }
  virtual bool LoadOwnPart(host::tStream&) { return true; }
};

// 32 bits per pixel, each pixel the dword 0x00RRGGBB.
class tPlxGDI32Bitmap : public tPlxBitmap {
public:
  explicit tPlxGDI32Bitmap(void* AOwner = nullptr) : tPlxBitmap(AOwner) { Kind = PLX_KIND_GDI32; }
  int BitsPerPixel() const override { return 32; }
  uint32_t* Row(int32_t i) { return reinterpret_cast<uint32_t*>(RowTable[size_t(i)]); }
};

// 4 bits per pixel, the left pixel in the high nibble, with a 16-entry colour table.
class tPlxGDI4Bitmap : public tPlxBitmap {
public:
  explicit tPlxGDI4Bitmap(void* AOwner = nullptr) : tPlxBitmap(AOwner) { Kind = PLX_KIND_GDI4; }
  int BitsPerPixel() const override { return 4; }
  uint32_t GetPaletteColor(uint8_t Index) const { return Index < 16 ? ColorTable[Index] : 0; }
  void SetPaletteColor(uint8_t Index, uint32_t Color) {
    if (Index < 16) ColorTable[Index] = Color;
  }
  uint32_t ColorTable[16] = {};

protected:
  bool SaveOwnPart(host::tStream& S) override;
  bool LoadOwnPart(host::tStream& S) override;
};
