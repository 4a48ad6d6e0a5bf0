#pragma once
// The i8080's way to memory: plain pages straight through the machine's shortcuts, every other
// page through the bus table. The shortcuts hold only pages where both ways give the same
// byte, so the guest sees no difference; they only spare the two indirect calls per access.
#include <cstdint>

#include "cpu8/CPU_I8080.h"

namespace I8080 {

// The bus calls stay out of line, so that a handler needs no stack frame on the direct path.
[[gnu::noinline]] uint8_t BusRead(tI8080Record* R, uint16_t A);
[[gnu::noinline]] uint8_t BusFetch(tI8080Record* R, uint16_t A);
[[gnu::noinline]] void BusWrite(tI8080Record* R, uint16_t A, uint8_t V);

inline uint8_t Read(tI8080Record* R, uint16_t A) {
  if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
    return p[A & 0xFF];
  return BusRead(R, A);
}

// Opcodes and operands: the bus's fetch entry, which answers as its read entry does.
inline uint8_t FetchAt(tI8080Record* R, uint16_t A) {
  if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
    return p[A & 0xFF];
  return BusFetch(R, A);
}

inline void Write(tI8080Record* R, uint16_t A, uint8_t V) {
  if (uint8_t* p = R->Shortcuts->Write[A >> 8]) [[likely]]
    p[A & 0xFF] = V;
  else
    BusWrite(R, A, V);
}

}  // namespace I8080
