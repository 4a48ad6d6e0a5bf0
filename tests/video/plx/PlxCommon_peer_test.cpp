// The picture loader on files that ImageMagick's convert makes from a known pattern.
#include "video/plx/PlxCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "video/plx/PlxBitmap.h"

namespace {

// Seven pixels of 3 bytes need padding to reach a multiple of four, and the 35 pixels fit in a
// 256-colour palette.
constexpr int W = 7, H = 5;

// Red encodes x and green encodes y, at most 216 and 240, so each pixel differs from the others
// and a swapped row, column or channel shows up.
uint32_t PatternAt(int x, int y) {
  return uint32_t(MakeRGB(uint8_t(x * 36), uint8_t(y * 60), uint8_t((x + y) % 2 ? 255 : 0)));
}

// The pattern as a plain PPM, which convert turns into the other formats.
std::string WritePattern(const testsupport::TempDir& Dir) {
  std::string path = Dir.file("pattern.ppm");
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << W << " " << H << "\n255\n";
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t c = PatternAt(x, y);
      f.put(char((c >> 16) & 255)).put(char((c >> 8) & 255)).put(char(c & 255));
    }
  // The stream is closed on return, so convert finds the whole file.
  return path;
}

// Args goes into a shell command as it is, so callers quote or escape what the shell would
// otherwise take, such as parentheses.
bool Convert(const std::string& Args) {
  return testsupport::RunCommand("convert " + Args + " >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(PictureLoaderPeer, BmpVariantsFromConvert) {
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  std::string ppm = WritePattern(dir);
  struct {
    const char* Name;
    const char* Options;
    bool Exact;
  } cases[] = {
      {"bmp3-24.bmp", "-type TrueColor BMP3:", true},
      {"bmp-24.bmp", "-type TrueColor BMP:", true},
      {"bmp-32.bmp", "-type TrueColorAlpha -alpha on BMP:", true},
      {"bmp2-24.bmp", "-type TrueColor BMP2:", true},
      {"bmp3-8.bmp", "-type Palette BMP3:", true},
      {"topdown.bmp", "-define bmp:top-down=true BMP3:", true},
      {"rle8.bmp", "-type Palette -compress RLE BMP3:", true},
      {"bmp-16.bmp", "-define bmp:subtype=RGB565 BMP:", false},
  };
  for (auto& c : cases) {
    std::string out = dir.file(c.Name);
    if (!Convert(ppm + " " + c.Options + out)) {
      // Recorded without ending the test, so the remaining variants still run.
      ADD_FAILURE() << "convert could not write " << c.Name;
      continue;
    }
    auto pic = LoadPictureFile(out, tPixelFormat::Device, tProgressEvent());
    ASSERT_TRUE(pic) << c.Name;
    ASSERT_EQ(pic->Width, W) << c.Name;
    ASSERT_EQ(pic->Height, H) << c.Name;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // At counts y from the top, so bottom-up and top-down files have to give the same answer.
        uint32_t want = PatternAt(x, y), got = pic->At(x, y);
        if (c.Exact) {
          ASSERT_EQ(got, want) << c.Name << " at " << x << "," << y;
        } else {
          // Channels are compared one by one. RGB565 keeps 5 bits of red and blue, whose levels
          // lie about 8 apart, hence the tolerance.
          for (int sh = 0; sh < 24; sh += 8)
            ASSERT_NEAR(int((got >> sh) & 255), int((want >> sh) & 255), 8) << c.Name << " at " << x << "," << y;
        }
      }
  }
}

TEST(PictureLoaderPeer, MonochromeAndFourBitPalettes) {
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  std::string one = dir.file("mono.bmp"), four = dir.file("four.bmp");
  // A checkerboard and a 4-colour stripe pattern.
  ASSERT_TRUE(Convert("-size 9x3 pattern:checkerboard -monochrome BMP3:" + one));
  // The second command runs only if the first fails. Either gives an 8 x 2 picture with two
  // columns a colour, of which the outer ones are probed.
  ASSERT_TRUE(Convert("-size 8x2 xc:red xc:lime xc:blue xc:white +append -scale 8x2! -type Palette -colors 4 "
                      "-define bmp:bits-per-pixel=4 BMP3:" + four) ||
              Convert("-size 2x2 xc:red xc:lime xc:blue xc:white +append -type Palette BMP3:" + four));
  auto a = LoadPictureFile(one, tPixelFormat::Device, tProgressEvent());
  ASSERT_TRUE(a);
  // At one bit a pixel, the ninth column spills into a second byte.
  EXPECT_EQ(a->Width, 9);
  std::string ref;
  // convert reads its own file back as the reference. tail drops the heading line, which begins
  // with the '#' that the loop searches for.
  ASSERT_EQ(testsupport::RunCommand("convert " + one + " -depth 8 txt:- | tail -n +2", &ref), 0);
  // Each reference line: "x,y: (...)  #RRGGBB  ..."
  size_t pos = 0;
  int checked = 0;
  while ((pos = ref.find('#', pos)) != std::string::npos) {
    size_t lineStart = ref.rfind('\n', pos);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    int x, y;
    if (std::sscanf(ref.c_str() + lineStart, "%d,%d:", &x, &y) == 2) {
      uint32_t want = uint32_t(std::strtoul(ref.substr(pos + 1, 6).c_str(), nullptr, 16));
      EXPECT_EQ(a->At(x, y), want) << x << "," << y;
      ++checked;
    }
    pos = ref.find('\n', pos);
    if (pos == std::string::npos) break;
  }
  // 9 x 3 pixels; without this check an empty or unparsed listing would pass.
  EXPECT_EQ(checked, 27);
  auto b = LoadPictureFile(four, tPixelFormat::Device, tProgressEvent());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->At(0, 0), 0xFF0000u);
  EXPECT_EQ(b->At(b->Width - 1, 0), 0xFFFFFFu);
}

TEST(PictureLoaderPeer, JpegWithinTolerance) {
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  // Smooth areas survive JPEG well: 4 blocks of 8x8 in flat colours.
  std::string jpg = dir.file("blocks.jpg"), jpe = dir.file("blocks.JPE");
  // Sampling of 1x1 keeps colour at full resolution, so it does not bleed from one block into the
  // next.
  ASSERT_TRUE(Convert("-size 8x8 xc:'#C02010' xc:'#10A040' +append \\( -size 8x8 xc:'#2030D0' xc:'#E0E0E0' +append \\) "
                      "-append -quality 95 -sampling-factor 1x1 " + jpg));
  // The second file is a re-encoding of the first under an upper-case .JPE ending, so it carries
  // two rounds of loss.
  ASSERT_TRUE(Convert(jpg + " JPEG:" + jpe));
  for (const auto& file : {jpg, jpe}) {
    auto pic = LoadPictureFile(file, tPixelFormat::Device, tProgressEvent());
    ASSERT_TRUE(pic) << file;
    ASSERT_EQ(pic->Width, 16);
    ASSERT_EQ(pic->Height, 16);
    struct {
      int X, Y;
      uint32_t C;
    } probes[] = {{3, 3, 0xC02010}, {12, 3, 0x10A040}, {3, 12, 0x2030D0}, {12, 12, 0xE0E0E0}};
    for (auto& p : probes) {
      uint32_t got = pic->At(p.X, p.Y);
      for (int sh = 0; sh < 24; sh += 8)
        EXPECT_NEAR(int((got >> sh) & 255), int((p.C >> sh) & 255), 10) << file << " " << p.X << "," << p.Y;
    }
  }
  // Into a bitmap of our own through LoadFromFile.
  tPlxGDI32Bitmap b;
  ASSERT_TRUE(b.LoadFromFile(jpg, tProgressEvent()));
  EXPECT_EQ(b.Width, 16);
  // RowTable counts from the bottom, so row 15 is the top of 16. Red there is 0xC0; the
  // bottom-left block has 0x20, so a flipped picture fails.
  uint32_t topLeft = b.RowTable[15][2];
  EXPECT_NEAR(int((topLeft >> 16) & 255), 0xC0, 10);
}

TEST(PictureLoaderPeer, NamesKindsAndFailures) {
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  std::string ppm = WritePattern(dir);
  std::string mixed = dir.file("picture.BmP");
  ASSERT_TRUE(Convert(ppm + " BMP3:" + mixed));
  std::vector<tProgressStage> stages;
  auto ev = [&](void*, tProgressStage s, uint8_t, bool, const TRect&, const std::string&) { stages.push_back(s); };
  auto pic = LoadPictureFile("  " + mixed + "  ", tPixelFormat::Device, ev);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->Width, W);
  // For this small picture nothing is reported between the two stages.
  EXPECT_EQ(stages, (std::vector<tProgressStage>{tProgressStage::Starting, tProgressStage::Ending}));

  std::string gif = dir.file("pattern.gif");
  ASSERT_TRUE(Convert(ppm + " " + gif));
  EXPECT_FALSE(LoadPictureFile(gif, tPixelFormat::Device, tProgressEvent()));
  // A GIF under a .bmp name is not a BMP either.
  std::string fake = dir.file("fake.bmp");
  // The name passes here, so the refusal has to come from the content.
  ASSERT_TRUE(Convert(ppm + " GIF:" + fake));
  EXPECT_FALSE(LoadPictureFile(fake, tPixelFormat::Device, tProgressEvent()));
  EXPECT_FALSE(LoadPictureFile("", tPixelFormat::Device, tProgressEvent()));
  EXPECT_FALSE(LoadPictureFile(dir.file("absent.bmp"), tPixelFormat::Device, tProgressEvent()));

  // A requested format converts the picture; a 4-bit bitmap takes a 24-bit file.
  auto p8 = LoadPictureFile(mixed, tPixelFormat::Bits8, tProgressEvent());
  ASSERT_TRUE(p8);
  EXPECT_EQ(p8->Format, tPixelFormat::Bits8);
  tPlxGDI4Bitmap b4;
  // 35 colours cannot all survive in 16 palette entries, so only success and size are checked.
  EXPECT_TRUE(b4.LoadFromFile(mixed, tProgressEvent()));
  EXPECT_EQ(b4.Width, W);
}

// Damaged BMP files: every truncation and a few hostile header fields.
TEST(PictureLoaderPeer, DamagedBmpIsRefused) {
  SKIP_UNLESS_TOOL("convert");
  testsupport::TempDir dir;
  std::string ppm = WritePattern(dir);
  std::string bmp = dir.file("ok.bmp");
  ASSERT_TRUE(Convert(ppm + " -type Palette -compress RLE BMP3:" + bmp));
  std::string data = testsupport::ReadFileText(bmp);
  ASSERT_TRUE(DecodeBMP(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  for (size_t n = 0; n + 1 < data.size(); ++n) {
    // Must not crash; a cut RLE stream may still decode (its end marker is optional).
    DecodeBMP(reinterpret_cast<const uint8_t*>(data.data()), n);
  }
  std::string plain = dir.file("plain.bmp");
  ASSERT_TRUE(Convert(ppm + " -type TrueColor BMP3:" + plain));
  // The longest cut tried below leaves out four bytes: the three of padding and one of the last
  // pixel, which is why it must be refused.
  std::string p = testsupport::ReadFileText(plain);
  // The last row's padding (7 pixels of 3 bytes, padded to 24) may be missing.
  for (size_t n = 0; n + 3 < p.size(); ++n)
    EXPECT_FALSE(DecodeBMP(reinterpret_cast<const uint8_t*>(p.data()), n)) << n;
  // Overwrites four little-endian bytes in a fresh copy, so the patches do not add up, and returns
  // whether the result still decodes.
  auto patched = [&](size_t at, uint32_t v) {
    std::string c = p;
    for (int i = 0; i < 4; ++i) c[at + size_t(i)] = char((v >> (8 * i)) & 255);
    return DecodeBMP(reinterpret_cast<const uint8_t*>(c.data()), c.size()) != nullptr;
  };
  EXPECT_FALSE(patched(18, 0x7FFFFFFF));  // width
  // Read as signed this is -2147483648, whose negation does not fit in 32 bits; a negative height
  // marks a top-down picture.
  EXPECT_FALSE(patched(22, 0x80000000));  // height
  // Five rows of 300,000 bytes are claimed, far more than the file holds.
  EXPECT_FALSE(patched(18, 100000));
  // Added in 32 bits to the 120 bytes of pixels, this offset wraps to 104, which would look as if
  // it were inside the file.
  EXPECT_FALSE(patched(10, 0xFFFFFFF0));  // pixel offset past the end
  EXPECT_FALSE(patched(14, 0xFFFFFFFF));  // header size
}
