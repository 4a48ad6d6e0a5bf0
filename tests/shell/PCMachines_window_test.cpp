// The PC machine types chosen in the real program's Computer menu under a virtual X display:
// started, saved and restored with F11 and F12 (the questions answered, the messages closed),
// stopped, changed to another PC type and to a Korvet, and the program ended with Exit. With
// no disk in a drive the PC shows the BIOS banner and asks for one; the program must live
// through all of it.
#include <cstdlib>
#include <filesystem>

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
  bool Alive() { return X->WaitExit(0.1) == -1; }
  bool Running() { return X->Title().rfind("Quorvane (FPS=", 0) == 0; }
  // A key whose answer is a question box (Yes is its default) and then a message box.
  void KeyThroughTwoBoxes(const std::string& Key) {
    X->Key(Key);
    wintest::tXSession::Sleep(0.8);
    X->Key("Return");
    wintest::tXSession::Sleep(1.0);
    X->Key("Return");
    wintest::tXSession::Sleep(0.6);
  }
  // Lit pixels in the screen panel below the menu and the buttons.
  int LitPixels(const std::string& Name) {
    tImage shot;
    EXPECT_TRUE(X->Shot(Name, shot, WindowW, WindowH));
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(Dir.file(Name), std::string(keep) + "/" + Name,
                                 std::filesystem::copy_options::overwrite_existing);
    int lit = 0;
    for (int y = 80; y < shot.H; y++)
      for (int x = 0; x < shot.W; x++) lit += shot.Luma(x, y) > 64;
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
  X->Do("windowsize " + X->Window + " " + std::to_string(WindowW) + " " + std::to_string(WindowH), 0.6);

  Choose(mComputer, iPCAT);
  Choose(mEmulation, iStart);
  wintest::tXSession::Sleep(1.5);
  EXPECT_TRUE(Running()) << X->Title();
  EXPECT_GT(LitPixels("pcat.png"), 500) << "the BIOS banner and its request for a boot disk";
  KeyThroughTwoBoxes("F11");
  EXPECT_TRUE(Alive());
  KeyThroughTwoBoxes("F12");
  ASSERT_TRUE(Alive());
  EXPECT_TRUE(Running()) << X->Title();
  Choose(mEmulation, iStop);
  wintest::tXSession::Sleep(0.5);
  EXPECT_FALSE(Running()) << X->Title();

  for (int item : {iPCXT, iPC586}) {
    Choose(mComputer, item);
    Choose(mEmulation, iStart);
    wintest::tXSession::Sleep(1.2);
    EXPECT_TRUE(Running()) << item << " " << X->Title();
    Choose(mEmulation, iStart);  // a reset while it runs
    wintest::tXSession::Sleep(1.0);
    EXPECT_TRUE(Running()) << item << " " << X->Title();
    Choose(mEmulation, iStop);
    wintest::tXSession::Sleep(0.5);
    ASSERT_TRUE(Alive());
  }

  // Back to a Korvet: its firmware's banner shows.
  Choose(mComputer, iKorvet20);
  Choose(mEmulation, iStart);
  wintest::tXSession::Sleep(1.5);
  EXPECT_TRUE(Running()) << X->Title();
  EXPECT_GT(LitPixels("korvet.png"), 500);
  Choose(mEmulation, iExit);
  EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
  host::tIniFile ini;
  ASSERT_TRUE(ini.Load(Dir.file("quorvane.ini")));
  EXPECT_EQ(ini.ReadInteger("Computer", "ROMIndex", -1), 0);
}

}  // namespace
