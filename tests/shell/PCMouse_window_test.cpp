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

#include "PCDOSWindowTest.h"
#include "TestSupport.h"

namespace {

class PCMouseOnX : public wintest::tPCDOSOnX {
protected:
  void SetUp() override { SkipUnlessReady({"nasm", "mcopy"}); }
  // How many text lines the screen panel shows: bands of rows with lit pixels, taller than
  // the blinking cursor; -1 without a picture.
  int Lines(const std::string& Name) {
    std::vector<wintest::tTextBand> bands;
    if (!Bands(Name, bands)) return -1;
    return int(std::count_if(bands.begin(), bands.end(), [](const auto& B) { return B.Bottom - B.Top >= 6; }));
  }
  template <typename F>
  int WaitForLines(const std::string& Name, F Done) {
    return WaitFor(Name, [this](const std::string& N) { return Lines(N); }, Done);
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
  ASSERT_EQ(WaitForLines("prompt.png", [](int L) { return L == 1; }), 1) << "the prompt after the boot";

  // The program for moves, printing a line at every call.
  for (const char* key : {"m", "o", "u", "s", "e", "t", "s", "t", "space", "m", "w", "Return"}) X->Key(key);
  ASSERT_EQ(WaitForLines("ready.png", [](int L) { return L == 2; }), 2) << "the command and READY";

  const int cx = WindowW / 2, cy = (WindowH + PanelTop) / 2;
  // Mouse Capture is on and nothing holds the mouse: moves over the screen stay the host's.
  for (int i = 0; i < 3; i++) { X->Do("mousemove " + std::to_string(cx + 20 * i) + " " + std::to_string(cy)); wintest::tXSession::Sleep(0.3); }
  wintest::tXSession::Sleep(1.0);
  EXPECT_EQ(Lines("uncaptured.png"), 2) << "no call before the capture";

  { X->Do("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click --repeat 2 --delay 80 1"); wintest::tXSession::Sleep(0.6); }
  for (int i = 0; i < 3; i++) { X->Do("mousemove_relative -- " + std::to_string(15 + 5 * i) + " 10"); wintest::tXSession::Sleep(0.4); }
  const int captured = WaitForLines("captured.png", [](int L) { return L >= 3; });
  EXPECT_GE(captured, 3) << "the guest's handler was called for the moves";

  X->Key("ctrl+alt+End");
  // The calls for the moves made before the release may still be on their way to the screen:
  // the count is taken once it has stood still for a look.
  int last = -1;
  const int released = WaitForLines("released.png", [&last](int L) {
    const bool still = L == last;
    last = L;
    return still;
  });
  for (int i = 0; i < 3; i++) { X->Do("mousemove_relative -- -20 -10"); wintest::tXSession::Sleep(0.4); }
  wintest::tXSession::Sleep(1.0);
  EXPECT_EQ(Lines("after.png"), released) << "no call once the mouse is let go";

  ASSERT_EQ(X->Choose(mEmulation, iExit), "");
  EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
}

}  // namespace
