#pragma once
// Host keys to the Windows virtual-key codes the keyboard model takes.
#include <cstdint>

namespace keymap {

// Virtual-key codes the window itself treats specially.
enum : uint8_t {
  VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
  VK_SNAPSHOT = 44, VK_DOWN = 40, VK_F11 = 122, VK_F12 = 123,
  VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163, VK_LMENU = 164,
  VK_RMENU = 165,
};

// The X11 keycode (the xcb platform's native scan code) of a key, turned into its
// virtual-key code; 0 when the keycode is not a key of a PC keyboard. Keypad keys give the
// digit codes when QtKey is a digit or the decimal point (Num Lock on), the navigation codes
// otherwise, as Windows does.
uint8_t ScanCodeToVK(uint32_t X11KeyCode, int QtKey);

// The Qt key (Qt::Key) with its modifiers (Qt::KeyboardModifiers as an int) turned into a
// virtual-key code; 0 when there is none. Used for events without a scan code (synthetic
// events, platforms other than xcb): left and right modifiers are not told apart there.
uint8_t QtKeyToVK(int QtKey, int Modifiers);

// Both paths: the scan code first when the platform's scan codes are X11 keycodes and the
// event carries one, the Qt key otherwise (and when the scan code is unknown).
uint8_t KeyEventToVK(int QtKey, uint32_t NativeScanCode, int Modifiers, bool X11ScanCodes);

}  // namespace keymap
