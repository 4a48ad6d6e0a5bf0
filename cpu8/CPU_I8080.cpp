#include "cpu8/CPU_I8080.h"

// Placeholder until the core lands: a processor that only spends time.
namespace CPU_I8080 {
namespace {
tCPURecord Record;
void Init(tCPURecord* CPU) {
  CPU->TotalCycles = 0;
  CPU->RunCycles = 0;
  CPU->IntrPending = 0xFF;
  FreeCache();
}
void Run(tCPURecord* CPU, int32_t) {
  CPU->RunCycles = 4;
  CPU->TotalCycles += 4;
}
}  // namespace

tCPURecord* SelectCPU() {
  Record.Init = Init;
  Record.Run = Run;
  return &Record;
}
}  // namespace CPU_I8080
