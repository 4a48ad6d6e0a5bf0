/*
 * Turns PNG bytes into a flat array of 32-bit pixels and compares two such pictures. ReadPng loads
 * a file and passes its bytes to DecodePng, which walks the chunks, inflates the joined image data
 * and undoes the row filters. ComparePng then takes two decoded pictures. Errors travel as
 * strings, an empty one meaning success. A failed decode may leave Out partly changed, so use it
 * only after an empty result.
 */
#pragma once
// A small PNG reader for the screen goldens: 8-bit RGB or RGBA, not interlaced, any of the
// five row filters. Enough for what qrun writes and for what a PNG optimiser makes of it.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/Files.h"

namespace testsupport {

struct tPngImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 00RRGGBBh, top row first
  uint32_t At(int X, int Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};

inline uint32_t PngU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Empty on success, else what is wrong with the bytes.
inline std::string DecodePng(const std::vector<uint8_t>& F, tPngImage& Out) {
  static const uint8_t Sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (F.size() < 8 || !std::equal(Sig, Sig + 8, F.begin())) return "not a PNG";
  size_t at = 8;
  int depth = 0, colour = -1, interlace = 0;
  std::vector<uint8_t> packed;
  bool ended = false;
  while (!ended) {
    // Even a chunk without data takes 12 bytes: length, type and CRC, 4 each. The length check
    // below keeps at within the file, so the subtraction does not wrap.
    if (F.size() - at < 12) return "truncated chunk";
    uint32_t len = PngU32(&F[at]);
    if (len > F.size() - at - 12) return "chunk longer than the file";
    std::string type(F.begin() + long(at) + 4, F.begin() + long(at) + 8);
    const uint8_t* data = &F[at + 8];
    // The CRC covers the type and the data but not the length field.
    if (crc32(0, &F[at + 4], uInt(len + 4)) != PngU32(data + len)) return "bad CRC in " + type;
    if (type == "IHDR") {
      if (len != 13) return "bad IHDR";
      Out.Width = int(PngU32(data));
      Out.Height = int(PngU32(data + 4));
      depth = data[8];
      colour = data[9];
      interlace = data[12];
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      packed.insert(packed.end(), data, data + len);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + len;
  }
  if (Out.Width <= 0 || Out.Height <= 0 || Out.Width > 8192 || Out.Height > 8192) return "bad size";
  // A file without IHDR ends here too, as depth is still 0.
  if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
    return "only 8-bit RGB or RGBA without interlacing is read";
  const size_t bpp = colour == 6 ? 4 : 3, stride = bpp * size_t(Out.Width);
  // Each row has its filter byte in front: an RGB row of 2 pixels has stride 6 and takes 7 bytes.
  std::vector<uint8_t> raw(size_t(Out.Height) * (stride + 1));
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK || rawSize != raw.size())
    return "bad image data";
  Out.Pixels.assign(size_t(Out.Width) * size_t(Out.Height), 0);
  // The filters count the row above the first as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  for (int y = 0; y < Out.Height; y++) {
    const uint8_t* line = &raw[size_t(y) * (stride + 1)];
    const uint8_t filter = line[0];
    for (size_t i = 0; i < stride; i++) {
      // The same channel's byte to the left, above, and above left.
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (filter) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          // Paeth: the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20,
          // c=12, p is 18, the distances are 8, 2 and 6, and b is taken.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return "bad row filter";
      }
      // The sum wraps modulo 256, as the format requires.
      cur[i] = uint8_t(line[1 + i] + pred);
    }
    // Alpha is dropped, so pictures differing only in it compare equal.
    for (int x = 0; x < Out.Width; x++) {
      const uint8_t* p = &cur[size_t(x) * bpp];
      Out.Pixels[size_t(y) * size_t(Out.Width) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    prev.swap(cur);
  }
  return "";
}

inline std::string ReadPng(const std::string& FileName, tPngImage& Out) {
  std::vector<uint8_t> bytes;
  if (!host::ReadWholeFile(FileName, bytes)) return "cannot read " + FileName;
  return DecodePng(bytes, Out);
}

// Empty when both pictures are equal pixel for pixel, else how they differ.
inline std::string ComparePng(const tPngImage& Want, const tPngImage& Got) {
  if (Want.Width != Got.Width || Want.Height != Got.Height)
    return "size " + std::to_string(Got.Width) + "x" + std::to_string(Got.Height) + ", want " +
           std::to_string(Want.Width) + "x" + std::to_string(Want.Height);
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < Want.Pixels.size(); i++)
    if (Want.Pixels[i] != Got.Pixels[i] && differ++ == 0) first = i;
  if (!differ) return "";
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ; the first at (%zu, %zu): %06X, want %06X", differ,
                first % size_t(Want.Width), first / size_t(Want.Width), Got.Pixels[first], Want.Pixels[first]);
  return text;
}

}  // namespace testsupport
