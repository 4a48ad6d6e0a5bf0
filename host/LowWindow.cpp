/*
 * Maps anonymous pages with the kernel's 32-bit placement flag and hands them out only after
 * checking that the whole block ends at or below 2 GB.
 */
#include "host/LowWindow.h"

#include <cstdint>
#include <sys/mman.h>

namespace host {

void* LowAlloc(size_t Bytes) {
  if (Bytes == 0) return nullptr;
  void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (!IsLow(p, Bytes)) {
    munmap(p, Bytes);
    return nullptr;
  }
  return p;
}

void LowFree(void* Block, size_t Bytes) {
  if (Block) munmap(Block, Bytes);
}

bool IsLow(const void* Block, size_t Bytes) {
  uintptr_t a = reinterpret_cast<uintptr_t>(Block);
  // The second test rejects a sum that wrapped around to a small address.
  return a + Bytes <= 0x80000000u && a + Bytes >= a;
}

}  // namespace host
