// The hidden Poisk-1 in the real window on the virtual X display. The settings loader turns its
// machine type into the default and its menu item stays disabled, so the window is given it
// through the machine items' own handler, as code would; the settings file puts the FreeDOS
// diskette into drive A, the ROMS folder beside the program holds our ROM pair. Started, it
// boots to the prompt (AUTOEXEC.BAT clears the screen), and the window's picture shows the
// prompt and its cursor alone at the top left of the screen panel, with the raster and with the OpenGL canvas.
// The picture is the window's own grab rather than a shot of the X display, which other tests'
// windows may cover; QUORVANE_SHOTS names a folder to keep it in.
#include <QApplication>
#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Poisk1Machine.h"
#include "ShellTestSupport.h"
#include "runner/QRun.h"

namespace {

class Poisk1OnX : public shelltest::tProgramFixture, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    tProgramFixture::SetUp();
  }
};

// The lit pixels of the screen panel in emulated-screen cells of 8 x 8 (the 640 x 200 text
// screen's 80 x 25): the bounding box of the cells that hold any.
struct tLit {
  int Count = 0, Columns = 0, Rows = 0;
};

TEST_P(Poisk1OnX, BootsFreeDOSToItsPromptInTheScreenPanel) {
  const bool openGL = GetParam();
  poisktest::InstallBuiltROMs(Dir.str());
  const std::string image = Dir.file("freedos.img");
  std::filesystem::copy_file(testsupport::SharedTestData("freedos/freedos.boot.disk.1.4MB.img"), image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  WriteIni(std::string("[Computer]\nROMIndex=7\nEnglishLang=1\n[CPU]\nOverclocking=100\n[Video]\nOpenGLRender=") +
           (openGL ? "1" : "0") + "\n[Floppy]\nDiskImage[0]=" + image + "\nDriveClosed[0]=1\n");
  Create();
  EXPECT_EQ(glue::GetMachineType(*Form->Computer), 9) << "the settings loader keeps type 7 out";
  Form->resize(900, 700);
  Form->show();
  QApplication::processEvents();
  Form->mnuKorvet20Click(Item("mnuPoisk1"));
  ASSERT_EQ(glue::GetMachineType(*Form->Computer), 7);
  EXPECT_EQ(glue::CPUType(*Form->Computer), CPUKIND_X86_8086) << "the 8086 comes with the machine";
  EXPECT_EQ(glue::GetVideoKind(*Form->Computer), 1) << "and the CGA";

  QImage shot;
  QRect panel;
  bool gl = false;
  tLit lit;
  std::string lastRow;
  auto look = [&] {
    QApplication::processEvents();
    const std::vector<std::string> rows = qrun::TextScreen(*Form->Computer);
    lastRow.clear();
    for (const std::string& r : rows)
      if (!r.empty()) lastRow = r;
    gl = Form->ScreenCanvas && Form->ScreenCanvas->Kind() == TPlxCanvas2D::KindGL;
    shot = shelltest::WindowPicture(*Form, panel);
    lit = tLit{};
    for (int y = panel.top(); y <= panel.bottom(); y++)
      for (int x = panel.left(); x <= panel.right(); x++) {
        if (!shot.valid(x, y) || qGray(shot.pixel(x, y)) <= 96) continue;
        lit.Count++;
        lit.Columns = std::max(lit.Columns, 1 + (x - panel.left()) * 80 / panel.width());
        lit.Rows = std::max(lit.Rows, 1 + (y - panel.top()) * 25 / panel.height());
      }
  };
  Form->btnStartClick();
  const testsupport::tDeadline deadline(60);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    look();
    if ((lastRow == "A:\\>" && lit.Count > 0) || deadline.Passed()) {
      poll.stop();
      glue::Stop(*Form->Computer);
    }
  });
  poll.start(250);
  Form->ResetTimerTimer();
  if (const char* keep = std::getenv("QUORVANE_SHOTS"))
    shot.save(QString::fromStdString(std::string(keep) + "/poisk1-" + (openGL ? "gl" : "raster") + ".png"));
  EXPECT_EQ(lastRow, "A:\\>") << "the prompt on the text screen";
  EXPECT_EQ(gl, openGL) << "the canvas the settings asked for";
  ASSERT_GE(panel.width(), 640) << "the panel shows the screen at least at its size";
  EXPECT_GT(lit.Count, 4 * 8) << "the prompt's pixels";
  EXPECT_EQ(lit.Rows, 1) << "the prompt alone, in the top row";
  // A:\> is four characters; the blinking cursor after them may be lit.
  EXPECT_GE(lit.Columns, 4);
  EXPECT_LE(lit.Columns, 5);
}

INSTANTIATE_TEST_SUITE_P(Canvases, Poisk1OnX, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "OpenGL" : "Raster"); });

}  // namespace
