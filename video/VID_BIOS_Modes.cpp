// Setting a mode and the BIOS's start: the CGA programs its CRT controller from the table
// behind INT 1Dh, the EGA and the VGAs from their register tables; each then writes the
// data area and clears the screen.
#include "machine/EmuKorvetData.h"
#include "video/VID_BIOS.h"
#include "video/VID_BIOS_Guest.h"

using vidbios::tGuest;
using vidbios::TextSegment;

namespace {

constexpr uint16_t ParameterSegment = 0xF000, ParameterOffset = 0xF0A4;
constexpr uint16_t OptionROMSegment = 0xC000;

uint32_t RoundedSize(const tVIDModeValues& V) { return (V.Size + 1023) / 1024 * 1024; }

// The interrupt vector table's entry of Vector: offset, then segment.
void SetVector(tGuest& G, uint8_t Vector, uint16_t Segment, uint16_t Offset) {
  G.WriteWord(0, 4u * Vector, Offset);
  G.WriteWord(0, 4u * Vector + 2, Segment);
}

// The CRT controller parameters to F000:F0A4, where INT 1Dh points, and the display code.
void InstallParameters(tGuest& G, uint8_t DisplayCode) {
  for (uint32_t i = 0; i < sizeof VIDCRTCParameters; i++)
    G.Write(ParameterSegment, ParameterOffset + i, VIDCRTCParameters[i]);
  SetVector(G, 0x1D, ParameterSegment, ParameterOffset);
  G.SetBDA(vidbda::Display, DisplayCode);
}

void WriteDataArea(tGuest& G, uint8_t Mode, const tVIDModeValues& V, bool LastRow) {
  G.SetBDA(vidbda::Mode3D8, V.Mode3D8);
  G.SetBDA(vidbda::Color3D9, V.Color3D9);
  G.SetBDA(vidbda::Mode, Mode);
  G.SetBDAWord(vidbda::Columns, V.Columns);
  G.SetBDAWord(vidbda::PageSize, uint16_t(RoundedSize(V)));
  G.SetBDAWord(vidbda::CRTCPort, 0x3D4);
  G.SetBDAWord(vidbda::PageStart, 0);
  G.SetBDA(vidbda::ActivePage, 0);
  G.SetBDAWord(vidbda::Cursors, 0);
  G.SetBDA(vidbda::CursorStart, 6);
  G.SetBDA(vidbda::CursorEnd, 7);
  if (LastRow) G.SetBDA(vidbda::LastRow, uint8_t(V.Rows - 1));
}

// Words of the fill attribute over character 0, from offset 0 of Segment on.
void Clear(tGuest& G, uint16_t Segment, uint32_t Words, uint8_t Fill) {
  for (uint32_t i = 0; i < Words; i++) G.WriteWord(Segment, 2 * i, uint16_t(Fill << 8));
}

// The segment a mode's memory map (graphics controller register 6) puts the screen at.
uint16_t ScreenSegment(uint8_t GC6) {
  switch ((GC6 >> 2) & 3) {
    case 2: return 0xB000;
    case 3: return 0xB800;
    default: return 0xA000;
  }
}

template <typename F>
bool Guarded(F&& Body) {
  // A bus that fails (a model that throws) leaves the BIOS without its start.
  try {
    Body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// CGA -------------------------------------------------------------------------------------

bool tVID_BIOS_CGA::Init(tX86CPURecord& CPU) {
  return Guarded([&] {
    tGuest G(CPU);
    InstallParameters(G, 2);
    SetMode(CPU, 3);
  });
}

bool tVID_BIOS_CGA::SetMode(tX86CPURecord& CPU, uint8_t Mode) {
  const tVIDModeValues* v = ModeValues(Mode);
  if (!v) return false;
  tGuest G(CPU);
  // The guest may point INT 1Dh at a table of its own; register 10h takes the first byte
  // of the next group.
  const uint16_t offset = G.ReadWord(0, 4 * 0x1D), segment = G.ReadWord(0, 4 * 0x1D + 2);
  const uint32_t group = Mode < 2 ? 0 : Mode < 4 ? 1 : 2;
  for (uint8_t i = 0; i <= 0x10; i++) G.OutIndexed(0x3D4, i, G.Read(segment, offset + 16 * group + i));
  G.Out(0x3D9, v->Color3D9);
  G.Out(0x3D8, v->Mode3D8);
  G.Out(0x3DB, 0);
  WriteDataArea(G, Mode, *v, false);
  Clear(G, TextSegment, 8192, v->Fill);
  return true;
}

// EGA, VGA, VGAEx -------------------------------------------------------------------------

bool tVID_BIOS_EGA::ProgramMode(tX86CPURecord& CPU, uint8_t Mode, bool Unprotect, bool LastRow,
                                const tVIDModeValues*& Values) {
  const tVIDModeRegisters* r = ModeRegisters(Mode);
  if (!r) return false;
  tGuest G(CPU);
  G.Out(0x3C2, r->Misc);
  if (Unprotect) G.OutIndexed(0x3D4, 0x11, 0x00);
  for (uint8_t i = 0; i < 25; i++) G.OutIndexed(0x3D4, i, r->CRTC[i]);
  for (uint8_t i = 0; i < 5; i++) G.OutIndexed(0x3C4, i, r->Seq[i]);
  for (uint8_t i = 0; i < 9; i++) G.OutIndexed(0x3CE, i, r->GC[i]);
  for (uint8_t i = 0; i < 20; i++) G.OutAttr(i, r->Attr[i]);
  Values = ModeValues(Mode);
  if (!Values) return false;
  // The mode register fixes the CGA-compatible modes' description (25 rows of 8 x 8 cells
  // in 200 lines, whatever the vertical registers gave); above them the registers decide.
  if (Mode < 0x0D) {
    G.Out(0x3D9, Values->Color3D9);
    G.Out(0x3D8, Values->Mode3D8);
    G.Out(0x3DB, 0);
  }
  WriteDataArea(G, Mode, *Values, LastRow);
  return true;
}

bool tVID_BIOS_EGA::Init(tX86CPURecord& CPU) {
  return Guarded([&] {
    tGuest G(CPU);
    InstallParameters(G, 4);
    // The upper half of the font where the adapter's BIOS keeps it, behind INT 1Fh.
    for (uint32_t i = 0; i < 1024; i++) G.Write(OptionROMSegment, 0x0410 + i, PCFont8x8[1024 + i]);
    SetVector(G, 0x1F, OptionROMSegment, 0x0410);
    SetMode(CPU, 3);
  });
}

bool tVID_BIOS_EGA::SetMode(tX86CPURecord& CPU, uint8_t Mode) {
  const tVIDModeValues* v;
  if (Mode > 0x10 || !ProgramMode(CPU, Mode, false, false, v)) return false;
  tGuest G(CPU);
  if (Mode < 0x0D) {
    Clear(G, TextSegment, 8192, v->Fill);
  } else {
    // The planar modes' memory is not at B800h: it is cleared where the mode maps it, or
    // the picture would show what the last mode left in the planes.
    Clear(G, ScreenSegment(ModeRegisters(Mode)->GC[6]), RoundedSize(*v) / 2, v->Fill);
  }
  return true;
}

bool tVID_BIOS_VGA::Init(tX86CPURecord& CPU) {
  return Guarded([&] {
    tGuest G(CPU);
    InstallParameters(G, 8);
    G.SetBDA(vidbda::Flags87, 0x60);
    SetMode(CPU, 3);
    // The option-ROM header: signature, 32 KB, and the text "IBM" some programs look for.
    G.Write(OptionROMSegment, 0, 0x55);
    G.Write(OptionROMSegment, 1, 0xAA);
    G.Write(OptionROMSegment, 2, 0x40);
    for (uint32_t i = 0; i < 3; i++) G.Write(OptionROMSegment, 0x1E + i, uint8_t("IBM"[i]));
  });
}

bool tVID_BIOS_VGA::SetMode(tX86CPURecord& CPU, uint8_t Mode) {
  const uint8_t k = Mode & 0x7F;
  const tVIDModeValues* v;
  if (k > 0x13 || !ProgramMode(CPU, k, true, true, v)) return false;
  // Bit 7 keeps the video memory as it is.
  if (!(Mode & 0x80)) {
    tGuest G(CPU);
    Clear(G, ScreenSegment(ModeRegisters(k)->GC[6]), RoundedSize(*v) / 2, v->Fill);
  }
  return true;
}
