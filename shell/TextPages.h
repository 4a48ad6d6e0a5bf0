#pragma once
// The layout the README and What's New windows share: an English and a Russian page of
// read-only text in tabs, and a centred OK button that closes the window.
#include <QString>

class QDialog;
class QFont;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

struct tTextPages {
  QTabWidget* Pages;
  QPlainTextEdit* English;
  QPlainTextEdit* Russian;
  QPushButton* OK;
};

// Font may be null for the platform's default.
tTextPages BuildTextPages(QDialog* Dialog, const QString& EnglishText, const QString& RussianText,
                          const QFont* Font);
