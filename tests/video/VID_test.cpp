// The adapter interface: the packed mode description, colour resolution and the bitmap's
// size, the cursor blink clock, the status register's retrace timing, and the standard
// register file's ports, DAC and mouse pointer.
#include "video/VID.h"

#include <gtest/gtest.h>

#include <cmath>

#include "video/VGAScript.h"
#include "video/VID_VGA.h"
#include "video/VideoTestSupport.h"

using namespace videotest;

namespace {

// The register file as it stands, with a little memory so that frames render.
struct tBareAdapter : tVID_PC_STD {
  // Reset runs in this constructor's body, so the virtual calls it makes can reach the
  // GetMemoryLayout below; from a base class constructor they could not.
  tBareAdapter() { Reset(); }
  void GetMemoryLayout(uint32_t& Size, uint32_t& WindowSize, uint32_t& WindowBase) override {
    Size = WindowSize = 0x1000;
    WindowBase = 0xB8000;
  }
};

// Multi-byte fields are packed low byte first without padding, so 1234h becomes 34h 12h at offset
// 2. BytesPerCell is signed: -2 is stored as FEh FFh FFh FFh at offsets 14 to 17.
TEST(VIDModeInfo, PacksEveryFieldAtItsOffset) {
  tVIDModeInfo m;
  m.ModeKind = 0x93;
  m.IsGraphics = true;
  m.Columns = 0x1234;
  m.Rows = 0x5678;
  m.Width = 0x9ABC;
  m.Height = 0xDEF0;
  m.BytesPerRow = 0x11223344;
  m.BytesPerCell = -2;
  m.LineGroupStride = 0x55667788;
  m.CharWidth = 0xA1;
  m.CharHeight = 0xA2;
  m.BitsPerPixel = 0xA3;
  m.HasCursor = true;
  m.CursorVisible = false;
  m.CursorBlinks = true;
  uint8_t b[28];
  m.Pack(b);
  const uint8_t want[28] = {0x93, 1,    0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x44, 0x33, 0x22, 0x11,
                            0xFE, 0xFF, 0xFF, 0xFF, 0x88, 0x77, 0x66, 0x55, 0xA1, 0xA2, 0xA3, 1,    0,    1};
  EXPECT_EQ(0, std::memcmp(b, want, 28));
  tVIDModeInfo back;
  ASSERT_TRUE(back.Unpack(b));
  EXPECT_EQ(m, back);
  // The four Boolean bytes sit at offsets 1 and 25 to 27 and accept 0 or 1. Unpack must refuse a 2
  // and leave the target as it was, which is why back is compared with m again after each failure.
  for (int at : {1, 25, 26, 27}) {
    uint8_t bad[28];
    std::memcpy(bad, b, 28);
    bad[at] = 2;
    EXPECT_FALSE(back.Unpack(bad)) << "Boolean at offset " << at;
    EXPECT_EQ(m, back);
  }
}

TEST(VID, FreshVGAResolvesColoursAndSizesTheBitmapWithoutAFont) {
  tVID_VGA v;
  EXPECT_TRUE(v.Dirty);
  std::unique_ptr<tPlxBitmap> b;
  ASSERT_TRUE(Render(v, b, false));
  EXPECT_FALSE(v.Dirty);
  EXPECT_TRUE(b->Changed);
  EXPECT_EQ(512, b->Width);  // 40 x 25 text: 320 x 200
  EXPECT_EQ(256, b->Height);
  // The text palette's colour 7 is light grey; no glyph was drawn over the black bitmap.
  EXPECT_EQ(0xAAAAAAu, v.ResolvedColors[7]);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) ASSERT_EQ(0u, PixelAt(*b, 200, x, y));
}

// A frame that cannot be drawn leaves Dirty set, so it is still due once memory or a mode appears.
// The caller's bitmap, null or not, stays in place.
TEST(VID, NoMemoryOrNoModeRendersNothingAndTouchesNothing) {
  tBareAdapter bare;  // the register file decodes no mode: the description stays zero
  std::unique_ptr<tPlxBitmap> b;
  EXPECT_FALSE(Render(bare, b));
  EXPECT_EQ(nullptr, b);
  EXPECT_TRUE(bare.Dirty);

  tVID_VGA v;
  v.FreeMemory();
  auto keep = std::make_unique<tPlxGDI32Bitmap>();
  // Ownership moves into b on the next line; this raw pointer serves only to compare identity
  // afterwards.
  tPlxBitmap* before = keep.get();
  b = std::move(keep);
  EXPECT_FALSE(Render(v, b));
  EXPECT_EQ(before, b.get());
  EXPECT_TRUE(v.Dirty);
}

// Each side is rounded up by itself to the nearest power of two that is not smaller: 640 gives
// 1024, 480 gives 512, and 1 stays 1 because it already is a power of two.
TEST(VID, BitmapIsThePowerOfTwoAboveThePicture) {
  struct tCase {
    uint16_t W, H;
    int BW, BH;
  } cases[] = {{640, 480, 1024, 512}, {320, 200, 512, 256}, {640, 350, 1024, 512}, {160, 200, 256, 256}, {1, 1, 1, 1}};
  for (const tCase& c : cases) {
    tVID_VGA v;
    v.ModeInfo.ModeKind = VIDMODE_UNKNOWN;  // draws nothing: only the size matters
    v.ModeInfo.Width = c.W;
    v.ModeInfo.Height = c.H;
    std::unique_ptr<tPlxBitmap> b = std::make_unique<tPlxGDI8Bitmap>();  // another kind is replaced
    ASSERT_TRUE(Render(v, b));
    EXPECT_EQ(tPlxBitmap::KindGDI32, b->Kind);
    EXPECT_EQ(c.BW, b->Width) << c.W << "x" << c.H;
    EXPECT_EQ(c.BH, b->Height) << c.W << "x" << c.H;
  }
}

TEST(VID, PictureFillsTheLowestRows) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x13));
  v.WriteMemory(0xA0000, 4);             // top left: red
  // Mode 13h keeps one byte per pixel and 320 per line, so offset 199 * 320 = 63680 is the first
  // pixel of the last line.
  v.WriteMemory(0xA0000 + 199 * 320, 1);  // bottom left: blue
  std::unique_ptr<tPlxBitmap> b;
  ASSERT_TRUE(Render(v, b));
  auto& bm = As32(b);
  // Rows count from the bottom, so picture line y lies in RowTable[199 - y]. The 56 rows left over
  // in the 256-row bitmap are 200 to 255, above the picture, and stay black.
  EXPECT_EQ(0xA80000u, bm.RowTable[199][0]);
  EXPECT_EQ(0x0000A8u, bm.RowTable[0][0]);
  for (int row = 200; row < 256; row++) ASSERT_EQ(0u, bm.RowTable[size_t(row)][0]) << row;
}

TEST(VID, GreyscaleResolvesToLuminance) {
  tVID_VGA v;
  v.SetPaletteEntry(200, 200, 0xFF0000);
  std::unique_ptr<tPlxBitmap> b;
  Render(v, b);
  EXPECT_EQ(0xFF0000u, v.ResolvedColors[200]);
  v.SetGreyscale(true);
  EXPECT_TRUE(v.Dirty);
  Render(v, b);
  // Pure red has luminance 76, which is 4Ch, and all three components take that value.
  EXPECT_EQ(0x4C4C4Cu, v.ResolvedColors[200]);
  EXPECT_TRUE(b->Changed);
  // The render above cleared Dirty, so this shows that setting the value already held asks for no
  // new frame.
  v.SetGreyscale(true);
  EXPECT_FALSE(v.Dirty);
}

// Blink -----------------------------------------------------------------------------------

TEST(VIDBlink, TogglesAtTheScheduledCycleAndNotBefore) {
  tVID_VGA v;  // 40 x 25 text; a visible cursor shape
  vgascript::RunScript(v, vgascript::SetMode(0x03));
  ASSERT_TRUE(v.ModeInfo.CursorVisible);
  v.SetTiming(4000000, 2450, 0);
  // -1 marks a toggle that has not been scheduled yet; the first Update schedules it. At 4000000
  // cycles a second, a quarter second is 1000000 cycles.
  EXPECT_EQ(-1, v.NextToggle);
  EXPECT_EQ(1000000, v.Update(0, 0));  // shown for a quarter second of cycles
  EXPECT_EQ(1, v.BlinkPhase);
  // No frame is rendered in this test, so Dirty is cleared by hand to see which Update sets it.
  // The one at cycle 999999 must not; the one at exactly 1000000 must, and it moves the next
  // toggle on by another 1000000.
  v.Dirty = false;
  EXPECT_EQ(1000000, v.Update(1, 999999));
  EXPECT_EQ(1, v.BlinkPhase);
  EXPECT_FALSE(v.Dirty);
  EXPECT_EQ(2000000, v.Update(2, 1000000));
  EXPECT_EQ(0, v.BlinkPhase);
  EXPECT_TRUE(v.Dirty);
}

TEST(VIDBlink, GraphicsStaysOffSteadyCursorStaysOn) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x12));
  v.SetTiming(1000000, 2450, 0);
  v.Dirty = false;
  // Eight updates a quarter second apart would toggle a blinking text cursor several times; in
  // graphics mode the phase has to stay 0 throughout.
  for (int64_t t = 0; t < 2000000; t += 250000) v.Update(0, t);
  EXPECT_EQ(0, v.BlinkPhase);
  EXPECT_FALSE(v.Dirty);

  vgascript::RunScript(v, vgascript::SetMode(0x03));
  v.ModeInfo.CursorBlinks = false;
  v.Dirty = false;
  v.ScheduleBlink(0, 0, 0);
  EXPECT_EQ(1, v.BlinkPhase);
  EXPECT_FALSE(v.Dirty);
}

TEST(VIDBlink, TimesThatCannotBeCountedNeverToggle) {
  tVID_VGA v;
  vgascript::RunScript(v, vgascript::SetMode(0x03));
  v.SetTiming(4000000, 2450, 0);
  // A negative time, NaN, infinity and 1e30 seconds give no cycle count that fits 64 bits, and
  // converting such a float to an integer is undefined in C++. They must be caught before the
  // conversion and answered with Never.
  for (float t : {-1.0f, std::nanf(""), INFINITY, 1e30f}) {
    v.CursorOnTime = v.CursorOffTime = t;
    EXPECT_EQ(tVID_PC::Never, v.ScheduleBlink(0, 1, 5)) << t;
  }
  v.CursorOnTime = v.CursorOffTime = 0.25f;
  // Now is ten cycles short of Never while the delay is 1000000 cycles, so a plain addition would
  // run past Never; the result is held there instead.
  EXPECT_EQ(tVID_PC::Never, v.ScheduleBlink(0, 1, tVID_PC::Never - 10));  // no overflow
}

// Status ----------------------------------------------------------------------------------

TEST(VIDStatus, RetraceBitsFollowTheFrame) {
  tVID_VGA v;
  v.SetTiming(1000000, 2450, 0);  // a frame is 20000 cycles
  EXPECT_EQ(0x09, v.ReadStatus(0) & 0x09);
  // Only the position within the frame counts: seven whole frames drop out and 1250 = 20000 / 16
  // is left, the last cycle with bit 0 set. Bit 3 lasts for the first half of the frame, up to
  // cycle 9999.
  EXPECT_EQ(0x09, v.ReadStatus(20000 * 7 + 1250) & 0x09);  // t = F/16
  EXPECT_EQ(0x08, v.ReadStatus(1251) & 0x09);               // t = F/16 + 1
  EXPECT_EQ(0x08, v.ReadStatus(9999) & 0x08);
  EXPECT_EQ(0x00, v.ReadStatus(10000) & 0x08);
  // After the first quarter bit 0 follows the reads: 51 clear, 49 set, again and again.
  tVID_VGA fresh;
  // A second adapter is used because the reads already made on v could have shifted where the read
  // pattern starts.
  fresh.SetTiming(1000000, 2450, 0);
  std::string seen;
  // Cycles 15000 to 15199 lie in one frame and well past its first quarter at 5000, so here bit 0
  // depends on the number of reads alone. 200 reads cover the 100-read period twice.
  for (int i = 0; i < 200; i++) seen += (fresh.ReadStatus(15000 + i) & 1) ? '1' : '0';
  const std::string period = std::string(51, '0') + std::string(49, '1');
  EXPECT_EQ(period + period, seen);
}

TEST(VIDStatus, KeepsTheOtherBitsAndResetsTheFlipFlop) {
  tVID_VGA v;
  v.SetTiming(1000000, 2450, 0);
  // F6h has bits 0 and 3 clear, so the 09h in the value read back can only come from the retrace
  // timing at cycle 0.
  PortOut(v, 0x3DA, 0xF6);
  PortOut(v, 0x3C0, 0x01);
  EXPECT_TRUE(v.AttrFlipFlop);
  EXPECT_EQ(0xF6 | 0x09, PortIn(v, 0x3DA, 0));
  EXPECT_FALSE(v.AttrFlipFlop);
  EXPECT_EQ(0xF6 | 0x09, PortIn(v, 0x3CA));  // the VGA's 3CAh reads the status
}

TEST(VIDStatus, ClockBelowOneFrameDoesNotDivideByZero) {
  // A frame is a fiftieth of the clock, and 49 is the highest clock for which that rounds down to
  // 0 cycles. There is nothing to compare: the test passes if no read traps, at a negative time
  // either.
  for (uint32_t clock : {0u, 1u, 49u}) {
    tVID_VGA v;
    v.SetTiming(clock, 0, 0);
    for (int64_t t : {int64_t(0), int64_t(1), int64_t(123456789), int64_t(-5)}) v.ReadStatus(t);
  }
}

// Register file ---------------------------------------------------------------------------

TEST(VIDRegisters, AttributeFlipFlopAdvancesTheIndexAfterData) {
  tVID_VGA v;
  PortIn(v, 0x3DA);
  // The status read before this puts the flip-flop at index, so the bytes form the pairs 01h, 3Fh
  // and 05h, 0Ah. The index steps on after each data byte and ends at 6.
  for (uint8_t b : {0x01, 0x3F, 0x05, 0x0A}) PortOut(v, 0x3C0, b);
  EXPECT_EQ(0x3F, v.Attr[1]);
  EXPECT_EQ(0x0A, v.Attr[5]);
  EXPECT_EQ(6, v.AttrIndex);
  EXPECT_FALSE(v.AttrFlipFlop);

  // Straight after a pair, 3C1h writes the next register.
  PortIn(v, 0x3DA);
  PortOut(v, 0x3C0, 0x01);
  PortOut(v, 0x3C0, 0x11);
  PortOut(v, 0x3C1, 0x22);
  EXPECT_EQ(0x22, v.Attr[2]);

  // A status read between index and data makes the next write an index again.
  PortOut(v, 0x3C0, 0x07);
  PortIn(v, 0x3DA);
  PortOut(v, 0x3C0, 0x09);
  EXPECT_EQ(0x09, v.AttrIndex);
  EXPECT_TRUE(v.AttrFlipFlop);
  // Register 7 keeps the value it had, which shows that 09h was taken as an index and not as data
  // for it.
  EXPECT_EQ(0x07, v.Attr[7]);
}

TEST(VIDRegisters, IndexesBeyondTheFileAreDroppedButDirty) {
  struct tCase {
    uint16_t Index, Data;
    uint8_t Beyond;
  } cases[] = {{0x3D4, 0x3D5, 0x19}, {0x3C4, 0x3C5, 0x05}, {0x3CE, 0x3CF, 0x09}};
  for (const tCase& c : cases) {
    tBareAdapter v;
    // An untouched adapter gives the reference contents. All three register arrays are compared
    // for each port, so a write that spilled into a neighbouring array would show too.
    const tBareAdapter before;
    PortOut(v, c.Index, c.Beyond);
    // Writing the index may itself mark the adapter dirty; clearing the flag here leaves the data
    // write as the one thing tested.
    v.Dirty = false;
    PortOut(v, c.Data, 0x5A);
    EXPECT_TRUE(v.Dirty) << std::hex << c.Data;
    EXPECT_EQ(0xFF, PortIn(v, c.Data)) << std::hex << c.Data;
    EXPECT_EQ(0, std::memcmp(v.CRTC, before.CRTC, sizeof v.CRTC));
    EXPECT_EQ(0, std::memcmp(v.Seq, before.Seq, sizeof v.Seq));
    EXPECT_EQ(0, std::memcmp(v.GC, before.GC, sizeof v.GC));
  }
  tBareAdapter v;
  // The low five bits of 34h are 14h, the last register. Masking the index instead of refusing it
  // would therefore put 77h into Attr[20], which the loop below would find.
  PortOut(v, 0x3C0, 0x34);  // bit 5 set: beyond the 21 registers
  PortOut(v, 0x3C0, 0x77);
  EXPECT_EQ(0xFF, PortIn(v, 0x3C1));
  for (uint8_t a : v.Attr) EXPECT_EQ(0, a);
}

TEST(VIDRegisters, CGARegistersReadFFh) {
  tVID_VGA v;
  tBareAdapter bare;
  for (uint8_t b : {0x00, 0x09, 0x3F, 0xFF}) {
    PortOut(v, 0x3D8, b);
    PortOut(v, 0x3D9, b);
    EXPECT_EQ(0xFF, PortIn(v, 0x3D8));
    EXPECT_EQ(0xFF, PortIn(v, 0x3D9));
    PortOut(bare, 0x3D8, b);
    EXPECT_EQ(b, PortIn(bare, 0x3D8));  // the bare register file keeps what was written
  }
}

TEST(VIDDAC, ComponentsReachTheColourTableOneByOne) {
  tVID_VGA v;
  PortOut(v, 0x3C8, 5);
  PortOut(v, 0x3C9, 0x3F);
  // The other two components are masked out because they still hold the entry's earlier colour. A
  // component is multiplied by 4 on its way to the table: 3Fh gives FCh.
  EXPECT_EQ(0xFC0000u, v.Colors[5] & 0xFF0000u);  // red is in before green and blue
  PortOut(v, 0x3C9, 0x00);
  PortOut(v, 0x3C9, 0x00);
  EXPECT_EQ(0xFC0000u, v.Colors[5]);
  EXPECT_EQ(6, v.DACWriteIndex);
  // The phase is the position within the DAC entry of the next component, counting down from 2 for
  // red to 0 for blue, and starts again at 2 with the next entry.
  EXPECT_EQ(2, v.DACWritePhase);
  EXPECT_EQ(0x00, v.DAC[5][0]);  // blue, green, red
  EXPECT_EQ(0x3F, v.DAC[5][2]);
  PortOut(v, 0x3C7, 5);
  EXPECT_EQ(0x3F, PortIn(v, 0x3C9));
  EXPECT_EQ(0x00, PortIn(v, 0x3C9));
  EXPECT_EQ(0x00, PortIn(v, 0x3C9));
  EXPECT_EQ(6, v.DACReadIndex);
}

TEST(VIDDAC, IndexesWrapAndValuesAboveSixBitsWrapTheColour) {
  tVID_VGA v;
  PortOut(v, 0x3C8, 0xFF);
  // The first three bytes fill entry 255; the fourth is the red of entry 0, because the index
  // wraps. That leaves the phase at 1, with green next.
  for (uint8_t b : {0x41, 0x02, 0x03, 0x3F}) PortOut(v, 0x3C9, b);
  EXPECT_EQ(0x04080Cu, v.Colors[255]);  // 41h x 4 is 104h: 04h
  EXPECT_EQ(0x41, v.DAC[255][2]);       // stored as written
  EXPECT_EQ(0, v.DACWriteIndex);
  EXPECT_EQ(1, v.DACWritePhase);
  EXPECT_EQ(0xFC0000u, v.Colors[0] & 0xFF0000u);
  PortOut(v, 0x3C7, 0xFF);
  for (int i = 0; i < 3; i++) PortIn(v, 0x3C9);
  EXPECT_EQ(0, v.DACReadIndex);
  EXPECT_EQ(0x3F, PortIn(v, 0x3C9));
}

TEST(VIDMouse, DefaultArrowAndMaskBounds) {
  tVID_VGA v;
  EXPECT_FALSE(v.MouseCursorVisible);
  EXPECT_EQ(0x3FFF, v.GetCursorScreenMask(0));
  EXPECT_EQ(0xFCFF, v.GetCursorScreenMask(15));
  EXPECT_EQ(0x7F80, v.GetCursorMask(8));
  EXPECT_EQ(0xFFFF, v.GetCursorScreenMask(16));
  EXPECT_EQ(0x7700, v.GetCursorMask(16));
  v.Dirty = false;
  // Masks past the end are not stored, and reading them gives FFFFh for the screen mask and 0 for
  // the cursor mask. ANDed and XORed with the picture, these values change nothing.
  v.SetCursorScreenMask(17, 0x1234);
  v.SetCursorMask(200, 0x1234);
  EXPECT_FALSE(v.Dirty);
  EXPECT_EQ(0xFFFF, v.GetCursorScreenMask(17));
  EXPECT_EQ(0, v.GetCursorMask(17));
  v.SetCursorMask(3, 0x7000);  // the value it already holds
  v.SetMouseCursorPos({0, 0});
  v.SetMouseCursorVisible(false);
  EXPECT_FALSE(v.Dirty);
  // Unlike the three calls before it, this one changes a value, so it asks for a new frame
  // although the pointer is hidden.
  v.SetMouseHotSpot({1, 1});
  EXPECT_TRUE(v.Dirty);
}

}  // namespace
