#pragma once
// Driving a PC video adapter from the tests as a guest would: by port number, as the PC
// model routes the ports, and looking at its frame as a picture (a PNG of Width x Height,
// the adapter's lowest bitmap rows turned upright) that can be compared with a golden file
// or written out to be looked at.
#include <cstdint>
#include <memory>
#include <string>

#include "machine/EmuKorvetData.h"
#include "video/VID.h"
#include "video/plx/PlxBitmap.h"

namespace videotest {

inline uint8_t PortIn(tVID_PC_STD& V, uint16_t Port, int64_t Now = 0) {
  switch (Port) {
    case 0x3B4: case 0x3D4: return V.ReadCRTCIndex();
    case 0x3B5: case 0x3D5: return V.ReadCRTCData();
    case 0x3BA: case 0x3DA: return V.ReadStatus(Now);
    case 0x3C0: return V.ReadAttrIndex();
    case 0x3C1: return V.ReadAttrData();
    case 0x3C2: return V.Read3C2();
    case 0x3C3: return V.Read3C3();
    case 0x3C4: return V.ReadSeqIndex();
    case 0x3C5: return V.ReadSeqData();
    case 0x3C7: return V.ReadDACReadIndex();
    case 0x3C8: return V.ReadDACWriteIndex();
    case 0x3C9: return V.ReadDACData();
    case 0x3CA: return V.Read3CA();
    case 0x3CC: return V.Read3CC();
    case 0x3CE: return V.ReadGCIndex();
    case 0x3CF: return V.ReadGCData();
    case 0x3D8: return V.Read3D8();
    case 0x3D9: return V.Read3D9();
    case 0x3DB: return V.Read3DB();
    case 0x3DC: return V.Read3DC();
    default: return 0xFF;
  }
}

inline void PortOut(tVID_PC_STD& V, uint16_t Port, uint8_t Value) {
  switch (Port) {
    case 0x3B4: case 0x3D4: V.WriteCRTCIndex(Value); break;
    case 0x3B5: case 0x3D5: V.WriteCRTCData(Value); break;
    case 0x3BA: case 0x3DA: V.WriteStatus(Value); break;
    case 0x3C0: V.WriteAttr(Value); break;
    case 0x3C1: V.WriteAttrData(Value); break;
    case 0x3C2: V.Write3C2(Value); break;
    case 0x3C3: V.Write3C3(Value); break;
    case 0x3C4: V.WriteSeqIndex(Value); break;
    case 0x3C5: V.WriteSeqData(Value); break;
    case 0x3C7: V.WriteDACReadIndex(Value); break;
    case 0x3C8: V.WriteDACWriteIndex(Value); break;
    case 0x3C9: V.WriteDACData(Value); break;
    case 0x3CA: V.Write3CA(Value); break;
    case 0x3CC: V.Write3CC(Value); break;
    case 0x3CE: V.WriteGCIndex(Value); break;
    case 0x3CF: V.WriteGCData(Value); break;
    case 0x3D8: V.Write3D8(Value); break;
    case 0x3D9: V.Write3D9(Value); break;
    case 0x3DB: V.Write3DB(Value); break;
    case 0x3DC: V.Write3DC(Value); break;
    default: break;
  }
}

// An indexed register: the index to Port, the value to Port + 1.
inline void PortOutIndexed(tVID_PC_STD& V, uint16_t Port, uint8_t Index, uint8_t Value) {
  PortOut(V, Port, Index);
  PortOut(V, uint16_t(Port + 1), Value);
}

// The PC's 8 x 8 ROM font, glyphs 0-127 and 128-255 as the model hands them over.
inline const uint8_t* FontLo() { return PCFont8x8; }
inline const uint8_t* FontHi() { return PCFont8x8 + 1024; }

// Renders a frame as the model does at a frame end; the bitmap persists between calls.
inline bool Render(tVID& V, std::unique_ptr<tPlxBitmap>& Bitmap, bool WithFont = true) {
  return V.RenderFrame(Bitmap, WithFont ? FontLo() : nullptr, WithFont ? FontHi() : nullptr);
}

inline tPlxGDI32Bitmap& As32(std::unique_ptr<tPlxBitmap>& Bitmap) { return static_cast<tPlxGDI32Bitmap&>(*Bitmap); }

// Picture pixel (x, y), y = 0 at the top, of a bitmap the adapter drew Height rows into.
inline uint32_t PixelAt(tPlxBitmap& Bitmap, int Height, int X, int Y) {
  return static_cast<tPlxGDI32Bitmap&>(Bitmap).RowTable[size_t(Height - 1 - Y)][X];
}

// The picture alone, Width x Height, as a bitmap of its own.
inline std::unique_ptr<tPlxGDI32Bitmap> Picture(tVID& V, tPlxBitmap& Bitmap) {
  const int w = V.ModeInfo.Width, h = V.ModeInfo.Height;
  auto pic = std::make_unique<tPlxGDI32Bitmap>();
  pic->SetSize(w, h, true, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pic->RowTable[size_t(h - 1 - y)][x] = PixelAt(Bitmap, h, x, y);
  return pic;
}

}  // namespace videotest
