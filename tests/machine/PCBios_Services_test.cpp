// The BIOS's system services on a register record: the hook and its charge of host time, the
// clock tick and the midnight flag, the time of day, the keyboard interrupt on both paths with
// its shift and toggle keys and the keyboard buffer, the equipment, memory and system
// services, and the boot service with its banner.
#include <gtest/gtest.h>

#include <string>

#include "PCBiosCall.h"
#include "host/Clock.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"
#include "machine/Memory_PCXT.h"
#include "video/VID.h"

namespace {

using pctest::SafeEntries;

class BiosServices : public pctest::tBiosCallTest {
protected:
  // The text row of the screen the video BIOS wrote (mode 3 at B800h), trailing blanks cut.
  std::string ScreenRow(int Row) {
    std::string s;
    for (uint32_t c = 0; c < 80; c++) s += char(m->ReadByte(0xB8000 + uint32_t(Row) * 160 + 2 * c));
    s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
    return s;
  }
  void Press(int32_t VK) { pc->Keyboard->KeyDown(VK, nullptr, 0, 0); }
  void Release(int32_t VK) { pc->Keyboard->KeyUp(VK, nullptr, 0, 0); }
  // INT 09h until the keyboard has nothing left for it.
  void DeliverKeys() {
    for (int i = 0; i < 64 && (pc->Keyboard->HasEvents() || m->KBD->OutputCount); i++) Trap(0x09);
  }
  // Every key word INT 16h 00h gives until the buffer is empty.
  std::vector<uint16_t> ReadKeys() {
    std::vector<uint16_t> keys;
    for (int i = 0; i < 32; i++) {
      AX(0x0000);
      Trap(0x16);
      if (repeat) break;
      keys.push_back(AX());
    }
    return keys;
  }
};

TEST_F(BiosServices, TheHookServesEveryTrapAndChargesTheHostTimeAsCycles) {
  Boot(9);
  pc->CyclesPerTick = 3.0;
  clock.Step = 7;  // every reading of the counter moves it on by 7 ticks
  for (int v : {0x11, 0x1C, 0x33, 0x67, 0x7F, 0x05, 0xFF}) {
    SCOPED_TRACE(v);
    repeat = true;
    cycles = 0;
    ASSERT_TRUE(m->InterruptHook(cpu, uint8_t(v), cycles, &repeat, true));
    EXPECT_FALSE(repeat);
    EXPECT_EQ(cycles, 21) << "one reading before the service and one after";
  }
  // Interrupts that are no trap go on to the guest's vectors, and cost nothing.
  for (int v : {0x08, 0x09, 0x10, 0x13, 0x16, 0x21, 0x2F, 0x67}) {
    cycles = 5;
    EXPECT_FALSE(m->InterruptHook(cpu, uint8_t(v), cycles, &repeat, false)) << v;
    EXPECT_EQ(cycles, 5);
  }
  // With a ROM file loaded the guest's INT 13h is served here (drive B is empty: AH 01h).
  m->ROMLoaded = true;
  AX(0x0000);
  DX(0x0001);
  EXPECT_TRUE(m->InterruptHook(cpu, 0x13, cycles, &repeat, false));
  EXPECT_EQ(AH(), 0x01);
  EXPECT_TRUE(CF());
  // With the mouse on, a clock or keyboard interrupt puts the driver's vector back.
  m->MouseSupport = true;
  m->RAM[0x33 * 4] = 0x12;
  EXPECT_FALSE(m->InterruptHook(cpu, 0x08, cycles, &repeat, false));
  EXPECT_EQ(Word(0x33 * 4), 0x0330);
  EXPECT_EQ(Word(0x33 * 4 + 2), 0xF020);
}

TEST_F(BiosServices, TheClockTicksRollsOverAtMidnightAndCountsTheMotorDown) {
  Boot(9);
  struct {
    uint32_t Count;
    uint8_t Midnight, Motor;
    uint32_t WantCount;
    uint8_t WantMidnight, WantMotor;
  } const cases[] = {
      {0, 0, 0, 1, 0, 0},
      {0x1234FFFF, 0, 37, 0, 1, 36},  // far past the day: wraps at once
      {0x1800AE, 0, 1, 0x1800AF, 0, 0},
      {0x1800AF, 0, 2, 0, 1, 1},      // the last tick of the day
      {0x1800AF, 1, 0, 0, 2, 0},      // a second midnight before anyone read the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    SetBDAWord(0x6C, uint16_t(c.Count));
    SetBDAWord(0x6E, uint16_t(c.Count >> 16));
    SetBDA(0x70, c.Midnight);
    SetBDA(0x40, c.Motor);
    Trap(0x08);
    EXPECT_EQ(uint32_t(BDAWord(0x6C) | BDAWord(0x6E) << 16), c.WantCount);
    EXPECT_EQ(BDA(0x70), c.WantMidnight);
    EXPECT_EQ(BDA(0x40), c.WantMotor);
  }
}

TEST_F(BiosServices, TimeOfDayReadsOnceSetsWithinTheDayAndRefusesTheRest) {
  Boot(6);
  SetBDAWord(0x6C, 0x5678);
  SetBDAWord(0x6E, 0x0012);
  SetBDA(0x70, 1);
  AX(0x0000);
  Trap(0x1A);
  EXPECT_EQ(DX(), 0x5678);
  EXPECT_EQ(CX(), 0x0012);
  EXPECT_EQ(AL(), 1);
  EXPECT_EQ(BDA(0x70), 0) << "the midnight flag is given once";
  Trap(0x1A);
  EXPECT_EQ(AL(), 0);

  struct {
    uint16_t CX, DX;
    bool Accepted;
  } const sets[] = {{0x0018, 0x00AF, true}, {0x0000, 0x0000, true}, {0x0018, 0x00B0, false}, {0xFFFF, 0xFFFF, false}};
  for (const auto& s : sets) {
    SCOPED_TRACE(testing::Message() << std::hex << s.CX << ":" << s.DX);
    SetBDAWord(0x6C, 0x1111);
    SetBDAWord(0x6E, 0x0002);
    SetBDA(0x70, 1);
    AX(0x0100);
    CX(s.CX);
    DX(s.DX);
    Flags(s.Accepted ? 0x0003 : 0x0002);
    Trap(0x1A);
    EXPECT_EQ(AH(), 0);
    EXPECT_EQ(CF(), !s.Accepted);
    EXPECT_EQ(BDAWord(0x6C), s.Accepted ? s.DX : 0x1111);
    EXPECT_EQ(BDAWord(0x6E), s.Accepted ? s.CX : 0x0002);
    EXPECT_EQ(BDA(0x70), s.Accepted ? 0 : 1);
  }
  // The functions of a real-time clock are not there: the carry says so.
  for (uint8_t ah : {0x02, 0x04, 0x0A, 0xFF}) {
    AX(uint16_t(ah << 8));
    Flags(0x0002);
    Trap(0x1A);
    EXPECT_TRUE(CF()) << int(ah);
  }
}

TEST_F(BiosServices, EquipmentAndMemorySizeComeFromTheDataArea) {
  Boot(9);
  SetBDAWord(0x10, 0x4463);
  SetBDAWord(0x13, 0x027F);
  Trap(0x11);
  EXPECT_EQ(AX(), 0x4463);
  Trap(0x12);
  EXPECT_EQ(AX(), 0x027F);
}

TEST_F(BiosServices, TheBufferHoldsFifteenKeysAndWrapsItsHeadAndTail) {
  Boot(5);
  // Fifteen keys fill it; the sixteenth is dropped.
  const char* keys = "ABCDEFGHIJKLMNOP";
  for (const char* k = keys; *k; k++) {
    Press(*k);
    Release(*k);
  }
  DeliverKeys();
  EXPECT_EQ(BDAWord(0x1C), 0x3C) << "the tail stops one word short of the head";
  std::vector<uint16_t> got = ReadKeys();
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], 0x1E61);   // a
  EXPECT_EQ(got[14], 0x186F);  // o; p was dropped
  EXPECT_TRUE(repeat) << "the empty buffer makes the read wait";
  // Head and tail now stand at the end of the buffer: the next words wrap to its start.
  EXPECT_EQ(BDAWord(0x1A), 0x3C);
  for (int32_t k : {'1', '2', '3'}) {
    Press(k);
    Release(k);
  }
  DeliverKeys();
  EXPECT_EQ(BDAWord(0x1C), 0x22);
  AX(0x0100);
  Trap(0x16);
  EXPECT_FALSE(ZF());
  EXPECT_EQ(AX(), 0x0231) << "a peek leaves the key where it is";
  EXPECT_EQ(ReadKeys(), (std::vector<uint16_t>{0x0231, 0x0332, 0x0433}));
  EXPECT_EQ(BDAWord(0x1A), 0x22);
  AX(0x1100);
  Trap(0x16);
  EXPECT_TRUE(ZF());
  EXPECT_FALSE(repeat) << "a peek never waits";
}

TEST_F(BiosServices, AnEmptyBufferKeepsTheReadWaitingUntilAKeyArrives) {
  Boot(6);
  for (uint16_t ax : {0x0000, 0x1000}) {
    AX(ax);
    Trap(0x16);
    EXPECT_TRUE(repeat);
    EXPECT_EQ(AX(), ax) << "nothing answered yet";
  }
  Press('Q');
  Release('Q');
  DeliverKeys();
  AX(0x1000);
  Trap(0x16);
  EXPECT_FALSE(repeat);
  EXPECT_EQ(AX(), 0x1071);
  SetBDA(0x17, 0x5A);
  AX(0x0200);
  Trap(0x16);
  EXPECT_EQ(AL(), 0x5A);
}

// Shift and toggle keys through INT 09h on the XT (the keyboard model) and the AT (the i8042,
// which sends the grey keys behind an E0h prefix).
TEST_F(BiosServices, ShiftAndToggleKeysKeepTheFlagsAndOtherKeysFillTheBuffer) {
  struct tStep {
    std::vector<int32_t> Keys;  // +VK pressed, -VK released, in this order
    uint8_t Flags17, Flags18;    // after them
    std::vector<uint16_t> Words;  // what the buffer then holds
  };
  const std::vector<tStep> steps = {
      {{VK_CAPITAL}, 0x00, 0x40, {}},
      {{-VK_CAPITAL}, 0x40, 0x00, {}},
      {{'A', -'A'}, 0x40, 0x00, {0x1E41}},  // Caps Lock takes the shifted word
      {{VK_CAPITAL, -VK_CAPITAL}, 0x00, 0x00, {}},
      {{VK_NUMLOCK, -VK_NUMLOCK, VK_NUMPAD7, -VK_NUMPAD7}, 0x20, 0x00, {0x4737}},
      {{VK_NUMLOCK, -VK_NUMLOCK, VK_NUMPAD7, -VK_NUMPAD7}, 0x00, 0x00, {0x4700}},
      {{VK_SCROLL}, 0x00, 0x10, {}},
      {{-VK_SCROLL}, 0x10, 0x00, {}},
      {{VK_SCROLL, -VK_SCROLL}, 0x00, 0x00, {}},
      {{VK_LSHIFT, 'A'}, 0x02, 0x00, {0x1E41}},
      {{-'A', -VK_LSHIFT, VK_RSHIFT}, 0x01, 0x00, {}},
      {{-VK_RSHIFT, VK_LCONTROL, 'A', -'A'}, 0x04, 0x01, {0x1E01}},
      {{-VK_LCONTROL, VK_RCONTROL}, 0x04, 0x00, {}},
      {{-VK_RCONTROL, VK_LMENU, 'A', -'A'}, 0x08, 0x02, {0x1E00}},
      {{-VK_LMENU, VK_RMENU}, 0x08, 0x00, {}},
      {{-VK_RMENU, VK_INSERT}, 0x00, 0x80, {0x5200}},  // Insert is a key too
      {{-VK_INSERT}, 0x80, 0x00, {}},
      {{VK_PAUSE, -VK_PAUSE}, 0x80, 0x08, {0x5400}},
      {{VK_LEFT, -VK_LEFT, VK_HOME, -VK_HOME}, 0x80, 0x08, {0x4B00, 0x4700}},
  };
  for (uint8_t type : {5, 6}) {
    SCOPED_TRACE(type == 5 ? "XT" : "AT");
    Boot(type);
    int n = 0;
    for (const tStep& s : steps) {
      SCOPED_TRACE(n++);
      for (int32_t k : s.Keys) k > 0 ? Press(k) : Release(-k);
      DeliverKeys();
      EXPECT_EQ(BDA(0x17), s.Flags17);
      EXPECT_EQ(BDA(0x18), s.Flags18);
      EXPECT_EQ(ReadKeys(), s.Words);
    }
  }
}

TEST_F(BiosServices, AGreyKeyOnTheATTakesTwoInterrupts) {
  Boot(9);
  Press(VK_DOWN);
  Trap(0x09);
  EXPECT_EQ(BDAWord(0x1C), BDAWord(0x1A)) << "the prefix alone brings no key";
  Trap(0x09);
  EXPECT_EQ(ReadKeys(), (std::vector<uint16_t>{0x5000}));
  Trap(0x09);  // nothing is waiting: the interrupt only ends
  EXPECT_EQ(ReadKeys(), std::vector<uint16_t>{});
}

TEST_F(BiosServices, SystemServicesByFunction) {
  struct tCase {
    const char* What;
    uint8_t Type, XMS;
    uint16_t AX;
    bool CF;
    uint16_t WantAX, WantBX, WantCX, WantDX;
  };
  const tCase cases[] = {
      {"joystick, AT", 6, 16, 0x8400, true, 0x8000, 0x1111, 0x2222, 0x3333},
      {"joystick, XT", 5, 1, 0x8400, true, 0x8600, 0x1111, 0x2222, 0x3333},
      {"extended memory, 1 MB", 9, 1, 0x8800, false, 0, 0x1111, 0x2222, 0x3333},
      {"extended memory, 16 MB", 9, 16, 0x8800, false, 15360, 0x1111, 0x2222, 0x3333},
      {"extended memory, 64 MB", 10, 64, 0x8800, false, 64512, 0x1111, 0x2222, 0x3333},
      {"extended memory, XT", 5, 1, 0x8800, true, 0x8600, 0x1111, 0x2222, 0x3333},
      {"configuration", 8, 4, 0xC000, false, 0x0000, 0x1400, 0x2222, 0x3333},
      {"C3h", 9, 4, 0xC300, true, 0x8600, 0x1111, 0x2222, 0x3333},
      {"E801h, 64 MB", 9, 64, 0xE801, false, 15360, 768, 15360, 768},
      {"E801h, 16 MB", 9, 16, 0xE801, false, 15360, 0, 15360, 0},
      {"E801h, 4 MB", 9, 4, 0xE801, false, 3072, 0, 3072, 0},
      {"E802h", 9, 64, 0xE802, true, 0xE802, 0x1111, 0x2222, 0x3333},
      {"E801h, XT", 5, 1, 0xE801, true, 0xE801, 0x1111, 0x2222, 0x3333},
      {"a function nobody serves", 9, 16, 0x4F00, true, 0x4F00, 0x1111, 0x2222, 0x3333},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    Boot(c.Type, c.XMS);
    AX(c.AX);
    BX(0x1111);
    CX(0x2222);
    DX(0x3333);
    Flags(0x0002);
    Trap(0x15);
    EXPECT_EQ(CF(), c.CF);
    EXPECT_EQ(AX(), c.WantAX);
    EXPECT_EQ(BX(), c.WantBX);
    EXPECT_EQ(CX(), c.WantCX);
    EXPECT_EQ(DX(), c.WantDX);
    if (c.AX == 0xC000) {
      EXPECT_EQ(R().Seg[SEG_ES].Selector, 0xF020);
      EXPECT_EQ(R().Seg[SEG_ES].Base, 0xF0200u);
      EXPECT_EQ(m->RAM[0xF1600 + 2], 0xFC) << "ES:BX is the table with the model byte";
    }
  }
}

TEST_F(BiosServices, MoveBlockCopiesWithinRAMAndMarksTheCopyForRetranslation) {
  Boot(9, 2);
  // A descriptor table at 2000:0100: source 100000h, destination 7000h.
  ES(0x2000);
  SI(0x0100);
  const uint32_t table = 0x20100;
  m->RAM[table + 0x12] = 0x00, m->RAM[table + 0x13] = 0x00, m->RAM[table + 0x14] = 0x10;
  m->RAM[table + 0x1A] = 0x00, m->RAM[table + 0x1B] = 0x70, m->RAM[table + 0x1C] = 0x00;
  for (uint32_t i = 0; i < 8; i++) m->RAM[0x100000 + i] = uint8_t(0xA0 + i);
  AX(0x8700);
  CX(3);
  Trap(0x15);
  EXPECT_EQ(AH(), 0);
  EXPECT_FALSE(CF());
  EXPECT_TRUE(ZF());
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(m->RAM[0x7000 + i], 0xA0 + i) << i;
  EXPECT_EQ(m->RAM[0x7006], 0) << "CX words and no more";
  EXPECT_EQ(SafeEntries.Invalidated, (std::vector<uint32_t>{0x7000, 0x7001, 0x7002, 0x7003, 0x7004, 0x7005}));

  // A source running past the RAM stops the copy where it leaves it.
  const uint32_t end = uint32_t(m->RAMSize);
  m->RAM[table + 0x12] = uint8_t(end - 2), m->RAM[table + 0x13] = uint8_t((end - 2) >> 8);
  m->RAM[table + 0x14] = uint8_t((end - 2) >> 16);
  m->RAM[end - 2] = 0x55, m->RAM[end - 1] = 0x66;
  AX(0x8700);
  CX(2);
  Trap(0x15);
  EXPECT_EQ(AH(), 2);
  EXPECT_TRUE(CF());
  EXPECT_FALSE(ZF());
  EXPECT_EQ(m->RAM[0x7000], 0x55);
  EXPECT_EQ(m->RAM[0x7001], 0x66);
  EXPECT_EQ(m->RAM[0x7002], 0xA2) << "the copy stopped at the end of the RAM";

  // A table the processor cannot read.
  SafeEntries.FaultRead = 0x0100 + 0x1B;
  AX(0x8700);
  Trap(0x15);
  EXPECT_EQ(AH(), 2);
  EXPECT_TRUE(CF());

  // The XT has no extended memory to move.
  Boot(5);
  AX(0x8700);
  Trap(0x15);
  EXPECT_EQ(AH(), 0x86);
  EXPECT_TRUE(CF());
}

TEST_F(BiosServices, TheBannerNamesTheMachine) {
  Boot(9, 16, 3);
  std::string text;
  m->GetBiosBanner(text);
  EXPECT_EQ(text,
            "Quorvane/AT BIOS v.0.18 (02/10/2007)\r\n\r\n"
            "CPU 486, FPU 487, RAM 16Mb, EMS 3Mb, FDD, HDD, Speaker\r\n\r\n"
            "Generic EGA/VGA 256kb Video Card Detected");
  Boot(5, 1, 0);
  m->GetBiosBanner(text);
  EXPECT_EQ(text.substr(0, text.find("\r\n\r\nGeneric")),
            "Quorvane/XT BIOS v.0.18 (02/10/2007)\r\n\r\nCPU 8086, NO FPU, RAM 640Kb, FDD, HDD, Speaker");
}

TEST_F(BiosServices, BootLoadsTheFirstSectorOfAOrCElseHalts) {
  // A diskette and a hard disk whose first sectors say which they are.
  std::vector<uint8_t> floppy(1474560, 0), hard(32117760, 0);
  floppy[0] = 0xF1, floppy[511] = 0xAA;
  hard[0] = 0xC1, hard[511] = 0x55;
  struct {
    const char* What;
    bool Floppy, Hard;
    const char* Message;
    uint8_t First, DL;
  } const cases[] = {
      {"floppy and hard disk", true, true, "Loading OS from bootable floppy disk A...", 0xF1, 0x00},
      {"hard disk only", false, true, "Loading OS from bootable hard disk C...", 0xC1, 0x80},
      {"nothing", false, false, "Insert bootable floppy disk to drive A and \"reset\"...", 0xFA, 0x12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Boot(9);
    if (c.Floppy) ASSERT_TRUE(m->FDC->GetDrive(0)->LoadImage(floppy.data(), int64_t(floppy.size()), "a.img"));
    if (c.Hard) ASSERT_TRUE(m->FDC->GetDrive(2)->LoadImage(hard.data(), int64_t(hard.size()), "c.img"));
    DX(0x0012);
    R().LoadRealSegment(SEG_CS, 0xF000);
    R().Set32(X86_EIP, 0xE05D);
    Trap(0x19);
    EXPECT_FALSE(repeat) << "no window watches: no pause";
    EXPECT_EQ(ScreenRow(0), "Quorvane/AT BIOS v.0.18 (02/10/2007)");
    EXPECT_EQ(ScreenRow(2), "CPU 486, FPU 487, RAM 16Mb, FDD, HDD, Speaker");
    EXPECT_EQ(ScreenRow(6), c.Message);
    EXPECT_EQ(R().Seg[SEG_CS].Selector, 0);
    EXPECT_EQ(R().Seg[SEG_CS].Base, 0u);
    EXPECT_EQ(R().Get32(X86_EIP), 0x7C00u);
    EXPECT_EQ(m->RAM[0x7C00], c.First);
    EXPECT_EQ(DL(), c.DL) << "the boot sector gets the drive it came from";
    if (!c.Floppy && !c.Hard) EXPECT_EQ(m->RAM[0x7C01], 0xF4) << "CLI, HLT";
  }
}

TEST_F(BiosServices, WhereAWindowWatchesTheBannerStaysForHalfASecondOfGuestTime) {
  tComputerHost host;
  Boot(6);
  pc->Host = &host;
  pc->CPUClock = 8000000;
  std::vector<uint8_t> floppy(737280, 0);
  floppy[0] = 0xEB;
  ASSERT_TRUE(m->FDC->GetDrive(0)->LoadImage(floppy.data(), int64_t(floppy.size()), "a.img"));
  cpu->TotalCycles = 1000;
  Trap(0x19);
  EXPECT_TRUE(repeat) << "the trap runs again";
  EXPECT_EQ(m->RAM[0x7C00], 0x00) << "nothing loaded yet";
  m->WriteByte(0xB8000, 'X');  // the guest's clock interrupt may write meanwhile
  cpu->TotalCycles = 1000 + 4000000 - 1;
  Trap(0x19);
  EXPECT_TRUE(repeat);
  EXPECT_EQ(m->ReadByte(0xB8000), 'X') << "the banner is not written again";
  cpu->TotalCycles = 1000 + 4000000;
  Trap(0x19);
  EXPECT_FALSE(repeat);
  EXPECT_EQ(m->RAM[0x7C00], 0xEB);
  EXPECT_EQ(R().Get32(X86_EIP), 0x7C00u);
  // A pause left over from an earlier run (its end far beyond the pause) starts afresh.
  m->BootPauseEnd = 999999999;
  cpu->TotalCycles = 5;
  Trap(0x19);
  EXPECT_TRUE(repeat);
  EXPECT_EQ(m->ReadByte(0xB8000), 'Q');
}

}  // namespace
