// The hidden MSX 1 and Spectrum 48K in the real window on the virtual X display. Their menu
// items are hidden and the settings loader turns their machine types into the default, so the
// window is shown them through their menu items' own handler, as a click on the item would;
// the machine is started, a program of our own is put into its cleared RAM (as qrun --load
// does), and the window's picture must show the program's picture, scaled into the screen
// panel, with the raster and with the OpenGL canvas. The picture is the window's own grab
// rather than a shot of the X display, which other tests' windows may cover.
#include <QApplication>
#include <QImage>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Golden.h"
#include "PngImage.h"
#include "ShellTestSupport.h"
#include "host/Files.h"

namespace {

struct tCase {
  const char* Item;
  int Machine;
  const char* Program;  // in tests/golden
  uint32_t LoadAddress;
  const char* Golden;
  bool OpenGL;
};

// The X server xvfb-run starts resets whenever its last client leaves, and a client that
// connects during the reset is turned away; the application, refused, would end the test.
// These tests are that display's only clients, one ending while the next starts, so a client
// of our own (xprop, waiting for a root property to change) connects first, tried again
// until it holds, and keeps the server from resetting while the application connects.
class tDisplayHold {
public:
  ~tDisplayHold() { Release(); }
  bool Take() { return testsupport::WaitFor([&] { return TryOnce(); }); }
  void Release() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
    Pid = Out = -1;
  }

private:
  pid_t Pid = -1;
  int Out = -1;
  // Starts xprop; true once it has printed the property, which it does only connected.
  bool TryOnce() {
    Release();
    int fds[2];
    if (pipe(fds) != 0) return false;
    Pid = fork();
    if (Pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);
      execlp("xprop", "xprop", "-root", "-spy", "_XKB_RULES_NAMES", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    Out = fds[0];
    if (Pid < 0) return false;
    // A refused xprop ends at once, which ends its output: no line comes.
    const testsupport::tDeadline deadline;
    while (!deadline.Passed()) {
      pollfd p{Out, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char c;
      if (read(Out, &c, 1) != 1) return false;
      if (c == '\n') return true;
    }
    return false;
  }
};

class HiddenMachinesOnX : public shelltest::tProgramFixture, public ::testing::WithParamInterface<tCase> {
protected:
  void SetUp() override {
    // A real window: the X display that the tests run under, not the offscreen platform.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    SKIP_UNLESS_TOOL("xprop");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    tDisplayHold hold;
    ASSERT_TRUE(hold.Take()) << "the X display takes no client";
    tProgramFixture::SetUp();
  }
};

TEST_P(HiddenMachinesOnX, ProgramsPictureFillsTheScreenPanel) {
  const tCase& c = GetParam();
  std::vector<uint8_t> program;
  ASSERT_TRUE(host::ReadWholeFile(testsupport::GoldenPath(c.Program), program, 65536));
  testsupport::tPngImage want;
  ASSERT_EQ(testsupport::ReadPng(testsupport::GoldenPath(c.Golden), want), "");

  WriteIni(std::string("[Computer]\nEnglishLang=1\n[CPU]\nOverclocking=100\n[Video]\nOpenGLRender=") +
           (c.OpenGL ? "1" : "0") + "\n");
  Create();
  Form->resize(900, 700);
  Form->show();
  QApplication::processEvents();
  Form->mnuKorvet20Click(Item(c.Item));
  EXPECT_EQ(glue::GetMachineType(*Form->Computer), c.Machine);
  EXPECT_EQ(glue::CPUType(*Form->Computer), 1) << "the Z80 comes with the machine";

  // The raster canvas scales by whole source pixels; the OpenGL canvas's pixel zoom comes out
  // a little larger than the panel's scale, so near the right and bottom edges a few centres
  // fall into the neighbouring pixel.
  const int allowed = c.OpenGL ? 256 * 192 / 100 : 0;
  QImage shot;
  QRect panel;
  bool gl = false;
  int bad = -1;
  std::string first;
  // The window's picture with every emulated pixel at its centre in the panel, colour by
  // colour against the golden.
  auto look = [&] {
    QApplication::processEvents();
    gl = Form->ScreenCanvas && Form->ScreenCanvas->Kind() == TPlxCanvas2D::KindGL;
    shot = shelltest::WindowPicture(*Form, panel);
    bad = 0;
    for (int y = 0; y < 192; y++)
      for (int x = 0; x < 256; x++) {
        const int sx = panel.left() + int((x + 0.5) * panel.width() / 256);
        const int sy = panel.top() + int((y + 0.5) * panel.height() / 192);
        const uint32_t got = shot.valid(sx, sy) ? shot.pixel(sx, sy) & 0xFFFFFF : 0xFFFFFFFFu;
        if (got != want.At(x, y) && bad++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + " at " + std::to_string(sx) + "," + std::to_string(sy);
      }
  };
  // The program goes into RAM at the end of the run's first frame, as the runner that made
  // the golden puts it there: the start has cleared the RAM by then, and the processor,
  // running through the cleared RAM from 0000h, has not reached the program's place yet
  // (later, it might be inside it, and would start it in the middle).
  bool loaded = false;
  UI.OnPump = [&] {
    if (loaded || !glue::Running(*Form->Computer) || glue::Paused(*Form->Computer)) return;
    tMemory* m = Form->Computer->GetMachine();
    for (size_t i = 0; i < program.size() && c.LoadAddress + i < size_t(m->RAMSize); i++)
      m->RAM[c.LoadAddress + i] = program[i];
    loaded = true;
  };
  Form->btnStartClick();
  // The program takes a few dozen frames of the machine's own time, however slowly the
  // shared machine runs them: the picture is looked at until it is complete.
  const testsupport::tDeadline deadline;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    look();
    if ((bad >= 0 && bad <= allowed) || deadline.Passed()) {
      poll.stop();
      glue::Stop(*Form->Computer);
    }
  });
  poll.start(250);
  Form->ResetTimerTimer();
  UI.OnPump = nullptr;
  EXPECT_TRUE(loaded) << "the run ended before its first frame";
  EXPECT_EQ(gl, c.OpenGL) << "the canvas the settings asked for";
  ASSERT_FALSE(shot.isNull());
  ASSERT_GE(panel.width(), 2 * 256) << "the panel shows the screen scaled up";
  EXPECT_LE(bad, allowed) << "emulated pixels differing from " << c.Golden << ", the first " << first << " (panel "
                          << panel.left() << "," << panel.top() << " " << panel.width() << "x" << panel.height()
                          << "; the window's picture is kept in the temporary folder as quorvane-window-" << c.Golden
                          << ")";
  if (bad > allowed) {
    const auto kept = std::filesystem::temp_directory_path() / ("quorvane-window-" + std::string(c.Golden));
    shot.save(QString::fromStdString(kept.string()));
  }
}

const tCase Cases[] = {
    {"mnuMSX1", 3, "msx_show_graphics1.bin", 0xA000, "tms9918_graphics1.png", false},
    {"mnuMSX1", 3, "msx_show_graphics1.bin", 0xA000, "tms9918_graphics1.png", true},
    {"mnuSpectrum48K", 4, "spectrum_show.bin", 0x8000, "spectrum_screen.png", false},
    {"mnuSpectrum48K", 4, "spectrum_show.bin", 0x8000, "spectrum_screen.png", true},
};

INSTANTIATE_TEST_SUITE_P(Canvases, HiddenMachinesOnX, ::testing::ValuesIn(Cases), [](const auto& Info) {
  return std::string(Info.param.Machine == 3 ? "MSX1" : "Spectrum48K") + (Info.param.OpenGL ? "OpenGL" : "Raster");
});

}  // namespace
