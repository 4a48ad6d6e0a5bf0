// Setting modes through INT 10h AH=00h on every BIOS class: the registers the adapter then
// holds, the mode it reports, the data area and the memory cleared; the start of each BIOS
// (Init) and the CGA's CRT controller values taken from the guest's INT 1Dh table.
#include <gtest/gtest.h>

#include "video/PCVideoTestSupport.h"

namespace {

using pcvideo::tFakePC;

struct tModeCase {
  uint8_t Kind;  // adapter and BIOS
  uint8_t Mode;
  bool Served;
  uint8_t ModeKind;  // what the adapter reports afterwards
  uint16_t Width, Height;
};

// Every mode number up to 14h on every class. The CGA-compatible numbers 07h-0Ah fall back
// to the plain CGA modes on the EGA and the VGAs (no composite, no Tandy); the EGA shows
// only 0Dh of its planar modes.
std::vector<tModeCase> ModeCases() {
  std::vector<tModeCase> cases;
  auto add = [&](uint8_t kind, uint8_t mode, bool served, uint8_t modeKind, uint16_t w, uint16_t h) {
    cases.push_back({kind, mode, served, modeKind, w, h});
  };
  for (uint8_t kind = 1; kind <= 4; kind++) {
    add(kind, 0x00, true, 0x00, 320, 200);
    add(kind, 0x01, true, 0x01, 320, 200);
    add(kind, 0x02, true, 0x02, 640, 200);
    add(kind, 0x03, true, 0x03, 640, 200);
    add(kind, 0x04, true, 0x04, 320, 200);
    add(kind, 0x05, true, 0x05, 320, 200);
    add(kind, 0x06, true, 0x06, 640, 200);
    add(kind, 0x07, true, 0x06, 640, 200);
    add(kind, 0x08, true, 0x06, 640, 200);
    add(kind, 0x09, true, 0x05, 320, 200);
    add(kind, 0x0A, true, 0x06, 640, 200);
    add(kind, 0x0B, false, 0, 0, 0);
    add(kind, 0x0C, false, 0, 0, 0);
    add(kind, 0x0F, false, 0, 0, 0);
    add(kind, 0x11, false, 0, 0, 0);
    add(kind, 0x14, false, 0, 0, 0);
  }
  add(1, 0x0D, false, 0, 0, 0);
  add(1, 0x10, false, 0, 0, 0);
  add(1, 0x13, false, 0, 0, 0);
  add(2, 0x0D, true, 0x0D, 320, 199);
  add(2, 0x0E, true, 0x7F, 640, 199);
  add(2, 0x10, true, 0x7F, 640, 349);
  add(2, 0x12, false, 0, 0, 0);
  add(2, 0x13, false, 0, 0, 0);
  add(3, 0x0D, true, 0x0D, 320, 200);
  add(3, 0x0E, true, 0x0E, 640, 200);
  add(3, 0x10, true, 0x10, 640, 350);
  add(3, 0x12, true, 0x12, 640, 480);
  add(3, 0x13, true, 0x13, 320, 200);
  add(4, 0x0D, true, 0x0D, 320, 200);
  add(4, 0x0E, false, 0, 0, 0);
  add(4, 0x10, true, 0x10, 640, 350);
  add(4, 0x12, false, 0, 0, 0);
  add(4, 0x13, true, 0x13, 320, 200);
  return cases;
}

std::string Name(const testing::TestParamInfo<tModeCase>& I) {
  static const char* kinds[] = {"", "CGA", "EGA", "VGA", "VGAEx"};
  char b[32];
  std::snprintf(b, sizeof b, "%s_%02X", kinds[I.param.Kind], I.param.Mode);
  return b;
}

class SetModes : public testing::TestWithParam<tModeCase> {};

TEST_P(SetModes, RegistersModeDataAreaAndMemory) {
  const tModeCase& c = GetParam();
  tFakePC pc(c.Kind);
  ASSERT_TRUE(pc.InitBIOS());
  tVID_PC_STD& v = *pc.Adapter;
  // What the mode must clear, and a data area it must leave alone.
  std::fill(v.VideoMemory.begin(), v.VideoMemory.end(), 0xA5);
  pc.SetBDA(vidbda::LastRow, 0xEE);
  pc.SetBDA(0x5F, 0xEE);
  const bool served = pc.Int10h(c.Mode);
  ASSERT_EQ(served, c.Served);
  if (!served) return;

  const tVIDModeInfo& m = v.ModeInfo;
  EXPECT_EQ(m.ModeKind, c.ModeKind);
  EXPECT_EQ(m.Width, c.Width);
  EXPECT_EQ(m.Height, c.Height);

  // The registers: from the table behind INT 1Dh on the CGA, from the BIOS's table on the
  // others (the palette registers 0-15 below mode 0Dh follow the mode register instead).
  if (c.Kind == 1) {
    const int group = c.Mode < 2 ? 0 : c.Mode < 4 ? 1 : 2;
    for (int i = 0; i <= 0x10; i++) EXPECT_EQ(v.CRTC[i], VIDCRTCParameters[16 * group + i]) << i;
  } else {
    const auto& bios = static_cast<tVID_BIOS_EGA&>(*pc.BIOS);
    const tVIDModeRegisters& r = *bios.ModeRegisters(c.Mode);
    EXPECT_EQ(v.MiscOutput, r.Misc);
    for (int i = 0; i < 25; i++) EXPECT_EQ(v.CRTC[i], r.CRTC[i]) << "CRTC " << i;
    for (int i = 0; i < 5; i++) EXPECT_EQ(v.Seq[i], r.Seq[i]) << "Seq " << i;
    for (int i = 0; i < 9; i++) EXPECT_EQ(v.GC[i], r.GC[i]) << "GC " << i;
    for (int i = c.Mode < 0x0D ? 16 : 0; i < 20; i++) EXPECT_EQ(v.Attr[i], r.Attr[i]) << "Attr " << i;
    if (c.Kind >= 3) {
      // Through the ports as a guest reads them back.
      for (uint8_t i = 0; i < 25; i++) {
        pc.Out(0x3D4, i);
        EXPECT_EQ(pc.In(0x3D5), r.CRTC[i]) << "port CRTC " << int(i);
      }
    }
  }
  const tVIDModeValues* values =
      c.Kind == 1 ? tVID_BIOS_CGA::ModeValues(c.Mode) : static_cast<tVID_BIOS_EGA&>(*pc.BIOS).ModeValues(c.Mode);
  ASSERT_NE(values, nullptr);
  if (c.Mode < 0x0D) {
    EXPECT_EQ(v.Mode3D8, values->Mode3D8);
  }

  // The data area.
  const uint32_t rounded = (values->Size + 1023) / 1024 * 1024;
  EXPECT_EQ(pc.BDA(vidbda::Mode), c.Mode);
  EXPECT_EQ(pc.BDAWord(vidbda::Columns), values->Columns);
  EXPECT_EQ(pc.BDAWord(vidbda::PageSize), uint16_t(rounded));
  EXPECT_EQ(pc.BDAWord(vidbda::PageStart), 0);
  EXPECT_EQ(pc.BDAWord(vidbda::Cursors), 0);
  EXPECT_EQ(pc.BDA(vidbda::CursorStart), 6);
  EXPECT_EQ(pc.BDA(vidbda::CursorEnd), 7);
  EXPECT_EQ(pc.BDA(vidbda::ActivePage), 0);
  EXPECT_EQ(pc.BDAWord(vidbda::CRTCPort), 0x3D4);
  EXPECT_EQ(pc.BDA(vidbda::Mode3D8), values->Mode3D8);
  EXPECT_EQ(pc.BDA(vidbda::Color3D9), values->Color3D9);
  EXPECT_EQ(pc.BDA(vidbda::LastRow), c.Kind >= 3 ? values->Rows - 1 : 0xEE);
  EXPECT_EQ(pc.BDA(0x5F), 0xEE);

  // The memory cleared: 16 KB at B800h on the CGA and the EGA's CGA-compatible modes, else
  // half the rounded size in words where the mode maps the screen. The CGA-only mode
  // numbers 07h-0Ah have no screen of their own on the other adapters.
  if (c.Kind != 1 && c.Mode >= 0x07 && c.Mode <= 0x0A) return;
  const uint8_t gc6 = v.GC[6];
  const uint16_t segment = (c.Kind <= 2 && c.Mode < 0x0D) || ((gc6 >> 2) & 3) == 3 ? 0xB800 : 0xA000;
  const uint32_t words = c.Kind <= 2 && c.Mode < 0x0D ? 8192 : rounded / 2;
  const uint32_t bytes = std::min<uint32_t>(2 * words, 0x10000);
  const bool planar = m.ModeKind == 0x0D || m.ModeKind == 0x0E || m.ModeKind == 0x10 || m.ModeKind == 0x12;
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < bytes; i++) {
    if (planar) {
      for (uint32_t p = 0; p < 4; p++) wrong += v.VideoMemory[4 * i + p] != 0;
    } else {
      wrong += pc.Screen(segment, uint16_t(i)) != (i & 1 ? values->Fill : 0);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetModes, testing::ValuesIn(ModeCases()), Name);

}  // namespace

namespace {

using pcvideo::tFakePC;

TEST(VideoBIOSInit, TablesVectorsAndIdentity) {
  struct tCase {
    uint8_t Kind;
    uint8_t Display;
    const char* Banner;
  };
  for (const tCase& c : {tCase{1, 2, "Generic CGA Video Card Detected"}, tCase{2, 4, "Generic EGA Video Card Detected"},
                         tCase{3, 8, "Generic EGA/VGA 256kb Video Card Detected"},
                         tCase{4, 8, "Generic VGA 256kb Video Card Detected"}}) {
    tFakePC pc(c.Kind);
    EXPECT_EQ(pc.BIOS->GetKind(), c.Kind);
    EXPECT_TRUE(pc.BIOS->IsPresent());
    EXPECT_EQ(pc.BIOS->GetBanner(), c.Banner);
    ASSERT_TRUE(pc.InitBIOS());
    EXPECT_EQ(pc.Word(4 * 0x1D), 0xF0A4);
    EXPECT_EQ(pc.Word(4 * 0x1D + 2), 0xF000);
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(pc.Byte(0xFF0A4 + i), VIDCRTCParameters[i]) << i;
    EXPECT_EQ(pc.BDA(vidbda::Display), c.Display);
    EXPECT_EQ(pc.BDA(vidbda::Mode), 3);
    EXPECT_EQ(pc.Adapter->ModeInfo.ModeKind, VIDMODE_TEXT80);
    const bool vga = c.Kind >= 3;
    EXPECT_EQ(pc.BDA(vidbda::Flags87), vga ? 0x60 : 0);
    EXPECT_EQ(pc.Byte(0xC0000) == 0x55 && pc.Byte(0xC0001) == 0xAA && pc.Byte(0xC0002) == 0x40, vga);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pc.RAM[0xC001E]), 3) == "IBM", vga);
    if (c.Kind == 2) {
      // The EGA keeps the font's upper half behind INT 1Fh itself.
      EXPECT_EQ(pc.Word(4 * 0x1F), 0x0410);
      EXPECT_EQ(pc.Word(4 * 0x1F + 2), 0xC000);
      EXPECT_EQ(pc.Byte(0xC0410), PCFont8x8[1024]);
      EXPECT_EQ(pc.Byte(0xC080F), PCFont8x8[2047]);
    } else {
      EXPECT_EQ(pc.Word(4 * 0x1F + 2), pcvideo::FontHiSegment);
    }
  }
}

TEST(VideoBIOSInit, FailingBusAndNoAdapter) {
  tFakePC pc(3);
  pc.Fail = true;
  EXPECT_FALSE(pc.InitBIOS());
  pc.Fail = false;
  // The kind a state file names gives that kind back; an unknown one the base.
  for (int kind = 0; kind < 256; kind++) EXPECT_EQ(NewVideoBIOS(uint8_t(kind))->GetKind(), kind >= 1 && kind <= 4 ? kind : 0);
  // Without an adapter the BIOS knows nothing but function 04h.
  auto none = NewVideoBIOS(0);
  EXPECT_EQ(none->GetKind(), 0);
  EXPECT_FALSE(none->IsPresent());
  EXPECT_EQ(none->GetBanner(), "");
  EXPECT_FALSE(none->Init(pc.CPU));
  pc.BIOS = std::move(none);
  for (uint16_t ah = 0; ah <= 0x1A; ah++) {
    pc.CPU.Regs.Set16(X86_EAX, 0x1234);
    EXPECT_EQ(pc.Int10h(uint16_t(ah << 8 | 0x03), 0, 0, 0), ah == 0x04) << ah;
  }
  EXPECT_EQ(pc.AX() >> 8, 0x1A);
  pc.Int10h(0x0400);
  EXPECT_EQ(pc.AX(), 0x0000);
}

// The CGA takes its CRT controller values from wherever the guest points INT 1Dh.
TEST(CGABIOS, CRTCValuesFromTheGuestsTable) {
  tFakePC pc(1);
  ASSERT_TRUE(pc.InitBIOS());
  for (uint32_t i = 0; i < 64; i++) pc.RAM[0x600 + i] = uint8_t(0x80 + i);
  pc.SetVector(0x1D, 0x0060, 0x0000);
  ASSERT_TRUE(pc.Int10h(0x0001));
  for (int i = 0; i <= 0x10; i++) EXPECT_EQ(pc.Adapter->CRTC[i], 0x80 + i) << i;
  ASSERT_TRUE(pc.Int10h(0x0003));
  for (int i = 0; i <= 0x10; i++) EXPECT_EQ(pc.Adapter->CRTC[i], 0x90 + i) << i;
  // The graphics group's register 10h is the first byte of the next group.
  ASSERT_TRUE(pc.Int10h(0x0006));
  EXPECT_EQ(pc.Adapter->CRTC[0x10], 0xB0);
}

TEST(CGABIOS, CompositeAndTandyModes) {
  tFakePC pc(1);
  auto& v = static_cast<tVID_CGA&>(*pc.Adapter);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x0007));
  EXPECT_EQ(v.Mode3D8, 0x1A);
  EXPECT_EQ(v.CRTC[4], VIDCRTCParameters[32 + 4]);  // the graphics group
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_CGA640);
  v.CompositeMode = true;
  ASSERT_TRUE(pc.Int10h(0x0007));
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_COMPOSITE160);

  v.TandyModes = true;
  v.Reset();
  std::fill(v.VideoMemory.begin(), v.VideoMemory.end(), 0x5A);
  ASSERT_TRUE(pc.Int10h(0x0009));
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_TANDY320);
  EXPECT_EQ(pc.BDAWord(vidbda::PageSize), 32768);
  // Only the first 16 KB are cleared.
  EXPECT_EQ(v.VideoMemory[0x3FFF], 0);
  EXPECT_EQ(v.VideoMemory[0x4000], 0x5A);
  EXPECT_FALSE(pc.Int10h(0x000B));
}

TEST(EGABIOS, PlanarModeLeavesTheCGAPortsAlone) {
  tFakePC pc(2);
  ASSERT_TRUE(pc.InitBIOS());
  pc.LogPorts = true;
  ASSERT_TRUE(pc.Int10h(0x000D));
  for (const auto& w : pc.PortWrites) EXPECT_TRUE(w.first != 0x3D8 && w.first != 0x3D9 && w.first != 0x3DB) << w.first;
  pc.PortWrites.clear();
  ASSERT_TRUE(pc.Int10h(0x0004));
  int cga = 0;
  for (const auto& w : pc.PortWrites) cga += w.first == 0x3D8 || w.first == 0x3D9;
  EXPECT_EQ(cga, 2);
  // Bit 7 is no keep-memory flag on the EGA: 83h is beyond its modes.
  EXPECT_FALSE(pc.Int10h(0x0083));
}

TEST(VGABIOS, KeepMemoryBitAndTextFill) {
  tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  pc.Write(0xB8000, 'Q');
  pc.Write(0xB8001, 0x1E);
  ASSERT_TRUE(pc.Int10h(0x0083));
  EXPECT_EQ(pc.BDA(vidbda::Mode), 3);
  EXPECT_EQ(pc.Screen(0xB800, 0), 'Q');
  EXPECT_EQ(pc.Screen(0xB800, 1), 0x1E);
  ASSERT_TRUE(pc.Int10h(0x0003));
  for (uint16_t i = 0; i < 0x1000; i += 2) {
    ASSERT_EQ(pc.Screen(0xB800, i), 0x00) << i;
    ASSERT_EQ(pc.Screen(0xB800, uint16_t(i + 1)), 0x07) << i;
  }
}

TEST(VGABIOS, ModesThirteenAndTwelve) {
  tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x0013));
  const auto& v = static_cast<tVID_VGA&>(*pc.Adapter);
  EXPECT_EQ(v.ModeInfo.ModeKind, VIDMODE_CHAINED256);
  EXPECT_EQ(v.WindowBase, 0xA0000u);
  EXPECT_EQ(v.WindowSize, 0x10000u);
  EXPECT_EQ(pc.BDAWord(vidbda::PageSize), 64512);
  ASSERT_TRUE(pc.Int10h(0x0012));
  EXPECT_EQ(pc.BDA(vidbda::LastRow), 59);
  uint8_t mode, page, columns, rows;
  bool graphics;
  ASSERT_TRUE(pc.BIOS->GetModeInfo(pc.CPU, mode, graphics, page, columns, rows));
  EXPECT_EQ(rows, 60);
  EXPECT_TRUE(graphics);
  // The second VGA's BIOS has no 12h, and 25 rows everywhere.
  tFakePC ex(4);
  ASSERT_TRUE(ex.InitBIOS());
  EXPECT_FALSE(ex.Int10h(0x0012));
  ASSERT_TRUE(ex.BIOS->GetModeInfo(ex.CPU, mode, graphics, page, columns, rows));
  EXPECT_EQ(rows, 25);
}

// A mode with registers but no values is programmed and then reported as not served.
TEST(VGABIOS, ModeWithoutValuesStaysProgrammed) {
  tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  pc.SetBDA(vidbda::Mode, 0x55);
  EXPECT_FALSE(pc.Int10h(0x0011));
  EXPECT_EQ(pc.Adapter->CRTC[0x06], 0x0B);
  EXPECT_EQ(pc.Adapter->GC[7], 0x05);
  EXPECT_EQ(pc.BDA(vidbda::Mode), 0x55);
  EXPECT_FALSE(pc.Int10h(0x0014));
}

}  // namespace
