// The CGA: the mode register's decoding with its composite and Tandy-like modes, the fixed
// colours and their mapping, the memory window, the screen and the state record.
#include "video/VID_CGA.h"

#include "video/plx/PlxBitmap.h"

namespace {

// Colours are 0xRRGGBB, so entry 1 is blue. The order matters: LoadCGAPalette reaches the lower
// half by CGA colour number and the composite half as 16 plus the pattern, so pattern 2 takes
// entry 18, 0x0000FF.
constexpr uint32_t CGAColors[32] = {
    0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
    0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC,
    // The composite colours of the 16 four-pixel patterns.
    0x000000, 0x006B00, 0x0000FF, 0x1698FC, 0xAD0000, 0x808080, 0xFF00FF, 0xB4A5FF,
    0x4A5A02, 0x2CC804, 0x5A5252, 0x63F2A8, 0xE86404, 0xC8D818, 0xFF42C6, 0xFFFFFF,
};

}  // namespace

// Both options still hold their false defaults here, and virtual calls made during construction
// resolve to this class's overrides.
tVID_CGA::tVID_CGA() { Reset(); }

void tVID_CGA::Reset() {
  tVID_PC_STD::Reset();
  LoadCGAColors();
  RetraceCounter = 0;
}

void tVID_CGA::GetMemoryLayout(uint32_t& MemorySize, uint32_t& AWindowSize, uint32_t& AWindowBase) {
  MemorySize = TandyModes ? 0x8000 : 0x4000;
  AWindowSize = WindowSize;
  AWindowBase = WindowBase;
}

bool tVID_CGA::AcceptsMemoryLength(uint32_t Length) {
  // A state saved with the other Tandy setting carries the other size.
  return Length == 0x4000 || Length == 0x8000;
}

// Callers check the window and VideoData first. Without the Tandy modes BC005h gives offset 4005h
// and folds to 0005h. The modulo covers TandyModes being switched on while the memory is still 16
// KB: 4005h again ends at 0005h and not past the buffer.
uint32_t tVID_CGA::MemoryIndex(uint32_t Address) const {
  const uint32_t offset = Address - WindowBase;
  return (TandyModes ? offset : offset & 0x3FFF) % MemorySize();
}

bool tVID_CGA::ReadMemory(uint32_t Address, uint8_t& Value) {
  if (Address < WindowBase || Address - WindowBase >= WindowSize || !VideoData) return false;
  Value = VideoData[MemoryIndex(Address)];
  return true;
}

bool tVID_CGA::WriteMemory(uint32_t Address, uint8_t Value) {
  if (Address < WindowBase || Address - WindowBase >= WindowSize || !VideoData) return false;
  VideoData[MemoryIndex(Address)] = Value;
  Dirty = true;
  return true;
}

// The base's return value is dropped. RetraceStatus gets the counter by address, so it can carry
// over from one read to the next.
uint8_t tVID_CGA::ReadStatus(int64_t Now) {
  tVID_PC_STD::ReadStatus(Now);
  return RetraceStatus(Now, &RetraceCounter);
}

// Registers -------------------------------------------------------------------------------

void tVID_CGA::Write3D8(uint8_t Value) {
  tVID_PC_STD::Write3D8(Value);
  DecodeCGACompatibleMode(Value);
  tVIDModeInfo& M = ModeInfo;
  if (M.IsGraphics) {
    // A Tandy mode needs the option and bit 7 of both registers. Write3D9 does not decode the mode
    // again, so 3D9h must be written before 3D8h.
    const bool tandy = TandyModes && (Value & 0x80) && (Color3D9 & 0x80);
    const bool burstOff = (Value & 0x04) != 0;
    // With bit 4 set, 1Ah (bit 2 clear) becomes composite if that option is on, while 1Eh stays
    // the plain mode. With Tandy enabled, 9Ah gives 160 pixels and 9Eh the four-colour 640; Tandy
    // wins over composite.
    if (Value & 0x10) {
      if (!burstOff && (CompositeMode || tandy)) {
        M.Columns = 20;
        M.BitsPerPixel = 4;
        M.ModeKind = tandy ? VIDMODE_TANDY160 : VIDMODE_COMPOSITE160;
      } else if (tandy) {
        M.ModeKind = VIDMODE_TANDY640;
        M.BitsPerPixel = 2;
      }
    } else if (burstOff && tandy) {
      M.ModeKind = VIDMODE_TANDY320;
      M.BitsPerPixel = 4;
    }
    // Eight pixels of n bits fill n bytes, so bits per pixel serve as bytes per cell. The
    // 160-pixel modes get 20 * 8 = 160 pixels and 20 * 4 = 80 bytes a row.
    M.Width = uint16_t(M.Columns * 8);
    M.BytesPerCell = M.BitsPerPixel;
    M.BytesPerRow = M.LineGroupStride = uint32_t(M.Columns) * M.BitsPerPixel;
  }
  M.CursorVisible = CursorRule();
  // This comes last because the mapping is chosen by the ModeKind settled above.
  LoadCGAPalette();
}

void tVID_CGA::Write3D9(uint8_t Value) {
  tVID_PC_STD::Write3D9(Value);
  LoadCGAPalette();
}

uint8_t tVID_CGA::ReadCRTCData() { return CRTCIndex > 0x11 ? 0xFF : tVID_PC_STD::ReadCRTCData(); }

// The cursor rule reads the start and cursor addresses from the CRT controller registers, so it is
// evaluated after the base has handled the write.
void tVID_CGA::WriteCRTCData(uint8_t Value) {
  tVID_PC_STD::WriteCRTCData(Value);
  ModeInfo.CursorVisible = CursorRule();
}

// Colours ---------------------------------------------------------------------------------

void tVID_CGA::LoadCGAColors() {
  for (int i = 0; i < 32; i++) SetPaletteEntry(uint8_t(i), PaletteMap[i], CGAColors[i]);
}

void tVID_CGA::LoadCGAPalette() {
  // Only the mapping of Index changes; its present fixed colour is passed back unaltered.
  auto map = [this](int Index, int Color) { SetPaletteEntry(uint8_t(Index), uint8_t(Color), Colors[Index]); };
  switch (ModeInfo.ModeKind) {
    case VIDMODE_CGA320:
    case VIDMODE_CGA320_BW:
    case VIDMODE_TANDY640:
      map(0, Color3D9 & 0x0F);
      // The three colours are always the bright ones: the intensity bit is not used.
      if (Mode3D8 & 0x04) {
        map(1, 11), map(2, 12), map(3, 15);
      } else if (Color3D9 & 0x20) {
        map(1, 11), map(2, 13), map(3, 15);
      } else {
        map(1, 10), map(2, 12), map(3, 14);
      }
      break;
    case VIDMODE_CGA640:
      // The foreground is always white.
      map(0, 0), map(1, 15);
      break;
    case VIDMODE_COMPOSITE160:
      for (int i = 0; i < 16; i++) map(i, 16 + i);
      break;
    case VIDMODE_TEXT40_BW:
    case VIDMODE_TEXT40:
    case VIDMODE_TEXT80_BW:
    case VIDMODE_TEXT80:
    case VIDMODE_TANDY160:
    case VIDMODE_TANDY320:
      for (int i = 0; i < 16; i++) map(i, i);
      break;
    default: break;
  }
}

// Screen ----------------------------------------------------------------------------------

bool tVID_CGA::RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID::RenderFrame(Bitmap, FontLo, FontHi)) return false;
  auto& B = static_cast<tPlxGDI32Bitmap&>(*Bitmap);
  // The CGA's picture is taken as changed at every frame.
  B.Changed = true;
  // The start address counts bytes; the renderers fold it with every other index.
  const uint32_t start = CRTCWord(0x0C);
  switch (ModeInfo.ModeKind) {
    case VIDMODE_TEXT40_BW:
    case VIDMODE_TEXT40:
    case VIDMODE_TEXT80_BW:
    case VIDMODE_TEXT80: RenderText(B, start, FontLo, FontHi); break;
    case VIDMODE_CGA320:
    case VIDMODE_CGA320_BW:
    case VIDMODE_CGA640:
    case VIDMODE_COMPOSITE160: RenderCGAGraphics(B, start, 2, true); break;
    case VIDMODE_TANDY160:
    case VIDMODE_TANDY320:
    case VIDMODE_TANDY640: RenderCGAGraphics(B, start, 4, true); break;
    // An unlisted mode kind still reports success, but neither picture nor mouse pointer is drawn.
    default: return true;
  }
  DrawMousePointer(B);
  return true;
}

// State -----------------------------------------------------------------------------------

bool tVID_CGA::SaveState(host::tStream& S) {
  if (!tVID_PC_STD::SaveState(S)) return false;
  S.WriteSignature(CGAStateSignature);
  S.WriteBool(CompositeMode);
  S.WriteBool(TandyModes);
  S.WriteU8(RetraceCounter);
  return true;
}

// Fields are read in the order SaveState writes them. The options go through locals, so a failed
// read leaves them unchanged, although the base part has already been loaded.
bool tVID_CGA::LoadState(host::tStream& S) {
  if (!tVID_PC_STD::LoadState(S)) return false;
  bool composite, tandy;
  if (!S.ReadSignature(CGAStateSignature) || !S.ReadStrictBool(composite) || !S.ReadStrictBool(tandy) ||
      !S.ReadU8(RetraceCounter))
    return false;
  CompositeMode = composite;
  TandyModes = tandy;
  // The colours must precede the palette, which passes the stored Colors entries back with each
  // mapping.
  LoadCGAColors();
  LoadCGAPalette();
  return true;
}
