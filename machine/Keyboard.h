#pragma once
// The one keyboard of every emulated machine. It keeps two views of the same keys: the
// Korvet's 11 x 8 key matrix (which the Korvet, Spectrum and MSX models read as hardware),
// and a queue of key events (+VK press, -VK release) that the PC models turn into PC key
// words. Host keys arrive as Windows virtual-key codes; the shell maps its own key events
// to them. The on-screen keyboard picture shows the held keys and takes mouse clicks.
#include <cstdint>
#include <memory>

#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCanvas2D.h"

// Virtual-key codes of the host keys the model knows.
constexpr int32_t VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16,
                  VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27,
                  VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
                  VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_PRINT = 42,
                  VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46;
// '0'-'9' are 48-57 and 'A'-'Z' are 65-90, their characters' codes.
constexpr int32_t VK_NUMPAD0 = 96, VK_NUMPAD1 = 97, VK_NUMPAD2 = 98, VK_NUMPAD3 = 99,
                  VK_NUMPAD4 = 100, VK_NUMPAD5 = 101, VK_NUMPAD6 = 102, VK_NUMPAD7 = 103,
                  VK_NUMPAD8 = 104, VK_NUMPAD9 = 105, VK_MULTIPLY = 106, VK_ADD = 107,
                  VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111;
constexpr int32_t VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117,
                  VK_F7 = 118, VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122, VK_F12 = 123;
constexpr int32_t VK_NUMLOCK = 144, VK_SCROLL = 145, VK_LSHIFT = 160, VK_RSHIFT = 161,
                  VK_LCONTROL = 162, VK_RCONTROL = 163, VK_LMENU = 164, VK_RMENU = 165;
constexpr int32_t VK_OEM_1 = 186 /* ; */, VK_OEM_PLUS = 187 /* = */, VK_OEM_COMMA = 188,
                  VK_OEM_MINUS = 189, VK_OEM_PERIOD = 190, VK_OEM_2 = 191 /* / */,
                  VK_OEM_3 = 192 /* ` */, VK_OEM_4 = 219 /* [ */, VK_OEM_5 = 220 /* \ */,
                  VK_OEM_6 = 221 /* ] */, VK_OEM_7 = 222 /* ' */;

struct tKeyRecord {
  int32_t Left = 0, Top = 0;
  uint16_t Width = 0, Height = 0;  // a width of 0: no key at this place of the matrix
  uint8_t DownByKey = 0;           // held on the host keyboard
  uint8_t DownByMouse = 0;         // held with the mouse on the picture
};

struct tMatrixPos {
  int8_t Row = -1, Col = -1;
  bool Valid() const { return Row >= 0; }
  bool operator==(const tMatrixPos&) const = default;
};

class tKorvetKeyboard {
public:
  static constexpr int Rows = 11, Cols = 8;
  static constexpr int QueueSize = 255;
  // The Enter key (row 6, column 0) has a second rectangle on the picture.
  static constexpr int32_t EnterLeft2 = 347, EnterTop2 = 75, EnterRight2 = 375, EnterBottom2 = 100;

  tKorvetKeyboard();

  // Takes both pictures (all keys up, all keys down), which must be of equal size.
  bool SetPictures(std::unique_ptr<tPlxGDI32Bitmap> Up, std::unique_ptr<tPlxGDI32Bitmap> Down);
  // Draws the picture as shown (held keys pressed) at (X, Y), its background transparent.
  void Draw(TPlxCanvas2D* Canvas, int32_t X, int32_t Y);
  tMatrixPos KeyAt(int32_t X, int32_t Y) const;
  // Canvas may be nullptr: the picture is then only updated, not drawn.
  void KeyDown(int32_t VK, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  void KeyUp(int32_t VK, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  // X, Y on the picture. Mouse presses queue no events.
  void MouseDown(int32_t X, int32_t Y, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  void MouseUp(int32_t X, int32_t Y, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  // Lets go of every key (the window lost focus, a menu opened); queued presses become
  // releases.
  void ReleaseAll(TPlxCanvas2D* Canvas, int32_t X, int32_t Y);
  bool HasEvents() const { return EventCount > 0; }
  void ClearEvents() { EventCount = 0; }
  static tMatrixPos VKToMatrix(int32_t VK);
  // The oldest event as a PC BIOS key word (scan code high, character low; bit 15 for a
  // release). False, Key untouched, when the queue is empty or the key has no PC code;
  // the event is removed unless Peek. ShiftState: bit 0 Ctrl, 1 Alt, 2/3 Shift, 4 keypad
  // digits (Num Lock).
  bool GetPCKey(int32_t ShiftState, uint16_t& Key, bool Peek);
  // Offset = address - keyboard base in the Korvet's two keyboard pages. The keys the read
  // shows count as seen by the guest (see HoldUntilSeen).
  uint8_t ReadKorvetMatrix(uint32_t Offset);
  // A frame of the guest has passed (the run loop calls it at every frame end, before it
  // pumps the host's events): held-back key changes move on.
  void FrameTick();
  uint8_t ReadSpectrumPort(uint16_t Port) const;
  uint8_t ReadMSXRow(uint8_t Row) const;

  int32_t EventAt(int i) const { return Queue[i]; }
  int QueuedEvents() const { return EventCount; }
  const tPlxGDI32Bitmap* Composite() const { return CompositePicture.get(); }

  tKeyRecord Keys[Rows][Cols];
  // Held keys per column: rows 0-6, row 7, rows 8-10.
  uint8_t ColumnCounters[3][Cols] = {};
  bool LeftCtrlDown = false, RightCtrlDown = false;
  tMatrixPos MouseKey;
  uint8_t IrqLine = 255;
  // The window's host keys arrive in bursts, all of one frame's presses and releases inside
  // one event pump while the guest does not run; a firmware that reads its key matrix
  // would never see a key pressed and released in the same burst. With this set, on a
  // machine without a keyboard interrupt (IrqLine 255, the matrix machines), a host key's
  // change to the matrix waits until the guest has read the key's previous change, or a
  // few frames have passed without it; later changes wait behind it in order. The event
  // queue the PC models read is filled at once as before.
  bool HoldUntilSeen = false;
  // Frames a change waits at most for the guest to read it.
  static constexpr int MaxHoldFrames = 25;
  int HeldBackChanges() const { return PendingCount; }
  // No host change waits for the guest, and the guest has read the last one of every key
  // (or given it up for the frames it may wait).
  bool ChangesSeen() const;

private:
  void FillLayout();
  void Queue_(int32_t Entry);
  static int Group(int Row) { return Row < 7 ? 0 : Row == 7 ? 1 : 2; }
  bool Held(int R, int C) const { return Keys[R][C].DownByKey || Keys[R][C].DownByMouse; }
  bool Holding() const { return HoldUntilSeen && IrqLine >= 128; }
  // Applies a host key change to the matrix now, or queues it behind earlier ones.
  void HostChange(int32_t Entry, tMatrixPos P, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  void ApplyHostChange(int32_t Entry, tMatrixPos P, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  // Applies queued changes, oldest first, up to the first whose key the guest has not seen.
  void ApplyPending();
  void Press(tMatrixPos P, bool ByMouse, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  void Release(tMatrixPos P, bool ByMouse, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);
  // Copies the key's rectangle(s) from Source into the composite and onto Canvas.
  void ShowKey(tMatrixPos P, const tPlxGDI32Bitmap* Source, TPlxCanvas2D* Canvas, int32_t OffsetX,
               int32_t OffsetY);

  // A release may be queued past the size when its press waits unreleased in the queue, so
  // the queue can at most double.
  int32_t Queue[2 * QueueSize] = {};
  int EventCount = 0;
  // Host key changes held back from the matrix (+VK press, -VK release), oldest first, and
  // per key the frames its last change has waited unseen (0: the guest has seen it).
  int32_t Pending[2 * QueueSize] = {};
  int PendingCount = 0;
  uint8_t Unseen[Rows][Cols] = {};
  std::unique_ptr<tPlxGDI32Bitmap> UpPicture, DownPicture, CompositePicture;
};
