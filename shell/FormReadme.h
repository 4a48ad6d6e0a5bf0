#pragma once
// The README window: the program's read-me text in English and Russian.
#include <QDialog>

class QTabWidget;
class QTextEdit;
class QPushButton;

class TReadmeForm : public QDialog {
  Q_OBJECT
public:
  explicit TReadmeForm(QWidget* Parent = nullptr);
  ~TReadmeForm() override;
  QTabWidget* PageControl1;
  QTextEdit* MemoEnglish;
  QTextEdit* MemoRussian;
  QPushButton* btnOK;
  void ApplyTexts();
  // Selects the page of the language.
  void SelectLanguagePage(bool English);

private:
  int LanguageListener = 0;
};

extern TReadmeForm* ReadmeForm;
