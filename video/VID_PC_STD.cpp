// The register file of the CGA/EGA/VGA family: the base port operations only store and
// return bytes; the adapters override those whose writes change their decoded mode.
#include <cstring>

#include "video/VID.h"

namespace {

// The default arrow: AND and XOR rows of the 16 x 16 pointer, then the text pointer, which
// keeps the character and inverts both of its colours.
constexpr uint16_t DefaultScreenMask[17] = {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF,
                                            0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF, 0x00FF,
                                            0x30FF, 0xF87F, 0xF87F, 0xFCFF, 0xFFFF};
// The AND mask applies before the XOR mask. In row 1, 1FFFh blackens the three leftmost pixels and
// 4000h turns the second white. The last entry, 7700h, turns text attribute 07h into 70h and
// leaves the character alone, since only its low byte reaches the character.
constexpr uint16_t DefaultCursorMask[17] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00,
                                            0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600,
                                            0x0600, 0x0300, 0x0300, 0x0000, 0x7700};

}  // namespace

tVID_PC_STD::tVID_PC_STD() = default;

// Fields are cleared directly, not through the port methods, so no adapter decoding runs here. An
// adapter's Reset must call this first and set its decoded state afterwards.
void tVID_PC_STD::Reset() {
  tVID_PC::Reset();
  Mode3D8 = Color3D9 = Reg3DB = Reg3DC = MiscOutput = Reg3CC = Reg3C3 = Status = CRTCIndex = 0;
  std::memset(CRTC, 0, sizeof CRTC);
  SeqIndex = 0;
  std::memset(Seq, 0, sizeof Seq);
  AttrIndex = 0;
  AttrFlipFlop = false;
  std::memset(Attr, 0, sizeof Attr);
  FeatureControl = 0;
  GCIndex = 0;
  std::memset(GC, 0, sizeof GC);
  DACReadIndex = DACWriteIndex = 0;
  // Entries are stored blue, green, red, so phase 2 makes red the first component transferred.
  DACReadPhase = DACWritePhase = 2;
  std::memset(DAC, 0, sizeof DAC);
  Reserved = 0;
  RegistersReadable = false;
  ResetMouseCursor();
  // Forgets the remembered rows, so that the next frame compares none of them with memory from
  // before the reset.
  RowCache.Clear();
}

// Single registers ------------------------------------------------------------------------

void tVID_PC_STD::Write3D8(uint8_t Value) { Mode3D8 = Value; Dirty = true; }
// These writes set Dirty even when the byte is unchanged, unlike the mouse setters below.
void tVID_PC_STD::Write3D9(uint8_t Value) { Color3D9 = Value; Dirty = true; }
void tVID_PC_STD::Write3DB(uint8_t Value) { Reg3DB = Value; Dirty = true; }
void tVID_PC_STD::Write3DC(uint8_t Value) { Reg3DC = Value; Dirty = true; }
void tVID_PC_STD::WriteStatus(uint8_t Value) { Status = Value; Dirty = true; }
void tVID_PC_STD::Write3C2(uint8_t Value) { MiscOutput = Value; Dirty = true; }
void tVID_PC_STD::Write3CC(uint8_t Value) { Reg3CC = Value; Dirty = true; }
void tVID_PC_STD::Write3C3(uint8_t Value) { Reg3C3 = Value; Dirty = true; }
void tVID_PC_STD::Write3CA(uint8_t Value) { FeatureControl = Value; Dirty = true; }

uint8_t tVID_PC_STD::ReadStatus(int64_t /*Now*/) {
  // Reading the status makes the next WriteAttr byte an index, whatever was pending; programs use
  // this to synchronise the port.
  AttrFlipFlop = false;
  return Status;
}

uint8_t tVID_PC_STD::RetraceStatus(int64_t Now, uint8_t* Counter) {
  // One frame is 1/50 s of processor cycles; a clock below 50 Hz still makes a frame.
  int64_t frame = CPUClock / 50;
  // Avoids a modulo by zero in the next step.
  if (frame < 1) frame = 1;
  int64_t t = Now % frame;
  // The remainder of a negative time is negative; adding a frame brings it into range, so -1
  // becomes the frame's last cycle.
  if (t < 0) t += frame;
  // Only bits 0 and 3 are recomputed; the others keep what WriteStatus stored.
  uint8_t s = Status;
  // Bit 3 is set for the first half of the frame: at a clock of 5,000,000 a frame is 100,000
  // cycles and the bit is set below 50,000.
  if (t < frame / 2) s |= 0x08;
  else s &= uint8_t(~0x08);
  bool horizontal;
  if (!Counter) {
    // Without a counter, bit 0 stays set for the first quarter frame, then flips at each call, so
    // a program polling for either level soon sees it.
    horizontal = t < frame / 4 || !(s & 0x01);
  } else if (t < frame / 4) {
    horizontal = t <= frame / 16;
  } else {
    // From 100 down to 50 the bit is clear for 51 reads, then set for 49 until the counter reaches
    // 0 and restarts.
    if (*Counter == 0) *Counter = 100;
    horizontal = *Counter < 50;
    (*Counter)--;
  }
  if (horizontal) s |= 0x01;
  else s &= uint8_t(~0x01);
  // Stored because the flipping above depends on the bit returned last time.
  Status = s;
  return s;
}

// The CGA-compatible decoding several adapters share ----------------------------------------

void tVID_PC_STD::DecodeCGACompatibleMode(uint8_t Value) {
  // Derives the whole screen geometry from the mode byte alone; the memory window plays no part.
  // Bit 1 selects graphics, bit 4 the 640-pixel mode, bit 2 the black-and-white kinds and, in
  // text, bit 0 selects 80 columns.
  tVIDModeInfo& M = ModeInfo;
  M.IsGraphics = (Value & 0x02) != 0;
  if (M.IsGraphics) {
    if (Value & 0x10) {
      M.Columns = 80;
      M.ModeKind = VIDMODE_CGA640;
      M.BitsPerPixel = 1;
    } else {
      M.Columns = 40;
      M.ModeKind = Value & 0x04 ? VIDMODE_CGA320_BW : VIDMODE_CGA320;
      M.BitsPerPixel = 2;
    }
    // A cell is eight pixels wide, so its bytes per line equal the bits per pixel.
    M.BytesPerCell = M.BitsPerPixel;
    // Both graphics modes come to 80 bytes a line: 80 x 1 or 40 x 2. The stride separates lines of
    // the same bank.
    M.BytesPerRow = M.LineGroupStride = uint32_t(M.Columns) * M.BitsPerPixel;
    M.HasCursor = M.CursorBlinks = false;
  } else {
    M.Columns = Value & 0x01 ? 80 : 40;
    // Relies on each colour text kind being its BW kind plus one: 01h gives 80-column colour, 05h
    // 80-column BW.
    M.ModeKind = uint8_t((Value & 0x01 ? VIDMODE_TEXT80_BW : VIDMODE_TEXT40_BW) + (Value & 0x04 ? 0 : 1));
    M.BytesPerCell = 2;
    M.BytesPerRow = uint32_t(M.Columns) * 2;
    M.BitsPerPixel = 4;
    M.LineGroupStride = 0;
    M.HasCursor = M.CursorBlinks = true;
  }
  // Text cells are 8 x 8 in every mode: nothing else sets the cell size.
  M.Rows = 25;
  M.CharWidth = M.CharHeight = 8;
  M.Width = uint16_t(M.Columns * 8);
  M.Height = 200;
}

void tVID_PC_STD::LoadCGAPaletteRegisters(bool Load, uint8_t (*PaletteValue)(int)) {
  // Without Load the attribute registers keep what the program wrote. With it, only the entries
  // the current mode uses are replaced, so ModeKind, Mode3D8 and Color3D9 must be up to date.
  if (!Load) return;
  switch (ModeInfo.ModeKind) {
    case VIDMODE_TEXT40_BW:
    case VIDMODE_TEXT40:
    case VIDMODE_TEXT80_BW:
    case VIDMODE_TEXT80:
      for (int i = 0; i < 16; i++) Attr[i] = PaletteValue(i);
      break;
    case VIDMODE_CGA320:
    case VIDMODE_CGA320_BW:
      // The background is any of the 16 colours, taken from the low four bits of Color3D9.
      Attr[0] = PaletteValue(Color3D9 & 0x0F);
      // Bit 2 selects a third set, cyan, red and white, and bit 5 of Color3D9 is then ignored.
      if (Mode3D8 & 0x04) {
        Attr[1] = PaletteValue(11);
        Attr[2] = PaletteValue(12);
        Attr[3] = PaletteValue(15);
      } else {
        // Palette 1 (cyan, magenta, white) or 0 (green, red, yellow), always bright.
        const int e = (Color3D9 >> 5) & 1;
        // Palette 1 is each colour of palette 0 plus one: 10, 12, 14 become 11, 13, 15.
        Attr[1] = PaletteValue(10 + e);
        Attr[2] = PaletteValue(12 + e);
        Attr[3] = PaletteValue(14 + e);
      }
      break;
    case VIDMODE_CGA640:
      Attr[0] = 0;
      Attr[1] = PaletteValue(15);
      break;
    default: break;
  }
}

bool tVID_PC_STD::TextCursorOnScreen(uint32_t Start, uint32_t Location, bool EndBelowCellHeight) const {
  const tVIDModeInfo& M = ModeInfo;
  // Besides ruling out graphics, this protects the divisions by Columns below.
  if (M.IsGraphics || M.Columns == 0) return false;
  // The whole end byte is kept because 0 hides the cursor, while the line numbers use five bits
  // only. An end past the cell is refused only when EndBelowCellHeight is set.
  const int s = CRTC[0x0A] & 0x1F, end = CRTC[0x0B], e = end & 0x1F;
  if (end == 0 || s >= M.CharHeight || e < s || (EndBelowCellHeight && e >= M.CharHeight)) return false;
  // Turns a cell number into a byte address: at 80 columns, location 85 is row 1, column 5, so 160
  // + 10 = 170. The sum is 64-bit so that large locations do not wrap.
  const int64_t a = int64_t(Location / M.Columns) * M.BytesPerRow + int64_t(Location % M.Columns) * M.BytesPerCell;
  // Start is compared as a byte address and the upper bound is exclusive; 25 rows of 160 bytes
  // cover 4000.
  return Start <= a && a < Start + int64_t(M.Rows) * M.BytesPerRow;
}

// Indexed registers -----------------------------------------------------------------------

namespace {

// A register file behind its data port: indexes beyond it read FFh and drop writes.
template <size_t N>
uint8_t ReadFile(const uint8_t (&File)[N], uint8_t Index) {
  // N comes from the array's own type, so the bound follows if a register file changes size.
  return Index < N ? File[Index] : 0xFF;
}

template <size_t N>
void WriteFile(uint8_t (&File)[N], uint8_t Index, uint8_t Value) {
  if (Index < N) File[Index] = Value;
}

}  // namespace

uint8_t tVID_PC_STD::ReadCRTCData() { return ReadFile(CRTC, CRTCIndex); }
uint8_t tVID_PC_STD::ReadSeqData() { return ReadFile(Seq, SeqIndex); }
uint8_t tVID_PC_STD::ReadAttrData() { return ReadFile(Attr, AttrIndex); }
uint8_t tVID_PC_STD::ReadGCData() { return ReadFile(GC, GCIndex); }

// Stores the byte under the current index without decoding it; overrides that read the array
// afterwards depend on this call coming first. Dirty is set even if the index is out of range.
void tVID_PC_STD::WriteCRTCData(uint8_t Value) {
  WriteFile(CRTC, CRTCIndex, Value);
  Dirty = true;
}

void tVID_PC_STD::WriteSeqData(uint8_t Value) {
  WriteFile(Seq, SeqIndex, Value);
  Dirty = true;
}

void tVID_PC_STD::WriteAttrData(uint8_t Value) {
  WriteFile(Attr, AttrIndex, Value);
  Dirty = true;
}

void tVID_PC_STD::WriteGCData(uint8_t Value) {
  WriteFile(GC, GCIndex, Value);
  Dirty = true;
}

// One port takes index and data in turn. After 05h and then a data byte, Attr[5] is written and
// AttrIndex is 6, but the next byte is an index again. The increment follows the write because
// overrides of WriteAttrData still read AttrIndex.
void tVID_PC_STD::WriteAttr(uint8_t Value) {
  if (AttrFlipFlop) {
    WriteAttrData(Value);
    AttrIndex = uint8_t(AttrIndex + 1);
    AttrFlipFlop = false;
  } else {
    AttrIndex = Value;
    AttrFlipFlop = true;
  }
}

// DAC -------------------------------------------------------------------------------------

void tVID_PC_STD::WriteDACReadIndex(uint8_t Value) {
  DACReadIndex = Value;
  // A new index restarts at red, abandoning a half-read entry.
  DACReadPhase = 2;
}

void tVID_PC_STD::WriteDACWriteIndex(uint8_t Value) {
  DACWriteIndex = Value;
  DACWritePhase = 2;
}

// The phase runs 2, 1, 0, then returns to 2 on the next entry; after entry 255 the index wraps to
// 0.
void tVID_PC_STD::AdvanceDAC(uint8_t& Phase, uint8_t& Index) {
  if (Phase != 0) {
    Phase--;
  } else {
    Phase = 2;
    Index = uint8_t(Index + 1);
  }
}

uint8_t tVID_PC_STD::ReadDACData() {
  // A phase from a state file may be anything; components are 0-2.
  const uint8_t v = DAC[DACReadIndex][DACReadPhase % 3];
  // Reads advance their own index and phase, so they do not disturb a write sequence in progress.
  AdvanceDAC(DACReadPhase, DACReadIndex);
  return v;
}

void tVID_PC_STD::WriteDACData(uint8_t Value) {
  const int component = DACWritePhase % 3;  // the entry's byte: 0 blue, 1 green, 2 red
  uint8_t* entry = DAC[DACWriteIndex];
  // Works on a copy, so the DAC byte stays as it was if SetPaletteColor returns false. Components
  // are scaled by four for the colour table: 63 becomes 252.
  uint8_t bgr[3] = {entry[0], entry[1], entry[2]};
  bgr[component] = Value;
  // The colour table follows every single component; the DAC keeps what was written.
  if (SetPaletteColor(DACWriteIndex, 4 * bgr[2], 4 * bgr[1], 4 * bgr[0])) entry[component] = Value;
  // Advances even after a refused colour, keeping the three-byte sequence in step.
  AdvanceDAC(DACWritePhase, DACWriteIndex);
  Dirty = true;
}

bool tVID_PC_STD::SetPaletteColor(uint8_t Index, int32_t R, int32_t G, int32_t B) {
  // Packs the colour as 00RRGGBBh, keeping the low eight bits of each part: 252, 0, 252 gives
  // FC00FCh.
  Colors[Index] = uint32_t(R & 0xFF) << 16 | uint32_t(G & 0xFF) << 8 | uint32_t(B & 0xFF);
  return true;
}

// Mouse pointer ---------------------------------------------------------------------------

void tVID_PC_STD::ResetMouseCursor() {
  MouseCursorVisible = false;
  // The copy length is the member's size, so the member must not be larger than the 17-entry
  // default table.
  std::memcpy(ScreenMask, DefaultScreenMask, sizeof ScreenMask);
  std::memcpy(CursorMask, DefaultCursorMask, sizeof CursorMask);
  MouseCursorPos = {};
  MouseHotSpot = {};
}

void tVID_PC_STD::SetMouseCursorVisible(bool Value) {
  // Dirty is set only on a real change, so repeated calls with the same value do not set it.
  if (Value != MouseCursorVisible) Dirty = true;
  MouseCursorVisible = Value;
}

// Indexes 0-15 are the pointer's rows and 16 the text entry. Beyond them FFFFh is returned, which
// as an AND mask keeps the picture.
uint16_t tVID_PC_STD::GetCursorScreenMask(uint8_t Index) const { return Index <= 16 ? ScreenMask[Index] : 0xFFFF; }

void tVID_PC_STD::SetCursorScreenMask(uint8_t Index, uint16_t Mask) {
  if (Index > 16) return;
  if (ScreenMask[Index] != Mask) Dirty = true;
  ScreenMask[Index] = Mask;
}

// Out of range gives 0, the XOR mask that inverts nothing.
uint16_t tVID_PC_STD::GetCursorMask(uint8_t Index) const { return Index <= 16 ? CursorMask[Index] : 0; }

void tVID_PC_STD::SetCursorMask(uint8_t Index, uint16_t Mask) {
  if (Index > 16) return;
  if (CursorMask[Index] != Mask) Dirty = true;
  CursorMask[Index] = Mask;
}

void tVID_PC_STD::SetMouseCursorPos(const tPlxPoint& Pos) {
  if (!(Pos == MouseCursorPos)) Dirty = true;
  MouseCursorPos = Pos;
}

void tVID_PC_STD::SetMouseHotSpot(const tPlxPoint& Pos) {
  if (!(Pos == MouseHotSpot)) Dirty = true;
  MouseHotSpot = Pos;
}

// State -----------------------------------------------------------------------------------

bool tVID_PC_STD::SaveState(host::tStream& S) {
  if (!tVID_PC::SaveState(S)) return false;
  S.WriteSignature(PCSTDStateSignature);
  // LoadState unpacks these nine bytes by position, so both lists must keep the same order.
  const uint8_t singles[9] = {Mode3D8, Color3D9, Reg3DB, Reg3DC, MiscOutput, Reg3CC, Reg3C3, Status, CRTCIndex};
  S.Write(singles, sizeof singles);
  S.Write(CRTC, sizeof CRTC);
  S.WriteU8(SeqIndex);
  S.Write(Seq, sizeof Seq);
  S.WriteU8(AttrIndex);
  S.WriteBool(AttrFlipFlop);
  S.Write(Attr, sizeof Attr);
  S.WriteU8(FeatureControl);
  S.WriteU8(GCIndex);
  S.Write(GC, sizeof GC);
  S.WriteU8(DACReadIndex);
  S.WriteU8(DACWriteIndex);
  S.WriteU8(DACReadPhase);
  S.WriteU8(DACWritePhase);
  S.Write(DAC, sizeof DAC);
  S.WriteU32(Reserved);
  S.WriteBool(MouseCursorVisible);
  // The masks are written entry by entry, and LoadState must read them back the same way.
  for (uint16_t m : ScreenMask) S.WriteU16(m);
  for (uint16_t m : CursorMask) S.WriteU16(m);
  S.WriteI32(MouseCursorPos.X);
  S.WriteI32(MouseCursorPos.Y);
  S.WriteI32(MouseHotSpot.X);
  S.WriteI32(MouseHotSpot.Y);
  return true;
}

// Reads in exactly the order SaveState wrote. Fields are filled as they arrive, so a failure part
// way leaves a mixture of old and new values. Decoded state is not rebuilt here; an adapter does
// that after this call succeeds.
bool tVID_PC_STD::LoadState(host::tStream& S) {
  if (!tVID_PC::LoadState(S)) return false;
  uint8_t singles[9];
  if (!S.ReadSignature(PCSTDStateSignature) || !S.Read(singles, sizeof singles)) return false;
  // Assigned only after all nine bytes have been read, so a short record changes none of them.
  Mode3D8 = singles[0]; Color3D9 = singles[1]; Reg3DB = singles[2]; Reg3DC = singles[3];
  MiscOutput = singles[4]; Reg3CC = singles[5]; Reg3C3 = singles[6]; Status = singles[7];
  CRTCIndex = singles[8];
  // The flip-flop and the pointer's visibility are taken as any byte, nonzero meaning set.
  if (!S.Read(CRTC, sizeof CRTC) || !S.ReadU8(SeqIndex) || !S.Read(Seq, sizeof Seq) || !S.ReadU8(AttrIndex) ||
      !S.ReadBool(AttrFlipFlop) || !S.Read(Attr, sizeof Attr) || !S.ReadU8(FeatureControl) ||
      !S.ReadU8(GCIndex) || !S.Read(GC, sizeof GC) || !S.ReadU8(DACReadIndex) || !S.ReadU8(DACWriteIndex) ||
      !S.ReadU8(DACReadPhase) || !S.ReadU8(DACWritePhase) || !S.Read(DAC, sizeof DAC) || !S.ReadU32(Reserved) ||
      !S.ReadBool(MouseCursorVisible))
    return false;
  for (uint16_t& m : ScreenMask)
    if (!S.ReadU16(m)) return false;
  for (uint16_t& m : CursorMask)
    if (!S.ReadU16(m)) return false;
  return S.ReadI32(MouseCursorPos.X) && S.ReadI32(MouseCursorPos.Y) && S.ReadI32(MouseHotSpot.X) &&
         S.ReadI32(MouseHotSpot.Y);
}
