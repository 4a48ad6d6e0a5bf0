#pragma once
#include "machine/CPU_Common.h"

namespace CPU_I8080 {
// The unit's single global record with its slots filled.
tCPURecord* SelectCPU();
}  // namespace CPU_I8080
