#pragma once
// The keyboard of every emulated machine: the Korvet key matrix (11 rows of 8 columns) and a
// queue of key events. (A reduced model: no key pictures, host keys only.)
#include <cstdint>

class TPlxCanvas2D;

class tKorvetKeyboard {
public:
  tKorvetKeyboard() = default;

  void KeyDown(int32_t VK, TPlxCanvas2D* Canvas = nullptr, int32_t OffsetX = 0, int32_t OffsetY = 0);
  void KeyUp(int32_t VK, TPlxCanvas2D* Canvas = nullptr, int32_t OffsetX = 0, int32_t OffsetY = 0);
  bool HasEvents() const { return QueueCount > 0; }
  void ClearEvents() { QueueCount = 0; }
  // Row and column of a host key, (-1, -1) when it has none.
  static void VKToMatrix(int32_t VK, int32_t& Row, int32_t& Column);
  uint8_t ReadKorvetMatrix(uint32_t Offset) const;

  uint8_t IrqLine = 255;
  bool DownByKey[11][8] = {};
  bool DownByMouse[11][8] = {};
  int32_t Queue[255] = {};
  uint8_t QueueCount = 0;
  bool LeftCtrlDown = false, RightCtrlDown = false;

private:
  uint8_t RowBits(int Row) const;
};
