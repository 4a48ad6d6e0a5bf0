// The three Korvet machines booting their built-in firmware on the i8080 core, driven through
// the headless runner's own code: the banner and prompt (text cells and a golden screen per
// machine type), keys typed at the prompt in Latin and Cyrillic, and the colour test in the
// graphics pages. How to regenerate the goldens: tests/support/Golden.h.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "Golden.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_Korvet64Kb.h"
#include "runner/QRun.h"
#include "video/plx/PlxBitmap.h"

namespace {

struct tMachine {
  int Type;
  const char* Banner;  // row 0 after power-on, KOI-8
  const char* Golden;
};

const tMachine Machines[] = {
    {0, "Quorvane Korvet 2.0 (\xEB\xCF\xD2\xD7\xC5\xD4) monitor", "korvet_banner_0.png"},
    {1, "Quorvane Korvet 1.1 (\xEB\xCF\xD2\xD7\xC5\xD4) monitor", "korvet_banner_1.png"},
    {2, "Quorvane Kontur 2.0 (\xEB\xCF\xCE\xD4\xD5\xD2) monitor", "korvet_banner_2.png"},
};

void PrintTo(const tMachine& M, std::ostream* Out) { *Out << "type " << M.Type; }

// Enough frames for the firmware to reach its prompt (it takes about 15).
constexpr int BootFrames = 30;

// Frames for a run that types Strokes keys: the first half waits, then one key every
// FramesPerKey frames and a few frames for the last one to take effect.
int FramesFor(size_t Strokes, int After = 10) {
  return 2 * (int(Strokes) * qrun::tRunner::FramesPerKey + After);
}

class tRun {
public:
  // Runs the machine type on the i8080 core; the run's error, if any, is a test failure.
  void Run(int Type, int Frames, const std::string& Keys = "") {
    qrun::tOptions o;
    o.Machine = Type;
    o.CPU = 0;
    o.Frames = Frames;
    o.Keys = Keys;
    Error = Runner.Run(o);
    Model = Runner.Computer() ? dynamic_cast<tMemory_Korvet64Kb*>(Runner.Computer()->GetMachine()) : nullptr;
  }
  std::string TextRow(int Row) const {
    std::string s;
    for (int c = 0; c < 64; c++) s += char(Model->TextScreen[2 * (Row * 64 + c) + 1]);
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
  }
  bool Inverted(int Row, int Column) const { return Model->TextScreen[2 * (Row * 64 + Column)] & 0x80; }
  // Graphics colour (bits 0-2) of a pixel of a page.
  int Graphics(int Page, int X, int Y) const {
    const uint8_t b = Model->PageRow(Page, Y)[X / 2];
    return ((X & 1) ? b : b >> 4) & 7;
  }
  uint32_t ScreenPixel(int X, int Y) const {
    tPlxGDI32Bitmap* s = Runner.Screen();
    return s->RowTable[size_t(s->Height - 1 - Y)][X] & 0xFFFFFF;
  }

  qrun::tRunner Runner;
  std::string Error;
  tMemory_Korvet64Kb* Model = nullptr;
};

class KorvetEndToEnd : public ::testing::TestWithParam<tMachine> {};

TEST_P(KorvetEndToEnd, ShowsTheBannerAndThePrompt) {
  const tMachine& M = GetParam();
  tRun r;
  r.Run(M.Type, BootFrames);
  ASSERT_EQ(r.Error, "");
  ASSERT_NE(r.Model, nullptr);
  EXPECT_EQ(r.Runner.Computer()->GetMachineType(), M.Type);
  EXPECT_EQ(r.TextRow(0), M.Banner);
  EXPECT_EQ(r.TextRow(1), "Type ? for help");
  EXPECT_EQ(r.TextRow(2), ">");
  EXPECT_TRUE(r.Inverted(2, 2)) << "the cursor after the prompt";
  for (int c : {0, 1, 3}) EXPECT_FALSE(r.Inverted(2, c)) << c;
  for (int row = 3; row < 16; row++) EXPECT_EQ(r.TextRow(row), "") << row;
  EXPECT_EQ(r.Model->VideoRegister & 0x0F, 0) << "page 0, character set 0, 64 columns";
  ASSERT_NE(r.Runner.Screen(), nullptr);
  EXPECT_EQ(r.Runner.Screen()->Width, 512);
  EXPECT_EQ(r.Runner.Screen()->Height, 256);
  EXPECT_EQ(testsupport::CheckGolden(M.Golden, *r.Runner.Screen()), "");
}

TEST_P(KorvetEndToEnd, TypedKeysAppearAtThePrompt) {
  const tMachine& M = GetParam();
  // Lower and upper case Latin, digits, punctuation, then Cyrillic in both cases; the
  // firmware shows Cyrillic in KOI-8.
  const std::string Keys = "xY 12,3 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 Ok";  // "xY 12,3 Привет Ok"
  std::vector<qrun::tStroke> strokes;
  ASSERT_EQ(qrun::KeyStrokes(Keys, strokes), "");
  tRun r;
  r.Run(M.Type, FramesFor(strokes.size()), Keys);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.TextRow(2), "> xY 12,3 \xF0\xD2\xC9\xD7\xC5\xD4 Ok");
  EXPECT_TRUE(r.Inverted(2, 2 + 17)) << "the cursor after the text";
  EXPECT_EQ(r.TextRow(3), "") << "no Enter was typed";
  if (M.Type == 0) {
    EXPECT_EQ(testsupport::CheckGolden("korvet_typed_0.png", *r.Runner.Screen()), "");
  }
}

TEST_P(KorvetEndToEnd, EnterRunsTheLineAndComesBackToThePrompt) {
  const tMachine& M = GetParam();
  tRun r;
  r.Run(M.Type, FramesFor(5), "zz\\nh\n");
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.TextRow(2), "> zz");
  EXPECT_EQ(r.TextRow(3), "?");
  EXPECT_EQ(r.TextRow(4), "> h");
  EXPECT_EQ(r.TextRow(5), "D [addr]  show memory");
  EXPECT_EQ(r.TextRow(9), ">");
}

TEST_P(KorvetEndToEnd, ColourTestFillsTheGraphicsPages) {
  const tMachine& M = GetParam();
  tRun r;
  r.Run(M.Type, FramesFor(2, 30), "c\\n");
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.TextRow(2), "> c");
  EXPECT_EQ(r.TextRow(3), "Colour test in pages 0-3");
  EXPECT_EQ(r.TextRow(4), ">");
  // As the firmware's colour_test says: every page p is colour 0 above pixel row 128 and
  // has eight bars 64 pixels wide below, bar b in colour (b + p) and 7.
  for (int page = 0; page < 4; page++) {
    int wrong = 0;
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 512; x++) {
        const int want = y < 128 ? 0 : (x / 64 + page) & 7;
        if (r.Graphics(page, x, y) != want && wrong++ < 3)
          ADD_FAILURE() << "page " << page << " (" << x << ", " << y << "): " << r.Graphics(page, x, y)
                        << ", want " << want;
      }
    EXPECT_EQ(wrong, 0) << "page " << page;
  }
  EXPECT_EQ(r.Model->VideoRegister & 0xC3, 0) << "page 0 shown and in the graphics window";
  // Page 0 is shown: eight bars of the eight colours the palette gives pixel values 0-7.
  for (int bar = 0; bar < 8; bar++) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const uint32_t colour = r.ScreenPixel(bar * 64 + 32, 200);
    EXPECT_EQ(r.ScreenPixel(bar * 64, 128), colour);
    EXPECT_EQ(r.ScreenPixel(bar * 64 + 63, 255), colour);
    for (int other = 0; other < bar; other++) EXPECT_NE(r.ScreenPixel(other * 64 + 32, 200), colour) << other;
  }
  EXPECT_EQ(r.ScreenPixel(0, 200), r.ScreenPixel(300, 100)) << "bar 0 is the background colour";
  if (M.Type == 0) {
    EXPECT_EQ(testsupport::CheckGolden("korvet_colour_0.png", *r.Runner.Screen()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, KorvetEndToEnd, ::testing::ValuesIn(Machines),
                         [](const auto& Info) { return "Type" + std::to_string(Info.param.Type); });

TEST(KorvetEndToEndRuns, BootWithoutASystemStaysAtThePrompt) {
  // The real model and controller in the monitor's failure paths (the disk boot peer test
  // has the one that boots).
  testsupport::TempDir dir;
  struct {
    const char* What;
    size_t Size;  // 0: no disk in drive A
    uint8_t Fill;
    const char* Says;
  } const cases[] = {
      {"no disk", 0, 0, "Drive A not ready"},
      {"a blank 720 KB disk", 737280, 0x00, "No system on disk"},
      {"a freshly formatted 720 KB disk", 737280, 0xE5, "No system on disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    qrun::tOptions o;
    o.Machine = 0;
    o.Frames = FramesFor(2, 20);
    o.Keys = "b\\n";
    if (c.Size) {
      const std::string image = dir.file("disk.img");
      const std::vector<uint8_t> bytes(c.Size, c.Fill);
      ASSERT_TRUE(host::WriteFileAtomic(image, bytes.data(), bytes.size()));
      o.Drives = {{0, image}};
    }
    tRun r;
    r.Error = r.Runner.Run(o);
    ASSERT_EQ(r.Error, "");
    r.Model = dynamic_cast<tMemory_Korvet64Kb*>(r.Runner.Computer()->GetMachine());
    EXPECT_EQ(r.TextRow(3), "Booting from drive A");
    EXPECT_EQ(r.TextRow(4), c.Says);
    EXPECT_EQ(r.TextRow(5), ">");
  }
}

TEST(KorvetEndToEndRuns, AreRepeatable) {
  // The goldens rest on this: two runs of the same options give the same screen.
  tRun a, b;
  a.Run(0, FramesFor(4, 20), "d 0\\n");
  b.Run(0, FramesFor(4, 20), "d 0\\n");
  ASSERT_EQ(a.Error, "");
  ASSERT_EQ(b.Error, "");
  testsupport::tPngImage pa, pb;
  std::vector<uint8_t> ea, eb;
  ASSERT_TRUE(qrun::EncodePNG(*a.Runner.Screen(), ea));
  ASSERT_TRUE(qrun::EncodePNG(*b.Runner.Screen(), eb));
  EXPECT_EQ(ea, eb);
}

}  // namespace
