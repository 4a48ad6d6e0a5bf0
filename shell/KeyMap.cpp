#include "shell/KeyMap.h"

#include <Qt>

namespace keymap {

namespace {

// X11 keycodes of the xcb platform are the Linux evdev codes plus 8; the layout does not
// change them, so letters stay where they are under a Russian layout.
struct tScanEntry {
  uint8_t KeyCode;
  uint8_t VK;
  uint8_t NavVK;  // keypad keys: the code without Num Lock; 0 for other keys
};

const tScanEntry ScanTable[] = {
    {9, 27, 0},                                                            // Escape
    {10, '1', 0}, {11, '2', 0}, {12, '3', 0}, {13, '4', 0}, {14, '5', 0},
    {15, '6', 0}, {16, '7', 0}, {17, '8', 0}, {18, '9', 0}, {19, '0', 0},
    {20, 189, 0}, {21, 187, 0}, {22, 8, 0}, {23, 9, 0},                    // - = BackSpace Tab
    {24, 'Q', 0}, {25, 'W', 0}, {26, 'E', 0}, {27, 'R', 0}, {28, 'T', 0},
    {29, 'Y', 0}, {30, 'U', 0}, {31, 'I', 0}, {32, 'O', 0}, {33, 'P', 0},
    {34, 219, 0}, {35, 221, 0}, {36, 13, 0}, {37, VK_LCONTROL, 0},        // [ ] Return LCtrl
    {38, 'A', 0}, {39, 'S', 0}, {40, 'D', 0}, {41, 'F', 0}, {42, 'G', 0},
    {43, 'H', 0}, {44, 'J', 0}, {45, 'K', 0}, {46, 'L', 0},
    {47, 186, 0}, {48, 222, 0}, {49, 192, 0}, {50, VK_LSHIFT, 0}, {51, 220, 0},  // ; ' ` LShift \ .
    {52, 'Z', 0}, {53, 'X', 0}, {54, 'C', 0}, {55, 'V', 0}, {56, 'B', 0},
    {57, 'N', 0}, {58, 'M', 0},
    {59, 188, 0}, {60, 190, 0}, {61, 191, 0}, {62, VK_RSHIFT, 0},         // , . / RShift
    {63, 106, 0}, {64, VK_LMENU, 0}, {65, 32, 0}, {66, 20, 0},            // KP* LAlt Space Caps
    {67, 112, 0}, {68, 113, 0}, {69, 114, 0}, {70, 115, 0}, {71, 116, 0},  // F1-F5
    {72, 117, 0}, {73, 118, 0}, {74, 119, 0}, {75, 120, 0}, {76, 121, 0},  // F6-F10
    {77, 144, 0}, {78, 145, 0},                                            // NumLock ScrollLock
    {79, 103, 36}, {80, 104, 38}, {81, 105, 33}, {82, 109, 0},            // KP7 KP8 KP9 KP-
    {83, 100, 37}, {84, 101, VK_CLEAR}, {85, 102, 39}, {86, 107, 0},      // KP4 KP5 KP6 KP+
    {87, 97, 35}, {88, 98, 40}, {89, 99, 34}, {90, 96, 45}, {91, 110, 46},  // KP1 2 3 0 .
    {94, 226, 0}, {95, VK_F11, 0}, {96, VK_F12, 0},                       // <> F11 F12
    {104, 13, 0}, {105, VK_RCONTROL, 0}, {106, 111, 0}, {107, VK_SNAPSHOT, 0},  // KPEnter RCtrl KP/ Print
    {108, VK_RMENU, 0},                                                    // RAlt (AltGr)
    {110, 36, 0}, {111, 38, 0}, {112, 33, 0}, {113, 37, 0}, {114, 39, 0},  // Home Up PgUp Left Right
    {115, 35, 0}, {116, 40, 0}, {117, 34, 0}, {118, 45, 0}, {119, 46, 0},  // End Down PgDn Ins Del
    {127, 19, 0}, {133, 91, 0}, {134, 92, 0}, {135, 93, 0},               // Pause LWin RWin Menu
};

struct tQtEntry {
  int Key;
  uint8_t VK;
};

const tQtEntry QtTable[] = {
    {Qt::Key_Escape, 27}, {Qt::Key_Tab, 9}, {Qt::Key_Backtab, 9}, {Qt::Key_Backspace, 8},
    {Qt::Key_Return, 13}, {Qt::Key_Enter, 13}, {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
    {Qt::Key_Pause, 19}, {Qt::Key_Print, VK_SNAPSHOT}, {Qt::Key_SysReq, VK_SNAPSHOT},
    {Qt::Key_Clear, VK_CLEAR}, {Qt::Key_Home, 36}, {Qt::Key_End, 35}, {Qt::Key_Left, 37},
    {Qt::Key_Up, 38}, {Qt::Key_Right, 39}, {Qt::Key_Down, 40}, {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34}, {Qt::Key_Shift, VK_LSHIFT}, {Qt::Key_Control, VK_LCONTROL},
    {Qt::Key_Alt, VK_LMENU}, {Qt::Key_AltGr, VK_RMENU}, {Qt::Key_Meta, 91},
    {Qt::Key_Super_L, 91}, {Qt::Key_Super_R, 92}, {Qt::Key_Menu, 93},
    {Qt::Key_CapsLock, 20}, {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
    {Qt::Key_Space, 32},
    // Punctuation on the US layout, shifted or not, gives the key it sits on.
    {Qt::Key_Minus, 189}, {Qt::Key_Underscore, 189}, {Qt::Key_Equal, 187}, {Qt::Key_Plus, 187},
    {Qt::Key_BracketLeft, 219}, {Qt::Key_BraceLeft, 219}, {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221}, {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},
    {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222}, {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192}, {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},
    {Qt::Key_Comma, 188}, {Qt::Key_Less, 188}, {Qt::Key_Period, 190}, {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191}, {Qt::Key_Question, 191},
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// Keypad keys by Qt key, when the event says it came from the keypad.
const tQtEntry QtKeypadTable[] = {
    {Qt::Key_0, 96}, {Qt::Key_1, 97}, {Qt::Key_2, 98}, {Qt::Key_3, 99}, {Qt::Key_4, 100},
    {Qt::Key_5, 101}, {Qt::Key_6, 102}, {Qt::Key_7, 103}, {Qt::Key_8, 104}, {Qt::Key_9, 105},
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109}, {Qt::Key_Period, 110},
    {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
};

// Cyrillic letters (as Qt reports them under a Russian layout) to the Latin key they share.
const char16_t CyrillicKeys[] = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
const uint8_t CyrillicVK[] = {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 219, 221,
                              'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 186, 222,
                              'Z', 'X', 'C', 'V', 'B', 'N', 'M', 188, 190, 192};
static_assert(sizeof(CyrillicVK) == sizeof(CyrillicKeys) / sizeof(CyrillicKeys[0]) - 1);

bool IsNumLockKey(int QtKey) {
  return (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || QtKey == Qt::Key_Period ||
         QtKey == Qt::Key_Comma;
}

}  // namespace

uint8_t ScanCodeToVK(uint32_t X11KeyCode, int QtKey) {
  for (const tScanEntry& e : ScanTable) {
    if (e.KeyCode != X11KeyCode) continue;
    if (e.NavVK != 0 && !IsNumLockKey(QtKey)) return e.NavVK;
    return e.VK;
  }
  return 0;
}

uint8_t QtKeyToVK(int QtKey, int Modifiers) {
  if (Modifiers & Qt::KeypadModifier) {
    for (const tQtEntry& e : QtKeypadTable)
      if (e.Key == QtKey) return e.VK;
  }
  if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
    return uint8_t(QtKey);  // Qt's codes of letters and digits are the virtual-key codes
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return uint8_t(112 + (QtKey - Qt::Key_F1));
  for (const tQtEntry& e : QtTable)
    if (e.Key == QtKey) return e.VK;
  for (size_t i = 0; i < sizeof(CyrillicVK); i++) {
    if (QtKey == int(CyrillicKeys[i])) return CyrillicVK[i];
  }
  return 0;
}

uint8_t KeyEventToVK(int QtKey, uint32_t NativeScanCode, int Modifiers, bool X11ScanCodes) {
  if (X11ScanCodes && NativeScanCode != 0) {
    uint8_t vk = ScanCodeToVK(NativeScanCode, QtKey);
    if (vk != 0) return vk;
  }
  return QtKeyToVK(QtKey, Modifiers);
}

}  // namespace keymap
