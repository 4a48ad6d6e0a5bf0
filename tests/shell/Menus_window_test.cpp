// Menu paths clicked for real in the program's window under a virtual X display: each menu
// title and item is found on a screenshot and clicked with xdotool. Korvet 1.1 chosen and
// started shows its own banner; Russian changes the menu captions and English brings them
// back; "Halftone Colors" turns the colour test's screen into the greys of its colours; keys
// typed by xdotool as fast as it can type reach the firmware's prompt. Every run ends with
// Exit from the menu, which writes the settings file the test then reads.
#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "host/IniFile.h"
#include "shell/FormMain.h"
#include "video/plx/PlxCommon.h"

namespace {

using wintest::tImage;

// Titles of the menu bar and items of the menus, as the window shows them for a Korvet.
enum { mEmulation = 0, mComputer = 1, mVideo = 4, mSettings = 6 };
constexpr int iStart = 0, iLast = -1;
constexpr int iKorvet11 = 6;                // after the five PC machines and the Korvet 2.0
constexpr int iRussian = 1, iEnglish = 0;   // in the Settings menu
constexpr int iHalftone = 2;                // after the two Korvet video-page items

constexpr int WindowW = 1030, WindowH = 640;  // a client panel that takes the screen at 2x

class MenusOnX : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  std::unique_ptr<wintest::tXSession> X;

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "tool '" << tool << "' is not installed";
    if (!std::filesystem::exists(wintest::ProgramPath()) || !std::filesystem::exists(wintest::RunnerPath()))
      GTEST_SKIP() << "the program and the runner are not built in build/";
  }
  // Starts the program over the settings and gives its window the test's size.
  void Start(const std::string& Ini) {
    testsupport::WriteFileText(Dir.file("quorvane.ini"), Ini);
    X = std::make_unique<wintest::tXSession>(Dir);
    ASSERT_EQ(X->StartServer(), "");
    ASSERT_EQ(X->StartProgram(), "");
    X->Do("windowsize " + X->Window + " " + std::to_string(WindowW) + " " + std::to_string(WindowH), 0.6);
  }
  void Choose(int Title, int Item) { ASSERT_EQ(X->Choose(Title, Item), "") << Title << "/" << Item; }
  // Exit from the Emulation menu; the program ends by itself and has written its settings.
  void ExitAndLoadSettings(host::tIniFile& Ini) {
    Choose(mEmulation, iLast);
    EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
    ASSERT_TRUE(Ini.Load(Dir.file("quorvane.ini")));
  }
  tImage Window(const std::string& Name) {
    tImage shot;
    EXPECT_TRUE(X->Shot(Name, shot, WindowW, WindowH));
    // To look at the pictures: QUORVANE_SHOTS=folder keeps a copy of each.
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(Dir.file(Name), std::string(keep) + "/" + Name,
                                 std::filesystem::copy_options::overwrite_existing);
    return shot;
  }
  tImage RunnerScreen(int Machine, const std::string& Keys, const std::string& Name) {
    tImage want;
    EXPECT_TRUE(wintest::Expected(Machine, Keys, Dir.file(Name), want));
    return want;
  }
};

const char* const KorvetIni = "[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n"
                              "[Video]\nOpenGLRender=0\nHalftoneScreen=0\n";

TEST_F(MenusOnX, KorvetOneOneChosenAndStartedShowsItsBanner) {
  Start(KorvetIni);
  Choose(mComputer, iKorvet11);
  Choose(mEmulation, iStart);
  wintest::tXSession::Sleep(1.5);
  EXPECT_EQ(X->Title().rfind("Quorvane (FPS=", 0), 0u) << X->Title();
  tImage shot = Window("korvet11.png");
  // The two banners differ in a few characters only: the shot must match the Korvet 1.1's
  // closely and the Korvet 2.0's less.
  wintest::tComparison own = wintest::Compare(RunnerScreen(1, "", "want11.png"), shot);
  wintest::tComparison other = wintest::Compare(RunnerScreen(0, "", "want20.png"), shot);
  EXPECT_GT(own.Lit, 500) << own.Where;
  EXPECT_LT(own.Mismatch, 0.0002) << own.Where;
  EXPECT_GT(other.Mismatch, own.Mismatch + 0.0003) << "the Korvet 2.0's banner is not what shows";
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
  EXPECT_EQ(ini.ReadInteger("Computer", "ROMIndex", -1), 1) << "the choice was saved";
  EXPECT_EQ(ini.ReadInteger("Computer", "CPUKind", -1), 0);
}

int Width(const std::pair<int, int>& R) { return R.second - R.first + 1; }

TEST_F(MenusOnX, RussianChangesTheMenuCaptionsAndEnglishBringsThemBack) {
  Start(KorvetIni);
  auto english = X->MenuTitles(WindowW);
  ASSERT_EQ(english.size(), 8u);
  Choose(mSettings, iRussian);
  auto russian = X->MenuTitles(WindowW);
  ASSERT_EQ(russian.size(), 8u) << "eight titles in Russian as well";
  // "Дисководы", "Клавиатура" and "Помощь" are much longer than "Drives", "Keyboard" and "Help".
  for (int t : {2, 3, 7}) EXPECT_GT(Width(russian[size_t(t)]), Width(english[size_t(t)]) * 5 / 4) << t;
  EXPECT_NE(russian, english);
  Window("russian.png");
  // The Russian Settings menu offers "Английский (English)", wider than "English".
  auto popupWidth = [&] {
    auto titles = X->MenuTitles(WindowW);
    X->Click((titles[mSettings].first + titles[mSettings].second) / 2, 9, 0.5);
    int w = X->Popup().W;
    X->Do("key Escape", 0.4);
    return w;
  };
  const int russianPopup = popupWidth();
  Choose(mSettings, iEnglish);
  EXPECT_GT(russianPopup, popupWidth() + 40) << "the Settings items' captions changed";
  EXPECT_EQ(X->MenuTitles(WindowW), english) << "the English captions are back, to the pixel";
  Choose(mSettings, iRussian);
  EXPECT_EQ(X->MenuTitles(WindowW), russian);
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
  EXPECT_FALSE(ini.ReadBool("Computer", "EnglishLang", true)) << "the language was saved";
}

TEST_F(MenusOnX, HalftoneColorsGreysTheKorvetScreen) {
  Start(KorvetIni);
  Choose(mEmulation, iStart);
  wintest::tXSession::Sleep(1.5);
  // The firmware's colour test fills the graphics pages with bars of all colours.
  X->Key("c");
  X->Key("Return");
  wintest::tXSession::Sleep(1.0);
  tImage colour = Window("colour.png");
  Choose(mVideo, iHalftone);
  wintest::tXSession::Sleep(0.8);
  tImage grey = Window("grey.png");
  ASSERT_EQ(colour.W, grey.W);

  // Every emulated pixel, at its centre in the window's picture of the screen.
  int top = -1;
  for (int y = colour.H - 1; y >= 0 && colour.Luma(1, y) < 16; --y) top = y;
  ASSERT_GE(top, 0) << "no black client panel";
  tScreenPlace p = ScreenPlacement(512, 256, colour.W, colour.H - top);
  int coloured = 0, notGrey = 0, wrongLevel = 0;
  std::string first;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 512; x++) {
      int sx = p.Left + int((x + 0.5) * p.Width / 512), sy = top + p.Top + int((y + 0.5) * p.Height / 256);
      if (sx < 0 || sy < 0 || sx >= colour.W || sy >= colour.H) continue;
      const uint8_t* c = colour.At(sx, sy);
      const uint8_t* g = grey.At(sx, sy);
      coloured += c[0] != c[1] || c[1] != c[2];
      notGrey += g[0] != g[1] || g[1] != g[2];
      const int want = GetLuminance(int32_t(colour.Colour(sx, sy)));
      if (g[0] != want) {
        if (!wrongLevel++)
          first = std::to_string(x) + "," + std::to_string(y) + ": colour " + std::to_string(colour.Colour(sx, sy)) +
                  " shows " + std::to_string(g[0]) + ", its luminance is " + std::to_string(want);
      }
    }
  EXPECT_GT(coloured, 512 * 64) << "the colour test shows colours before";
  EXPECT_EQ(notGrey, 0) << "every pixel is grey after";
  EXPECT_EQ(wrongLevel, 0) << "each grey is its colour's luminance; first: " << first;
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
  EXPECT_TRUE(ini.ReadBool("Video", "HalftoneScreen", false)) << "the halftone setting was saved";
}

TEST_F(MenusOnX, KeysTypedFastByXdotoolAllReachThePrompt) {
  Start(KorvetIni);
  Choose(mEmulation, iStart);
  wintest::tXSession::Sleep(1.5);
  X->Do("windowactivate " + X->TopWindow(), 0.2);
  X->Do("mousemove 500 300", 0.1);
  // At xdotool's own pace, a key every 12 ms: a frame's event pump gets one or two whole
  // taps, press and release. (Faster, the X server stamps a release and the next press of a
  // doubled letter with the same time, which Qt reads as the key's auto-repeat.)
  X->Do("type 'xY 1001,3 d0100'", 1.5);
  tImage shot = Window("typed.png");
  wintest::tComparison c = wintest::Compare(RunnerScreen(0, "xY 1001,3 d0100", "want-typed.png"), shot);
  EXPECT_LT(c.Mismatch, 0.0002) << c.Where;
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
}

}  // namespace
