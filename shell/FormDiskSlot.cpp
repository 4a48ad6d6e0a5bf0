/*
 * Builds the disk manager window at 600 by 420 and sets its caption through a language listener
 * that lives as long as the window.
 */
#include "shell/FormDiskSlot.h"

#include "shell/Texts.h"

TDiskForm* DiskForm = nullptr;

TDiskForm::TDiskForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DiskForm");
  resize(600, 420);
  LanguageListener = texts::AddLanguageListener([this] { ApplyTexts(); });
}

TDiskForm::~TDiskForm() { texts::RemoveLanguageListener(LanguageListener); }

void TDiskForm::ApplyTexts() {
  setWindowTitle(QString::fromUtf8(texts::WindowTexts(texts::EnglishActive()).DiskManagerCaption));
}
