// The built-in BIOS image as power-on writes it: golden bytes at every fixed place for the XT,
// the AT and the P5, with and without expanded memory and the mouse; the interrupt vectors,
// the data area, the page kinds, the registers and devices power-on sets; and a ROM file
// that keeps the image out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PCMachine.h"
#include "host/Files.h"
#include "machine/Common.h"
#include "machine/EmuKorvetData.h"
#include "machine/PCBios.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Type 5 is the XT; the other types used here all expect the AT's bytes. Video 3 is the VGA and 1
// the CGA. The expected image asks only whether EMS is zero, so its different sizes must give the
// same bytes.
struct tImageCase {
  const char* Name;
  uint8_t Type, Kind, EMS;
  bool Mouse;
  uint8_t Video = 3;
};

const tImageCase Cases[] = {
    {"XT", 5, CPUKIND_X86_8086, 0, false},      {"XT with EMS and mouse", 5, CPUKIND_X86_8086, 2, true},
    {"AT", 6, CPUKIND_X86_286, 0, false},       {"AT with EMS", 6, CPUKIND_X86_286, 3, false},
    {"AT with mouse", 6, CPUKIND_X86_286, 0, true}, {"P5", 10, CPUKIND_X86_P5, 0, false},
    {"P5 with EMS and mouse", 10, CPUKIND_X86_P5, 7, true}, {"486", 9, CPUKIND_X86_486, 1, false},
    {"XT with CGA", 5, CPUKIND_X86_8086, 0, false, 1}, {"AT with CGA and EMS", 6, CPUKIND_X86_286, 1, false, 1},
};

Bytes Text(const char* T) { return Bytes(T, T + std::strlen(T)); }
Bytes operator+(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
Bytes Zeros(size_t N) { return Bytes(N, 0); }

class PCBiosImage : public pctest::tPCTest, public ::testing::WithParamInterface<tImageCase> {
protected:
  Bytes At(uint32_t Address, size_t N) const { return Bytes(m->RAM + Address, m->RAM + Address + N); }
};

TEST_P(PCBiosImage, GoldenBytesAtTheFixedPlaces) {
  const tImageCase& c = GetParam();
  Make(c.Type, c.Kind);
  PowerUp(c.EMS, 4, c.Mouse, c.Video);
  // Kinds above 18 are expected to save registers at full width: in 16-bit code the prefix 0x66
  // turns 0x50, push AX, into push EAX. Pushes and pops must agree in width or the stack is left
  // unbalanced.
  const bool at = c.Type != 5, p32 = c.Kind > 18;
  const Bytes push = p32 ? Bytes{0x66, 0x50} : Bytes{0x50}, pop = p32 ? Bytes{0x66, 0x58} : Bytes{0x58};
  auto stack = [&](std::initializer_list<uint8_t> Ops) {
    Bytes b;
    for (uint8_t op : Ops) b = b + (p32 ? Bytes{0x66, op} : Bytes{op});
    return b;
  };
  // How a hardware interrupt handler ends: save AX, send the end of interrupt (0x20 to port 0x20),
  // restore AX, IRET. Without that write the controller would keep the line in service and hold
  // back lower priorities.
  const Bytes eoiTail = push + Bytes{0xB0, 0x20, 0xE6, 0x20} + pop + Bytes{0xCF};

  // The processor starts at these 16 bytes: a far jump to F000:E05B, which is the INT 0x19 at
  // 0xFE05B, then eight characters of text and the model byte at 0xFFFFE. 5 + 8 + 3 bytes end
  // exactly at the first megabyte.
  const Bytes top = Bytes{0xEA, 0x5B, 0xE0, 0x00, 0xF0} + Text("15/09/07") + Bytes{0x00, uint8_t(at ? 0xFC : 0xFF), 0x00};
  EXPECT_EQ(At(0xFFFF0, 16), top);
  const Bytes banner = Text(at ? "QUORVANE/AT BIOS V0.18 2007 " : "QUORVANE/XT BIOS V0.18 2007 ") + Bytes{0};
  EXPECT_EQ(At(0xF0000, banner.size()), banner);
  EXPECT_EQ(At(0xFE000, banner.size()), banner);
  EXPECT_EQ(At(0xFE05B, 2), (Bytes{0xCD, 0x19}));
  EXPECT_EQ(At(0xFE2C3, 2), (Bytes{0xCD, 0x19}));
  EXPECT_EQ(At(0xFE401, 48), (Bytes{0x67, 0x02, 0x06, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x67, 0x02, 0x11, 0,
                                    0x9C, 0x03, 0x08, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x9C, 0x03, 0x11, 0,
                                    0xDC, 0x02, 0x10, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xDC, 0x02, 0x11, 0}));
  EXPECT_EQ(At(0xFEFC7, 11), (Bytes{0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0x6C, 0x00, 0xF6, 0x0F, 0x08}));
  struct tEntry {
    uint32_t Address;
    uint8_t Vector;
  };
  // Programs may jump to these addresses directly, so each holds a far jump to its vector's stub.
  // For 0x19 the offset is 0x19 * 16 = 0x0190, stored as 90 01 before segment F020, which leads to
  // 0xF0390.
  for (tEntry e : {tEntry{0xFE6F2, 0x19}, {0xFE739, 0x14}, {0xFE82E, 0x16}, {0xFE987, 0x09}, {0xFEC59, 0x13},
                   {0xFEF57, 0x0E}, {0xFEFD2, 0x17}, {0xFF065, 0x10}, {0xFF841, 0x12}, {0xFF84D, 0x11},
                   {0xFF859, 0x15}, {0xFFE6E, 0x1A}, {0xFFEA5, 0x08}, {0xFFF54, 0x05}})
    EXPECT_EQ(At(e.Address, 5), (Bytes{0xEA, uint8_t(e.Vector << 4), uint8_t(e.Vector >> 4), 0x20, 0xF0}))
        << std::hex << e.Address;
  EXPECT_EQ(m->RAM[0xFFF53], 0xCF);

  // The stubs.
  std::vector<bool> served(256, false);
  for (uint8_t n : {0x09, 0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x40, 0x42, 0x67}) served[n] = true;
  served[0x33] = c.Mouse;
  // A served stub returns with RETF 2, which drops the flags INT pushed and so hands the handler's
  // own flags to the caller; the others return with IRET, which restores the old ones. 0x1E and
  // 0x41 have a served stub although their vectors point at tables.
  for (int n = 0; n < 256; n++) {
    Bytes want;
    // Stub 8 calls F020:1600, which is 0xF1800, the routine checked below that raises INT 0x1C,
    // and then ends the interrupt. With 32-bit pushes its 7 bytes and the 9 of eoiTail fill the
    // 16-byte slot exactly; a longer tail would run into stub 9.
    if (n == 8)
      want = Bytes{0xF1, 0x08, 0x9A, 0x00, 0x16, 0x20, 0xF0} + eoiTail;
    else if (served[size_t(n)] || n == 0x1E || n == 0x41)
      want = Bytes{0xF1, uint8_t(n), 0xFB, 0xCA, 0x02, 0x00};
    else
      want = Bytes{0xCF, 0x90, 0x90, 0x90, 0x02, 0x00};
    want.resize(16, 0);
    EXPECT_EQ(At(pcbios::StubAddress(uint8_t(n)), 16), want) << "stub " << std::hex << n;
  }

  const Bytes config = {0x08, 0x00, uint8_t(at ? 0xFC : 0xFF), uint8_t(at ? 1 : 0), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(At(0xF1600, 10), config);
  // Vector 0x67 is F163:0000, so the name falls at offset 10 of the handler's segment, where
  // programs look to detect expanded memory. The jump in front leads to F020:0670, the stub of
  // 0x67.
  const Bytes ems = Bytes{0xEA, 0x70, 0x06, 0x20, 0xF0, 0, 0, 0, 0, 0} + Text("EMMXXXX0");
  EXPECT_EQ(At(0xF1630, 18), c.EMS ? ems : Zeros(18));
  if (c.Mouse) {
    // The mouse's interrupt entry jumps over a run of NOPs to F020:15F0, which is 0xF17F0, where
    // the shared tail ends the interrupt.
    EXPECT_EQ(At(0xF1700, 5), (Bytes{0xEA, 0xF0, 0x15, 0x20, 0xF0}));
    EXPECT_EQ(At(0xF1705, 0xF17F0 - 0xF1705), Bytes(0xF17F0 - 0xF1705, 0x90));
    EXPECT_EQ(At(0xF17F0, eoiTail.size()), eoiTail);
  } else {
    EXPECT_EQ(At(0xF1700, 0x100), Zeros(0x100));
  }
  // Restores the registers in the mirrored order, so a guest's INT 0x1C handler may change them
  // freely. It ends with RETF because stub 8 reaches it by a far call.
  const Bytes caller = stack({0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57}) + Bytes{0x06, 0x1E, 0xCD, 0x1C, 0x1F, 0x07} +
                       stack({0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58}) + Bytes{0xCB};
  EXPECT_EQ(At(0xF1800, caller.size() + 1), caller + Bytes{0});

  // The fonts: the stored one, and the two copies drawn from in the IBM bit order.
  for (size_t i = 0; i < 2048; i++) {
    ASSERT_EQ(m->RAM[0xF2200 + i], pcbios::ReverseBits(PCFont8x8[i])) << i;
    ASSERT_EQ(m->RAM[0xC1000 + i], PCFont8x8[i]) << i;
    // This copy stops after 128 characters: 128 * 8 = 1024 bytes end at 0xFFE6E, where the entry
    // jump for vector 0x1A begins.
    if (i < 1024) {
      ASSERT_EQ(m->RAM[0xFFA6E + i], PCFont8x8[i]) << i;
    }
  }
}

TEST_P(PCBiosImage, VectorsAndDataArea) {
  const tImageCase& c = GetParam();
  Make(c.Type, c.Kind);
  PowerUp(c.EMS, 4, c.Mouse, c.Video);
  const bool at = c.Type != 5;
  for (int n = 0; n < 256; n++) {
    uint16_t seg = 0xF020, ofs = uint16_t(n * 16);
    switch (n) {
      case 0x1E: seg = 0xF000, ofs = 0xEFC7; break;
      case 0x41: seg = 0xF000, ofs = 0xE401; break;
      // The upper half of the font at C000:1000: character 128 lies 128 * 8 = 0x400 bytes further
      // on.
      case 0x1F: seg = 0xC000, ofs = 0x1400; break;
      case 0x43: seg = 0xC000, ofs = 0x1000; break;
      case 0x67: if (c.EMS) seg = 0xF163, ofs = 0; break;
      case 0x0F: if (c.Mouse) seg = 0xF170, ofs = 0; break;
      case 0x1D: seg = 0xF000, ofs = 0xF0A4; break;  // the video BIOS's CRT controller table
      default: break;
    }
    EXPECT_EQ(Word(uint32_t(n) * 4), ofs) << "vector " << std::hex << n;
    EXPECT_EQ(Word(uint32_t(n) * 4 + 2), seg) << "vector " << std::hex << n;
  }
  // Starts as zeros and is compared whole, so a byte that power-on writes without an entry here
  // fails the test too.
  Bytes bda(0xAC, 0);
  auto word = [&](size_t at_, uint16_t w) {
    bda[at_] = uint8_t(w);
    bda[at_ + 1] = uint8_t(w >> 8);
  };
  const uint16_t ports[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3BC, 0x378, 0x278, 0x278};
  for (size_t i = 0; i < 8; i++) word(2 * i, ports[i]);
  word(0x10, uint16_t((tMemory_PCXT::HasCoprocessor(c.Kind) ? 0x43 : 0x41) | (c.Video == 1 ? 0x20 : 0)));
  word(0x13, 640);
  word(0x1A, 0x1E);
  word(0x1C, 0x1E);
  bda[0x49] = 3;
  word(0x4C, 0x4000);
  word(0x60, 0x0706);
  word(0x63, 0x3D4);
  if (at) {
    word(0x67, 0xFFF0);
    word(0x69, 0xF000);
  }
  bda[0x75] = 2;
  word(0x85, 8);
  bda[0x89] = c.Video == 3 ? 0x81 : 0;
  // What the video BIOS writes there: mode 3's columns, page size and mode register, and on the
  // VGA the last row and its identity.
  word(0x4A, 80);
  // Takes the place of the 0x4000 set above, so this block has to stay after it.
  word(0x4C, 0x1000);
  bda[0x65] = 0x09;
  bda[0x8A] = c.Video == 3 ? 0x08 : 0x02;  // the display combination code
  if (c.Video == 3) {
    bda[0x84] = 24;
    bda[0x87] = 0x60;
  }
  EXPECT_EQ(Bytes(m->RAM + 0x400, m->RAM + 0x4AC), bda);
  EXPECT_EQ(m->RAM[0x500], 0);
  // The VGA BIOS's option-ROM header landed beneath the ROM kind of its pages.
  EXPECT_EQ(m->ReadByte(0xC0000), c.Video == 3 ? 0x55 : 0x00);
  EXPECT_EQ(m->ReadByte(0xC0001), c.Video == 3 ? 0xAA : 0x00);
  EXPECT_EQ(m->ReadByte(0xC001E), c.Video == 3 ? 'I' : 0x00);
}

TEST_P(PCBiosImage, PageKindsRegistersAndDevices) {
  const tImageCase& c = GetParam();
  Make(c.Type, c.Kind);
  // Interrupts are on and the stack pointer is far from its final place, so the checks below can't
  // pass on leftover values.
  cpu->Regs.Set32(X86_EFLAGS, 0x0202);
  cpu->Regs.Set32(X86_ESP, 0xFFFE);
  PowerUp(c.EMS, 4, c.Mouse, c.Video);
  for (uint32_t p = 0; p < m->PageAttributeCount(); p++) {
    uint8_t want = PAGE_RAM;
    // A page is 1 KB: 640 is 0xA0000, 768 is 0xC0000, 832 is 0xD0000 and 1024 ends the first
    // megabyte. Expanded memory takes the 64 pages from 832 out of the ROM area.
    if (p >= 640 && p < 1024) want = p < 768 ? PAGE_VIDEO : (c.EMS && p >= 832 && p < 896) ? PAGE_EMS : PAGE_ROM;
    ASSERT_EQ(m->PageAttributes[p], want) << "page " << p;
  }
  EXPECT_EQ(cpu->PageKinds, m->PageAttributes);
  EXPECT_EQ(cpu->Regs.Seg[SEG_SS].Selector, 0);
  EXPECT_EQ(cpu->Regs.Seg[SEG_SS].Base, 0u);
  EXPECT_EQ(cpu->Regs.Get32(X86_ESP), 0x3FDu);
  EXPECT_EQ(cpu->Regs.Get32(X86_EFLAGS) & 0x200, 0u);
  EXPECT_EQ(cpu->Regs.Get16(X86_EAX), 3);
  EXPECT_EQ(m->PIC->ICW1, 0x13);
  EXPECT_EQ(m->PIC->ICW2, 0x08);
  EXPECT_EQ(m->PIC->ICW4, 0x09);
  EXPECT_EQ(m->PIC->InitSequence, 0);
  const uint8_t controls[3] = {0x36, 0x76, 0xB6};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(m->Timer->Channels[i]->ControlWord, controls[i]) << i;
    EXPECT_FALSE(m->Timer->Channels[i]->WaitingForCount) << i;
  }
  EXPECT_EQ(m->Timer->Channels[2]->Reload, 0x0133);
  EXPECT_FALSE(m->Timer->Channels[2]->Gate);
  EXPECT_FALSE(m->Timer->Channels[2]->OutputEnable);
  EXPECT_EQ(m->GetVideoBIOSKind(), c.Video);
}

// Test names may hold only letters, digits and underscores, so "XT with CGA" becomes XT_with_CGA.
INSTANTIATE_TEST_SUITE_P(Cases, PCBiosImage, ::testing::ValuesIn(Cases), [](const auto& Info) {
  std::string n = Info.param.Name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// With a ROM file the machine boots that ROM: RAM is left as the ROM loading left it, no
// image is built, the controllers are not programmed; only the page kinds are set.
class PCBiosROMFile : public pctest::tPCTest {
protected:
  std::string savedFolder;
  std::filesystem::path dir;
  void SetUp() override {
    tPCTest::SetUp();
    savedFolder = ProgramFolder;
    // The process id keeps test processes that run side by side out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("quorvane-pcrom-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "ROMS");
    ProgramFolder = dir.string() + "/";
  }
  void TearDown() override {
    ProgramFolder = savedFolder;
    std::filesystem::remove_all(dir);
    tPCTest::TearDown();
  }
};

TEST_F(PCBiosROMFile, TheImageStaysOut) {
  Bytes rom(65536);
  // Neighbouring bytes differ. The one at 0xFFF0 is 240 * 7 + 1 = 1681, or 0x91 in eight bits, so
  // the write of 0 at the end would show if it got through.
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7 + 1);
  ASSERT_TRUE(host::WriteFileAtomic((dir / "ROMS" / "pcat.rom").string(), rom.data(), rom.size()));
  flags.ExternalBIOS = true;
  Make(6);
  flags.EMMSize = 2;
  m->Reset(false);
  m->LoadROM(6, true);
  ASSERT_TRUE(m->ROMLoaded);
  // Written after the ROM is loaded, so a change seen below can only come from the two calls that
  // follow.
  m->RAM[0x1234] = 0x77;
  m->TakeSettings(flags);
  m->PowerOn(cpu);
  EXPECT_EQ(m->RAM[0x1234], 0x77);
  EXPECT_EQ(Bytes(m->RAM + 0xF0000, m->RAM + 0x100000), rom);
  EXPECT_EQ(Word(8 * 4), 0) << "no vectors";
  EXPECT_EQ(m->RAM[0x410], 0) << "no data area";
  EXPECT_EQ(m->PIC->ICW2, 0) << "the controller is the ROM's to program";
  EXPECT_EQ(m->Timer->Channels[0]->ControlWord, 0);
  EXPECT_EQ(m->PageAttributes[700], PAGE_VIDEO);
  EXPECT_EQ(m->PageAttributes[850], PAGE_EMS);
  EXPECT_EQ(m->PageAttributes[1000], PAGE_ROM);
  EXPECT_EQ(m->PageAttributes[2000], PAGE_RAM);
  EXPECT_EQ(m->ReadByte(0xFFFF0), rom[0xFFF0]);
  m->WriteByte(0xFFFF0, 0);
  EXPECT_EQ(m->ReadByte(0xFFFF0), rom[0xFFF0]);
}

}  // namespace
