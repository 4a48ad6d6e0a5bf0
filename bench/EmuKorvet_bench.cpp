// The run loop's own overhead, its real-time pacing, and the Korvet screen conversion.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_Korvet64Kb.h"

namespace {

tCPURecord NullCore;
int64_t Calls = 0;
void NullRun(tCPURecord* c, int32_t) {
  c->RunCycles = 4;
  c->TotalCycles += 4;
  ++Calls;
}

class tFrameLimit : public host::tUserInterface {
public:
  tComputer_I8080_Korvet* PC = nullptr;
  int Frames = 0, Limit = 0;
  void PumpEvents() override {
    if (++Frames >= Limit) PC->Stop();
  }
};

// Runs Frames frames of a Korvet on a core that does nothing but take 4 cycles per call.
double RunFrames(int Frames, bool Sync, int Percent) {
  tFlags flags;
  flags.Overclocking = Percent;
  Flags = &flags;
  SyncPerFrame = 882;
  NullCore.Run = NullRun;
  tComputer_I8080_Korvet pc;
  pc.CoreFactory = [](uint8_t) { return &NullCore; };
  pc.SetCPUKind(0);
  pc.Synchronise = Sync;
  tFrameLimit ui;
  ui.PC = &pc;
  ui.Limit = Frames;
  host::SetUI(&ui);
  auto t0 = std::chrono::steady_clock::now();
  pc.RunSync(nullptr, 0, false);
  auto t1 = std::chrono::steady_clock::now();
  host::SetUI(nullptr);
  Flags = nullptr;
  return std::chrono::duration<double>(t1 - t0).count();
}

// Flat out at 1000 % of 2.5 MHz: 125,000 calls per frame; the rate must stay above 50 million.
void BM_RunLoopNullCoreCalls(benchmark::State& state) {
  for (auto _ : state) {
    Calls = 0;
    double seconds = RunFrames(100, false, 1000);
    state.SetIterationTime(seconds);
    state.counters["core_calls_per_s"] = double(Calls) / seconds;
  }
}
BENCHMARK(BM_RunLoopNullCoreCalls)->UseManualTime()->Unit(benchmark::kMillisecond);

// 500 synchronised frames must take 10 s of wall time within 1 %.
void BM_RunLoopSynchronised500Frames(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = RunFrames(500, true, 100);
    state.SetIterationTime(seconds);
    state.counters["deviation_percent"] = (seconds - 10.0) / 10.0 * 100.0;
  }
}
BENCHMARK(BM_RunLoopSynchronised500Frames)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Converting a changed Korvet frame (131,072 pixels) into the 32-bit bitmap: at most 1 ms.
void BM_KorvetScreenConversion(benchmark::State& state) {
  tComputer_I8080_Korvet pc;
  auto* m = static_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
  for (int i = 0; i < 1024; i++) m->WriteByte(0x3C00 + i, uint8_t(i));
  for (auto _ : state) {
    m->WriteByte(0x3C00, 0x41);  // a text write: its row is drawn again
    benchmark::DoNotOptimize(m->GetScreenBitmap());
  }
}
BENCHMARK(BM_KorvetScreenConversion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
