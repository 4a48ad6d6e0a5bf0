#pragma once
// The OpenGL canvas: draws through OpenGL 1.1 on a surface of the window that owns a
// double-buffered GL context. The origin is the top-left corner and y grows downwards; the
// screen bitmap goes up with one glDrawPixels and a pixel zoom, and each frame is shown by
// swapping (handing the finished frame to the window).
//
// The library does not link OpenGL: the surface hands over the GL entry points it resolved
// in its own context, so the canvas runs wherever the window layer found a GL, and tests
// give it a table of their own.
#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "video/plx/PlxCanvas2D.h"

class tPlxGDI4Bitmap;
class tPlxGDI32Bitmap;

// The GL 1.1 entry points the canvas calls.
#define PLX_GL_FUNCTIONS(X)                                                                    \
  X(Viewport) X(MatrixMode) X(LoadIdentity) X(Ortho) X(Translated) X(ShadeModel) X(Enable)     \
  X(Disable) X(LineWidth) X(PointSize) X(ClearColor) X(Clear) X(Color4ub) X(Finish) X(Flush)   \
  X(Bitmap) X(RasterPos2i) X(PixelZoom) X(PixelStorei) X(DrawPixels) X(GetIntegerv)            \
  X(Scissor) X(LineStipple) X(Begin) X(End) X(Vertex2i) X(Vertex2d) X(PolygonMode)

struct tPlxGLFunctions {
#define PLX_GL_FIELD(Name) decltype(&::gl##Name) Name = nullptr;
  PLX_GL_FUNCTIONS(PLX_GL_FIELD)
#undef PLX_GL_FIELD
  // Every entry point is there.
  bool Complete() const;
};

// A window surface with a GL context. Its size is in the context's pixels.
class tPlxGLSurface : public tPlxSurface {
public:
  // A GL surface has no pixels of its own to hand out.
  bool OpenPixels(tPlxDC& DC) override {
    DC = tPlxDC{};
    return false;
  }
  void ClosePixels() override {}
  // Makes sure the context exists; False when OpenGL cannot start on this surface.
  virtual bool GLCreateContext() = 0;
  virtual void GLDeleteContext() {}
  virtual bool GLMakeCurrent() = 0;
  virtual void GLDoneCurrent() = 0;
  // The frame drawn since the last swap is complete: show it.
  virtual void GLSwapBuffers() = 0;
  // The entry points, resolved in the context; valid once GLCreateContext succeeded.
  virtual const tPlxGLFunctions* GLFunctions() const = 0;
};

class TPlxGLCanvas2D : public TPlxCanvas2D {
public:
  TPlxGLCanvas2D();
  ~TPlxGLCanvas2D() override;

  void SetPenColor(TColor Color) override;
  void SetBackgroundColor(TColor Color) override;
  void SetPenWidth(float AWidth) override;
  // The scissor box; a degenerate rectangle switches it off.
  void SetClipRect(const TRect& R) override;
  void SetCurveQuality(uint8_t Level) override;
  tPlxDC* GetDC() override { return nullptr; }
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
  // Only a 32-bit picture with power-of-two sides, unscaled at the top-left corner.
  void DrawGraphic(int32_t X, int32_t Y, const tPlxPicture* Graphic) override;
  // Not offered by this canvas (nothing calls them on it): they draw nothing.
  void StretchDrawGraphic(const tPlxPicture* Graphic) override;
  void DrawBitmap(tPlxBitmap* Bitmap) override;
  // Only a 32-bit bitmap with power-of-two sides within the GL's texture size is drawn. A
  // 4-bit bitmap (the MSX's and the Spectrum's screens) is first expanded into a 32-bit one
  // with power-of-two sides, the picture in its lowest rows, so Src addresses it unchanged.
  void DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) override;

  tPlxGLSurface* Surface = nullptr;
  double CurveStep = 100;
  bool BitmapGeometryValid = false;
  TRect CachedSrc, CachedDest;
  uint16_t CachedBitmapWidth = 0, CachedBitmapHeight = 0;
  int32_t DrawFirstColumn = 0, DrawFirstRow = 0, DrawLastColumn = -1, DrawLastRow = -1;
  // The cached geometry draws something (the bitmap fits and the rectangles meet it).
  bool CachedDrawable = false;
  // The zoom and raster position the cached geometry set (tests read them).
  double ZoomX = 1, ZoomY = 1;
  int32_t RasterX = 0, RasterY = 0;

private:
  const tPlxGLFunctions& GL() const { return *Functions; }
  void Colour(TColor C);
  void SetupFrame();
  void ApplyScissor();
  void Segment(double X1, double Y1, double X2, double Y2);
  // Appends the end points of the flattened cubic to Out (the start point not included).
  void FlattenInto(const double P[8], double Limit, std::vector<double>& Out, int Depth) const;
  void Strip(const std::vector<double>& XY, GLenum Mode);
  void FillRegion(const std::vector<tPlxPoint>& P, TColor Color);
  std::vector<double> EllipsePath(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

  const tPlxGLFunctions* Functions = nullptr;
  int32_t SetupWidth = -1, SetupHeight = -1;
  // The last 4-bit bitmap drawn, expanded; nullptr when it cannot be.
  tPlxGDI32Bitmap* Expand(tPlxGDI4Bitmap* Bitmap);
  std::unique_ptr<tPlxGDI32Bitmap> Expanded;
};
