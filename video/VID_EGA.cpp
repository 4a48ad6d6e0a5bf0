// The EGA: its register decoding and mode detection, the palette, the memory with the
// planar logic of mode 0Dh, the screen and the state record.
#include "video/VID_EGA.h"

#include <algorithm>
#include <cstring>

#include "video/plx/PlxBitmap.h"

using vga::Expand4;

namespace ega {

// The index is wrapped to 0-15 first, so any integer is accepted. Colours 0-5 and 7 map to
// themselves, 6 becomes 14h, and 8-15 become 38h-3Fh: 9 gives 39h. The result is an attribute
// register value, not a colour; LoadEGAPalette turns it into an entry of the 64-colour table.
uint8_t DefaultPaletteValue(int Index) {
  Index &= 15;
  if (Index == 6) return 0x14;
  return uint8_t(Index < 8 ? Index : Index + 0x30);
}

}  // namespace ega

// Inside a constructor the call reaches this class's Reset, not one of a class derived from it.
tVID_EGA::tVID_EGA() { Reset(); }

void tVID_EGA::Reset() {
  // The base clears the raw registers first; the decoded fields below and the closing Write3D8
  // build on them.
  tVID_PC_STD::Reset();
  LoadEGAColors();
  RAMDisabled = 0;
  PlaneWriteMask = 0x000000FF;
  Seq4Bit0Clear = 1;
  ExtendedMemory = 0;
  OddEvenEnabled = 1;
  CgaAddressing = 1;
  HerculesAddressing = 0;
  ScanLineDivider = 1;
  LineCompare = 0xFFFF;
  StartAddress = 0;
  CursorLocation = 0;
  NineDotCells = 0;
  WindowBase = 0xA0000;
  WindowSize = 0x20000;
  WindowCode = 1;
  // Writing 0 selects 40-column colour text and fills the attribute registers, which the base has
  // just zeroed, with the default palette.
  Write3D8(0);
}

void tVID_EGA::GetMemoryLayout(uint32_t& MemorySize, uint32_t& AWindowSize, uint32_t& AWindowBase) {
  MemorySize = MemoryBytes;
  AWindowSize = WindowSize;
  AWindowBase = WindowBase;
}

uint8_t tVID_EGA::ReadStatus(int64_t Now) {
  // Called for its side effect, clearing the attribute flip-flop; the value returned comes from
  // the timed status below.
  tVID_PC_STD::ReadStatus(Now);
  return RetraceStatus(Now, nullptr);
}

// Registers -------------------------------------------------------------------------------

void tVID_EGA::Write3D8(uint8_t Value) {
  // The register is stored first because the palette load reads bit 2 of Mode3D8. The cursor rule
  // in turn needs the columns and the graphics flag just decoded.
  tVID_PC_STD::Write3D8(Value);
  DecodeCGACompatibleMode(Value);
  ModeInfo.CursorVisible = CursorRule();
  LoadEGAPalette(true);
}

void tVID_EGA::Write3D9(uint8_t Value) {
  tVID_PC_STD::Write3D9(Value);
  LoadEGAPalette(true);
}

void tVID_EGA::Write3C2(uint8_t Value) {
  tVID_PC_STD::Write3C2(Value);
  RAMDisabled = Value & 0x02 ? 0 : 1;
}

uint8_t tVID_EGA::ReadCRTCData() {
  // Only the start address and cursor location pairs read back; 10h and 11h give 0 and any other
  // index FFh.
  if (CRTCIndex >= 0x0C && CRTCIndex <= 0x0F) return CRTC[CRTCIndex];
  return CRTCIndex == 0x10 || CRTCIndex == 0x11 ? 0 : 0xFF;
}

void tVID_EGA::DecodeVertical() {
  LineCompare = uint16_t(CRTC[0x18] | (CRTC[0x07] >> 4 & 1) << 8);
}

void tVID_EGA::DecodeCRTC17(uint8_t Value) {
  CgaAddressing = Value & 0x01 ? 0 : 1;
  HerculesAddressing = Value & 0x02 ? 0 : 1;
  ScanLineDivider = Value & 0x04 ? 2 : 1;
}

void tVID_EGA::WriteCRTCData(uint8_t Value) {
  // Stored before decoding, since the nine-bit and paired values below are put together from the
  // CRTC array and would otherwise use the old byte.
  tVID_PC_STD::WriteCRTCData(Value);
  tVIDModeInfo& M = ModeInfo;
  switch (CRTCIndex) {
    case 0x01:
      // The register holds the column count less one: 39 gives 40 columns, and with 8-pixel cells
      // a width of 320.
      M.Columns = uint16_t(Value + 1);
      M.Width = uint16_t(M.Columns * M.CharWidth);
      M.BytesPerRow = uint32_t(int64_t(M.Columns) * M.BytesPerCell);
      DetectMode();
      break;
    case 0x07:
    case 0x12:
    case 0x18:
      // The vertical display end counts the lines as they are: no scan doubling on the EGA.
      M.Height = uint16_t(CRTC[0x12] + 256 * (CRTC[0x07] >> 1 & 1));
      // A cell height of 0 gives no rows instead of a division by zero; 200 lines of 8-line cells
      // give 25.
      M.Rows = M.CharHeight ? uint16_t(M.Height / M.CharHeight) : 0;
      DecodeVertical();
      DetectMode();
      break;
    case 0x0C:
    case 0x0D: StartAddress = CRTCWord(0x0C); break;
    case 0x0E:
    case 0x0F: CursorLocation = CRTCWord(0x0E); break;
    // The register counts two-byte units: 28h gives a stride of 80 bytes, which the two-bank
    // graphics renderer uses. Mode 0Dh steps by Columns instead.
    case 0x13: M.LineGroupStride = uint32_t(Value) * 2; break;
    case 0x17: DecodeCRTC17(Value); break;
    default: break;
  }
  // Recomputed after any CRTC write, because the cursor's shape, its location, the start address
  // and the columns all enter the rule.
  M.CursorVisible = CursorRule();
}

void tVID_EGA::DecodeSeq4(uint8_t Value) {
  Seq4Bit0Clear = Value & 0x01 ? 0 : 1;
  ExtendedMemory = (Value >> 1) & 1;
  OddEvenEnabled = Value & 0x04 ? 0 : 1;
}

void tVID_EGA::WriteSeqData(uint8_t Value) {
  // Decoded before it is stored, as on the VGA.
  switch (SeqIndex) {
    case 1:
      DecodeSeq1(Value);
      DetectMode();
      break;
    case 2: PlaneWriteMask = Expand4[Value & 0x0F]; break;
    case 4:
      DecodeSeq4(Value);
      DetectMode();
      break;
    default: break;
  }
  tVID_PC_STD::WriteSeqData(Value);
}

void tVID_EGA::WriteAttrData(uint8_t Value) {
  tVID_PC_STD::WriteAttrData(Value);
  // WriteAttr advances AttrIndex only after this call, so it still names the register written.
  // Passing false keeps the programmed value; true could replace it with a default.
  if (AttrIndex <= 0x0F) LoadEGAPalette(false);
}

void tVID_EGA::DecodeWindow(uint8_t GC6) {
  static constexpr uint32_t Bases[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr uint32_t Sizes[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  static constexpr uint8_t Codes[4] = {1, 2, 0, 0};
  // Bits 2-3 choose the window: 0Eh gives map 3, 32 KB at B8000h, and 05h gives map 1, 64 KB at
  // A0000h.
  const int map = (GC6 >> 2) & 3;
  WindowBase = Bases[map];
  WindowSize = Sizes[map];
  WindowCode = Codes[map];
}

void tVID_EGA::WriteGCData(uint8_t Value) {
  tVID_PC_STD::WriteGCData(Value);
  // The other graphics registers need no decoding here, as PlanarLogic reads them at each planar
  // access.
  if (GCIndex != 6) return;
  ModeInfo.IsGraphics = (Value & 0x01) != 0;
  DecodeWindow(Value);
  DetectMode();
}

// Mode detection and palette --------------------------------------------------------------

void tVID_EGA::DetectMode() {
  tVIDModeInfo& M = ModeInfo;
  // A combination not matched below stays unknown, and RenderFrame then draws no picture for it.
  M.ModeKind = VIDMODE_UNKNOWN;
  if (WindowBase == 0xB8000) {
    if (M.Columns == 40) M.ModeKind = M.IsGraphics ? VIDMODE_CGA320 : VIDMODE_TEXT40;
    else if (M.Columns == 80) M.ModeKind = M.IsGraphics ? VIDMODE_CGA640 : VIDMODE_TEXT80;
  } else if (WindowBase == 0xA0000 && M.IsGraphics && M.Columns == 40) {
    M.ModeKind = VIDMODE_PLANAR320;
  }
  LoadEGAPalette(false);
}

void tVID_EGA::LoadEGAColors() {
  // Changes the colours only: each entry's present map value is passed back. LoadEGAPalette does
  // the reverse.
  for (int i = 0; i < 64; i++) SetPaletteEntry(uint8_t(i), PaletteMap[i], vga::C64Colors[size_t(i)]);
}

void tVID_EGA::LoadEGAPalette(bool Load) {
  LoadCGAPaletteRegisters(Load, ega::DefaultPaletteValue);
  // Six bits select one of the 64 colours, so Attr[6] = 14h points entry 6 at colour 20.
  for (int i = 0; i < 16; i++) SetPaletteEntry(uint8_t(i), Attr[i] & 0x3F, Colors[i]);
}

// Memory ----------------------------------------------------------------------------------

vga::tPlanarLogic tVID_EGA::PlanarLogic() const {
  vga::tPlanarLogic L;
  // Index 6 is left out: it sets the window and the graphics flag, not the memory logic.
  for (uint8_t i : {0, 1, 2, 3, 4, 5, 7, 8}) L.DecodeGC(i, GC[i]);
  L.RotateCount = 0;  // the EGA does not rotate the processor's byte
  L.Latches = Latches;
  L.PlaneWriteMask = PlaneWriteMask;
  return L;
}

bool tVID_EGA::ReadMemory(uint32_t Address, uint8_t& Value) {
  if (!InWindow(Address) || !VideoData) return false;
  if (IsPlanar()) {
    // Offsets past the 64 K plane addresses fold onto them.
    uint32_t w;
    // Each plane address owns four consecutive bytes, one per plane, so A0001h reads bytes 4-7.
    std::memcpy(&w, VideoData + 4 * size_t((Address - 0xA0000) & 0xFFFF), 4);
    vga::tPlanarLogic L = PlanarLogic();
    Value = L.Read(w);
    // The read fills the latches of a temporary copy; without this line later writes would combine
    // with stale ones.
    Latches = L.Latches;
  } else {
    Value = VideoData[Address - WindowBase];
  }
  return true;
}

bool tVID_EGA::WriteMemory(uint32_t Address, uint8_t Value) {
  if (!InWindow(Address) || !VideoData) return false;
  if (IsPlanar()) {
    uint8_t* p = VideoData + 4 * size_t((Address - 0xA0000) & 0xFFFF);
    uint32_t w;
    // The old word is needed because masked planes and bits keep their contents.
    std::memcpy(&w, p, 4);
    // Write mode 3 copies the latches whatever the plane mask.
    w = (GC[5] & 3) == 3 ? Latches : PlanarLogic().Write(w, Value);
    std::memcpy(p, &w, 4);
  } else {
    VideoData[Address - WindowBase] = Value;
  }
  Dirty = true;
  return true;
}

// Screen ----------------------------------------------------------------------------------

bool tVID_EGA::RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  if (!tVID::RenderFrame(Bitmap, FontLo, FontHi)) return false;
  auto& B = static_cast<tPlxGDI32Bitmap&>(*Bitmap);
  // Rows kept from earlier frames are dropped if the base has already marked the bitmap changed,
  // as equal memory could then need different pixels.
  RowCache.Begin(B, ModeInfo.ModeKind, B.Changed);
  const tVIDModeInfo& M = ModeInfo;
  // The start address counts bytes in the byte modes and plane addresses in mode 0Dh.
  const uint32_t start = CRTCWord(0x0C);
  switch (M.ModeKind) {
    case VIDMODE_TEXT40_BW:
    case VIDMODE_TEXT40:
    case VIDMODE_TEXT80_BW:
    case VIDMODE_TEXT80: RenderText(B, start, FontLo, FontHi); break;
    case VIDMODE_CGA320:
    case VIDMODE_CGA320_BW:
    case VIDMODE_CGA640: RenderCGAGraphics(B, start, 2, true); break;
    case VIDMODE_PLANAR320: {
      // Rows follow each other in memory, Columns plane addresses each.
      const int count = std::min<int>(M.Columns, M.Width / 8);
      bool changed = false;
      for (int y = 0; y < M.Height; y++)
        RenderPlanarRow(B, y, uint32_t((start + uint64_t(y) * M.Columns) & 0xFFFF), count, 0, changed);
      if (changed) B.Changed = true;
      break;
    }
    default: break;
  }
  // Drawn last, over the finished picture. It acts in graphics modes only; RenderText merges the
  // text pointer into its cell.
  DrawMousePointer(B);
  return true;
}

// State -----------------------------------------------------------------------------------

bool tVID_EGA::SaveState(host::tStream& S) {
  if (!tVID_PC_STD::SaveState(S)) return false;
  S.WriteSignature(EGAStateSignature);
  return true;
}

bool tVID_EGA::LoadState(host::tStream& S) {
  if (!tVID_PC_STD::LoadState(S) || !S.ReadSignature(EGAStateSignature)) return false;
  // The record holds none of the decoded state: it follows from the restored registers,
  // or the window, the plane mask and the start address would stay those of a reset.
  RAMDisabled = MiscOutput & 0x02 ? 0 : 1;
  DecodeSeq1(Seq[1]);
  PlaneWriteMask = Expand4[Seq[2] & 0x0F];
  DecodeSeq4(Seq[4]);
  DecodeVertical();
  StartAddress = CRTCWord(0x0C);
  CursorLocation = CRTCWord(0x0E);
  DecodeCRTC17(CRTC[0x17]);
  DecodeWindow(GC[6]);
  LoadEGAColors();
  // False is essential: loading defaults would overwrite the attribute registers just restored.
  LoadEGAPalette(false);
  return true;
}
