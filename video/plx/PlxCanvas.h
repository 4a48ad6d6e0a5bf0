#pragma once
// The drawing target a screen is presented on. (A reduced base: the run loop presents a frame
// as BeginDraw, one DrawBitmapRect of the screen bitmap over the whole canvas, EndDraw.)
#include <cstdint>

class tPlxBitmap;

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TPlxCanvas2D {
public:
  virtual ~TPlxCanvas2D() = default;
  virtual bool BeginDraw(bool Incremental) = 0;
  virtual void EndDraw() = 0;
  virtual void DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) = 0;

  int32_t Width = 0, Height = 0;
  bool Drawing = false;
};
