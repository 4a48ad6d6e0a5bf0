/*
 * Builds a fixed-size dialog: the product name on top, a raised panel with three labels below it,
 * and a centred OK button that accepts the dialog. The constructor creates the labels empty, then
 * ApplyTexts fills them from the texts of the active language and is registered as a language
 * listener, so an open window follows a language switch. The destructor ends that registration.
 */
#include "shell/FormAbout.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "machine/Texts.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutForm");
  setWindowTitle(QString());
  setFixedSize(251, 148);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  setStyleSheet("TAboutForm { color: teal; }");

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(6, 4, 6, 6);
  lay->setSpacing(4);
  lblAppName = new QLabel("Quorvane", this);
  lblAppName->setObjectName("lblAppName");
  lblAppName->setAlignment(Qt::AlignCenter);
  QFont nf("Arial");
  nf.setPixelSize(24);
  nf.setBold(true);
  lblAppName->setFont(nf);
  lblAppName->setStyleSheet("color: maroon;");
  lay->addWidget(lblAppName);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(2, 2, 2, 2);
  pl->setSpacing(0);
  QFont lf("Arial");
  lf.setBold(true);
  // Going through pointers to the members creates all three labels with the same look and stacks
  // them in the order of this list.
  for (QLabel** l : {&lblAuthor, &lblVersion, &lblCountry}) {
    *l = new QLabel(panel);
    (*l)->setAlignment(Qt::AlignCenter);
    (*l)->setFont(lf);
    (*l)->setStyleSheet("color: navy;");
    pl->addWidget(*l);
  }
  lblAuthor->setObjectName("lblAuthor");
  lblVersion->setObjectName("lblVersion");
  lblCountry->setObjectName("lblCountry");
  lay->addWidget(panel);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { butOkClick(); });
  lay->addWidget(buttons);

  // Runs after the labels exist, because ApplyTexts writes through their pointers.
  ApplyTexts();
  LanguageListener = texts::AddLanguageListener([this] { ApplyTexts(); });
}

// The listener's lambda holds this, so it must not outlive the dialog.
TAboutForm::~TAboutForm() { texts::RemoveLanguageListener(LanguageListener); }

void TAboutForm::ApplyTexts() {
  const texts::tWindowTexts& t = texts::WindowTexts(texts::EnglishActive());
  lblAuthor->setText(QString::fromUtf8(t.AboutAuthor));
  lblVersion->setText(QString::fromUtf8(t.AboutVersion));
  lblCountry->setText(QString::fromUtf8(t.AboutCountry));
}

void TAboutForm::butOkClick() { accept(); }
