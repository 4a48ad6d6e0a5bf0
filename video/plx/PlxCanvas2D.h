#pragma once
// Canvases: 2-D drawing targets bound to one surface of the window (the screen panel, the
// keyboard panel). A frame is BeginDraw, drawing, EndDraw; the emulated screen is presented
// as one DrawBitmapRect of the screen bitmap over the whole canvas.
//
// The window layer implements tPlxSurface. The window system paints only when it wants to,
// so a surface keeps its own 32-bit pixels: canvases draw into them (straight, or from an
// off-screen image at EndDraw) and the surface repaints from them in its paint event.
#include <cstdint>
#include <vector>

#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCommon.h"

class tPlxSurface {
public:
  virtual ~tPlxSurface() = default;
  virtual int32_t SurfaceWidth() const = 0;
  virtual int32_t SurfaceHeight() const = 0;
  // Whether the surface can be drawn on now (a window that exists).
  virtual bool SurfaceReady() const { return true; }
  // Opens the surface's pixels for drawing: 32-bit 0x00RRGGBB, top row first, exactly
  // SurfaceWidth x SurfaceHeight (the surface reallocates them after a resize). False when
  // the surface cannot be drawn on.
  virtual bool OpenPixels(tPlxDC& DC) = 0;
  // Ends drawing begun with OpenPixels: the pixels are complete and the surface asks the
  // window system to repaint from them.
  virtual void ClosePixels() = 0;
};

class TPlxCanvas2D {
public:
  static constexpr uint8_t KindGDI = 0, KindBMP = 1, KindGL = 2;

  TPlxCanvas2D();
  virtual ~TPlxCanvas2D();
  TPlxCanvas2D(const TPlxCanvas2D&) = delete;
  TPlxCanvas2D& operator=(const TPlxCanvas2D&) = delete;

  virtual void SetPenColor(TColor Color) = 0;
  virtual void SetBackgroundColor(TColor Color) = 0;
  virtual void SetPenWidth(float AWidth) = 0;
  // Ends a pending drawing, releases the target and leaves the canvas detached.
  virtual void Detach();
  // A degenerate rectangle (Left = Right or Top = Bottom) removes clipping.
  virtual void SetClipRect(const TRect& R) = 0;
  virtual void SetCurveQuality(uint8_t /*Level*/) {}
  // The pixels the primitives draw on; valid between BeginDraw and EndDraw.
  virtual tPlxDC* GetDC() { return &Canvas; }
  virtual bool Attach(tPlxSurface* AControl) = 0;
  virtual void ReleaseTarget() = 0;
  virtual bool BeginDraw(bool Incremental) = 0;
  virtual void EndDraw() = 0;
  virtual void Refresh();

  virtual void DrawPixel(int32_t X, int32_t Y) = 0;
  virtual void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void DrawLineStyled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) = 0;
  virtual void DrawLineF(double X1, double Y1, double X2, double Y2) = 0;
  virtual void DrawLineStyledF(uint8_t Style, double X1, double Y1, double X2, double Y2) = 0;
  virtual void DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) = 0;
  virtual void FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                            TColor Color) = 0;
  virtual void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) = 0;
  virtual void DrawRectF(double X1, double Y1, double X2, double Y2) = 0;
  virtual void FillRectF(TColor Color, double X1, double Y1, double X2, double Y2) = 0;
  virtual void DrawPolygon(const tArrayPoint& Points) = 0;
  virtual void FillPolygon(const tArrayPoint& Points, bool Outline, TColor Color) = 0;
  virtual void FillBezier(const tArrayPoint& Points, bool Outline, TColor Color) = 0;
  virtual void DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) = 0;
  virtual void DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                           double X4, double Y4) = 0;
  virtual void DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                          int32_t X4, int32_t Y4) = 0;
  virtual void DrawPolyBezier(const tPlxPoint* Points, int32_t Count) = 0;
  virtual void DrawGraphic(int32_t X, int32_t Y, const tPlxPicture* Graphic) = 0;
  virtual void StretchDrawGraphic(const tPlxPicture* Graphic) = 0;
  virtual void DrawBitmap(tPlxBitmap* Bitmap) = 0;
  // Src counts rows from the bottom of the bitmap; both rectangles have inclusive corners.
  virtual void DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) = 0;

  tPlxSurface* Control = nullptr;
  tPlxDC Canvas;
  TColor PenColor = 0;
  TColor BackgroundColor = 0xFFFFFF;
  float PenWidth = 1.0f;
  bool Attached = false;
  bool Drawing = false;
  int32_t Width = 0, Height = 0;
  uint8_t Kind = KindGDI;
  TRect ClipRect;
  uint8_t CurveQuality = 3;
};

// Draws straight into the surface's pixels.
class TPlxGDICanvas2D : public TPlxCanvas2D {
public:
  TPlxGDICanvas2D();
  ~TPlxGDICanvas2D() override;

  void SetPenColor(TColor Color) override;
  void SetBackgroundColor(TColor Color) override;
  void SetPenWidth(float AWidth) override;
  void SetClipRect(const TRect& R) override;
  bool Attach(tPlxSurface* AControl) override;
  void ReleaseTarget() override;
  bool BeginDraw(bool Incremental) override;
  void EndDraw() override;

  void DrawPixel(int32_t X, int32_t Y) override;
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void DrawLineStyled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) override;
  void DrawLineF(double X1, double Y1, double X2, double Y2) override;
  void DrawLineStyledF(uint8_t Style, double X1, double Y1, double X2, double Y2) override;
  void DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) override;
  void FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    TColor Color) override;
  void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) override;
  void DrawRectF(double X1, double Y1, double X2, double Y2) override;
  void FillRectF(TColor Color, double X1, double Y1, double X2, double Y2) override;
  void DrawPolygon(const tArrayPoint& Points) override;
  void FillPolygon(const tArrayPoint& Points, bool Outline, TColor Color) override;
  void FillBezier(const tArrayPoint& Points, bool Outline, TColor Color) override;
  void DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) override;
  void DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                   double Y4) override;
  void DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                  int32_t X4, int32_t Y4) override;
  void DrawPolyBezier(const tPlxPoint* Points, int32_t Count) override;
  void DrawGraphic(int32_t X, int32_t Y, const tPlxPicture* Graphic) override;
  void StretchDrawGraphic(const tPlxPicture* Graphic) override;
  void DrawBitmap(tPlxBitmap* Bitmap) override;
  void DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) override;

  // The pen style of the lines: 0 solid, 1 dash, 2 dot.
  uint8_t PenStyle = 0;

protected:
  // Where the frame's pixels come from: the surface itself, or the off-screen image.
  virtual bool AcquirePixels();
  virtual void ReleasePixels();
  void ApplyClip();
  uint32_t Pixel(TColor C) const;
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool LastPixel);
  void Polyline(const std::vector<tPlxPoint>& P, bool Closed);
  void FillPoly(const std::vector<tPlxPoint>& P, TColor Color);
  void FillSpan(int32_t X0, int32_t X1, int32_t Y, uint32_t C);
  void Plot(int32_t X, int32_t Y, uint32_t C);
  void StretchPicture(const tPlxPicture& G, int32_t X, int32_t Y, int32_t W, int32_t H);
  static void FlattenBezier(const tPlxPoint* P, std::vector<tPlxPoint>& Out);

  bool PixelsOpen = false;
  uint32_t PenStep = 0;  // position along a styled line
};

// Draws into an off-screen image of the surface's size and copies it to the surface at the
// end of each drawing.
class TPlxBMPCanvas2D : public TPlxGDICanvas2D {
public:
  TPlxBMPCanvas2D();
  ~TPlxBMPCanvas2D() override;

  bool Attach(tPlxSurface* AControl) override;
  void ReleaseTarget() override;
  bool BeginDraw(bool Incremental) override;
  void EndDraw() override;

  std::vector<uint32_t> OffscreenBitmap;
  tPlxSurface* TargetCanvas = nullptr;

protected:
  bool AcquirePixels() override { return Canvas.Valid() || Width == 0 || Height == 0; }
  void ReleasePixels() override {}
  bool ResizeImage(int32_t W, int32_t H);
};
