// The PC machine types chosen in the real program's Computer menu under a virtual X display:
// started, saved and restored with F11 and F12 (the questions answered, the messages closed),
// stopped, changed to another PC type and to a Korvet, and the program ended with Exit. With
// no disk in a drive the PC shows the BIOS banner and asks for one; the program must live
// through all of it.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "host/IniFile.h"

namespace {

using wintest::tImage;

enum { mEmulation = 0, mComputer = 1 };
constexpr int iStart = 0, iStop = 1, iExit = -1;
constexpr int iPCXT = 0, iPCAT = 1, iPC586 = 4, iKorvet20 = 5;
constexpr int WindowW = 1030, WindowH = 640;

class PCMachinesOnX : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  std::unique_ptr<wintest::tXSession> X;

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "tool '" << tool << "' is not installed";
    if (!std::filesystem::exists(wintest::ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
  }
  void Choose(int Title, int Item) { ASSERT_EQ(X->Choose(Title, Item), "") << Title << "/" << Item; }
  bool Alive() { return X->WaitExit(0) == -1; }
  bool Running() { return X->Title().rfind("Quorvane (FPS=", 0) == 0; }
  bool WaitRunning() { return X->WaitTitle("Quorvane (FPS="); }
  bool WaitStopped() {
    return testsupport::WaitFor([&] { return X->Title() == "Quorvane"; });
  }
  // The title line counts the frames per second only once a run has gone 50 frames: a
  // figure above 0 shows that a run has, and 0 afterwards that a new one has begun.
  bool WaitFiftyFrames() {
    return testsupport::WaitFor([&] {
      const std::string t = X->Title();
      return t.rfind("Quorvane (FPS=", 0) == 0 && t.rfind("Quorvane (FPS=0,", 0) != 0;
    });
  }
  bool WaitNewRun() { return X->WaitTitle("Quorvane (FPS=0,"); }
  // A key whose answer is a question box (Yes is its default) and then, maybe, a message box.
  void KeyThroughTwoBoxes(const std::string& Key, const std::string& Question) {
    X->Key(Key);
    ASSERT_TRUE(X->WaitBox(Question)) << Key << " brings no question; the focus is on " << X->FocusedName();
    X->Key("Return");
    ASSERT_TRUE(X->WaitBoxClosed(Question));
    // A message about the answer comes before the program takes any later input: a click on
    // the menu bar now either opens the menu under it (no message came) or finds the message
    // up, holding the focus.
    const auto titles = X->MenuTitles(WindowW);
    ASSERT_FALSE(titles.empty());
    X->Click((titles[mEmulation].first + titles[mEmulation].second) / 2, 9);
    bool message = false;
    ASSERT_TRUE(testsupport::WaitFor([&] {
      message = X->FocusedName() == "Quorvane";
      const wintest::tRect p = X->Popup();
      return message || (p.W > 0 && p.Y < 30 && !X->PopupRows(p).empty());
    })) << "neither the menu nor a message after the answer to " << Question;
    if (message) {
      X->Do("key Return");
      ASSERT_TRUE(X->WaitBoxClosed("Quorvane"));
    } else {
      ASSERT_EQ(X->Close(), "");
    }
  }
  // Lit pixels in the screen panel below the menu and the buttons, once Done accepts them.
  int LitPixels(const std::string& Name, const std::function<bool(int)>& Done) {
    tImage shot;
    int lit = 0;
    EXPECT_TRUE(X->ShotWhen(
        Name, shot,
        [&](const tImage& Shot) {
          lit = 0;
          for (int y = 80; y < Shot.H; y++)
            for (int x = 0; x < Shot.W; x++) lit += Shot.Luma(x, y) > 64;
          return Done(lit);
        },
        WindowW, WindowH));
    return lit;
  }
};

TEST_F(PCMachinesOnX, ChosenStartedSavedRestoredStoppedAndChanged) {
  testsupport::WriteFileText(Dir.file("quorvane.ini"),
                             "[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n[CPU]\nOverclocking=100\n"
                             "[Video]\nOpenGLRender=0\n");
  X = std::make_unique<wintest::tXSession>(Dir);
  ASSERT_EQ(X->StartServer(), "");
  ASSERT_EQ(X->StartProgram(), "");
  ASSERT_EQ(X->Resize(WindowW, WindowH), "");

  Choose(mComputer, iPCAT);
  Choose(mEmulation, iStart);
  WaitRunning();
  EXPECT_TRUE(Running()) << X->Title();
  EXPECT_GT(LitPixels("pcat.png", [](int Lit) { return Lit > 500; }), 500)
      << "the BIOS banner and its request for a boot disk";
  KeyThroughTwoBoxes("F11", "SAVE");
  EXPECT_TRUE(Alive());
  KeyThroughTwoBoxes("F12", "LOAD");
  ASSERT_TRUE(Alive());
  EXPECT_TRUE(Running()) << X->Title();
  Choose(mEmulation, iStop);
  WaitStopped();
  EXPECT_FALSE(Running()) << X->Title();

  for (int item : {iPCXT, iPC586}) {
    Choose(mComputer, item);
    Choose(mEmulation, iStart);
    WaitRunning();
    EXPECT_TRUE(Running()) << item << " " << X->Title();
    // A reset while it runs, once the run has counted its frames: the new run counts afresh.
    EXPECT_TRUE(WaitFiftyFrames()) << item << " " << X->Title();
    Choose(mEmulation, iStart);
    EXPECT_TRUE(WaitNewRun()) << item << " " << X->Title();
    EXPECT_TRUE(Running()) << item << " " << X->Title();
    Choose(mEmulation, iStop);
    WaitStopped();
    ASSERT_TRUE(Alive());
  }

  // Back to a Korvet: its firmware's banner shows.
  Choose(mComputer, iKorvet20);
  Choose(mEmulation, iStart);
  WaitRunning();
  EXPECT_TRUE(Running()) << X->Title();
  EXPECT_GT(LitPixels("korvet.png", [](int Lit) { return Lit > 500; }), 500);
  Choose(mEmulation, iExit);
  EXPECT_EQ(X->WaitExit(), 0) << "the program ends with Exit";
  host::tIniFile ini;
  ASSERT_TRUE(ini.Load(Dir.file("quorvane.ini")));
  EXPECT_EQ(ini.ReadInteger("Computer", "ROMIndex", -1), 0);
}

}  // namespace
