// Quick host key taps reach a guest that reads the Korvet key matrix: a key pressed and
// released inside one event pump stays in the matrix until the guest has read it, later
// changes follow in order, and the PC models' event queue is filled as before. First as a
// table of key changes, guest reads and frame ends; then the Korvet firmware at its prompt,
// typed to with every key of a line pressed and released inside one pump.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/UI.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "runner/QRun.h"

namespace {

// Offsets of the matrix reads: row r of the first page; the keypad and F-key rows 8-10 are
// read through the second page.
constexpr uint32_t Row(int R) { return R < 8 ? 1u << R : 0x100u | (1u << (R - 8)); }

struct tStep {
  char Op;       // 'd' key down, 'u' key up, 'r' guest reads a row, 't' frame end, 'x' release
                 // all, 'h' whether the key is in the matrix (no guest read)
  int32_t Arg;   // the key, or the row read
  int Want = 0;  // for 'r': the bits the guest sees (-1: any); for 'h': 1 held
};

struct tCase {
  const char* Name;
  bool Hold;
  uint8_t IrqLine;
  std::vector<tStep> Steps;
};

const tCase Cases[] = {
    {"a tap inside one pump is seen once, then let go at the next frame end", true, 255,
     {{'d', 'A'}, {'u', 'A'}, {'r', 0, 0x02}, {'r', 0, 0x02}, {'t', 0}, {'r', 0, 0x00}}},
    {"a tap nobody reads waits some frames, then goes", true, 255,
     [] {
       std::vector<tStep> s = {{'d', 'A'}, {'u', 'A'}};
       for (int i = 0; i < tKorvetKeyboard::MaxHoldFrames - 1; i++) s.push_back({'t', 0});
       s.push_back({'r', 4, 0x00});  // another row: A still unseen
       s.push_back({'h', 'A', 1});
       s.push_back({'t', 0});
       s.push_back({'h', 'A', 0});
       s.push_back({'r', 0, 0x00});
       return s;
     }()},
    {"a key read while held is let go at once", true, 255,
     {{'d', 'A'}, {'r', 0, 0x02}, {'u', 'A'}, {'r', 0, 0x00}}},
    {"a double tap shows as two presses with a release between", true, 255,
     {{'d', 'D'}, {'u', 'D'}, {'d', 'D'}, {'u', 'D'}, {'r', 0, 0x10}, {'t', 0}, {'r', 0, 0x00}, {'t', 0},
      {'r', 0, 0x10}, {'t', 0}, {'r', 0, 0x00}}},
    {"a double tap the guest did not read in between waits in order", true, 255,
     {{'d', 'D'}, {'u', 'D'}, {'d', 'D'}, {'u', 'D'}, {'r', 0, 0x10}, {'t', 0}, {'t', 0}, {'r', 0, 0x00},
      {'t', 0}, {'r', 0, 0x10}}},
    {"two keys come one after the other", true, 255,
     {{'d', 'A'}, {'u', 'A'}, {'d', 'B'}, {'u', 'B'}, {'r', 0, 0x02}, {'t', 0}, {'r', 0, 0x04}, {'t', 0},
      {'r', 0, 0x00}}},
    {"Shift stays down until the letter it shifts has been seen", true, 255,
     {{'d', VK_LSHIFT}, {'d', 'A'}, {'u', 'A'}, {'u', VK_LSHIFT}, {'r', 7, 0x01}, {'t', 0}, {'r', 7, 0x01},
      {'r', 0, 0x02}, {'r', 7, 0x01}, {'t', 0}, {'r', 0, 0x00}, {'r', 7, 0x00}}},
    {"the keypad rows count as seen through the second page", true, 255,
     {{'d', VK_F1}, {'u', VK_F1}, {'r', 10, 0x01}, {'t', 0}, {'r', 10, 0x00}}},
    {"column 0 of the letter rows does not show in the second page", true, 255,
     {{'d', 'H'}, {'u', 'H'}, {'r', 0x100 | 0x20, -1}, {'t', 0}, {'r', 1, 0x01}, {'t', 0}, {'r', 1, 0x00}}},
    {"letting go of every key drops what waits", true, 255,
     {{'d', 'A'}, {'u', 'A'}, {'d', 'B'}, {'x', 0}, {'r', 0, 0x00}, {'t', 0}, {'r', 0, 0x00}}},
    {"without the hold a release is at once, as the model always did", false, 255,
     {{'d', 'A'}, {'u', 'A'}, {'r', 0, 0x00}}},
    {"a PC model reads the queue, not the matrix: no hold", true, 1,
     {{'d', 'A'}, {'u', 'A'}, {'r', 0, 0x00}}},
};

class KeyboardHold : public ::testing::TestWithParam<tCase> {};

TEST_P(KeyboardHold, MatrixAsTheGuestReadsIt) {
  const tCase& c = GetParam();
  tKorvetKeyboard k;
  k.HoldUntilSeen = c.Hold;
  k.IrqLine = c.IrqLine;
  std::vector<int32_t> queued;
  for (size_t i = 0; i < c.Steps.size(); i++) {
    const tStep& s = c.Steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (s.Op) {
      case 'd':
        k.KeyDown(s.Arg, nullptr, 0, 0);
        queued.push_back(s.Arg);
        break;
      case 'u':
        k.KeyUp(s.Arg, nullptr, 0, 0);
        queued.push_back(-s.Arg);
        break;
      case 'r': {
        const uint32_t offset = s.Arg >= 0x100 ? uint32_t(s.Arg) : Row(s.Arg);
        const int got = k.ReadKorvetMatrix(offset);
        if (s.Want >= 0) {
          EXPECT_EQ(got, s.Want);
        }
        break;
      }
      case 't': k.FrameTick(); break;
      case 'h': {
        const tMatrixPos p = tKorvetKeyboard::VKToMatrix(s.Arg);
        EXPECT_EQ(int(k.Keys[p.Row][p.Col].DownByKey), s.Want);
        break;
      }
      case 'x':
        k.ReleaseAll(nullptr, 0, 0);
        for (auto& e : queued) e = -std::abs(e);
        break;
    }
  }
  // The event queue the PC models read is untouched by the hold: every event, in order.
  std::vector<int32_t> events;
  for (int i = 0; i < k.QueuedEvents(); i++) events.push_back(k.EventAt(i));
  EXPECT_EQ(events, queued);
}

INSTANTIATE_TEST_SUITE_P(Steps, KeyboardHold, ::testing::ValuesIn(Cases), [](const auto& Info) {
  std::string n;
  for (const char* p = Info.param.Name; *p; p++) n += std::isalnum(uint8_t(*p)) ? *p : '_';
  return n;
});

TEST(KeyboardHoldLimits, AGuestThatNeverReadsHoldsBackABoundedNumberOfChanges) {
  tKorvetKeyboard k;
  k.HoldUntilSeen = true;
  for (int i = 0; i < 2000; i++) {
    k.KeyDown('A' + i % 5, nullptr, 0, 0);
    k.KeyUp('A' + i % 5, nullptr, 0, 0);
    k.ClearEvents();  // as the Korvet's run loop does on its poll slices
  }
  EXPECT_LE(k.HeldBackChanges(), 2 * tKorvetKeyboard::QueueSize);
  for (int f = 0; f < 10000 && k.HeldBackChanges(); f++) k.FrameTick();
  EXPECT_EQ(k.HeldBackChanges(), 0);
  EXPECT_EQ(k.ReadKorvetMatrix(Row(0)), 0) << "every key let go in the end";
  for (int c = 0; c < tKorvetKeyboard::Cols; c++) EXPECT_EQ(k.ColumnCounters[0][c], 0) << c;
}

// The firmware at its prompt, with all of a line's keys pressed and released inside one
// event pump, as a fast typist's or a paste's keys reach the window in one frame.
class tBurstUI : public host::tUserInterface {
public:
  tComputer_I8080_Korvet* PC = nullptr;
  std::vector<qrun::tStroke> Strokes;
  int Frames = 0, TypeAt = 40, Limit = 120;
  void PumpEvents() override {
    if (++Frames == TypeAt)
      for (const qrun::tStroke& s : Strokes) {
        for (int32_t vk : s) PC->Keyboard->KeyDown(vk, nullptr, 0, 0);
        for (auto it = s.rbegin(); it != s.rend(); ++it) PC->Keyboard->KeyUp(*it, nullptr, 0, 0);
      }
    if (Frames >= Limit) PC->Stop();
  }
};

std::string PromptAfterBurst(bool Hold, const std::string& Keys) {
  tFlags settings;
  settings.Overclocking = 100;
  tFlags* before = Flags;
  Flags = &settings;
  auto pc = std::make_unique<tComputer_I8080_Korvet>();
  pc->SetCPUKind(0);
  pc->SetMachineType(0);
  pc->Synchronise = false;
  pc->Keyboard->HoldUntilSeen = Hold;
  tBurstUI ui;
  ui.PC = pc.get();
  EXPECT_EQ(qrun::KeyStrokes(Keys, ui.Strokes), "");
  host::tUserInterface* oldUI = &host::UI();
  host::SetUI(&ui);
  pc->RunSync(nullptr, 0, false);
  host::SetUI(oldUI);
  std::string row;
  if (auto* m = dynamic_cast<tMemory_Korvet64Kb*>(pc->GetMachine()))
    for (int c = 0; c < 64; c++) row += char(m->TextScreen[2 * (2 * 64 + c) + 1]);
  pc.reset();
  Flags = before;
  const size_t end = row.find_last_not_of(' ');
  return end == std::string::npos ? "" : row.substr(0, end + 1);
}

TEST(KeyboardHoldOnTheFirmware, EveryKeyOfABurstAppearsAtThePrompt) {
  // Upper case with Shift, a double letter, digits and punctuation, the Latin/Cyrillic
  // switch and a Cyrillic word.
  const std::string keys = "xY 1001,3 D0100 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ok";
  EXPECT_EQ(PromptAfterBurst(true, keys), "> xY 1001,3 D0100 \xF0\xD2\xC9\xD7\xC5\xD4 ok");
}

TEST(KeyboardHoldOnTheFirmware, WithoutTheHoldTheSameBurstIsLost) {
  // What the hold is for: the firmware never sees a key of the burst.
  EXPECT_EQ(PromptAfterBurst(false, "xY 1001"), ">");
}

}  // namespace
