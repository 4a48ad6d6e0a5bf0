// The VGA's state record chain: a round trip is byte-identical, every record the adapter
// writes (whatever the guest did to its registers) loads again, and a hostile record is the
// reader's failure: wrong signatures, versions, lengths, Booleans and field values, every
// truncation, and random damage.
#include <gtest/gtest.h>

#include <random>

#include "video/VGAScript.h"
#include "video/VID_VGA.h"
#include "video/VideoTestSupport.h"

using namespace videotest;
using vgascript::RunScript;
using vgascript::SetMode;
using vgascript::tScript;

namespace {

// Where the fields lie in the VGA's record chain.
struct tLayout {
  // Each offset is built from the one before it, so a field that grows or moves in the record
  // needs a change only at its own term. The sums spell out the sizes of the fields skipped on the
  // way.
  static constexpr size_t Memory = 0x40000;
  // Kind is at 17 because the 16 signature bytes and one version byte (offset 16) come first. The
  // memory's four-byte length at 29 puts its first byte at 33.
  static constexpr size_t Kind = 17, IrqPending = 19, Dirty = 28, MemoryLength = 29, MemoryBytes = 33;
  static constexpr size_t Greyscale = MemoryBytes + Memory + 256 + 1024 + 1024;
  static constexpr size_t InfoLength = Greyscale + 1, Info = InfoLength + 4;
  // The nested records open with the same 17 bytes of signature and version, hence the + 17 here
  // and in STDFields and VGAFields.
  static constexpr size_t PCRecord = Info + 28, BlinkPhase = PCRecord + 17 + 8;
  static constexpr size_t STDRecord = BlinkPhase + 1;
  static constexpr size_t STDFields = STDRecord + 17;
  static constexpr size_t AttrFlipFlop = STDFields + 9 + 25 + 1 + 5 + 1;
  static constexpr size_t DACWritePhase = AttrFlipFlop + 1 + 21 + 1 + 1 + 9 + 3;
  static constexpr size_t MouseVisible = DACWritePhase + 1 + 768 + 4;
  static constexpr size_t VGARecord = MouseVisible + 1 + 34 + 34 + 16;
  static constexpr size_t VGAFields = VGARecord + 17;
  static constexpr size_t AddressUnit = VGAFields + 4 + 1 + 4 + 6 + 6 + 1 + 8 + 1;
  static constexpr size_t AddressShift = AddressUnit + 3;
  static constexpr size_t PelPanning = AddressShift + 1 + 8;
  static constexpr size_t RotateCount = PelPanning + 3;
  static constexpr size_t WriteMode = RotateCount + 2 + 12;
  static constexpr size_t ReadMapShift = WriteMode + 2, ColorDontCare = WriteMode + 3, ColorCompare = WriteMode + 4;
  static constexpr size_t End = WriteMode + 5;
};

// Uses EXPECT because ASSERT needs a void function; after a failed save the caller still gets
// whatever bytes were written.
std::vector<uint8_t> Save(tVID_VGA& V) {
  host::tStream s;
  EXPECT_TRUE(V.SaveState(s));
  return s.Bytes();
}

// Hands back the reader's verdict without asserting it, since half of the tests want a failure.
bool Load(tVID_VGA& V, const std::vector<uint8_t>& Bytes) {
  host::tStream s(Bytes);
  return V.LoadState(s);
}

// An adapter with something in every part of its state.
void Busy(tVID_VGA& V) {
  RunScript(V, SetMode(0x12));
  // The shifted term keeps the pattern from repeating every 256 bytes: i = 256 gives 2 where i *
  // 31 alone would give 0 again, so memory shifted by a page would show.
  for (uint32_t i = 0; i < 30000; i++) V.WriteMemory(0xA0000 + i, uint8_t(i * 31 + (i >> 7)));
  tScript s;
  s.DACEntry(3, 0x11, 0x22, 0x33);
  s.Attr(0x13, 5);
  s.GC(0x03, 0x1B);
  s.GC(0x00, 0x0A);
  s.GC(0x08, 0x5A);
  s.CRTC(0x0C, 0x12);
  s.Out(0x3C8, 9);
  s.Out(0x3C9, 1);  // a DAC write phase in the middle of an entry
  RunScript(V, s);
  uint8_t latch;
  // The value read is dropped. The read is there for its side effect of filling the plane latches.
  V.ReadMemory(0xA0123, latch);
  V.SetTiming(3579545, 7350, 0);
  V.SetGreyscale(true);
  V.SetMouseCursorVisible(true);
  V.SetMouseCursorPos({-12, 345});
  V.SetMouseHotSpot({3, 4});
  V.SetCursorMask(5, 0xABCD);
  std::unique_ptr<tPlxBitmap> b;
  // The bitmap dies with this function, so this render matters only through what it leaves in the
  // adapter.
  Render(V, b);
  V.ReadStatus(123456);
}

TEST(VGAState, RoundTripIsByteIdentical) {
  tVID_VGA a;
  Busy(a);
  const std::vector<uint8_t> first = Save(a);
  // Ties tLayout to the real record. When the record changes size this fails first, but two fields
  // swapped within the same size would pass, and the other tests would then damage the wrong
  // bytes.
  ASSERT_EQ(tLayout::End, first.size());
  tVID_VGA b;
  ASSERT_TRUE(Load(b, first));
  EXPECT_EQ(first, Save(b));
  EXPECT_EQ(-1, b.NextToggle);
  // The loaded adapter draws what the saved one drew.
  std::unique_ptr<tPlxBitmap> ba, bb;
  // Dirty is itself a byte of the record, so it is touched only after the byte comparison. Both
  // adapters get the same value so that both renders start alike.
  a.Dirty = b.Dirty = true;
  Render(a, ba);
  Render(b, bb);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) ASSERT_EQ(PixelAt(*ba, 480, x, y), PixelAt(*bb, 480, x, y)) << x << "," << y;
  // A fresh adapter's record loads too.
  tVID_VGA fresh, other;
  const std::vector<uint8_t> blank = Save(fresh);
  ASSERT_TRUE(Load(other, blank));
  EXPECT_EQ(blank, Save(other));
}

TEST(VGAState, ShorterModeDescriptionOverwritesItsStart) {
  tVID_VGA a;
  RunScript(a, SetMode(0x04));
  // The saved flag must be false, or the true expected at the end could have come from the record
  // instead of the reset.
  ASSERT_FALSE(a.ModeInfo.CursorBlinks);
  std::vector<uint8_t> bytes = Save(a);
  // 27 bytes: the last Boolean (CursorBlinks) stays as the reset left it, set in 40 x 25 text.
  bytes[tLayout::InfoLength] = 27;
  // The byte has to go along with the shorter length; otherwise the cursor clock record behind it
  // would start one byte late and its signature would fail.
  bytes.erase(bytes.begin() + long(tLayout::Info + 27));
  tVID_VGA b;
  ASSERT_TRUE(Load(b, bytes));
  EXPECT_EQ(VIDMODE_CGA320, b.ModeInfo.ModeKind);
  EXPECT_TRUE(b.ModeInfo.CursorBlinks);
}

TEST(VGAState, HostileRecordsAreRejected) {
  tVID_VGA a;
  Busy(a);
  const std::vector<uint8_t> good = Save(a);
  // Stores a little-endian 32-bit value: 0x3FFFF becomes FF FF 03 00.
  auto u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  // Each case spoils one field of a good record, so a rejection is due to that field. The values
  // build on mode 12h, 640 x 480 with 80 x 60 cells of 8 x 8: 61 rows need 488 lines and 81
  // columns 648 pixels. The width and height cases replace only the high byte, so 0x0280 becomes
  // 0x1080 (4224) and 0x01E0 becomes 0x08E0 (2272).
  struct tCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"root signature", [](auto& b) { b[3] ^= 1; }},
      {"root version", [](auto& b) { b[16] = 1; }},
      {"another kind", [](auto& b) { b[tLayout::Kind] = 2; }},
      {"cursor clock signature", [](auto& b) { b[tLayout::PCRecord + 15] ^= 0x80; }},
      {"register file signature", [](auto& b) { b[tLayout::STDRecord] ^= 0xFF; }},
      {"register file version", [](auto& b) { b[tLayout::STDRecord + 16] = 7; }},
      {"VGA signature", [](auto& b) { b[tLayout::VGARecord + 8] ^= 4; }},
      {"memory one byte short", [&](auto& b) { u32(b, tLayout::MemoryLength, 0x3FFFF); }},
      {"memory one byte long", [&](auto& b) { u32(b, tLayout::MemoryLength, 0x40001); }},
      {"no memory", [&](auto& b) { u32(b, tLayout::MemoryLength, 0); }},
      {"memory of ten million", [&](auto& b) { u32(b, tLayout::MemoryLength, 10000001); }},
      {"IrqPending 2", [](auto& b) { b[tLayout::IrqPending] = 2; }},
      {"Dirty 2", [](auto& b) { b[tLayout::Dirty] = 2; }},
      {"Greyscale 2", [](auto& b) { b[tLayout::Greyscale] = 2; }},
      {"mode description of 29", [](auto& b) { b[tLayout::InfoLength] = 29; }},
      {"mode description of 4 G", [&](auto& b) { u32(b, tLayout::InfoLength, 0xFFFFFFFF); }},
      {"IsGraphics 2", [](auto& b) { b[tLayout::Info + 1] = 2; }},
      {"CursorBlinks FFh", [](auto& b) { b[tLayout::Info + 27] = 0xFF; }},
      {"3 bits a pixel", [](auto& b) { b[tLayout::Info + 24] = 3; }},
      {"16 bits a pixel", [](auto& b) { b[tLayout::Info + 24] = 16; }},
      {"9-pixel cells", [](auto& b) { b[tLayout::Info + 22] = 9; }},
      {"cells 0 high", [](auto& b) { b[tLayout::Info + 23] = 0; }},
      {"no columns", [](auto& b) { b[tLayout::Info + 2] = b[tLayout::Info + 3] = 0; }},
      {"width 4096", [](auto& b) { b[tLayout::Info + 7] = 0x10; }},
      {"height 2048", [](auto& b) { b[tLayout::Info + 9] = 0x08; }},
      {"more rows than lines", [](auto& b) { b[tLayout::Info + 4] = 61; }},
      {"more columns than pixels", [](auto& b) { b[tLayout::Info + 2] = 81; }},
      {"read map shift 5", [](auto& b) { b[tLayout::ReadMapShift] = 5; }},
      {"read map shift 32", [](auto& b) { b[tLayout::ReadMapShift] = 32; }},
      {"colour compare 10h", [](auto& b) { b[tLayout::ColorCompare] = 0x10; }},
      {"colour don't care FFh", [](auto& b) { b[tLayout::ColorDontCare] = 0xFF; }},
      {"rotate 8", [](auto& b) { b[tLayout::RotateCount] = 8; }},
      {"write mode 4", [](auto& b) { b[tLayout::WriteMode] = 4; }},
      {"address shift 3", [](auto& b) { b[tLayout::AddressShift] = 3; }},
      {"address unit 3", [](auto& b) { b[tLayout::AddressUnit] = 3; }},
      {"address unit 8", [](auto& b) { b[tLayout::AddressUnit] = 8; }},
      {"pel panning 8", [](auto& b) { b[tLayout::PelPanning] = 8; }},
  };
  for (const tCase& c : cases) {
    // A new copy each time, so that damage does not add up from case to case.
    std::vector<uint8_t> bad = good;
    c.Damage(bad);
    tVID_VGA b;
    EXPECT_FALSE(Load(b, bad)) << c.What;
    // Whatever the reader reached, the adapter still renders safely.
    std::unique_ptr<tPlxBitmap> bm;
    Render(b, bm);
  }
  // Bytes the reader takes as they are, and a phase that only ever indexes modulo 3.
  struct tAccepted {
    size_t At;
    uint8_t Value;
  } accepted[] = {{tLayout::BlinkPhase, 0xFF}, {tLayout::AttrFlipFlop, 2}, {tLayout::MouseVisible, 9}, {tLayout::DACWritePhase, 200}};
  for (const tAccepted& c : accepted) {
    std::vector<uint8_t> odd = good;
    odd[c.At] = c.Value;
    tVID_VGA b;
    EXPECT_TRUE(Load(b, odd)) << c.At;
    // Loading alone would not use the odd phase; the DAC data port does. With 200 the component is
    // 200 % 3 = 2.
    PortOut(b, 0x3C9, 0x3F);
    PortIn(b, 0x3C9);
  }
}

TEST(VGAState, EveryTruncationFails) {
  tVID_VGA a;
  Busy(a);
  const std::vector<uint8_t> good = Save(a);
  // One adapter takes all the failed loads, and the last check shows that they do not keep it from
  // loading a good record.
  tVID_VGA b;
  // Every length outside the memory's bulk, and a few inside it.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < tLayout::MemoryBytes + 64; n++) lengths.push_back(n);
  // Steps of 0x3001 give 22 lengths inside the memory; the loops on either side cover 64 bytes at
  // each end of it one by one.
  for (size_t n = tLayout::MemoryBytes + 64; n < tLayout::MemoryBytes + tLayout::Memory; n += 0x3001) lengths.push_back(n);
  for (size_t n = tLayout::MemoryBytes + tLayout::Memory - 64; n < good.size(); n++) lengths.push_back(n);
  for (size_t n : lengths) {
    ASSERT_FALSE(Load(b, std::vector<uint8_t>(good.begin(), good.begin() + long(n)))) << n;
  }
  EXPECT_TRUE(Load(b, good));
}

// Random guests and random records ---------------------------------------------------------

const uint16_t Ports[] = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C3, 0x3C4, 0x3C5, 0x3C7, 0x3C8, 0x3C9,
                          0x3CA, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3D8, 0x3D9, 0x3DA, 0x3DB, 0x3DC};

TEST(VGAState, RandomRegisterWritesKeepEveryRecordLoadable) {
  // The fixed seed makes a failing round repeatable; an added or removed draw changes everything
  // after it.
  std::mt19937 rng(1234);
  for (int round = 0; round < 80; round++) {
    tVID_VGA v;
    RunScript(v, SetMode(uint8_t(vgascript::ModeTable()[size_t(round) % vgascript::ModeTable().size()].Mode)));
    v.SetTiming(1000000 + uint32_t(rng() % 50000000), 2450, 0);
    std::unique_ptr<tPlxBitmap> b;
    for (int i = 0; i < 3000; i++) {
      const uint32_t r = rng();
      // One draw decides the whole step: the port by remainder, the value from bits 8 to 15, the
      // index range from bits 16 to 18, write or read by bit 24, and memory access from bit 25 up.
      const uint16_t port = Ports[r % std::size(Ports)];
      // Indexes mostly within the files, now and then anywhere.
      uint8_t value = uint8_t(r >> 8);
      // For the index ports, seven draws in eight are cut to 0 to 18h, so that most data writes
      // reach a real register.
      if ((port & 0xF) == 0x4 || port == 0x3CE) value = (r >> 16) % 8 ? uint8_t(value % 0x19) : value;
      if (r & 0x01000000) PortOut(v, port, value);
      else PortIn(v, port, int64_t(r >> 4));
      // The range spans A0000h to BFFFFh, so with a smaller window some accesses miss it.
      if ((r >> 25) % 4 == 0) v.WriteMemory(0xA0000 + (rng() % 0x20000), uint8_t(rng()));
      if ((r >> 25) % 8 == 1) {
        uint8_t x;
        v.ReadMemory(0xA0000 + (rng() % 0x20000), x);
      }
      if (i % 500 == 0) {
        v.SetMouseCursorVisible(rng() & 1);
        // The pointer runs from -50 to 2049 across and -50 to 1049 down, so it is also clipped at
        // or lies beyond the edges.
        v.SetMouseCursorPos({int32_t(rng() % 2100) - 50, int32_t(rng() % 1100) - 50});
        v.Update(0, int64_t(rng()));
        Render(v, b, rng() & 1);
        ASSERT_LE(v.ModeInfo.Width, tVID::MaxWidth);
        ASSERT_LE(v.ModeInfo.Height, tVID::MaxHeight);
      }
    }
    tVID_VGA w;
    // Whatever state the guest's writes led to, the reader's range checks must accept what the
    // adapter itself saved.
    ASSERT_TRUE(Load(w, Save(v))) << "round " << round;
    Render(w, b);
  }
}

TEST(VGAState, RandomDamageIsReadSafely) {
  tVID_VGA a;
  Busy(a);
  const std::vector<uint8_t> good = Save(a);
  std::mt19937 rng(99);
  // Damage lands outside the memory's bulk, where the fields are.
  auto spot = [&]() {
    const size_t fields = good.size() - tLayout::Memory;
    size_t at = rng() % fields;
    // Offsets from 33 up jump over the memory: 33 becomes 33 + 0x40000, the first byte behind it,
    // and the largest draw lands on the record's last byte.
    return at < tLayout::MemoryBytes ? at : at + tLayout::Memory;
  };
  int loaded = 0;
  tVID_VGA b;
  for (int i = 0; i < 1500; i++) {
    std::vector<uint8_t> bad = good;
    for (int n = 1 + int(rng() % 4); n > 0; n--) bad[spot()] = uint8_t(rng());
    // Either result is fine here. A record that loads must then survive updating, drawing, port
    // reads and memory access.
    if (Load(b, bad)) {
      loaded++;
      std::unique_ptr<tPlxBitmap> bm;
      b.Update(0, 1);
      Render(b, bm);
      for (uint16_t port : {0x3C9, 0x3C9, 0x3DA, 0x3C5, 0x3D5, 0x3CF}) PortIn(b, port, 77);
      uint8_t x;
      b.ReadMemory(0xA0000 + (rng() % 0x20000), x);
      b.WriteMemory(0xA0000 + (rng() % 0x20000), x);
    }
  }
  // Makes sure the block above ran at least once.
  EXPECT_GT(loaded, 0);  // much of the record is free bytes
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> noise(rng() % 4000);
    for (uint8_t& c : noise) c = uint8_t(rng());
    // A third of the longer noise gets the true root signature, to take the reader past its first
    // check. It must still fail, as fewer than 4000 bytes cannot hold the 256 KB of memory.
    if (i % 3 == 0 && noise.size() > 16) std::copy(tVID::StateSignature, tVID::StateSignature + 16, noise.begin());
    EXPECT_FALSE(Load(b, noise));
  }
}

}  // namespace
