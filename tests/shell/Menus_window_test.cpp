// Menu paths clicked for real in the program's window under a virtual X display: each menu
// title and item is found on a screenshot and clicked with xdotool. Korvet 1.1 chosen and
// started shows its own banner; Russian changes the menu captions and English brings them
// back; "Halftone Colors" turns the colour test's screen into the greys of its colours; keys
// typed by xdotool as fast as it can type reach the firmware's prompt. Every run ends with
// Exit from the menu, which writes the settings file the test then reads.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    ASSERT_EQ(X->Resize(WindowW, WindowH), "");
  }
  void Choose(int Title, int Item) { ASSERT_EQ(X->Choose(Title, Item), "") << Title << "/" << Item; }
  // Exit from the Emulation menu; the program ends by itself and has written its settings.
  void ExitAndLoadSettings(host::tIniFile& Ini) {
    Choose(mEmulation, iLast);
    EXPECT_EQ(X->WaitExit(), 0) << "the program ends with Exit";
    ASSERT_TRUE(Ini.Load(Dir.file("quorvane.ini")));
  }
  // The window's picture once it Shows what the step waits for (or the last one, when the
  // deadline passed first: the assertions then tell what it shows instead). To look at the
  // pictures: QUORVANE_SHOTS=folder keeps a copy of each.
  tImage Window(const std::string& Name, const std::function<bool(const tImage&)>& Shows) {
    tImage shot;
    EXPECT_TRUE(X->ShotWhen(Name, shot, Shows, WindowW, WindowH));
    return shot;
  }
  tImage Window(const std::string& Name) {
    return Window(Name, [](const tImage&) { return true; });
  }
  // The window's picture once it shows the runner's screen.
  tImage WindowShowing(const std::string& Name, const tImage& Screen) {
    return Window(Name, [&](const tImage& Shot) { return wintest::Compare(Screen, Shot).Mismatch < 0.0002; });
  }
  // The menu bar's titles once Done accepts them.
  std::vector<std::pair<int, int>> Titles(const std::function<bool(const std::vector<std::pair<int, int>>&)>& Done) {
    std::vector<std::pair<int, int>> t;
    testsupport::WaitFor([&] { return Done(t = X->MenuTitles(WindowW)); });
    return t;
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
  const tImage want11 = RunnerScreen(1, "", "want11.png"), want20 = RunnerScreen(0, "", "want20.png");
  Start(KorvetIni);
  Choose(mComputer, iKorvet11);
  Choose(mEmulation, iStart);
  X->WaitTitle("Quorvane (FPS=");
  EXPECT_EQ(X->Title().rfind("Quorvane (FPS=", 0), 0u) << X->Title();
  tImage shot = Window("korvet11.png", [&](const tImage& Shot) {
    const wintest::tComparison c = wintest::Compare(want11, Shot);
    return c.Lit > 500 && c.Mismatch < 0.0002;
  });
  // The two banners differ in a few characters only: the shot must match the Korvet 1.1's
  // closely and the Korvet 2.0's less.
  wintest::tComparison own = wintest::Compare(want11, shot);
  wintest::tComparison other = wintest::Compare(want20, shot);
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
  auto russian = Titles([&](const auto& T) { return T.size() == 8 && T != english; });
  ASSERT_EQ(russian.size(), 8u) << "eight titles in Russian as well";
  // "Дисководы", "Клавиатура" and "Помощь" are much longer than "Drives", "Keyboard" and "Help".
  for (int t : {2, 3, 7}) EXPECT_GT(Width(russian[size_t(t)]), Width(english[size_t(t)]) * 5 / 4) << t;
  EXPECT_NE(russian, english);
  Window("russian.png");
  // The Russian Settings menu offers "Английский (English)", wider than "English".
  auto popupWidth = [&] {
    wintest::tRect p;
    std::vector<std::pair<int, int>> rows;
    EXPECT_EQ(X->Open(mSettings, p, rows), "");
    EXPECT_EQ(X->Close(), "");
    return p.W;
  };
  const int russianPopup = popupWidth();
  Choose(mSettings, iEnglish);
  Titles([&](const auto& T) { return T != russian; });
  EXPECT_GT(russianPopup, popupWidth() + 40) << "the Settings items' captions changed";
  EXPECT_EQ(Titles([&](const auto& T) { return T == english; }), english) << "the English captions are back, to the pixel";
  Choose(mSettings, iRussian);
  EXPECT_EQ(Titles([&](const auto& T) { return T == russian; }), russian);
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
  EXPECT_FALSE(ini.ReadBool("Computer", "EnglishLang", true)) << "the language was saved";
}

// How the halftone picture of the screen stands against the colour picture, pixel by pixel
// at the centres of the emulated pixels.
struct tHalftone {
  int Coloured = 0, NotGrey = 0, WrongLevel = 0;
  std::string First;
  bool Panel = false;
};

tHalftone Halftone(const tImage& Colour, const tImage& Grey) {
  tHalftone h;
  int top = -1;
  for (int y = Colour.H - 1; y >= 0 && Colour.Luma(1, y) < 16; --y) top = y;
  if (top < 0 || Colour.W != Grey.W || Colour.H != Grey.H) return h;
  h.Panel = true;
  tScreenPlace p = ScreenPlacement(512, 256, Colour.W, Colour.H - top);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 512; x++) {
      int sx = p.Left + int((x + 0.5) * p.Width / 512), sy = top + p.Top + int((y + 0.5) * p.Height / 256);
      if (sx < 0 || sy < 0 || sx >= Colour.W || sy >= Colour.H) continue;
      const uint8_t* c = Colour.At(sx, sy);
      const uint8_t* g = Grey.At(sx, sy);
      h.Coloured += c[0] != c[1] || c[1] != c[2];
      h.NotGrey += g[0] != g[1] || g[1] != g[2];
      const int want = GetLuminance(int32_t(Colour.Colour(sx, sy)));
      if (g[0] != want) {
        if (!h.WrongLevel++)
          h.First = std::to_string(x) + "," + std::to_string(y) + ": colour " + std::to_string(Colour.Colour(sx, sy)) +
                    " shows " + std::to_string(g[0]) + ", its luminance is " + std::to_string(want);
      }
    }
  return h;
}

TEST_F(MenusOnX, HalftoneColorsGreysTheKorvetScreen) {
  const tImage banner = RunnerScreen(0, "", "want-banner.png"), test = RunnerScreen(0, "c\\n", "want-colour.png");
  Start(KorvetIni);
  Choose(mEmulation, iStart);
  // The keys come once the firmware's prompt is up.
  WindowShowing("banner.png", banner);
  // The firmware's colour test fills the graphics pages with bars of all colours.
  X->Key("c");
  X->Key("Return");
  tImage colour = WindowShowing("colour.png", test);
  Choose(mVideo, iHalftone);
  tImage grey = Window("grey.png", [&](const tImage& Shot) {
    const tHalftone h = Halftone(colour, Shot);
    return h.Panel && h.NotGrey == 0 && h.WrongLevel == 0;
  });
  ASSERT_EQ(colour.W, grey.W);

  // Every emulated pixel, at its centre in the window's picture of the screen.
  const tHalftone h = Halftone(colour, grey);
  ASSERT_TRUE(h.Panel) << "no black client panel";
  EXPECT_GT(h.Coloured, 512 * 64) << "the colour test shows colours before";
  EXPECT_EQ(h.NotGrey, 0) << "every pixel is grey after";
  EXPECT_EQ(h.WrongLevel, 0) << "each grey is its colour's luminance; first: " << h.First;
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
  EXPECT_TRUE(ini.ReadBool("Video", "HalftoneScreen", false)) << "the halftone setting was saved";
}

TEST_F(MenusOnX, KeysTypedFastByXdotoolAllReachThePrompt) {
  const tImage banner = RunnerScreen(0, "", "want-banner.png");
  const tImage typed = RunnerScreen(0, "xY 1001,3 d0100", "want-typed.png");
  Start(KorvetIni);
  Choose(mEmulation, iStart);
  WindowShowing("banner.png", banner);
  X->Do("windowactivate " + X->TopWindow() + " 2>/dev/null");
  X->Do("mousemove 500 300");
  // At xdotool's own pace, a key every 12 ms: a frame's event pump gets one or two whole
  // taps, press and release, or many when the machine is slow. (Faster, the X server stamps
  // a release and the next press of a doubled letter with the same time, which Qt reads as
  // the key's auto-repeat; Type keeps those apart.)
  X->Type("xY 1001,3 d0100");
  tImage shot = WindowShowing("typed.png", typed);
  wintest::tComparison c = wintest::Compare(typed, shot);
  EXPECT_LT(c.Mismatch, 0.0002) << c.Where;
  host::tIniFile ini;
  ExitAndLoadSettings(ini);
}

}  // namespace
