#pragma once
// Helpers of the window tests: one QApplication on the offscreen platform, a scripted user
// interface, a main window whose settings live in a scratch folder.
#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "machine/Common.h"
#include "shell/FormMain.h"
#include "shell/Program.h"
#include "shell/QtUserInterface.h"
#include "machine/Texts.h"

namespace shelltest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Answers questions from a script (No when it runs out) and records what was asked. OnPump
// is called at every pump of the run loop (once a frame, and all the time while paused),
// before the window's events are handled.
class tScriptedUI : public tQtUserInterface {
public:
  std::deque<bool> Answers;
  std::vector<std::string> Captions, Texts, Messages;
  std::function<void()> OnPump;
  void PumpEvents() override {
    if (OnPump) OnPump();
    tQtUserInterface::PumpEvents();
  }
  bool AskYesNo(const std::string& Caption, const std::string& Text, host::tMsgIcon) override {
    Captions.push_back(Caption);
    Texts.push_back(Text);
    bool a = !Answers.empty() && Answers.front();
    if (!Answers.empty()) Answers.pop_front();
    return a;
  }
  void ShowMessage(const std::string&, const std::string& Text, host::tMsgIcon) override {
    Messages.push_back(Text);
  }
};

// Handles the window's events until Done holds or the deadline passes; whether Done held.
// Inside the run loop's pump the machine stands meanwhile; its timers still tick.
inline bool PumpUntil(const std::function<bool()>& Done, double Seconds = testsupport::Patience) {
  return testsupport::WaitFor(
      [&] {
        QApplication::processEvents();
        return Done();
      },
      Seconds, 0.002);
}

// The main window's picture as the user sees it, Panel the screen panel's place in it. The
// OpenGL widget keeps its frame in a buffer of its own, which the window's grab does not reach:
// it is read back and laid over the panel.
inline QImage WindowPicture(TMainForm& Form, QRect& Panel) {
  Panel = QRect(Form.KorvetScreen->mapTo(&Form, QPoint(0, 0)), Form.KorvetScreen->size());
  QImage shot = Form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (auto* surface = Form.KorvetScreen->findChild<QOpenGLWidget*>()) {
    QPainter p(&shot);
    p.drawImage(Panel.topLeft(), surface->grabFramebuffer());
  }
  return shot;
}

// The program's windows over a settings file in a scratch folder.
class tProgramFixture : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  tScriptedUI UI;
  TMainForm* Form = nullptr;
  std::string OldFolder;

  void SetUp() override {
    App();
    OldFolder = ProgramFolder;
    ProgramFolder = Dir.str() + "/";
  }
  // The settings file's text before the windows are created.
  void WriteIni(const std::string& Text) { testsupport::WriteFileText(tFlags::IniFileName(), Text); }
  void Create() {
    program::CreateWindows(UI);
    Form = MainForm;
    Form->UpdateControls();  // as showing the window does
  }
  void Destroy() {
    if (Form) program::DestroyWindows();
    Form = nullptr;
  }
  void TearDown() override {
    Destroy();
    ProgramFolder = OldFolder;
  }
  // Runs Body inside the run loop, as the menus and dialogs run while the machine runs;
  // then stops the machine and returns once the loop has ended.
  void WhileRunning(const std::function<void()>& Body) {
    Form->btnStartClick();
    QTimer::singleShot(10, [&] {
      QApplication::processEvents();
      Body();
      glue::Stop(*Form->Computer);
    });
    Form->ResetTimerTimer();
  }
  QAction* Item(const char* Name) { return Form->Item(Name); }
  void Click(const char* Name) { Item(Name)->trigger(); }
};

}  // namespace shelltest
