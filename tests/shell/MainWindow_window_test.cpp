// The real program in a virtual X display: menus clicked and typed with xdotool, the title line
// read back, a screenshot taken, and the settings file written when the window closes.
#include <filesystem>

#include "TestSupport.h"
#include "host/IniFile.h"

namespace {

std::string ProgramPath() { return std::string(QUORVANE_SOURCE_DIR) + "/build/quorvane"; }

TEST(MainWindowOnX, StartsRunsSwitchesLanguageAndSavesTheSettingsOnExit) {
  SKIP_UNLESS_TOOL("xvfb-run");
  SKIP_UNLESS_TOOL("xdotool");
  SKIP_UNLESS_TOOL("import");
  if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
  testsupport::TempDir dir;
  // The program keeps its settings beside itself: run a copy in a scratch folder.
  std::filesystem::copy_file(ProgramPath(), dir.file("quorvane"));
  testsupport::WriteFileText(dir.file("quorvane.ini"),
                             "[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n");
  const std::string script = dir.file("run.sh");
  testsupport::WriteFileText(script, R"SH(#!/bin/bash
cd "$1"
./quorvane 2>/dev/null & P=$!
for i in $(seq 50); do W=$(xdotool search --name '^Quorvane' 2>/dev/null | head -1); [ -n "$W" ] && break; sleep 0.1; done
sleep 0.5
xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Down Return; sleep 1.5
echo "running: $(xdotool getwindowname $W)"
import -window root "$1/shot.png"
xdotool mousemove 407 8 click 1; sleep 0.3; xdotool key Down Down Return; sleep 0.5
xdotool mousemove 20 8 click 1; sleep 0.3; xdotool key Up Return
for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done
kill -0 $P 2>/dev/null && { echo "still running"; kill $P; }
wait $P; echo "exit: $?"
)SH");
  std::string out;
  int rc = testsupport::RunCommand("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' bash " + script + " " +
                                       dir.str(),
                                   &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("running: Quorvane (FPS="), std::string::npos) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("shot.png")));
  host::tIniFile ini;
  ASSERT_TRUE(ini.Load(dir.file("quorvane.ini")));
  EXPECT_FALSE(ini.ReadBool("Computer", "EnglishLang", true)) << "the language switch was saved";
  EXPECT_EQ(ini.ReadInteger("Computer", "ROMIndex", -1), 0);
}

TEST(MainWindowOnX, CtrlCAndSIGTERMCloseTheWindowAsExitDoes) {
  SKIP_UNLESS_TOOL("xvfb-run");
  SKIP_UNLESS_TOOL("xdotool");
  if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
  struct {
    const char* what;
    const char* signal;
    bool start;  // the machine runs when the signal comes
  } cases[] = {{"Ctrl+C on a running machine", "INT", true}, {"SIGTERM on a stopped machine", "TERM", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    std::filesystem::copy_file(ProgramPath(), dir.file("quorvane"));
    testsupport::WriteFileText(dir.file("quorvane.ini"),
                               "[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n");
    const std::string script = dir.file("run.sh");
    testsupport::WriteFileText(script, std::string(R"SH(#!/bin/bash
cd "$1"
./quorvane 2>/dev/null & P=$!
for i in $(seq 50); do W=$(xdotool search --name '^Quorvane' 2>/dev/null | head -1); [ -n "$W" ] && break; sleep 0.1; done
sleep 0.5
if [ "$3" = 1 ]; then xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Down Return; sleep 1.5; fi
echo "title: $(xdotool getwindowname $W)"
kill -$2 $P
for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done
kill -0 $P 2>/dev/null && { echo "still running"; kill -9 $P; }
wait $P; echo "exit: $?"
)SH"));
    std::string out;
    int rc = testsupport::RunCommand("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' bash " + script + " " +
                                         dir.str() + " " + c.signal + " " + (c.start ? "1" : "0"),
                                     &out);
    EXPECT_EQ(rc, 0) << out;
    if (c.start) {
      EXPECT_NE(out.find("title: Quorvane (FPS="), std::string::npos) << out;
    }
    EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
    // Closed as Exit closes it: the settings are written out in full.
    host::tIniFile ini;
    ASSERT_TRUE(ini.Load(dir.file("quorvane.ini")));
    EXPECT_EQ(ini.ReadInteger("Computer", "GZUPagesCount", -1), 4) << "a key only the exit writes";
  }
}

TEST(MainWindow, RefusesAnArgumentItDoesNotTake) {
  if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
  testsupport::TempDir dir;
  std::filesystem::copy_file(ProgramPath(), dir.file("quorvane"));
  std::string out;
  int rc = testsupport::RunCommand("cd '" + dir.str() + "' && QT_QPA_PLATFORM=offscreen timeout 20 ./quorvane --bogus 2>&1",
                                   &out);
  EXPECT_EQ(rc, 2) << out;
  EXPECT_NE(out.find("usage: quorvane"), std::string::npos) << out;
  EXPECT_NE(out.find("--bogus"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("quorvane.ini"))) << "no window was opened, nothing saved";
}

}  // namespace
