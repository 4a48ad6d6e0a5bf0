/*
 * Pins the byte layout of the saved processor state and checks that it survives a round trip. The
 * tests fill a segment cache or a common part with recognisable bytes, write it through a byte
 * writer and compare the result at fixed offsets, so a moved or resized field shows up. The
 * reading side is checked by writing the loaded copy again and by cutting the input short. The
 * last test skips the bytes and moves values between two processor records through Capture and
 * Apply.
 */
#include "x86/X86_StateBlock.h"

#include <gtest/gtest.h>

using namespace X86State;

namespace {

// k shifts the base, the descriptor bytes and the selector, so two segments stored in each other's
// place are told apart; the other fields are the same for every k.
tSegmentCache SampleSeg(uint32_t k) {
  tSegmentCache s{};
  s.Base = 0x11223344u + k;
  s.Limit = 0x000FFFFFu;
  s.Flags = SEGF_PRESENT | SEGF_CODE | SEGF_READABLE | SEGF_BIG;
  s.DPL = 3;
  s.GateSelector = 0xBEEF;
  s.GateOffset = 0xCAFEF00Du;
  s.GateParamBytes = 62;
  s.Table = SEGTABLE_LDT;
  for (int i = 0; i < 8; i++) s.Descriptor[i] = uint8_t(0xA0 + i + k);
  s.Selector = uint16_t(0x1234 + k);
  return s;
}

// Little-endian. The top byte is widened before its shift because a byte of 80h or more shifted by
// 24 does not fit an int.
uint32_t At32(const std::vector<uint8_t>& d, size_t o) {
  return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | uint32_t(d[o + 3]) << 24;
}

}  // namespace

TEST(X86StateBlock, SegmentCacheIsPackedInFieldOrder) {
  host::tByteWriter w;
  WriteSegmentCache(w, SampleSeg(0));
  ASSERT_EQ(w.Size(), size_t(SegmentCacheBytes));
  // The fields follow each other without padding: 8 + 5 + 8 + 8 + 2 = 31 bytes, which puts the
  // selector at offset 29.
  const std::vector<uint8_t> want = {0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0x0F, 0x00,  // base, limit
                                     0x42, 0xC0, 0x00, 0x00, 0x03,                    // flags, DPL
                                     0xEF, 0xBE, 0x0D, 0xF0, 0xFE, 0xCA, 62, 2,       // gate, table
                                     0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // descriptor
                                     0x34, 0x12};
  EXPECT_EQ(w.Data, want);
}

TEST(X86StateBlock, CommonPartLandsAtItsOffsetsAndReadsBack) {
  tCommon c;
  c.TotalCycles = 0x0102030405060708LL;
  c.RunCycles = -5;
  c.CPULevel = 0x3000;
  c.IntrPending = 0xFF;
  c.RecompileBlocks = 0xFF;
  c.AddressMask = 0xFFEFFFFFu;
  for (int r = 0; r < 10; r++)
    for (int b = 0; b < SlotBytes; b++) c.Slot[r][b] = uint8_t(r * 16 + b);
  for (int s = 0; s < 6; s++) c.Seg[s] = SampleSeg(uint32_t(s));

  host::tByteWriter w;
  WriteCommon(w, c);
  ASSERT_EQ(w.Size(), size_t(CommonBytes));
  // -5 in two's complement: the low half of the 64-bit count is FFFFFFFBh.
  EXPECT_EQ(At32(w.Data, OfsRunCycles), 0xFFFFFFFBu);
  EXPECT_EQ(w.Data[OfsCPULevel + 1], 0x30);
  EXPECT_EQ(At32(w.Data, OfsAddressMask), 0xFFEFFFFFu);
  EXPECT_EQ(w.Data[OfsAddressMask + 4], 0);
  EXPECT_EQ(w.Data[OfsSlots + 2 * SlotBytes], 2 * 16);  // EAX slot
  EXPECT_EQ(At32(w.Data, OfsSegments), 0x11223344u);    // CS base
  // A plain number on purpose of the layout: the selector lies 29 bytes into the first segment, so
  // the segments must start at 1428 even if the constants change together.
  EXPECT_EQ(w.Data[1457], 0x34);                         // CS selector
  EXPECT_EQ(w.Data[OfsSegments + 2 * SegmentCacheBytes + 29], 0x36);  // DS selector

  host::tByteReader r(w.Data);
  tCommon back;
  ASSERT_TRUE(ReadCommon(r, back));
  host::tByteWriter again;
  WriteCommon(again, back);
  // Comparing the rewritten bytes covers the whole written layout, where a field-by-field check
  // could miss one.
  EXPECT_EQ(again.Data, w.Data);
}

TEST(X86StateBlock, ShortInputFailsAndLeavesTheTargetAlone) {
  tCommon c;
  c.Seg[0] = SampleSeg(0);
  host::tByteWriter w;
  WriteCommon(w, c);
  tCommon target;
  target.CPULevel = 0x4242;
  // Only the last byte is missing, so the read fails as late as it can, when a reader that filled
  // the target directly would already have changed it.
  host::tByteReader r(w.Data.data(), w.Data.size() - 1);
  EXPECT_FALSE(ReadCommon(r, target));
  EXPECT_EQ(target.CPULevel, 0x4242);
  EXPECT_EQ(target.Seg[0].Selector, 0);
}

TEST(X86StateBlock, CaptureAndApplyMoveTheRecordFields) {
  tX86CPURecord a{}, b{};
  a.TotalCycles = 99;
  a.AddressMask = 0x000FFFFF;
  a.Regs.Set32(X86_ESP, 0xFFFE);
  a.Regs.Seg[SEG_GS] = SampleSeg(7);
  // b starts zeroed, so a field that either direction leaves out reads as 0 below.
  Apply(Capture(a), b);
  EXPECT_EQ(b.TotalCycles, 99);
  EXPECT_EQ(b.AddressMask, 0x000FFFFFu);
  EXPECT_EQ(b.Regs.Get32(X86_ESP), 0xFFFEu);
  EXPECT_EQ(b.Regs.Seg[SEG_GS].GateOffset, 0xCAFEF00Du);
}
