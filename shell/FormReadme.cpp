#include "shell/FormReadme.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ReadmeText.h"
#include "shell/Texts.h"

TReadmeForm* ReadmeForm = nullptr;

namespace {

const char* RussianReadme = R"(Quorvane

Эмулятор школьных компьютеров «Корвет» (Корвет 2.0, Корвет 1.1, Контур 2.0 на i8080)
и IBM PC-совместимых машин, работающий в одном окне Qt под Linux x86-64.

Запуск
  Эмуляция -> Пуск запускает выбранную машину, Пауза приостанавливает её, Стоп
  останавливает. Пуск во время работы выполняет сброс.
  F11 сохраняет состояние машины, F12 восстанавливает его.

Выбор машины
  В меню «Компьютер» выбираются машина, процессор, скорость, объём памяти и частота
  синхронизации. Эти пункты доступны только при остановленной машине.

Мышь
  Двойной щелчок по экрану захватывает мышь для эмулируемой мыши PC (при включённых
  пунктах «Эмуляция мыши» и «Захват мыши») или разворачивает окно.
  Захват снимается сочетанием Ctrl+Alt+End или при переходе в другое окно.

Файлы программы
  Файл настроек quorvane.ini, файлы состояний quorvane.sav<номер машины> и папка ROMS
  лежат в папке программы; если она недоступна для записи, то в
  ~/.local/share/quorvane/.
)";

QPlainTextEdit* MakeMemo(QWidget* Parent, const QString& Text) {
  auto* m = new QPlainTextEdit(Parent);
  m->setReadOnly(true);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setPlainText(Text);
  return m;
}

}  // namespace

TReadmeForm::TReadmeForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ReadmeForm");
  resize(436, 415);
  auto* lay = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  MemoEnglish = MakeMemo(PageControl1, QString::fromUtf8(QuorvaneReadmeText));
  MemoRussian = MakeMemo(PageControl1, QString::fromUtf8(RussianReadme));
  PageControl1->addTab(MemoEnglish, "English");
  PageControl1->addTab(MemoRussian, QString::fromUtf8("Русский"));
  lay->addWidget(PageControl1);
  auto* row = new QHBoxLayout;
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  row->addStretch();
  row->addWidget(btnOK);
  row->addStretch();
  lay->addLayout(row);
  setWindowTitle("README");
  LanguageListener = texts::AddLanguageListener([this] { ApplyTexts(); });
}

TReadmeForm::~TReadmeForm() { texts::RemoveLanguageListener(LanguageListener); }

void TReadmeForm::ApplyTexts() {
  setWindowTitle(QString::fromUtf8(texts::WindowTexts(texts::EnglishActive()).ReadmeCaption));
}

void TReadmeForm::SelectLanguagePage(bool English) { PageControl1->setCurrentIndex(English ? 0 : 1); }
