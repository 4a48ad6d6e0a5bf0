// The EGA: what its ports read, the mode detection and the vertical size, the planar memory
// of mode 0Dh against a reference of its write modes, the status toggling, the screen, and
// the state load that derives the decoded registers again.
#include <gtest/gtest.h>

#include <random>

#include "video/PCVideoGolden.h"

using pcvideo::PortIn;
using pcvideo::PortOut;
using pcvideo::PortOutIndexed;

namespace {

// Mode 0Dh as the EGA's BIOS programs it: 40 columns, graphics, window A0000h/64 KB.
void SetPlanar320(tVID_EGA& V) {
  PortOutIndexed(V, 0x3D4, 0x01, 0x27);
  PortOutIndexed(V, 0x3D4, 0x07, 0x11);
  PortOutIndexed(V, 0x3D4, 0x12, 0xC7);
  PortOutIndexed(V, 0x3D4, 0x13, 0x14);
  PortOutIndexed(V, 0x3C4, 0x02, 0x0F);
  PortOutIndexed(V, 0x3CE, 0x06, 0x05);
}

uint32_t Word(tVID_EGA& V, uint32_t Index) {
  uint32_t w;
  std::memcpy(&w, V.VideoData + 4 * Index, 4);
  return w;
}

TEST(EGA, PortsThatReadBackNothing) {
  tVID_EGA v;
  PortOutIndexed(v, 0x3CE, 0x05, 0x12);
  PortOutIndexed(v, 0x3C4, 0x02, 0x03);
  PortOut(v, 0x3DA, 0);
  v.ReadStatus(0);
  PortOut(v, 0x3C0, 0x01);
  PortOut(v, 0x3C0, 0x05);
  EXPECT_EQ(PortIn(v, 0x3CF, 0), 0xFF);
  EXPECT_EQ(PortIn(v, 0x3C5, 0), 0xFF);
  EXPECT_EQ(PortIn(v, 0x3C1, 0), 0xFF);
  EXPECT_EQ(PortIn(v, 0x3C2, 0), 0x00);
  EXPECT_EQ(PortIn(v, 0x3D8, 0), 0xFF);
  // The CRT controller answers for the start and cursor registers only.
  for (uint8_t i = 0; i < 0x20; i++) PortOutIndexed(v, 0x3D4, i, uint8_t(0x40 + i));
  for (uint8_t i = 0; i < 0x20; i++) {
    PortOut(v, 0x3D4, i);
    const uint8_t want = i >= 0x0C && i <= 0x0F ? uint8_t(0x40 + i) : i == 0x10 || i == 0x11 ? 0 : 0xFF;
    EXPECT_EQ(PortIn(v, 0x3D5, 0), want) << int(i);
  }
}

TEST(EGA, ResetGivesFortyColumnTextAndTheEGAPalette) {
  tVID_EGA v;
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_TEXT40);
  EXPECT_EQ(v.WindowBase, 0xA0000u);
  EXPECT_EQ(v.WindowSize, 0x20000u);
  EXPECT_EQ(v.PlaneWriteMask, 0xFFu);
  EXPECT_EQ(v.VideoMemory.size(), 0x40000u);
  // The EGA's text palette: 14h for colour 6, the bright colours 38h-3Fh.
  EXPECT_EQ(v.Attr[6], 0x14);
  EXPECT_EQ(v.PaletteMap[6], 0x14);
  EXPECT_EQ(v.Attr[9], 0x39);
  EXPECT_EQ(v.Colors[v.PaletteMap[1]], 0x0000AAu);
  EXPECT_EQ(v.Colors[v.PaletteMap[9]], 0x5555FFu);
}

TEST(EGA, ModeDetection) {
  tVID_EGA v;
  SetPlanar320(v);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_PLANAR320);
  EXPECT_EQ(v.ModeInfo.Width, 320);
  // The vertical display end counts lines as they are: 199, and 24 rows.
  EXPECT_EQ(v.ModeInfo.Height, 199);
  EXPECT_EQ(v.ModeInfo.Rows, 24);
  EXPECT_EQ(v.WindowBase, 0xA0000u);
  EXPECT_EQ(v.WindowSize, 0x10000u);
  // 80 columns in the A0000h window are no mode the EGA knows.
  PortOutIndexed(v, 0x3D4, 0x01, 0x4F);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_UNKNOWN);
  // At B8000h the columns give the CGA-compatible modes.
  PortOutIndexed(v, 0x3CE, 0x06, 0x0F);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_CGA640);
  PortOutIndexed(v, 0x3D4, 0x01, 0x27);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_CGA320);
  PortOutIndexed(v, 0x3CE, 0x06, 0x0E);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_TEXT40);
  // The mode register decides the CGA-compatible description directly.
  v.Write3D8(0x09);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_TEXT80);
  EXPECT_EQ(v.ModeInfo.Height, 200);
}

// The EGA's write modes as its description gives them, on one plane word.
uint32_t ReferenceWrite(const uint8_t GC[9], uint32_t Latches, uint32_t PlaneMask, uint32_t Word, uint8_t Value) {
  auto expand = [](uint8_t bits) {
    uint32_t r = 0;
    for (int p = 0; p < 4; p++)
      if (bits >> p & 1) r |= 0xFFu << (8 * p);
    return r;
  };
  const uint32_t L = Latches, M = GC[8] * 0x01010101u, F = GC[3] & 0x18;
  uint32_t e;
  switch (GC[5] & 3) {
    case 0: {
      uint32_t d = 0;
      for (int p = 0; p < 4; p++)
        d |= uint32_t(GC[1] >> p & 1 ? (GC[0] >> p & 1 ? 0xFF : 0) : Value) << (8 * p);
      if ((GC[1] & 0x0F) == 0) d = Value * 0x01010101u;
      e = F == 0x00 ? (M & d) | (~M & L) : F == 0x08 ? L & (~M | (M & d)) : F == 0x10 ? L | (M & d) : L ^ (M & d);
      break;
    }
    case 1: e = L; break;
    case 2: {
      const uint32_t d = expand(Value & 0x0F);
      e = F == 0x00 ? (M & d) | (~M & L) : F == 0x08 ? L & ~(M & ~d) : F == 0x10 ? L | (M & d) : L ^ (M & d);
      break;
    }
    default: return L;  // all four planes, whatever the mask
  }
  return (Word & ~PlaneMask) | (e & PlaneMask);
}

TEST(EGA, PlanarWritesFollowTheReference) {
  tVID_EGA v;
  SetPlanar320(v);
  std::mt19937 rng(19);
  for (int n = 0; n < 4000; n++) {
    const uint32_t at = rng() % 0x10000;
    // Some latches from another address, then registers, then the write.
    uint8_t dummy;
    v.ReadMemory(0xA0000 + rng() % 0x10000, dummy);
    const uint8_t regs[9] = {uint8_t(rng()), uint8_t(rng()), 0, uint8_t(rng() & 0x1F), 0, uint8_t(rng() & 3), 5, 0,
                             uint8_t(rng())};
    for (uint8_t i : {0, 1, 3, 5, 8}) PortOutIndexed(v, 0x3CE, i, regs[i]);
    PortOutIndexed(v, 0x3C4, 0x02, uint8_t(rng()));
    const uint32_t before = Word(v, at), latches = v.Latches, mask = v.PlaneWriteMask;
    const uint8_t value = uint8_t(rng());
    ASSERT_TRUE(v.WriteMemory(0xA0000 + at, value));
    ASSERT_EQ(Word(v, at), ReferenceWrite(regs, latches, mask, before, value)) << n;
  }
}

TEST(EGA, PlanarReadsAndFolding) {
  tVID_EGA v;
  SetPlanar320(v);
  PortOutIndexed(v, 0x3CE, 0x05, 0x02);  // write mode 2: the colour into the four planes
  PortOutIndexed(v, 0x3CE, 0x08, 0xF0);
  v.WriteMemory(0xA0010, 0x0B);
  EXPECT_EQ(Word(v, 0x10), 0xF000F0F0u);  // planes 0, 1 and 3
  uint8_t b;
  for (uint8_t plane = 0; plane < 4; plane++) {
    PortOutIndexed(v, 0x3CE, 0x04, plane);
    v.ReadMemory(0xA0010, b);
    EXPECT_EQ(b, plane == 2 ? 0x00 : 0xF0) << int(plane);
  }
  // Read mode 1 compares colours: pixels 0-3 have colour 0Bh.
  PortOutIndexed(v, 0x3CE, 0x05, 0x08);
  PortOutIndexed(v, 0x3CE, 0x02, 0x0B);
  PortOutIndexed(v, 0x3CE, 0x07, 0x0F);
  v.ReadMemory(0xA0010, b);
  EXPECT_EQ(b, 0xF0);
  // With the 128 KB window, offsets from 10000h on fold onto the 64 K plane addresses.
  PortOutIndexed(v, 0x3CE, 0x06, 0x01);
  ASSERT_EQ(v.ModeInfo.ModeKind, VIDMODE_PLANAR320);
  PortOutIndexed(v, 0x3CE, 0x05, 0x00);
  EXPECT_TRUE(v.ReadMemory(0xB0010, b));
  EXPECT_EQ(v.Latches, Word(v, 0x10));
  // Write mode 3 stores the latches into all planes even with a plane mask of 1.
  PortOutIndexed(v, 0x3C4, 0x02, 0x01);
  PortOutIndexed(v, 0x3CE, 0x05, 0x03);
  EXPECT_TRUE(v.WriteMemory(0xA0020, 0x00));
  EXPECT_EQ(Word(v, 0x20), Word(v, 0x10));
  // Outside the window, nothing.
  PortOutIndexed(v, 0x3CE, 0x06, 0x05);
  EXPECT_FALSE(v.WriteMemory(0xB0000, 1));
  EXPECT_FALSE(v.ReadMemory(0x9FFFF, b));
}

TEST(EGA, ByteModesUseTheWindow) {
  tVID_EGA v;
  PortOutIndexed(v, 0x3CE, 0x06, 0x0E);  // B8000h, 32 KB
  v.Write3D8(0x09);
  EXPECT_TRUE(v.WriteMemory(0xB8001, 0x1E));
  EXPECT_EQ(v.VideoMemory[1], 0x1E);
  uint8_t b;
  EXPECT_FALSE(v.ReadMemory(0xB0000, b));
  EXPECT_FALSE(v.ReadMemory(0xC0000, b));
}

TEST(EGA, StatusToggles) {
  tVID_EGA v;
  v.SetTiming(5000000, 0, 0);
  const int64_t frame = 100000;
  EXPECT_EQ(v.ReadStatus(0) & 0x09, 0x09);
  EXPECT_EQ(v.ReadStatus(frame / 8) & 0x01, 0x01);
  const uint8_t a = v.ReadStatus(frame / 3) & 1, b = v.ReadStatus(frame / 3) & 1;
  EXPECT_NE(a, b);
  EXPECT_EQ(v.ReadStatus(frame * 3 / 4) & 0x08, 0);
}

TEST(EGA, CursorEndLineHasNoUpperBound) {
  tVID_EGA v;
  PortOutIndexed(v, 0x3CE, 0x06, 0x0E);
  v.Write3D8(0x09);
  PortOutIndexed(v, 0x3D4, 0x0A, 0x06);
  PortOutIndexed(v, 0x3D4, 0x0B, 0x0C);
  EXPECT_TRUE(v.ModeInfo.CursorVisible);
  PortOutIndexed(v, 0x3D4, 0x0A, 0x0B);  // the start line below the 8-line cell
  EXPECT_FALSE(v.ModeInfo.CursorVisible);
}

// Mode 0Dh as its BIOS sets it: sixteen colour bars with a white frame.
TEST(EGAPicture, Planar320) {
  pcvideo::tFakePC pc(2);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x000D));
  auto& v = static_cast<tVID_EGA&>(*pc.Adapter);
  ASSERT_EQ(v.ModeInfo.ModeKind, VIDMODE_PLANAR320);
  for (uint16_t y = 0; y < 199; y++)
    for (uint16_t x = 0; x < 320; x++) {
      const uint8_t colour = x < 2 || x > 317 || y < 2 || y > 196 ? 15 : uint8_t(x / 20);
      // Write mode 2 under a one-pixel bit mask.
      PortOutIndexed(v, 0x3CE, 0x05, 0x02);
      PortOutIndexed(v, 0x3CE, 0x08, uint8_t(0x80 >> (x & 7)));
      uint8_t latch;
      v.ReadMemory(0xA0000 + y * 40u + x / 8u, latch);
      v.WriteMemory(0xA0000 + y * 40u + x / 8u, colour);
    }
  EXPECT_EQ(pcvideo::CheckPicture(pc, "ega/planar320.png"), "");
}

TEST(EGAState, RoundTripIsByteIdentical) {
  pcvideo::tFakePC pc(2);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x000D));
  auto& v = static_cast<tVID_EGA&>(*pc.Adapter);
  for (uint32_t i = 0; i < 0x10000; i += 13) v.WriteMemory(0xA0000 + i, uint8_t(i));
  host::tStream first;
  ASSERT_TRUE(v.SaveState(first));
  tVID_EGA w;
  first.Seek(0);
  ASSERT_TRUE(w.LoadState(first));
  host::tStream second;
  ASSERT_TRUE(w.SaveState(second));
  EXPECT_EQ(first.Bytes(), second.Bytes());
}

// After a load the window, plane mask and start address are those of the registers, not
// of a reset: a planar write reaches all four planes at once.
TEST(EGAState, WritesAfterALoadUseTheRestoredRegisters) {
  pcvideo::tFakePC pc(2);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x000D));
  auto& v = static_cast<tVID_EGA&>(*pc.Adapter);
  PortOutIndexed(v, 0x3D4, 0x0C, 0x01);
  host::tStream s;
  ASSERT_TRUE(v.SaveState(s));
  tVID_EGA w;
  s.Seek(0);
  ASSERT_TRUE(w.LoadState(s));
  EXPECT_EQ(w.WindowSize, 0x10000u);
  EXPECT_EQ(w.PlaneWriteMask, 0xFFFFFFFFu);
  EXPECT_EQ(w.StartAddress, 0x0100);
  EXPECT_TRUE(w.WriteMemory(0xA0005, 0xA5));
  EXPECT_EQ(Word(w, 5), 0xA5A5A5A5u);
  // The screen starts where the start address says: plane address 100h is its first byte.
  EXPECT_TRUE(w.WriteMemory(0xA0100, 0xFF));
  std::unique_ptr<tPlxBitmap> bitmap;
  ASSERT_TRUE(w.RenderFrame(bitmap, PCFont8x8, PCFont8x8 + 1024));
  auto& b = static_cast<tPlxGDI32Bitmap&>(*bitmap);
  EXPECT_EQ(b.RowTable[size_t(w.ModeInfo.Height - 1)][0], w.ResolvedColors[15]);
}

TEST(EGAState, RandomDamageIsReadSafely) {
  pcvideo::tFakePC pc(2);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x000D));
  tVID_PC_STD& v = *pc.Adapter;
  EXPECT_GT(pcvideo::LoadDamagedRecords(v, 19), 0);
}

}  // namespace
