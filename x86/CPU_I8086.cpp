#include "x86/CPU_I8086.h"

// Placeholder until the interpreting core lands: a processor that only spends time.
namespace CPU_I8086 {
namespace {
tX86CPURecord Record;
void Init(tCPURecord* CPU) {
  CPU->TotalCycles = 0;
  CPU->RunCycles = 0;
  FreeCache();
}
void Run(tCPURecord* CPU, int32_t) {
  CPU->RunCycles = 4;
  CPU->TotalCycles += 4;
}
tCPURecord* Select(uint16_t Level) {
  Record.Init = Init;
  Record.Run = Run;
  Record.CPULevel = Level;
  return &Record;
}
}  // namespace

tCPURecord* SelectCPU8086() { return Select(0x0000); }
tCPURecord* SelectCPU286() { return Select(0x2000); }
tCPURecord* SelectCPU386() { return Select(0x3000); }
}  // namespace CPU_I8086
