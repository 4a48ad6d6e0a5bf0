// What a person sees in the real window under a virtual X display: the Korvet 2.0 started from
// the menu shows its firmware's banner, a command typed at the prompt is echoed and run, and
// F11 then F12 brings back what was on screen.
// Each screenshot is compared, pixel by pixel at the centre of every emulated pixel, with the
// screen the headless runner produces for the same keys; the window scales the screen up and
// centres it, which the comparison follows. Both the raster and the OpenGL canvas.
#include <filesystem>
#include <fstream>
#include <sstream>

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
  SKIP_UNLESS_TOOL("xvfb-run");
  SKIP_UNLESS_TOOL("xdotool");
  SKIP_UNLESS_TOOL("import");
  SKIP_UNLESS_TOOL("convert");
  if (!std::filesystem::exists(Program()) || !std::filesystem::exists(Runner()))
    GTEST_SKIP() << "the program and the runner are not built in build/";
  const bool gl = GetParam();
  testsupport::TempDir dir;
  std::filesystem::copy_file(Program(), dir.file("quorvane"));
  testsupport::WriteFileText(dir.file("quorvane.ini"),
                             std::string("[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n"
                                         "[Video]\nOpenGLRender=") +
                                 (gl ? "1" : "0") + "\n");
  // Keys are held a moment, as fingers do: the firmware scans its key matrix.
  testsupport::WriteFileText(dir.file("run.sh"), R"SH(#!/bin/bash
cd "$1"
./quorvane 2>/dev/null & P=$!
for i in $(seq 50); do W=$(xdotool search --name '^Quorvane$' 2>/dev/null | head -1); [ -n "$W" ] && break; sleep 0.1; done
sleep 0.5
xdotool windowsize $W )SH" + std::to_string(WindowW) + " " + std::to_string(WindowH) + R"SH(; sleep 0.5
xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Down Return; sleep 2
# Qt makes the window anew when an OpenGL widget joins it.
W=$(xdotool search --name '^Quorvane \(' 2>/dev/null | head -1)
echo "title: $(xdotool getwindowname $W)"
import -window root "$1/banner.png"
xdotool windowactivate $W 2>/dev/null; xdotool mousemove 500 300
for k in d 0 1 0 0; do xdotool keydown $k; sleep 0.06; xdotool keyup $k; sleep 0.06; done
sleep 0.5
import -window root "$1/echo.png"
xdotool keydown Return; sleep 0.1; xdotool keyup Return; sleep 1
import -window root "$1/dump.png"
# F11 saves (Yes), typing changes the screen, F12 restores (Yes) what was saved.
xdotool keydown F11; sleep 0.1; xdotool keyup F11; sleep 0.8; xdotool key Return; sleep 1
for k in 1 2 3; do xdotool keydown $k; sleep 0.06; xdotool keyup $k; sleep 0.06; done
sleep 0.5
xdotool keydown F12; sleep 0.1; xdotool keyup F12; sleep 0.8; xdotool key Return; sleep 1
import -window root "$1/restored.png"
xdotool mousemove 20 8 click 1; sleep 0.3; xdotool key Up Return
for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done
kill -0 $P 2>/dev/null && { echo "still running"; kill $P; }
wait $P; echo "exit: $?"
)SH");
  std::string out;
  int rc = testsupport::RunCommand("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' bash " + dir.file("run.sh") +
                                       " " + dir.str(),
                                   &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("title: Quorvane (FPS="), std::string::npos) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;

  EXPECT_TRUE(std::filesystem::exists(dir.file("quorvane.sav0"))) << "F11 wrote the state file";
  struct {
    const char* Shot;
    const char* Keys;
    bool More;  // shows more than the step before
  } steps[] = {{"banner.png", "", true},
               {"echo.png", "d0100", true},
               {"dump.png", "d0100\\n", true},
               {"restored.png", "d0100\\n", false}};
  int previousLit = 0;
  for (auto& s : steps) {
    SCOPED_TRACE(s.Shot);
    tImage want, shot;
    ASSERT_TRUE(Expected(s.Keys, dir.file(std::string("want-") + s.Shot), want));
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
