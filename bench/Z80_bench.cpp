// Z80 instructions per second on the exerciser's code, on the CP/M bench machine behind the
// computer's real bus table. Run from the project root so that
// ../shared/testdata/z80/zexdoc.cim is found; without it a built-in loop stands in.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../tests/cpmrun/CpmMachine.h"
#include "host/Files.h"

namespace {

std::vector<uint8_t> Program() {
  std::vector<uint8_t> image;
  if (host::ReadWholeFile("../shared/testdata/z80/zexdoc.cim", image, cpm::kMaxProgram) && !image.empty())
    return image;
  // LD HL,0; LD B,0; loop: ADD A,(HL); INC HL; XOR B; DJNZ loop; JP 0100h
  return {0x21, 0x00, 0x00, 0x06, 0x00, 0x86, 0x23, 0xA8, 0x10, 0xFC, 0xC3, 0x00, 0x01};
}

// Direct: the memory past the bus (the machine's shortcuts); false: every access on the bus.
void RunExerciser(benchmark::State& state, bool Direct) {
  const std::vector<uint8_t> image = Program();
  auto machine = std::make_unique<cpm::tCpmComputer>();
  machine->Load(image, CPUKIND_Z80, Direct);
  constexpr uint64_t StepsPerIteration = 1'000'000;
  int64_t steps = 0;
  for (auto _ : state) {
    cpm::tRunResult r = machine->Run(StepsPerIteration);
    steps += int64_t(r.Instructions);
    if (r.Ended) {  // the exerciser came to its end: start it again
      state.PauseTiming();
      machine = std::make_unique<cpm::tCpmComputer>();
      machine->Load(image, CPUKIND_Z80, Direct);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(steps);
  state.counters["MIPS"] = benchmark::Counter(double(steps) / 1e6, benchmark::Counter::kIsRate);
}
void BM_Z80_Exerciser(benchmark::State& state) { RunExerciser(state, true); }
BENCHMARK(BM_Z80_Exerciser)->Unit(benchmark::kMillisecond);
void BM_Z80_Exerciser_Bus(benchmark::State& state) { RunExerciser(state, false); }
BENCHMARK(BM_Z80_Exerciser_Bus)->Unit(benchmark::kMillisecond);

}  // namespace
