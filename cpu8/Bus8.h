#pragma once
// How the 8-bit cores reach memory: plain pages straight through the machine's shortcuts,
// every other page through the bus table. The shortcuts hold only pages where both ways give
// the same byte, so the guest sees no difference; they only spare the two indirect calls per
// access.
#include <cstdint>

#include "machine/CPU_Common.h"

namespace Bus8 {

// The bus calls stay out of line, so that a core's handler needs no stack frame on the
// direct path.
[[gnu::noinline]] uint8_t BusRead(tCPURecord* R, uint16_t A);
[[gnu::noinline]] uint8_t BusFetch(tCPURecord* R, uint16_t A);
[[gnu::noinline]] void BusWrite(tCPURecord* R, uint16_t A, uint8_t V);

inline uint8_t Read(tCPURecord* R, uint16_t A) {
  if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
    return p[A & 0xFF];
  return BusRead(R, A);
}

// Opcodes and operands: the bus's fetch entry, which answers as its read entry does.
inline uint8_t FetchAt(tCPURecord* R, uint16_t A) {
  if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
    return p[A & 0xFF];
  return BusFetch(R, A);
}

inline void Write(tCPURecord* R, uint16_t A, uint8_t V) {
  if (uint8_t* p = R->Shortcuts->Write[A >> 8]) [[likely]]
    p[A & 0xFF] = V;
  else
    BusWrite(R, A, V);
}

// Words, low byte first. Both bytes in one direct page take a single look-up; a word across
// two pages or on the bus goes byte by byte, the low byte first, as the chips do it.
inline uint16_t Read16(tCPURecord* R, uint16_t A) {
  if ((A & 0xFF) != 0xFF)
    if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
      return uint16_t(p[A & 0xFF] | p[(A & 0xFF) + 1] << 8);
  uint8_t lo = Read(R, A);
  return uint16_t(lo | Read(R, uint16_t(A + 1)) << 8);
}

inline uint16_t Fetch16At(tCPURecord* R, uint16_t A) {
  if ((A & 0xFF) != 0xFF)
    if (const uint8_t* p = R->Shortcuts->Read[A >> 8]) [[likely]]
      return uint16_t(p[A & 0xFF] | p[(A & 0xFF) + 1] << 8);
  uint8_t lo = FetchAt(R, A);
  return uint16_t(lo | FetchAt(R, uint16_t(A + 1)) << 8);
}

inline void Write16(tCPURecord* R, uint16_t A, uint16_t V) {
  if ((A & 0xFF) != 0xFF)
    if (uint8_t* p = R->Shortcuts->Write[A >> 8]) [[likely]] {
      p[A & 0xFF] = uint8_t(V);
      p[(A & 0xFF) + 1] = uint8_t(V >> 8);
      return;
    }
  Write(R, A, uint8_t(V));
  Write(R, uint16_t(A + 1), uint8_t(V >> 8));
}

// The interrupt gate ahead of every instruction while the core's interrupts are enabled: the
// instructions after an EI run first (EIDelay counts them down); then the acknowledge is worth
// asking only when the machine does not know that it would answer False. True: ask it.
inline bool MayTakeInterrupt(tCPURecord* R, uint8_t& EIDelay) {
  if (EIDelay) {
    EIDelay--;
    return false;
  }
  return R->Shortcuts->MayAcknowledge();
}

// The controller's CALL address, or -1 when it acknowledges nothing. Each core's unit keeps a
// copy of its own, so that the compiler sees which registers the call leaves alone.
[[gnu::noinline, maybe_unused]] static int32_t Acknowledge(tCPURecord* R) {
  int32_t address = 0;
  uint8_t vector = 0;
  return R->Bus->AckInterrupt(R, address, vector) ? int32_t(uint16_t(address)) : -1;
}

}  // namespace Bus8
