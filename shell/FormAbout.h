#pragma once
// The About window: product name, author line, version and place.
#include <QDialog>

class QLabel;

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* Parent = nullptr);
  ~TAboutForm() override;
  QLabel* lblAppName;
  QLabel* lblAuthor;
  QLabel* lblVersion;
  QLabel* lblCountry;
  void ApplyTexts();
  void butOkClick();

private:
  int LanguageListener = 0;
};

extern TAboutForm* AboutForm;
