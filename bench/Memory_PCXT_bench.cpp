// The PC model's state record at its largest: a PC/486 with 64 MB of extended memory and 7 MB
// of expanded memory, saved into a stream and loaded back. Each must stay well under a second
// (the F11 and F12 keys wait for it).
#include <benchmark/benchmark.h>

#include "host/Stream.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_PCXT.h"

namespace {

struct tBig {
  tFlags flags;
  tComputer_I8080_Korvet pc;
  tMemory_PCXT* m = nullptr;

  tBig() {
    Flags = &flags;
    flags.EMMSize = 7;
    flags.RAMSize = 64;
    pc.SetCPUKind(CPUKIND_X86_486);
    pc.SetMachineType(9);
    m = static_cast<tMemory_PCXT*>(pc.GetMachine());
    m->Reset(false);
    m->TakeSettings(flags);
    pc.CPU->RAM = m->RAM;
    m->PowerOn(pc.CPU);
    // Memory that is written, as a running guest's is.
    for (uint32_t a = 0; a < uint32_t(m->RAMSize); a += 4096) m->RAM[a] = uint8_t(a >> 12);
  }
  ~tBig() { Flags = nullptr; }
};

void BM_SavePC486With64MB(benchmark::State& state) {
  tBig big;
  size_t bytes = 0;
  for (auto _ : state) {
    host::tStream s;
    benchmark::DoNotOptimize(big.m->SaveState(s));
    bytes = s.Size();
  }
  state.counters["record_MB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_SavePC486With64MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadPC486With64MB(benchmark::State& state) {
  tBig big;
  host::tStream s;
  big.m->SaveState(s);
  for (auto _ : state) {
    state.PauseTiming();
    host::tStream in(s.Bytes());
    state.ResumeTiming();
    if (!big.m->LoadState(in)) state.SkipWithError("the record did not load");
  }
}
BENCHMARK(BM_LoadPC486With64MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
