/*
 * Types commands into an emulated DOS from the runner's per-frame callback, one at each settled
 * prompt, and keeps the screen seen there.
 */
#include "DOSSession.h"

#include <gtest/gtest.h>

namespace dos {

const std::string Prompt = "A:\\>";

std::string LastRow(const std::vector<std::string>& Rows) {
  for (auto it = Rows.rbegin(); it != Rows.rend(); ++it)
    if (!it->empty()) return *it;
  return "";
}

bool tPromptWatch::AtPrompt(const std::vector<std::string>& Rows) {
  // Any change restarts the count at 0, so the prompt counts only on the eleventh equal screen in
  // a row.
  Unchanged = Rows == Last ? Unchanged + 1 : 0;
  Last = Rows;
  return LastRow(Rows) == Prompt && Unchanged >= 10;
}

void tSession::Run(qrun::tRunner& R) {
  qrun::tOptions o;
  o.Machine = Machine;
  o.CPU = CPU >= 0 ? CPU : qrun::OwnProcessor(Machine);
  o.Frames = Frames;
  o.KeysAt = 0;
  o.Drives = Drives;
  tPromptWatch watch;
  R.OnFrame = [this, &watch](qrun::tRunner& Runner, int Frame) {
    if (Runner.Typing()) return true;
    std::vector<std::string> rows = qrun::TextScreen(*Runner.Computer());
    if (!watch.AtPrompt(rows)) return true;
    if (Screens.empty()) PromptFrame = Frame;
    Screens.push_back(rows);
    // With two commands, the third prompt's screen ends the run.
    if (Screens.size() > Commands.size()) return false;
    std::vector<qrun::tStroke> strokes;
    EXPECT_EQ(qrun::KeyStrokes(Commands[Screens.size() - 1] + "\n", strokes, true), "");
    Runner.Type(strokes);
    return true;
  };
  Error = R.Run(o);
  // The callback refers to the local watch, so it must not outlive this call.
  R.OnFrame = nullptr;
}

}  // namespace dos
