// Instructions per second of the i8080 core on the 8080 exerciser's code, stepped through
// its record and the computer's real bus table, as the run loops drive it: once with the
// memory past the bus (the machine's shortcuts), once with every access on the bus.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CpmMachine.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"

namespace {

bool LoadExerciser(cpm::tCpmComputer& M, uint8_t Kind, bool Direct) {
  std::vector<uint8_t> image;
  std::string path = std::string(QUORVANE_SHARED_DIR) + "/testdata/i8080/8080EXM.COM";
  return host::ReadWholeFile(path, image, cpm::kMaxProgram) && M.Load(image, Kind, Direct);
}

void RunExerciser(benchmark::State& State, uint8_t Kind, bool Direct) {
  cpm::tCpmComputer machine;
  if (!LoadExerciser(machine, Kind, Direct)) {
    State.SkipWithError("../shared/testdata/i8080/8080EXM.COM is absent");
    return;
  }
  const uint64_t chunk = 10'000'000;
  uint64_t total = 0;
  for (auto _ : State) {
    cpm::tRunResult r = machine.Run(chunk);
    total += r.Instructions;
    if (r.Ended) LoadExerciser(machine, Kind, Direct);  // start over
  }
  State.counters["instructions/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void BM_I8080_Exerciser(benchmark::State& State) { RunExerciser(State, CPUKIND_I8080, true); }
BENCHMARK(BM_I8080_Exerciser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_I8080_Exerciser_Bus(benchmark::State& State) { RunExerciser(State, CPUKIND_I8080, false); }
BENCHMARK(BM_I8080_Exerciser_Bus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The i8080 on the Korvet 2.0 running its own firmware: ROM, RAM and device pages of the
// real memory map, the interrupt controller's hint, stepped as the run loops step it.
void BM_I8080_KorvetFirmware(benchmark::State& State) {
  tComputer_I8080_Korvet pc;
  pc.SetMachineType(0);
  pc.GetMachine()->Reset(false);
  tCPURecord* cpu = pc.CPU;
  cpu->Init(cpu);
  const int64_t chunk = 1'000'000;
  int64_t total = 0;
  for (auto _ : State) {
    for (int64_t i = 0; i < chunk; i++) cpu->Run(cpu, 0);
    total += chunk;
  }
  State.counters["instructions/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_I8080_KorvetFirmware)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
