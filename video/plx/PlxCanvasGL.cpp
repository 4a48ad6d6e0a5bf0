/*
 * Draws lines, shapes, curves and bitmaps through OpenGL's fixed-function calls on a surface that
 * supplies the context and the function table. Attach obtains both, BeginDraw makes the context
 * current and prepares matrices and state, the primitives issue GL calls at once, and EndDraw
 * swaps the buffers. Pen, background and clip settings live in fields and are also sent to GL
 * while a drawing is open. Curves and ellipses are flattened to points before drawing.
 * DrawBitmapRect keeps its placement partly in fields and partly in GL's raster state, so code
 * that disturbs that state must clear BitmapGeometryValid.
 */
#include "video/plx/PlxCanvasGL.h"

#include <algorithm>
#include <cmath>

#include "video/plx/PlxBitmap.h"

#ifndef GL_BGRA
// Headers that stop at OpenGL 1.1 do not define this constant.
#define GL_BGRA 0x80E1
#endif

// The function list macro expands to one null test per entry, so an entry added to the list is
// checked here without further edits.
bool tPlxGLFunctions::Complete() const {
#define PLX_GL_CHECK(Name) if (!Name) return false;
  PLX_GL_FUNCTIONS(PLX_GL_CHECK)
#undef PLX_GL_CHECK
  return true;
}

namespace {

// A power of two has a single bit set: 256 & 255 is 0, while 200 & 199 is 192. Zero and negative
// values are refused first.
bool PowerOfTwo(int32_t V) { return V > 0 && (V & (V - 1)) == 0; }

// The ellipse's control points lie this share of the half axis in from the box.
constexpr double EllipseInset = 0.44771525017;

// Clips a closed polygon against a rectangle (Sutherland-Hodgman), edge by edge.
std::vector<tPlxPoint> ClipPolygon(const std::vector<tPlxPoint>& In, int32_t L, int32_t T, int32_t R,
                                   int32_t B) {
  // Doubles hold every 32-bit coordinate exactly, and differences between extreme values do not
  // overflow.
  std::vector<std::pair<double, double>> p;
  for (auto& q : In) p.push_back({double(q.X), double(q.Y)});
  // One pass cuts against one side: inside corners are kept, and a crossing point is added
  // wherever an edge changes sides. Each pass works on the result of the one before. An empty
  // polygon passes through unchanged.
  auto clip = [&](auto inside, auto cross) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < p.size(); ++i) {
      auto a = p[i], b = p[(i + 1) % p.size()];
      bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    p.swap(out);
  };
  auto atX = [](double x) {
    return [x](std::pair<double, double> a, std::pair<double, double> b) {
      // The divisor cannot be zero, because cross is called only when a and b lie on different
      // sides. For x = 0, a = (-4, 0) and b = (4, 8), t is 0.5 and the point is (0, 4).
      double t = (x - a.first) / (b.first - a.first);
      return std::make_pair(x, a.second + t * (b.second - a.second));
    };
  };
  auto atY = [](double y) {
    return [y](std::pair<double, double> a, std::pair<double, double> b) {
      double t = (y - a.second) / (b.second - a.second);
      return std::make_pair(a.first + t * (b.first - a.first), y);
    };
  };
  clip([&](auto a) { return a.first >= L; }, atX(L));
  clip([&](auto a) { return a.first <= R; }, atX(R));
  clip([&](auto a) { return a.second >= T; }, atY(T));
  clip([&](auto a) { return a.second <= B; }, atY(B));
  std::vector<tPlxPoint> out;
  for (auto& a : p) out.push_back({RoundHalfEven(a.first), RoundHalfEven(a.second)});
  return out;
}

}  // namespace

TPlxGLCanvas2D::TPlxGLCanvas2D() {
  Kind = KindGL;
  CurveQuality = 0;
}

// Detach has to run here: once the base destructor is running, virtual calls no longer reach this
// class's overrides and the context could not be released through them.
TPlxGLCanvas2D::~TPlxGLCanvas2D() { Detach(); }

// --- life cycle -------------------------------------------------------------------------

bool TPlxGLCanvas2D::Attach(tPlxSurface* AControl) {
  if (Attached) Detach();
  if (!AControl) return false;
  // Raster position and zoom belong to a GL context, so a placement remembered from an earlier one
  // means nothing in the new one.
  BitmapGeometryValid = false;
  auto* s = dynamic_cast<tPlxGLSurface*>(AControl);
  if (!s || !s->SurfaceReady() || !s->GLCreateContext()) return false;
  // The table is asked for after the context has been created. If an entry is missing, the context
  // is deleted again and the canvas stays detached.
  const tPlxGLFunctions* f = s->GLFunctions();
  if (!f || !f->Complete()) {
    s->GLDeleteContext();
    return false;
  }
  Functions = f;
  Surface = s;
  Control = AControl;
  Width = s->SurfaceWidth();
  Height = s->SurfaceHeight();
  // A size that no surface has makes the first BeginDraw run SetupFrame, even when it is
  // incremental.
  SetupWidth = SetupHeight = -1;
  Attached = true;
  return true;
}

void TPlxGLCanvas2D::ReleaseTarget() {
  if (!Attached) return;
  BitmapGeometryValid = false;
  // The pending frame must end first, since EndDraw still needs the surface, its context and the
  // function table that are dropped below.
  if (Drawing) EndDraw();
  if (Surface) Surface->GLDeleteContext();
  Surface = nullptr;
  Functions = nullptr;
  Control = nullptr;
  Attached = false;
}

bool TPlxGLCanvas2D::BeginDraw(bool Incremental) {
  // Drawings do not nest: a second BeginDraw before EndDraw is refused and the open one goes on.
  if (!Attached || Drawing || !Surface) return false;
  if (!Surface->GLMakeCurrent()) return false;
  Width = Surface->SurfaceWidth();
  Height = Surface->SurfaceHeight();
  // SetupFrame also clears the canvas. An incremental drawing at an unchanged size skips it and
  // relies on the matrices and state left in the context.
  if (Width != SetupWidth || Height != SetupHeight || !Incremental) SetupFrame();
  Drawing = true;
  return true;
}

void TPlxGLCanvas2D::SetupFrame() {
  SetupWidth = Width;
  SetupHeight = Height;
  const tPlxGLFunctions& gl = GL();
  gl.Viewport(0, 0, Width, Height);
  // Vertex (x, y) lands on window pixel (x, y) counted from the top-left corner.
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  // The translation acts on a vertex before the projection. With Height 400, y = 399 becomes 0,
  // the window's bottom edge, and y = -1 becomes -400, its top edge. A vertex y therefore marks
  // the lower edge of pixel row y, which is why filled areas are shifted up by one.
  gl.Ortho(0, Width, 0, -double(Height), -1, 1);
  gl.Translated(0, 1 - double(Height), 0);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.ShadeModel(GL_FLAT);
  gl.Disable(GL_LINE_STIPPLE);
  // GL refuses a width of 0; a pen of width 0 draws one pixel wide as on the other canvases.
  float w = float(std::max(1, RoundHalfEven(PenWidth)));
  gl.LineWidth(w);
  gl.PointSize(w);
  gl.Disable(GL_LINE_SMOOTH);
  gl.Disable(GL_POINT_SMOOTH);
  gl.Disable(GL_BLEND);
  // This must precede the clear below: glClear obeys the scissor box, so with a clip rectangle set
  // only that part is wiped.
  ApplyScissor();
  // After the swap red sits in bits 16 to 23, whereas Colour reads the unswapped value with red in
  // the lowest byte.
  TColor bg = SwapRB(ColorToRGB(BackgroundColor));
  gl.ClearColor(float((bg >> 16) & 0xFF) / 255.0f, float((bg >> 8) & 0xFF) / 255.0f,
                float(bg & 0xFF) / 255.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  Colour(PenColor);
}

void TPlxGLCanvas2D::EndDraw() {
  if (!Attached || !Drawing) return;
  GL().Finish();
  GL().Flush();
  Surface->GLSwapBuffers();
  Surface->GLDoneCurrent();
  Drawing = false;
}

// --- state ------------------------------------------------------------------------------

void TPlxGLCanvas2D::Colour(TColor C) {
  TColor c = ColorToRGB(C);
  GL().Color4ub(GLubyte(c & 0xFF), GLubyte((c >> 8) & 0xFF), GLubyte((c >> 16) & 0xFF), 255);
}

void TPlxGLCanvas2D::SetPenColor(TColor Color) {
  PenColor = Color;
  if (Drawing) Colour(Color);
}

void TPlxGLCanvas2D::SetBackgroundColor(TColor Color) {
  bool changed = Color != BackgroundColor;
  BackgroundColor = Color;
  // A new colour in the middle of a drawing clears the canvas at once and wipes what was drawn so
  // far. Setting the same colour again leaves the picture alone.
  if (!Drawing || !changed) return;
  TColor bg = SwapRB(ColorToRGB(Color));
  GL().ClearColor(float((bg >> 16) & 0xFF) / 255.0f, float((bg >> 8) & 0xFF) / 255.0f,
                  float(bg & 0xFF) / 255.0f, 1.0f);
  GL().Clear(GL_COLOR_BUFFER_BIT);
}

void TPlxGLCanvas2D::SetPenWidth(float AWidth) {
  // Written as a negated test so that NaN, which fails every comparison, also becomes 0. The
  // stored width stays within 0 to 10.
  if (!(AWidth >= 0)) AWidth = 0;
  if (AWidth > 10) AWidth = 10;
  PenWidth = AWidth;
  if (Drawing) {
    float w = float(std::max(1, RoundHalfEven(PenWidth)));
    GL().LineWidth(w);
    GL().PointSize(w);
  }
}

void TPlxGLCanvas2D::SetCurveQuality(uint8_t Level) {
  CurveQuality = Level;
  // These are limits for FlattenInto: the smaller the value, the more pieces a curve is split
  // into. A level above 3 is stored but leaves CurveStep as it was.
  static const double Steps[4] = {100, 10, 1, 0.5};
  if (Level < 4) CurveStep = Steps[Level];
}

void TPlxGLCanvas2D::SetClipRect(const TRect& R) {
  if (R.Left == R.Right || R.Top == R.Bottom) {
    ClipRect = TRect{};
  } else {
    // Window coordinates count rows from the bottom.
    NormalizeRect(TRect{R.Left, Height - R.Top, R.Right, Height - R.Bottom}, ClipRect);
  }
  if (Drawing) ApplyScissor();
}

void TPlxGLCanvas2D::ApplyScissor() {
  // An empty rectangle stands for no clipping, so the test is switched off; an enabled scissor of
  // zero size would hide everything.
  if (ClipRect.Left == ClipRect.Right || ClipRect.Top == ClipRect.Bottom) {
    GL().Disable(GL_SCISSOR_TEST);
    return;
  }
  GL().Enable(GL_SCISSOR_TEST);
  GL().Scissor(ClipRect.Left, ClipRect.Top, ClipRect.Right - ClipRect.Left, ClipRect.Bottom - ClipRect.Top);
}

// --- primitives -------------------------------------------------------------------------

void TPlxGLCanvas2D::Segment(double X1, double Y1, double X2, double Y2) {
  GL().Begin(GL_LINES);
  GL().Vertex2d(X1, Y1);
  GL().Vertex2d(X2, Y2);
  GL().End();
}

void TPlxGLCanvas2D::Strip(const std::vector<double>& XY, GLenum Mode) {
  GL().Begin(Mode);
  for (size_t i = 0; i + 1 < XY.size(); i += 2) GL().Vertex2d(XY[i], XY[i + 1]);
  GL().End();
}

void TPlxGLCanvas2D::DrawPixel(int32_t X, int32_t Y) {
  GL().Begin(GL_POINTS);
  GL().Vertex2i(X, Y);
  GL().End();
}

void TPlxGLCanvas2D::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { Segment(X1, Y1, X2, Y2); }

void TPlxGLCanvas2D::DrawLineF(double X1, double Y1, double X2, double Y2) { Segment(X1, Y1, X2, Y2); }

void TPlxGLCanvas2D::DrawLineStyled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) {
  DrawLineStyledF(Style, X1, Y1, X2, Y2);
}

void TPlxGLCanvas2D::DrawLineStyledF(uint8_t Style, double X1, double Y1, double X2, double Y2) {
  if (Style != 1 && Style != 2) {
    Segment(X1, Y1, X2, Y2);
    return;
  }
  // The gaps in white, then the pen's own part of the pattern over them.
  GL().Enable(GL_LINE_STIPPLE);
  // Patterns are read from the lowest bit, one bit per pixel. For a dash, white covers pixels 0 to
  // 11 and the pen then covers 4 to 15, leaving 4 white and 12 pen pixels in each 16. For a dot,
  // runs of 4 white and 4 pen pixels alternate.
  GL().LineStipple(1, Style == 1 ? 0x0FFF : 0x0F0F);
  Colour(0xFFFFFF);
  Segment(X1, Y1, X2, Y2);
  GL().LineStipple(1, Style == 1 ? 0xFFF0 : 0xF0F0);
  Colour(PenColor);
  Segment(X1, Y1, X2, Y2);
  GL().Disable(GL_LINE_STIPPLE);
}

void TPlxGLCanvas2D::DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  GL().PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  GL().Begin(GL_TRIANGLES);
  GL().Vertex2i(X1, Y1);
  GL().Vertex2i(X2, Y2);
  GL().Vertex2i(X3, Y3);
  GL().End();
  // Filled shapes and quads count on fill mode, so it has to be put back after the outline.
  GL().PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void TPlxGLCanvas2D::FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                  TColor Color) {
  Colour(Color);
  GL().Begin(GL_TRIANGLES);
  GL().Vertex2i(X1, Y1);
  GL().Vertex2i(X2, Y2);
  GL().Vertex2i(X3, Y3);
  GL().End();
  Colour(PenColor);
  DrawTriangle(X1, Y1, X2, Y2, X3, Y3);
}

// Corners may come in any order. A box from 10 to 20 is outlined from 10 to 19; a side of zero
// length is not shrunk, so it does not turn inside out.
void TPlxGLCanvas2D::DrawRectF(double X1, double Y1, double X2, double Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The right and bottom edges lie inside, pulled in by one.
  if (X2 > X1) X2 -= 1;
  if (Y2 > Y1) Y2 -= 1;
  Strip({X1, Y1, X2, Y1, X2, Y2, X1, Y2}, GL_LINE_LOOP);
}

void TPlxGLCanvas2D::DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { DrawRectF(X1, Y1, X2, Y2); }

void TPlxGLCanvas2D::FillRectF(TColor Color, double X1, double Y1, double X2, double Y2) {
  if (X1 > X2) std::swap(X1, X2);
  // A vertex y is the lower edge of its row, so rows 0 to 9, given as 0 and 10, need vertices at
  // -1 and 9.
  double top = std::min(Y1, Y2) - 1, bottom = std::max(Y1, Y2) - 1;
  std::vector<double> quad{X1, top, X2, top, X2, bottom, X1, bottom};
  Colour(Color);
  Strip(quad, GL_QUADS);
  if (Color != PenColor) {
    Colour(PenColor);
    Strip(quad, GL_LINE_LOOP);
  }
  Colour(PenColor);
}

void TPlxGLCanvas2D::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  FillRectF(Color, X1, Y1, X2, Y2);
}

void TPlxGLCanvas2D::DrawPolygon(const tArrayPoint& Points) {
  std::vector<double> xy;
  for (auto& p : Points) xy.insert(xy.end(), {double(p.X), double(p.Y)});
  Strip(xy, GL_LINE_LOOP);
}

// The polygon as a region of rectangles (alternate filling, sampled at pixel centres), each
// drawn as one quad: GL fills only convex polygons itself.
void TPlxGLCanvas2D::FillRegion(const std::vector<tPlxPoint>& P, TColor Color) {
  if (P.size() < 3) return;
  int64_t minY = P[0].Y, maxY = P[0].Y;
  for (auto& p : P) minY = std::min<int64_t>(minY, p.Y), maxY = std::max<int64_t>(maxY, p.Y);
  // Rows outside the canvas cannot be seen: a wild coordinate never becomes a long loop.
  minY = std::max<int64_t>(minY, -1);
  // The last pass, at y = maxY, has no spans and only flushes the rectangles still open. If the
  // polygon lies wholly above or below the canvas, minY exceeds maxY and the loop does not run.
  maxY = std::min<int64_t>(maxY, int64_t(Height) + 1);
  Colour(Color);
  GL().Begin(GL_QUADS);
  std::vector<std::pair<int32_t, int32_t>> prev, cur;
  int64_t prevTop = minY;
  // Emits the spans held in prev as quads from prevTop down to bottom. Rows with equal spans are
  // merged: a box 4 wide and 3 high yields one quad, not three.
  auto flush = [&](int64_t bottom) {
    for (auto& s : prev) {
      GL().Vertex2d(s.first, double(prevTop) - 1);
      GL().Vertex2d(s.second, double(prevTop) - 1);
      GL().Vertex2d(s.second, double(bottom) - 1);
      GL().Vertex2d(s.first, double(bottom) - 1);
    }
  };
  std::vector<double> xs;
  for (int64_t y = minY; y <= maxY; ++y) {
    cur.clear();
    if (y < maxY) {
      double yc = double(y) + 0.5;
      xs.clear();
      for (size_t i = 0; i < P.size(); ++i) {
        const tPlxPoint& a = P[i];
        const tPlxPoint& b = P[(i + 1) % P.size()];
        // Corners have whole coordinates and yc ends in .5, so no corner lies on the sampling
        // line. Horizontal edges drop out, the division is never by zero, and crossings come in
        // pairs.
        if ((a.Y <= yc) == (b.Y <= yc)) continue;
        // Coordinates may span the whole int range: subtract in double.
        xs.push_back(a.X + (yc - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // A pixel belongs to the span if its centre does: crossings at 2.3 and 5.6 give 2 and 6,
        // so pixels 2 to 5 are filled. The clamp keeps the values in range for the conversion to
        // int32_t.
        double l = std::clamp(std::ceil(xs[i] - 0.5), -2.0, double(Width) + 2);
        double r = std::clamp(std::ceil(xs[i + 1] - 0.5), -2.0, double(Width) + 2);
        if (r > l) cur.push_back({int32_t(l), int32_t(r)});
      }
    }
    if (cur != prev) {
      flush(y);
      prev = cur;
      prevTop = y;
    }
  }
  GL().End();
  Colour(PenColor);
}

void TPlxGLCanvas2D::FillPolygon(const tArrayPoint& Points, bool Outline, TColor Color) {
  if (Points.size() < 3) return;
  FillRegion(Points, Color);
  if (Outline) DrawPolygon(Points);
}

// Splits the curve in half until a piece is flat enough, then appends only its end point; the
// caller must have put the start point into Out.
void TPlxGLCanvas2D::FlattenInto(const double P[8], double Limit, std::vector<double>& Out, int Depth) const {
  // How far the control points stand off the chord: zero for a straight segment.
  double dx = P[6] - P[0], dy = P[7] - P[1];
  double d1 = std::fabs((P[2] - P[0]) * dy - (P[3] - P[1]) * dx);
  double d2 = std::fabs((P[4] - P[0]) * dy - (P[5] - P[1]) * dx);
  double m = d1 + d2;
  // m is offset times chord length and Limit applies to its square. A chord of 100 with both
  // control points 1 away gives m = 200, so 40000 is compared. The depth cap allows at most 65536
  // pieces, and a non-finite m stops at once instead of recursing to the cap.
  if (m * m < Limit || Depth >= 16 || !std::isfinite(m)) {
    Out.push_back(P[6]);
    Out.push_back(P[7]);
    return;
  }
  double a[8], b[8];
  // Repeated midpoints (de Casteljau at one half) give the control points of both halves, which
  // share the point (xm, ym).
  double x01 = (P[0] + P[2]) / 2, y01 = (P[1] + P[3]) / 2, x12 = (P[2] + P[4]) / 2, y12 = (P[3] + P[5]) / 2,
         x23 = (P[4] + P[6]) / 2, y23 = (P[5] + P[7]) / 2;
  double x012 = (x01 + x12) / 2, y012 = (y01 + y12) / 2, x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
  double xm = (x012 + x123) / 2, ym = (y012 + y123) / 2;
  a[0] = P[0], a[1] = P[1], a[2] = x01, a[3] = y01, a[4] = x012, a[5] = y012, a[6] = xm, a[7] = ym;
  b[0] = xm, b[1] = ym, b[2] = x123, b[3] = y123, b[4] = x23, b[5] = y23, b[6] = P[6], b[7] = P[7];
  FlattenInto(a, Limit, Out, Depth + 1);
  FlattenInto(b, Limit, Out, Depth + 1);
}

void TPlxGLCanvas2D::DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                int32_t X4, int32_t Y4) {
  double p[8] = {double(X1), double(Y1), double(X2), double(Y2), double(X3), double(Y3), double(X4), double(Y4)};
  std::vector<double> xy{p[0], p[1]};
  FlattenInto(p, CurveStep, xy, 0);
  Strip(xy, GL_LINE_STRIP);
}

void TPlxGLCanvas2D::DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                 double Y4) {
  double p[8] = {X1, Y1, X2, Y2, X3, Y3, X4, Y4};
  std::vector<double> xy{p[0], p[1]};
  // The limit here is fixed, so SetCurveQuality has no effect on this method.
  FlattenInto(p, 10, xy, 0);
  Strip(xy, GL_LINE_STRIP);
}

void TPlxGLCanvas2D::DrawPolyBezier(const tPlxPoint* Points, int32_t Count) {
  // Neighbouring segments share an end point, so valid counts are 4, 7, 10 and so on; with another
  // count nothing is drawn.
  if (!Points || Count < 4 || (Count - 1) % 3 != 0) return;
  std::vector<double> xy{double(Points[0].X), double(Points[0].Y)};
  for (int32_t i = 0; i + 3 < Count; i += 3) {
    double p[8];
    for (int k = 0; k < 4; ++k) p[2 * k] = Points[i + k].X, p[2 * k + 1] = Points[i + k].Y;
    FlattenInto(p, CurveStep, xy, 0);
  }
  Strip(xy, GL_LINE_STRIP);
}

void TPlxGLCanvas2D::FillBezier(const tArrayPoint& Points, bool Outline, TColor Color) {
  if (Points.size() < 4) return;
  std::vector<double> xy{double(Points[0].X), double(Points[0].Y)};
  // Points that do not complete a segment are ignored: of 9 points, 0 to 6 form two segments and
  // the last two are unused.
  for (size_t i = 0; i + 3 < Points.size(); i += 3) {
    double p[8];
    for (int k = 0; k < 4; ++k) p[2 * k] = Points[i + k].X, p[2 * k + 1] = Points[i + k].Y;
    FlattenInto(p, CurveStep, xy, 0);
  }
  std::vector<tPlxPoint> path;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) path.push_back({RoundHalfEven(xy[i]), RoundHalfEven(xy[i + 1])});
  // Clipping adds edges along the clip rectangle, and the outline would trace them too. The margin
  // keeps them out of sight: a pen 3 wide gets a margin of 4.
  int32_t margin = 1;
  if (Outline) margin = PenWidth < 1 ? 2 : int32_t(std::ceil(PenWidth)) + 1;
  FillPolygon(ClipPolygon(path, -margin, -margin, Width + margin, Height + margin), Outline, Color);
}

// Four cubic segments (13 points) round the box.
std::vector<double> TPlxGLCanvas2D::EllipsePath(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRect r;
  NormalizeRect(TRect{X1, Y1, X2, Y2}, r);
  double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
  double cx = (l + rr) / 2, cy = (t + b) / 2;
  // In a box 100 wide ix is about 22.4, the usual cubic approximation of a quarter ellipse.
  double ix = EllipseInset * (rr - l) / 2, iy = EllipseInset * (b - t) / 2;
  const double pts[13][2] = {{rr, cy}, {rr, b - iy}, {rr - ix, b}, {cx, b}, {l + ix, b}, {l, b - iy}, {l, cy},
                             {l, t + iy}, {l + ix, t}, {cx, t}, {rr - ix, t}, {rr, t + iy}, {rr, cy}};
  std::vector<double> xy{pts[0][0], pts[0][1]};
  for (int s = 0; s < 4; ++s) {
    double p[8];
    // Segments start at points 0, 3, 6 and 9, each at the end of the one before. Point 12 repeats
    // point 0, so a plain line strip closes the outline.
    for (int k = 0; k < 4; ++k) p[2 * k] = pts[3 * s + k][0], p[2 * k + 1] = pts[3 * s + k][1];
    FlattenInto(p, CurveStep, xy, 0);
  }
  return xy;
}

void TPlxGLCanvas2D::DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Strip(EllipsePath(X1, Y1, X2, Y2), GL_LINE_STRIP);
}

void TPlxGLCanvas2D::FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  std::vector<double> xy = EllipsePath(X1, Y1, X2, Y2);
  Colour(Color);
  // An ellipse is convex, so GL can fill it as a single polygon without FillRegion.
  Strip(xy, GL_POLYGON);
  Colour(PenColor);
  Strip(xy, GL_LINE_STRIP);
}

// --- pictures and bitmaps ---------------------------------------------------------------

void TPlxGLCanvas2D::DrawGraphic(int32_t, int32_t, const tPlxPicture* Graphic) {
  // The position arguments are unused. A picture is skipped unless both sides are powers of two
  // and it holds enough pixels.
  if (!Graphic || !PowerOfTwo(Graphic->Width) || !PowerOfTwo(Graphic->Height) ||
      Graphic->Pixels.size() < size_t(Graphic->Width) * size_t(Graphic->Height))
    return;
  // Our pictures keep the top row first: drawn downwards from the top-left corner.
  static const GLubyte Empty[1] = {0};
  GL().RasterPos2i(0, 0);
  // The raster position for (0, 0) is the lower edge of the top row; the one-pixel bitmap moves it
  // up by one, to the window's top edge. The negative zoom then draws downwards from there.
  GL().Bitmap(1, 1, 0, 0, 0, 1, Empty);
  GL().PixelZoom(1, -1);
  GL().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  GL().PixelStorei(GL_UNPACK_ROW_LENGTH, Graphic->Width);
  GL().DrawPixels(Graphic->Width, Graphic->Height, GL_BGRA, GL_UNSIGNED_BYTE, Graphic->Pixels.data());
  // The next bitmap sets its geometry again.
  BitmapGeometryValid = false;
}

void TPlxGLCanvas2D::StretchDrawGraphic(const tPlxPicture*) {}

void TPlxGLCanvas2D::DrawBitmap(tPlxBitmap*) {}

// Converts a KindGDI4 bitmap into a 32-bit one whose sides are rounded up to powers of two, as
// DrawBitmapRect requires. The canvas owns the result, and the next call overwrites it.
tPlxGDI32Bitmap* TPlxGLCanvas2D::Expand(tPlxGDI4Bitmap* Bitmap) {
  if (Bitmap->Empty) return nullptr;
  auto up = [](int32_t v) {
    int32_t p = 1;
    while (p < v) p *= 2;
    return p;
  };
  const int32_t w = Bitmap->Width, h = Bitmap->Height, W = up(w), H = up(h);
  if (!Expanded) Expanded = std::make_unique<tPlxGDI32Bitmap>();
  if (!Expanded->SetSize(W, H, false, 0)) return nullptr;
  tPlxDC dc = Expanded->GetDC();
  // The target counts rows from the top: the lowest h rows are H - h to H - 1.
  if (!Bitmap->StretchDraw(&dc, W, H, TRect{0, 0, w - 1, h - 1}, TRect{0, H - h, w - 1, H - 1})) return nullptr;
  return Expanded.get();
}

void TPlxGLCanvas2D::DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) {
  if (!Drawing || !Bitmap) return;
  if (Bitmap->Kind == tPlxBitmap::KindGDI4) {
    auto* four = dynamic_cast<tPlxGDI4Bitmap*>(Bitmap);
    Bitmap = four ? Expand(four) : nullptr;
    if (!Bitmap) return;
  }
  if (Bitmap->Kind != tPlxBitmap::KindGDI32) return;
  auto* bmp = dynamic_cast<tPlxGDI32Bitmap*>(Bitmap);
  if (!bmp) return;
  const int32_t bw = bmp->Width, bh = bmp->Height;
  // Only the placement is cached; the pixels are sent on every call. This works because
  // glDrawPixels leaves the raster position and zoom untouched.
  bool same = BitmapGeometryValid && CachedBitmapWidth == uint16_t(bw) && CachedBitmapHeight == uint16_t(bh) &&
              CachedSrc == Src && CachedDest == Dest;
  if (!same) {
    // A new placement may cover less than the old one, so the whole canvas is cleared of its
    // remains, along with anything else drawn in this frame.
    GL().Clear(GL_COLOR_BUFFER_BIT);
    CachedBitmapWidth = uint16_t(bw);
    CachedBitmapHeight = uint16_t(bh);
    CachedSrc = Src;
    CachedDest = Dest;
    BitmapGeometryValid = true;
    // Stays false if one of the returns below is taken, so later calls with the same geometry stop
    // early without repeating the work.
    CachedDrawable = false;
    GLint maxSide = 0;
    GL().GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (!PowerOfTwo(bw) || !PowerOfTwo(bh) || bw > maxSide || bh > maxSide) return;
    TRect s, d;
    NormalizeRect(Src, s);
    NormalizeRect(Dest, d);
    // Canvas -> bitmap for the visible part, bitmap -> canvas (whole pixels) for the zoom.
    auto toSrc = [](double v, int32_t d0, int32_t d1, int32_t s0, int32_t s1) {
      return d1 != d0 ? (v - d0) * double(s1 - s0) / double(d1 - d0) + s0 : double(s0);
    };
    auto toDest = [](int32_t v, int32_t d0, int32_t d1, int32_t s0, int32_t s1) {
      return s1 != s0 ? RoundHalfEven(double(v - s0) * double(d1 - d0) / double(s1 - s0) + d0) : d0;
    };
    double x0 = toSrc(0, d.Left, d.Right, s.Left, s.Right), x1 = toSrc(Width - 1, d.Left, d.Right, s.Left, s.Right);
    double y0 = toSrc(0, d.Top, d.Bottom, s.Top, s.Bottom), y1 = toSrc(Height - 1, d.Top, d.Bottom, s.Top, s.Bottom);
    double fi = std::floor(std::min(x0, x1)), fm = std::ceil(std::max(x0, x1));
    double fj = std::floor(std::min(y0, y1)), fk = std::ceil(std::max(y0, y1));
    if (!(fm >= 0 && fi <= bw - 1 && fk >= 0 && fj <= bh - 1)) return;
    // Limits the visible part to columns and rows the bitmap has, since these indices address its
    // pixels below.
    int32_t I = int32_t(std::max(fi, 0.0)), M = int32_t(std::min(fm, double(bw - 1)));
    int32_t J = int32_t(std::max(fj, 0.0)), K = int32_t(std::min(fk, double(bh - 1)));
    // For Src columns 0 to 639, Dest 0 to 1279 and a canvas 1280 wide, I = 0 and M = 639 map to 0
    // and 1279, and ZoomX is 1278 / 639 = 2.
    int32_t xi = toDest(I, d.Left, d.Right, s.Left, s.Right), xm = toDest(M, d.Left, d.Right, s.Left, s.Right);
    int32_t yj = toDest(J, d.Top, d.Bottom, s.Top, s.Bottom), yk = toDest(K, d.Top, d.Bottom, s.Top, s.Bottom);
    // One column or row: the rectangles' own scale.
    ZoomX = M > I ? double(xm - xi - 1) / (M - I) : double(d.Right - d.Left + 1) / (s.Right - s.Left + 1);
    ZoomY = K > J ? double(yk - yj - 1) / (K - J) : double(d.Bottom - d.Top + 1) / (s.Bottom - s.Top + 1);
    // The raster position may lie outside the viewport: set inside, then moved there.
    static const GLubyte Empty[1] = {0};
    RasterX = xi;
    RasterY = yk;
    GL().RasterPos2i(0, 0);
    // The move counts upwards, hence the minus sign. With Height 800 and yk = 799, the position
    // goes from 799 down to 0, the bottom of the window.
    GL().Bitmap(1, 1, 0, 0, GLfloat(xi), GLfloat(-yk), Empty);
    GL().PixelZoom(GLfloat(ZoomX), GLfloat(ZoomY));
    GL().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With the full row length set, GL can take a part of each row: it steps bw pixels from one
    // row to the next, so the rows must lie one after another in memory.
    GL().PixelStorei(GL_UNPACK_ROW_LENGTH, bw);
    DrawFirstColumn = I;
    DrawFirstRow = J;
    DrawLastColumn = M;
    DrawLastRow = K;
    CachedDrawable = true;
  }
  // The bitmap may be another object of the same size as the one that set the geometry, so its row
  // table is checked on each call.
  if (!CachedDrawable || size_t(DrawLastRow) >= bmp->RowTable.size()) return;
  // Row J is the lowest drawn; glDrawPixels fills upwards, so the picture stands upright.
  GL().DrawPixels(DrawLastColumn - DrawFirstColumn + 1, DrawLastRow - DrawFirstRow + 1, GL_BGRA,
                  GL_UNSIGNED_BYTE, bmp->RowTable[size_t(DrawFirstRow)] + DrawFirstColumn);
}
