// The VGA at a frame end and under a guest's planar writes. Budgets: RenderFrame of a changed
// 640 x 480 x 16 or 320 x 200 x 256 frame at most 2 ms; an unchanged frame reports no change
// and costs a fraction of that; a planar WriteMemory at most 10 ns a byte.
#include <benchmark/benchmark.h>

#include <random>

#include "video/VGAScript.h"
#include "video/VID_VGA.h"

namespace {

// The adapter in Mode with its memory full of noise, one frame drawn.
void Prepare(tVID_VGA& V, uint8_t Mode, std::unique_ptr<tPlxBitmap>& B) {
  vgascript::RunScript(V, vgascript::SetMode(Mode));
  std::mt19937 rng(5);
  for (uint8_t& b : V.VideoMemory) b = uint8_t(rng());
  V.RenderFrame(B, nullptr, nullptr);
}

// Every frame differs from the one before: the screen start moves between two places.
void Changed(benchmark::State& State, uint8_t Mode) {
  tVID_VGA v;
  std::unique_ptr<tPlxBitmap> b;
  Prepare(v, Mode, b);
  uint8_t start = 0;
  for (auto _ : State) {
    start ^= 0x10;
    v.WriteCRTCIndex(0x0C);
    v.WriteCRTCData(start);
    v.RenderFrame(b, nullptr, nullptr);
    if (!b->Changed) State.SkipWithError("the frame did not change");
  }
}

void Unchanged(benchmark::State& State, uint8_t Mode) {
  tVID_VGA v;
  std::unique_ptr<tPlxBitmap> b;
  Prepare(v, Mode, b);
  for (auto _ : State) {
    v.RenderFrame(b, nullptr, nullptr);
    if (b->Changed) State.SkipWithError("an unchanged frame reported a change");
  }
}

void BM_RenderChanged640x480x16(benchmark::State& State) { Changed(State, 0x12); }
void BM_RenderChanged320x200x256(benchmark::State& State) { Changed(State, 0x13); }
void BM_RenderUnchanged640x480x16(benchmark::State& State) { Unchanged(State, 0x12); }
void BM_RenderUnchanged320x200x256(benchmark::State& State) { Unchanged(State, 0x13); }
BENCHMARK(BM_RenderChanged640x480x16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderChanged320x200x256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderUnchanged640x480x16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderUnchanged320x200x256)->Unit(benchmark::kMicrosecond);

// 64 KB of guest writes through the window.
void WriteWindow(benchmark::State& State, tVID_VGA& V) {
  uint8_t value = 0;
  for (auto _ : State) {
    for (uint32_t a = 0xA0000; a < 0xB0000; a++) V.WriteMemory(a, value++);
    benchmark::DoNotOptimize(V.VideoData);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * 0x10000);
}

// In mode 12h, in the write mode of the argument, its logic at work.
void BM_PlanarWriteMemory(benchmark::State& State) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x12));
  vgascript::tScript s;
  s.GC(0x05, uint8_t(State.range(0)));
  s.GC(0x03, 0x18);  // XOR, so that the latches take part
  s.GC(0x08, 0x3C);
  s.GC(0x01, 0x05);
  vgascript::RunScript(v, s);
  WriteWindow(State, v);
}
BENCHMARK(BM_PlanarWriteMemory)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The same writes in mode 13h, a byte each: what the call itself costs.
void BM_ByteWriteMemory(benchmark::State& State) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x13));
  WriteWindow(State, v);
}
BENCHMARK(BM_ByteWriteMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
