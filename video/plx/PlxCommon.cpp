/*
 * Packs and converts colours, does the rectangle and rounding arithmetic, and turns BMP and JPEG
 * files into a tPlxPicture. A load runs from LoadPictureFile, which picks the decoder by file
 * extension, through DecodeBMP or DecodeJPEG to ConvertTo when the caller asked for another pixel
 * format. Both decoders pass the claimed dimensions through SaneSize before they allocate pixels,
 * and report failure as nullptr rather than by an exception. In indexed pictures Pixels, Palette
 * and Indices describe the same image, so code that changes one must keep the others in step. The
 * only state kept between calls is the program version and the installed cursor query.
 */
#include "video/plx/PlxCommon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <jpeglib.h>

#include "Version.h"
#include "host/Files.h"
#include "host/Strings.h"

tPlxVersion PlxProgramVersion;

namespace {

// Pictures larger than this are refused: no screen or keyboard picture comes near it, and it
// keeps a hostile header from asking for gigabytes.
constexpr int64_t kMaxPictureSide = 32768;
// 67,108,864 pixels, for example 8192 x 8192, or 256 MiB at four bytes a pixel. The side limit
// alone would let 2^30 pixels through.
constexpr int64_t kMaxPicturePixels = int64_t(64) << 20;
constexpr uint64_t kMaxPictureFile = uint64_t(512) << 20;
// The largest run-length coded picture taken whatever its codes: 1024 x 1024.
constexpr uint64_t kMaxSparseRlePixels = uint64_t(1) << 20;

// The query lives inside the function so that it is constructed on first use, even if it is
// installed during another file's static initialisation.
tMouseCursorQuery& CursorQuery() {
  static tMouseCursorQuery q;
  return q;
}

// Fills PlxProgramVersion from the build's macros before main runs. Static initialisers in other
// source files may run earlier and still see zeros.
struct tVersionInit {
  tVersionInit() {
    PlxProgramVersion.Major = QUORVANE_VERSION_MAJOR;
    PlxProgramVersion.Minor = QUORVANE_VERSION_MINOR;
    PlxProgramVersion.Release = QUORVANE_VERSION_PATCH;
    PlxProgramVersion.Build = 0;
  }
} VersionInit;

// The sides are tested before the product, and in 64 bits, so W * H cannot overflow whatever a
// header claims.
bool SaneSize(int64_t W, int64_t H) {
  return W > 0 && H > 0 && W <= kMaxPictureSide && H <= kMaxPictureSide &&
         W * H <= kMaxPicturePixels;
}

// Assembled byte by byte, so neither alignment nor the host's byte order matters. The caller must
// have checked that the bytes exist.
uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t LE32(const uint8_t* p) { return LE16(p) | LE16(p + 2) << 16; }

// The standard palettes a picture converted to an indexed format receives.
std::vector<uint32_t> StandardPalette(tPixelFormat F) {
  std::vector<uint32_t> p;
  if (F == tPixelFormat::Bits1) {
    p = {0x000000, 0xFFFFFF};
  } else if (F == tPixelFormat::Bits4) {
    p = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
         0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  } else if (F == tPixelFormat::Bits8) {
    // A 6 x 6 x 6 colour cube at index 36r + 6g + b: r=1, g=2, b=3 gives entry 51, 0x336699.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) p.push_back(uint32_t(MakeRGB(r * 51, g * 51, b * 51)));
    // Forty greys fill the 216 cube colours up to 256 entries; i=20 gives 130.77, rounded to 131.
    for (int i = 0; i < 40; ++i) {
      uint8_t v = uint8_t(RoundHalfEven(i * 255.0 / 39));
      p.push_back(uint32_t(MakeRGB(v, v, v)));
    }
  }
  return p;
}

// Smallest squared RGB distance wins. The strict comparison keeps the first of equal entries, so
// black in the 8-bit palette maps to cube entry 0 and not to the grey ramp's black at 216. An
// empty palette yields 0.
uint8_t Nearest(const std::vector<uint32_t>& Pal, uint32_t C) {
  int best = 0;
  int64_t bestD = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < Pal.size(); ++i) {
    int dr = int((Pal[i] >> 16) & 255) - int((C >> 16) & 255);
    int dg = int((Pal[i] >> 8) & 255) - int((C >> 8) & 255);
    int db = int(Pal[i] & 255) - int(C & 255);
    int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return uint8_t(best);
}

// Scales a masked channel value to 0..255.
uint8_t MaskChannel(uint32_t V, uint32_t Mask) {
  // Without a set bit the shift search below would never end.
  if (!Mask) return 0;
  int shift = 0;
  while (!((Mask >> shift) & 1)) ++shift;
  uint32_t m = Mask >> shift;
  uint32_t v = (V & Mask) >> shift;
  // Adding m / 2 rounds to nearest: a 5-bit value of 16 gives (4080 + 15) / 31 = 132, and a full
  // channel gives exactly 255.
  return uint8_t((uint64_t(v) * 255 + m / 2) / m);
}

}  // namespace

// A clip outside the image gives an empty, unnormalised result: width 100 with a clip from 120 to
// 150 returns Left 120 and Right 100. Users must treat Left >= Right as nothing to draw.
TRect tPlxDC::Bounds() const {
  TRect r{0, 0, Width, Height};
  if (Clipping) {
    r.Left = std::max(r.Left, Clip.Left);
    r.Top = std::max(r.Top, Clip.Top);
    r.Right = std::min(r.Right, Clip.Right);
    r.Bottom = std::min(r.Bottom, Clip.Bottom);
  }
  return r;
}

int32_t MakeRGB(uint8_t R, uint8_t G, uint8_t B) {
  return int32_t(uint32_t(R) << 16 | uint32_t(G) << 8 | B);
}

// Its own inverse for 24-bit colours, so it serves both directions: 0x123456 becomes 0x563412. The
// top byte is dropped.
int32_t SwapRB(int32_t Color) {
  uint32_t c = uint32_t(Color);
  return int32_t((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

// Low byte first: a 0x00RRGGBB colour comes out as blue, green, red, and a TColor as red, green,
// blue.
void UnpackRGB(int32_t Color, uint8_t Bytes[3]) {
  uint32_t c = uint32_t(Color);
  Bytes[0] = uint8_t(c);
  Bytes[1] = uint8_t(c >> 8);
  Bytes[2] = uint8_t(c >> 16);
}

// The weights add up to 256, so white stays 255 after the shift; pure red gives 77 * 255 >> 8 =
// 76.
int32_t GetLuminance(int32_t Color) {
  uint32_t c = uint32_t(Color);
  return int32_t((77 * ((c >> 16) & 255) + 150 * ((c >> 8) & 255) + 29 * (c & 255)) >> 8);
}

// Built in a local first, so Src and Dst may be the same rectangle.
void NormalizeRect(const TRect& Src, TRect& Dst) {
  TRect r;
  r.Left = std::min(Src.Left, Src.Right);
  r.Right = std::max(Src.Left, Src.Right);
  r.Top = std::min(Src.Top, Src.Bottom);
  r.Bottom = std::max(Src.Top, Src.Bottom);
  Dst = r;
}

std::string CommaToDot(const std::string& S) {
  std::string r = S;
  std::replace(r.begin(), r.end(), ',', '.');
  return r;
}

// Prepares S = Base + (T - Offset) * Slope. Mapping 0..10 onto 100..300 gives slope 20, so T=5
// lands on 200. An empty T range gets slope 0 instead of a division by zero, and everything then
// maps to S1.
void LinearMapping(double T1, double T2, double S1, double S2, double& Offset, double& Slope,
                   double& Base) {
  Offset = T1;
  Slope = (T2 == T1) ? 0.0 : (S2 - S1) / (T2 - T1);
  Base = S1;
}

int32_t RoundHalfEven(double V) {
  // NaN is the one value unequal to itself. It would pass both limit tests below and reach the
  // integer cast, which is undefined for it; the limits keep out-of-range values from that cast in
  // the same way.
  if (!(V == V)) return 0;
  if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::nearbyint(V));  // the default rounding mode rounds halves to even
}

TColor ColorToRGB(TColor Color) {
  uint32_t c = uint32_t(Color);
  if (!(c & 0x80000000u)) return TColor(c & 0xFFFFFF);
  // The usual values of the classic system colours, in TColor layout (0x00BBGGRR).
  static const uint32_t kSys[31] = {
      0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
      0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
      0xE1FFFF, 0xB5B5B5, 0xFF0000, 0xF0CAA6, 0xC0C0C0, 0xD77800, 0xC8D0D4};
  // Only the low byte selects the entry: 0x80000005 gives white, and an index of 31 or more gives
  // black.
  uint32_t idx = c & 0xFF;
  return idx < 31 ? TColor(kSys[idx]) : 0;
}

bool tPlxPicture::ConvertTo(tPixelFormat NewFormat) {
  // Device and Custom ask for no particular format, so they succeed and leave Format as it was.
  if (NewFormat == Format || NewFormat == tPixelFormat::Device || NewFormat == tPixelFormat::Custom)
    return true;
  try {
    switch (NewFormat) {
      case tPixelFormat::Bits1:
      case tPixelFormat::Bits4:
      case tPixelFormat::Bits8: {
        // A narrower indexed picture keeps its own colours in a wider table.
        auto depth = [](tPixelFormat f) {
          return f == tPixelFormat::Bits1 ? 1 : f == tPixelFormat::Bits4 ? 4 : f == tPixelFormat::Bits8 ? 8 : 99;
        };
        // Non-indexed formats count as depth 99 and never take this path. Going from 1 to 4 bits
        // only grows the table from 2 to 16 entries, the new ones black; indices and pixels stay
        // valid as they are.
        if (depth(Format) < depth(NewFormat) && Indices.size() == Pixels.size()) {
          Palette.resize(size_t(1) << depth(NewFormat), 0);
          break;
        }
        Palette = StandardPalette(NewFormat);
        Indices.resize(Pixels.size());
        for (size_t i = 0; i < Pixels.size(); ++i) {
          Indices[i] = Nearest(Palette, Pixels[i]);
          // The pixel takes the palette's colour, so that Pixels still equals Palette[Indices].
          Pixels[i] = Palette[Indices[i]];
        }
        break;
      }
      case tPixelFormat::Bits15:
      case tPixelFormat::Bits16: {
        bool six = NewFormat == tPixelFormat::Bits16;
        // Drops the low bits and refills them from the high ones, so 255 stays 255: 200 becomes
        // 25, then 200 | 6 = 206. With six bits it becomes 203.
        auto q5 = [](uint32_t v) { v >>= 3; return (v << 3) | (v >> 2); };
        auto q6 = [](uint32_t v) { v >>= 2; return (v << 2) | (v >> 4); };
        for (auto& p : Pixels) {
          uint32_t r = q5((p >> 16) & 255), g = six ? q6((p >> 8) & 255) : q5((p >> 8) & 255),
                   b = q5(p & 255);
          p = r << 16 | g << 8 | b;
        }
        Palette.clear();
        Indices.clear();
        break;
      }
      case tPixelFormat::Bits24:
      case tPixelFormat::Bits32:
        Palette.clear();
        Indices.clear();
        break;
      default:
        return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  Format = NewFormat;
  return true;
}

// Works in stages: header, format checks, size checks against the file, allocation, then rows. For
// indexed depths the rows fill only Indices, and the colours are looked up at the end.
std::unique_ptr<tPlxPicture> DecodeBMP(const uint8_t* D, size_t Size) {
  if (!D || Size < 14 + 12 || D[0] != 'B' || D[1] != 'M') return nullptr;
  uint32_t offBits = LE32(D + 10);
  uint32_t hdrSize = LE32(D + 14);
  if (hdrSize < 12 || uint64_t(14) + hdrSize > Size) return nullptr;
  const uint8_t* h = D + 14;
  int64_t w, hgt;
  uint32_t planes, bpp, compression = 0, clrUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t palEntry = 4;
  // The 12-byte header has 16-bit dimensions and three-byte palette entries; the longer headers
  // use four bytes an entry.
  if (hdrSize == 12) {
    w = LE16(h + 4);
    hgt = int16_t(LE16(h + 6));
    planes = LE16(h + 8);
    bpp = LE16(h + 10);
    palEntry = 3;
  } else {
    if (hdrSize < 40) return nullptr;
    w = int32_t(LE32(h + 4));
    hgt = int32_t(LE32(h + 8));
    planes = LE16(h + 12);
    bpp = LE16(h + 14);
    compression = LE32(h + 16);
    clrUsed = LE32(h + 32);
    if (hdrSize >= 52) {
      masks[0] = LE32(h + 40);
      masks[1] = LE32(h + 44);
      masks[2] = LE32(h + 48);
    }
    if (hdrSize >= 56) masks[3] = LE32(h + 52);
  }
  bool topDown = hgt < 0;
  // A negative height marks rows stored top first. It is held in 64 bits, so negating even the
  // lowest 32-bit value does not overflow.
  if (topDown) hgt = -hgt;
  if (planes != 1 || !SaneSize(w, hgt)) return nullptr;
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) return nullptr;
  // Bit-field masks follow a plain 40-byte header.
  size_t palStart = 14 + hdrSize;
  if (compression == 3 && hdrSize == 40) {
    if (palStart + 12 > Size) return nullptr;
    masks[0] = LE32(D + palStart);
    masks[1] = LE32(D + palStart + 4);
    masks[2] = LE32(D + palStart + 8);
    palStart += 12;
  }
  if (compression == 0) {
    // Uncompressed pixels have fixed layouts, so these replace any masks read from a longer
    // header.
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  } else if (compression == 1) {
    if (bpp != 8 || topDown) return nullptr;
  } else if (compression == 2) {
    if (bpp != 4 || topDown) return nullptr;
  } else if (compression == 3) {
    if (bpp != 16 && bpp != 32) return nullptr;
  } else {
    return nullptr;
  }

  // Also keeps the Size - offBits subtractions below from wrapping around.
  if (offBits >= Size) return nullptr;
  // Plain rows must all be in the file: a short file claiming a huge picture is refused
  // before the picture is allocated.
  uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
  // The last row needs only its pixels, not its padding.
  uint64_t need = stride * uint64_t(hgt - 1) + (uint64_t(w) * bpp + 7) / 8;
  // Two rows of three 24-bit pixels have a stride of 12 bytes but need only 12 + 9 = 21.
  if (compression != 1 && compression != 2 && need > Size - offBits) return nullptr;
  // A run-length code paints at most 255 pixels for two bytes, so a picture larger than its
  // codes can fill is refused before it is allocated; a picture the size of a screen may
  // still leave most of itself to the end-of-picture code.
  if ((compression == 1 || compression == 2) &&
      uint64_t(w) * uint64_t(hgt) > std::max(kMaxSparseRlePixels, uint64_t(128) * (Size - offBits)))
    return nullptr;

  auto pic = std::make_unique<tPlxPicture>();
  pic->Width = int32_t(w);
  pic->Height = int32_t(hgt);
  try {
    if (bpp <= 8) {
      // A count of zero means the full table for the depth.
      uint32_t n = clrUsed ? clrUsed : (1u << bpp);
      if (n > (1u << bpp)) return nullptr;
      if (palStart + uint64_t(n) * palEntry > Size) return nullptr;
      // Always full size, whatever the file supplies, so any index the pixel data can hold finds
      // an entry; the missing ones are black.
      pic->Palette.resize(1u << bpp, 0);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = D + palStart + size_t(i) * palEntry;
        pic->Palette[i] = uint32_t(MakeRGB(e[2], e[1], e[0]));
      }
      pic->Format = bpp == 1 ? tPixelFormat::Bits1 : bpp == 4 ? tPixelFormat::Bits4 : tPixelFormat::Bits8;
      pic->Indices.assign(size_t(w) * size_t(hgt), 0);
    } else {
      pic->Format = bpp == 16 ? tPixelFormat::Bits16 : bpp == 24 ? tPixelFormat::Bits24 : tPixelFormat::Bits32;
    }
    pic->Pixels.assign(size_t(w) * size_t(hgt), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const uint8_t* px = D + offBits;
  size_t avail = Size - offBits;
  auto rowIndex = [&](int64_t fileRow) { return topDown ? fileRow : hgt - 1 - fileRow; };

  if (compression == 1 || compression == 2) {
    // Run-length coded rows, always bottom-up; pixels not reached stay index 0.
    size_t p = 0;
    int64_t x = 0, y = 0;
    // Pixels beyond the right edge are dropped while x still advances, so an overlong run is cut
    // off and does not wrap into the next row.
    auto put = [&](uint8_t idx) {
      if (x < w && y < hgt) pic->Indices[size_t(rowIndex(y) * w + x)] = idx;
      ++x;
    };
    bool four = compression == 2;
    while (p + 1 < avail && y < hgt) {
      uint8_t a = px[p], b = px[p + 1];
      p += 2;
      // An encoded run: a pixels of value b. With four bits the two halves alternate, so a=5,
      // b=0x12 paints 1, 2, 1, 2, 1.
      if (a) {
        for (int i = 0; i < a; ++i) put(four ? uint8_t((i & 1) ? (b & 15) : (b >> 4)) : b);
      } else if (b == 0) {
        x = 0;
        ++y;
      } else if (b == 1) {
        break;
      } else if (b == 2) {
        // A jump: the next two bytes move the position right and on by rows, and the skipped
        // pixels keep index 0.
        if (p + 1 >= avail) return nullptr;
        x += px[p];
        y += px[p + 1];
        p += 2;
      } else {
        // A literal run of b pixels, padded to an even byte count. Five 4-bit pixels take 3 bytes
        // and p moves on by 4; only the 3 real bytes must be present.
        size_t bytes = four ? (size_t(b) + 1) / 2 : b;
        if (p + bytes > avail) return nullptr;
        for (int i = 0; i < b; ++i)
          put(four ? uint8_t((i & 1) ? (px[p + i / 2] & 15) : (px[p + i / 2] >> 4)) : px[p + i]);
        p += (bytes + 1) & ~size_t(1);
      }
    }
  } else {
    for (int64_t fy = 0; fy < hgt; ++fy) {
      const uint8_t* row = px + size_t(fy) * size_t(stride);
      size_t base = size_t(rowIndex(fy) * w);
      for (int64_t x = 0; x < w; ++x) {
        uint32_t c;
        switch (bpp) {
          case 1: c = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
          case 4: c = (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4); break;
          case 8: c = row[x]; break;
          case 16: {
            uint32_t v = LE16(row + x * 2);
            c = uint32_t(MakeRGB(MaskChannel(v, masks[0]), MaskChannel(v, masks[1]), MaskChannel(v, masks[2])));
            break;
          }
          case 24: c = uint32_t(MakeRGB(row[x * 3 + 2], row[x * 3 + 1], row[x * 3])); break;
          default: {
            uint32_t v = LE32(row + x * 4);
            c = uint32_t(MakeRGB(MaskChannel(v, masks[0]), MaskChannel(v, masks[1]), MaskChannel(v, masks[2])));
            break;
          }
        }
        if (bpp <= 8) {
          pic->Indices[base + size_t(x)] = uint8_t(c);
        } else {
          pic->Pixels[base + size_t(x)] = c;
        }
      }
    }
  }
  // Serves both the run-length and the plain path.
  if (bpp <= 8)
    for (size_t i = 0; i < pic->Pixels.size(); ++i) pic->Pixels[i] = pic->Palette[pic->Indices[i]];
  return pic;
}

namespace {

// Mgr must stay the first member: JpegErrorExit casts libjpeg's pointer to it back to the whole
// structure.
struct tJpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in DecodeJPEGInto's setjmp, which cleans up and returns false.
void JpegErrorExit(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<tJpegError*>(Info->err)->Jump, 1);
}

void JpegSilent(j_common_ptr) {}

// Kept apart so that no C++ object lives in the frame that setjmp returns to twice; all
// storage is reached through pointers, so nothing held in registers goes stale on a jump.
bool DecodeJPEGInto(const uint8_t* Data, size_t Size, tPlxPicture* Pic, std::vector<uint8_t>* Row) {
  jpeg_decompress_struct info;
  tJpegError err;
  info.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = JpegErrorExit;
  err.Mgr.output_message = JpegSilent;
  // Must be set before the first library call that can fail, since the error handler jumps here.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, const_cast<unsigned char*>(Data), static_cast<unsigned long>(Size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !SaneSize(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Takes effect only between reading the header and starting decompression. Greyscale files also
  // come out as three components this way.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || !SaneSize(info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  size_t w = info.output_width;
  Pic->Width = int32_t(info.output_width);
  Pic->Height = int32_t(info.output_height);
  Pic->Format = tPixelFormat::Bits24;
  // Caught here because the decompressor must be destroyed before leaving, which the caller's
  // handler could not do.
  try {
    Pic->Pixels.assign(w * info.output_height, 0);
    Row->assign(w * 3, 0);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {Row->data()};
    // Read before the call below, which advances output_scanline.
    size_t y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    uint32_t* dst = Pic->Pixels.data() + y * w;
    const uint8_t* src = Row->data();
    for (size_t x = 0; x < w; ++x)
      dst[x] = uint32_t(MakeRGB(src[x * 3], src[x * 3 + 1], src[x * 3 + 2]));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

// Owns the picture and the row buffer, so they are released normally even when DecodeJPEGInto ends
// through a longjmp.
std::unique_ptr<tPlxPicture> DecodeJPEG(const uint8_t* Data, size_t Size) {
  if (!Data || Size < 4) return nullptr;
  auto pic = std::make_unique<tPlxPicture>();
  std::vector<uint8_t> row;
  try {
    if (!DecodeJPEGInto(Data, Size, pic.get(), &row)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return pic;
}

std::unique_ptr<tPlxPicture> LoadPictureFile(const std::string& FileName, tPixelFormat PixelFormat,
                                             const tProgressEvent& Progress) {
  std::string name = host::Trim(FileName);
  if (name.empty() || !host::FileExists(name)) return nullptr;
  // The dot is searched in the file name alone, so one in a directory name is not taken for an
  // extension.
  std::string file = host::ExtractFileName(name);
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : host::Trim(file.substr(dot));
  for (auto& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Folds the two "keep the file's format" values into one, so a single test decides on conversion
  // below.
  if (PixelFormat == tPixelFormat::Device) PixelFormat = tPixelFormat::Custom;

  bool bmp = ext == ".BMP";
  bool jpeg = ext == ".JPG" || ext == ".JPEG" || ext == ".JPE";
  if (!bmp && !jpeg) return nullptr;
  std::unique_ptr<tPlxPicture> pic;
  try {
    if (Progress) Progress(nullptr, tProgressStage::Starting, 0, true, TRect{}, std::string());
    std::vector<uint8_t> data;
    if (!host::ReadWholeFile(name, data, kMaxPictureFile)) return nullptr;
    pic = bmp ? DecodeBMP(data.data(), data.size()) : DecodeJPEG(data.data(), data.size());
    // Ending is reported only for a decoded picture, and before any conversion, so the handler
    // sees the file's own format. Its rectangle includes the right and bottom edges.
    if (Progress && pic)
      Progress(pic.get(), tProgressStage::Ending, 100, true,
               TRect{0, 0, pic->Width - 1, pic->Height - 1}, std::string());
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!pic || pic->Width <= 0 || pic->Height <= 0) return nullptr;
  if (PixelFormat != tPixelFormat::Custom && pic->Format != PixelFormat) {
    if (!pic->ConvertTo(PixelFormat) || pic->Format != PixelFormat) return nullptr;
  }
  return pic;
}

bool GetFileVersion(const std::string& FileName, uint16_t& Major, uint16_t& Minor,
                    uint16_t& Release, uint16_t& Build) {
  std::string name = host::Trim(FileName);
  if (name.empty()) return false;
  // Only our own program file carries a version: the one this build was made with.
  std::error_code ec;
  std::string self = host::ExecutableFile();
  // Compares the files themselves, not the spelling of the paths, so a relative path to the
  // program matches too. On False the outputs are left untouched.
  if (self.empty() || !std::filesystem::equivalent(name, self, ec) || ec) return false;
  Major = QUORVANE_VERSION_MAJOR;
  Minor = QUORVANE_VERSION_MINOR;
  Release = QUORVANE_VERSION_PATCH;
  Build = 0;
  return true;
}

void SetMouseCursorQuery(tMouseCursorQuery Query) { CursorQuery() = std::move(Query); }

// Without an installed query the outputs are not written, so callers must check the result first.
bool GetMouseCursorPos(int32_t& X, int32_t& Y, bool& Visible) {
  auto& q = CursorQuery();
  if (!q) return false;
  return q(X, Y, Visible);
}
