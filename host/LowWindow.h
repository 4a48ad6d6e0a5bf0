#pragma once
// Memory below 2 GB with read, write and execute rights. Translated code addresses
// its data by absolute 32-bit address, so everything it touches must come from here.
#include <cstddef>

namespace host {

// nullptr when the kernel cannot give memory that low.
void* LowAlloc(size_t Bytes);
// Bytes must be the size passed to LowAlloc. A nullptr is ignored.
void LowFree(void* Block, size_t Bytes);
// Whether the whole range lies below 2 GB.
bool IsLow(const void* Block, size_t Bytes);

}  // namespace host
