// The Poisk-1 model on the idle x86 core: its choice by machine type, the ROM pair from the
// ROMS folder, power-on, the memory writes and the port map, the interrupt hook on the
// processor record, the screen kept in main RAM, and the state record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Poisk1Machine.h"
#include "TestSupport.h"
#include "host/Stream.h"
#include "machine/EmuKorvetData.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/VID.h"
#include "video/VID_BIOS.h"
#include "video/plx/PlxBitmap.h"

namespace {

using poisktest::tPoiskTest;

class Poisk1Model : public tPoiskTest {
protected:
  tX86Registers& R() { return cpu->Regs; }
  // Offers the interrupt to the hook as a guest INT instruction does.
  bool Int(uint8_t Vector, uint16_t AX, bool Trap = false) {
    R().Set16(X86_EAX, AX);
    int32_t cycles = 0;
    bool repeat = true;
    const bool served = m->InterruptHook(cpu, Vector, cycles, &repeat, Trap);
    EXPECT_FALSE(repeat && !Trap) << "a guest interrupt never asks to be repeated";
    EXPECT_EQ(cycles, 0) << "no host time is charged";
    return served;
  }
  uint16_t AX() { return R().Get16(X86_EAX); }
};

TEST_F(Poisk1Model, TypeSevenMakesItAndThePCATClassesKeepIt) {
  MakePoisk();
  EXPECT_TRUE(m->IsPC);
  EXPECT_FALSE(m->IsEightBit());
  EXPECT_EQ(pc->Keyboard->IrqLine, 1);
  std::string name;
  pc->GetROMName(name);
  EXPECT_EQ(name, "poisk1");
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_P5, CPUKIND_I8086_286}) {
    pc->SetCPUKind(kind);
    EXPECT_EQ(m->GetCPUClock(), 5000000) << int(kind);
  }
  // All three channels count 1.25 MHz; channel 1 raises line 6 and channel 0 line 0.
  for (int c = 0; c < 3; c++) EXPECT_EQ(m->Timer->Channels[c]->TimerClock, 1250000u) << c;
  EXPECT_EQ(m->Timer->Channels[0]->IrqLine, 0);
  EXPECT_EQ(m->Timer->Channels[1]->IrqLine, 6);
  EXPECT_EQ(m->FrameIrq, 255);
  EXPECT_EQ(m->GetVideoKind(), 1) << "a CGA";

  tMemory* poisk = pc->GetMachine();
  pc->SetMachineType(6);
  EXPECT_EQ(pc->GetMachine(), poisk) << "PC/AT keeps the Poisk-1 model";
  EXPECT_TRUE(m->IsATClass);
  pc->SetMachineType(5);
  EXPECT_NE(pc->GetMachine(), poisk) << "the PC/XT is exactly the PC model";
  EXPECT_EQ(dynamic_cast<tMemory_Poisk1*>(pc->GetMachine()), nullptr);
  pc->SetMachineType(7);
  EXPECT_NE(dynamic_cast<tMemory_Poisk1*>(pc->GetMachine()), nullptr);
  pc->SetMachineType(0);
  EXPECT_EQ(dynamic_cast<tMemory_PCXT*>(pc->GetMachine()), nullptr) << "the Korvet takes its model back";
}

TEST_F(Poisk1Model, FreshModelScreenIsAnEightBitBitmap) {
  NewComputer(&pctest::IdleCore());
  pc->SetCPUKind(CPUKIND_X86_8086);
  pc->SetMachineType(7);
  auto* p1 = dynamic_cast<tMemory_Poisk1*>(pc->GetMachine());
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p1->ScreenBitmap, nullptr);
  EXPECT_EQ(p1->ScreenBitmap->Kind, tPlxBitmap::KindGDI8);
  EXPECT_EQ(p1->ScreenBitmap->Width, 640);
  EXPECT_EQ(p1->ScreenBitmap->Height, 200);
  ASSERT_NE(p1->ROMFont8x8, nullptr);
  EXPECT_EQ(std::memcmp(p1->ROMFont8x8, PCFont8x8, PCFont8x8Size), 0) << "its own copy of the font";
}

TEST_F(Poisk1Model, BootsTheROMPairFromTheROMSFolder) {
  MakePoisk();
  std::vector<uint8_t> rom, ext;
  ASSERT_TRUE(host::ReadWholeFile(poisktest::BuiltROM("poisk1.rom"), rom));
  ASSERT_TRUE(host::ReadWholeFile(poisktest::BuiltROM("poisk1.ext"), ext));
  ASSERT_EQ(rom.size(), 8192u);
  EXPECT_EQ(std::memcmp(m->RAM + 0x100000 - rom.size(), rom.data(), rom.size()), 0) << "ending at 1 MB";
  EXPECT_EQ(std::memcmp(m->RAM + 0xC0000, ext.data(), ext.size()), 0) << "from C0000h";
  EXPECT_EQ(m->ROMImage.size(), rom.size());
  EXPECT_FALSE(m->ROMLoaded) << "the PC model's built-in BIOS switch stays as it was";
  EXPECT_FALSE(m->ExtROMLoaded);
  // The reset jump leads into the ROM; the PC model's image is not there.
  EXPECT_EQ(m->RAM[0xFFFF0], 0xEA);
  EXPECT_NE(std::memcmp(m->RAM + 0xFFFF5, "15/09/07", 8), 0);
}

TEST_F(Poisk1Model, WithoutItsExtensionROMNothingIsLoaded) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(host::ReadWholeFile(poisktest::BuiltROM("poisk1.rom"), rom));
  poisktest::WriteROM(dir.str(), "poisk1.rom", rom);
  MakePoisk(false);
  EXPECT_TRUE(m->ROMImage.empty());
  for (uint32_t a : {0xC0000u, 0xFE000u, 0xFFFF0u}) EXPECT_EQ(m->RAM[a], 0) << std::hex << a;
}

// ROM files of every size: the main ROM up to 128 KB ends at 1 MB, the extension up to 64 KB
// starts at C0000h; anything larger, an empty main ROM or a missing file loads no ROM.
TEST_F(Poisk1Model, ROMFilesOfEverySize) {
  struct tCase {
    size_t Rom, Ext;  // bytes; SIZE_MAX: no file
    bool Loaded, ExtCopied;
  };
  const size_t none = SIZE_MAX;
  const tCase cases[] = {
      {8192, 2048, true, true},   {131072, 65536, true, true}, {131073, 2048, false, true},
      {0, 2048, false, true},     {8192, 65537, false, false}, {8192, none, false, false},
      {none, 2048, false, true},  {1, 1, true, true},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rom << " " << c.Ext);
    std::filesystem::remove_all(dir.str() + "/ROMS");
    std::filesystem::create_directories(dir.str() + "/ROMS");
    if (c.Rom != none) poisktest::WriteROM(dir.str(), "poisk1.rom", std::vector<uint8_t>(c.Rom, 0xA5));
    if (c.Ext != none) poisktest::WriteROM(dir.str(), "poisk1.ext", std::vector<uint8_t>(c.Ext, 0x5A));
    MakePoisk(false);
    EXPECT_EQ(m->ROMImage.size(), c.Loaded ? c.Rom : 0u);
    EXPECT_EQ(m->RAM[0xFFFFF], c.Loaded ? 0xA5 : 0x00);
    if (c.Loaded) {
      EXPECT_EQ(m->RAM[0x100000 - c.Rom], 0xA5);
      EXPECT_EQ(m->RAM[0x100000 - c.Rom - 1], 0x00);
    }
    EXPECT_EQ(m->RAM[0xC0000], c.ExtCopied ? 0x5A : 0x00);
    if (c.ExtCopied) {
      EXPECT_EQ(m->RAM[0xC0000 + c.Ext - 1], 0x5A);
    }
    EXPECT_EQ(m->RAM[0xC0000 + std::min<size_t>(c.Ext, 65536)], 0x00);
    EXPECT_FALSE(m->ROMLoaded);
    EXPECT_FALSE(m->ExtROMLoaded);
  }
}

TEST_F(Poisk1Model, PowerOnClearsLowRAMAndLeavesTheChipsToTheROM) {
  MakePoisk();
  m->RAM[0x500] = 0x55;
  m->RAM[0x9FFFF] = 0x55;
  m->RAM[0xB8000] = 0x55;
  m->PortShadow[0x68] = 0;
  pc->Keyboard->KeyDown('A', nullptr, 0, 0);
  m->Timer->Channels[2]->SetGate(true, 0);
  m->Timer->Channels[2]->SetOutputEnable(true, 0);
  m->PowerOn(cpu);
  EXPECT_EQ(m->RAM[0x500], 0);
  EXPECT_EQ(m->RAM[0x9FFFF], 0);
  EXPECT_EQ(m->RAM[0xB8000], 0x55) << "only RAM below A0000h is cleared";
  EXPECT_EQ(m->RAM[0xFFFF0], 0xEA) << "the ROM stays";
  EXPECT_EQ(m->PortShadow[0x68], 0x80);
  EXPECT_FALSE(pc->Keyboard->HasEvents());
  EXPECT_FALSE(m->Timer->Channels[2]->Gate);
  EXPECT_FALSE(m->Timer->Channels[2]->OutputEnable);
  // No vectors, no data area, no programmed interrupt controller.
  for (uint32_t a = 0; a < 0x500; a++) ASSERT_EQ(m->RAM[a], 0) << std::hex << a;
  EXPECT_EQ(m->PIC->IMR, 0);
  EXPECT_EQ(m->GetVideoBIOSKind(), 1) << "INT 10h goes to the CGA's video BIOS";
  // RAM up to the ROMs (the screen among it), ROM to 1 MB, and RAM again beyond.
  EXPECT_EQ(cpu->PageKinds, m->PageAttributes);
  for (uint32_t page = 0; page < m->PageAttributeCount(); page++) {
    const uint8_t want = page >= 768 && page < 1024 ? PAGE_ROM : PAGE_RAM;
    ASSERT_EQ(m->PageAttributes[page], want) << page;
  }
}

TEST_F(Poisk1Model, MemoryWritesByAddress) {
  MakePoisk();
  struct tCase {
    uint32_t Address;
    bool Written, Dirty;
  };
  const tCase cases[] = {
      {0x00000, true, false},  {0x9FFFF, true, false}, {0xA0000, true, true},  {0xB8000, true, true},
      {0xBBFFF, true, true},   {0xBC000, true, false}, {0xBFFFF, true, false}, {0xC0000, false, false},
      {0xC07FF, false, false}, {0xF0000, false, false}, {0xFFFF0, false, false}, {0xFFFFE, false, false},
      {0xFFFFF, true, false},  {0x100000, true, false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Address);
    m->ScreenDirty = false;
    const uint8_t before = m->RAM[c.Address];
    m->WriteByte(c.Address, uint8_t(~before));
    EXPECT_EQ(m->RAM[c.Address], c.Written ? uint8_t(~before) : before);
    EXPECT_EQ(m->ReadByte(c.Address), m->RAM[c.Address]);
    EXPECT_EQ(m->ScreenDirty, c.Dirty);
  }
  // Past the RAM: nothing happens.
  for (uint32_t a : {uint32_t(m->RAMSize), 0xFFFFFFFFu}) {
    m->WriteByte(a, 1);
    EXPECT_EQ(m->ReadByte(a), 0xFF);
  }
}

TEST_F(Poisk1Model, PortMap) {
  MakePoisk();
  // Fixed answers after power-on.
  struct tCase {
    uint16_t Port;
    uint8_t Value;
  };
  for (tCase c : {tCase{0x43, 0x00}, {0x60, 0x00}, {0x62, 0x01}, {0x68, 0x80}, {0x6A, 0x00}, {0x6B, 0x00},
                  {0x64, 0xFF}, {0x69, 0xFF}, {0x70, 0xFF}, {0x71, 0xFF}, {0xA0, 0xFF}, {0xA1, 0xFF},
                  {0xC5, 0xFF}, {0x63, 0xFF}, {0x278, 0xFF}, {0x3F8, 0xFF}, {0x3C6, 0xFF}, {0x80, 0xFF}})
    EXPECT_EQ(In(c.Port), c.Value) << std::hex << c.Port;

  // The latches of the video ports; 6Ah writes 68h again.
  m->ScreenDirty = false;
  Out(0x68, 0x12);
  EXPECT_EQ(In(0x68), 0x12);
  EXPECT_TRUE(m->ScreenDirty);
  m->ScreenDirty = false;
  Out(0x6A, 0x34);
  EXPECT_EQ(In(0x6A), 0x34);
  EXPECT_EQ(In(0x68), 0x12);
  EXPECT_TRUE(m->ScreenDirty);
  Out(0x6B, 0x56);
  EXPECT_EQ(In(0x6B), 0x56);

  // Port 62h follows bit 2 of 61h; 61h drives the speaker channel's gate and output.
  Out(0x61, 0x04);
  EXPECT_EQ(In(0x62), 0x02);
  Out(0x61, 0x03);
  EXPECT_EQ(In(0x62), 0x01);
  EXPECT_TRUE(m->Timer->Channels[2]->Gate);
  EXPECT_TRUE(m->Timer->Channels[2]->OutputEnable);
  EXPECT_EQ(In(0x61) & 0x03, 0x03);

  // The interrupt controller, the timer, the disk controller and the CGA's registers.
  Out(0x21, 0xFC);
  EXPECT_EQ(In(0x21), 0xFC);
  Out(0x43, 0x36);
  Out(0x40, 0x34);
  Out(0x40, 0x12);
  EXPECT_EQ(m->Timer->Channels[0]->Reload, 0x1234);
  // Without a disk a sector that is not there sets the seek error.
  auto* fdc = static_cast<tFDC_POISK*>(m->FDC.get());
  const uint8_t status = In(0xC0);
  Out(0xC2, 5);
  EXPECT_NE(In(0xC0), status);
  EXPECT_EQ(In(0xC0), fdc->ReadStatus());
  EXPECT_EQ(In(0xC2), fdc->SectorReg);
  Out(0x3D4, 0x0E);
  EXPECT_EQ(In(0x3D4), 0x0E);
  Out(0x3D8, 0x29);
  EXPECT_EQ(m->VideoAdapter->ModeInfo.Columns, 80) << "the mode register reaches the adapter";
}

TEST_F(Poisk1Model, PortSixtyTakesTheKeyOffTheQueue) {
  MakePoisk();
  pc->Keyboard->KeyDown('A', nullptr, 0, 0);
  pc->Keyboard->KeyDown('B', nullptr, 0, 0);
  pc->Keyboard->KeyUp('A', nullptr, 0, 0);
  EXPECT_EQ(In(0x60), 0x1E);
  EXPECT_EQ(In(0x60), 0x30) << "each read takes one key";
  EXPECT_EQ(In(0x60), 0x9E) << "a release";
  EXPECT_EQ(In(0x60), 0x00) << "nothing left";
  // Writing 61h with bit 7 drops the key in front, one key whether the model serves as an AT
  // class (as type 7 leaves it) or not; while the bit stays set the port shows the switches
  // and the queue keeps what is left.
  EXPECT_TRUE(m->IsATClass);
  for (bool at : {true, false}) {
    SCOPED_TRACE(at);
    m->IsATClass = at;
    pc->Keyboard->KeyDown('C', nullptr, 0, 0);
    pc->Keyboard->KeyDown('D', nullptr, 0, 0);
    pc->Keyboard->KeyUp('D', nullptr, 0, 0);
    Out(0x61, 0x80);
    EXPECT_EQ(In(0x60), 0x6D);
    EXPECT_EQ(In(0x60), 0x6D);
    Out(0x61, 0x00);
    EXPECT_EQ(In(0x60), 0x20);
    EXPECT_EQ(In(0x60), 0xA0);
    EXPECT_FALSE(pc->Keyboard->HasEvents());
    pc->Keyboard->KeyUp('C', nullptr, 0, 0);
    EXPECT_EQ(In(0x60), 0xAE);
    // The run loop raises line 1 for the model's keyboard, whatever its class.
    EXPECT_FALSE(m->PollKeyboard(*pc->Keyboard));
  }
}

TEST_F(Poisk1Model, RomMendOfInt10hAX0008IsMadeOnce) {
  MakePoisk();
  const uint32_t at = tMemory_Poisk1::PatchAddress;
  auto word = [&] { return Word(at); };
  m->RAM[at] = 0x74;
  m->RAM[at + 1] = 0x0D;
  R().Set16(X86_EBX, 0x1234);
  EXPECT_TRUE(Int(0x10, 0x0008));
  EXPECT_EQ(word(), 0x0E74);
  EXPECT_EQ(AX(), 0x0008) << "nothing else is done";
  EXPECT_EQ(R().Get16(X86_EBX), 0x1234);
  EXPECT_TRUE(Int(0x10, 0x0008));
  EXPECT_EQ(word(), 0x0E74);
  // Another word there is left alone.
  m->RAM[at + 1] = 0x0C;
  EXPECT_TRUE(Int(0x10, 0x0008));
  EXPECT_EQ(word(), 0x0C74);
  EXPECT_FALSE(Int(0x10, 0x0008, true)) << "an F1 trap is never served";
  EXPECT_EQ(word(), 0x0C74);
}

TEST_F(Poisk1Model, OtherInt10hCallsGoToTheCGAsVideoBIOS) {
  MakePoisk();
  EXPECT_TRUE(Int(0x10, 0x0003));
  EXPECT_EQ(m->RAM[0x449], 3) << "the mode in the data area";
  EXPECT_TRUE(Int(0x10, 0x0E00 | 'P'));
  EXPECT_EQ(m->RAM[0xB8000], 'P') << "the character is in the screen RAM";
  EXPECT_FALSE(Int(0x10, 0xFE00)) << "what the video BIOS does not serve goes to the ROM";
  EXPECT_FALSE(Int(0x10, 0x0E00 | 'Q', true));
}

TEST_F(Poisk1Model, Int12hAndTheVectorsLeftToTheROM) {
  MakePoisk();
  for (uint8_t xms : {1, 16}) {
    m->SetXMSSize(xms);
    EXPECT_TRUE(Int(0x12, 0x1234));
    EXPECT_EQ(AX(), 640);
  }
  EXPECT_FALSE(Int(0x12, 0x1234, true));
  EXPECT_EQ(AX(), 0x1234);
  for (uint8_t v : {0x08, 0x09, 0x11, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x21, 0x2F, 0x33, 0x40, 0x67}) {
    EXPECT_FALSE(Int(v, 0x0000)) << std::hex << int(v);
    EXPECT_FALSE(Int(v, 0x0000, true)) << std::hex << int(v);
  }
}

// INT 13h over a 1.44 MB diskette in drive A whose every byte holds the low byte of its
// sector's number, drive B empty, a hard disk image in drive C that is never reached.
TEST_F(Poisk1Model, Int13hServesTheTwoDisketteDrives) {
  MakePoisk();
  std::vector<uint8_t> image(1474560);
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i / 512);
  ASSERT_TRUE(m->FDC->GetDrive(0)->LoadImage(image.data(), int64_t(image.size()), "a.img"));
  std::vector<uint8_t> hard(32117760, 0x77);
  ASSERT_TRUE(m->FDC->GetDrive(2)->LoadImage(hard.data(), int64_t(hard.size()), "c.img"));
  constexpr uint32_t Buffer = 0x30000;
  struct tCase {
    const char* What;
    uint16_t AX, CX, DX;
    bool Served;
    uint8_t AH;
    bool CF;
    int Sectors;       // read into the buffer, the first of them sector 0 of the image plus First
    uint8_t First;
  };
  const tCase cases[] = {
      {"a reset is the ROM's", 0x0000, 0x0000, 0x0000, false, 0x00, false, 0, 0},
      {"the status", 0x0100, 0x0000, 0x0000, true, 0x00, false, 0, 0},
      {"a verify", 0x0401, 0x0001, 0x0000, true, 0x00, false, 0, 0},
      {"a format", 0x0501, 0x0000, 0x0000, true, 0x00, false, 0, 0},
      {"two sectors", 0x0202, 0x0001, 0x0000, true, 0x00, false, 2, 0},
      {"head 1 of track 1", 0x0201, 0x0101, 0x0100, true, 0x00, false, 1, 54},
      {"no sectors", 0x0200, 0x0001, 0x0000, true, 0x00, false, 0, 0},
      {"past the track's end", 0x0202, 0x0012, 0x0000, true, 0x01, true, 1, 17},
      {"sector 0", 0x0201, 0x0000, 0x0000, true, 0x01, true, 0, 0},
      {"the empty drive B", 0x0201, 0x0001, 0x0001, true, 0x01, true, 0, 0},
      {"the hard disk", 0x0201, 0x0001, 0x0080, true, 0x01, true, 0, 0},
      {"drive 2", 0x0201, 0x0001, 0x0002, true, 0x01, true, 0, 0},
      {"a write to the hard disk", 0x0301, 0x0001, 0x0080, true, 0x01, true, 0, 0},
      {"the disk type of A", 0x1500, 0x0000, 0x0000, true, 0x02, false, 0, 0},
      {"the disk type of B", 0x1500, 0x0000, 0x0001, true, 0x02, false, 0, 0},
      {"the disk type of the hard disk", 0x1500, 0x0000, 0x0080, true, 0x00, false, 0, 0},
      {"the parameters are the ROM's", 0x0800, 0x0000, 0x0000, false, 0x08, false, 0, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::fill(m->RAM + Buffer, m->RAM + Buffer + 0x800, 0xEE);
    R().Set16(X86_ECX, c.CX);
    R().Set16(X86_EDX, c.DX);
    R().Set16(X86_EBX, 0x0000);
    R().LoadRealSegment(SEG_ES, Buffer >> 4);
    // The carry as the opposite of what the answer leaves, so that a flag left alone shows.
    R().Set32(X86_EFLAGS, c.CF ? 0x0002u : 0x0003u);
    ASSERT_EQ(Int(0x13, c.AX), c.Served);
    EXPECT_EQ(R().GetHi(X86_EAX), c.AH);
    if (c.Served) {
      EXPECT_EQ((R().Get32(X86_EFLAGS) & 1) != 0, c.CF);
    }
    EXPECT_EQ(R().GetLo(X86_EAX), uint8_t(c.AX)) << "AL is left";
    EXPECT_EQ(R().Get16(X86_EDX), c.DX) << "DX is left";
    for (int s = 0; s < c.Sectors; s++)
      for (uint32_t i = 0; i < 512; i++)
        ASSERT_EQ(m->RAM[Buffer + uint32_t(s) * 512 + i], uint8_t(c.First + s)) << s << " " << i;
    EXPECT_EQ(m->RAM[Buffer + uint32_t(c.Sectors) * 512], 0xEE) << "nothing more";
  }

  // A write of two sectors to track 2, head 0, sector 3 (image sector 2 * 36 + 2).
  for (uint32_t i = 0; i < 1024; i++) m->RAM[Buffer + i] = uint8_t(i * 7);
  R().Set16(X86_ECX, 0x0203);
  R().Set16(X86_EDX, 0x0000);
  ASSERT_TRUE(Int(0x13, 0x0302));
  EXPECT_EQ(R().GetHi(X86_EAX), 0x00);
  EXPECT_EQ(R().Get32(X86_EFLAGS) & 1, 0u);
  const std::vector<uint8_t>& written = m->FDC->GetDrive(0)->Image;
  for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(written[74 * 512 + i], uint8_t(i * 7)) << i;
  EXPECT_EQ(written[76 * 512], 76) << "the next sector stays";
  EXPECT_EQ(m->FDC->GetDrive(2)->Image[0], 0x77);
  EXPECT_FALSE(Int(0x13, 0x0201, true)) << "an F1 trap is never served";
}

TEST_F(Poisk1Model, AdapterShowsTheScreenRAM) {
  MakePoisk();
  ASSERT_TRUE(Int(0x10, 0x0003));
  tPlxBitmap* before = m->GetScreenBitmap();
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(m->GetScreenDirty());
  // Translated code writes the RAM directly, past the model.
  m->RAM[0xB8000 + 2 * 81] = 'Z';
  m->RAM[0xB8000 + 2 * 81 + 1] = 0x1F;
  EXPECT_TRUE(m->GetScreenDirty());
  uint8_t v = 0;
  ASSERT_TRUE(m->VideoAdapter->ReadMemory(0xB8000 + 2 * 81, v));
  EXPECT_EQ(v, 'Z');
  tPlxBitmap* shown = m->GetScreenBitmap();
  ASSERT_EQ(shown->Kind, tPlxBitmap::KindGDI32) << "the adapter's own kind after its first picture";
  EXPECT_FALSE(m->GetScreenDirty());
  // The glyph of Z in row 1, column 1, white on blue: the pixels differ from the blank cell.
  auto& b = static_cast<tPlxGDI32Bitmap&>(*shown);
  const int h = m->VideoAdapter->ModeInfo.Height;
  ASSERT_EQ(h, 200);
  auto pixel = [&](int x, int y) { return b.RowTable[size_t(h - 1 - y)][x]; };
  int lit = 0;
  for (int y = 8; y < 16; y++)
    for (int x = 8; x < 16; x++) lit += pixel(x, y) != pixel(0, 0);
  EXPECT_GT(lit, 8);
}

TEST_F(Poisk1Model, StateRecordRoundTrip) {
  MakePoisk();
  ASSERT_TRUE(Int(0x10, 0x0003));
  Out(0x68, 0x42);
  Out(0x61, 0x05);
  m->RAM[0x1234] = 0x99;
  m->RAM[0xB8000] = 'S';
  host::tStream first;
  ASSERT_TRUE(m->SaveState(first));

  Make(7, CPUKIND_X86_8086);
  PowerUp(0, 1, false, 1);
  host::tStream stored(first.Bytes());
  ASSERT_TRUE(m->LoadState(stored));
  EXPECT_EQ(m->RAM[0x1234], 0x99);
  EXPECT_EQ(In(0x68), 0x42);
  EXPECT_EQ(m->GetVideoBIOSKind(), 1);
  host::tStream second;
  ASSERT_TRUE(m->SaveState(second));
  EXPECT_TRUE(second.Bytes() == first.Bytes());
  EXPECT_TRUE(m->GetScreenDirty());
  uint8_t v = 0;
  ASSERT_TRUE(m->VideoAdapter->ReadMemory(0xB8000, v));
  EXPECT_EQ(v, 'S');
}

}  // namespace
