#pragma once
// The What's New window: the version history, newest first, in English and Russian.
#include <QDialog>

class QTabWidget;
class QTextEdit;
class QPushButton;

class TWhatsNewForm : public QDialog {
  Q_OBJECT
public:
  explicit TWhatsNewForm(QWidget* Parent = nullptr);
  QTabWidget* PageControl1;
  QTextEdit* MemoEnglish;
  QTextEdit* MemoRussian;
  QPushButton* btnOK;
  // Caption and page for the language; called each time before the window is shown.
  void PrepareForLanguage(bool English);

protected:
  void showEvent(QShowEvent* Event) override;  // FormShow: the focus goes to OK
};

extern TWhatsNewForm* WhatsNewForm;
