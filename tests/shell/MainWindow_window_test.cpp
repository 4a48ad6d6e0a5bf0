// The real program in a virtual X display: menus clicked and typed with xdotool, the title line
// read back, a screenshot taken, and the settings file written when the window closes, by Exit
// or by a stop signal.
#include <signal.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "host/IniFile.h"

namespace {

using wintest::ProgramPath;

const char* const Settings = "[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n";

// What the sessions need that is missing, empty when nothing is.
std::string Missing() {
  for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"})
    if (!testsupport::HaveTool(tool)) return std::string("tool '") + tool + "' is not installed";
  if (!std::filesystem::exists(ProgramPath())) return "the program is not built in build/";
  return "";
}

// The Emulation menu's first item, Start, chosen with the keys; the title line once it shows
// the machine running.
std::string StartFromTheMenu(const wintest::tXSession& X) {
  X.Click(30, 8);
  if (!X.WaitMenu()) return "no Emulation menu";
  X.Do("key Down Return");
  X.WaitTitle("Quorvane (FPS=");
  return X.Title();
}

TEST(MainWindowOnX, StartsRunsSwitchesLanguageAndSavesTheSettingsOnExit) {
  if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  testsupport::TempDir dir;
  // The program keeps its settings beside itself: the session runs a copy in a scratch folder.
  testsupport::WriteFileText(dir.file("quorvane.ini"), Settings);
  wintest::tXSession x(dir, 1024, 768);
  ASSERT_EQ(x.StartServer(), "");
  ASSERT_EQ(x.StartProgram(), "");
  const std::string running = StartFromTheMenu(x);
  wintest::tImage shot;
  EXPECT_TRUE(x.Shot("shot.png", shot));
  // Settings, its second item Russian; then Emulation, its last item Exit.
  x.Click(407, 8);
  ASSERT_TRUE(x.WaitMenu());
  x.Do("key Down Down Return");
  ASSERT_TRUE(x.WaitPopupClosed());
  x.Click(20, 8);
  ASSERT_TRUE(x.WaitMenu());
  x.Do("key Up Return");
  EXPECT_EQ(x.WaitExit(), 0);
  EXPECT_EQ(running.rfind("Quorvane (FPS=", 0), 0u) << running;
  EXPECT_TRUE(std::filesystem::exists(dir.file("shot.png")));
  host::tIniFile ini;
  ASSERT_TRUE(ini.Load(dir.file("quorvane.ini")));
  EXPECT_FALSE(ini.ReadBool("Computer", "EnglishLang", true)) << "the language switch was saved";
  EXPECT_EQ(ini.ReadInteger("Computer", "ROMIndex", -1), 0);
}

TEST(MainWindowOnX, CtrlCAndSIGTERMCloseTheWindowAsExitDoes) {
  if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  struct {
    const char* what;
    int signal;
    bool start;  // the machine runs when the signal comes
  } cases[] = {{"Ctrl+C on a running machine", SIGINT, true}, {"SIGTERM on a stopped machine", SIGTERM, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::WriteFileText(dir.file("quorvane.ini"), Settings);
    wintest::tXSession x(dir, 1024, 768);
    ASSERT_EQ(x.StartServer(), "");
    // The window shows once the program takes the signals.
    ASSERT_EQ(x.StartProgram(), "");
    const std::string title = c.start ? StartFromTheMenu(x) : x.Title();
    ASSERT_EQ(kill(x.ProgramPid(), c.signal), 0);
    EXPECT_EQ(x.WaitExit(), 0) << title;
    if (c.start) {
      EXPECT_EQ(title.rfind("Quorvane (FPS=", 0), 0u) << title;
    }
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
  int rc = testsupport::RunCommand("cd '" + dir.str() + "' && QT_QPA_PLATFORM=offscreen timeout " +
                                       std::to_string(int(testsupport::Patience)) + " ./quorvane --bogus 2>&1",
                                   &out);
  EXPECT_EQ(rc, 2) << out;
  EXPECT_NE(out.find("usage: quorvane"), std::string::npos) << out;
  EXPECT_NE(out.find("--bogus"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("quorvane.ini"))) << "no window was opened, nothing saved";
}

}  // namespace
