/*
 * Turns SIGINT and SIGTERM into a stored signal number and a byte in a pipe, so both polling code
 * and event loops can notice them.
 */
#include "host/StopSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

volatile sig_atomic_t Received = 0;
int Pipe[2] = {-1, -1};

void OnStop(int Sig) {
  Received = Sig;
  const char c = 1;
  // Only async-signal-safe calls here; a full pipe already says enough.
  [[maybe_unused]] ssize_t n = write(Pipe[1], &c, 1);
}

}  // namespace

void CatchStopSignals() {
  if (Pipe[0] >= 0) return;
  // Without a pipe the handlers still go in: StopSignal works and the notifier stays -1.
  if (pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) Pipe[0] = Pipe[1] = -1;
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int StopSignal() { return Received; }

int StopSignalNotifier() { return Pipe[0]; }

}  // namespace host
