// The VGA at a frame end and under a guest's planar writes. Budgets: RenderFrame of a changed
// 640 x 480 x 16 or 320 x 200 x 256 frame at most 2 ms; an unchanged frame reports no change
// and costs a fraction of that; a planar WriteMemory at most 10 ns a byte.
#include <benchmark/benchmark.h>

#include <random>

#include "video/VGAScript.h"
#include "video/VID_VGA.h"

namespace {

void Fill(tVID_VGA& V) {
  std::mt19937 rng(5);
  for (size_t i = 0; i < V.VideoMemory.size(); i++) V.VideoMemory[i] = uint8_t(rng());
}

// Every frame differs from the one before: the screen start moves between two places.
void Changed(benchmark::State& State, uint8_t Mode) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(Mode));
  Fill(v);
  std::unique_ptr<tPlxBitmap> b;
  v.RenderFrame(b, nullptr, nullptr);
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
  vgascript::RunScript(v, vgascript::SetMode(Mode));
  Fill(v);
  std::unique_ptr<tPlxBitmap> b;
  v.RenderFrame(b, nullptr, nullptr);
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

// 64 KB of guest writes through the window in mode 12h, in a write mode with its logic.
void BM_PlanarWriteMemory(benchmark::State& State) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x12));
  vgascript::tScript s;
  s.GC(0x05, uint8_t(State.range(0)));
  s.GC(0x03, 0x18);  // XOR, so that the latches take part
  s.GC(0x08, 0x3C);
  s.GC(0x01, 0x05);
  vgascript::RunScript(v, s);
  uint8_t value = 0;
  for (auto _ : State) {
    for (uint32_t a = 0xA0000; a < 0xB0000; a++) v.WriteMemory(a, value++);
    benchmark::DoNotOptimize(v.VideoData);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * 0x10000);
}
BENCHMARK(BM_PlanarWriteMemory)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
namespace {
void BM_ByteWriteMemory(benchmark::State& State) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x13));
  uint8_t value = 0;
  for (auto _ : State) {
    for (uint32_t a = 0xA0000; a < 0xB0000; a++) v.WriteMemory(a, value++);
    benchmark::DoNotOptimize(v.VideoData);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * 0x10000);
}
BENCHMARK(BM_ByteWriteMemory)->Unit(benchmark::kMicrosecond);
}
