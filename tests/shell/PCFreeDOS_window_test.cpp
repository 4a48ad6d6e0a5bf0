// FreeDOS in the real program under a virtual X display: the PC/486 with the 1.44 MB FreeDOS
// diskette in drive A (put there by the settings, as the drive panel leaves it) is started from
// the Emulation menu, boots to its prompt, and the VER typed on the X keyboard answers. The
// screen panel is read as rows of text lines: the prompt alone after the boot (AUTOEXEC.BAT
// clears the screen), then the command, its long answer and the prompt again.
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

class PCFreeDOSOnX : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  std::unique_ptr<wintest::tXSession> X;

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "tool '" << tool << "' is not installed";
    if (!std::filesystem::exists(wintest::ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
    if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
  }
  // The text lines the screen panel shows: each a band of rows with lit pixels, as the width
  // from its leftmost to its rightmost lit column.
  std::vector<int> Lines(const std::string& Name) {
    tImage shot;
    if (!X->Shot(Name, shot, WindowW, WindowH)) return {};
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(Dir.file(Name), std::string(keep) + "/" + Name,
                                 std::filesystem::copy_options::overwrite_existing);
    std::vector<int> ys;
    std::vector<std::pair<int, int>> extent(size_t(shot.H), {shot.W, -1});
    for (int y = PanelTop; y < shot.H; y++)
      for (int x = 0; x < shot.W; x++)
        if (shot.Luma(x, y) > 96) {
          if (ys.empty() || ys.back() != y) ys.push_back(y);
          extent[size_t(y)].first = std::min(extent[size_t(y)].first, x);
          extent[size_t(y)].second = std::max(extent[size_t(y)].second, x);
        }
    std::vector<int> lines;
    for (auto [first, last] : wintest::Runs(ys, 2)) {
      std::pair<int, int> e{shot.W, -1};
      for (int y = first; y <= last; y++)
        e = {std::min(e.first, extent[size_t(y)].first), std::max(e.second, extent[size_t(y)].second)};
      lines.push_back(e.second - e.first + 1);
    }
    return lines;
  }
  // Looks at the screen every half second until Done says yes, at most Seconds.
  template <typename F>
  std::vector<int> WaitFor(const std::string& Name, double Seconds, F Done) {
    std::vector<int> lines;
    for (int i = 0; i < int(Seconds * 2); i++) {
      lines = Lines(Name);
      if (Done(lines)) break;
      wintest::tXSession::Sleep(0.5);
    }
    return lines;
  }
};

TEST_F(PCFreeDOSOnX, ThePC486BootsFreeDOSFromDriveAAndAnswersVer) {
  const std::string image = Dir.file("freedos.img");
  std::filesystem::copy_file(testsupport::SharedTestData("freedos/freedos.boot.disk.1.4MB.img"), image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  testsupport::WriteFileText(Dir.file("quorvane.ini"),
                             "[Computer]\nROMIndex=9\nCPUKind=20\nEnglishLang=1\n[CPU]\nOverclocking=100\n"
                             "[Video]\nOpenGLRender=0\n[Floppy]\nDiskImage[0]=" + image + "\nDriveClosed[0]=1\n");
  X = std::make_unique<wintest::tXSession>(Dir);
  ASSERT_EQ(X->StartServer(), "");
  ASSERT_EQ(X->StartProgram(), "");
  ASSERT_EQ(X->Resize(WindowW, WindowH), "");
  ASSERT_EQ(X->Choose(mEmulation, iStart), "");

  // The prompt alone: one short line at the top.
  auto lines = WaitFor("prompt.png", 60, [](const auto& L) { return L.size() == 1 && L[0] < WindowW / 8; });
  ASSERT_EQ(lines.size(), 1u) << "the prompt after the boot";
  EXPECT_LT(lines[0], WindowW / 8);

  for (const char* key : {"v", "e", "r", "Return"}) X->Key(key);
  lines = WaitFor("ver.png", 30, [](const auto& L) { return L.size() >= 3; });
  ASSERT_EQ(lines.size(), 3u) << "the command, the version text and the prompt again";
  EXPECT_LT(lines[0], WindowW / 8) << "A:\\>ver";
  EXPECT_GT(lines[1], WindowW / 3) << "FreeCom version ... is a long line";
  EXPECT_LT(lines[2], WindowW / 8) << "A:\\>";

  ASSERT_EQ(X->Choose(mEmulation, iExit), "");
  EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
}

}  // namespace
