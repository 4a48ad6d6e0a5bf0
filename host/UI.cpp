/*
 * Answers user-interface calls on standard error or not at all until SetUI installs another
 * object, which UI then returns.
 */
#include "host/UI.h"

#include <cstdio>

namespace host {

void tUserInterface::ShowMessage(const std::string& Caption, const std::string& Text, tMsgIcon) {
  std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
}

bool tUserInterface::AskYesNo(const std::string& Caption, const std::string& Text, tMsgIcon) {
  std::fprintf(stderr, "%s: %s [answered No]\n", Caption.c_str(), Text.c_str());
  return false;
}

void tUserInterface::PumpEvents() {}
void tUserInterface::Beep() {}

namespace {
tUserInterface Headless;
tUserInterface* Current = &Headless;
}  // namespace

tUserInterface& UI() { return *Current; }
// Only the pointer is kept, so Impl must stay alive until it is replaced.
void SetUI(tUserInterface* Impl) { Current = Impl ? Impl : &Headless; }

}  // namespace host
