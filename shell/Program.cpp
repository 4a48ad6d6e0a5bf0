#include "shell/Program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "machine/Common.h"
#include "shell/FormAbout.h"
#include "shell/FormDebug.h"
#include "shell/FormDiskSlot.h"
#include "shell/FormMain.h"
#include "shell/FormReadme.h"
#include "shell/FormWhatsNew.h"
#include "shell/MachineGlue.h"
#include "shell/QtUserInterface.h"
#include "host/StopSignals.h"
#include "machine/Texts.h"

namespace program {

QWidget* CreateWindows(tQtUserInterface& UI) {
  host::SetUI(&UI);
  auto* main = new TMainForm;
  UI.IdleWait = [] {
    return MainForm && MainForm->Computer && glue::Running(*MainForm->Computer) &&
           glue::Paused(*MainForm->Computer);
  };
  WhatsNewForm = new TWhatsNewForm(main);
  ReadmeForm = new TReadmeForm(main);
  DebugForm = new TDebugForm(main);
  AboutForm = new TAboutForm(main);
  DiskForm = new TDiskForm(main);
  if (Flags->EnglishLang) SetEnglishTexts();
  else SetRussianTexts();
  return main;
}

void DestroyWindows() {
  delete MainForm;  // saves the settings, frees the computer; the other windows are its children
  WhatsNewForm = nullptr;
  ReadmeForm = nullptr;
  DebugForm = nullptr;
  AboutForm = nullptr;
  DiskForm = nullptr;
  host::SetUI(nullptr);
  texts::ClearTexts();
}

int Run(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  if (app.arguments().size() > 1) {
    std::fprintf(stderr, "usage: quorvane [Qt options such as -platform NAME]; '%s' is not one\n",
                 app.arguments()[1].toLocal8Bit().constData());
    return 2;
  }
  app.setApplicationName("Quorvane");
  tQtUserInterface ui;
  QWidget* main = CreateWindows(ui);
  // Ctrl+C or SIGTERM closes the window as the Exit command does; the notifier is served by the
  // event loop and, while a machine runs, by the run loop's own pumping.
  host::CatchStopSignals();
  std::unique_ptr<QSocketNotifier> stop;
  if (host::StopSignalNotifier() >= 0) {
    stop = std::make_unique<QSocketNotifier>(host::StopSignalNotifier(), QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, main, [main, n = stop.get()] {
      n->setEnabled(false);
      main->close();
    });
  }
  main->showMaximized();
  int rc = app.exec();
  DestroyWindows();
  return rc;
}

}  // namespace program
