#include "machine/Keyboard.h"

void tKorvetKeyboard::VKToMatrix(int32_t VK, int32_t& Row, int32_t& Column) {
  Row = Column = -1;
  auto set = [&](int r, int c) { Row = r; Column = c; };
  if (VK >= 65 && VK <= 71) return set(0, VK - 64);
  if (VK >= 72 && VK <= 79) return set(1, VK - 72);
  if (VK >= 80 && VK <= 87) return set(2, VK - 80);
  if (VK >= 88 && VK <= 90) return set(3, VK - 88);
  if (VK >= 48 && VK <= 55) return set(4, VK - 48);
  if (VK >= 112 && VK <= 116) return set(10, VK - 112);
  if (VK >= 96 && VK <= 103) return set(8, VK - 96);
  switch (VK) {
    case 222: return set(0, 0);
    case 219: return set(3, 3);
    case 220: return set(3, 4);
    case 221: return set(3, 5);
    case 187: return set(3, 7);
    case 56: return set(5, 0);
    case 57: return set(5, 1);
    case 186: return set(5, 2);
    case 192: return set(5, 3);
    case 188: return set(5, 4);
    case 189: return set(5, 5);
    case 190: return set(5, 6);
    case 191: return set(5, 7);
    case 13: return set(6, 0);
    case 109: return set(6, 1);
    case 106: return set(6, 3);
    case 111: return set(6, 4);
    case 8: return set(6, 5);
    case 9: return set(6, 6);
    case 32: return set(6, 7);
    case 160: return set(7, 0);
    case 164: return set(7, 1);
    case 165: return set(7, 2);
    case 27: return set(7, 3);
    case 163: return set(7, 4);
    case 162: return set(7, 5);
    case 20: return set(7, 6);
    case 161: return set(7, 7);
    case 45: return set(8, 0);
    case 35: return set(8, 1);
    case 40: return set(8, 2);
    case 34: return set(8, 3);
    case 37: return set(8, 4);
    case 12: return set(8, 5);
    case 39: return set(8, 6);
    case 36: return set(8, 7);
    case 38: case 104: return set(9, 0);
    case 33: case 105: return set(9, 1);
    case 46: case 110: return set(9, 6);
    default: return;
  }
}

void tKorvetKeyboard::KeyDown(int32_t VK, TPlxCanvas2D*, int32_t, int32_t) {
  if (QueueCount < 255) {
    if (VK == 162) LeftCtrlDown = true;
    if (VK == 163) RightCtrlDown = true;
    Queue[QueueCount++] = VK;
  }
  int32_t r, c;
  VKToMatrix(VK, r, c);
  if (r >= 0) DownByKey[r][c] = true;
}

void tKorvetKeyboard::KeyUp(int32_t VK, TPlxCanvas2D*, int32_t, int32_t) {
  if (VK == 162) {
    if (!LeftCtrlDown) return;
    LeftCtrlDown = false;
  }
  if (VK == 163) {
    if (!RightCtrlDown) return;
    RightCtrlDown = false;
  }
  if (QueueCount < 255) Queue[QueueCount++] = -VK;
  int32_t r, c;
  VKToMatrix(VK, r, c);
  if (r >= 0) DownByKey[r][c] = false;
}

uint8_t tKorvetKeyboard::RowBits(int Row) const {
  uint8_t v = 0;
  for (int c = 0; c < 8; c++)
    if (DownByKey[Row][c] || DownByMouse[Row][c]) v |= uint8_t(1 << c);
  return v;
}

uint8_t tKorvetKeyboard::ReadKorvetMatrix(uint32_t Offset) const {
  if (Offset > 511) return 0;
  uint8_t v = 0;
  if (Offset < 256) {
    for (int r = 0; r < 8; r++)
      if (Offset & (1u << r)) v |= RowBits(r);
    return v;
  }
  for (int r = 0; r < 4; r++)
    if (Offset & (16u << r)) v |= uint8_t(RowBits(r) >> 1);
  for (int r = 0; r < 3; r++)
    if (Offset & (1u << r)) v |= RowBits(8 + r);
  return v;
}
