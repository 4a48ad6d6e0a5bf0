// The OpenGL canvas against a recording GL: the calls it makes for the screen bitmap (visible
// part, zoom, raster position), the frame set-up, the scissor box and the cached geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCanvasGL.h"

namespace {

// What the fake GL saw, one entry a call.
struct tCall {
  std::string Name;
  std::vector<double> Args;
};
// The fake's lambdas capture nothing, so the calls they see go into these shared globals. A test
// empties Log just before the step whose calls it wants to count.
std::vector<tCall> Log;
GLint MaxTextureSize = 2048;
// Only the address from the latest DrawPixels is kept, not the pixels, so read it while their
// owner is alive. SetUp does not reset it: check that a transfer was logged before reading through
// it.
const void* LastPixels = nullptr;

// Arguments become doubles, which hold every 32-bit integer and float exactly, so integer
// arguments can be compared with ==. A computed float keeps its float rounding and has to be
// compared as a float.
void Rec(const char* Name, std::vector<double> Args = {}) { Log.push_back({Name, std::move(Args)}); }

tPlxGLFunctions FakeGL() {
  tPlxGLFunctions f;
  f.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) { Rec("Viewport", {double(x), double(y), double(w), double(h)}); };
  f.MatrixMode = [](GLenum m) { Rec("MatrixMode", {double(m)}); };
  f.LoadIdentity = [] { Rec("LoadIdentity"); };
  f.Ortho = [](GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble fa) { Rec("Ortho", {l, r, b, t, n, fa}); };
  f.Translated = [](GLdouble x, GLdouble y, GLdouble z) { Rec("Translated", {x, y, z}); };
  f.ShadeModel = [](GLenum m) { Rec("ShadeModel", {double(m)}); };
  f.Enable = [](GLenum c) { Rec("Enable", {double(c)}); };
  f.Disable = [](GLenum c) { Rec("Disable", {double(c)}); };
  f.LineWidth = [](GLfloat w) { Rec("LineWidth", {w}); };
  f.PointSize = [](GLfloat w) { Rec("PointSize", {w}); };
  f.ClearColor = [](GLclampf r, GLclampf g, GLclampf b, GLclampf a) { Rec("ClearColor", {r, g, b, a}); };
  f.Clear = [](GLbitfield m) { Rec("Clear", {double(m)}); };
  f.Color4ub = [](GLubyte r, GLubyte g, GLubyte b, GLubyte a) { Rec("Color4ub", {double(r), double(g), double(b), double(a)}); };
  f.Finish = [] { Rec("Finish"); };
  f.Flush = [] { Rec("Flush"); };
  // The origin and the bits are dropped; what matters is dx and dy, by which glBitmap moves the
  // raster position in window pixels.
  f.Bitmap = [](GLsizei w, GLsizei h, GLfloat, GLfloat, GLfloat dx, GLfloat dy, const GLubyte*) {
    Rec("Bitmap", {double(w), double(h), dx, dy});
  };
  f.RasterPos2i = [](GLint x, GLint y) { Rec("RasterPos2i", {double(x), double(y)}); };
  f.PixelZoom = [](GLfloat x, GLfloat y) { Rec("PixelZoom", {x, y}); };
  f.PixelStorei = [](GLenum p, GLint v) { Rec("PixelStorei", {double(p), double(v)}); };
  f.DrawPixels = [](GLsizei w, GLsizei h, GLenum fmt, GLenum type, const void* p) {
    LastPixels = p;
    Rec("DrawPixels", {double(w), double(h), double(fmt), double(type)});
  };
  f.GetIntegerv = [](GLenum p, GLint* v) {
    if (p == GL_MAX_TEXTURE_SIZE) *v = MaxTextureSize;
  };
  f.Scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) { Rec("Scissor", {double(x), double(y), double(w), double(h)}); };
  f.LineStipple = [](GLint, GLushort p) { Rec("LineStipple", {double(p)}); };
  f.Begin = [](GLenum m) { Rec("Begin", {double(m)}); };
  f.End = [] { Rec("End"); };
  // Both vertex forms log as "Vertex", so a vertex count does not depend on which one the canvas
  // calls.
  f.Vertex2i = [](GLint x, GLint y) { Rec("Vertex", {double(x), double(y)}); };
  f.Vertex2d = [](GLdouble x, GLdouble y) { Rec("Vertex", {x, y}); };
  f.PolygonMode = [](GLenum, GLenum m) { Rec("PolygonMode", {double(m)}); };
  return f;
}

class tFakeSurface : public tPlxGLSurface {
public:
  int32_t W = 640, H = 400;
  bool CanCreate = true, Current = false;
  int Swaps = 0;
  tPlxGLFunctions F = FakeGL();
  int32_t SurfaceWidth() const override { return W; }
  int32_t SurfaceHeight() const override { return H; }
  bool GLCreateContext() override { return CanCreate; }
  bool GLMakeCurrent() override { return Current = true; }
  void GLDoneCurrent() override { Current = false; }
  void GLSwapBuffers() override { ++Swaps; }
  const tPlxGLFunctions* GLFunctions() const override { return &F; }
};

// Other surfaces cannot carry an OpenGL canvas.
class tPlainSurface : public tPlxSurface {
public:
  int32_t SurfaceWidth() const override { return 10; }
  int32_t SurfaceHeight() const override { return 10; }
  bool OpenPixels(tPlxDC&) override { return false; }
  void ClosePixels() override {}
};

int Count(const char* Name) {
  int n = 0;
  // The whole name has to match, so counting "Clear" leaves out "ClearColor".
  for (auto& c : Log) n += c.Name == Name;
  return n;
}
// Searches backwards for the newest call; nullptr means there was none. The pointer refers into
// Log, so the next recorded call or Log.clear() can invalidate it.
const tCall* Last(const char* Name) {
  for (auto it = Log.rbegin(); it != Log.rend(); ++it)
    if (it->Name == Name) return &*it;
  return nullptr;
}

class GLCanvas : public ::testing::Test {
protected:
  // Declared before Canvas so that it is destroyed after it: the canvas is given this surface's
  // address.
  tFakeSurface Surface;
  TPlxGLCanvas2D Canvas;
  void SetUp() override {
    Log.clear();
    MaxTextureSize = 2048;
  }
  // The size goes in before Canvas.Attach, which takes its Width from the surface. Returns void
  // because ASSERT_TRUE can only be used in such a function.
  void Attach(int32_t W, int32_t H) {
    Surface.W = W;
    Surface.H = H;
    ASSERT_TRUE(Canvas.Attach(&Surface));
  }
};

TEST_F(GLCanvas, AttachesOnlyWhereAContextStarts) {
  tPlainSurface plain;
  EXPECT_FALSE(Canvas.Attach(&plain));
  EXPECT_FALSE(Canvas.Attach(nullptr));
  Surface.CanCreate = false;
  EXPECT_FALSE(Canvas.Attach(&Surface));
  EXPECT_FALSE(Canvas.Attached);
  Surface.CanCreate = true;
  Surface.F.DrawPixels = nullptr;  // a GL without one of the calls
  EXPECT_FALSE(Canvas.Attach(&Surface));
  Surface.F = FakeGL();
  EXPECT_TRUE(Canvas.Attach(&Surface));
  EXPECT_EQ(Canvas.Kind, TPlxCanvas2D::KindGL);
  EXPECT_EQ(Canvas.Width, 640);
  EXPECT_EQ(Canvas.CurveQuality, 0);
}

TEST_F(GLCanvas, FrameSetUpPutsTheOriginTopLeftAndClearsToTheBackground) {
  Attach(200, 100);
  Canvas.SetBackgroundColor(0x0000FF);  // red in TColor order
  ASSERT_TRUE(Canvas.BeginDraw(false));
  EXPECT_TRUE(Surface.Current);
  ASSERT_TRUE(Last("Ortho"));
  // Ortho's bottom is 0 and its top -100, so y grows downwards; the shift by -(100 - 1) then lines
  // up the pixels. Canvas row 0 becomes -99 and lands on window row 99, the top one; canvas row 99
  // becomes 0 and lands on window row 0.
  EXPECT_EQ(Last("Ortho")->Args, (std::vector<double>{0, 200, 0, -100, -1, 1}));
  EXPECT_EQ(Last("Translated")->Args, (std::vector<double>{0, -99, 0}));
  EXPECT_EQ(Last("Viewport")->Args, (std::vector<double>{0, 0, 200, 100}));
  EXPECT_EQ(Last("ClearColor")->Args, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(Count("Clear"), 1);
  EXPECT_FALSE(Canvas.BeginDraw(false)) << "drawings do not nest";
  Canvas.EndDraw();
  EXPECT_EQ(Surface.Swaps, 1);
  EXPECT_FALSE(Surface.Current);
  EXPECT_EQ(Count("Finish"), 1);
}

TEST_F(GLCanvas, IncrementalDrawingResetsOnlyAfterAResize) {
  Attach(200, 100);
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Canvas.EndDraw();
  Log.clear();
  ASSERT_TRUE(Canvas.BeginDraw(true));
  Canvas.EndDraw();
  EXPECT_EQ(Count("Clear"), 0);
  EXPECT_EQ(Count("Ortho"), 0);
  // The canvas is not told of the new size: BeginDraw has to notice it and, although asked for an
  // incremental frame, set up and clear again.
  Surface.W = 300;
  ASSERT_TRUE(Canvas.BeginDraw(true));
  Canvas.EndDraw();
  EXPECT_EQ(Count("Clear"), 1);
  EXPECT_EQ(Last("Viewport")->Args, (std::vector<double>{0, 0, 300, 100}));
  EXPECT_EQ(Canvas.Width, 300);
}

TEST_F(GLCanvas, ScreenBitmapGoesUpWithOneZoomedTransfer) {
  Attach(1280, 800);
  tPlxGDI32Bitmap bmp;
  ASSERT_TRUE(bmp.SetSize(1024, 512, true, 0));
  ASSERT_TRUE(Canvas.BeginDraw(false));
  // Drops the frame set-up's own Clear, so the one counted below comes from DrawBitmapRect.
  Log.clear();
  Canvas.DrawBitmapRect(&bmp, TRect{0, 0, 639, 199}, TRect{0, 0, 1279, 799});
  EXPECT_EQ(Canvas.DrawFirstColumn, 0);
  EXPECT_EQ(Canvas.DrawLastColumn, 639);
  EXPECT_EQ(Canvas.DrawFirstRow, 0);
  EXPECT_EQ(Canvas.DrawLastRow, 199);
  ASSERT_TRUE(Last("PixelZoom"));
  // Both zooms fit (destination right - left - 1) / (source right - left): 1278 / 639 = 2 across
  // and 798 / 199, about 4.01, down.
  EXPECT_DOUBLE_EQ(Last("PixelZoom")->Args[0], 2.0);
  EXPECT_FLOAT_EQ(float(Last("PixelZoom")->Args[1]), float(798.0 / 199.0));
  // From the window's top-left pixel to the canvas point of the lowest drawn row.
  EXPECT_EQ(Last("RasterPos2i")->Args, (std::vector<double>{0, 0}));
  // Canvas point (0, 0) is window row 799. Moving 799 pixels down from there reaches window row 0,
  // the bottom, where the transfer begins, since glDrawPixels paints rows upwards.
  EXPECT_EQ(Last("Bitmap")->Args, (std::vector<double>{1, 1, 0, -799}));
  EXPECT_EQ(Last("DrawPixels")->Args, (std::vector<double>{640, 200, double(0x80E1), double(GL_UNSIGNED_BYTE)}));
  EXPECT_EQ(LastPixels, bmp.RowTable[0]);
  EXPECT_EQ(Count("Clear"), 1) << "a new geometry clears the buffer";
  // The same geometry again: only the transfer.
  Log.clear();
  Canvas.DrawBitmapRect(&bmp, TRect{0, 0, 639, 199}, TRect{0, 0, 1279, 799});
  // The zoom and raster position set for the first draw still hold, so repeating the same
  // rectangles has to add nothing else.
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Name, "DrawPixels");
  Canvas.EndDraw();
}

TEST_F(GLCanvas, VisiblePartOfAnOffsetSourceStartsAtItsFirstColumnAndRow) {
  Attach(512, 256);
  tPlxGDI32Bitmap bmp;
  ASSERT_TRUE(bmp.SetSize(512, 256, true, 0));
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Canvas.DrawBitmapRect(&bmp, TRect{100, 50, 355, 177}, TRect{0, 0, 511, 255});
  EXPECT_EQ(Canvas.DrawFirstColumn, 100);
  EXPECT_EQ(Canvas.DrawLastColumn, 355);
  EXPECT_EQ(Canvas.DrawFirstRow, 50);
  EXPECT_EQ(Canvas.DrawLastRow, 177);
  // Source rows index RowTable directly, and each element is one whole pixel, so the transfer
  // starts 100 elements into row 50. The rectangle's inclusive edges make it 355 - 100 + 1 = 256
  // by 128.
  EXPECT_EQ(LastPixels, bmp.RowTable[50] + 100);
  Canvas.EndDraw();
}

TEST_F(GLCanvas, BitmapsItCannotTransferDrawNothing) {
  Attach(640, 400);
  struct tCase {
    const char* What;
    int32_t W, H;
    GLint Max;
    TRect Src, Dest;
  } cases[] = {
      {"sides not powers of two", 640, 200, 2048, {0, 0, 639, 199}, {0, 0, 639, 399}},
      {"above the texture size", 4096, 256, 2048, {0, 0, 511, 255}, {0, 0, 639, 399}},
      {"source right of the bitmap", 512, 256, 2048, {600, 0, 700, 255}, {0, 0, 639, 399}},
  };
  // Each case fails for one reason only: the 4096 x 256 bitmap has sides that are powers of two,
  // and the 512 x 256 one fits the limit but has no column 600.
  for (auto& c : cases) {
    SCOPED_TRACE(c.What);
    MaxTextureSize = c.Max;
    tPlxGDI32Bitmap bmp;
    ASSERT_TRUE(bmp.SetSize(c.W, c.H, true, 0));
    ASSERT_TRUE(Canvas.BeginDraw(false));
    Log.clear();
    Canvas.DrawBitmapRect(&bmp, c.Src, c.Dest);
    // The repeat has the same geometry and so may take the shortcut of an unchanged draw; that
    // path must not transfer either.
    Canvas.DrawBitmapRect(&bmp, c.Src, c.Dest);
    EXPECT_EQ(Count("DrawPixels"), 0);
    Canvas.EndDraw();
  }
  tPlxGDI8Bitmap eight;
  ASSERT_TRUE(eight.SetSize(256, 256, true, 0));
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Log.clear();
  Canvas.DrawBitmapRect(&eight, TRect{0, 0, 255, 255}, TRect{0, 0, 639, 399});
  EXPECT_TRUE(Log.empty()) << "an 8-bit bitmap is not drawn";
  Canvas.EndDraw();
}

// The MSX's and the Spectrum's 256 x 192 screens of 4 bits per pixel: expanded through their
// colour tables into a 256 x 256 picture whose lowest 192 rows they fill, so the screen's own
// source rectangle draws them upright.
TEST_F(GLCanvas, FourBitScreensAreExpandedForTheTransfer) {
  Attach(768, 576);
  tPlxGDI4Bitmap four;
  // 0x11 fills each byte with two pixels of colour 1, so pixels not set below come out as
  // 0x123456.
  ASSERT_TRUE(four.SetSize(256, 192, true, 0x11));
  four.SetPaletteColor(1, 0x123456);
  four.SetPaletteColor(2, 0xABCDEF);
  // The high half of a byte is the left pixel; byte 127 holds pixels 254 and 255.
  four.RowTable[191][0] = 0x21;  // picture row 0 (the top): pixel 0 colour 2, pixel 1 colour 1
  four.RowTable[0][127] = 0x12;  // picture row 191: pixel 254 colour 1, pixel 255 colour 2
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Log.clear();
  Canvas.DrawBitmapRect(&four, TRect{0, 0, 255, 191}, TRect{0, 0, 767, 575});
  ASSERT_EQ(Count("DrawPixels"), 1);
  EXPECT_EQ(Last("DrawPixels")->Args, (std::vector<double>{256, 192, double(0x80E1), double(GL_UNSIGNED_BYTE)}));
  EXPECT_EQ(Last("PixelStorei")->Args, (std::vector<double>{double(GL_UNPACK_ROW_LENGTH), 256}));
  EXPECT_FLOAT_EQ(float(Last("PixelZoom")->Args[0]), float(766.0 / 255.0));
  // The transfer starts at the lowest picture row; each row is 256 pixels on.
  const uint32_t* p = static_cast<const uint32_t*>(LastPixels);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[254], 0x123456u);
  EXPECT_EQ(p[255], 0xABCDEFu);
  EXPECT_EQ(p[0], 0x123456u);
  EXPECT_EQ(p[191 * 256 + 0], 0xABCDEFu);
  EXPECT_EQ(p[191 * 256 + 1], 0x123456u);
  // A changed picture is expanded again at the next frame.
  four.RowTable[191][0] = 0x11;
  Log.clear();
  Canvas.DrawBitmapRect(&four, TRect{0, 0, 255, 191}, TRect{0, 0, 767, 575});
  // The geometry is unchanged, so one call is logged, yet its pixels must be new: the shortcut
  // skips the set-up, not the expansion.
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(static_cast<const uint32_t*>(LastPixels)[191 * 256], 0x123456u);
  Canvas.EndDraw();
}

TEST_F(GLCanvas, ClipRectangleBecomesAScissorBoxInWindowRows) {
  Attach(300, 200);
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Canvas.SetClipRect(TRect{10, 20, 110, 70});
  EXPECT_EQ(Last("Enable")->Args[0], double(GL_SCISSOR_TEST));
  // The clip's right and bottom are exclusive, unlike the bitmap rectangles: 110 - 10 = 100 wide,
  // 70 - 20 = 50 high. Scissor rows count from the bottom, so the box starts at 200 - 70 = 130.
  EXPECT_EQ(Last("Scissor")->Args, (std::vector<double>{10, 130, 100, 50}));
  EXPECT_EQ(Canvas.ClipRect, (TRect{10, 130, 110, 180}));
  // Left equals right, so the rectangle is empty. That switches clipping off instead of hiding
  // everything.
  Canvas.SetClipRect(TRect{5, 5, 5, 20});
  EXPECT_EQ(Canvas.ClipRect, TRect{});
  EXPECT_EQ(Last("Disable")->Args[0], double(GL_SCISSOR_TEST));
  Canvas.EndDraw();
}

TEST_F(GLCanvas, StateSettersFollowTheirRules) {
  Attach(100, 100);
  struct {
    uint8_t Level;
    double Step;
  } quality[] = {{0, 100}, {1, 10}, {2, 1}, {3, 0.5}};
  for (auto& q : quality) {
    Canvas.SetCurveQuality(q.Level);
    EXPECT_EQ(Canvas.CurveStep, q.Step);
  }
  // Relies on the loop ending at level 3, whose 0.5 stays in CurveStep.
  Canvas.SetCurveQuality(9);
  EXPECT_EQ(Canvas.CurveQuality, 9);
  EXPECT_EQ(Canvas.CurveStep, 0.5) << "other levels change only the quality";
  Canvas.SetPenWidth(12.5f);
  EXPECT_EQ(Canvas.PenWidth, 10.0f);
  Canvas.SetPenWidth(-1);
  EXPECT_EQ(Canvas.PenWidth, 0.0f);
  ASSERT_TRUE(Canvas.BeginDraw(false));
  Log.clear();
  // Inside a frame a changed background clears at once; passing the current colour back must not
  // wipe what is already drawn.
  Canvas.SetBackgroundColor(Canvas.BackgroundColor);
  EXPECT_EQ(Count("Clear"), 0) << "the same background does not clear";
  Canvas.SetBackgroundColor(0x00FF00);
  EXPECT_EQ(Count("Clear"), 1);
  Canvas.SetPenColor(0x123456);
  EXPECT_EQ(Last("Color4ub")->Args, (std::vector<double>{0x56, 0x34, 0x12, 255}));
  Canvas.EndDraw();
}

TEST_F(GLCanvas, CurvesAndPolygonsStayBoundedAndClosed) {
  Attach(100, 100);
  ASSERT_TRUE(Canvas.BeginDraw(false));
  tPlxPoint bad[3] = {{0, 0}, {1, 1}, {2, 2}};
  Log.clear();
  Canvas.DrawPolyBezier(bad, 3);
  EXPECT_TRUE(Log.empty()) << "fewer than four points";
  // A straight Bezier is one piece: start and end.
  Canvas.DrawBezier(0, 0, 10, 0, 20, 0, 30, 0);
  EXPECT_EQ(Count("Vertex"), 2);
  // Wild coordinates finish and draw a bounded number of pieces.
  Log.clear();
  // The x span is 4,000,000,000, beyond a signed 32-bit integer's 2,147,483,647, and one line for
  // each row would mean billions of calls.
  Canvas.FillPolygon({{-2000000000, -2000000000}, {2000000000, 0}, {0, 2000000000}}, true, 0xFF);
  EXPECT_LT(Log.size(), 5000u);
  Log.clear();
  Canvas.FillPolygon({{0, 0}, {1, 1}}, true, 0xFF);
  EXPECT_TRUE(Log.empty()) << "two points fill nothing";
  // A 10 x 10 square fills as one rectangle.
  Log.clear();
  Canvas.FillPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false, 0xFF);
  // Four corners in total; a fill by rows would log more vertices.
  EXPECT_EQ(Count("Vertex"), 4);
  Canvas.EndDraw();
}

}  // namespace
