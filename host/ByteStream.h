#pragma once
// Little-endian field-by-field writing and reading of stored formats (state files,
// core state blocks, bitmap streams). Stored layouts never depend on C++ struct layout.
// A reader that runs past its data stays failed and returns zeros from then on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

class tByteWriter {
public:
  std::vector<uint8_t> Data;

  void U8(uint8_t v) { Data.push_back(v); }
  void Bool(bool v) { Data.push_back(v ? 1 : 0); }
  void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
  void U64(uint64_t v) { U32(uint32_t(v)); U32(uint32_t(v >> 32)); }
  void I8(int8_t v) { U8(uint8_t(v)); }
  void I16(int16_t v) { U16(uint16_t(v)); }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void I64(int64_t v) { U64(uint64_t(v)); }
  void F64(double v) { uint64_t u; std::memcpy(&u, &v, 8); U64(u); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    Data.insert(Data.end(), b, b + n);
  }
  size_t Size() const { return Data.size(); }
};

class tByteReader {
public:
  tByteReader(const void* p, size_t n) : Ptr(static_cast<const uint8_t*>(p)), Len(p ? n : 0) {}
  explicit tByteReader(const std::vector<uint8_t>& v) : tByteReader(v.data(), v.size()) {}

  bool Ok() const { return Good; }
  size_t Pos() const { return At; }
  size_t Remaining() const { return Len - At; }

  uint8_t U8() { return Need(1) ? Ptr[At++] : 0; }
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | (uint16_t(U8()) << 8)); }
  uint32_t U32() { uint32_t lo = U16(); return lo | (uint32_t(U16()) << 16); }
  uint64_t U64() { uint64_t lo = U32(); return lo | (uint64_t(U32()) << 32); }
  int8_t I8() { return int8_t(U8()); }
  int16_t I16() { return int16_t(U16()); }
  int32_t I32() { return int32_t(U32()); }
  int64_t I64() { return int64_t(U64()); }
  double F64() { uint64_t u = U64(); double d; std::memcpy(&d, &u, 8); return d; }
  // A stored Boolean must be 0 or 1; anything else fails the reader.
  bool Bool() {
    uint8_t v = U8();
    if (v > 1) Good = false;
    return v == 1;
  }
  bool Bytes(void* p, size_t n) {
    if (!Need(n)) {
      std::memset(p, 0, n);
      return false;
    }
    std::memcpy(p, Ptr + At, n);
    At += n;
    return true;
  }
  bool Skip(size_t n) {
    if (!Need(n)) return false;
    At += n;
    return true;
  }
  void Fail() { Good = false; }

private:
  const uint8_t* Ptr;
  size_t Len;
  size_t At = 0;
  bool Good = true;
  bool Need(size_t n) {
    if (!Good || n > Len - At) {
      Good = false;
      return false;
    }
    return true;
  }
};

}  // namespace host
