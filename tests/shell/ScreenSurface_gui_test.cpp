// Canvases presenting into the Qt screen surface, read back with QWidget::grab().
#include "shell/ScreenSurface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <memory>

namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static like the
// object itself. The first call builds it and later calls return the same one, since Qt allows a
// single instance per process.
QApplication& App() {
  static int argc = 1;
  static char name[] = "quorvane-test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

constexpr int BW = 8, BH = 6;
// Within 8 x 6 the first component runs from 5 to 215 and the second from 3 to 203, so neither
// wraps and no two pixels share a colour: a shifted or mirrored picture cannot pass.
uint32_t Pattern(int x, int y) { return uint32_t(MakeRGB(uint8_t(x * 30 + 5), uint8_t(y * 40 + 3), uint8_t((x * 7 + y * 11) & 255))); }

std::unique_ptr<tPlxGDI32Bitmap> PatternBitmap() {
  auto b = std::make_unique<tPlxGDI32Bitmap>();
  b->SetSize(BW, BH, true, 0);
  // RowTable holds the rows bottom up: the picture's top row, y = 0, goes into entry 5.
  for (int y = 0; y < BH; ++y)
    for (int x = 0; x < BW; ++x) b->RowTable[size_t(BH - 1 - y)][x] = Pattern(x, y);
  return b;
}

// Pending resize and paint events are handled first, so the grab shows the surface's present
// state.
QImage Grab(ScreenSurface& w) {
  QCoreApplication::processEvents();
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Drops the alpha byte, which Qt reports as 255 for this format and Pattern leaves at 0.
uint32_t Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// The frame as the run loop presents it: the whole bitmap over the whole canvas.
void Present(TPlxCanvas2D& c, tPlxBitmap* b) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(c.BeginDraw(false));
  c.DrawBitmapRect(b, TRect{0, 0, b->Width - 1, b->Height - 1}, TRect{0, 0, c.Width - 1, c.Height - 1});
  c.EndDraw();
}

class CanvasGui : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { App(); }
  // Parameter 0 gives the GDI canvas, 1 the BMP canvas; each test runs with both.
  std::unique_ptr<TPlxCanvas2D> Make() {
    if (GetParam() == 0) return std::make_unique<TPlxGDICanvas2D>();
    return std::make_unique<TPlxBMPCanvas2D>();
  }
};

}  // namespace

TEST_P(CanvasGui, PresentsScaledPixelForPixel) {
  auto bmp = PatternBitmap();
  for (int scale : {1, 2, 3}) {
    ScreenSurface w;
    w.resize(BW * scale, BH * scale);
    auto c = Make();
    // The surface is declared before the canvas, so the canvas is destroyed first.
    ASSERT_TRUE(c->Attach(&w));
    Present(*c, bmp.get());
    EXPECT_EQ(c->Width, BW * scale);
    QImage img = Grab(w);
    ASSERT_EQ(img.width(), BW * scale);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        ASSERT_EQ(Rgb(img, x, y), Pattern(x / scale, y / scale)) << "scale " << scale << " at " << x << "," << y;
  }
}

// One canvas stays attached throughout and must take up each new size by the next presentation,
// here with unequal factors of 2 across and 3 down.
TEST_P(CanvasGui, FollowsResizes) {
  auto bmp = PatternBitmap();
  ScreenSurface w;
  w.resize(BW, BH);
  auto c = Make();
  ASSERT_TRUE(c->Attach(&w));
  Present(*c, bmp.get());
  w.resize(BW * 2, BH * 3);
  Present(*c, bmp.get());
  EXPECT_EQ(c->Width, BW * 2);
  EXPECT_EQ(c->Height, BH * 3);
  QImage img = Grab(w);
  ASSERT_EQ(img.size(), QSize(BW * 2, BH * 3));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(Rgb(img, x, y), Pattern(x / 2, y / 3)) << x << "," << y;
  // Shrunk below the screen size: the picture is scaled down, nothing is drawn outside.
  w.resize(4, 3);
  Present(*c, bmp.get());
  img = Grab(w);
  ASSERT_EQ(img.size(), QSize(4, 3));
  // Halving keeps the even columns and rows: pixel (3, 2) shows source pixel (6, 4).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Rgb(img, x, y), Pattern(x * 2, y * 2));
}

TEST_P(CanvasGui, ClipsAndClearsToTheBackground) {
  auto bmp = PatternBitmap();
  ScreenSurface w;
  w.resize(16, 12);
  auto c = Make();
  ASSERT_TRUE(c->Attach(&w));
  c->SetBackgroundColor(0);
  ASSERT_TRUE(c->BeginDraw(false));
  c->SetBackgroundColor(0x0000FF);  // red as a TColor: clears the whole target
  // The corners are given the wrong way round and come back sorted. Right and bottom are
  // exclusive, so columns 4 to 11 and rows 3 to 8 are drawn.
  c->SetClipRect(TRect{12, 9, 4, 3});
  EXPECT_EQ(c->ClipRect, (TRect{4, 3, 12, 9}));
  c->DrawBitmap(bmp.get());
  c->EndDraw();
  QImage img = Grab(w);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      bool in = x >= 4 && x < 12 && y >= 3 && y < 9;
      // The clip cuts the bitmap but does not move or scale it: it still stretches over all 16 x
      // 12 pixels, hence the halving. TColor has red in its low byte, so 0x0000FF reads back as
      // 0xFF0000.
      ASSERT_EQ(Rgb(img, x, y), in ? Pattern(x / 2, y / 2) : 0xFF0000u) << x << "," << y;
    }
  // The same colour again changes nothing; clipping off again draws everywhere.
  c->SetClipRect(TRect{5, 5, 5, 20});
  // A rectangle without width, 5 to 5, is stored as the empty one, which means no clipping.
  EXPECT_EQ(c->ClipRect, TRect{});
  ASSERT_TRUE(c->BeginDraw(false));
  c->SetBackgroundColor(0x0000FF);
  c->EndDraw();
  img = Grab(w);
  // Nothing was drawn in this frame, so the pixel left from the previous one proves that no
  // clearing took place.
  EXPECT_EQ(Rgb(img, 6, 5), Pattern(3, 2));
}

TEST_P(CanvasGui, DrawingStateRules) {
  ScreenSurface w;
  w.resize(10, 10);
  auto c = Make();
  EXPECT_FALSE(c->BeginDraw(false));  // detached
  EXPECT_FALSE(c->Attach(nullptr));
  ASSERT_TRUE(c->Attach(&w));
  EXPECT_TRUE(c->Attached);
  ASSERT_TRUE(c->BeginDraw(false));
  // A second BeginDraw is refused but leaves the first drawing open.
  EXPECT_FALSE(c->BeginDraw(false));
  EXPECT_TRUE(c->Drawing);
  tPlxGDI32Bitmap empty;
  c->DrawBitmapRect(&empty, TRect{0, 0, 5, 5}, TRect{0, 0, 9, 9});  // width 0: nothing
  c->EndDraw();
  c->SetPenWidth(12.5f);
  // The pen width is held between 0 and 10.
  EXPECT_EQ(c->PenWidth, 10.0f);
  c->SetPenWidth(-1);
  EXPECT_EQ(c->PenWidth, 0.0f);
  c->Detach();
  EXPECT_FALSE(c->Attached);
  EXPECT_EQ(c->Width, 0);
  EXPECT_EQ(c->Kind, GetParam() == 0 ? TPlxCanvas2D::KindGDI : TPlxCanvas2D::KindBMP);
}

TEST_P(CanvasGui, PrimitivesLandWhereTheySay) {
  ScreenSurface w;
  w.resize(20, 20);
  auto c = Make();
  ASSERT_TRUE(c->Attach(&w));
  c->SetBackgroundColor(0xFFFFFF);
  ASSERT_TRUE(c->BeginDraw(false));
  // Changing from white to black during drawing clears the target, so untouched pixels read as
  // black.
  c->SetBackgroundColor(0x000000);
  c->FillRect(2, 2, 6, 5, 0x00FF00);  // green inside, framed with the pen (black)
  c->SetPenColor(0xFF0000);             // blue
  c->DrawLine(0, 10, 10, 10);
  c->DrawPixel(19, 19);
  c->FillEllipse(10, 0, 20, 8, 0x0000FF);
  c->FillTriangle(0, 19, 8, 19, 0, 12, 0x00FFFF);
  c->EndDraw();
  QImage img = Grab(w);
  EXPECT_EQ(Rgb(img, 3, 3), 0x00FF00u);
  EXPECT_EQ(Rgb(img, 2, 2), 0x000000u);
  EXPECT_EQ(Rgb(img, 6, 3), 0x000000u);  // right edge outside the rectangle
  EXPECT_EQ(Rgb(img, 0, 10), 0x0000FFu);
  EXPECT_EQ(Rgb(img, 9, 10), 0x0000FFu);
  EXPECT_EQ(Rgb(img, 10, 10), 0x000000u);  // the end point is not drawn
  EXPECT_EQ(Rgb(img, 19, 19), 0x0000FFu);
  EXPECT_EQ(Rgb(img, 15, 4), 0xFF0000u);
  // At row 17 the triangle's slanted side lies near x = 5.7, so column 2 is well inside.
  EXPECT_EQ(Rgb(img, 2, 17), 0xFFFF00u);
}

INSTANTIATE_TEST_SUITE_P(GdiAndOffscreen, CanvasGui, ::testing::Values(0, 1),
                         [](const auto& i) { return std::string(i.param == 0 ? "Gdi" : "Offscreen"); });
