#pragma once
#include "machine/CPU_Common.h"

// The interpreting x86 core.
namespace CPU_I8086 {
tCPURecord* SelectCPU8086();
tCPURecord* SelectCPU286();
tCPURecord* SelectCPU386();
}  // namespace CPU_I8086
