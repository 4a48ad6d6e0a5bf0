// What a person sees in the real window under a virtual X display: the Korvet 2.0 started from
// the menu shows its firmware's banner, a command typed at the prompt is echoed and run, and
// F11 then F12 brings back what was on screen.
// Each screenshot is compared, pixel by pixel at the centre of every emulated pixel, with the
// screen the headless runner produces for the same keys; the window scales the screen up and
// centres it, which the comparison follows. Both the raster and the OpenGL canvas.
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "host/Files.h"
#include "WindowTestSupport.h"
#include "shell/FormMain.h"

namespace {

std::string Program() { return wintest::ProgramPath(); }
std::string Runner() { return wintest::RunnerPath(); }

constexpr int WindowW = 1030, WindowH = 640;  // a client panel that takes the screen at 2x

using wintest::LoadImage;
using wintest::tImage;

using wintest::Compare;
using wintest::tComparison;

// The screen as the headless runner draws it after the keys.
bool Expected(const std::string& Keys, const std::string& Png, tImage& Out) {
  return wintest::Expected(0, Keys, Png, Out);
}

class ScreenOnX : public ::testing::TestWithParam<bool> {};

TEST_P(ScreenOnX, ShowsTheBannerThenEchoesAndRunsATypedCommand) {
  for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"}) SKIP_UNLESS_TOOL(tool);
  if (!std::filesystem::exists(Program()) || !std::filesystem::exists(Runner()))
    GTEST_SKIP() << "the program and the runner are not built in build/";
  const bool gl = GetParam();
  testsupport::TempDir dir;
  std::unique_ptr<wintest::tXSession> X;
  testsupport::WriteFileText(dir.file("quorvane.ini"),
                             std::string("[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n"
                                         "[Video]\nOpenGLRender=") +
                                 (gl ? "1" : "0") + "\n");
  struct {
    const char* Shot;
    const char* Keys;
    bool More;  // shows more than the step before
  } steps[] = {{"banner.png", "", true},
               {"echo.png", "d0100", true},
               {"dump.png", "d0100\\n", true},
               {"restored.png", "d0100\\n", false}};
  for (auto& s : steps) {
    tImage want;
    ASSERT_TRUE(Expected(s.Keys, dir.file(std::string("want-") + s.Shot), want)) << s.Shot;
  }
  tImage typedWant;
  ASSERT_TRUE(Expected("d0100\\n123", dir.file("want-typed.png"), typedWant));
  // Each step waits until the window shows the runner's screen for the keys so far, however
  // slowly the machine gets there; the comparisons below then judge the pictures.
  auto shotShowing = [&](const char* Name, const tImage& Want) {
    tImage shot;
    EXPECT_TRUE(X->ShotWhen(Name, shot, [&](const tImage& Shot) { return Compare(Want, Shot).Mismatch < 0.002; },
                            WindowW, WindowH))
        << Name;
  };
  auto stepWant = [&](int Step) {
    tImage want;
    EXPECT_TRUE(LoadImage(dir.file(std::string("want-") + steps[Step].Shot), 512, 256, want));
    return want;
  };
  // A question box answered with its default, Yes.
  auto answerYes = [&](const char* Key, const char* Caption) {
    X->Key(Key, 0.1);
    EXPECT_TRUE(X->WaitBox(Caption)) << Key << " brings no question; the focus is on " << X->FocusedName();
    X->Do("key Return");
    EXPECT_TRUE(X->WaitBoxClosed(Caption));
  };

  X = std::make_unique<wintest::tXSession>(dir);
  ASSERT_EQ(X->StartServer(), "");
  ASSERT_EQ(X->StartProgram(), "");
  ASSERT_EQ(X->Resize(WindowW, WindowH), "");
  X->Click(30, 8);
  ASSERT_TRUE(X->WaitMenu());
  X->Do("key Down Return");
  // Qt makes the window anew when an OpenGL widget joins it; the title is the new one's.
  X->WaitTitle("Quorvane (FPS=");
  const std::string title = X->Title();
  shotShowing("banner.png", stepWant(0));
  X->Do("windowactivate " + X->TopWindow() + " 2>/dev/null");
  X->Do("mousemove 500 300");
  // Keys are held a moment, as fingers do: the firmware scans its key matrix.
  for (const char* k : {"d", "0", "1", "0", "0"}) X->Key(k, 0.06);
  shotShowing("echo.png", stepWant(1));
  X->Key("Return", 0.1);
  shotShowing("dump.png", stepWant(2));
  // F11 saves (Yes), typing changes the screen, F12 restores (Yes) what was saved.
  answerYes("F11", "SAVE");
  for (const char* k : {"1", "2", "3"}) X->Key(k, 0.06);
  shotShowing("typed.png", typedWant);
  answerYes("F12", "LOAD");
  shotShowing("restored.png", stepWant(3));
  X->Click(20, 8);
  ASSERT_TRUE(X->WaitMenu());
  X->Do("key Up Return");
  EXPECT_EQ(X->WaitExit(), 0);
  EXPECT_EQ(title.rfind("Quorvane (FPS=", 0), 0u) << title;

  EXPECT_TRUE(std::filesystem::exists(dir.file("quorvane.sav0"))) << "F11 wrote the state file";
  int previousLit = 0;
  for (auto& s : steps) {
    SCOPED_TRACE(s.Shot);
    tImage want, shot;
    ASSERT_TRUE(LoadImage(dir.file(std::string("want-") + s.Shot), 512, 256, want));
    ASSERT_TRUE(LoadImage(dir.file(s.Shot), WindowW, WindowH, shot));
    tComparison c = Compare(want, shot);
    // Each step shows more: banner, then its echo, then the dump below it.
    if (s.More) {
      EXPECT_GT(c.Lit, previousLit);
    }
    previousLit = c.Lit;
    EXPECT_LT(c.Mismatch, 0.002) << c.Where;
  }
}

INSTANTIATE_TEST_SUITE_P(Canvases, ScreenOnX, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "OpenGL" : "Raster"; });

}  // namespace
