// The record of the interpreting core: power-on state per model, the entries the built-in BIOS
// calls, and the saved block with its offsets, short blocks and hostile ones.
#include <gtest/gtest.h>

#include "I8086Bench.h"
#include "video/VID_VGA.h"

using namespace i8086test;
using namespace CPU_I8086;

namespace {

// Calls SaveState twice: the null buffer makes the first call return false but still sets the
// size, and the second call fills a block of that size.
std::vector<uint8_t> Saved(tBench& t) {
  int32_t size = 0;
  EXPECT_FALSE(t.C.SaveState(&t.C, nullptr, size));
  std::vector<uint8_t> block(static_cast<size_t>(size));
  EXPECT_TRUE(t.C.SaveState(&t.C, block.data(), size));
  return block;
}
// Stores the low byte first, so 100 at offset 16 becomes 64 00 00 00. The offset is not checked;
// the caller keeps At + 3 inside the block.
void Put32(std::vector<uint8_t>& b, size_t At, uint32_t v) {
  for (int i = 0; i < 4; i++) b[At + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t At) {
  return uint32_t(b[At]) | uint32_t(b[At + 1]) << 8 | uint32_t(b[At + 2]) << 16 | uint32_t(b[At + 3]) << 24;
}
// 16 bytes of signature plus 4 of length, so payload offset n lies at block byte 20 + n.
constexpr size_t Head = 20;  // signature and length before the payload

}  // namespace

TEST(CPU_I8086, EachModelPowersOnAtFFFF0WithItsFlags) {
  struct tCase {
    uint8_t Kind;
    uint32_t Flags, Mask;
    tDecodeEA Decoder;
  };
  for (const tCase& c : {tCase{CPUKIND_I8086_8086, 0xF002, 0x0ED5, DecodeEA8086},
                         tCase{CPUKIND_I8086_286, 0x0002, 0x0FD5, DecodeEA286},
                         tCase{CPUKIND_I8086_386, 0x0002, 0x33FD5, DecodeEA286}}) {
    tBench t(c.Kind);
    t.C.FPUImage[0] = 0x7F;
    t.C.Init(&t.C);
    EXPECT_EQ(t.Flags(), c.Flags);
    EXPECT_EQ(t.C.FlagsMask, c.Mask);
    EXPECT_EQ(t.C.DecodeEA, c.Decoder);
    EXPECT_EQ(t.C.IntrPending, 0xFF);
    EXPECT_EQ(t.C.IntShadow, 0xFF);
    EXPECT_EQ(t.C.TotalCycles, 0);
    EXPECT_EQ(t.C.FPUImage[0], 0x7F) << "Init leaves the coprocessor image";
    // FFFFh * 16 + 0 = FFFF0h: the one-byte instruction runs only if the first fetch comes from
    // there, and leaves CS at FFFFh with IP at 1.
    t.B.Machine->RAM[0xFFFF0] = 0x40;  // INC AX
    t.Step();
    EXPECT_EQ(t.R.Get16(X86_EAX), 1);
    EXPECT_EQ(t.CS(), 0xFFFF);
    EXPECT_EQ(t.IP(), 1);
  }
}

TEST(CPU_I8086, TheBIOSEntriesTakeTheOffsetModulo64KBAndNeverFault) {
  tBench t;
  tSegmentCache seg{};
  // Only the selector is filled in, so the entries have to form the base F0000h from it.
  seg.Selector = 0xF000;
  t.B.Machine->RAM[0xFFFFF] = 0x5A;
  uint8_t v = 0;
  // 1FFFFh wraps to FFFFh, which gives F0000h + FFFFh = FFFFFh. The write below wraps 10000h to 0
  // and lands on F0000h.
  EXPECT_EQ(t.C.SafeReadSegByte(&t.C, &seg, 0x1FFFF, v), 0);
  EXPECT_EQ(v, 0x5A);
  EXPECT_EQ(t.C.SafeWriteSegByte(&t.C, &seg, 0x10000, 0xA5), 0);
  EXPECT_EQ(t.B.Machine->RAM[0xF0000], 0xA5);
  t.C.InvalidateCodeAt(&t.C, nullptr, 0);
}

TEST(CPU_I8086, TheLinearBIOSEntriesGoByPageKindAndStoreIntoROM) {
  tBench t;
  tVID_VGA vga;
  t.C.VideoAdapter = &vga;
  // One entry per 1 KB page: F0000h is page 960 and A0000h page 640. Kind 1 is ROM and kind 2
  // video memory.
  t.B.Machine->PageKinds[0xF0000 >> 10] = 1;
  t.B.Machine->PageKinds[0xA0000 >> 10] = 2;
  uint8_t v = 0;
  EXPECT_FALSE(t.C.WriteLinearByte(&t.C, 0xF0010, 0x33));
  EXPECT_FALSE(t.C.ReadLinearByte(&t.C, 0xF0010, v));
  EXPECT_EQ(v, 0x33) << "the BIOS may write its own ROM";
  // The byte must reach the adapter alone: RAM stays 0, yet the read back returns 44h.
  t.C.WriteLinearByte(&t.C, 0xA0010, 0x44);
  EXPECT_EQ(t.B.Machine->RAM[0xA0010], 0) << "video memory is the adapter's";
  t.C.ReadLinearByte(&t.C, 0xA0010, v);
  EXPECT_EQ(v, 0x44);
  // The first address past RAM. v still holds 44h here, so the FFh must come from the read itself.
  t.C.ReadLinearByte(&t.C, uint32_t(t.C.RAMSize), v);
  EXPECT_EQ(v, 0xFF);
  // vga is destroyed before t, being declared after it, so the pointer is cleared while the
  // adapter still exists.
  t.C.VideoAdapter = nullptr;
}

TEST(CPU_I8086, TheSavedBlockHoldsTheFieldsAtTheirOffsets) {
  tBench t(CPUKIND_I8086_386);
  // Wider than 32 bits, so both halves show in the block: 3456789Ah at payload offset 0 and 12h at
  // offset 4.
  t.C.TotalCycles = 0x123456789A;
  t.R.Set32(X86_EIP, 0xCAFE0100);
  t.R.Seg[SEG_CS].Selector = 0x1234;
  t.C.CR0[0] = 0x11;
  t.C.FPUImage[107] = 0x77;
  t.C.IntShadow = 0;
  std::vector<uint8_t> b = Saved(t);
  ASSERT_EQ(b.size(), 4480u);
  EXPECT_EQ(std::memcmp(b.data(), StateSignature, 16), 0);
  EXPECT_EQ(Get32(b, 16), 4460u);
  EXPECT_EQ(Get32(b, Head + 0), 0x3456789Au);
  EXPECT_EQ(Get32(b, Head + 4), 0x12u);
  EXPECT_EQ(Get32(b, Head + 20), 0xFFFFFFFFu) << "the 386's address mask";
  EXPECT_EQ(Get32(b, Head + 148 + 128), 0xCAFE0100u);
  // The selector sits at an odd offset and is put together from two bytes, low byte first.
  EXPECT_EQ(b[Head + 1457] | b[Head + 1458] << 8, 0x1234);
  EXPECT_EQ(b[Head + 1614], 0x11);
  EXPECT_EQ(b[Head + 3224 + 107], 0x77);
  EXPECT_EQ(Get32(b, Head + 4330), 0x33FD5u);
  // The last byte of the 4460-byte payload. Power-on would leave FFh here, so the 0 is the value
  // set above.
  EXPECT_EQ(b[Head + 4459], 0);
}

TEST(CPU_I8086, AStateComesBackWhole) {
  tBench t(CPUKIND_I8086_286);
  t.C.TotalCycles = 987654321;
  for (int r = X86_EAX; r <= X86_EBP; r++) t.R.Set32(r, 0x01010101u * uint32_t(r));
  t.R.Seg[SEG_ES].Selector = 0xBEEF;
  t.SetFlags(0x0ED7);
  t.C.GDTR[0] = 0x42;
  t.C.FPUImage[0] = 0x7F;
  t.C.IntShadow = 0;
  t.C.IntrPending = 0xFF;  // as a load leaves it
  std::vector<uint8_t> b = Saved(t);
  // Init puts the counter back to 0 and the flags to 2, so the values expected of these below can
  // come only from the block.
  t.C.Init(&t.C);
  int32_t size = int32_t(b.size());
  ASSERT_TRUE(t.C.LoadState(&t.C, b.data(), size));
  EXPECT_EQ(size, 4480);
  EXPECT_EQ(t.C.TotalCycles, 987654321) << "the counter comes from the block";
  for (int r = X86_EAX; r <= X86_EBP; r++) EXPECT_EQ(t.R.Get32(r), 0x01010101u * uint32_t(r));
  EXPECT_EQ(t.R.Seg[SEG_ES].Selector, 0xBEEF);
  EXPECT_EQ(t.Flags(), 0x0ED7u);
  EXPECT_EQ(t.C.GDTR[0], 0x42);
  EXPECT_EQ(t.C.FPUImage[0], 0x7F);
  EXPECT_EQ(t.C.IntShadow, 0);
  EXPECT_EQ(t.C.IntrPending, 0xFF);
  // A pointer cannot be carried over as stored bytes; after a load it must refer to this core's
  // own registers.
  EXPECT_EQ(t.C.DataSegPtr, &t.R.Seg[SEG_DS]);
  EXPECT_EQ(Saved(t), b);
}

TEST(CPU_I8086, AShortBlockReplacesOnlyWhatItHolds) {
  tBench t;
  t.C.TotalCycles = 5;
  std::vector<uint8_t> b = Saved(t);
  // Cuts the stated payload to 100 bytes while the buffer keeps its full length. LoadState goes by
  // the stated length and reports 20 + 100 = 120 bytes used. The registers lie beyond that, so AX
  // keeps its live value.
  Put32(b, 16, 100);
  b[Head + 0] = 77;
  t.C.TotalCycles = 1;
  t.R.Set16(X86_EAX, 0x4242);
  int32_t size = int32_t(b.size());
  ASSERT_TRUE(t.C.LoadState(&t.C, b.data(), size));
  EXPECT_EQ(size, 120);
  EXPECT_EQ(t.C.TotalCycles, 77);
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x4242);
}

TEST(CPU_I8086, ALongerBlockIsTakenUpToItsOwnLength) {
  tBench t;
  t.R.Set16(X86_EAX, 0x1111);
  std::vector<uint8_t> b = Saved(t);
  // Forty unknown bytes follow the known payload. They are skipped but counted as used: 20 + 4500
  // = 4520.
  b.resize(b.size() + 40, 0xEE);
  Put32(b, 16, 4460 + 40);
  t.R.Set16(X86_EAX, 0);
  int32_t size = int32_t(b.size());
  ASSERT_TRUE(t.C.LoadState(&t.C, b.data(), size));
  EXPECT_EQ(size, 4520);
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x1111);
}

TEST(CPU_I8086, HostileBlocksAreRefusedAndChangeNothing) {
  struct tCase {
    const char* What;
    size_t At;  // 0: none
    uint32_t Value;
    int Bytes;
    int32_t Have;  // bytes handed to LoadState, -1: the whole block
    // What LoadState leaves in size: 0 when the content is refused, or the 4480 bytes needed when
    // the buffer is too short.
    int32_t SizeAfter;
  };
  // Each row spoils one thing in a good block. A length of 4461, for example, asks for 4481 bytes
  // where 4480 were given, and the top bit at Head + 4 is the sign of the 64-bit counter.
  const tCase cases[] = {
      {"a length past what was read", 16, 4461, 4, -1, 0},
      {"a length with the top bit set", 16, 0x80000100u, 4, -1, 0},
      {"another signature", 3, 0x00, 1, -1, 0},
      {"a short buffer", 0, 0, 0, 4479, 4480},
      {"a negative cycle counter", Head + 4, 0x80000000u, 4, -1, 0},
      {"a negative Run count", Head + 8, 0xFFFFFFFFu, 4, -1, 0},
      {"an operand size other than 0 and 100h", Head + 4318, 0x1234, 2, -1, 0},
      {"an address size other than 0 and 100h", Head + 4320, 0x0001, 2, -1, 0},
      {"a shadow byte other than 0 and FFh", Head + 4459, 0x05, 1, -1, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    tBench t(CPUKIND_I8086_386);
    t.R.Set16(X86_EAX, 0x1234);
    std::vector<uint8_t> b = Saved(t);
    for (int i = 0; i < c.Bytes; i++) b[c.At + i] = uint8_t(c.Value >> (8 * i));
    // AX now differs from the block, so a load that copied registers before refusing would bring
    // 1234h back and fail the comparison with before.
    t.R.Set16(X86_EAX, 0x9999);
    std::vector<uint8_t> before = Saved(t);
    int32_t size = c.Have < 0 ? int32_t(b.size()) : c.Have;
    EXPECT_FALSE(t.C.LoadState(&t.C, b.data(), size));
    EXPECT_EQ(size, c.SizeAfter);
    EXPECT_EQ(Saved(t), before);
  }
}
