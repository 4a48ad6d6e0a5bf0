// Bitmaps: geometry, the bitmap stream byte for byte, hostile streams, and drawing compared
// pixel by pixel with a plain nearest-neighbour expectation.
#include "video/plx/PlxBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Picture coordinates (y = 0 at the top) into the bottom-up rows.
void SetPic32(tPlxGDI32Bitmap& b, int x, int y, uint32_t c) { b.RowTable[size_t(b.Height - 1 - y)][x] = c; }

// In the small pictures used here each pixel gets a colour of its own, because x alone sets red
// and y alone sets green. A pixel fetched from the wrong place therefore shows as a wrong colour.
uint32_t Pattern(int x, int y) { return uint32_t(MakeRGB(uint8_t(x * 40 + 1), uint8_t(y * 30 + 2), uint8_t(x ^ y))); }

// A drawing target in plain memory, with row 0 at the top, unlike the bitmaps' rows. The tPlxDC it
// hands out borrows the pixel memory, so the image must outlive it and Px must not be resized
// meanwhile.
struct tImage {
  std::vector<uint32_t> Px;
  int W, H;
  tImage(int w, int h, uint32_t fill) : Px(size_t(w * h), fill), W(w), H(h) {}
  tPlxDC DC() { return tPlxDC{Px.data(), W, H, W, false, {}}; }
  uint32_t At(int x, int y) const { return Px[size_t(y * W + x)]; }
};

// Taking ints lets callers write computed values such as i * 3 in the braces, which a list of
// uint8_t would refuse as narrowing. Each value is cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int b : l) v.push_back(uint8_t(b));
  return v;
}

// The two arguments must be different vectors: inserting a vector's own range into itself is
// undefined.
void Append(std::vector<uint8_t>& v, const std::vector<uint8_t>& more) { v.insert(v.end(), more.begin(), more.end()); }

// The first 13 bytes of a stream: eight characters of magic, a version byte of 0, and the kind as
// a 32-bit number, low byte first. Kinds passed here must be below 256.
std::vector<uint8_t> Head(int kind) {
  std::vector<uint8_t> v = {'P', 'x', 'B', 'I', 'T', 'M', 'A', 'P', 0};
  Append(v, Bytes({kind, 0, 0, 0}));
  return v;
}

}  // namespace

TEST(PlxCommon, ColourAndRectHelpers) {
  EXPECT_EQ(MakeRGB(255, 0, 16), 0xFF0010);
  EXPECT_EQ(SwapRB(0xFF0010), 0x1000FF);
  // The top byte, ABh, is dropped by the swap instead of being carried along.
  EXPECT_EQ(SwapRB(int32_t(0xAB123456)), 0x563412);
  EXPECT_EQ(GetLuminance(0xFFFFFF), 255);
  EXPECT_EQ(GetLuminance(0xFF0000), 76);
  uint8_t b[3];
  UnpackRGB(0x112233, b);
  EXPECT_EQ(b[0], 0x33);
  EXPECT_EQ(b[2], 0x11);
  TRect r;
  NormalizeRect(TRect{10, 20, 5, 2}, r);
  EXPECT_EQ(r, (TRect{5, 2, 10, 20}));
  EXPECT_EQ(CommaToDot("4,77"), "4.77");
  double o, s, base;
  LinearMapping(0, 99, 0, 49, o, s, base);
  // The scale is 49 / 99, so 99 maps to 49 and 50 maps to 24.75, which rounds to 25.
  EXPECT_EQ(RoundHalfEven((99 - o) * s + base), 49);
  EXPECT_EQ(RoundHalfEven((50 - o) * s + base), 25);
  // A source range of no length would divide by zero. The scale is 0 instead, and every input
  // lands on the start of the target range, 3.
  LinearMapping(7, 7, 3, 40, o, s, base);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(RoundHalfEven((123 - o) * s + base), 3);
  // Halves go to the even neighbour, so 2.5 goes down and 3.5 goes up.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
}

TEST(PlxBitmap, SetSizeEdges) {
  tPlxGDI32Bitmap b;
  EXPECT_TRUE(b.Empty);
  ASSERT_TRUE(b.SetSize(10, 10, true, 0));
  // A zero or negative side is no failure: the call returns true and leaves the bitmap empty.
  // Callers must look at Empty, not at the result, before they use RowTable or Bits.
  EXPECT_TRUE(b.SetSize(0, 5, true, 0));
  EXPECT_TRUE(b.Empty);
  EXPECT_EQ(b.Width, 0);
  EXPECT_EQ(b.Height, 0);
  EXPECT_TRUE(b.RowTable.empty());
  EXPECT_EQ(b.Bits, nullptr);
  EXPECT_TRUE(b.SetSize(-3, 4, true, 0));
  EXPECT_TRUE(b.Empty);

  // Same size: Clear refills, without Clear nothing changes; the rows stay where they were.
  ASSERT_TRUE(b.SetSize(4, 3, true, 0x11));
  uint32_t* row0 = b.RowTable[0];
  // The fill value is a byte repeated through the memory, so 11h makes 11111111h in a 32-bit
  // pixel.
  EXPECT_EQ(row0[0], 0x11111111u);
  row0[1] = 5;
  EXPECT_TRUE(b.SetSize(4, 3, false, 0x22));
  EXPECT_EQ(row0[1], 5u);
  EXPECT_TRUE(b.SetSize(4, 3, true, 0x22));
  EXPECT_EQ(b.RowTable[0], row0);
  EXPECT_EQ(row0[1], 0x22222222u);
  // Far beyond any screen: refused, not attempted.
  EXPECT_FALSE(b.SetSize(1 << 20, 1 << 20, false, 0));
  // The refusal also gives up the 4 x 3 picture held before, so a failed SetSize leaves no old
  // rows to fall back on.
  EXPECT_TRUE(b.Empty);
}

TEST(PlxBitmap, StrideAndRowsPerFormat) {
  tPlxGDI32Bitmap b32;
  tPlxGDI8Bitmap b8;
  tPlxGDI4Bitmap b4;
  struct {
    tPlxGDIBitmap* B;
    int Stride;
    int InfoSize;
  } cases[] = {{&b32, 12, 40}, {&b8, 4, 40 + 1024}, {&b4, 4, 40 + 64}};
  for (auto& c : cases) {
    ASSERT_TRUE(c.B->SetSize(3, 2, true, 0));
    EXPECT_EQ(c.B->Stride, c.Stride) << int(c.B->Kind);
    EXPECT_EQ(c.B->BitmapInfoSize, c.InfoSize);
    EXPECT_EQ(c.B->BitmapInfo[1], 3u);  // header width and height follow the size
    EXPECT_EQ(c.B->BitmapInfo[2], 2u);
    // The header is read as 32-bit words; word 3 holds the plane count in its low half and the
    // bits per pixel in its high half.
    EXPECT_EQ(c.B->BitmapInfo[3] >> 16, c.B->BitCount());
  }
  // RowTable[0] is the lowest scan line; Bits points at it.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b32.RowTable[0]), b32.Bits);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b32.RowTable[1]), b32.Bits + 12);
  EXPECT_EQ(b4.RowTable[1], b4.Bits + 4);
}

TEST(PlxBitmap, BottomRowTableDrawsUpright) {
  tPlxGDI32Bitmap b;
  ASSERT_TRUE(b.SetSize(2, 3, true, 0));
  // Image row 0 written through RowTable[Height - 1] shows at the top.
  b.RowTable[2][0] = 0xAA;
  b.RowTable[0][1] = 0xBB;
  tImage img(2, 3, 0);
  tPlxDC dc = img.DC();
  ASSERT_TRUE(b.Draw(&dc, 0, 0, false));
  EXPECT_EQ(img.At(0, 0), 0xAAu);
  EXPECT_EQ(img.At(1, 2), 0xBBu);
  // The bitmap's own drawing target sees the same picture upright.
  tPlxDC own = b.GetDC();
  // Row counts from the top here, so Row(0) is RowTable[2] and Row(2) is RowTable[0].
  EXPECT_EQ(own.Row(0)[0], 0xAAu);
  EXPECT_EQ(own.Row(2)[1], 0xBBu);
}

TEST(PlxBitmap, PaletteAccess) {
  tPlxGDI4Bitmap b;
  b.SetPaletteColor(3, 0x123456);
  EXPECT_EQ(b.GetPaletteColor(3), 0x123456);
  b.SetPaletteColor(16, 0x777777);
  EXPECT_EQ(b.GetPaletteColor(16), 0);
  // Index 16 is past the 4-bit palette. The write must be dropped, not wrapped round to entry 0 or
  // any other, and reading it gives 0.
  for (int i = 0; i < 16; ++i) EXPECT_NE(b.GetPaletteColor(uint8_t(i)), 0x777777);

  tPlxGDI8Bitmap e;
  ASSERT_TRUE(e.SetSize(2, 2, true, 0));
  e.ColorTable[7] = 0x0A0B0C;
  e.SetPixelIndex(1, 0, 7);
  EXPECT_EQ(e.GetPixelIndex(1, 0), 7);
  uint8_t rgb[3];
  e.GetPixelRGB(1, 0, rgb);
  EXPECT_EQ(rgb[0], 0x0C);
  EXPECT_EQ(rgb[2], 0x0A);
  // 7 + 250 is 257, which would wrap to 1 in a byte.
  e.AddPixelIndex(1, 0, 250);
  EXPECT_EQ(e.GetPixelIndex(1, 0), 255);  // saturates
}

// ---------------------------------------------------------------------------------------
// The stream, byte for byte

TEST(PlxBitmapStream, FourBitBytes) {
  tPlxGDI4Bitmap b;
  ASSERT_TRUE(b.SetSize(3, 2, true, 0));
  b.Transparent = true;
  b.TransparentColor = 0x00FF00;
  b.RowTable[0][0] = 0x12;  // bottom row: pixels 1, 2
  b.RowTable[0][1] = 0x30;  //              pixel 3, padding
  b.RowTable[1][0] = 0x45;
  b.RowTable[1][1] = 0x60;
  // The components i, 2i and 3i differ from each other from entry 1 on, so a swapped byte order in
  // the saved palette would show.
  for (int i = 0; i < 16; ++i) b.SetPaletteColor(uint8_t(i), MakeRGB(uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)));
  host::tStream s;
  ASSERT_TRUE(b.SaveToStream(&s, tProgressEvent()));

  std::vector<uint8_t> want = Head(10);
  Append(want, Bytes({0, 1, 0x00, 0xFF, 0x00, 0x00}));  // drawable: version, transparent, colour
  // A version byte, then width 3, height 2 and their product 6, each as 32 bits with the low byte
  // first. The product counts pixels, not bytes, and leaves out the row padding.
  Append(want, Bytes({0, 3, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0}));
  Append(want, Bytes({0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}));  // rows, bottom first, stride 4
  want.push_back(0);
  for (int i = 0; i < 16; ++i) Append(want, Bytes({i * 3, i * 2, i, 0}));  // B, G, R, 0
  EXPECT_EQ(s.Bytes(), want);
  // A check on the expected bytes themselves: 13 of head, 6 of drawable and 13 of geometry make
  // 32, then two rows of 4, then the palette's version byte and 16 entries of 4.
  EXPECT_EQ(want.size(), size_t(32 + 2 * 4 + 65));

  tPlxGDI4Bitmap r;
  // Loading starts from the handwritten bytes and not from the saved stream, so an error shared by
  // saving and loading cannot cancel itself out.
  host::tStream in(want);
  ASSERT_TRUE(r.LoadFromStream(&in, tProgressEvent()));
  EXPECT_EQ(r.Width, 3);
  EXPECT_TRUE(r.Transparent);
  EXPECT_EQ(r.TransparentColor, 0x00FF00);
  EXPECT_EQ(r.RowTable[1][0], 0x45);
  EXPECT_EQ(r.GetPaletteColor(5), MakeRGB(5, 10, 15));
  // The loader must stop exactly at the end of the palette, so that whatever follows the bitmap in
  // a longer stream can still be read.
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(PlxBitmapStream, EightAndThirtyTwoBitBytes) {
  tPlxGDI8Bitmap b8;
  ASSERT_TRUE(b8.SetSize(2, 1, true, 0));
  b8.RowTable[0][0] = 9;
  b8.RowTable[0][1] = 200;
  b8.ColorTable[9] = 0x010203;
  host::tStream s8;
  ASSERT_TRUE(b8.SaveToStream(&s8, tProgressEvent()));
  std::vector<uint8_t> want = Head(5);
  Append(want, Bytes({0, 0, 0, 0, 0, 0}));
  Append(want, Bytes({0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  Append(want, Bytes({9, 200, 0, 0}));
  want.push_back(0);
  for (int i = 0; i < 256; ++i) Append(want, i == 9 ? Bytes({3, 2, 1, 0}) : Bytes({0, 0, 0, 0}));
  EXPECT_EQ(s8.Bytes(), want);

  tPlxGDI32Bitmap b32;
  ASSERT_TRUE(b32.SetSize(1, 2, true, 0));
  b32.RowTable[0][0] = 0x00112233;
  b32.RowTable[1][0] = 0x00AABBCC;
  host::tStream s32;
  ASSERT_TRUE(b32.SaveToStream(&s32, tProgressEvent()));
  want = Head(11);
  Append(want, Bytes({0, 0, 0, 0, 0, 0}));
  Append(want, Bytes({0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
  // The stream ends with the pixels: a 32-bit bitmap has no palette part, not even its version
  // byte.
  Append(want, Bytes({0x33, 0x22, 0x11, 0, 0xCC, 0xBB, 0xAA, 0}));
  EXPECT_EQ(s32.Bytes(), want);
}

TEST(PlxBitmapStream, RoundTripEveryKind) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  tPlxGDI32Bitmap a32, r32;
  tPlxGDI8Bitmap a8, r8;
  tPlxGDI4Bitmap a4, r4;
  std::pair<tPlxGDIBitmap*, tPlxGDIBitmap*> pairs[] = {{&a32, &r32}, {&a8, &r8}, {&a4, &r4}};
  for (auto [a, r] : pairs) {
    ASSERT_TRUE(a->SetSize(37, 21, true, 0));
    // Padding is filled with random bytes as well and must survive the trip. At 37 pixels the
    // 8-bit rows carry 3 bytes of it and the 4-bit rows one byte and a half.
    for (int i = 0; i < a->Height * a->Stride; ++i) a->Bits[i] = uint8_t(rng());
    host::tStream s;
    ASSERT_TRUE(a->SaveToStream(&s, tProgressEvent()));
    // Saving leaves the stream's position behind the data, so it goes back to the start before
    // loading.
    s.Seek(0);
    ASSERT_TRUE(r->LoadFromStream(&s, tProgressEvent()));
    EXPECT_EQ(r->Width, 37);
    EXPECT_EQ(r->Height, 21);
    EXPECT_EQ(std::memcmp(a->Bits, r->Bits, size_t(a->Height * a->Stride)), 0);
  }
}

TEST(PlxBitmapStream, ProgressReports) {
  tPlxGDI8Bitmap b;
  ASSERT_TRUE(b.SetSize(4, 40, true, 0));
  host::tStream s;
  std::vector<tProgressStage> stages;
  auto ev = [&](void*, tProgressStage st, uint8_t, bool, const TRect&, const std::string&) { stages.push_back(st); };
  ASSERT_TRUE(b.SaveToStream(&s, ev));
  ASSERT_FALSE(stages.empty());
  // Only the first and last stages are fixed here; how many reports come between them is left
  // open.
  EXPECT_EQ(stages.front(), tProgressStage::Starting);
  EXPECT_EQ(stages.back(), tProgressStage::Ending);
}

TEST(PlxBitmapStream, SavingEmptyWritesNothing) {
  tPlxGDI32Bitmap b;
  host::tStream s;
  EXPECT_FALSE(b.SaveToStream(&s, tProgressEvent()));
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_FALSE(b.SaveToStream(nullptr, tProgressEvent()));
  EXPECT_FALSE(b.LoadFromStream(nullptr, tProgressEvent()));
}

namespace {
// A 32-bit stream with the given geometry fields and Pixels bytes of rows.
std::vector<uint8_t> Stream32(int32_t w, int32_t h, int32_t n, size_t pixels, int kind = 11) {
  // The pixel count n and the bytes that really follow are separate arguments, so a header can
  // promise something other than what the stream holds. With 7 zero bytes after the head, width
  // starts at offset 20 and the rows at offset 32.
  std::vector<uint8_t> v = Head(kind);
  Append(v, Bytes({0, 0, 0, 0, 0, 0, 0}));
  for (int32_t f : {w, h, n}) Append(v, Bytes({f & 255, (f >> 8) & 255, (f >> 16) & 255, (f >> 24) & 255}));
  v.resize(v.size() + pixels, 0x5A);
  return v;
}
}  // namespace

TEST(PlxBitmapStream, HostileStreamsAreRejected) {
  std::vector<uint8_t> good = Stream32(2, 2, 4, 16);
  {
    // The unpatched stream has to load first; otherwise the rejections below could all come from
    // some other error in it.
    tPlxGDI32Bitmap b;
    host::tStream s(good);
    ASSERT_TRUE(b.LoadFromStream(&s, tProgressEvent()));
  }
  auto patched = [&](size_t at, uint8_t v) { auto c = good; c[at] = v; return c; };
  // Most cases break one rule and keep the rest consistent. A width of -2 comes with the matching
  // product -4, so the sign itself must be refused. 65536 * 65536 is 0 in 32 bits, and 10000h *
  // 8000h turns negative, so the product needs 64 bits. 16384 * 16384 is correct but would ask for
  // 1 GiB on the strength of 16 bytes.
  struct tCase {
    const char* Name;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"bad magic", patched(0, 'Q')},
      {"root version", patched(8, 1)},
      {"kind of a 4-bit bitmap", Stream32(2, 2, 4, 16, 10)},
      {"kind beyond the table", Stream32(2, 2, 4, 16, 12)},
      {"drawable version", patched(13, 1)},
      {"transparent flag 2", patched(14, 2)},
      {"bitmap version", patched(19, 1)},
      {"negative width", Stream32(-2, 2, -4, 16)},
      {"negative height", Stream32(2, -1, -2, 16)},
      {"product differs", Stream32(2, 2, 5, 16)},
      {"product wraps at 32 bits", Stream32(65536, 65536, 0, 16)},
      {"product overflows int32", Stream32(0x10000, 0x8000, int32_t(0x80000000u), 16)},
      {"huge but consistent", Stream32(16384, 16384, 16384 * 16384, 16)},
      {"wider than any screen", Stream32(1 << 20, 1, 1 << 20, 16)},
      {"rows missing", Stream32(100, 100, 10000, 16)},
      {"one byte short", Stream32(2, 2, 4, 15)},
  };
  for (auto& c : cases) {
    tPlxGDI32Bitmap b;
    // The bitmap starts with a picture so that a failed load can be seen to clear it, not merely
    // to leave an empty one empty.
    ASSERT_TRUE(b.SetSize(5, 5, true, 0));
    host::tStream s(c.Data);
    EXPECT_FALSE(b.LoadFromStream(&s, tProgressEvent())) << c.Name;
    EXPECT_TRUE(b.Empty) << c.Name;
    EXPECT_TRUE(b.RowTable.empty()) << c.Name;
  }
}

TEST(PlxBitmapStream, EveryTruncationFails) {
  tPlxGDI4Bitmap src;
  ASSERT_TRUE(src.SetSize(5, 3, true, 0x21));
  host::tStream full;
  ASSERT_TRUE(src.SaveToStream(&full, tProgressEvent()));
  // The stream is 32 + 3 * 4 + 65 = 109 bytes long and is cut at each length from 0 to 108. A cut
  // in the palette, after all the rows have been read, must fail and leave the bitmap empty too.
  for (size_t n = 0; n < full.Size(); ++n) {
    std::vector<uint8_t> cut(full.Bytes().begin(), full.Bytes().begin() + ptrdiff_t(n));
    tPlxGDI4Bitmap b;
    host::tStream s(cut);
    EXPECT_FALSE(b.LoadFromStream(&s, tProgressEvent())) << n;
    EXPECT_TRUE(b.Empty) << n;
  }
}

// ---------------------------------------------------------------------------------------
// Drawing

namespace {
// What a nearest-neighbour stretch of picture pixels gives at a destination pixel, in
// picture coordinates (row 0 at the top); -1 outside the destination rectangle.
int64_t Expect(int dx, int dy, const TRect& Src, const TRect& Dst, int PicH,
               const std::function<uint32_t(int, int)>& Pic) {
  // Right and Bottom belong to the rectangle, hence the + 1 in the sizes below.
  if (dx < Dst.Left || dx > Dst.Right || dy < Dst.Top || dy > Dst.Bottom) return -1;
  int dw = Dst.Right - Dst.Left + 1, dh = Dst.Bottom - Dst.Top + 1;
  int sw = Src.Right - Src.Left + 1, sh = Src.Bottom - Src.Top + 1;
  // The division rounds down. With 5 source columns stretched over 15 starting at 2, destination
  // column 7 gives 5 * 5 / 15 = 1, the second source column.
  int px = Src.Left + (dx - Dst.Left) * sw / dw;
  int topRow = PicH - 1 - Src.Bottom;  // source rows count from the bottom
  // In a picture 4 high, a source rectangle with Bottom 2 starts at picture row 4 - 1 - 2 = 1.
  // Within the rectangle, rows then run downwards in both source and destination.
  int py = topRow + (dy - Dst.Top) * sh / dh;
  if (px < 0 || py < 0 || py >= PicH) return -1;
  return Pic(px, py);
}

struct tStretchCase {
  const char* Name;
  TRect Src, Dst;
};
// The rectangles suit a 5 x 4 source and a 20 x 16 target. The last two reach beyond the target,
// so the scale must come from the whole rectangle: from -5 to 9, target column 0 shows source
// column 5 * 5 / 15 = 1, not 0.
const tStretchCase kStretchCases[] = {
    {"1:1 whole", {0, 0, 4, 3}, {0, 0, 4, 3}},
    {"2x", {0, 0, 4, 3}, {0, 0, 9, 7}},
    {"3x with offset", {0, 0, 4, 3}, {2, 1, 16, 12}},
    {"shrink", {0, 0, 4, 3}, {0, 0, 1, 1}},
    {"odd factor", {0, 0, 4, 3}, {1, 1, 7, 9}},
    {"part of the source", {1, 1, 3, 2}, {0, 0, 11, 7}},
    {"clipped by the target edge", {0, 0, 4, 3}, {10, 8, 29, 23}},
    {"off the top left", {0, 0, 4, 3}, {-5, -3, 9, 8}},
};
}  // namespace

TEST(PlxBitmapDraw, StretchMatchesNearestNeighbour) {
  // The odd width leaves the last byte of each 4-bit row half used.
  const int W = 5, H = 4;
  tPlxGDI32Bitmap b32;
  tPlxGDI8Bitmap b8;
  tPlxGDI4Bitmap b4;
  ASSERT_TRUE(b32.SetSize(W, H, true, 0));
  ASSERT_TRUE(b8.SetSize(W, H, true, 0));
  ASSERT_TRUE(b4.SetSize(W, H, true, 0));
  for (int i = 0; i < 16; ++i) {
    // Both palettes get the same colours, so one expectation serves both depths. The added 7 keeps
    // index 0 from being plain black.
    b8.ColorTable[i] = 0x100000u * uint32_t(i) + 7;
    b4.SetPaletteColor(uint8_t(i), int32_t(0x100000u * uint32_t(i) + 7));
  }
  auto idx = [](int x, int y) { return uint8_t((x * 3 + y * 5) & 15); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      SetPic32(b32, x, y, Pattern(x, y));
      b8.RowTable[size_t(H - 1 - y)][x] = idx(x, y);
      uint8_t& p = b4.RowTable[size_t(H - 1 - y)][x / 2];
      // Two pixels share a byte, the left one in the high half, so each write has to keep the
      // other half.
      p = (x & 1) ? uint8_t((p & 0xF0) | idx(x, y)) : uint8_t((p & 0x0F) | idx(x, y) << 4);
    }
  auto pal = [&](int x, int y) { return 0x100000u * idx(x, y) + 7; };
  struct {
    tPlxDrawableBitmap* B;
    std::function<uint32_t(int, int)> Pic;
  } kinds[] = {{&b32, Pattern}, {&b8, pal}, {&b4, pal}};
  for (auto& k : kinds)
    for (auto& c : kStretchCases) {
      // DEADh occurs in none of the source pictures, so a pixel that still has it was certainly
      // not drawn.
      tImage img(20, 16, 0xDEAD);
      tPlxDC dc = img.DC();
      ASSERT_TRUE(k.B->StretchDraw(&dc, img.W, img.H, c.Src, c.Dst));
      for (int y = 0; y < img.H; ++y)
        for (int x = 0; x < img.W; ++x) {
          int64_t e = Expect(x, y, c.Src, c.Dst, H, k.Pic);
          // Outside the destination or the source the target must keep its fill. Expect returns 64
          // bits so that -1 cannot be mistaken for a colour.
          ASSERT_EQ(img.At(x, y), e < 0 ? 0xDEADu : uint32_t(e))
              << c.Name << " kind " << int(k.B->Kind) << " at " << x << "," << y;
        }
    }
}

TEST(PlxBitmapDraw, ClipRectangleLimitsDrawing) {
  tPlxGDI32Bitmap b;
  ASSERT_TRUE(b.SetSize(4, 4, true, 0x77));
  tImage img(8, 8, 0);
  tPlxDC dc = img.DC();
  dc.Clipping = true;
  // The clip rectangle leaves out its right and bottom edges, unlike the source and destination
  // rectangles: 2, 3, 5, 6 lets through columns 2 to 4 and rows 3 to 5.
  dc.Clip = TRect{2, 3, 5, 6};
  ASSERT_TRUE(b.StretchDraw(&dc, 8, 8, TRect{0, 0, 3, 3}, TRect{0, 0, 7, 7}));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(img.At(x, y), (x >= 2 && x < 5 && y >= 3 && y < 6) ? 0x77777777u : 0u) << x << "," << y;
}

TEST(PlxBitmapDraw, SourceOrTargetMissedDrawsNothing) {
  tPlxGDI32Bitmap b;
  ASSERT_TRUE(b.SetSize(4, 4, true, 0x77));
  tImage img(8, 8, 1);
  tPlxDC dc = img.DC();
  EXPECT_TRUE(b.StretchDraw(&dc, 8, 8, TRect{10, 10, 20, 20}, TRect{0, 0, 7, 7}));
  // Column 8 is the first one past the target. Missing it, like missing the source above, counts
  // as success with nothing drawn; an empty bitmap or a null target returns false.
  EXPECT_TRUE(b.StretchDraw(&dc, 8, 8, TRect{0, 0, 3, 3}, TRect{8, 0, 12, 7}));
  for (uint32_t p : img.Px) EXPECT_EQ(p, 1u);
  tPlxGDI32Bitmap empty;
  EXPECT_FALSE(empty.StretchDraw(&dc, 8, 8, TRect{0, 0, 3, 3}, TRect{0, 0, 7, 7}));
  EXPECT_FALSE(b.StretchDraw(nullptr, 8, 8, TRect{0, 0, 3, 3}, TRect{0, 0, 7, 7}));
}

TEST(PlxBitmapDraw, TransparentIndexedKeepsTarget) {
  tPlxGDI8Bitmap b8;
  tPlxGDI4Bitmap b4;
  // The list type is spelled out because the two addresses have different pointer types, from
  // which no common element type would be deduced.
  for (tPlxIndexedBitmap* b : std::initializer_list<tPlxIndexedBitmap*>{&b8, &b4}) {
    ASSERT_TRUE(b->SetSize(3, 1, true, 0));
    b->ColorTable[0] = 0x00FF00;  // the transparent colour, green
    b->ColorTable[1] = 0x123456;
    b->Transparent = true;
    b->TransparentColor = SwapRB(0x00FF00);  // TColor layout
    if (b == &b8) {
      b8.RowTable[0][0] = 1;
      b8.RowTable[0][2] = 1;
    } else {
      // 10h holds pixel 0 with index 1 and pixel 1 with index 0; the second 10h holds pixel 2 and
      // the padding. This is the same row as the 8-bit one: 1, 0, 1.
      b4.RowTable[0][0] = 0x10;
      b4.RowTable[0][1] = 0x10;
    }
    tImage img(6, 2, 0xABCDEF);
    tPlxDC dc = img.DC();
    ASSERT_TRUE(b->StretchDraw(&dc, 6, 2, TRect{0, 0, 2, 0}, TRect{0, 0, 5, 1}));
    // Each source pixel becomes two columns wide, and the middle pair shows the target through the
    // transparent pixel.
    const uint32_t want[6] = {0x123456, 0x123456, 0xABCDEF, 0xABCDEF, 0x123456, 0x123456};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(img.At(x, y), want[x]) << int(b->Kind) << " " << x;
    // The colour table is as it was.
    EXPECT_EQ(b->ColorTable[0], 0x00FF00u);
  }
  // The unscaled Draw of the 8-bit class honours transparency only when asked.
  tImage img(3, 1, 0xABCDEF);
  tPlxDC dc = img.DC();
  // The loop left Transparent set on b8, so it is the false argument that gets the green pixel
  // painted.
  ASSERT_TRUE(b8.Draw(&dc, 0, 0, false));
  EXPECT_EQ(img.At(1, 0), 0x00FF00u);
}

TEST(PlxBitmapDraw, BlendMixesAndSkipsTransparent) {
  tPlxGDI8Bitmap b;
  ASSERT_TRUE(b.SetSize(2, 1, true, 0));
  b.ColorTable[0] = 0x000000;
  b.ColorTable[1] = 0xFF00FF;
  b.RowTable[0][1] = 1;
  b.Transparent = true;
  b.TransparentColor = 0;  // black is skipped
  tImage img(2, 1, 0x204060);
  tPlxDC dc = img.DC();
  // 51 is the target's share out of 255, one fifth. For target 204060h and colour FF00FFh, red is
  // 255 - 45 = 210, green 13 and blue 255 - 32 = 223.
  ASSERT_TRUE(b.BlendDraw(&dc, TRect{0, 0, 1, 0}, TRect{0, 0, 1, 0}, 51));
  EXPECT_EQ(img.At(0, 0), 0x204060u);
  // Each byte: Round((target - colour) * 51 / 255) + colour.
  EXPECT_EQ(img.At(1, 0), uint32_t(MakeRGB(uint8_t(RoundHalfEven((0x20 - 255) * 0.2) + 255), uint8_t(RoundHalfEven(0x40 * 0.2)),
                                            uint8_t(RoundHalfEven((0x60 - 255) * 0.2) + 255))));
  // At 255 the formula gives back the target itself; only the return value is checked here.
  EXPECT_TRUE(b.BlendDraw(&dc, TRect{0, 0, 1, 0}, TRect{0, 0, 1, 0}, 255));
}

TEST(PlxBitmapCopy, AssignFromAcrossFormats) {
  tPlxGDI8Bitmap b8;
  ASSERT_TRUE(b8.SetSize(3, 2, true, 0));
  b8.ColorTable[4] = 0x445566;
  b8.RowTable[1][2] = 4;
  tPlxGDI32Bitmap b32;
  ASSERT_TRUE(b32.AssignFrom(&b8, false));
  EXPECT_EQ(b32.Width, 3);
  // The 32-bit copy receives the colour behind index 4, not the index.
  EXPECT_EQ(b32.RowTable[1][2], 0x445566u);
  EXPECT_EQ(b32.RowTable[0][0], 0u);
  EXPECT_FALSE(b32.AssignFrom(&b8, true));  // another class has no palette to give

  tPlxGDI4Bitmap b4;
  ASSERT_TRUE(b4.SetSize(2, 2, true, 0));
  EXPECT_FALSE(b32.AssignFrom(&b4, false));  // a 4-bit bitmap cannot draw itself unscaled
  // The failed assignment also drops the picture copied from b8 before.
  EXPECT_TRUE(b32.Empty);

  tPlxGDI8Bitmap copy;
  ASSERT_TRUE(copy.AssignFrom(&b8, false));
  // Between two bitmaps of the same class the indexes are copied as they are, and the colour table
  // comes with them.
  EXPECT_EQ(copy.RowTable[1][2], 4);
  EXPECT_EQ(copy.ColorTable[4], 0x445566u);
  EXPECT_TRUE(copy.AssignFrom(&copy, false));

  // A picture round trip keeps the pixels upright.
  tPlxPicture pic;
  ASSERT_TRUE(b8.AssignTo(&pic));
  // The picture counts rows from the top, so RowTable[1] of a bitmap two rows high is its row 0.
  EXPECT_EQ(pic.At(2, 0), 0x445566u);
  tPlxGDI32Bitmap back;
  ASSERT_TRUE(back.AssignFromBitmap(&pic));
  EXPECT_EQ(back.RowTable[1][2], 0x445566u);
}
