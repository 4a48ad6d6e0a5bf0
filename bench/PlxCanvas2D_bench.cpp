// Presenting an emulated screen scaled into a 1280 x 800 panel, as the run loop does once a
// frame: BeginDraw, one DrawBitmapRect over the whole canvas, EndDraw (which for the
// off-screen canvas includes the copy to the panel's pixels). Budget: 2 ms a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "video/plx/PlxCanvas2D.h"

namespace {

class tPanel : public tPlxSurface {
public:
  tPanel(int w, int h) : W(w), H(h), Px(size_t(w) * size_t(h)) {}
  int32_t SurfaceWidth() const override { return W; }
  int32_t SurfaceHeight() const override { return H; }
  bool OpenPixels(tPlxDC& DC) override {
    DC = tPlxDC{Px.data(), W, H, W, false, {}};
    return true;
  }
  void ClosePixels() override {}
  int W, H;
  std::vector<uint32_t> Px;
};

template <class tCanvas, class tBitmap>
void Present(benchmark::State& State, int SW, int SH) {
  tBitmap screen;
  screen.SetSize(SW, SH, true, 0);
  for (int y = 0; y < SH; ++y)
    for (int i = 0; i < screen.Stride; ++i) screen.Bits[size_t(y) * size_t(screen.Stride) + size_t(i)] = uint8_t(y * 7 + i);
  tPanel panel(1280, 800);
  tCanvas canvas;
  canvas.Attach(&panel);
  for (auto _ : State) {
    canvas.BeginDraw(false);
    canvas.DrawBitmapRect(&screen, TRect{0, 0, SW - 1, SH - 1}, TRect{0, 0, canvas.Width - 1, canvas.Height - 1});
    canvas.EndDraw();
    benchmark::DoNotOptimize(panel.Px.data());
  }
}

void BM_Offscreen32_512x256(benchmark::State& s) { Present<TPlxBMPCanvas2D, tPlxGDI32Bitmap>(s, 512, 256); }
void BM_Offscreen32_640x400(benchmark::State& s) { Present<TPlxBMPCanvas2D, tPlxGDI32Bitmap>(s, 640, 400); }
void BM_Gdi32_640x400(benchmark::State& s) { Present<TPlxGDICanvas2D, tPlxGDI32Bitmap>(s, 640, 400); }
void BM_Offscreen4_512x256(benchmark::State& s) { Present<TPlxBMPCanvas2D, tPlxGDI4Bitmap>(s, 512, 256); }
void BM_Offscreen8_640x400(benchmark::State& s) { Present<TPlxBMPCanvas2D, tPlxGDI8Bitmap>(s, 640, 400); }

}  // namespace

BENCHMARK(BM_Offscreen32_512x256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Offscreen32_640x400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gdi32_640x400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Offscreen4_512x256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Offscreen8_640x400)->Unit(benchmark::kMicrosecond);
