#pragma once
// The place of the disk manager window among the program's windows. The window itself (its
// file systems and file lists) comes with the disk manager; until then this is an empty dialog
// that carries the caption the language routines give it.
#include <QDialog>

class TDiskForm : public QDialog {
  Q_OBJECT
public:
  explicit TDiskForm(QWidget* Parent = nullptr);
  ~TDiskForm() override;
  void ApplyTexts();

private:
  int LanguageListener = 0;
};

extern TDiskForm* DiskForm;
