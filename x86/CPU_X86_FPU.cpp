// The guest coprocessor image: the host coprocessor's state in its FSAVE layout.
#include <cstring>

#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

void ResetCoprocessorImage(tX86Core* C) {
  std::memset(C->FPUImage, 0, sizeof C->FPUImage);
  // FNSAVE stores the host state and leaves the host coprocessor initialised.
  asm volatile("fnsave %0" : "=m"(*reinterpret_cast<uint8_t(*)[108]>(C->FPUImage)));
  C->FPUImage[0] |= 0x3F;  // every coprocessor exception masked
}

}  // namespace CPU_X86
