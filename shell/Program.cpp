#include "shell/Program.h"

#include <QApplication>

#include "machine/Common.h"
#include "shell/FormAbout.h"
#include "shell/FormDebug.h"
#include "shell/FormDiskSlot.h"
#include "shell/FormMain.h"
#include "shell/FormReadme.h"
#include "shell/FormWhatsNew.h"
#include "shell/MachineGlue.h"
#include "shell/QtUserInterface.h"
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
  QApplication app(argc, argv);  // Qt's own options only; the program reads no arguments
  app.setApplicationName("Quorvane");
  tQtUserInterface ui;
  QWidget* main = CreateWindows(ui);
  main->showMaximized();
  int rc = app.exec();
  DestroyWindows();
  return rc;
}

}  // namespace program
