#pragma once
// Small helpers for names and stored little-endian fields that the readers of disk images,
// settings, pictures and state blocks share.
#include <cstdint>
#include <string>

namespace host {

// Without the leading and trailing characters of Chars (by default the ASCII white space).
std::string Trim(const std::string& S, const char* Chars = " \t\n\v\f\r");
// ASCII letters changed in case; every other byte (UTF-8 among them) as it is.
std::string UpperCase(std::string S);
std::string LowerCase(std::string S);

// The one name of a file however it was reached: links, "." and ".." resolved as far as the
// path exists. The name as given when it cannot be resolved. Linux names keep their case.
std::string CanonicalPath(const std::string& Name);

// Little-endian fields at P.
inline uint16_t GetLE16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
inline uint32_t GetLE32(const uint8_t* P) { return GetLE16(P) | uint32_t(GetLE16(P + 2)) << 16; }
inline uint64_t GetLE64(const uint8_t* P) { return GetLE32(P) | uint64_t(GetLE32(P + 4)) << 32; }
inline void PutLE16(uint8_t* P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void PutLE32(uint8_t* P, uint32_t V) {
  PutLE16(P, uint16_t(V));
  PutLE16(P + 2, uint16_t(V >> 16));
}
inline void PutLE64(uint8_t* P, uint64_t V) {
  PutLE32(P, uint32_t(V));
  PutLE32(P + 4, uint32_t(V >> 32));
}

}  // namespace host
