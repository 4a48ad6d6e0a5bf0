#pragma once
// The fault-signal guard: while a run loop drives a core, a hardware fault inside it (a wild
// pointer, a division the code did not foresee) ends the run instead of the program. The
// handlers are installed only for the guarded call, so a fault anywhere else still ends the
// program as it would without us.
#include <functional>
#include <string>

namespace host {

// Runs Body. False when an exception or a fault signal (SIGSEGV, SIGFPE, SIGBUS, SIGILL) ended
// it early; Why then says what. Guards may nest: a fault goes to the innermost.
bool RunGuarded(const std::function<void()>& Body, std::string& Why);

}  // namespace host
