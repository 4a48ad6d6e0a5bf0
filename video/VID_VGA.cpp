// The VGA's register decoding: the CGA-compatible mode register, the CRT controller with
// its write protection, the sequencer, graphics and attribute controllers, the mode
// detection with its palettes, the cursor rule and the adapter's state record.
#include "video/VID_VGA.h"

#include <cstring>

using vga::Expand4;

// The call resolves to this class's Reset, not an override, since a derived part does not exist
// yet; a derived adapter runs its own Reset from its own constructor.
tVID_VGA::tVID_VGA() { Reset(); }

void tVID_VGA::Reset() {
  tVID_PC_STD::Reset();
  LoadDefaultColors();
  RAMDisabled = 0;
  // Only plane 0 takes writes until the sequencer's map mask is written.
  Planar.PlaneWriteMask = 0x000000FF;
  Seq4Bit0Clear = 1;
  ExtendedMemory = 0;
  OddEvenEnabled = 1;
  CgaAddressing = 1;
  HerculesAddressing = 0;
  ScanLineDivider = 1;
  // DecodeHeight yields at most 1024 lines, so a split at row 65535 lies below every picture and
  // the screen starts unsplit.
  LineCompare = 0xFFFF;
  StartAddress = 0;
  CursorLocation = 0;
  NineDotCells = 0;
  SetWindow(0xA0000, 0x20000, 1);
  // Has to follow the clearing of StartAddress and CursorLocation, because the cursor rule run
  // inside Write3D8 reads both.
  Write3D8(0);
  RetraceCounter = 0;
  DoubleScan = 0;
  AddressShift = 1;
  Planar.RotateCount = 0;
  Planar.BitMaskBits = 0xFFFFFFFF;
}

void tVID_VGA::SetWindow(uint32_t Base, uint32_t Size, uint8_t Code) {
  WindowBase = Base;
  WindowSize = Size;
  WindowCode = Code;
}

// The base call counts for its side effects alone, as its result is dropped. RetraceCounter goes
// in by pointer, so the retrace simulation carries on from one read to the next, and the state
// record keeps it.
uint8_t tVID_VGA::ReadStatus(int64_t Now) {
  tVID_PC_STD::ReadStatus(Now);
  return RetraceStatus(Now, &RetraceCounter);
}

// CGA-compatible registers ----------------------------------------------------------------

void tVID_VGA::Write3D8(uint8_t Value) {
  tVID_PC_STD::Write3D8(Value);
  DecodeCGACompatibleMode(Value);
  ModeInfo.CursorVisible = CursorRule();
  LoadAttributePalette(true);
}

void tVID_VGA::Write3D9(uint8_t Value) {
  tVID_PC_STD::Write3D9(Value);
  LoadAttributePalette(true);
}

void tVID_VGA::Write3C2(uint8_t Value) {
  tVID_PC_STD::Write3C2(Value);
  // The register bit enables the memory while the field disables it, hence the inversion.
  RAMDisabled = Value & 0x02 ? 0 : 1;
}

// CRT controller --------------------------------------------------------------------------

void tVID_VGA::DecodeColumns() {
  tVIDModeInfo& M = ModeInfo;
  M.Columns = uint16_t(CRTC[0x01] + 1);
  if (M.BitsPerPixel == 8) M.Columns /= 2;
  M.Width = uint16_t(M.Columns * M.CharWidth);
  M.BytesPerRow = uint32_t(int64_t(M.Columns) * M.BytesPerCell);
}

// The height's bits 8 and 9 sit in the overflow register. DFh in register 12h with 3Eh in register
// 7 gives 223 + 256 + 1 = 480 lines. 8Fh with 1Fh gives 400, which 41h in register 9 halves to
// 200.
void tVID_VGA::DecodeHeight() {
  tVIDModeInfo& M = ModeInfo;
  const uint8_t overflow = CRTC[0x07], maxScan = CRTC[0x09];
  int height = CRTC[0x12] + 256 * (overflow >> 1 & 1) + 512 * (overflow >> 6 & 1) + 1;
  // Double scanning, or two scan lines a row, halves the lines the picture has.
  if (maxScan & 0x81) height /= 2;
  M.Height = uint16_t(height);
  // A CharHeight of zero gives no rows instead of a division by zero.
  M.Rows = M.CharHeight ? uint16_t(height / M.CharHeight) : 0;
  // The ten bits come from three registers and stay in scan lines, not halved like the height;
  // SplitRow converts them when DoubleScan is set, so 3FFh becomes row 511.
  LineCompare = uint16_t(CRTC[0x18] | (overflow >> 4 & 1) << 8 | (maxScan >> 6 & 1) << 9);
  DoubleScan = maxScan & 0x80 ? 1 : maxScan & 1;
}

// Doubleword addressing takes precedence over the byte/word bit of register 17h. An offset
// register of 40 then gives a stride of 80 bytes in byte mode, 160 in word mode and 320 in
// doubleword mode.
void tVID_VGA::DecodeAddressing() {
  if (CRTC[0x14] & 0x20) AddressShift = 2;
  else AddressShift = CRTC[0x17] & 0x40 ? 0 : 1;
  ModeInfo.LineGroupStride = uint32_t(CRTC[0x13]) * (2u << AddressShift);
}

void tVID_VGA::WriteCRTCData(uint8_t Value) {
  const uint8_t i = CRTCIndex;
  // Registers 0-7 are protected, except the line compare's bit 8 in register 7.
  if (i < 8 && (CRTC[0x11] & 0x80)) {
    // The bit is merged into the stored register first, and Value then takes the register's
    // contents, so the common path below stores and decodes the protected value again. With 1Fh
    // stored, a write of 00h leaves 0Fh.
    if (i == 7) CRTC[7] = uint8_t((CRTC[7] & ~0x10) | (Value & 0x10));
    Value = CRTC[i];
  }
  // The decoders below read CRTC[] rather than Value, so the register has to be stored before they
  // run.
  tVID_PC_STD::WriteCRTCData(Value);
  switch (i) {
    case 0x01:
      DecodeColumns();
      DetectMode();
      break;
    case 0x07:
    case 0x09:
    case 0x12:
    case 0x18:
      DecodeHeight();
      DetectMode();
      break;
    case 0x08:
      // One byte carries both: 6Dh means row scan 13 and byte panning 3.
      PresetRowScan = Value & 0x1F;
      BytePanning = (Value >> 5) & 3;
      break;
    case 0x0C:
    // Either half rebuilds the whole word, so between the guest's two writes the address mixes a
    // new byte with an old one.
    case 0x0D: StartAddress = CRTCWord(0x0C); break;
    case 0x0E:
    case 0x0F: CursorLocation = CRTCWord(0x0E); break;
    case 0x13: ModeInfo.LineGroupStride = uint32_t(Value) * (2u << AddressShift); break;
    case 0x14: DecodeAddressing(); break;
    case 0x17:
      // The first two bits are active low. E3h clears both flags, keeps the divider at 1 and,
      // through DecodeAddressing, selects byte addressing unless register 14h asks for
      // doublewords.
      CgaAddressing = Value & 0x01 ? 0 : 1;
      HerculesAddressing = Value & 0x02 ? 0 : 1;
      ScanLineDivider = Value & 0x04 ? 2 : 1;
      DecodeAddressing();
      DetectMode();
      break;
    default: break;
  }
  // The start and cursor addresses may just have moved, so this comes after the decoding.
  if (i != 0x11) ModeInfo.CursorVisible = CursorRule();
}

bool tVID_VGA::CursorRule() const { return TextCursorOnScreen(StartAddress, CursorLocation, true); }

// Sequencer, attribute and graphics controllers -------------------------------------------

void tVID_VGA::WriteSeqData(uint8_t Value) {
  // Decoded before it is stored: a detection started here still sees the old register.
  switch (SeqIndex) {
    case 1:
      NineDotCells = Value & 0x01 ? 0 : 1;
      DetectMode();
      break;
    // One mask bit becomes a whole byte of the plane word: 05h gives 00FF00FFh, planes 0 and 2.
    case 2: Planar.PlaneWriteMask = Expand4[Value & 0x0F]; break;
    case 4:
      Seq4Bit0Clear = Value & 0x01 ? 0 : 1;
      ExtendedMemory = (Value >> 1) & 1;
      OddEvenEnabled = Value & 0x04 ? 0 : 1;
      // DetectMode looks at Seq[4] itself, not at the fields set above, so the memory mode written
      // here counts only from the next detection on.
      DetectMode();
      break;
    default: break;
  }
  tVID_PC_STD::WriteSeqData(Value);
}

void tVID_VGA::WriteAttrData(uint8_t Value) {
  tVID_PC_STD::WriteAttrData(Value);
  // The index port also carries flags above the five register bits, and they must not take part in
  // the comparison.
  const uint8_t i = AttrIndex & 0x1F;
  if (i < 0x10) {
    LoadAttributePalette(false);
  } else if (i == 0x13) {
    PelPanning = Value & 7;
    // Panning moves the picture without any change to video memory, so the redraw has to be
    // requested here.
    Dirty = true;
  }
}

void tVID_VGA::WriteGCData(uint8_t Value) {
  tVID_PC_STD::WriteGCData(Value);
  tVIDModeInfo& M = ModeInfo;
  switch (GCIndex) {
    case 5: {
      Planar.DecodeGC(5, Value);
      const uint8_t bpp = Value & 0x40 ? 8 : 4;
      // Writes that merely change the read or write mode are frequent while drawing; they end here
      // without a new detection.
      if (bpp == M.BitsPerPixel) break;
      M.BitsPerPixel = bpp;
      // Must precede the detection, which compares Columns and Width, and both depend on the new
      // depth.
      DecodeColumns();
      DetectMode();
      break;
    }
    case 6:
      M.IsGraphics = (Value & 0x01) != 0;
      switch ((Value >> 2) & 3) {
        case 0: SetWindow(0xA0000, 0x20000, 1); break;
        case 1: SetWindow(0xA0000, 0x10000, 2); break;
        case 2: SetWindow(0xB0000, 0x8000, 0); break;
        default: SetWindow(0xB8000, 0x8000, 0); break;
      }
      // At 8 bits a pixel the detection replaces the window just chosen with the 64 KB one at
      // A0000h.
      DetectMode();
      break;
    default: Planar.DecodeGC(GCIndex, Value); break;
  }
}

// Mode detection and palettes -------------------------------------------------------------

void tVID_VGA::DetectMode() {
  tVIDModeInfo& M = ModeInfo;
  const uint8_t old = M.ModeKind;
  M.ModeKind = VIDMODE_UNKNOWN;
  AddressUnit = 1;
  // Comes before the window tests, so a 256-colour screen cannot be taken for a CGA or text kind.
  if (M.BitsPerPixel == 8) SetWindow(0xA0000, 0x10000, 2);
  if (WindowBase == 0xB8000) {
    if (M.Columns == 40) M.ModeKind = M.IsGraphics ? VIDMODE_CGA320 : VIDMODE_TEXT40;
    else if (M.Columns == 80) M.ModeKind = M.IsGraphics ? VIDMODE_CGA640 : VIDMODE_TEXT80;
  } else if (WindowBase == 0xA0000 && M.IsGraphics) {
    auto kind = [&](uint8_t Kind, uint8_t Unit) {
      M.ModeKind = Kind;
      AddressUnit = Unit;
    };
    if (M.BitsPerPixel == 8) {
      M.ModeKind = VIDMODE_CHAINED256;
      if ((Seq[4] & 6) == 6) {
        kind(VIDMODE_UNCHAINED256, 4);
        SetWindow(0xA0000, 0x10000, 2);
      }
    } else if (M.Width == 320) {
      kind(VIDMODE_PLANAR320, 4);
    } else if (M.Height == 350) {
      kind(VIDMODE_PLANAR640x350, 4);
    } else if (M.Width == 640 && M.Height == 200) {
      kind(VIDMODE_PLANAR640x200, 4);
    } else if (M.Width == 640 && M.BitsPerPixel == 4 && DetectsModes11And12()) {
      kind(VIDMODE_PLANAR640x480, 4);
    } else if (M.Width == 640 && M.BitsPerPixel == 2 && DetectsModes11And12()) {
      kind(VIDMODE_MONO640x480, 2);
    } else if (M.BitsPerPixel == 4) {
      kind(VIDMODE_PLANAR320, 4);
    }
  }
  // The chained and unchained 256-colour kinds share their colours.
  if ((M.ModeKind & 0x7F) != (old & 0x7F)) {
    LoadAttributePalette(false);
    LoadDefaultColors();
  }
}

void tVID_VGA::LoadDefaultColors() {
  const uint8_t kind = ModeInfo.ModeKind;
  for (int i = 0; i < 256; i++) {
    uint32_t t;
    // The 64-colour tables repeat four times to fill all 256 entries.
    if (kind == VIDMODE_PLANAR640x350) t = vga::E64Colors[size_t(i & 0x3F)];
    else if (kind == VIDMODE_CHAINED256) t = vga::V256Colors[size_t(i)];
    else t = vga::C64Colors[size_t(i & 0x3F)];
    // Passes the existing mapping back and replaces the colour; LoadAttributePalette does the
    // reverse.
    SetPaletteEntry(uint8_t(i), PaletteMap[i], t);
    // The DAC holds six bits a component, so FFh becomes 3Fh and AAh becomes 2Ah.
    DAC[i][0] = uint8_t((t & 0xFF) >> 2);
    DAC[i][1] = uint8_t((t >> 8 & 0xFF) >> 2);
    DAC[i][2] = uint8_t((t >> 16 & 0xFF) >> 2);
  }
}

void tVID_VGA::LoadAttributePalette(bool Load) {
  const uint8_t kind = ModeInfo.ModeKind;
  if (kind == VIDMODE_CHAINED256 || kind == VIDMODE_UNCHAINED256) {
    // The 256-colour kinds bypass the attribute registers: each pixel value is its own DAC index.
    for (int i = 0; i < 256; i++) SetPaletteEntry(uint8_t(i), uint8_t(i), Colors[i]);
    return;
  }
  LoadCGAPaletteRegisters(Load, vga::DefaultPaletteValue);
  for (int i = 0; i < 16; i++) SetPaletteEntry(uint8_t(i), Attr[i] & 0x3F, Colors[i]);
}

// State -----------------------------------------------------------------------------------

bool tVID_VGA::SaveState(host::tStream& S) {
  if (!tVID_PC_STD::SaveState(S)) return false;
  S.WriteSignature(VGAStateSignature);
  S.WriteU32(Planar.Latches);
  S.WriteU8(RAMDisabled);
  S.WriteU32(Planar.PlaneWriteMask);
  const uint8_t flags[6] = {Seq4Bit0Clear, ExtendedMemory, OddEvenEnabled, CgaAddressing, HerculesAddressing, ScanLineDivider};
  S.Write(flags, sizeof flags);
  S.WriteU16(LineCompare);
  S.WriteU16(StartAddress);
  S.WriteU16(CursorLocation);
  S.WriteU8(NineDotCells);
  SaveWindowAndLogic(S);
  return true;
}

// The VGAEx's record uses this part too, so its layout binds both. The latches and the plane mask
// are absent, and callers deal with them.
void tVID_VGA::SaveWindowAndLogic(host::tStream& S) {
  S.WriteU32(WindowBase);
  S.WriteU32(WindowSize);
  const uint8_t window[5] = {WindowCode, AddressUnit, RetraceCounter, DoubleScan, AddressShift};
  S.Write(window, sizeof window);
  S.WriteU32(ReservedState[0]);
  S.WriteU32(ReservedState[1]);
  const uint8_t panning[5] = {PelPanning, PresetRowScan, BytePanning, Planar.RotateCount, Planar.LogicalFunction};
  S.Write(panning, sizeof panning);
  S.WriteU32(Planar.BitMaskBits);
  S.WriteU32(Planar.SetResetBits);
  S.WriteU32(Planar.EnableSetResetBits);
  const uint8_t modes[5] = {Planar.WriteMode, Planar.ReadMode, Planar.ReadMapShift, Planar.ColorDontCare, Planar.ColorCompare};
  S.Write(modes, sizeof modes);
}

bool tVID_VGA::LoadState(host::tStream& S) {
  if (!tVID_PC_STD::LoadState(S)) return false;
  uint32_t latches, planeWriteMask;
  uint8_t ramDisabled, flags[6], nineDots;
  uint16_t lineCompare, startAddress, cursorLocation;
  // LoadWindowAndLogic has to stay last in the chain: it assigns its fields on success, and a read
  // failing after it would leave them mixed with old ones.
  if (!S.ReadSignature(VGAStateSignature) || !S.ReadU32(latches) || !S.ReadU8(ramDisabled) ||
      !S.ReadU32(planeWriteMask) || !S.Read(flags, sizeof flags) || !S.ReadU16(lineCompare) ||
      !S.ReadU16(startAddress) || !S.ReadU16(cursorLocation) || !S.ReadU8(nineDots) || !LoadWindowAndLogic(S))
    return false;
  Planar.Latches = latches;
  Planar.PlaneWriteMask = planeWriteMask;
  RAMDisabled = ramDisabled;
  Seq4Bit0Clear = flags[0];
  ExtendedMemory = flags[1];
  OddEvenEnabled = flags[2];
  CgaAddressing = flags[3];
  HerculesAddressing = flags[4];
  ScanLineDivider = flags[5];
  LineCompare = lineCompare;
  StartAddress = startAddress;
  CursorLocation = cursorLocation;
  NineDotCells = nineDots;
  return true;
}

bool tVID_VGA::LoadWindowAndLogic(host::tStream& S) {
  // Working on a copy keeps the live logic untouched if a read or check fails, and carries over
  // the latches and plane mask, which this part of the record lacks.
  vga::tPlanarLogic planar = Planar;
  uint8_t window[5], panning[5], modes[5];
  uint32_t windowBase, windowSize, reserved[2];
  if (!S.ReadU32(windowBase) || !S.ReadU32(windowSize) || !S.Read(window, sizeof window) || !S.ReadU32(reserved[0]) ||
      !S.ReadU32(reserved[1]) || !S.Read(panning, sizeof panning) || !S.ReadU32(planar.BitMaskBits) ||
      !S.ReadU32(planar.SetResetBits) || !S.ReadU32(planar.EnableSetResetBits) || !S.Read(modes, sizeof modes))
    return false;
  planar.RotateCount = panning[3];
  planar.LogicalFunction = panning[4];
  planar.WriteMode = modes[0];
  planar.ReadMode = modes[1];
  planar.ReadMapShift = modes[2];
  planar.ColorDontCare = modes[3];
  planar.ColorCompare = modes[4];
  // Only values the decoding can produce: they index tables and count shifts.
  const uint8_t addressUnit = window[1], doubleScan = window[3], addressShift = window[4], pelPanning = panning[0];
  // An address unit of 0 is accepted because it is the field's initial value; 3 is refused, as no
  // mode uses it.
  if (!planar.Sane() || (addressUnit != 0 && addressUnit != 1 && addressUnit != 2 && addressUnit != 4) ||
      doubleScan > 1 || addressShift > 2 || pelPanning > 7)
    return false;
  Planar = planar;
  WindowBase = windowBase;
  WindowSize = windowSize;
  WindowCode = window[0];
  AddressUnit = addressUnit;
  RetraceCounter = window[2];
  DoubleScan = doubleScan;
  AddressShift = addressShift;
  ReservedState[0] = reserved[0];
  ReservedState[1] = reserved[1];
  PelPanning = pelPanning;
  PresetRowScan = panning[1];
  BytePanning = panning[2];
  return true;
}
