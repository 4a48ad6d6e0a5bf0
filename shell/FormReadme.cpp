/*
 * Shows the program's manual in a dialog with an English and a Russian page, and keeps its caption
 * in the interface language. BuildTextPages makes the widgets, and the constructor stores the
 * pointers it gets back. The language listener updates the caption through ApplyTexts but leaves
 * the page alone; SelectLanguagePage switches that.
 */
#include "shell/FormReadme.h"

#include <QTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "ReadmeText.h"
#include "shell/TextPages.h"
#include "machine/Texts.h"

TReadmeForm* ReadmeForm = nullptr;

namespace {

const char* RussianReadme = R"(# Quorvane

Эмулятор школьных компьютеров «Корвет» (Корвет 2.0, Корвет 1.1, Контур 2.0 на i8080)
и IBM PC-совместимых машин, работающий в одном окне Qt под Linux x86-64.

## Запуск

«Эмуляция» → «Пуск» запускает выбранную машину, «Пауза» приостанавливает её, «Стоп»
останавливает. «Пуск» во время работы выполняет сброс. F11 сохраняет состояние машины,
F12 восстанавливает его.

## Выбор машины

В меню «Компьютер» выбираются машина, процессор, скорость, объём памяти и частота
синхронизации. Эти пункты доступны только при остановленной машине.

## Мышь

Двойной щелчок по экрану захватывает мышь для эмулируемой мыши PC (при включённых
пунктах «Эмуляция мыши» и «Захват мыши») или разворачивает окно. Захват снимается
сочетанием Ctrl+Alt+End или при переходе в другое окно.

## Файлы программы

Файл настроек `quorvane.ini`, файлы состояний `quorvane.sav<номер машины>` и папка `ROMS`
лежат в папке программы; если она недоступна для записи, то в `~/.local/share/quorvane/`.
)";

}  // namespace

TReadmeForm::TReadmeForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ReadmeForm");
  resize(436, 415);
  tTextPages t = BuildTextPages(this, QString::fromUtf8(QuorvaneReadmeText), QString::fromUtf8(RussianReadme), nullptr,
                                tTextKind::Markdown);
  PageControl1 = t.Pages;
  MemoEnglish = t.English;
  MemoRussian = t.Russian;
  btnOK = t.OK;
  // A language-neutral caption that stands until ApplyTexts first runs.
  setWindowTitle("README");
  LanguageListener = texts::AddLanguageListener([this] { ApplyTexts(); });
}

// The listener captured a bare this, so it has to be unregistered here; left in place, a later
// notification would call into a destroyed dialog.
TReadmeForm::~TReadmeForm() { texts::RemoveLanguageListener(LanguageListener); }

void TReadmeForm::ApplyTexts() {
  setWindowTitle(QString::fromUtf8(texts::WindowTexts(texts::EnglishActive()).ReadmeCaption));
}

// Page 0 is English and page 1 Russian, the order in which the constructor hands the texts to
// BuildTextPages.
void TReadmeForm::SelectLanguagePage(bool English) { PageControl1->setCurrentIndex(English ? 0 : 1); }
