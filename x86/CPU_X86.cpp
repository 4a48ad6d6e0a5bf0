#include "x86/CPU_X86.h"

// Placeholder until the translating core lands: a processor that spends its budget.
namespace CPU_X86 {
namespace {
tX86CPURecord Record;
void Init(tCPURecord* CPU) {
  CPU->TotalCycles = 0;
  CPU->RunCycles = 0;
}
void Run(tCPURecord* CPU, int32_t Budget) {
  CPU->RunCycles = Budget > 0 ? Budget : 1;
  CPU->TotalCycles += CPU->RunCycles;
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
tCPURecord* SelectCPU486() { return Select(0x4000); }
tCPURecord* SelectCPUP5() { return Select(0x5000); }
}  // namespace CPU_X86
