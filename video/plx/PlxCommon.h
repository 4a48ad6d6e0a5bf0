#pragma once
// Common pieces of the graphics library: colour packing, rectangles, mappings, the picture
// loader and the drawing target ("device context") every bitmap draws onto.
//
// Colours are 0x00RRGGBB dwords (blue in the low byte), the layout of a 32-bit pixel and of a
// colour-table entry. `TColor` values (0x00BBGGRR, as the settings and callers give them) are
// turned around with SwapRB.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct tPlxPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const tPlxPoint&) const = default;
};

using TColor = int32_t;

using tRGBAArrays = std::vector<uint32_t*>;
using tByteArrays = std::vector<uint8_t*>;
using tArrayPoint = std::vector<tPlxPoint>;

// A 32-bit drawing target: the pixels of a window surface or of an off-screen image, top row
// first. Drawing honours the clip rectangle (right and bottom edges excluded) when Clipping.
struct tPlxDC {
  uint32_t* Pixels = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t Pitch = 0;  // pixels from one row to the next
  bool Clipping = false;
  TRect Clip;

  bool Valid() const { return Pixels && Width > 0 && Height > 0; }
  uint32_t* Row(int32_t Y) const { return Pixels + ptrdiff_t(Y) * Pitch; }
  // The drawable area, right and bottom excluded: the image, narrowed by the clip rectangle.
  TRect Bounds() const;
};

// How a source pixel combines with the target pixel.
enum class tRasterOp : uint8_t { Copy, And, Or };

// Progress reports of the file and stream operations.
enum class tProgressStage : uint8_t { Starting, Running, Ending };
using tProgressEvent = std::function<void(void* Sender, tProgressStage Stage, uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

int32_t MakeRGB(uint8_t R, uint8_t G, uint8_t B);
int32_t SwapRB(int32_t Color);
void UnpackRGB(int32_t Color, uint8_t Bytes[3]);
int32_t GetLuminance(int32_t Color);
void NormalizeRect(const TRect& Src, TRect& Dst);
std::string CommaToDot(const std::string& S);
void LinearMapping(double T1, double T2, double S1, double S2, double& Offset, double& Slope,
                   double& Base);
// Round to nearest, halves to even (the rounding of the whole program).
int32_t RoundHalfEven(double V);

// A system colour (top bit set, low byte the index) becomes its usual RGB value in TColor
// layout; other colours lose their top byte.
TColor ColorToRGB(TColor Color);

// Pixel formats a picture can have; Device and Custom keep the file's own format.
enum class tPixelFormat : uint8_t { Device = 0, Bits1 = 1, Bits4 = 2, Bits8 = 3, Bits15 = 4,
                                    Bits16 = 5, Bits24 = 6, Bits32 = 7, Custom = 8 };

// A decoded picture: the stand-in for a platform bitmap. Pixels are kept as 0x00RRGGBB, top
// row first; Format says which format the picture is in (indexed formats also keep Palette
// and one index a pixel in Indices).
struct tPlxPicture {
  int32_t Width = 0, Height = 0;
  tPixelFormat Format = tPixelFormat::Bits32;
  std::vector<uint32_t> Pixels;
  std::vector<uint32_t> Palette;
  std::vector<uint8_t> Indices;
  // Drawn with transparency; automatic mode takes the bottom-left pixel's colour.
  bool Transparent = false;
  bool TransparentAuto = true;
  TColor TransparentColor = 0;

  uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
  // Converts into Format: indexed formats get the standard palette of their depth and each
  // pixel its nearest entry. False for a format that cannot be held.
  bool ConvertTo(tPixelFormat NewFormat);
};

// Decodes a BMP file held in memory (our own reader: 1, 4, 8, 16, 24 and 32 bits, RLE4 and
// RLE8, bottom-up and top-down). Nullptr for anything it does not understand.
std::unique_ptr<tPlxPicture> DecodeBMP(const uint8_t* Data, size_t Size);
// Decodes a JPEG held in memory through libjpeg.
std::unique_ptr<tPlxPicture> DecodeJPEG(const uint8_t* Data, size_t Size);

// Loads a .bmp, .jpg, .jpeg or .jpe file; nullptr for any other kind, a missing file or a
// decoding failure. The caller owns the result.
std::unique_ptr<tPlxPicture> LoadPictureFile(const std::string& FileName, tPixelFormat PixelFormat,
                                             const tProgressEvent& Progress);

// Version of a program file: this build's own version for the running program's file.
bool GetFileVersion(const std::string& FileName, uint16_t& Major, uint16_t& Minor,
                    uint16_t& Release, uint16_t& Build);

// The host mouse cursor, as the window layer reports it; False until the shell installs a
// query with SetMouseCursorQuery.
using tMouseCursorQuery = std::function<bool(int32_t& X, int32_t& Y, bool& Visible)>;
void SetMouseCursorQuery(tMouseCursorQuery Query);
bool GetMouseCursorPos(int32_t& X, int32_t& Y, bool& Visible);

// The library-wide version of the program file, read at start-up.
struct tPlxVersion {
  uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
};
extern tPlxVersion PlxProgramVersion;
