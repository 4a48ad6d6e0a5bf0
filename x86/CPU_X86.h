#pragma once
#include "machine/CPU_Common.h"

// The translating x86 core.
namespace CPU_X86 {
tCPURecord* SelectCPU8086();
tCPURecord* SelectCPU286();
tCPURecord* SelectCPU386();
tCPURecord* SelectCPU486();
tCPURecord* SelectCPUP5();
}  // namespace CPU_X86
