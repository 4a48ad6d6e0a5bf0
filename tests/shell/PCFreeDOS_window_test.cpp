// FreeDOS in the real program under a virtual X display: the PC/486 with the 1.44 MB FreeDOS
// diskette in drive A (put there by the settings, as the drive panel leaves it) is started from
// the Emulation menu, boots to its prompt, and the VER typed on the X keyboard answers. The
// screen panel is read as rows of text lines: the prompt alone after the boot (AUTOEXEC.BAT
// clears the screen), then the command, its long answer and the prompt again.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PCDOSWindowTest.h"
#include "TestSupport.h"

namespace {

class PCFreeDOSOnX : public wintest::tPCDOSOnX {
protected:
  void SetUp() override { SkipUnlessReady({}); }
  // The widths of the text lines the screen panel shows.
  std::vector<int> Lines(const std::string& Name) {
    std::vector<wintest::tTextBand> bands;
    Bands(Name, bands);
    std::vector<int> widths;
    for (const auto& b : bands) widths.push_back(b.Width);
    return widths;
  }
  template <typename F>
  std::vector<int> WaitFor(const std::string& Name, F Done) {
    return tPCDOSOnX::WaitFor(Name, [this](const std::string& N) { return Lines(N); }, Done);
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
  auto lines = WaitFor("prompt.png", [](const auto& L) { return L.size() == 1 && L[0] < WindowW / 8; });
  ASSERT_EQ(lines.size(), 1u) << "the prompt after the boot";
  EXPECT_LT(lines[0], WindowW / 8);

  for (const char* key : {"v", "e", "r", "Return"}) X->Key(key);
  lines = WaitFor("ver.png", [](const auto& L) { return L.size() >= 3; });
  ASSERT_EQ(lines.size(), 3u) << "the command, the version text and the prompt again";
  EXPECT_LT(lines[0], WindowW / 8) << "A:\\>ver";
  EXPECT_GT(lines[1], WindowW / 3) << "FreeCom version ... is a long line";
  EXPECT_LT(lines[2], WindowW / 8) << "A:\\>";

  ASSERT_EQ(X->Choose(mEmulation, iExit), "");
  EXPECT_EQ(X->WaitExit(10), 0) << "the program ends with Exit";
}

}  // namespace
