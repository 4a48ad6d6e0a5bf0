// The functions the EGA and VGA BIOS add before the common dispatcher: the palette
// registers, the DAC, the font and configuration queries, and the VGAs' mode rows.
#include <algorithm>

#include "video/VID_BIOS.h"
#include "video/VID_BIOS_Guest.h"

using vidbios::tGuest;

bool tVID_BIOS_EGA::Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi) {
  tGuest G(CPU);
  switch (G.AH()) {
    case 0x10:
      // Palette registers; reported as not served, their effect stands.
      if (G.AL() == 0x00) {
        G.OutAttr(G.BL(), G.BH());
      } else if (G.AL() == 0x02) {
        const uint16_t es = G.ES(), dx = G.DX();
        for (uint8_t i = 0; i < 16; i++) {
          G.In(0x3DA);
          const uint8_t value = G.Read(es, dx + uint32_t(i));
          G.Out(0x3C0, i);
          G.Out(0x3C1, value);
        }
        G.OutAttr(0x11, G.Read(es, dx + 16u));
      }
      return false;
    case 0x12:
      // Video configuration: colour, 256 KB, no switches.
      if (G.BL() != 0x10) return false;
      G.SetBH(0);
      G.SetBL(3);
      G.SetCX(0x0010);
      return true;
    case 0x1A:
      if (G.AL() != 0x00) return false;
      G.SetAL(0x1A);
      G.SetBH(0);
      G.SetBL(G.BDA(vidbda::Display));
      return true;
    default: return tVID_BIOS_PC::Int10h(CPU, FontLo, FontHi);
  }
}

bool tVID_BIOS_VGA::Int10h(tX86CPURecord& CPU, const tVIDFont& FontLo, const tVIDFont& FontHi) {
  tGuest G(CPU);
  const uint8_t ah = G.AH(), al = G.AL();
  if (ah == 0x11) {
    if (al == 0x30) {
      G.SetCX(1);
      G.SetDX(0x0018);
    }
    return false;
  }
  if (ah != 0x10) return tVID_BIOS_EGA::Int10h(CPU, FontLo, FontHi);
  // The DAC; like the palette registers reported as not served.
  const uint16_t es = G.ES();
  // A block's entries from BL on, CX of them, no further than entry 255.
  const int first = G.BL(), last = std::min(first + int(G.CX()) - 1, 255);
  switch (al) {
    case 0x10:
      G.Out(0x3C8, G.BL());
      G.Out(0x3C9, G.DH());
      G.Out(0x3C9, G.CH());
      G.Out(0x3C9, G.CL());
      return false;
    case 0x12: {
      uint32_t at = G.DX();
      for (int i = first; i <= last; i++) {
        const uint8_t r = G.Read(es, at), g = G.Read(es, at + 1), b = G.Read(es, at + 2);
        at = (at + 3) & 0xFFFF;
        G.Out(0x3C8, uint8_t(i));
        G.Out(0x3C9, r);
        G.Out(0x3C9, g);
        G.Out(0x3C9, b);
      }
      return false;
    }
    case 0x13: return false;
    case 0x15:
      G.Out(0x3C7, G.BL());
      G.SetDH(G.In(0x3C9));
      G.SetCH(G.In(0x3C9));
      G.SetCL(G.In(0x3C9));
      return false;
    case 0x17: {
      uint32_t at = G.DX();
      for (int i = first; i <= last; i++) {
        G.Out(0x3C7, uint8_t(i));
        for (int c = 0; c < 3; c++, at = (at + 1) & 0xFFFF) G.Write(es, at, G.In(0x3C9));
      }
      return false;
    }
    default: return tVID_BIOS_EGA::Int10h(CPU, FontLo, FontHi);
  }
}

bool tVID_BIOS_VGA::GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                                uint8_t& Rows) {
  if (!tVID_BIOS_EGA::GetModeInfo(CPU, Mode, Graphics, Page, Columns, Rows)) return false;
  // The 480-line modes have 60 rows of 8 x 8 cells.
  if (Mode == 0x11 || Mode == 0x12) Rows = 60;
  return true;
}

bool tVID_BIOS_VGAEx::GetModeInfo(tX86CPURecord& CPU, uint8_t& Mode, bool& Graphics, uint8_t& Page, uint8_t& Columns,
                                  uint8_t& Rows) {
  return tVID_BIOS_EGA::GetModeInfo(CPU, Mode, Graphics, Page, Columns, Rows);
}
