// The VGAEx's differences from the VGA: its window, its sequencer and miscellaneous output
// decoding, the memory-order rendering of the 200-line planar modes and its state record.
#include "video/VID_VGAEx.h"

#include "video/plx/PlxBitmap.h"

using vga::Expand4;

tVID_VGAEx::tVID_VGAEx() { Reset(); }

void tVID_VGAEx::Reset() {
  tVID_VGA::Reset();
  // The plane mask follows the sequencer's map mask register here, reset or not.
  Planar.PlaneWriteMask = Expand4[Seq[2] & 0x0F];
}

// Registers -------------------------------------------------------------------------------

void tVID_VGAEx::DecodeMisc(uint8_t Value) {
  RAMEnabled = Value & 0x02 ? 0xFF : 0;
  IOAddressSelect = Value & 0x01 ? 0xFF : 0;
  DotClock = 25175000;  // the clock-select bits are not decoded
  OddEvenPage = (Value >> 5) & 1;
}

void tVID_VGAEx::Write3C2(uint8_t Value) {
  tVID_PC_STD::Write3C2(Value);
  DecodeMisc(Value);
}

void tVID_VGAEx::DecodeSeq(uint8_t Index, uint8_t Value) {
  switch (Index) {
    case 1:
      HalfDotClock = (Value >> 3) & 1;
      CharCellWidth = Value & 0x01 ? 8 : 9;
      ScreenOff = (Value >> 5) & 1;
      ShiftLoadDivider = Value & 0x10 ? 4 : Value & 0x04 ? 2 : 1;
      break;
    case 2: Planar.PlaneWriteMask = Expand4[Value & 0x0F]; break;
    case 3: {
      static constexpr uint16_t Offsets[8] = {0x0000, 0x4000, 0x8000, 0xC000, 0x2000, 0x6000, 0xA000, 0xE000};
      CharMapB = Offsets[((Value >> 2) & 3) | ((Value >> 3) & 4)];
      CharMapA = Offsets[(Value & 3) | ((Value >> 2) & 4)];
      break;
    }
    case 4:
      Chain4 = (Value >> 3) & 1;
      OddEvenEnabled = Value & 0x04 ? 0 : 1;
      ExtendedMemory = (Value >> 1) & 1;
      break;
    default: break;
  }
}

void tVID_VGAEx::WriteSeqData(uint8_t Value) {
  // Decoded before it is stored; no sequencer write starts a mode detection here.
  DecodeSeq(SeqIndex, Value);
  tVID_PC_STD::WriteSeqData(Value);
}

// Memory ----------------------------------------------------------------------------------

bool tVID_VGAEx::Locate(uint32_t Address, uint32_t& Index) const {
  if (Address < WindowBase || Address - WindowBase >= WindowSize || !VideoData) return false;
  const uint32_t offset = Address - WindowBase;
  // The 128 KB window reaches past the 64 K plane addresses: those offsets fold onto them.
  if (IsPlanar()) {
    Index = offset & 0xFFFF;
    return true;
  }
  Index = offset;
  return offset < MemorySize();
}

bool tVID_VGAEx::ReadMemory(uint32_t Address, uint8_t& Value) {
  uint32_t i;
  if (!Locate(Address, i)) return false;
  Value = ReadAt(i);
  return true;
}

bool tVID_VGAEx::WriteMemory(uint32_t Address, uint8_t Value) {
  uint32_t i;
  if (!Locate(Address, i)) return false;
  WriteAt(i, Value);
  return true;
}

// Screen ----------------------------------------------------------------------------------

bool tVID_VGAEx::RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* FontLo, const uint8_t* FontHi) {
  const uint8_t kind = ModeInfo.ModeKind;
  if (kind != VIDMODE_PLANAR320 && kind != VIDMODE_PLANAR640x200) return tVID_VGA::RenderFrame(Bitmap, FontLo, FontHi);
  if (!tVID::RenderFrame(Bitmap, FontLo, FontHi)) return false;
  auto& B = static_cast<tPlxGDI32Bitmap&>(*Bitmap);
  RowCache.Begin(B, kind, B.Changed);
  // The 200-line planar modes run in memory order like the 350-line one, with pel panning.
  if (RenderPlanar350(B, uint32_t(CRTCWord(0x0C)) * AddressUnit, SplitRow(), PelPanning)) DrawMousePointer(B);
  return true;
}

// State -----------------------------------------------------------------------------------

bool tVID_VGAEx::SaveState(host::tStream& S) {
  if (!tVID_PC_STD::SaveState(S)) return false;
  S.WriteSignature(VGAExStateSignature);
  S.WriteU32(Planar.Latches);
  const uint8_t flags[4] = {ReservedByte, CgaAddressing, HerculesAddressing, ScanLineDivider};
  S.Write(flags, sizeof flags);
  S.WriteU16(LineCompare);
  S.WriteU16(StartAddress);
  S.WriteU16(CursorLocation);
  SaveWindowAndLogic(S);
  return true;
}

namespace {

// The windows graphics controller register 6 can select.
bool KnownWindow(uint32_t Base, uint32_t Size, uint8_t Code) {
  return (Base == 0xA0000 && Size == 0x20000 && Code == 1) || (Base == 0xA0000 && Size == 0x10000 && Code == 2) ||
         ((Base == 0xB0000 || Base == 0xB8000) && Size == 0x8000 && Code == 0);
}

}  // namespace

bool tVID_VGAEx::LoadState(host::tStream& S) {
  if (!tVID_PC_STD::LoadState(S)) return false;
  uint32_t latches;
  uint8_t flags[4];
  uint16_t lineCompare, startAddress, cursorLocation;
  if (!S.ReadSignature(VGAExStateSignature) || !S.ReadU32(latches) || !S.Read(flags, sizeof flags) ||
      !S.ReadU16(lineCompare) || !S.ReadU16(startAddress) || !S.ReadU16(cursorLocation) || !LoadWindowAndLogic(S))
    return false;
  // The window bounds the unfolded offsets here: only the windows the registers can select.
  if (!KnownWindow(WindowBase, WindowSize, WindowCode)) {
    Reset();
    return false;
  }
  Planar.Latches = latches;
  ReservedByte = flags[0];
  CgaAddressing = flags[1];
  HerculesAddressing = flags[2];
  ScanLineDivider = flags[3];
  LineCompare = lineCompare;
  StartAddress = startAddress;
  CursorLocation = cursorLocation;
  // The record holds no plane mask: without it every planar write after a load would be
  // dropped until the guest wrote the map mask again.
  DecodeMisc(MiscOutput);
  for (uint8_t i = 1; i <= 4; i++) DecodeSeq(i, Seq[i]);
  return true;
}
