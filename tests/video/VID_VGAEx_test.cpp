// The VGAEx's differences from the VGA: the window that refuses instead of folding, the
// sequencer that starts no detection, the missing 640 x 480 kinds, the memory-order planar
// rendering, and the state record with the plane mask derived again after a load.
#include <gtest/gtest.h>

#include "video/PCVideoTestSupport.h"

using pcvideo::PortOutIndexed;

namespace {

// A mode's register set as the VGA BIOS writes it, without the data area.
void Program(tVID_PC_STD& V, const tVIDModeRegisters& R) {
  pcvideo::PortOut(V, 0x3C2, R.Misc);
  PortOutIndexed(V, 0x3D4, 0x11, 0);
  for (uint8_t i = 0; i < 25; i++) PortOutIndexed(V, 0x3D4, i, R.CRTC[i]);
  for (uint8_t i = 0; i < 5; i++) PortOutIndexed(V, 0x3C4, i, R.Seq[i]);
  for (uint8_t i = 0; i < 9; i++) PortOutIndexed(V, 0x3CE, i, R.GC[i]);
  for (uint8_t i = 0; i < 20; i++) {
    V.ReadStatus(0);
    pcvideo::PortOut(V, 0x3C0, i);
    pcvideo::PortOut(V, 0x3C1, R.Attr[i]);
  }
}

const tVIDModeRegisters& VGAMode(uint8_t Mode) { return *tVID_BIOS_VGA().ModeRegisters(Mode); }

TEST(VGAEx, WindowRefusesWhatTheVGAFolds) {
  tVID_VGAEx ex;
  tVID_VGA vga;
  for (tVID_PC_STD* v : {static_cast<tVID_PC_STD*>(&ex), static_cast<tVID_PC_STD*>(&vga)}) Program(*v, VGAMode(0x13));
  EXPECT_FALSE(ex.WriteMemory(0xB0000, 0x11));
  EXPECT_TRUE(vga.WriteMemory(0xB0000, 0x11));
  EXPECT_EQ(vga.VideoMemory[0], 0x11);
  EXPECT_TRUE(ex.WriteMemory(0xAFFFF, 0x22));
  EXPECT_EQ(ex.VideoMemory[0xFFFF], 0x22);
  uint8_t b;
  EXPECT_FALSE(ex.ReadMemory(0x9FFFF, b));
  // With the 128 KB window a planar offset past the 64 K plane addresses folds onto them.
  Program(ex, VGAMode(0x0D));
  PortOutIndexed(ex, 0x3CE, 0x06, 0x01);
  ASSERT_EQ(ex.ModeInfo.ModeKind, VIDMODE_PLANAR320);
  EXPECT_TRUE(ex.WriteMemory(0xB0004, 0xFF));
  EXPECT_EQ(ex.VideoMemory[16], 0xFF);
  EXPECT_FALSE(ex.WriteMemory(0xC0000, 0xFF));
}

TEST(VGAEx, ModeDetection) {
  tVID_VGAEx v;
  // The VGA's 640 x 480 register set is a 0Dh screen here.
  Program(v, VGAMode(0x12));
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_PLANAR320);
  EXPECT_EQ(v.ModeInfo.Width, 640);
  EXPECT_EQ(v.ModeInfo.Height, 480);
  // The sequencer never starts a detection: 06h to register 4 in mode 13h keeps 13h until
  // the next detection, which then finds the unchained mode.
  Program(v, VGAMode(0x13));
  ASSERT_EQ(v.ModeInfo.ModeKind, VIDMODE_CHAINED256);
  PortOutIndexed(v, 0x3C4, 0x04, 0x06);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_CHAINED256);
  PortOutIndexed(v, 0x3D4, 0x17, 0xA3);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_UNCHAINED256);
  EXPECT_EQ(v.Chain4, 0);
}

TEST(VGAEx, SequencerAndMiscellaneousDecoding) {
  tVID_VGAEx v;
  PortOutIndexed(v, 0x3C4, 0x03, 0x12);
  EXPECT_EQ(v.CharMapA, 0xA000);
  EXPECT_EQ(v.CharMapB, 0x0000);
  PortOutIndexed(v, 0x3C4, 0x03, 0x2D);  // B selector 7, A selector 1
  EXPECT_EQ(v.CharMapB, 0xE000);
  EXPECT_EQ(v.CharMapA, 0x4000);
  PortOutIndexed(v, 0x3C4, 0x01, 0x2D);
  EXPECT_EQ(v.CharCellWidth, 8);
  EXPECT_EQ(v.ScreenOff, 1);
  EXPECT_EQ(v.HalfDotClock, 1);
  EXPECT_EQ(v.ShiftLoadDivider, 2);
  pcvideo::PortOut(v, 0x3C2, 0x23);
  EXPECT_EQ(v.RAMEnabled, 0xFF);
  EXPECT_EQ(v.IOAddressSelect, 0xFF);
  EXPECT_EQ(v.OddEvenPage, 1);
  EXPECT_EQ(v.DotClock, 25175000u);
}

// The 200-line planar modes go in memory order: the same picture as the VGA's for the
// BIOS's registers, and pel panning shifts it on both.
TEST(VGAEx, PlanarRowsInMemoryOrderMatchTheVGA) {
  for (uint8_t pan : {0, 3}) {
    tVID_VGAEx ex;
    tVID_VGA vga;
    std::unique_ptr<tPlxBitmap> a, b;
    for (tVID_PC_STD* v : {static_cast<tVID_PC_STD*>(&ex), static_cast<tVID_PC_STD*>(&vga)}) {
      Program(*v, VGAMode(0x0D));
      for (uint32_t i = 0; i < 0x40000; i++) v->VideoMemory[i] = uint8_t(i * 29 + (i >> 9));
      v->ReadStatus(0);
      pcvideo::PortOut(*v, 0x3C0, 0x13);
      pcvideo::PortOut(*v, 0x3C0, pan);
    }
    ASSERT_TRUE(ex.RenderFrame(a, PCFont8x8, PCFont8x8 + 1024));
    ASSERT_TRUE(vga.RenderFrame(b, PCFont8x8, PCFont8x8 + 1024));
    auto& pa = static_cast<tPlxGDI32Bitmap&>(*a);
    auto& pb = static_cast<tPlxGDI32Bitmap&>(*b);
    ASSERT_EQ(ex.ModeInfo.Height, 200);
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++) ASSERT_EQ(pa.RowTable[size_t(y)][x], pb.RowTable[size_t(y)][x]) << x << "," << y;
  }
}

TEST(VGAExState, RoundTripIsByteIdentical) {
  tVID_VGAEx v;
  Program(v, VGAMode(0x10));
  for (uint32_t i = 0; i < 0x40000; i += 7) v.VideoMemory[i] = uint8_t(i);
  host::tStream first;
  ASSERT_TRUE(v.SaveState(first));
  tVID_VGAEx w;
  first.Seek(0);
  ASSERT_TRUE(w.LoadState(first));
  EXPECT_EQ(first.Remaining(), 0u);
  host::tStream second;
  ASSERT_TRUE(w.SaveState(second));
  EXPECT_EQ(first.Bytes(), second.Bytes());
  // The VGA's record is not this one.
  tVID_VGA vga;
  host::tStream s;
  vga.SaveState(s);
  s.Seek(0);
  EXPECT_FALSE(w.LoadState(s));
}

// The record holds no plane mask: after a load it comes from the sequencer's map mask, so
// the first planar write after the load reaches all four planes.
TEST(VGAExState, WritesAfterALoadReachThePlanes) {
  tVID_VGAEx v;
  Program(v, VGAMode(0x0D));
  host::tStream s;
  ASSERT_TRUE(v.SaveState(s));
  tVID_VGAEx w;
  s.Seek(0);
  ASSERT_TRUE(w.LoadState(s));
  EXPECT_TRUE(w.WriteMemory(0xA0001, 0x5A));
  for (int p = 0; p < 4; p++) EXPECT_EQ(w.VideoMemory[4 + p], 0x5A) << p;
  EXPECT_EQ(w.CharCellWidth, 8);  // the other decoded fields follow the registers too
}

TEST(VGAExState, UnknownWindowIsRejected) {
  tVID_VGAEx v;
  Program(v, VGAMode(0x13));
  host::tStream s;
  ASSERT_TRUE(v.SaveState(s));
  // The window base follows the 4-byte latches, 4 flag bytes and three words.
  const size_t at = s.Size() - (4 + 4 + 6 + 4 + 4 + 5 + 8 + 5 + 12 + 5) + 4 + 4 + 6;
  std::vector<uint8_t> bad = s.Bytes();
  ASSERT_EQ(bad[at + 2], 0x0A);  // A0000h, little-endian
  bad[at + 2] = 0x20;            // 200000h: far past anything a window can be
  host::tStream t(bad);
  tVID_VGAEx w;
  EXPECT_FALSE(w.LoadState(t));
  uint8_t b;
  EXPECT_FALSE(w.ReadMemory(0x200000, b));
  EXPECT_EQ(w.WindowBase, 0xA0000u);
}

TEST(VGAExState, RandomDamageIsReadSafely) {
  tVID_VGAEx v;
  Program(v, VGAMode(0x0D));
  EXPECT_GT(pcvideo::LoadDamagedRecords(v, 19), 0);
}

}  // namespace
