#pragma once
// The i8080's way to memory: the 8-bit cores' shared access layer under the names the
// i8080's handlers use.
#include <cstdint>

#include "cpu8/Bus8.h"
#include "cpu8/CPU_I8080.h"

namespace I8080 {

inline uint8_t Read(tI8080Record* R, uint16_t A) { return Bus8::Read(R, A); }
inline uint8_t FetchAt(tI8080Record* R, uint16_t A) { return Bus8::FetchAt(R, A); }
inline void Write(tI8080Record* R, uint16_t A, uint8_t V) { Bus8::Write(R, A, V); }
inline uint16_t Read16(tI8080Record* R, uint16_t A) { return Bus8::Read16(R, A); }
inline uint16_t Fetch16At(tI8080Record* R, uint16_t A) { return Bus8::Fetch16At(R, A); }
inline void Write16(tI8080Record* R, uint16_t A, uint16_t V) { Bus8::Write16(R, A, V); }

}  // namespace I8080
