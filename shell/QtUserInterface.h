#pragma once
// The window system's side of host::tUserInterface: message boxes, Yes/No questions and the
// event pump the run loop calls once per frame.
#include <functional>

#include "host/UI.h"

class tQtUserInterface : public host::tUserInterface {
public:
  void ShowMessage(const std::string& Caption, const std::string& Text, host::tMsgIcon Icon) override;
  bool AskYesNo(const std::string& Caption, const std::string& Text, host::tMsgIcon Icon) override;
  void PumpEvents() override;
  void Beep() override;

  // While it answers true (the machine is paused) the pump sleeps until an event arrives
  // instead of returning at once, so a paused loop does not keep a host core busy. The main
  // window's 5 ms timer bounds the wait.
  std::function<bool()> IdleWait;
};
