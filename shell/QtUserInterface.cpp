/*
 * Puts the emulator's messages, questions and event pump onto Qt. The two dialog calls run a
 * nested event loop until the user answers, so the caller waits while Qt goes on delivering
 * events. PumpEvents takes one of three paths: a blocking wait while IdleWait answers true, a
 * plain poll, or a timed poll whose cost goes into a single trace object that lives across calls.
 */
#include "shell/QtUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/Clock.h"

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
  // Escape picks No here, so only an explicit Yes gives true.
  return box.exec() == QMessageBox::Yes;
}

namespace {
// QUORVANE_PUMP_TRACE=1: what a frame's event pump costs, in host time, reported on stderr
// every 250 pumps of a running machine (the paused machine's waits are not counted).
class tPumpTrace {
public:
  // Only the variable's presence counts, so a value of 0 switches the trace on too. It is read
  // once, when the first pump that does not wait creates the object.
  const bool On = std::getenv("QUORVANE_PUMP_TRACE") != nullptr;
  void Add(int64_t Ticks) {
    Micros.push_back(double(Ticks) * 1e6 / double(host::PerfFrequency()));
    if (Micros.size() < 250) return;
    std::sort(Micros.begin(), Micros.end());
    double sum = 0;
    for (double m : Micros) sum += m;
    // With 250 sorted samples the median is element 125 and the 99% figure is element 247 (250 *
    // 99 / 100 in integers).
    std::fprintf(stderr, "pump: %zu frames, mean %.1f us, median %.1f us, 99%% %.1f us, max %.1f us\n", Micros.size(),
                 sum / double(Micros.size()), Micros[Micros.size() / 2], Micros[Micros.size() * 99 / 100],
                 Micros.back());
    Micros.clear();
  }

private:
  std::vector<double> Micros;
};
tPumpTrace& PumpTrace() {
  static tPumpTrace T;
  return T;
}
}  // namespace

void tQtUserInterface::PumpEvents() {
  // An empty std::function throws when called, hence the test before the call.
  if (IdleWait && IdleWait()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return;
  }
  if (!PumpTrace().On) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  const int64_t start = host::PerfCounter();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  PumpTrace().Add(host::PerfCounter() - start);
}

void tQtUserInterface::Beep() { QApplication::beep(); }
