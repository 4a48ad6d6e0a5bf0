/*
 * Fills a dialog with two read-only text tabs, English first, above an OK button. Both pages come
 * from the same helper and so share font and text kind. The caller gets plain pointers, while Qt's
 * parent tree owns and frees the widgets.
 */
#include "shell/TextPages.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QTextEdit* MakeMemo(QWidget* Parent, const QString& Text, const QFont* Font, tTextKind Kind) {
  auto* m = new QTextEdit(Parent);
  m->setReadOnly(true);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (Font) m->setFont(*Font);
  if (Kind == tTextKind::Markdown) m->setMarkdown(Text);
  else m->setPlainText(Text);
  return m;
}

}  // namespace

tTextPages BuildTextPages(QDialog* Dialog, const QString& EnglishText, const QString& RussianText,
                          const QFont* Font, tTextKind Kind) {
  tTextPages t;
  // Constructing the layout with the dialog installs it there, so the dialog must not have a
  // layout already.
  auto* lay = new QVBoxLayout(Dialog);
  t.Pages = new QTabWidget(Dialog);
  t.Pages->setObjectName("PageControl1");
  t.English = MakeMemo(t.Pages, EnglishText, Font, Kind);
  t.Russian = MakeMemo(t.Pages, RussianText, Font, Kind);
  t.Pages->addTab(t.English, "English");
  t.Pages->addTab(t.Russian, QString::fromUtf8("Русский"));
  lay->addWidget(t.Pages);
  auto* row = new QHBoxLayout;
  t.OK = new QPushButton("OK", Dialog);
  t.OK->setObjectName("btnOK");
  QObject::connect(t.OK, &QPushButton::clicked, Dialog, &QDialog::accept);
  // The equal stretches on both sides keep the button centred.
  row->addStretch();
  row->addWidget(t.OK);
  row->addStretch();
  lay->addLayout(row);
  return t;
}
