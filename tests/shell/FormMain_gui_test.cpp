// The main window on the offscreen platform: start-up and shut-down, run control and the
// pausing around menus and dialogs, the title line, the screen panel's placement and the keys.
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "ShellTestSupport.h"
#include "host/IniFile.h"
#include "shell/FormAbout.h"
#include "shell/FormDebug.h"
#include "shell/FormDiskSlot.h"
#include "shell/FormReadme.h"
#include "shell/FormWhatsNew.h"
#include "shell/KeyMap.h"
#include "shell/TitleLine.h"

using shelltest::tProgramFixture;

namespace {

// Drives a real main window through its menu items, buttons and handlers, then checks what the
// window shows against the state glue reports for the machine. WriteIni comes before Create where
// a test needs particular settings, because the window takes them up as it is built; Destroy comes
// before the written file is read back. Live cases pass a body to WhileRunning, which runs it
// while the machine runs and returns with the machine stopped. The placement and title tests need
// no window and call the calculating functions directly.
class MainWindow : public tProgramFixture {};

TEST_F(MainWindow, CreatesSixWindowsInOrderAndAppliesTheLanguage) {
  WriteIni("[Computer]\nEnglishLang=0\n");
  Create();
  ASSERT_NE(Form, nullptr);
  std::vector<QString> order;
  // children() keeps the order in which children were added, so it shows the order of creation.
  // The main window is the sixth: it is not its own child, so only five names are expected.
  for (QObject* o : Form->children())
    if (qobject_cast<QWidget*>(o) && o->objectName().endsWith("Form")) order.push_back(o->objectName());
  std::vector<QString> expected = {"WhatsNewForm", "ReadmeForm", "DebugForm", "AboutForm", "DiskForm"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(msgPaused, "Пауза");
  EXPECT_EQ(Item("mnuEmulationMenu")->text(), QString::fromUtf8("Эмуляция"));
  EXPECT_EQ(DiskForm->windowTitle(), QString::fromUtf8("Редактор дисков"));
  EXPECT_EQ(Form->windowTitle(), "Quorvane");
}

TEST_F(MainWindow, SettingsOutsideTheMenusAreCorrectedAndWrittenBack) {
  // Overclocking 333 and SyncFreq 7 match no menu item. The first falls back to 0, the automatic
  // item, the second to 2, and both the flags and the check marks must follow.
  WriteIni("[CPU]\nOverclocking=333\n[Computer]\nSyncFreq=7\nROMIndex=0\nCPUKind=0\n");
  Create();
  EXPECT_TRUE(Item("mnuAutoEmu")->isChecked());
  EXPECT_EQ(Flags->Overclocking, 0);
  EXPECT_EQ(Flags->SyncFreq, 2);
  EXPECT_EQ(SyncPerFrame, 294);
  EXPECT_TRUE(Item("mnuEmuSyncFreq2")->isChecked());
  EXPECT_EQ(Form->Tag(Item("mnuPoisk1")), -7);
  Destroy();
  host::tIniFile ini;
  ASSERT_TRUE(ini.Load(tFlags::IniFileName()));
  // The default of -1 tells a missing key from a written 0, so this passes only if the corrected
  // value reached the file.
  EXPECT_EQ(ini.ReadInteger("CPU", "Overclocking", -1), 0);
  EXPECT_EQ(ini.ReadInteger("Computer", "SyncFreq", -1), 2);
}

TEST_F(MainWindow, MenuPausesARunningMachineAndResumesOnlyWhatItPaused) {
  Create();
  glue::tComputer& C = *Form->Computer;
  QMenu* help = Form->Submenu("mnuHelpMenu");
  WhileRunning([&] {
    ASSERT_TRUE(glue::Running(C));
    // The title timer, started with the run, may not have ticked yet when the body begins.
    shelltest::PumpUntil([&] { return Form->windowTitle().startsWith("Quorvane (FPS="); });
    // Fourteen characters reach just past "FPS=", which leaves out the rate, as that varies from
    // run to run. The wait above reports no failure itself; this line does.
    EXPECT_EQ(Form->windowTitle().left(14), "Quorvane (FPS=");
    help->popup(QPoint(0, 0));
    EXPECT_TRUE(glue::Paused(C));
    // The handler is called directly so that the title is refreshed now, without waiting for a
    // tick.
    Form->KeysTimerTimer();
    EXPECT_EQ(Form->windowTitle(), "Quorvane (Paused)");
    EXPECT_TRUE(Item("mnuStop")->isEnabled()) << "paused only by the menu: Stop stays usable";
    help->hide();
    EXPECT_FALSE(glue::Paused(C));
    // Paused by the command: the menu leaves it paused.
    Form->btnPauseClick();
    EXPECT_TRUE(glue::Paused(C));
    // A pause by command greys out both Stop and Start, while the menu's own pause above left Stop
    // usable. The two kinds of pause must therefore be told apart.
    EXPECT_FALSE(Item("mnuStop")->isEnabled());
    EXPECT_FALSE(Item("mnuStart")->isEnabled());
    help->popup(QPoint(0, 0));
    help->hide();
    EXPECT_TRUE(glue::Paused(C));
    Form->btnPauseClick();
    EXPECT_FALSE(glue::Paused(C));
  });
  EXPECT_FALSE(glue::Running(C));
  EXPECT_EQ(Item("mnuStart")->text(), "Start");
}

TEST_F(MainWindow, TheTitleTimerRestsWhileTheMachineIsStoppedOrPaused) {
  Create();
  glue::tComputer& C = *Form->Computer;
  EXPECT_FALSE(Form->KeysTimer->isActive());
  EXPECT_EQ(Form->windowTitle(), "Quorvane");
  WhileRunning([&] {
    EXPECT_TRUE(Form->KeysTimer->isActive());
    Form->btnPauseClick();
    EXPECT_FALSE(Form->KeysTimer->isActive());
    EXPECT_EQ(Form->windowTitle(), "Quorvane (Paused)");  // without a tick
    // The timer rests during the pause, so the language switch has to rewrite the title itself;
    // otherwise the old word would stay until the machine resumes.
    Click("mnuRussian");
    EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("Quorvane (") + QString::fromStdString(msgPaused) + ")");
    // The line above builds its expectation from msgPaused and would also pass if the switch had
    // changed nothing. This one proves that the word is really another.
    EXPECT_NE(Form->windowTitle(), "Quorvane (Paused)");
    Click("mnuEnglish");
    Form->btnPauseClick();
    EXPECT_FALSE(glue::Paused(C));
    EXPECT_TRUE(Form->KeysTimer->isActive());
  });
  EXPECT_FALSE(Form->KeysTimer->isActive());
  EXPECT_EQ(Form->windowTitle(), "Quorvane");
}

TEST_F(MainWindow, DialogPausesAndResumesOnlyWhatItPaused) {
  Create();
  glue::tComputer& C = *Form->Computer;
  bool pausedWhileShown = false;
  auto closeAbout = [&] {
    // The click below returns only after the dialog has closed, so the closing must be queued
    // beforehand. It fires while the dialog is up, which is also the moment to sample the pause.
    QTimer::singleShot(20, [&] {
      pausedWhileShown = glue::Paused(C);
      AboutForm->accept();
    });
  };
  WhileRunning([&] {
    closeAbout();
    Click("mnuAboutProgram");
    EXPECT_TRUE(pausedWhileShown);
    EXPECT_FALSE(glue::Paused(C));
    Form->btnPauseClick();
    closeAbout();
    Click("mnuAboutProgram");
    EXPECT_TRUE(glue::Paused(C)) << "it was paused before the dialog";
  });
}

TEST_F(MainWindow, StateQuestionsPauseAskAndSetTheRequest) {
  Create();
  glue::tComputer& C = *Form->Computer;
  WhileRunning([&] {
    // The answers are used up in order: yes to saving, no to loading. Request 0 must then be set
    // and request 1 must stay clear.
    UI.Answers = {true, false};
    Click("mnuSaveState");
    EXPECT_TRUE(glue::GetRequest(C, 0));
    Click("mnuLoadState");
    EXPECT_FALSE(glue::GetRequest(C, 1));
    EXPECT_FALSE(glue::Paused(C));
  });
  // An assertion that ends the test, since the indexing below needs both entries.
  ASSERT_EQ(UI.Captions.size(), 2u);
  EXPECT_EQ(UI.Captions[0], "SAVE");
  EXPECT_EQ(UI.Texts[0], "Save current state and remove previously saved?");
  EXPECT_EQ(UI.Captions[1], "LOAD");
}

TEST_F(MainWindow, RestartKeepsTheRunningLookUntilTheLoopRunsAgain) {
  Create();
  glue::tComputer& C = *Form->Computer;
  WhileRunning([&] {
    Form->btnStartClick();  // Start while running: reset
    // The value 1 marks a restart under way. UpdateControls must go by it and keep the running
    // look, although the loop is about to end.
    EXPECT_EQ(Form->btnStopTag, 1);
    Form->UpdateControls();
    EXPECT_EQ(Item("mnuStart")->text(), "Reset");
    EXPECT_TRUE(Item("mnuStop")->isEnabled());
    Form->ResetTimerTimer();  // the old loop still runs: nothing happens
    EXPECT_TRUE(glue::Running(C));
  });
  EXPECT_EQ(Item("mnuStart")->text(), "Reset") << "no stopped look between the runs";
  // The next tick enters the loop again; it clears the marker.
  QTimer::singleShot(10, [&] {
    EXPECT_EQ(Form->btnStopTag, 0);
    glue::Stop(C);
  });
  // This call returns only when the machine stops, so the check and the Stop had to be queued
  // before it. Without that Stop the test would hang here.
  Form->ResetTimerTimer();
  EXPECT_FALSE(glue::Running(C));
}

TEST_F(MainWindow, CloseWhileRunningStopsThenSavesTheSettings) {
  Create();
  glue::tComputer& C = *Form->Computer;
  Form->show();
  // The window is closed from inside the running loop, so closing must end the loop for
  // WhileRunning to return.
  WhileRunning([&] { Form->close(); });
  EXPECT_FALSE(glue::Running(C));
  Destroy();
  EXPECT_GE(GetFileSizeByName(tFlags::IniFileName()), 1);
}

TEST_F(MainWindow, CombinedDownKeySendsAndReleasesTheKeypadFive) {
  WriteIni("[Keyboard]\nKeyDownEx=1\n");
  Create();
  std::vector<std::pair<bool, uint8_t>> got;
  glue::SetKeyWatcher([&](bool Down, uint8_t VK) { got.push_back({Down, VK}); });
  // FormKeyDown is called directly, past the window's key event handling, so the test keeps the
  // set of held keys itself. The key is taken out again before FormKeyUp, as on a real release.
  Form->HeldKeys.insert(keymap::VK_DOWN);
  Form->FormKeyDown(keymap::VK_DOWN);
  Form->HeldKeys.erase(keymap::VK_DOWN);
  Form->FormKeyUp(keymap::VK_DOWN);
  // The watcher refers to the local list, so it is removed before that list goes out of scope and
  // before later key traffic can reach it.
  glue::SetKeyWatcher(nullptr);
  // Down is 40 and the keypad five without Num Lock is 12. One press gives both codes and one
  // release takes both back, in the same order.
  std::vector<std::pair<bool, uint8_t>> expected = {{true, 40}, {true, 12}, {false, 40}, {false, 12}};
  EXPECT_EQ(got, expected);
}

TEST_F(MainWindow, ReleasingClearWhileDownIsHeldKeepsTheCombinedKey) {
  WriteIni("[Keyboard]\nKeyDownEx=1\n");
  Create();
  std::vector<std::pair<bool, uint8_t>> got;
  glue::SetKeyWatcher([&](bool Down, uint8_t VK) { got.push_back({Down, VK}); });
  Form->HeldKeys.insert(keymap::VK_DOWN);
  // With Down still held, the combined key still needs code 12. Passing this release on would lift
  // it in the machine too early.
  Form->FormKeyUp(keymap::VK_CLEAR);
  glue::SetKeyWatcher(nullptr);
  EXPECT_TRUE(got.empty());
}

TEST_F(MainWindow, AltAndTabReachTheMachineNotTheWindow) {
  Create();
  Form->show();
  Form->activateWindow();
  std::vector<std::pair<bool, uint8_t>> got;
  glue::SetKeyWatcher([&](bool Down, uint8_t VK) { got.push_back({Down, VK}); });
  QWidget* focus = Form->KorvetScreen;
  QKeyEvent tabDown(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // The last argument marks an auto-repeat release. It must be dropped, or the machine would see
  // Tab go up while it is still held; hence five events but four entries below.
  QKeyEvent tabRepeatUp(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QString(), true);
  QKeyEvent tabUp(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(focus, &tabDown);
  QApplication::sendEvent(focus, &tabRepeatUp);
  QApplication::sendEvent(focus, &tabUp);
  QApplication::sendEvent(focus, &altDown);
  QApplication::sendEvent(focus, &altUp);
  glue::SetKeyWatcher(nullptr);
  std::vector<std::pair<bool, uint8_t>> expected = {{true, 9}, {false, 9}, {true, 164}, {false, 164}};
  EXPECT_EQ(got, expected);
  // Qt uses an unaccepted Tab to move the focus, so acceptance shows that the window kept the key
  // for the machine.
  EXPECT_TRUE(tabDown.isAccepted());
}

TEST_F(MainWindow, FocusLossReleasesEveryHeldKey) {
  Create();
  std::vector<std::pair<bool, uint8_t>> got;
  glue::SetKeyWatcher([&](bool Down, uint8_t VK) { got.push_back({Down, VK}); });
  Form->FormKeyDown('A');
  Form->FormKeyDown(keymap::VK_LSHIFT);
  // Forgets the two presses, so that what is counted below comes from the loss of focus alone.
  got.clear();
  Form->AppDeactivate();
  glue::SetKeyWatcher(nullptr);
  // One release for each held key. Their order is left open, as only the direction of each entry
  // is checked.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].first);
  EXPECT_FALSE(got[1].first);
}

// Spare room is split evenly. A 640x200 picture in 1286x406 doubles to 1280x400 and leaves 6
// pixels each way, so it starts at 3,3. In 524x270 a 512x256 picture keeps its size and starts at
// 6,7. In 400x200 it is not shrunk: (400-512)/2 gives -56 and (200-256)/2 gives -28, so its edges
// are cut off equally.
TEST(ScreenPlacement, ScalesOnlyBeyondEightPixelsAndCentres) {
  struct tCase {
    int W, H, CW, CH;
    tScreenPlace Want;
  } cases[] = {
      {640, 200, 1286, 406, {3, 3, 1280, 400}},
      {512, 256, 524, 270, {6, 7, 512, 256}},
      {512, 256, 400, 200, {-56, -28, 512, 256}},
      {512, 256, 1030, 518, {3, 3, 1024, 512}},
  };
  for (const tCase& c : cases) {
    tScreenPlace p = ScreenPlacement(c.W, c.H, c.CW, c.CH);
    EXPECT_EQ(p.Left, c.Want.Left) << c.CW << "x" << c.CH;
    EXPECT_EQ(p.Top, c.Want.Top) << c.CW << "x" << c.CH;
    EXPECT_EQ(p.Width, c.Want.Width) << c.CW << "x" << c.CH;
    EXPECT_EQ(p.Height, c.Want.Height) << c.CW << "x" << c.CH;
  }
}

TEST_F(MainWindow, TheScreenIsCentredInTheWindowWhateverItsShape) {
  Create();
  Form->show();
  // The shape the machine is shown in.
  int32_t bw, bh, dw, dh;
  glue::GetScreenSize(*Form->Computer, bw, bh, dw, dh);
  const double shape = double(dw) / dh;
  for (QSize size : {QSize(1500, 600), QSize(1200, 420), QSize(700, 900), QSize(528, 408), QSize(1600, 1000)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    Form->resize(size);
    // Lets pending resize and layout events run, so that the geometry read below belongs to the
    // new size.
    QApplication::processEvents();
    const QWidget* panel = Form->MainCenterPanel;
    const QRect screen = Form->KorvetScreen->geometry();
    EXPECT_EQ(panel->width(), Form->width()) << "the panel takes the window's whole width";
    // QRect::right() is left plus width minus 1, hence the extra 1 in the right-hand gap. An odd
    // remainder cannot be halved: in a panel of 1500, a screen 1299 wide has gaps of 100 and 101,
    // which the tolerance of 1 allows.
    EXPECT_LE(std::abs(screen.left() - (panel->width() - screen.right() - 1)), 1);
    EXPECT_LE(std::abs(screen.top() - (panel->height() - screen.bottom() - 1)), 1);
    // The screen keeps its shape as it grows.
    EXPECT_NEAR(double(screen.width()) / screen.height(), shape, 0.05);
  }
}

TEST(TitleLine, ShareTextThresholds) {
  struct {
    double Share;
    const char* Want;
  } cases[] = {{0, "=0"}, {1, "=100"}, {1.5, "=100"}, {0.99996, ">99.99"}, {0.00004, "<0.01"},
               {0.5, "=50.00"}, {0.9751, "=97.51"}, {0.0001, "=0.01"}};
  for (auto& c : cases) EXPECT_EQ(title::ShareText(c.Share), c.Want) << c.Share;
}

TEST(TitleLine, FormatByState) {
  title::tTitleInfo stopped;
  EXPECT_EQ(title::BuildTitleLine(stopped), "Quorvane");

  title::tTitleInfo paused;
  paused.Running = paused.Paused = true;
  paused.PausedText = "Пауза";
  EXPECT_EQ(title::BuildTitleLine(paused), "Quorvane (Пауза)");

  title::tTitleInfo at;
  at.Running = true;
  at.FramesPerSecond = 50;
  at.CPUName = "286";
  at.CPUClock = 8000000;
  at.HasVideo = true;
  at.ModeKind = 3;
  at.Columns = 80;
  at.Rows = 25;
  // The title shows the number of colours, not the bits: 4 bits give 2^4 = 16, the last figure of
  // 80x25x16.
  at.BitsPerPixel = 4;
  at.CachedShare = 0.9751;
  at.TranslatingCore = true;
  at.RealModeShare = 1;
  EXPECT_EQ(title::BuildTitleLine(at),
            "Quorvane (FPS=50, CPU 286=8.00 Mhz, TEXT 03=80x25x16, SOUND=Off, CACHED=97.51%, REAL=100%)");

  title::tTitleInfo vga = at;
  vga.Graphics = true;
  // The mode is printed as two hexadecimal digits, so 0x13 appears as 13 and the 3 above as 03.
  vga.ModeKind = 0x13;
  vga.Width = 320;
  vga.Height = 200;
  vga.BitsPerPixel = 8;
  vga.SoundOn = true;
  vga.RealModeShare = 0.25;
  // With both shares above zero, both parts appear. The text case leaves this one at its default,
  // and PROT is missing from its line.
  vga.ProtModeShare = 0.75;
  EXPECT_EQ(title::BuildTitleLine(vga),
            "Quorvane (FPS=50, CPU 286=8.00 Mhz, GRAPH 13=320x200x256, SOUND=On, CACHED=97.51%, "
            "REAL=25.00%, PROT=75.00%)");

  // HasVideo stays unset, so the whole mode part drops out, while the sound and cache parts remain
  // with their default values.
  title::tTitleInfo korvet;
  korvet.Running = true;
  korvet.FramesPerSecond = 49;
  korvet.CPUName = "8080";
  korvet.CPUClock = 2500000;
  korvet.RealModeShare = 1;  // not the translating core: no mode shares
  EXPECT_EQ(title::BuildTitleLine(korvet), "Quorvane (FPS=49, CPU 8080=2.50 Mhz, SOUND=Off, CACHED=0%)");
}

}  // namespace
