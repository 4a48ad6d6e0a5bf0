#pragma once
// The cases that qemu's VGA (Debian's qemu-system-i386 with the VGA BIOS of its seabios
// package) has answered, one table feeding both sides: build/bin/vgapeer turns each script
// into a boot program (tools/vga_qemu_golden.py runs them and checks in qemu's answers), and
// the peer test runs the same scripts on our adapter and compares.
//
//   Results: the planar logic (write modes 0-3 x logical functions x rotations x bit masks x
//   set/reset enables x plane masks, then read mode 1) and text memory read back byte by byte.
//   Pictures: the same memory and registers in every graphics mode, pel panning 1-7 and a
//   split screen, compared with qemu's screen dumps by palette index (the DAC holds 256
//   distinct colours, so a colour names its index).
//
// Two things qemu's VGA does otherwise, so those pictures are compared with an offset:
//   - it shows no pel panning in the graphics modes (its dumps with attribute register 13h
//     at 1-7 equal the unpanned one), so a panned picture is compared with the unpanned
//     dump moved left by the panning, the rows' tails taken from the next row as the
//     memory holds them;
//   - it starts the split screen's lower part one row after the line compare row (as the
//     hardware does), where this adapter starts it on that row.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "video/VGAScript.h"

namespace vgapeer {

using vgascript::tScript;

// A deterministic source of the cases' bytes.
struct tBytes {
  uint32_t Seed = 1;
  uint8_t Next() {
    Seed = Seed * 1103515245u + 12345u;
    return uint8_t(Seed >> 16);
  }
};

struct tPlanarCase {
  uint8_t WriteMode, Function, Rotate, BitMask, EnableSetReset, SetReset, PlaneMask, Data;
  uint8_t Latches[4], Initial[4];
};

inline std::vector<tPlanarCase> PlanarCases() {
  std::vector<tPlanarCase> cases;
  tBytes bytes;
  for (uint8_t wm = 0; wm < 4; wm++)
    for (uint8_t f = 0; f < 4; f++)
      for (uint8_t rot : {0, 1, 3, 7})
        for (uint8_t mask : {0xFF, 0x5A})
          for (uint8_t esr : {0x00, 0x0F, 0x06})
            for (uint8_t planes : {0x0F, 0x09}) {
              tPlanarCase c{wm, f, rot, mask, esr, uint8_t(bytes.Next() & 0x0F), planes, bytes.Next(), {}, {}};
              for (int p = 0; p < 4; p++) {
                c.Latches[p] = bytes.Next();
                c.Initial[p] = bytes.Next();
              }
              cases.push_back(c);
            }
  return cases;
}

struct tReadCase {
  uint8_t Compare, DontCare;
  uint8_t Planes[4];
};

inline std::vector<tReadCase> ReadCases() {
  std::vector<tReadCase> cases;
  tBytes bytes{7};
  for (uint8_t compare : {0x0, 0x5, 0xA, 0xF, 0x3})
    for (uint8_t dontCare : {0x0, 0xF, 0x5, 0x3, 0xC, 0x8}) {
      tReadCase c{compare, dontCare, {}};
      for (uint8_t& p : c.Planes) p = bytes.Next();
      cases.push_back(c);
    }
  return cases;
}

// Planes put at Offset with write mode 0 and everything else at rest.
inline void PutPlanes(tScript& S, uint16_t Offset, const uint8_t (&Planes)[4]) {
  for (int p = 0; p < 4; p++) {
    S.Seq(0x02, uint8_t(1 << p));
    S.Write(Offset, Planes[p]);
  }
  S.Seq(0x02, 0x0F);
}

// Each case's reads: the latch load (plane 0), then the target's four planes.
constexpr int ResultsPerPlanarCase = 5;
constexpr int ResultsPerReadCase = 1;
constexpr uint16_t TextCells = 2000;
constexpr int TextResults = 256;

inline tScript PlanarCaseScript(const tPlanarCase& C) {
  constexpr uint16_t latchAt = 0x100, target = 0x101;
  tScript s;
  PutPlanes(s, latchAt, C.Latches);
  PutPlanes(s, target, C.Initial);
  s.Read(latchAt);
  s.GC(0x00, C.SetReset);
  s.GC(0x01, C.EnableSetReset);
  s.GC(0x03, uint8_t(C.Function << 3 | C.Rotate));
  s.GC(0x08, C.BitMask);
  s.Seq(0x02, C.PlaneMask);
  s.GC(0x05, C.WriteMode);
  s.Write(target, C.Data);
  s.GC(0x05, 0x00);
  s.GC(0x03, 0x00);
  s.GC(0x08, 0xFF);
  s.GC(0x01, 0x00);
  s.Seq(0x02, 0x0F);
  for (uint8_t p = 0; p < 4; p++) {
    s.GC(0x04, p);
    s.Read(target);
  }
  s.GC(0x04, 0x00);
  return s;
}

inline tScript ReadCaseScript(const tReadCase& C) {
  tScript s;
  PutPlanes(s, 0x200, C.Planes);
  s.GC(0x02, C.Compare);
  s.GC(0x07, C.DontCare);
  s.GC(0x05, 0x08);
  s.Read(0x200);
  s.GC(0x05, 0x00);
  return s;
}

// Text memory first (written, then read back at scattered cells), then the planar cases in
// mode 12h and the read mode 1 cases.
inline tScript ResultsScript() {
  tScript s = vgascript::SetMode(0x03);
  s.Seq(0x02, 0x03);  // both text planes: characters and attributes
  s.Segment(0xB800);
  s.Fill(0, 2 * TextCells, 160, 3, 5, 0x20);
  for (int i = 0; i < TextResults; i++) s.Read(uint16_t((i * 37) % (2 * TextCells)));
  s.Append(vgascript::SetMode(0x12));
  s.Segment(0xA000);
  for (const tPlanarCase& c : PlanarCases()) s.Append(PlanarCaseScript(c));
  for (const tReadCase& c : ReadCases()) s.Append(ReadCaseScript(c));
  return s;
}

// Pictures -----------------------------------------------------------------------------------

// 256 distinct 6-bit colours: the 16 colours of the text palette first (components 0, 21,
// 42, 63), then red and green in eight odd steps and blue in four, which never meet them.
inline void DistinctDAC(tScript& S) {
  S.Out(0x3C8, 0);
  for (int i = 0; i < 256; i++) {
    uint8_t r, g, b;
    if (i < 16) {
      const int bright = i & 8 ? 21 : 0;
      r = uint8_t((i & 4 ? 42 : 0) + bright);
      g = uint8_t((i & 2 ? 42 : 0) + bright);
      b = uint8_t((i & 1 ? 42 : 0) + bright);
    } else {
      r = uint8_t((i & 7) * 8 + 1);
      g = uint8_t((i >> 3 & 7) * 8 + 1);
      b = uint8_t((i >> 6) * 16 + 5);
    }
    S.Out(0x3C9, r);
    S.Out(0x3C9, g);
    S.Out(0x3C9, b);
  }
}

// The attribute palette as the identity, so that a 16-colour pixel value is its DAC index.
inline void IdentityAttributes(tScript& S) {
  for (uint8_t i = 0; i < 16; i++) S.Attr(i, i);
  S.Attr(0x14, 0x00);
  S.AttrDone();
}

// Every plane filled with its own pattern of a picture's rows.
inline void FillPlanes(tScript& S, uint16_t Bytes, uint16_t RowLength) {
  static const uint8_t factors[4][3] = {{1, 0, 0x00}, {0, 1, 0x00}, {1, 1, 0x55}, {3, 2, 0x0F}};
  for (int p = 0; p < 4; p++) {
    S.Seq(0x02, uint8_t(1 << p));
    S.Fill(0, Bytes, RowLength, factors[p][0], factors[p][1], factors[p][2]);
  }
  S.Seq(0x02, 0x0F);
}

struct tPicture {
  std::string Name;
  tScript Script;
  std::string Reference;  // qemu's dump to compare with, when not its own
  int Panning = 0;        // pixels that picture lies left of the reference
  int SplitRow = -1;      // from this row on the reference lies one row lower

  tPicture(std::string AName, tScript AScript, std::string AReference = "", int APanning = 0, int ASplitRow = -1)
      : Name(std::move(AName)), Script(std::move(AScript)), Reference(std::move(AReference)), Panning(APanning),
        SplitRow(ASplitRow) {}
  const std::string& Dump() const { return Reference.empty() ? Name : Reference; }
};

// How a test names a picture case.
inline void PrintTo(const tPicture& P, std::ostream* Out) { *Out << P.Name; }

inline tScript Planar16(uint8_t Mode, uint16_t Bytes, uint16_t RowLength) {
  tScript s = vgascript::SetMode(Mode);
  // The table's odd/even bit of mode 0Dh means nothing to our adapter but would change how
  // qemu's VGA reads; the hardware's value is 0.
  if (Mode == 0x0D) s.GC(0x05, 0x00);
  IdentityAttributes(s);
  DistinctDAC(s);
  FillPlanes(s, Bytes, RowLength);
  return s;
}

inline std::vector<tPicture> Pictures() {
  std::vector<tPicture> pictures;
  for (uint8_t mode : {0x04, 0x06}) {
    tScript s = vgascript::SetMode(mode);
    DistinctDAC(s);
    s.Segment(0xB800);
    s.Fill(0, 0x4000, 80, 1, 3, 0x1B);
    pictures.push_back({mode == 4 ? "mode04" : "mode06", s});
  }
  pictures.push_back({"mode0D", Planar16(0x0D, 8000, 40)});
  pictures.push_back({"mode0E", Planar16(0x0E, 16000, 80)});
  pictures.push_back({"mode10", Planar16(0x10, 28000, 80)});
  pictures.push_back({"mode12", Planar16(0x12, 38400, 80)});
  for (uint8_t pan = 1; pan <= 7; pan++) {
    tScript s = Planar16(0x12, 38400, 80);
    s.Attr(0x13, pan);
    s.AttrDone();
    pictures.push_back({"mode12_pan" + std::to_string(pan), s, "mode12", pan});
  }
  {
    // The upper screen from 2000h, the lower one from 0 at line compare 300 (bit 8 from
    // CRTC 07h, bit 9 cleared in 09h).
    tScript s = Planar16(0x12, 38400, 80);
    s.CRTC(0x0C, 0x20);
    s.CRTC(0x0D, 0x00);
    s.CRTC(0x09, 0x00);
    s.CRTC(0x18, 0x2C);
    pictures.push_back({"mode12_split", s, "", 0, 300});
  }
  {
    // Chained: the register set, then the sequencer's chain-4 memory mode written last.
    // The adapter's detection runs before the register is stored, so it keeps 13h; qemu's
    // VGA needs chain-4 to address the memory linearly, as the hardware's mode 13h does.
    tScript s = vgascript::SetMode(0x13);
    s.Seq(0x04, 0x0E);
    DistinctDAC(s);
    s.Fill(0, 64000, 320, 1, 1, 0);
    pictures.push_back({"mode13", s});
  }
  {
    // Unchained: four planes, byte addressing; pixel x lies in plane x AND 3.
    tScript s = vgascript::SetMode(0x13);
    s.Seq(0x04, 0x06);
    s.CRTC(0x14, 0x00);
    s.CRTC(0x17, 0xE3);
    DistinctDAC(s);
    FillPlanes(s, 16000, 80);
    pictures.push_back({"mode93", s});
  }
  return pictures;
}

}  // namespace vgapeer
