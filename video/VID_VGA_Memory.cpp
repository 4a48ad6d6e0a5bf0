// The VGA's memory side: the expansion and colour tables, the planar logic with its
// latches, and the window through which the processor reaches the memory.
#include <cstring>

#include "video/VID_VGA.h"

namespace vga {

namespace {

// Bit p of the index becomes byte p of the entry, FFh when set and 0 when clear, so index 5 gives
// 00FF00FFh. A memory word holds one byte for each plane, and such an entry lets a four-bit plane
// mask act on all four planes in one operation.
constexpr std::array<uint32_t, 16> MakeExpand4() {
  std::array<uint32_t, 16> t{};
  for (int m = 0; m < 16; m++)
    for (int p = 0; p < 4; p++)
      if (m & (1 << p)) t[size_t(m)] |= 0xFFu << (8 * p);
  return t;
}

// The multiplication copies a byte into all four byte positions, 3Ch becoming 3C3C3C3Ch. No carry
// can pass from one byte to the next, because b stays below 256.
constexpr std::array<uint32_t, 256> MakeReplicate() {
  std::array<uint32_t, 256> t{};
  for (uint32_t b = 0; b < 256; b++) t[b] = b * 0x01010101u;
  return t;
}

// The 16 CGA colours: AAh a component, 55h more on all three when bright, brown's green
// halved.
constexpr uint32_t CGAColor(int C) {
  uint32_t r = C & 4 ? 0xAA : 0, g = C & 2 ? 0xAA : 0, b = C & 1 ? 0xAA : 0;
  if (C & 8) r += 0x55, g += 0x55, b += 0x55;
  // Only the dim colour 6 is changed, from AAAA00h to AA5500h. Its bright partner 14 has been
  // through the line above and stays FFFF55h.
  if (C == 6) g = 0x55;
  return r << 16 | g << 8 | b;
}

// Two bits a component: the strong one (AAh) in bits 2-0, the weak one (55h) in bits 5-3.
constexpr uint32_t EGAColor(int I) {
  // For I = 14h, bits 2 and 4 are set: red gets its strong part AAh, green its weak part 55h and
  // blue nothing, which gives AA5500h, the same brown as CGAColor(6).
  auto part = [I](int strong, int weak) { return uint32_t((I >> strong & 1) * 0xAA + (I >> weak & 1) * 0x55); };
  return part(2, 5) << 16 | part(1, 4) << 8 | part(0, 3);
}

constexpr std::array<uint32_t, 64> MakeE64() {
  std::array<uint32_t, 64> t{};
  for (int i = 0; i < 64; i++) t[size_t(i)] = EGAColor(i);
  return t;
}

// Dim CGA colours, then bright ones, then the EGA colours 32-55, then bright again: the
// default text palette values 0-7 and 10h-17h pick the 16 CGA colours.
constexpr std::array<uint32_t, 64> MakeC64() {
  std::array<uint32_t, 64> t{};
  for (int i = 0; i < 64; i++) {
    // Masking with 7 makes entries 8-15 repeat the dim colours 0-7, so entry 0Eh is brown just as
    // entry 6 is. Entry 14h, a brown in the EGA table, is the bright red FF5555h here.
    if (i < 16) t[size_t(i)] = CGAColor(i & 7);
    else if (i < 32 || i >= 56) t[size_t(i)] = CGAColor(8 + (i & 7));
    else t[size_t(i)] = EGAColor(i);
  }
  return t;
}

}  // namespace

// The four computed tables come from constexpr functions, so they are filled before any start-up
// code runs and static objects elsewhere may use them in any order.
const std::array<uint32_t, 16> Expand4 = MakeExpand4();
const std::array<uint32_t, 256> Replicate = MakeReplicate();
const std::array<uint32_t, 64> E64Colors = MakeE64();
const std::array<uint32_t, 64> C64Colors = MakeC64();

// Entries are 00RRGGBBh like those of the other tables. The first 16 follow the CGA order with
// A8h, 54h and FCh as levels, 16-31 are a grey ramp from black to FCFCFCh, and the last eight,
// 248-255, are black.
const std::array<uint32_t, 256> V256Colors = {
    0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
    0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC,
    0x000000, 0x141414, 0x202020, 0x2C2C2C, 0x383838, 0x444444, 0x505050, 0x606060,
    0x707070, 0x808080, 0x909090, 0xA0A0A0, 0xB4B4B4, 0xC8C8C8, 0xE0E0E0, 0xFCFCFC,
    0x0100F6, 0x4000F6, 0x7B01F7, 0xBA01F7, 0xF803F8, 0xF801B8, 0xF8027A, 0xF8013F,
    0xF80201, 0xF84101, 0xFA7D03, 0xFABC03, 0xFBFB05, 0xBCFB03, 0x7DFB03, 0x42FB03,
    0x03F803, 0x03FA41, 0x03FA7C, 0x03FABA, 0x03FAF9, 0x02BCF8, 0x017CF8, 0x0041F6,
    0x7C7CF9, 0x9B7DF9, 0xBB7CF9, 0xDA7DF9, 0xFA7CF9, 0xFA7DDA, 0xFA7DBA, 0xFA7C9B,
    0xFA7D7C, 0xFA9D7C, 0xFABC7D, 0xFBDB7D, 0xFBFC7E, 0xDCFA7D, 0xBCFC7D, 0x9CFB7D,
    0x7DFB7D, 0x7DFA9D, 0x7DFBBB, 0x7DFCDB, 0x7DFAFB, 0x7EDAFA, 0x7CBDF9, 0x7C9CF9,
    0xB4B4FA, 0xC3B4F9, 0xD7B4FA, 0xE7B4FA, 0xFAB4FB, 0xFBB4E7, 0xFAB4D7, 0xFAB5C4,
    0xFAB4B4, 0xFAC4B5, 0xFBD8B5, 0xFBE8B4, 0xFBFBB5, 0xE8FBB4, 0xD7FCB5, 0xC4FCB4,
    0xB5FBB5, 0xB4FCC4, 0xB5FBD8, 0xB4FCE8, 0xB5FBFB, 0xB4E7FB, 0xB4D8FB, 0xB3C4FB,
    0x00006D, 0x1B016D, 0x37006D, 0x52006E, 0x6F016E, 0x6E0153, 0x6E0037, 0x6E001B,
    0x6E0000, 0x6D1C01, 0x6E3900, 0x6F5301, 0x6F7002, 0x536F02, 0x386F01, 0x1D6F01,
    0x016E01, 0x016E1C, 0x017037, 0x016F54, 0x016F6F, 0x00546F, 0x00386D, 0x001C6D,
    0x37386F, 0x44376E, 0x52386E, 0x5F396E, 0x6F396E, 0x6E395E, 0x6F3754, 0x6F3943,
    0x6E3837, 0x6F4339, 0x6F5438, 0x6F6038, 0x6F7039, 0x606F39, 0x537038, 0x437038,
    0x396F37, 0x387044, 0x387053, 0x38705F, 0x39706F, 0x385F6F, 0x38536F, 0x37446F,
    0x4F506F, 0x57516E, 0x5F506F, 0x66506F, 0x6F516E, 0x6F5066, 0x6E515F, 0x6F5057,
    0x6F504F, 0x6F5850, 0x6E604F, 0x6F6751, 0x6F7050, 0x686F4F, 0x606F51, 0x577050,
    0x506F4F, 0x506F57, 0x50705F, 0x516F67, 0x50706F, 0x4F676F, 0x4F616E, 0x50586F,
    0x00003F, 0x0F013E, 0x1F003F, 0x2F003F, 0x3F003E, 0x3E002F, 0x3E001F, 0x3F000F,
    0x3F0000, 0x3E1000, 0x3F1F01, 0x403000, 0x3F3F01, 0x2F3F01, 0x204000, 0x103F01,
    0x003F01, 0x013F11, 0x00401F, 0x01402F, 0x003F3F, 0x012F3F, 0x00203E, 0x000F3F,
    0x1F203F, 0x27213E, 0x2F203F, 0x36203F, 0x3F213E, 0x3F2037, 0x3E212F, 0x3F2027,
    0x3F201F, 0x3F2820, 0x3E301F, 0x3F3721, 0x3F4020, 0x383F1F, 0x303F21, 0x274020,
    0x203F1F, 0x203F27, 0x20402F, 0x213F37, 0x20403F, 0x1F373F, 0x1F313E, 0x20283F,
    0x2B2C3F, 0x2F2C3F, 0x332C40, 0x3B2D3F, 0x3F2D3F, 0x3F2B3C, 0x3E2B34, 0x3E2C2F,
    0x3F2B2C, 0x3F302B, 0x40332C, 0x3F3C2C, 0x403F2C, 0x3C3F2B, 0x33402C, 0x303F2C,
    0x2C3F2B, 0x2C402F, 0x2C3F33, 0x2B403B, 0x2C403F, 0x2C3B40, 0x2B333E, 0x2C2F40,
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
};

// Colours 8-15 move up to 10h-17h, so 9 gives 11h. Colour 6 gives 0Eh, which C64Colors still shows
// as brown. An index above 15 folds back into the range.
uint8_t DefaultPaletteValue(int Index) {
  Index &= 15;
  if (Index == 6) return 0x0E;
  return uint8_t(Index < 8 ? Index : Index + 8);
}

// The unchained 256-colour kind counts as planar for memory access although it is drawn by the
// same routine as the chained one. The chained, text and CGA kinds fall to the default and have
// their memory addressed byte by byte.
bool IsPlanarKind(uint8_t ModeKind) {
  switch (ModeKind) {
    case VIDMODE_PLANAR320:
    case VIDMODE_PLANAR640x200:
    case VIDMODE_PLANAR640x350:
    case VIDMODE_PLANAR640x480:
    case VIDMODE_UNCHAINED256: return true;
    default: return false;
  }
}

// Register values are widened here, once per register write, into masks that fit a whole
// four-plane word, so that a memory access need not expand them again. Indexes without a case, 6
// among them, change nothing.
void tPlanarLogic::DecodeGC(uint8_t Index, uint8_t Value) {
  switch (Index) {
    case 0: SetResetBits = Expand4[Value & 0x0F]; break;
    case 1: EnableSetResetBits = Expand4[Value & 0x0F]; break;
    case 2: ColorCompare = Value & 0x0F; break;
    case 3:
      RotateCount = Value & 7;
      LogicalFunction = (Value >> 3) & 3;
      break;
    // The plane number is kept as the bit offset of that plane's byte in the word: plane 2 gives
    // 16.
    case 4: ReadMapShift = uint8_t((Value & 3) * 8); break;
    case 5:
      WriteMode = Value & 3;
      ReadMode = (Value >> 3) & 1;
      break;
    case 7: ColorDontCare = Value & 0x0F; break;
    case 8: BitMaskBits = Replicate[Value]; break;
    default: break;
  }
}

// Tests the ranges that DecodeGC itself guarantees through its masks. A read shift that is a
// multiple of 8 and at most 24 selects a whole byte inside a 32-bit word.
bool tPlanarLogic::Sane() const {
  return RotateCount < 8 && LogicalFunction < 4 && WriteMode < 4 && ReadMode < 2 && ReadMapShift % 8 == 0 &&
         ReadMapShift <= 24 && ColorDontCare < 16 && ColorCompare < 16;
}

}  // namespace vga

// Index counts 32-bit words in the planar kinds and bytes in the others. It is not checked here,
// so the caller has to bring it into range first, as ReadMemory does through WindowIndex.
uint8_t tVID_VGA::ReadAt(uint32_t Index) {
  if (!IsPlanar()) return VideoData[Index];
  uint32_t w;
  std::memcpy(&w, VideoData + 4 * size_t(Index), 4);
  return Planar.Read(w);
}

void tVID_VGA::WriteAt(uint32_t Index, uint8_t Value) {
  if (IsPlanar()) {
    // A planar write is a read-modify-write: the old word goes into the planar logic together with
    // the processor's byte, and the merged word goes back. Copying with memcpy avoids any demand
    // on the alignment or type of the buffer.
    uint8_t* p = VideoData + 4 * size_t(Index);
    uint32_t w;
    std::memcpy(&w, p, 4);
    w = Planar.Write(w, Value);
    std::memcpy(p, &w, 4);
  } else {
    VideoData[Index] = Value;
  }
  // Set for each write, even one that stores the value already there.
  Dirty = true;
}

// The window has no upper bound of its own: the model routes only A0000h-BFFFFh here, and
// every address folds into the first 64 K words or bytes.
bool tVID_VGA::ReadMemory(uint32_t Address, uint8_t& Value) {
  // A refused read leaves Value as the caller set it, so the result has to be tested before Value
  // is used.
  if (Address < WindowBase || !VideoData) return false;
  Value = ReadAt(WindowIndex(Address));
  return true;
}

bool tVID_VGA::WriteMemory(uint32_t Address, uint8_t Value) {
  // A refused write returns before WriteAt, so neither the memory nor Dirty changes.
  if (Address < WindowBase || !VideoData) return false;
  WriteAt(WindowIndex(Address), Value);
  return true;
}

void tVID_VGA::GetMemoryLayout(uint32_t& MemorySize, uint32_t& AWindowSize, uint32_t& AWindowBase) {
  MemorySize = MemoryBytes;
  AWindowSize = WindowSize;
  AWindowBase = WindowBase;
}
