#pragma once
// A headless user interface for run-loop tests: counts frame ends (the loop pumps once per
// frame), runs a script at chosen frames and keeps the messages the machine showed.
#include <functional>
#include <string>
#include <vector>

#include "host/UI.h"

namespace testsupport {

class tScriptUI : public host::tUserInterface {
public:
  int Pumps = 0;
  std::function<void(int)> OnPump;
  std::vector<std::string> Messages;
  void PumpEvents() override {
    ++Pumps;
    if (OnPump) OnPump(Pumps);
  }
  void ShowMessage(const std::string&, const std::string& Text, host::tMsgIcon) override {
    Messages.push_back(Text);
  }
};

}  // namespace testsupport
