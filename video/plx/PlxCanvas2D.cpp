/*
 * Draws lines, shapes, curves, pictures and bitmaps in software as 32-bit pixels into Canvas,
 * which describes the target memory. One class draws straight into the pixels that an attached
 * surface lends it between BeginDraw and EndDraw; the other draws into an image of its own and
 * copies that to the surface in EndDraw. The order of calls is Attach, BeginDraw, drawing,
 * EndDraw, Detach. Shapes break down into Line, FillPoly and FillSpan, which keep to
 * Canvas.Bounds(), so callers may pass coordinates outside the target. ClipRect outlives a single
 * frame and is copied into Canvas whenever that is set up again.
 */
#include "video/plx/PlxCanvas2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------
// TPlxCanvas2D

TPlxCanvas2D::TPlxCanvas2D() = default;

TPlxCanvas2D::~TPlxCanvas2D() = default;

// An open frame has to end while Control is still set, or the surface's pixels would not be
// closed. ReleaseTarget returns early unless Attached is set, so the flag is cleared after it. A
// second call finds nothing left to release.
void TPlxCanvas2D::Detach() {
  if (Drawing) EndDraw();
  if (Attached) ReleaseTarget();
  Control = nullptr;
  Attached = false;
  Width = 0;
  Height = 0;
  Drawing = false;
  ClipRect = TRect{};
}

// An empty frame. With the offscreen canvas it copies the kept image to the surface again. During
// an open frame BeginDraw returns false, so that frame is not ended by accident.
void TPlxCanvas2D::Refresh() {
  if (BeginDraw(false)) EndDraw();
}

// ---------------------------------------------------------------------------------------
// TPlxGDICanvas2D

TPlxGDICanvas2D::TPlxGDICanvas2D() { Kind = KindGDI; }

// Detach has to run here: in the base destructor virtual calls would no longer reach this class's
// overrides.
TPlxGDICanvas2D::~TPlxGDICanvas2D() { Detach(); }

uint32_t TPlxGDICanvas2D::Pixel(TColor C) const { return uint32_t(SwapRB(ColorToRGB(C))); }

void TPlxGDICanvas2D::SetPenColor(TColor Color) { PenColor = Color; }

void TPlxGDICanvas2D::SetBackgroundColor(TColor Color) {
  if (!Drawing) {
    BackgroundColor = Color;
    return;
  }
  // Setting the same colour again during a frame must not wipe what is already drawn.
  if (Color == BackgroundColor) return;
  BackgroundColor = Color;
  // A new background while drawing clears the whole target to it.
  uint32_t c = Pixel(Color);
  for (int32_t y = 0; y < Height; ++y) FillSpan(0, Width, y, c);
}

void TPlxGDICanvas2D::SetPenWidth(float AWidth) {
  // The negated test also catches NaN, which compares false with everything and so becomes 0.
  if (!(AWidth >= 0)) AWidth = 0;
  if (AWidth > 10) AWidth = 10;
  PenWidth = AWidth;
}

// ClipRect is the lasting copy and Canvas.Clip the working one. Canvas is replaced whenever pixels
// are acquired or the image is resized, so this must run again after each of these. A clip of zero
// width or height means no clipping, not that everything is hidden.
void TPlxGDICanvas2D::ApplyClip() {
  bool clip = ClipRect.Left != ClipRect.Right && ClipRect.Top != ClipRect.Bottom;
  Canvas.Clipping = clip;
  Canvas.Clip = clip ? ClipRect : TRect{};
}

void TPlxGDICanvas2D::SetClipRect(const TRect& R) {
  if (R.Left == R.Right || R.Top == R.Bottom) {
    ClipRect = TRect{};
  } else {
    // The corners may come in any order; the stored rectangle is the normalised one.
    NormalizeRect(R, ClipRect);
  }
  ApplyClip();
}

bool TPlxGDICanvas2D::Attach(tPlxSurface* AControl) {
  // Detaching also resets ClipRect, so a clip has to be set again after attaching anew. A null
  // control therefore acts as a plain detach that returns false.
  if (Attached) Detach();
  if (!AControl) return false;
  Width = AControl->SurfaceWidth();
  Height = AControl->SurfaceHeight();
  if (!AControl->SurfaceReady()) {
    Width = Height = 0;
    return false;
  }
  Control = AControl;
  Attached = true;
  return true;
}

void TPlxGDICanvas2D::ReleaseTarget() {
  if (!Attached) return;
  // Closing the pixels needs Control, so it is cleared only after the frame has ended.
  if (Drawing) EndDraw();
  ReleasePixels();
  Canvas = tPlxDC{};
  ClipRect = TRect{};
  Control = nullptr;
  Attached = false;
}

// Pairs with ReleasePixels through PixelsOpen. A failed open leaves the flag unset, so ClosePixels
// is called only for an open that succeeded, and whatever the attempt wrote into Canvas is
// dropped.
bool TPlxGDICanvas2D::AcquirePixels() {
  if (!Control || !Control->OpenPixels(Canvas)) {
    Canvas = tPlxDC{};
    return false;
  }
  PixelsOpen = true;
  return true;
}

void TPlxGDICanvas2D::ReleasePixels() {
  if (!PixelsOpen) return;
  PixelsOpen = false;
  // Canvas gives up its pixel pointer before the surface takes the pixels back.
  Canvas = tPlxDC{};
  if (Control) Control->ClosePixels();
}

bool TPlxGDICanvas2D::BeginDraw(bool) {
  // A nested call fails and leaves the frame already open untouched.
  if (!Attached || Drawing || !Control) return false;
  Width = Control->SurfaceWidth();
  Height = Control->SurfaceHeight();
  if (!AcquirePixels()) return false;
  // Whatever the surface handed out is what gets drawn on.
  Width = Canvas.Width;
  Height = Canvas.Height;
  // This must follow AcquirePixels, because OpenPixels fills in Canvas.
  ApplyClip();
  PenStyle = 0;
  Drawing = true;
  return true;
}

void TPlxGDICanvas2D::EndDraw() {
  Drawing = false;
  ReleasePixels();
}

// --- raster helpers --------------------------------------------------------------------

void TPlxGDICanvas2D::Plot(int32_t X, int32_t Y, uint32_t C) {
  if (!Canvas.Valid()) return;
  TRect b = Canvas.Bounds();
  if (X < b.Left || X >= b.Right || Y < b.Top || Y >= b.Bottom) return;
  Canvas.Row(Y)[X] = C;
}

// Paints from X0 up to but not including X1: 2 to 5 paints pixels 2, 3 and 4. A span that is empty
// or reversed after clipping paints nothing.
void TPlxGDICanvas2D::FillSpan(int32_t X0, int32_t X1, int32_t Y, uint32_t C) {
  if (!Canvas.Valid()) return;
  TRect b = Canvas.Bounds();
  if (Y < b.Top || Y >= b.Bottom) return;
  X0 = std::max(X0, b.Left);
  X1 = std::min(X1, b.Right);
  if (X0 >= X1) return;
  std::fill(Canvas.Row(Y) + X0, Canvas.Row(Y) + X1, C);
}

// A line with the current pen; like the platform's LineTo it leaves out the end point
// unless LastPixel. Styled pens skip the off parts of their pattern.
void TPlxGDICanvas2D::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool LastPixel) {
  uint32_t c = Pixel(PenColor);
  int32_t w = RoundHalfEven(PenWidth);
  // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
  // 32 bits hold. dy is kept negative, so err can start as the sum of both.
  int64_t dx = std::abs(int64_t(X2) - X1), dy = -std::abs(int64_t(Y2) - Y1);
  int32_t sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = X1, y = Y1;
  // Bounded by the longer axis: a wild coordinate never turns into an endless loop.
  int64_t steps = std::max(dx, -dy) + (LastPixel ? 1 : 0);
  if (steps > (int64_t(1) << 20)) steps = int64_t(1) << 20;
  for (int64_t i = 0; i < steps; ++i) {
    bool on = true;
    // Style 1 draws 18 steps and skips 6; style 2 draws 3 and skips 3.
    if (PenStyle == 1) on = (PenStep % 24) < 18;
    else if (PenStyle == 2) on = (PenStep % 6) < 3;
    // Counts skipped steps too, and is not reset here, so a pattern runs on around the corners of
    // a polyline. Callers that start a new figure set it to 0.
    ++PenStep;
    if (on) {
      if (w <= 1) {
        Plot(int32_t(x), int32_t(y), c);
      } else {
        // The square pen is centred on the point: at x = 10 a width of 3 covers 9 to 11, and a
        // width of 4 covers 8 to 11.
        int32_t h = w / 2;
        for (int32_t yy = 0; yy < w; ++yy) FillSpan(int32_t(x) - h, int32_t(x) - h + w, int32_t(y) - h + yy, c);
      }
    }
    // Both tests use the error from before the step, so one step can move along both axes. From
    // (0, 0) to (4, 2), err starts at 2 and the points drawn are (0, 0), (1, 1), (2, 1) and (3,
    // 2); the end point is left out.
    int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}

// Each segment leaves its end point to the next one, so joints are not drawn twice. An open path
// has no next segment, so its last point is added as a line of one step; a closed path returns to
// the first point instead.
void TPlxGDICanvas2D::Polyline(const std::vector<tPlxPoint>& P, bool Closed) {
  if (P.empty()) return;
  for (size_t i = 0; i + 1 < P.size(); ++i) Line(P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y, false);
  if (Closed && P.size() > 1) Line(P.back().X, P.back().Y, P[0].X, P[0].Y, false);
  else if (!Closed) Line(P.back().X, P.back().Y, P.back().X, P.back().Y, true);
}

// Even-odd fill sampled at pixel centres (the platform's default polygon fill mode).
void TPlxGDICanvas2D::FillPoly(const std::vector<tPlxPoint>& P, TColor Color) {
  if (P.size() < 3 || !Canvas.Valid()) return;
  uint32_t c = Pixel(Color);
  int64_t minY = P[0].Y, maxY = P[0].Y;
  for (auto& p : P) minY = std::min<int64_t>(minY, p.Y), maxY = std::max<int64_t>(maxY, p.Y);
  TRect b = Canvas.Bounds();
  // Limiting the rows to the target first keeps a polygon that reaches far outside from costing
  // time for rows nobody sees.
  minY = std::max<int64_t>(minY, b.Top);
  maxY = std::min<int64_t>(maxY, b.Bottom - 1);
  std::vector<double> xs;
  for (int64_t y = minY; y <= maxY; ++y) {
    double yc = double(y) + 0.5;
    xs.clear();
    for (size_t i = 0; i < P.size(); ++i) {
      const tPlxPoint& a = P[i];
      const tPlxPoint& e = P[(i + 1) % P.size()];
      // Vertices are whole numbers and yc ends in .5, so a row never passes through a vertex and
      // horizontal edges never count. The closed outline thus gives an even number of crossings,
      // which pair up below.
      if ((a.Y <= yc && e.Y > yc) || (e.Y <= yc && a.Y > yc))
        xs.push_back(a.X + (yc - a.Y) * double(e.X - a.X) / double(e.Y - a.Y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // A pixel is filled when its centre lies between the two crossings. Crossings at 2.5 and 6.0
      // give l = 2 and r = 6, so pixels 2 to 5 are painted.
      double l = std::ceil(xs[i] - 0.5), r = std::ceil(xs[i + 1] - 0.5);
      // Clamping before the conversion keeps the values within the range of int32_t.
      l = std::max(l, double(b.Left));
      r = std::min(r, double(b.Right));
      if (l < r) FillSpan(int32_t(l), int32_t(r), int32_t(y), c);
    }
  }
}

// Appends 32 points but not the start point, which the caller must already have put into Out.
// Segments can so be chained without doubling their joints. The last step has t = 1 and lands
// exactly on P[3].
void TPlxGDICanvas2D::FlattenBezier(const tPlxPoint* P, std::vector<tPlxPoint>& Out) {
  constexpr int kSteps = 32;
  for (int i = 1; i <= kSteps; ++i) {
    double t = double(i) / kSteps, u = 1 - t;
    double x = u * u * u * P[0].X + 3 * u * u * t * P[1].X + 3 * u * t * t * P[2].X + t * t * t * P[3].X;
    double y = u * u * u * P[0].Y + 3 * u * u * t * P[1].Y + 3 * u * t * t * P[2].Y + t * t * t * P[3].Y;
    Out.push_back({RoundHalfEven(x), RoundHalfEven(y)});
  }
}

// --- primitives ------------------------------------------------------------------------

void TPlxGDICanvas2D::DrawPixel(int32_t X, int32_t Y) { Plot(X, Y, Pixel(PenColor)); }

void TPlxGDICanvas2D::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  PenStep = 0;
  Line(X1, Y1, X2, Y2, false);
}

void TPlxGDICanvas2D::DrawLineStyled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) {
  // PenStyle is set for this one line only and goes back to solid afterwards.
  if (Style <= 2) PenStyle = Style;
  DrawLine(X1, Y1, X2, Y2);
  PenStyle = 0;
}

void TPlxGDICanvas2D::DrawLineF(double X1, double Y1, double X2, double Y2) {
  DrawLine(RoundHalfEven(X1), RoundHalfEven(Y1), RoundHalfEven(X2), RoundHalfEven(Y2));
}

void TPlxGDICanvas2D::DrawLineStyledF(uint8_t Style, double X1, double Y1, double X2, double Y2) {
  DrawLineStyled(RoundHalfEven(X1), RoundHalfEven(Y1), RoundHalfEven(X2), RoundHalfEven(Y2), Style);
}

void TPlxGDICanvas2D::DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3,
                                   int32_t Y3) {
  // Each side leaves out its end point, which the next side draws as its start. DrawLine restarts
  // the pen pattern, so a styled pen begins anew at each corner.
  DrawLine(X1, Y1, X2, Y2);
  DrawLine(X2, Y2, X3, Y3);
  DrawLine(X3, Y3, X1, Y1);
}

void TPlxGDICanvas2D::FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3,
                                   int32_t Y3, TColor Color) {
  std::vector<tPlxPoint> p{{X1, Y1}, {X2, Y2}, {X3, Y3}};
  // The fill comes first so that the pen's outline lies on top of it.
  FillPoly(p, Color);
  PenStep = 0;
  Polyline(p, true);
}

// Rectangles follow the platform: the right and bottom edges lie outside.
void TPlxGDICanvas2D::DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRect r;
  NormalizeRect(TRect{X1, Y1, X2, Y2}, r);
  if (r.Left == r.Right || r.Top == r.Bottom) return;
  // The frame goes through FillSpan and Plot rather than Line, so it is one solid pixel thick
  // whatever the pen width and style.
  uint32_t c = Pixel(PenColor);
  FillSpan(r.Left, r.Right, r.Top, c);
  FillSpan(r.Left, r.Right, r.Bottom - 1, c);
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    Plot(r.Left, y, c);
    Plot(r.Right - 1, y, c);
  }
}

void TPlxGDICanvas2D::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  TRect r;
  NormalizeRect(TRect{X1, Y1, X2, Y2}, r);
  if (Canvas.Valid()) {
    TRect b = Canvas.Bounds();
    uint32_t c = Pixel(Color);
    for (int32_t y = std::max(r.Top, b.Top); y < std::min(r.Bottom, b.Bottom); ++y)
      FillSpan(r.Left, r.Right, y, c);
  }
  // The frame in the pen colour covers the outermost pixels of the fill: in a rectangle of 4 by 3
  // only 2 by 1 pixels keep the fill colour.
  DrawRect(r.Left, r.Top, r.Right, r.Bottom);
}

void TPlxGDICanvas2D::DrawRectF(double X1, double Y1, double X2, double Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  DrawRect(RoundHalfEven(X1), RoundHalfEven(Y1), RoundHalfEven(X2), RoundHalfEven(Y2));
}

void TPlxGDICanvas2D::FillRectF(TColor Color, double X1, double Y1, double X2, double Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  FillRect(RoundHalfEven(X1), RoundHalfEven(Y1), RoundHalfEven(X2), RoundHalfEven(Y2), Color);
}

void TPlxGDICanvas2D::DrawPolygon(const tArrayPoint& Points) {
  PenStep = 0;
  Polyline(Points, true);
}

void TPlxGDICanvas2D::FillPolygon(const tArrayPoint& Points, bool Outline, TColor Color) {
  FillPoly(Points, Color);
  if (Outline) {
    PenStep = 0;
    Polyline(Points, true);
  }
}

void TPlxGDICanvas2D::FillBezier(const tArrayPoint& Points, bool Outline, TColor Color) {
  if (Points.size() < 4) return;
  std::vector<tPlxPoint> path{Points[0]};
  // Neighbouring segments share a point, hence the step of 3. Points that do not complete a
  // segment are ignored: of 6 points the first 4 are used. DrawPolyBezier refuses such a count
  // altogether.
  for (size_t i = 0; i + 3 < Points.size(); i += 3) FlattenBezier(&Points[i], path);
  FillPoly(path, Color);
  if (Outline) {
    PenStep = 0;
    Polyline(path, true);
  }
}

namespace {
// The outline of the ellipse in the box (right and bottom outside), as a closed polygon.
std::vector<tPlxPoint> EllipsePoints(const TRect& r) {
  std::vector<tPlxPoint> p;
  // The centre and radii are measured between the outermost pixels inside the box. For 0 to 10
  // both are 4.5, so the points run from 0 to 9 and stay off the excluded edge.
  double cx = (r.Left + r.Right - 1) / 2.0, cy = (r.Top + r.Bottom - 1) / 2.0;
  double rx = (r.Right - r.Left - 1) / 2.0, ry = (r.Bottom - r.Top - 1) / 2.0;
  constexpr int kSteps = 96;
  for (int i = 0; i < kSteps; ++i) {
    double a = 2 * M_PI * i / kSteps;
    p.push_back({RoundHalfEven(cx + rx * std::cos(a)), RoundHalfEven(cy + ry * std::sin(a))});
  }
  return p;
}
}  // namespace

void TPlxGDICanvas2D::DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRect r;
  NormalizeRect(TRect{X1, Y1, X2, Y2}, r);
  if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1) return;
  PenStep = 0;
  Polyline(EllipsePoints(r), true);
}

void TPlxGDICanvas2D::FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  TRect r;
  NormalizeRect(TRect{X1, Y1, X2, Y2}, r);
  if (r.Right - r.Left < 1 || r.Bottom - r.Top < 1 || !Canvas.Valid()) return;
  uint32_t c = Pixel(Color);
  // Unlike the outline, the fill uses the full box, because it samples at pixel centres. For a box
  // of 10 by 10 at 0, row 0 has dy = -0.9 and half about 2.18, which paints pixels 3 to 6.
  double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
  double rx = (r.Right - r.Left) / 2.0, ry = (r.Bottom - r.Top) / 2.0;
  TRect b = Canvas.Bounds();
  for (int32_t y = std::max(r.Top, b.Top); y < std::min(r.Bottom, b.Bottom); ++y) {
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1) continue;
    double half = rx * std::sqrt(1 - dy * dy);
    double l = std::ceil(cx - half - 0.5), rr = std::ceil(cx + half - 0.5);
    FillSpan(int32_t(std::max(l, double(INT32_MIN / 2))), int32_t(std::min(rr, double(INT32_MAX / 2))), y, c);
  }
  DrawEllipse(r.Left, r.Top, r.Right, r.Bottom);
}

void TPlxGDICanvas2D::DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                  double X4, double Y4) {
  DrawBezier(RoundHalfEven(X1), RoundHalfEven(Y1), RoundHalfEven(X2), RoundHalfEven(Y2),
             RoundHalfEven(X3), RoundHalfEven(Y3), RoundHalfEven(X4), RoundHalfEven(Y4));
}

void TPlxGDICanvas2D::DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3,
                                 int32_t Y3, int32_t X4, int32_t Y4) {
  tPlxPoint p[4] = {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}};
  DrawPolyBezier(p, 4);
}

void TPlxGDICanvas2D::DrawPolyBezier(const tPlxPoint* Points, int32_t Count) {
  // The platform refuses a count that is not one start point plus three per segment.
  if (!Points || Count < 4 || (Count - 1) % 3 != 0) return;
  std::vector<tPlxPoint> path{Points[0]};
  for (int32_t i = 0; i + 3 < Count; i += 3) FlattenBezier(Points + i, path);
  PenStep = 0;
  // Drawn as an open path, so the curve's last point is included, unlike that of DrawLine.
  Polyline(path, false);
}

void TPlxGDICanvas2D::StretchPicture(const tPlxPicture& G, int32_t X, int32_t Y, int32_t W,
                                     int32_t H) {
  // The size check keeps the reads below inside the pixel array when a picture holds fewer pixels
  // than its sides promise.
  if (!Canvas.Valid() || W <= 0 || H <= 0 || G.Width <= 0 || G.Height <= 0 ||
      G.Pixels.size() < size_t(G.Width) * size_t(G.Height))
    return;
  uint32_t tc = 0;
  // The automatic transparent colour is that of the first pixel in the picture's last row. The top
  // byte is masked off here and in the loop, so it cannot spoil the comparison.
  if (G.Transparent)
    tc = G.TransparentAuto ? G.At(0, G.Height - 1) & 0xFFFFFF
                           : uint32_t(SwapRB(ColorToRGB(G.TransparentColor)));
  TRect b = Canvas.Bounds();
  for (int32_t y = std::max(Y, b.Top); y < std::min<int64_t>(int64_t(Y) + H, b.Bottom); ++y) {
    // Nearest neighbour, with the product in 64 bits against overflow: 4 source rows on 8 target
    // rows are read as 0, 0, 1, 1, 2, 2, 3, 3.
    int32_t sy = int32_t(int64_t(y - Y) * G.Height / H);
    uint32_t* dst = Canvas.Row(y);
    for (int32_t x = std::max(X, b.Left); x < std::min<int64_t>(int64_t(X) + W, b.Right); ++x) {
      uint32_t c = G.At(int32_t(int64_t(x - X) * G.Width / W), sy) & 0xFFFFFF;
      if (G.Transparent && c == tc) continue;
      dst[x] = c;
    }
  }
}

void TPlxGDICanvas2D::DrawGraphic(int32_t X, int32_t Y, const tPlxPicture* Graphic) {
  if (!Graphic || Graphic->Width <= 0 || Graphic->Height <= 0) return;
  StretchPicture(*Graphic, X, Y, Graphic->Width, Graphic->Height);
}

void TPlxGDICanvas2D::StretchDrawGraphic(const tPlxPicture* Graphic) {
  if (!Graphic || Graphic->Width <= 0 || Graphic->Height <= 0) return;
  // The rectangle (0, 0, Width - 1, Height - 1) with its right and bottom edges outside.
  StretchPicture(*Graphic, 0, 0, Width - 1, Height - 1);
}

void TPlxGDICanvas2D::DrawBitmap(tPlxBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Width <= 0 || Bitmap->Height <= 0) return;
  // StretchDraw takes inclusive corners, so these rectangles cover the whole bitmap and the whole
  // canvas. In StretchDrawGraphic the same numbers are sizes.
  DrawBitmapRect(Bitmap, TRect{0, 0, Bitmap->Width - 1, Bitmap->Height - 1},
                 TRect{0, 0, Width - 1, Height - 1});
}

void TPlxGDICanvas2D::DrawBitmapRect(tPlxBitmap* Bitmap, const TRect& Src, const TRect& Dest) {
  if (!Bitmap || Bitmap->Width <= 0 || Bitmap->Height <= 0) return;
  // Only drawable bitmaps have StretchDraw; for another kind nothing is drawn.
  auto* d = dynamic_cast<tPlxDrawableBitmap*>(Bitmap);
  if (d && Canvas.Valid()) d->StretchDraw(&Canvas, Width, Height, Src, Dest);
}

// ---------------------------------------------------------------------------------------
// TPlxBMPCanvas2D

TPlxBMPCanvas2D::TPlxBMPCanvas2D() { Kind = KindBMP; }

// Detaching here reaches this class's ReleaseTarget; the base destructor's own Detach then finds
// nothing attached.
TPlxBMPCanvas2D::~TPlxBMPCanvas2D() { Detach(); }

// The old picture is lost. If memory runs out the canvas becomes 0 by 0, and a later BeginDraw
// tries again because the surface's size still differs.
bool TPlxBMPCanvas2D::ResizeImage(int32_t W, int32_t H) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  try {
    // A fresh image, as a newly sized platform bitmap is: black.
    OffscreenBitmap.assign(size_t(W) * size_t(H), 0);
  } catch (const std::bad_alloc&) {
    OffscreenBitmap.clear();
    W = H = 0;
  }
  // The assignment may have moved the pixels, so Canvas is built anew. Pitch counts pixels here,
  // not bytes.
  Canvas = tPlxDC{};
  if (W > 0 && H > 0) {
    Canvas.Pixels = OffscreenBitmap.data();
    Canvas.Width = W;
    Canvas.Height = H;
    Canvas.Pitch = W;
  }
  Width = W;
  Height = H;
  ApplyClip();
  return true;
}

bool TPlxBMPCanvas2D::Attach(tPlxSurface* AControl) {
  if (Attached) Detach();
  if (!AControl) return false;
  ResizeImage(AControl->SurfaceWidth(), AControl->SurfaceHeight());
  TargetCanvas = AControl;
  Control = AControl;
  Attached = true;
  return true;
}

void TPlxBMPCanvas2D::ReleaseTarget() {
  if (!Attached) return;
  // Ending the frame copies it to the surface, so this must come before the image and TargetCanvas
  // are dropped.
  if (Drawing) EndDraw();
  Canvas = tPlxDC{};
  TargetCanvas = nullptr;
  Control = nullptr;
  OffscreenBitmap.clear();
  OffscreenBitmap.shrink_to_fit();
  Attached = false;
}

bool TPlxBMPCanvas2D::BeginDraw(bool) {
  if (!Attached || Drawing || !Control) return false;
  int32_t w = Control->SurfaceWidth(), h = Control->SurfaceHeight();
  // While the size stays the same the image keeps the previous frame, and new drawing goes on top
  // of it.
  if (w != Width || h != Height) ResizeImage(w, h);
  ApplyClip();
  PenStyle = 0;
  Drawing = true;
  return true;
}

void TPlxBMPCanvas2D::EndDraw() {
  if (!Attached || !Drawing) return;
  // Cleared before the copy, so the frame has ended even if the surface cannot be opened. The
  // image stays, and Refresh can present it later.
  Drawing = false;
  if (!TargetCanvas) return;
  tPlxDC target;
  if (!TargetCanvas->OpenPixels(target)) return;
  // The whole image to the surface at (0, 0) in its own size.
  if (target.Valid() && Canvas.Valid()) {
    // Only the area common to both is copied: an image of 640 by 400 on a surface of 800 by 600
    // leaves the rest untouched. Going row by row allows the two pitches to differ.
    int32_t w = std::min(target.Width, Width), h = std::min(target.Height, Height);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(target.Row(y), Canvas.Row(y), size_t(w) * 4);
  }
  TargetCanvas->ClosePixels();
}
