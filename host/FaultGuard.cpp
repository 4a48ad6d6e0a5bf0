/*
 * Runs a callback with fault handlers and a separate signal stack in place, and turns an exception
 * or a fault signal into a false result with a reason. ActiveJump links the two sides: RunGuarded
 * points it at its own jump buffer, OnFault jumps there, and the outer value is put back
 * afterwards so that guards nest.
 */
#include "host/FaultGuard.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <exception>
#include <vector>

namespace host {

namespace {

sigjmp_buf* ActiveJump = nullptr;
volatile sig_atomic_t FaultSignal = 0;

void OnFault(int Sig) {
  FaultSignal = Sig;
  if (ActiveJump) siglongjmp(*ActiveJump, 1);
  // No guard is active, so the signal gets its default action.
  signal(Sig, SIG_DFL);
  raise(Sig);
}

class tSignalGuard {
public:
  tSignalGuard() {
    // A fault from a runaway recursion needs a stack of its own to be handled on.
    AltStack.resize(size_t(64) * 1024);
    stack_t ss{};
    ss.ss_sp = AltStack.data();
    ss.ss_size = AltStack.size();
    HaveStack = sigaltstack(&ss, &OldStack) == 0;
    struct sigaction sa{};
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (int i = 0; i < 4; i++) sigaction(Signals[i], &sa, &Old[i]);
  }
  ~tSignalGuard() {
    // The handlers go back before the stack they run on is taken away.
    for (int i = 0; i < 4; i++) sigaction(Signals[i], &Old[i], nullptr);
    if (HaveStack) sigaltstack(&OldStack, nullptr);
  }
  tSignalGuard(const tSignalGuard&) = delete;
  tSignalGuard& operator=(const tSignalGuard&) = delete;

private:
  static constexpr int Signals[4] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
  struct sigaction Old[4];
  stack_t OldStack{};
  bool HaveStack = false;
  std::vector<char> AltStack;
};

}  // namespace

bool RunGuarded(const std::function<void()>& Body, std::string& Why) {
  tSignalGuard guard;
  sigjmp_buf env;
  sigjmp_buf* outer = ActiveJump;
  bool ok = true;
  // The signal mask is saved too: a signal is blocked while its handler runs, and the jump out
  // must unblock it for the next fault.
  if (sigsetjmp(env, 1) == 0) {
    ActiveJump = &env;
    try {
      Body();
    } catch (const std::exception& e) {
      Why = e.what();
      ok = false;
    } catch (...) {
      Why = "an unknown exception";
      ok = false;
    }
  } else {
    Why = std::string("signal ") + std::to_string(int(FaultSignal)) + " (" + strsignal(FaultSignal) + ")";
    ok = false;
  }
  ActiveJump = outer;
  return ok;
}

}  // namespace host
