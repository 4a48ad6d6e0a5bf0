#pragma once
// How the machine core reaches the user: message boxes, Yes/No questions and the event pump.
// The shell installs its own implementation; without one, messages go to standard error,
// questions are answered No and the pump does nothing, so the core runs headless.
#include <string>

namespace host {

enum class tMsgIcon { None, Information, Warning, Error, Question };

class tUserInterface {
public:
  virtual ~tUserInterface() = default;
  virtual void ShowMessage(const std::string& Caption, const std::string& Text, tMsgIcon Icon);
  virtual bool AskYesNo(const std::string& Caption, const std::string& Text, tMsgIcon Icon);
  // Handles the window system's pending events (the run loop calls it once per frame).
  virtual void PumpEvents();
  virtual void Beep();
};

tUserInterface& UI();
// nullptr restores the headless default.
void SetUI(tUserInterface* Impl);

}  // namespace host
