#pragma once
#include "machine/CPU_Common.h"

namespace CPU_Z80 {
// The unit's single global record with its slots filled.
tCPURecord* SelectCPU();
}  // namespace CPU_Z80
