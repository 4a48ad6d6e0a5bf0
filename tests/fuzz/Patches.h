#pragma once
// The patch inputs of the state-record harnesses: 'P', then a cut flag byte (non-zero: the
// record ends at the hot position the next two bytes pick), then patches of three bytes, a hot
// position (16 bits) and the byte put there. Hot positions are the record's places worth
// changing, outside its bulk, so the fuzzer spends its time on the fields.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzpatch {

inline std::vector<uint8_t> Apply(const std::vector<uint8_t>& Good, const std::vector<size_t>& Hot,
                                  const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> f = Good;
  size_t i = 2;
  size_t cutAt = f.size();
  if (Size >= 4 && Data[1]) {
    cutAt = Hot[(Data[2] | Data[3] << 8) % Hot.size()];
    i = 4;
  }
  for (; i + 3 <= Size; i += 3) f[Hot[(Data[i] | Data[i + 1] << 8) % Hot.size()]] = Data[i + 2];
  f.resize(cutAt);
  return f;
}

}  // namespace fuzzpatch
