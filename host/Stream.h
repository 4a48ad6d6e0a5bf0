#pragma once
// An in-memory stream that device records are written to and read from. State files are
// built whole in memory, then written atomically; reading checks every length against
// what the stream still holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

class tStream {
public:
  tStream() = default;
  explicit tStream(std::vector<uint8_t> Bytes) : Data(std::move(Bytes)) {}

  const std::vector<uint8_t>& Bytes() const { return Data; }
  std::vector<uint8_t>& Bytes() { return Data; }
  size_t Size() const { return Data.size(); }
  size_t Position() const { return Pos; }
  size_t Remaining() const { return Pos <= Data.size() ? Data.size() - Pos : 0; }
  // False past the end.
  bool Seek(size_t To) {
    if (To > Data.size()) return false;
    Pos = To;
    return true;
  }

  void Write(const void* P, size_t N) {
    if (Pos + N > Data.size()) Data.resize(Pos + N);
    if (N) std::memcpy(Data.data() + Pos, P, N);
    Pos += N;
  }
  // Reads exactly N bytes or nothing; False when fewer remain.
  bool Read(void* P, size_t N) {
    if (N > Remaining()) return false;
    if (N) std::memcpy(P, Data.data() + Pos, N);
    Pos += N;
    return true;
  }

  void WriteU8(uint8_t v) { Write(&v, 1); }
  void WriteBool(bool v) { WriteU8(v ? 1 : 0); }
  void WriteU16(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; Write(b, 2); }
  void WriteU32(uint32_t v) { WriteU16(uint16_t(v)); WriteU16(uint16_t(v >> 16)); }
  void WriteU64(uint64_t v) { WriteU32(uint32_t(v)); WriteU32(uint32_t(v >> 32)); }
  void WriteI32(int32_t v) { WriteU32(uint32_t(v)); }
  void WriteI64(int64_t v) { WriteU64(uint64_t(v)); }
  void WriteF64(double v) { uint64_t u; std::memcpy(&u, &v, 8); WriteU64(u); }

  bool ReadU8(uint8_t& v) { return Read(&v, 1); }
  bool ReadBool(bool& v) { uint8_t b; if (!ReadU8(b)) return false; v = b != 0; return true; }
  // A Boolean that must be stored as 0 or 1.
  bool ReadStrictBool(bool& v) { uint8_t b; if (!ReadU8(b) || b > 1) return false; v = b == 1; return true; }
  bool ReadU16(uint16_t& v) { uint8_t b[2]; if (!Read(b, 2)) return false; v = uint16_t(b[0] | b[1] << 8); return true; }
  bool ReadU32(uint32_t& v) {
    uint16_t lo, hi;
    if (!ReadU16(lo) || !ReadU16(hi)) return false;
    v = lo | uint32_t(hi) << 16;
    return true;
  }
  bool ReadU64(uint64_t& v) {
    uint32_t lo, hi;
    if (!ReadU32(lo) || !ReadU32(hi)) return false;
    v = lo | uint64_t(hi) << 32;
    return true;
  }
  bool ReadI32(int32_t& v) { uint32_t u; if (!ReadU32(u)) return false; v = int32_t(u); return true; }
  bool ReadI64(int64_t& v) { uint64_t u; if (!ReadU64(u)) return false; v = int64_t(u); return true; }
  bool ReadF64(double& v) { uint64_t u; if (!ReadU64(u)) return false; std::memcpy(&v, &u, 8); return true; }

  // Device records begin with a 16-byte signature and a version byte 0.
  void WriteSignature(const uint8_t Sig[16]) { Write(Sig, 16); WriteU8(0); }
  bool ReadSignature(const uint8_t Sig[16]) {
    uint8_t got[16], ver;
    return Read(got, 16) && std::memcmp(got, Sig, 16) == 0 && ReadU8(ver) && ver == 0;
  }

private:
  std::vector<uint8_t> Data;
  size_t Pos = 0;
};

}  // namespace host
