/*
 * Turns host key codes and mouse clicks into key state that each emulated machine reads in its own
 * form. KeyDown and KeyUp feed two separate paths: a signed event queue that GetPCKey drains
 * through lookup tables, and Keys, which changes by way of HostChange, Press and Release and is
 * what the matrix and port reads look at. Under HoldUntilSeen a Korvet matrix read clears Unseen
 * marks and the next FrameTick lets waiting changes through, so FrameTick must run once per guest
 * frame. Mouse clicks reach Keys and the picture but not the queue. Key state works without any
 * pictures; SetPictures only makes it visible.
 */
#include "machine/Keyboard.h"

#include <algorithm>
#include <cstring>

namespace {

// A key on the picture: its matrix place and rectangle.
struct tLayoutKey {
  // Used unchecked as indexes into Keys, so Row must stay in 0-10 and Col in 0-7.
  int8_t Row, Col;
  int16_t Left, Top, Width, Height;
};

// The on-screen keyboard, a ЙЦУКЕН board as the Korvet has (Latin letters paired with the
// Cyrillic ones of the KOI-7 code), with a small keypad on the right. One key unit is 25
// pixels; the picture is 465 x 150. KeyboardPicture.cpp draws the same rectangles.
constexpr int16_t U = 25;
// The order of entries does not matter, but a matrix place may appear only once, since a later
// entry would overwrite the rectangle of an earlier one. Places left out, such as (6, 2), keep a
// width of 0 and cannot be clicked. The lower part of Enter is not here because a place holds one
// rectangle; KeyAt and ShowKey add it from the Enter constants.
const tLayoutKey kLayout[] = {
    // top row: Esc and F1-F5
    {7, 3, 0, 0, U, U}, {10, 0, 40, 0, 30, U}, {10, 1, 70, 0, 30, U}, {10, 2, 100, 0, 30, U},
    {10, 3, 130, 0, 30, U}, {10, 4, 160, 0, 30, U},
    // digits: ;+ 1-9 0 -= :* and Backspace
    {5, 3, 0, 25, U, U}, {4, 1, 25, 25, U, U}, {4, 2, 50, 25, U, U}, {4, 3, 75, 25, U, U},
    {4, 4, 100, 25, U, U}, {4, 5, 125, 25, U, U}, {4, 6, 150, 25, U, U}, {4, 7, 175, 25, U, U},
    {5, 0, 200, 25, U, U}, {5, 1, 225, 25, U, U}, {4, 0, 250, 25, U, U}, {5, 5, 275, 25, U, U},
    {5, 2, 300, 25, U, U}, {6, 5, 325, 25, 50, U},
    // Tab, J C U K E N G [ ] Z H _, Enter
    {6, 6, 0, 50, 35, U}, {1, 2, 35, 50, U, U}, {0, 3, 60, 50, U, U}, {2, 5, 85, 50, U, U},
    {1, 3, 110, 50, U, U}, {0, 5, 135, 50, U, U}, {1, 6, 160, 50, U, U}, {0, 7, 185, 50, U, U},
    {3, 3, 210, 50, U, U}, {3, 5, 235, 50, U, U}, {3, 2, 260, 50, U, U}, {1, 0, 285, 50, U, U},
    {3, 7, 310, 50, U, U}, {6, 0, 335, 50, 40, U},
    // Ctrl, F Y W A P R O L D V \, .>  (Enter's lower part follows at 347)
    {7, 5, 0, 75, 47, U}, {0, 6, 47, 75, U, U}, {3, 1, 72, 75, U, U}, {2, 7, 97, 75, U, U},
    {0, 1, 122, 75, U, U}, {2, 0, 147, 75, U, U}, {2, 2, 172, 75, U, U}, {1, 7, 197, 75, U, U},
    {1, 4, 222, 75, U, U}, {0, 4, 247, 75, U, U}, {2, 6, 272, 75, U, U}, {3, 4, 297, 75, U, U},
    {5, 6, 322, 75, U, U},
    // Shift, Q ^ S M I T X B @ ,< /?, Shift
    {7, 0, 0, 100, 47, U}, {2, 1, 47, 100, U, U}, {3, 6, 72, 100, U, U}, {2, 3, 97, 100, U, U},
    {1, 5, 122, 100, U, U}, {1, 1, 147, 100, U, U}, {2, 4, 172, 100, U, U}, {3, 0, 197, 100, U, U},
    {0, 2, 222, 100, U, U}, {0, 0, 247, 100, U, U}, {5, 4, 272, 100, U, U}, {5, 7, 297, 100, U, U},
    {7, 7, 322, 100, 53, U},
    // Caps (РУС/ЛАТ), Alt, Space, Alt, Ctrl
    {7, 6, 0, 125, 47, U}, {7, 1, 47, 125, 38, U}, {6, 7, 85, 125, 200, U}, {7, 2, 285, 125, 37, U},
    {7, 4, 322, 125, 53, U},
    // keypad
    {6, 4, 390, 0, U, U}, {6, 3, 415, 0, U, U}, {6, 1, 440, 0, U, U},
    {8, 7, 390, 25, U, U}, {9, 0, 415, 25, U, U}, {9, 1, 440, 25, U, U},
    {8, 4, 390, 50, U, U}, {8, 5, 415, 50, U, U}, {8, 6, 440, 50, U, U},
    {8, 1, 390, 75, U, U}, {8, 2, 415, 75, U, U}, {8, 3, 440, 75, U, U},
    {8, 0, 390, 100, 50, U}, {9, 6, 440, 100, U, U},
};

// The words of one host key in one shift state, scan code in the high byte and character in the
// low one. VK 65 in the normal table gives 0x1E61: scan code 0x1E, character 0x61, a small a.
struct tPCKeyEntry {
  uint8_t VK;
  uint16_t Word;     // with keypad digits off
  uint16_t NumWord;  // with keypad digits on (bit 4 of the shift state)
};

// This table also decides which keys exist for a PC: GetPCKey looks here first and gives up on a
// code it does not find, even if another table has it. F11 (122) is absent and so yields nothing.
// A new PC key therefore needs an entry here before any shifted one.
const tPCKeyEntry kNormalTable[] = {
    {8, 0x0E08, 0x0E08}, {9, 0x0F09, 0x0F09}, {13, 0x1C0D, 0x1C0D}, {19, 0x5400, 0x5400}, {20, 0x3A00, 0x3A00},
    {27, 0x011B, 0x011B}, {32, 0x3920, 0x3920}, {33, 0x4900, 0x4939}, {34, 0x5100, 0x5133}, {35, 0x4F00, 0x4F31},
    {36, 0x4700, 0x4737}, {37, 0x4B00, 0x4B34}, {38, 0x4800, 0x4838}, {39, 0x4D00, 0x4D36}, {40, 0x5000, 0x5032},
    {42, 0x372A, 0x372A}, {45, 0x5200, 0x5230}, {46, 0x5300, 0x5300}, {48, 0x0B30, 0x0B30}, {49, 0x0231, 0x0231},
    {50, 0x0332, 0x0332}, {51, 0x0433, 0x0433}, {52, 0x0534, 0x0534}, {53, 0x0635, 0x0635}, {54, 0x0736, 0x0736},
    {55, 0x0837, 0x0837}, {56, 0x0938, 0x0938}, {57, 0x0A39, 0x0A39}, {65, 0x1E61, 0x1E61}, {66, 0x3062, 0x3062},
    {67, 0x2E63, 0x2E63}, {68, 0x2064, 0x2064}, {69, 0x1265, 0x1265}, {70, 0x2166, 0x2166}, {71, 0x2267, 0x2267},
    {72, 0x2368, 0x2368}, {73, 0x1769, 0x1769}, {74, 0x246A, 0x246A}, {75, 0x256B, 0x256B}, {76, 0x266C, 0x266C},
    {77, 0x326D, 0x326D}, {78, 0x316E, 0x316E}, {79, 0x186F, 0x186F}, {80, 0x1970, 0x1970}, {81, 0x1071, 0x1071},
    {82, 0x1372, 0x1372}, {83, 0x1F73, 0x1F73}, {84, 0x1474, 0x1474}, {85, 0x1675, 0x1675}, {86, 0x2F76, 0x2F76},
    {87, 0x1177, 0x1177}, {88, 0x2D78, 0x2D78}, {89, 0x1579, 0x1579}, {90, 0x2C7A, 0x2C7A}, {96, 0x5200, 0x5230},
    {97, 0x4F00, 0x4F31}, {98, 0x5000, 0x5032}, {99, 0x5100, 0x5133}, {100, 0x4B00, 0x4B34}, {101, 0x4C00, 0x4C35},
    {102, 0x4D00, 0x4D36}, {103, 0x4700, 0x4737}, {104, 0x4800, 0x4838}, {105, 0x4900, 0x4939}, {107, 0x4E2B, 0x4E2B},
    {109, 0x4A2D, 0x4A2D}, {110, 0x5300, 0x5300}, {112, 0x3B00, 0x3B00}, {113, 0x3C00, 0x3C00}, {114, 0x3D00, 0x3D00},
    {115, 0x3E00, 0x3E00}, {116, 0x3F00, 0x3F00}, {117, 0x4000, 0x4000}, {118, 0x4100, 0x4100}, {119, 0x4200, 0x4200},
    {120, 0x4300, 0x4300}, {121, 0x4400, 0x4400}, {144, 0x4500, 0x4500}, {145, 0x4600, 0x4600}, {160, 0x2A00, 0x2A00},
    {161, 0x3600, 0x3600}, {162, 0x1D00, 0x1D00}, {163, 0x1DE0, 0x1DE0}, {164, 0x3800, 0x3800}, {165, 0x38E0, 0x38E0},
    {186, 0x273B, 0x273B}, {187, 0x0D3D, 0x0D3D}, {188, 0x332C, 0x332C}, {189, 0x0C2D, 0x0C2D}, {190, 0x342E, 0x342E},
    {191, 0x352F, 0x352F}, {192, 0x2960, 0x2960}, {219, 0x1A5B, 0x1A5B}, {220, 0x2B5C, 0x2B5C}, {221, 0x1B5D, 0x1B5D},
    {222, 0x2827, 0x2827},
};
// The two words are equal in every entry, so Num Lock changes nothing here: keypad 1 (97) gives
// 0x4F31 either way. A key without an entry, such as Caps Lock (20), keeps its normal word.
const tPCKeyEntry kShiftedTable[] = {
    {8, 0x0E08, 0x0E08}, {9, 0x0F00, 0x0F00}, {13, 0x1C0D, 0x1C0D}, {27, 0x011B, 0x011B}, {32, 0x3920, 0x3920},
    {33, 0x4939, 0x4939}, {34, 0x5133, 0x5133}, {35, 0x4F31, 0x4F31}, {36, 0x4737, 0x4737}, {37, 0x4B34, 0x4B34},
    {38, 0x4838, 0x4838}, {39, 0x4D36, 0x4D36}, {40, 0x5032, 0x5032}, {45, 0x5230, 0x5230}, {46, 0x532E, 0x532E},
    {48, 0x0B29, 0x0B29}, {49, 0x0221, 0x0221}, {50, 0x0340, 0x0340}, {51, 0x0423, 0x0423}, {52, 0x0524, 0x0524},
    {53, 0x0625, 0x0625}, {54, 0x075E, 0x075E}, {55, 0x0826, 0x0826}, {56, 0x092A, 0x092A}, {57, 0x0A28, 0x0A28},
    {65, 0x1E41, 0x1E41}, {66, 0x3042, 0x3042}, {67, 0x2E43, 0x2E43}, {68, 0x2044, 0x2044}, {69, 0x1245, 0x1245},
    {70, 0x2146, 0x2146}, {71, 0x2247, 0x2247}, {72, 0x2348, 0x2348}, {73, 0x1749, 0x1749}, {74, 0x244A, 0x244A},
    {75, 0x254B, 0x254B}, {76, 0x264C, 0x264C}, {77, 0x324D, 0x324D}, {78, 0x314E, 0x314E}, {79, 0x184F, 0x184F},
    {80, 0x1950, 0x1950}, {81, 0x1051, 0x1051}, {82, 0x1352, 0x1352}, {83, 0x1F53, 0x1F53}, {84, 0x1454, 0x1454},
    {85, 0x1655, 0x1655}, {86, 0x2F56, 0x2F56}, {87, 0x1157, 0x1157}, {88, 0x2D58, 0x2D58}, {89, 0x1559, 0x1559},
    {90, 0x2C5A, 0x2C5A}, {96, 0x5230, 0x5230}, {97, 0x4F31, 0x4F31}, {98, 0x5032, 0x5032}, {99, 0x5133, 0x5133},
    {100, 0x4B34, 0x4B34}, {101, 0x4C35, 0x4C35}, {102, 0x4D36, 0x4D36}, {103, 0x4737, 0x4737}, {104, 0x4838, 0x4838},
    {105, 0x4939, 0x4939}, {107, 0x4E2B, 0x4E2B}, {109, 0x4A2D, 0x4A2D}, {110, 0x532E, 0x532E}, {112, 0x5400, 0x5400},
    {113, 0x5500, 0x5500}, {114, 0x5600, 0x5600}, {115, 0x5700, 0x5700}, {116, 0x5800, 0x5800}, {117, 0x5900, 0x5900},
    {118, 0x5A00, 0x5A00}, {119, 0x5B00, 0x5B00}, {120, 0x5C00, 0x5C00}, {121, 0x5D00, 0x5D00}, {186, 0x273A, 0x273A},
    {187, 0x0D2B, 0x0D2B}, {188, 0x333C, 0x333C}, {189, 0x0C5F, 0x0C5F}, {190, 0x343E, 0x343E}, {191, 0x353F, 0x353F},
    {192, 0x297E, 0x297E}, {219, 0x1A7B, 0x1A7B}, {220, 0x2B7C, 0x2B7C}, {221, 0x1B7D, 0x1B7D}, {222, 0x2822, 0x2822},
};
// Letters keep their scan code and get the control characters 1 to 26: A is 0x1E01, Z is 0x2C1A.
// Only keys that Ctrl alters need a place; the digit 1 has none and stays 0x0231.
const tPCKeyEntry kCtrlTable[] = {
    {8, 0x0E7F, 0x0E7F}, {13, 0x1C0A, 0x1C0A}, {27, 0x011B, 0x011B}, {32, 0x3920, 0x3920}, {50, 0x0300, 0x0300},
    {54, 0x071E, 0x071E}, {65, 0x1E01, 0x1E01}, {66, 0x3002, 0x3002}, {67, 0x2E03, 0x2E03}, {68, 0x2004, 0x2004},
    {69, 0x1205, 0x1205}, {70, 0x2106, 0x2106}, {71, 0x2207, 0x2207}, {72, 0x2308, 0x2308}, {73, 0x1709, 0x1709},
    {74, 0x240A, 0x240A}, {75, 0x250B, 0x250B}, {76, 0x260C, 0x260C}, {77, 0x320D, 0x320D}, {78, 0x310E, 0x310E},
    {79, 0x180F, 0x180F}, {80, 0x1910, 0x1910}, {81, 0x1011, 0x1011}, {82, 0x1312, 0x1312}, {83, 0x1F13, 0x1F13},
    {84, 0x1414, 0x1414}, {85, 0x1615, 0x1615}, {86, 0x2F16, 0x2F16}, {87, 0x1117, 0x1117}, {88, 0x2D18, 0x2D18},
    {89, 0x1519, 0x1519}, {90, 0x2C1A, 0x2C1A}, {97, 0x7500, 0x7531}, {99, 0x7600, 0x7633}, {100, 0x7300, 0x7334},
    {102, 0x7400, 0x7436}, {103, 0x7700, 0x7737}, {105, 0x8400, 0x8439}, {112, 0x5E00, 0x5E00}, {113, 0x5F00, 0x5F00},
    {114, 0x6000, 0x6000}, {115, 0x6100, 0x6100}, {116, 0x6200, 0x6200}, {117, 0x6300, 0x6300}, {118, 0x6400, 0x6400},
    {119, 0x6500, 0x6500}, {120, 0x6600, 0x6600}, {121, 0x6700, 0x6700}, {189, 0x0C1F, 0x0C1F}, {219, 0x1A1B, 0x1A1B},
    {220, 0x2B1C, 0x2B1C}, {221, 0x1B1D, 0x1B1D},
};
// Except for Space, the character byte is 0 throughout, so a program has to tell these keys apart
// by scan code: Alt+A is 0x1E00.
const tPCKeyEntry kAltTable[] = {
    {32, 0x3920, 0x3920}, {48, 0x8100, 0x8100}, {49, 0x7800, 0x7800}, {50, 0x7900, 0x7900}, {51, 0x7A00, 0x7A00},
    {52, 0x7B00, 0x7B00}, {53, 0x7C00, 0x7C00}, {54, 0x7D00, 0x7D00}, {55, 0x7E00, 0x7E00}, {56, 0x7F00, 0x7F00},
    {57, 0x8000, 0x8000}, {65, 0x1E00, 0x1E00}, {66, 0x3000, 0x3000}, {67, 0x2E00, 0x2E00}, {68, 0x2000, 0x2000},
    {69, 0x1200, 0x1200}, {70, 0x2100, 0x2100}, {71, 0x2200, 0x2200}, {72, 0x2300, 0x2300}, {73, 0x1700, 0x1700},
    {74, 0x2400, 0x2400}, {75, 0x2500, 0x2500}, {76, 0x2600, 0x2600}, {77, 0x3200, 0x3200}, {78, 0x3100, 0x3100},
    {79, 0x1800, 0x1800}, {80, 0x1900, 0x1900}, {81, 0x1000, 0x1000}, {82, 0x1300, 0x1300}, {83, 0x1F00, 0x1F00},
    {84, 0x1400, 0x1400}, {85, 0x1600, 0x1600}, {86, 0x2F00, 0x2F00}, {87, 0x1100, 0x1100}, {88, 0x2D00, 0x2D00},
    {89, 0x1500, 0x1500}, {90, 0x2C00, 0x2C00}, {112, 0x6800, 0x6800}, {113, 0x6900, 0x6900}, {114, 0x6A00, 0x6A00},
    {115, 0x6B00, 0x6B00}, {116, 0x6C00, 0x6C00}, {117, 0x6D00, 0x6D00}, {118, 0x6E00, 0x6E00}, {119, 0x6F00, 0x6F00},
    {120, 0x7000, 0x7000}, {121, 0x7100, 0x7100}, {187, 0x8300, 0x8300}, {189, 0x8200, 0x8200},
};


// A linear search, so the tables need no sorting; of two entries with the same code the first
// would win. Returns nullptr when the code is absent, which callers use to fall back or give up.
const tPCKeyEntry* Find(const tPCKeyEntry* T, size_t N, int32_t VK) {
  for (size_t i = 0; i < N; ++i)
    if (T[i].VK == VK) return &T[i];
  return nullptr;
}

// Takes the entry count from the array type, so a table can grow without a separate length to keep
// in step.
template <size_t N>
const tPCKeyEntry* Find(const tPCKeyEntry (&T)[N], int32_t VK) {
  return Find(T, N, VK);
}

}  // namespace

tKorvetKeyboard::tKorvetKeyboard() { FillLayout(); }

// Resets every record before filling in the rectangles, so the hold flags are cleared too. It does
// not touch ColumnCounters, which would disagree with the flags if this ran while keys were held.
void tKorvetKeyboard::FillLayout() {
  for (auto& row : Keys)
    for (auto& k : row) k = tKeyRecord{};
  for (const auto& l : kLayout) {
    tKeyRecord& k = Keys[l.Row][l.Col];
    k.Left = l.Left;
    k.Top = l.Top;
    k.Width = uint16_t(l.Width);
    k.Height = uint16_t(l.Height);
  }
}

bool tKorvetKeyboard::SetPictures(std::unique_ptr<tPlxGDI32Bitmap> Up,
                                  std::unique_ptr<tPlxGDI32Bitmap> Down) {
  // The old pictures go first, so a failed call leaves the keyboard with no picture rather than
  // the previous one. Draw and ShowKey then return without painting.
  UpPicture.reset();
  DownPicture.reset();
  CompositePicture.reset();
  if (!Up || !Down || Up->Empty || Up->Width != Down->Width || Up->Height != Down->Height)
    return false;
  // The composite is a separate copy because ShowKey patches single keys into it, while the two
  // source pictures must stay whole to be copied from again.
  auto composite = std::make_unique<tPlxGDI32Bitmap>();
  if (!composite->AssignFrom(Up.get(), false)) return false;
  UpPicture = std::move(Up);
  DownPicture = std::move(Down);
  CompositePicture = std::move(composite);
  return true;
}

namespace {
// Copies a rectangle of picture pixels (top-down coordinates) onto a drawing target,
// skipping pixels of the transparent colour when Transparent.
void CopyRect(const tPlxDC& From, int32_t L, int32_t T, int32_t W, int32_t H, const tPlxDC& To,
              int32_t X, int32_t Y, bool Transparent, uint32_t Key) {
  // Clipping is done per pixel against both surfaces, so a rectangle may lie partly or wholly
  // outside either one, and negative offsets are allowed.
  if (!From.Valid() || !To.Valid()) return;
  TRect b = To.Bounds();
  for (int32_t y = 0; y < H; ++y) {
    int32_t sy = T + y, dy = Y + y;
    if (sy < 0 || sy >= From.Height || dy < b.Top || dy >= b.Bottom) continue;
    const uint32_t* s = From.Row(sy);
    uint32_t* d = To.Row(dy);
    for (int32_t x = 0; x < W; ++x) {
      int32_t sx = L + x, dx = X + x;
      if (sx < 0 || sx >= From.Width || dx < b.Left || dx >= b.Right) continue;
      // The top byte is dropped so that it cannot spoil the comparison with Key, which the caller
      // has masked in the same way.
      uint32_t c = s[sx] & 0xFFFFFF;
      if (Transparent && c == Key) continue;
      d[dx] = c;
    }
  }
}

// Draws through the canvas, opening a drawing of its own when none is going on.
template <class F>
void OnCanvas(TPlxCanvas2D* Canvas, F Paint) {
  if (!Canvas) return;
  // A drawing begun by the caller is used but left open, since ending it here would cut off the
  // rest of the caller's painting. Only a drawing begun here is ended, even when no DC could be
  // had.
  bool own = !Canvas->Drawing;
  if (own && !Canvas->BeginDraw(true)) return;
  if (tPlxDC* dc = Canvas->GetDC()) Paint(*dc);
  if (own) Canvas->EndDraw();
}
}  // namespace

void tKorvetKeyboard::Draw(TPlxCanvas2D* Canvas, int32_t X, int32_t Y) {
  // The test for an empty picture must come first, because the colour key is read from the last
  // row below.
  if (!CompositePicture || CompositePicture->Empty) return;
  tPlxDC pic = CompositePicture->GetDC();
  // Automatic transparency: the colour of the bottom-left pixel is the background.
  uint32_t key = pic.Row(pic.Height - 1)[0] & 0xFFFFFF;
  OnCanvas(Canvas, [&](const tPlxDC& dc) {
    CopyRect(pic, 0, 0, pic.Width, pic.Height, dc, X, Y, true, key);
  });
}

tMatrixPos tKorvetKeyboard::KeyAt(int32_t X, int32_t Y) const {
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Cols; ++c) {
      const tKeyRecord& k = Keys[r][c];
      // All four edges are excluded: Esc, at (0, 0) and 25 pixels wide, takes X and Y from 1 to
      // 24, and the line shared by two neighbours belongs to neither.
      if (k.Width && k.Left < X && X < k.Left + k.Width && k.Top < Y && Y < k.Top + k.Height)
        return {int8_t(r), int8_t(c)};
    }
  // Here the top edge is included (Y from 75), which closes the seam with the upper part of Enter,
  // whose own test ends at Y 74.
  if (EnterLeft2 < X && X < EnterRight2 && EnterTop2 - 1 < Y && Y < EnterBottom2) return {6, 0};
  return {};
}

// The composite is updated first and the canvas is painted from it. With no canvas the change is
// still kept, and a later Draw shows it.
void tKorvetKeyboard::ShowKey(tMatrixPos P, const tPlxGDI32Bitmap* Source, TPlxCanvas2D* Canvas,
                              int32_t OffsetX, int32_t OffsetY) {
  if (!Source || !CompositePicture || CompositePicture->Empty) return;
  tPlxDC from = const_cast<tPlxGDI32Bitmap*>(Source)->GetDC();
  tPlxDC comp = CompositePicture->GetDC();
  const tKeyRecord& k = Keys[P.Row][P.Col];
  struct { int32_t L, T, W, H; } rects[2] = {{k.Left, k.Top, k.Width, k.Height}, {0, 0, 0, 0}};
  int n = 1;
  // Enter is the one key with two rectangles, and both must change together or half of it would
  // look pressed.
  if (P.Row == 6 && P.Col == 0)
    rects[n++] = {EnterLeft2, EnterTop2, EnterRight2 - EnterLeft2, EnterBottom2 - EnterTop2};
  for (int i = 0; i < n; ++i)
    CopyRect(from, rects[i].L, rects[i].T, rects[i].W, rects[i].H, comp, rects[i].L, rects[i].T, false, 0);
  OnCanvas(Canvas, [&](const tPlxDC& dc) {
    for (int i = 0; i < n; ++i)
      CopyRect(comp, rects[i].L, rects[i].T, rects[i].W, rects[i].H, dc, OffsetX + rects[i].L,
               OffsetY + rects[i].T, false, 0);
  });
}

// P must be valid, as it indexes Keys unchecked. The host and the mouse each hold a key by their
// own flag, and a key stays down until both let go.
void tKorvetKeyboard::Press(tMatrixPos P, bool ByMouse, TPlxCanvas2D* Canvas, int32_t OffsetX,
                            int32_t OffsetY) {
  tKeyRecord& k = Keys[P.Row][P.Col];
  uint8_t& mine = ByMouse ? k.DownByMouse : k.DownByKey;
  uint8_t other = ByMouse ? k.DownByKey : k.DownByMouse;
  // Host auto-repeat arrives as further presses; without this test each one would raise the
  // counter, while the single release lowers it once.
  if (mine) return;
  mine = 1;
  // The counter counts holds, not keys: a key held by both host and mouse adds 2.
  ++ColumnCounters[Group(P.Row)][P.Col];
  // A key already held the other way is on the picture as pressed, so nothing needs repainting.
  if (!other) ShowKey(P, DownPicture.get(), Canvas, OffsetX, OffsetY);
}

void tKorvetKeyboard::Release(tMatrixPos P, bool ByMouse, TPlxCanvas2D* Canvas, int32_t OffsetX,
                              int32_t OffsetY) {
  tKeyRecord& k = Keys[P.Row][P.Col];
  uint8_t& mine = ByMouse ? k.DownByMouse : k.DownByKey;
  uint8_t other = ByMouse ? k.DownByKey : k.DownByMouse;
  if (!mine) return;
  mine = 0;
  uint8_t& counter = ColumnCounters[Group(P.Row)][P.Col];
  // The counter is an unsigned byte, so going below 0 would wrap to 255 and look like held keys.
  if (counter) --counter;
  if (!other) ShowKey(P, UpPicture.get(), Canvas, OffsetX, OffsetY);
}

void tKorvetKeyboard::Queue_(int32_t Entry) {
  // The limit here is the whole array of 510 entries, not QueueSize; keeping ordinary events
  // within 255 is left to KeyDown and KeyUp. Past the limit an entry is dropped.
  if (EventCount < int(sizeof(Queue) / sizeof(Queue[0]))) Queue[EventCount++] = Entry;
}

void tKorvetKeyboard::KeyDown(int32_t VK, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY) {
  // A full queue loses only the PC event; the matrix change below still happens. Repeated presses
  // are queued each time, so PC programs see auto-repeat though the matrix does not change.
  if (EventCount < QueueSize) {
    if (VK == VK_LCONTROL) LeftCtrlDown = true;
    if (VK == VK_RCONTROL) RightCtrlDown = true;
    Queue_(VK);
  }
  tMatrixPos p = VKToMatrix(VK);
  // Keys such as F6 have no matrix place and exist only as queue events.
  if (!p.Valid()) return;
  HostChange(VK, p, Canvas, OffsetX, OffsetY);
}

void tKorvetKeyboard::KeyUp(int32_t VK, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY) {
  // A Ctrl release whose press never made it into the queue is dropped whole.
  if (VK == VK_LCONTROL) {
    // ReleaseAll clears the flag as well, so a Ctrl release that arrives after it reaches neither
    // the queue nor the matrix.
    if (!LeftCtrlDown) return;
    LeftCtrlDown = false;
  } else if (VK == VK_RCONTROL) {
    if (!RightCtrlDown) return;
    RightCtrlDown = false;
  }
  if (EventCount < QueueSize) {
    Queue_(-VK);
  } else {
    // Full: the release still goes in when its press waits in the queue unreleased, so
    // that no PC program is left with a key that never comes up.
    for (int i = EventCount - 1; i >= 0; --i) {
      // The search runs from the newest event back, so the key's last event decides. Finding a
      // release first means the press is already paired; a waiting press thus gains at most one
      // extra entry, which bounds the growth past QueueSize.
      if (Queue[i] == -VK) break;
      if (Queue[i] == VK) {
        Queue_(-VK);
        break;
      }
    }
  }
  tMatrixPos p = VKToMatrix(VK);
  if (!p.Valid()) return;
  HostChange(-VK, p, Canvas, OffsetX, OffsetY);
}

void tKorvetKeyboard::ApplyHostChange(int32_t Entry, tMatrixPos P, TPlxCanvas2D* Canvas, int32_t OffsetX,
                                      int32_t OffsetY) {
  const bool down = Entry > 0;
  // Must be worked out before Press or Release alters the flag. A repeated press changes nothing
  // and so must not mark the key unseen again, or auto-repeat would keep restarting its wait.
  const bool changes = (Keys[P.Row][P.Col].DownByKey != 0) != down;
  if (down) Press(P, false, Canvas, OffsetX, OffsetY);
  else Release(P, false, Canvas, OffsetX, OffsetY);
  if (changes && Holding()) Unseen[P.Row][P.Col] = 1;
}

void tKorvetKeyboard::HostChange(int32_t Entry, tMatrixPos P, TPlxCanvas2D* Canvas, int32_t OffsetX,
                                 int32_t OffsetY) {
  // A change goes straight in only if nothing waits ahead of it and the guest has seen this key's
  // previous change. For A down, A up, B down in one burst, A down is applied, A up waits because
  // A is unseen, and B down waits because Pending is no longer empty.
  if (!Holding() || (PendingCount == 0 && !Unseen[P.Row][P.Col])) {
    ApplyHostChange(Entry, P, Canvas, OffsetX, OffsetY);
    return;
  }
  constexpr int capacity = int(sizeof(Pending) / sizeof(Pending[0]));
  if (PendingCount == capacity) {
    // A guest that reads no keys holds back no more than this: the oldest goes through.
    int32_t oldest = Pending[0];
    std::memmove(Pending, Pending + 1, size_t(PendingCount - 1) * sizeof(Pending[0]));
    --PendingCount;
    ApplyHostChange(oldest, VKToMatrix(oldest < 0 ? -oldest : oldest), nullptr, 0, 0);
  }
  Pending[PendingCount++] = Entry;
}

// Goes on with the burst described in HostChange: once the guest has read A, the release of A is
// applied and marks A unseen again, and B down follows in the same pass because B has no mark of
// its own.
void tKorvetKeyboard::ApplyPending() {
  int n = 0;
  while (n < PendingCount) {
    const int32_t e = Pending[n];
    const tMatrixPos p = VKToMatrix(e < 0 ? -e : e);
    // Stops at the first blocked change even if later keys are free, which keeps the order of
    // typing. If holding has been switched off meanwhile, nothing blocks and the whole list
    // drains.
    if (Holding() && Unseen[p.Row][p.Col]) break;
    // The on-screen picture catches up at its next paint.
    ApplyHostChange(e, p, nullptr, 0, 0);
    ++n;
  }
  if (n == 0) return;
  // The changes not applied move to the front, keeping their order; the areas may overlap, hence
  // memmove.
  std::memmove(Pending, Pending + n, size_t(PendingCount - n) * sizeof(Pending[0]));
  PendingCount -= n;
}

bool tKorvetKeyboard::ChangesSeen() const {
  // Needed beside the Unseen test: between a matrix read and the next FrameTick, changes can still
  // be waiting although no key is marked unseen.
  if (PendingCount) return false;
  for (const auto& row : Unseen)
    for (uint8_t u : row)
      if (u) return false;
  return true;
}

void tKorvetKeyboard::FrameTick() {
  // A mark starts at 1 and grows by one per frame; at the 25th tick it becomes 26, exceeds
  // MaxHoldFrames and is cleared. Ageing comes before ApplyPending so that a change whose wait has
  // just run out moves on in this same tick.
  for (auto& row : Unseen)
    for (auto& u : row)
      if (u && ++u > MaxHoldFrames) u = 0;
  if (PendingCount) ApplyPending();
}

void tKorvetKeyboard::MouseDown(int32_t X, int32_t Y, TPlxCanvas2D* Canvas, int32_t OffsetX,
                                int32_t OffsetY) {
  tMatrixPos p = KeyAt(X, Y);
  // A click between keys or on the key already held by the mouse changes nothing.
  if (!p.Valid() || Keys[p.Row][p.Col].DownByMouse) return;
  // One key at a time is held with the mouse.
  if (MouseKey.Valid()) Release(MouseKey, true, Canvas, OffsetX, OffsetY);
  Press(p, true, Canvas, OffsetX, OffsetY);
  MouseKey = p;
}

// The position is ignored: the key that was pressed is released even if the pointer has left it.
void tKorvetKeyboard::MouseUp(int32_t, int32_t, TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY) {
  if (MouseKey.Valid()) Release(MouseKey, true, Canvas, OffsetX, OffsetY);
  MouseKey = tMatrixPos{};
}

void tKorvetKeyboard::ReleaseAll(TPlxCanvas2D* Canvas, int32_t X, int32_t Y) {
  bool any = false;
  for (auto& g : ColumnCounters)
    for (auto& c : g) {
      // Noted before the counters are cleared, so the picture is restored and drawn only if
      // something was held.
      any = any || c != 0;
      c = 0;
    }
  for (auto& row : Keys)
    for (auto& k : row) k.DownByKey = k.DownByMouse = 0;
  MouseKey = tMatrixPos{};
  if (any && UpPicture && CompositePicture) {
    CompositePicture->AssignFrom(UpPicture.get(), false);
    Draw(Canvas, X, Y);
  }
  LeftCtrlDown = RightCtrlDown = false;
  // Held-back changes are discarded, not applied; a waiting press let through later would leave a
  // key down after everything was released.
  PendingCount = 0;
  for (auto& row : Unseen)
    for (auto& u : row) u = 0;
  // Presses are turned round in place, so the count and order stay the same: +65, -65 becomes -65,
  // -65, and the PC side gets no new press from before the call.
  for (int i = 0; i < EventCount; ++i)
    if (Queue[i] > 0) Queue[i] = -Queue[i];
}

// Several host keys may share a place, as Insert and keypad 0 do at (8, 0). Codes without a place
// give an invalid position, which callers must test before indexing.
tMatrixPos tKorvetKeyboard::VKToMatrix(int32_t VK) {
  auto at = [](int r, int c) { return tMatrixPos{int8_t(r), int8_t(c)}; };
  // Letters run on through the rows eight at a time, beginning at column 1: A (65) is (0, 1), G is
  // (0, 7), H (72) starts row 1 at (1, 0).
  if (VK >= 65 && VK <= 71) return at(0, VK - 64);
  if (VK == VK_OEM_7) return at(0, 0);
  if (VK >= 72 && VK <= 79) return at(1, VK - 72);
  if (VK >= 80 && VK <= 87) return at(2, VK - 80);
  if (VK >= 88 && VK <= 90) return at(3, VK - 88);
  // The three codes 219 to 221 land in columns 3 to 5. Column 6 of this row has no host key and
  // can be pressed only with the mouse.
  if (VK >= VK_OEM_4 && VK <= VK_OEM_6) return at(3, VK - VK_OEM_4 + 3);
  if (VK == VK_OEM_PLUS) return at(3, 7);
  if (VK >= 48 && VK <= 55) return at(4, VK - 48);
  if (VK == 56 || VK == 57) return at(5, VK - 56);
  switch (VK) {
    case VK_OEM_1: return at(5, 2);
    case VK_OEM_3: return at(5, 3);
    case VK_OEM_COMMA: return at(5, 4);
    case VK_OEM_MINUS: return at(5, 5);
    case VK_OEM_PERIOD: return at(5, 6);
    case VK_OEM_2: return at(5, 7);
    case VK_RETURN: return at(6, 0);
    case VK_SUBTRACT: return at(6, 1);
    case VK_MULTIPLY: return at(6, 3);
    case VK_DIVIDE: return at(6, 4);
    case VK_BACK: return at(6, 5);
    case VK_TAB: return at(6, 6);
    case VK_SPACE: return at(6, 7);
    case VK_LSHIFT: return at(7, 0);
    case VK_LMENU: return at(7, 1);
    case VK_RMENU: return at(7, 2);
    case VK_ESCAPE: return at(7, 3);
    case VK_RCONTROL: return at(7, 4);
    case VK_LCONTROL: return at(7, 5);
    case VK_CAPITAL: return at(7, 6);
    case VK_RSHIFT: return at(7, 7);
    case VK_INSERT: case VK_NUMPAD0: return at(8, 0);
    case VK_END: case VK_NUMPAD1: return at(8, 1);
    case VK_DOWN: case VK_NUMPAD2: return at(8, 2);
    case VK_NEXT: case VK_NUMPAD3: return at(8, 3);
    case VK_LEFT: case VK_NUMPAD4: return at(8, 4);
    case VK_CLEAR: case VK_NUMPAD5: return at(8, 5);
    case VK_RIGHT: case VK_NUMPAD6: return at(8, 6);
    case VK_HOME: case VK_NUMPAD7: return at(8, 7);
    case VK_UP: case VK_NUMPAD8: return at(9, 0);
    case VK_PRIOR: case VK_NUMPAD9: return at(9, 1);
    case VK_DELETE: case VK_DECIMAL: return at(9, 6);
    default: break;
  }
  if (VK >= VK_F1 && VK <= VK_F5) return at(10, VK - VK_F1);
  return {};
}

bool tKorvetKeyboard::GetPCKey(int32_t ShiftState, uint16_t& Key, bool Peek) {
  if (EventCount <= 0) return false;
  int32_t entry = Queue[0];
  // The event is taken out before the lookup, so a key with no PC code is dropped instead of
  // blocking those behind it. With Peek it stays at the front.
  if (!Peek) {
    std::memmove(Queue, Queue + 1, size_t(EventCount - 1) * sizeof(Queue[0]));
    --EventCount;
  }
  int32_t vk = entry < 0 ? -entry : entry;
  const tPCKeyEntry* e = Find(kNormalTable, vk);
  if (!e) return false;
  const tPCKeyEntry* alt = nullptr;
  // Shift wins over Ctrl and Ctrl over Alt, and only the winner's table is searched. With Ctrl and
  // Shift held, A gives 0x1E41, not 0x1E01.
  if (ShiftState & 0x0C) alt = Find(kShiftedTable, vk);
  else if (ShiftState & 0x01) alt = Find(kCtrlTable, vk);
  else if (ShiftState & 0x02) alt = Find(kAltTable, vk);
  if (alt) e = alt;
  uint16_t k = (ShiftState & 0x10) ? e->NumWord : e->Word;
  // The release of A is 0x1E61 with bit 15 set, 0x9E61.
  if (entry < 0) k |= 0x8000;
  Key = k;
  return true;
}

uint8_t tKorvetKeyboard::ReadKorvetMatrix(uint32_t Offset) {
  if (Offset > 511) return 0;
  uint8_t v = 0;
  uint32_t sel = Offset & 0xFF;
  if (Offset < 256) {
    // Each address bit selects a row, and selected rows are merged: offset 0x03 reads rows 0 and 1
    // at once. With A held, at (0, 1), offset 0x01 returns 0x02.
    for (int r = 0; r < 8; ++r)
      if (sel & (1u << r))
        for (int c = 0; c < Cols; ++c) {
          // Cleared for keys that are up as well, since reading a key as released is how the guest
          // sees a release.
          Unseen[r][c] = 0;
          if (Held(r, c)) v |= uint8_t(1u << c);
        }
  } else {
    // In the second page bits 4 to 7 select rows 0 to 3 again, moved down one column: A now
    // answers at offset 0x110 in bit 0. Column 0 is not shown here, so its keys are not marked as
    // seen either.
    for (int r = 0; r < 4; ++r)
      if (sel & (0x10u << r))
        for (int c = 1; c < Cols; ++c) {
          Unseen[r][c] = 0;
          if (Held(r, c)) v |= uint8_t(1u << (c - 1));
        }
    // Bits 0 to 2 select rows 8 to 10, unshifted; their columns merge with those of any row chosen
    // by the upper bits.
    for (int r = 8; r < 11; ++r)
      if (sel & (1u << (r - 8)))
        for (int c = 0; c < Cols; ++c) {
          Unseen[r][c] = 0;
          if (Held(r, c)) v |= uint8_t(1u << c);
        }
  }
  return v;
}

uint8_t tKorvetKeyboard::ReadSpectrumPort(uint16_t Port) const {
  // Five keys per half-row, as matrix places; Backspace doubles as Caps Shift + 0.
  static const struct {
    // Key is listed from bit 0 to bit 4. Right Shift (7, 7) stands for Caps Shift and left Shift
    // (7, 0) for Symbol Shift.
    uint16_t Port;
    int8_t Key[5][2];
  } kHalfRows[] = {
      {0xFEFE, {{7, 7}, {3, 2}, {3, 0}, {0, 3}, {2, 6}}},
      {0xFDFE, {{0, 1}, {2, 3}, {0, 4}, {0, 6}, {0, 7}}},
      {0xFBFE, {{2, 1}, {2, 7}, {0, 5}, {2, 2}, {2, 4}}},
      {0xF7FE, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}},
      {0xEFFE, {{4, 0}, {5, 1}, {5, 0}, {4, 7}, {4, 6}}},
      {0xDFFE, {{2, 0}, {1, 7}, {1, 1}, {2, 5}, {3, 1}}},
      {0xBFFE, {{6, 0}, {1, 4}, {1, 3}, {1, 2}, {1, 0}}},
      {0x7FFE, {{6, 7}, {7, 0}, {1, 5}, {1, 6}, {0, 2}}},
  };
  for (const auto& h : kHalfRows) {
    // The port must match exactly; an address that is not in the table returns 0xFF, no key down.
    if (h.Port != Port) continue;
    uint8_t v = 0xFF;
    // Held keys pull their bit to 0: with A and S down, port 0xFDFE gives 0xFC. Only host holds
    // count here, not mouse holds.
    for (int b = 0; b < 5; ++b)
      if (Keys[h.Key[b][0]][h.Key[b][1]].DownByKey) v &= uint8_t(~(1u << b));
    if ((Port == 0xFEFE || Port == 0xEFFE) && Keys[6][5].DownByKey) v &= 0xFE;
    return v;
  }
  return 0xFF;
}

uint8_t tKorvetKeyboard::ReadMSXRow(uint8_t Row) const {
  return (Row == 0 && Keys[4][0].DownByKey) ? 0x01 : 0x00;
}
