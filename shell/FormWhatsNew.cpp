/*
 * Shows the version history in a dialog with an English and a Russian page, both filled once by
 * the constructor through BuildTextPages. It registers no language listener and the constructor
 * sets no caption, so PrepareForLanguage has to run before the window is shown, and again after a
 * language change.
 */
#include "shell/FormWhatsNew.h"

#include <QFont>
#include <QTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "shell/TextPages.h"

TWhatsNewForm* WhatsNewForm = nullptr;

namespace {

const char* EnglishHistory = R"(Version 0.18.2
- The program runs as a Qt window on Linux.
- English and Russian interface, switched in the Settings menu.
- Saving and restoring the machine state with F11 and F12.
- The mouse capture is released with Ctrl+Alt+End or when the window loses the focus.

Version 0.18.1
- Korvet 2.0, Korvet 1.1 and Kontur 2.0 with their own firmware.
- Automatic choice of the synchronisation frequency, speed and cache size by processor.

Version 0.18.0
- First version: the computer object, settings file and run control.
)";

const char* RussianHistory = R"(Версия 0.18.2
- Программа работает как окно Qt под Linux.
- Интерфейс на английском и русском языках, переключается в меню «Настройки».
- Сохранение и восстановление состояния машины клавишами F11 и F12.
- Захват мыши снимается сочетанием Ctrl+Alt+End или при потере фокуса окном.

Версия 0.18.1
- Корвет 2.0, Корвет 1.1 и Контур 2.0 со своими собственными ПЗУ.
- Автоматический выбор частоты синхронизации, скорости и размера кэша по процессору.

Версия 0.18.0
- Первая версия: объект компьютера, файл настроек и управление запуском.
)";


}  // namespace

TWhatsNewForm::TWhatsNewForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("WhatsNewForm");
  resize(422, 415);
  QFont f("Times New Roman");
  // A size in pixels, unlike one in points, does not vary with the screen's logical DPI.
  f.setPixelSize(12);
  tTextPages t = BuildTextPages(this, QString::fromUtf8(EnglishHistory), QString::fromUtf8(RussianHistory), &f,
                                tTextKind::Plain);
  PageControl1 = t.Pages;
  MemoEnglish = t.English;
  MemoRussian = t.Russian;
  btnOK = t.OK;
}

// Sets caption and page together so that they agree; page 0 is English, as in the constructor's
// call.
void TWhatsNewForm::PrepareForLanguage(bool English) {
  setWindowTitle(English ? QString("What's New ?") : QString::fromUtf8("Что нового ?"));
  PageControl1->setCurrentIndex(English ? 0 : 1);
}

// Runs on each show, so the focus returns to OK even if a tab or a text held it when the window
// was last hidden.
void TWhatsNewForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  btnOK->setFocus();
}
