// The program's entry: the application titled "Quorvane", its six windows and the message loop.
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
#include "shell/Texts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // Qt's own options only; the program reads no arguments
  app.setApplicationName("Quorvane");
  app.setApplicationDisplayName("Quorvane");

  tQtUserInterface ui;
  host::SetUI(&ui);

  auto* main = new TMainForm;
  ui.IdleWait = [main] { return main->Computer && glue::Running(*main->Computer) && glue::Paused(*main->Computer); };
  WhatsNewForm = new TWhatsNewForm(main);
  ReadmeForm = new TReadmeForm(main);
  DebugForm = new TDebugForm(main);
  AboutForm = new TAboutForm(main);
  DiskForm = new TDiskForm(main);

  if (Flags->EnglishLang) SetEnglishTexts();
  else SetRussianTexts();

  main->showMaximized();
  int rc = app.exec();

  // The window saves the settings and frees the computer as it goes.
  delete main;
  WhatsNewForm = nullptr;
  ReadmeForm = nullptr;
  DebugForm = nullptr;
  AboutForm = nullptr;
  DiskForm = nullptr;
  host::SetUI(nullptr);
  texts::ClearTexts();
  return rc;
}
