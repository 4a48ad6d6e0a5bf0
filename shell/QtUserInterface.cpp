#include "shell/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon ToQt(host::tMsgIcon Icon) {
  switch (Icon) {
    case host::tMsgIcon::Information: return QMessageBox::Information;
    case host::tMsgIcon::Warning: return QMessageBox::Warning;
    case host::tMsgIcon::Error: return QMessageBox::Critical;
    case host::tMsgIcon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

void tQtUserInterface::ShowMessage(const std::string& Caption, const std::string& Text,
                                   host::tMsgIcon Icon) {
  QMessageBox box(ToQt(Icon), QString::fromStdString(Caption), QString::fromStdString(Text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool tQtUserInterface::AskYesNo(const std::string& Caption, const std::string& Text,
                                host::tMsgIcon Icon) {
  QMessageBox box(ToQt(Icon), QString::fromStdString(Caption), QString::fromStdString(Text),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void tQtUserInterface::PumpEvents() {
  if (IdleWait && IdleWait())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void tQtUserInterface::Beep() { QApplication::beep(); }
