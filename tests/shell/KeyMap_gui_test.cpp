// Host keys to virtual-key codes: the X11 keycode path and the Qt key path.
#include <Qt>

#include "ShellTestSupport.h"
#include "shell/KeyMap.h"

namespace {

struct tKeyCase {
  int QtKey;
  uint32_t ScanCode;
  int Modifiers;
  bool X11;
  uint8_t VK;
  const char* What;
};

const tKeyCase Cases[] = {
    // scan codes tell left from right
    {Qt::Key_Shift, 50, Qt::ShiftModifier, true, 160, "left Shift"},
    {Qt::Key_Shift, 62, Qt::ShiftModifier, true, 161, "right Shift"},
    {Qt::Key_Control, 37, Qt::ControlModifier, true, 162, "left Ctrl"},
    {Qt::Key_Control, 105, Qt::ControlModifier, true, 163, "right Ctrl"},
    {Qt::Key_Alt, 64, Qt::AltModifier, true, 164, "left Alt"},
    {Qt::Key_AltGr, 108, 0, true, 165, "right Alt"},
    // letters stay right under a Russian layout
    {0x0424 /* Ф */, 38, 0, true, 'A', "Russian layout A"},
    {0x0419 /* Й */, 24, 0, true, 'Q', "Russian layout Q"},
    {Qt::Key_A, 38, 0, true, 'A', "A"},
    {Qt::Key_Tab, 23, 0, true, 9, "Tab"},
    {Qt::Key_Backtab, 23, Qt::ShiftModifier, true, 9, "Shift+Tab"},
    {Qt::Key_Return, 36, 0, true, 13, "Return"},
    {Qt::Key_Enter, 104, Qt::KeypadModifier, true, 13, "keypad Enter"},
    {Qt::Key_F11, 95, 0, true, 122, "F11"},
    {Qt::Key_Print, 107, 0, true, 44, "Print Screen"},
    // keypad by Num Lock
    {Qt::Key_5, 84, Qt::KeypadModifier, true, 101, "keypad 5, Num Lock on"},
    {Qt::Key_Clear, 84, Qt::KeypadModifier, true, 12, "keypad 5, Num Lock off"},
    {Qt::Key_Down, 88, Qt::KeypadModifier, true, 40, "keypad 2, Num Lock off"},
    {Qt::Key_Down, 116, 0, true, 40, "Down"},
    {Qt::Key_Period, 91, Qt::KeypadModifier, true, 110, "keypad point"},
    {Qt::Key_Delete, 91, Qt::KeypadModifier, true, 46, "keypad Del"},
    // no scan code: the Qt key decides
    {Qt::Key_Shift, 0, Qt::ShiftModifier, true, 160, "synthetic Shift"},
    {Qt::Key_Z, 0, 0, true, 'Z', "synthetic Z"},
    {Qt::Key_Exclam, 0, Qt::ShiftModifier, true, '1', "synthetic !"},
    {0x042F /* Я */, 0, 0, false, 'Z', "Russian Z without scan code"},
    {Qt::Key_F1, 0, 0, false, 112, "F1"},
    {Qt::Key_Minus, 0, 0, false, 189, "minus"},
    {Qt::Key_Asterisk, 0, Qt::KeypadModifier, false, 106, "keypad *"},
    {Qt::Key_5, 0, Qt::KeypadModifier, false, 101, "keypad 5"},
    {Qt::Key_Clear, 0, Qt::KeypadModifier, false, 12, "keypad clear"},
    // scan codes of another platform are not X11 keycodes
    {Qt::Key_B, 38, 0, false, 'B', "not xcb"},
    // unknown scan code falls back to the Qt key
    {Qt::Key_C, 250, 0, true, 'C', "unknown keycode"},
    {Qt::Key_VolumeUp, 123, 0, true, 0, "no PC key"},
};

TEST(KeyMap, BothPathsGiveTheVirtualKey) {
  for (const tKeyCase& c : Cases)
    EXPECT_EQ(int(keymap::KeyEventToVK(c.QtKey, c.ScanCode, c.Modifiers, c.X11)), int(c.VK)) << c.What;
}

TEST(KeyMap, EveryLetterAndDigitKeycode) {
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const uint32_t first[] = {24, 38, 52};
  for (int r = 0; r < 3; r++)
    for (int i = 0; rows[r][i]; i++)
      EXPECT_EQ(keymap::ScanCodeToVK(first[r] + i, 0), uint8_t(rows[r][i])) << rows[r][i];
  for (int d = 1; d <= 10; d++) EXPECT_EQ(keymap::ScanCodeToVK(9 + d, 0), uint8_t('0' + d % 10));
}

}  // namespace
