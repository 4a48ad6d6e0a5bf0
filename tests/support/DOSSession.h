// DOS driven headless through qrun's runner: the prompt read off the text screen, and a
// session that types its commands one after another at the prompt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runner/QRun.h"

namespace dos {

extern const std::string Prompt;  // "A:\>"

// The last row of the screen that is not empty.
std::string LastRow(const std::vector<std::string>& Rows);

// Whether the screen shows the prompt and has stood still for a few frames: FreeCOM shows a
// prompt for a moment before each line of AUTOEXEC.BAT it runs, and keys typed then would go
// to the batch file's commands. Fed one screen per frame.
class tPromptWatch {
public:
  bool AtPrompt(const std::vector<std::string>& Rows);

private:
  std::vector<std::string> Last;
  int Unchanged = 0;
};

// The commands typed one after another, each once the prompt stands; Screens[0] is the screen
// at the first prompt, Screens[k] the one after command k (fewer when the run ended first).
struct tSession {
  int Machine;
  std::vector<std::pair<int, std::string>> Drives;
  std::vector<std::string> Commands;
  int CPU = -1;       // the machine's own when negative
  int Frames = 6000;  // at most; the XT at 4.77 MHz needs some 300 to its prompt

  std::vector<std::vector<std::string>> Screens;
  int PromptFrame = 0;  // the frame of the first prompt
  std::string Error;

  void Run(qrun::tRunner& R);
  void Run() {
    qrun::tRunner r;
    Run(r);
  }
};

}  // namespace dos
