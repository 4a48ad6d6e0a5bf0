// The host mouse driving a PC guest's mouse in the real program under a virtual X display: the
// PC/486 with Mouse Emulation and Mouse Capture on boots FreeDOS from a diskette that holds our
// own mouse program (tests/machine/peer/mousetst.asm), which prints a line at every call of its
// handler for moves. Before the screen is double-clicked the mouse is not captured and its
// moves do not reach the guest; after the double click xdotool's moves do; Ctrl+Alt+End lets
// the mouse go again and the moves stop reaching it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"

namespace {

using wintest::tImage;

enum { mEmulation = 0 };
constexpr int iStart = 0, iExit = -1;
constexpr int WindowW = 1030, WindowH = 640;
constexpr int PanelTop = 50;  // below the menu bar and the buttons

class PCMouseOnX : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  std::unique_ptr<wintest::tXSession> X;

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert", "nasm", "mcopy"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "tool '" << tool << "' is not installed";
    if (!std::filesystem::exists(wintest::ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
    if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
  }
  // How many text lines the screen panel shows: bands of rows with lit pixels, taller than
  // the blinking cursor.
  int Lines(const std::string& Name) {
    tImage shot;
    if (!X->Shot(Name, shot, WindowW, WindowH)) return -1;
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(Dir.file(Name), std::string(keep) + "/" + Name,
                                 std::filesystem::copy_options::overwrite_existing);
    std::vector<int> ys;
    for (int y = PanelTop; y < shot.H; y++)
      for (int x = 0; x < shot.W; x++)
        if (shot.Luma(x, y) > 96) {
          ys.push_back(y);
          break;
        }
    int lines = 0;
    for (auto [first, last] : wintest::Runs(ys, 2)) lines += last - first >= 6;
    return lines;
  }
  // Looks at the screen every half second until Done says yes of its lines, at most Seconds.
  template <typename F>
  int WaitForLines(const std::string& Name, double Seconds, F Done) {
    int lines = -1;
    for (int i = 0; i < int(Seconds * 2); i++) {
      lines = Lines(Name);
      if (Done(lines)) break;
      wintest::tXSession::Sleep(0.5);
    }
    return lines;
  }
};

TEST_F(PCMouseOnX, ADoubleClickCapturesTheMouseForTheGuestAndCtrlAltEndLetsItGo) {
  const std::string image = Dir.file("freedos.img"), com = Dir.file("mousetst.com");
  std::filesystem::copy_file(testsupport::SharedTestData("freedos/freedos.boot.disk.1.4MB.img"), image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o '" + com + "' '" + QUORVANE_SOURCE_DIR +
                                        "/tests/machine/peer/mousetst.asm' 2>&1",
                                    &out),
            0)
      << out;
  ASSERT_EQ(testsupport::RunCommand("mcopy -i '" + image + "' '" + com + "' ::MOUSETST.COM 2>&1", &out), 0) << out;
  testsupport::WriteFileText(Dir.file("quorvane.ini"),
                             "[Computer]\nROMIndex=9\nCPUKind=20\nEnglishLang=1\nMouseSupport=1\nMouseCapture=1\n"
                             "[CPU]\nOverclocking=100\n[Video]\nOpenGLRender=0\n[Floppy]\nDiskImage[0]=" +
                                 image + "\nDriveClosed[0]=1\n");
  X = std::make_unique<wintest::tXSession>(Dir);
  ASSERT_EQ(X->StartServer(), "");
  ASSERT_EQ(X->StartProgram(), "");
  ASSERT_EQ(X->Resize(WindowW, WindowH), "");
  ASSERT_EQ(X->Choose(mEmulation, iStart), "");
  ASSERT_EQ(WaitForLines("prompt.png", 60, [](int L) { return L == 1; }), 1) << "the prompt after the boot";

  // The program for moves, printing a line at every call.
  for (const char* key : {"m", "o", "u", "s", "e", "t", "s", "t", "space", "m", "w", "Return"}) X->Key(key);
  ASSERT_EQ(WaitForLines("ready.png", 30, [](int L) { return L == 2; }), 2) << "the command and READY";

  const int cx = WindowW / 2, cy = (WindowH + PanelTop) / 2;
  // Mouse Capture is on and nothing holds the mouse: moves over the screen stay the host's.
  for (int i = 0; i < 3; i++) { X->Do("mousemove " + std::to_string(cx + 20 * i) + " " + std::to_string(cy)); wintest::tXSession::Sleep(0.3); }
  wintest::tXSession::Sleep(1.0);
  EXPECT_EQ(Lines("uncaptured.png"), 2) << "no call before the capture";

  { X->Do("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click --repeat 2 --delay 80 1"); wintest::tXSession::Sleep(0.6); }
  for (int i = 0; i < 3; i++) { X->Do("mousemove_relative -- " + std::to_string(15 + 5 * i) + " 10"); wintest::tXSession::Sleep(0.4); }
  const int captured = WaitForLines("captured.png", 10, [](int L) { return L >= 3; });
  EXPECT_GE(captured, 3) << "the guest's handler was called for the moves";

  X->Key("ctrl+alt+End");
  wintest::tXSession::Sleep(0.5);
  const int released = Lines("released.png");
  for (int i = 0; i < 3; i++) { X->Do("mousemove_relative -- -20 -10"); wintest::tXSession::Sleep(0.4); }
  wintest::tXSession::Sleep(1.0);
  EXPECT_EQ(Lines("after.png"), released) << "no call once the mouse is let go";

  ASSERT_EQ(X->Choose(mEmulation, iExit), "");
  EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
}

}  // namespace
