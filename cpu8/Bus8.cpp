/*
 * Forwards single-byte reads, fetches and writes to the record's bus for pages that have no direct
 * shortcut.
 */
#include "cpu8/Bus8.h"

namespace Bus8 {

uint8_t BusRead(tCPURecord* R, uint16_t A) {
  uint8_t v;
  R->Bus->ReadByte(R, A, v);
  return v;
}

uint8_t BusFetch(tCPURecord* R, uint16_t A) {
  uint8_t v;
  R->Bus->FetchByte(R, A, v);
  return v;
}

void BusWrite(tCPURecord* R, uint16_t A, uint8_t V) { R->Bus->WriteByte(R, A, V); }

}  // namespace Bus8
