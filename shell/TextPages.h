#pragma once
// The layout the README and What's New windows share: an English and a Russian page of
// read-only text in tabs, and a centred OK button that closes the window. The texts are
// plain or Markdown, which the pages show rendered.
#include <QString>

class QDialog;
class QFont;
class QTextEdit;
class QPushButton;
class QTabWidget;

struct tTextPages {
  QTabWidget* Pages;
  QTextEdit* English;
  QTextEdit* Russian;
  QPushButton* OK;
};

enum class tTextKind { Plain, Markdown };

// Font may be null for the platform's default.
tTextPages BuildTextPages(QDialog* Dialog, const QString& EnglishText, const QString& RussianText,
                          const QFont* Font, tTextKind Kind);
