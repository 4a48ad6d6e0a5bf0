// The PC model: its choice by machine type, RAM and page kinds, the memory settings, the port
// map of each class, the CMOS answers, A20, the keyboard ports, the speaker's status bits,
// the screen through the VGA and what a run asks of the model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PCMachine.h"
#include "host/LowWindow.h"
#include "machine/EmuKorvetData.h"
#include "machine/FDC.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "Golden.h"
#include "video/VideoTestSupport.h"
#include "video/VID.h"
#include "video/plx/PlxBitmap.h"

namespace {

using pctest::tPCTest;

class PCModel : public tPCTest {};

TEST_F(PCModel, ChosenForThePCTypesOnly) {
  Make(6);
  tMemory* at = pc->GetMachine();
  EXPECT_TRUE(m->IsATClass);
  EXPECT_TRUE(m->IsPC);
  EXPECT_FALSE(m->IsEightBit());
  EXPECT_EQ(pc->Keyboard->IrqLine, 1);
  for (uint8_t type : {8, 9, 10}) {
    pc->SetMachineType(type);
    EXPECT_EQ(pc->GetMachine(), at) << "the model is kept within the PC types";
    EXPECT_TRUE(m->IsATClass);
    EXPECT_EQ(m->MachineType, type);
  }
  pc->SetMachineType(5);
  EXPECT_EQ(pc->GetMachine(), at);
  EXPECT_FALSE(m->IsATClass);
  pc->SetMachineType(0);
  EXPECT_EQ(dynamic_cast<tMemory_PCXT*>(pc->GetMachine()), nullptr);
  EXPECT_EQ(pc->Keyboard->IrqLine, 255);
  pc->SetMachineType(9);
  EXPECT_NE(dynamic_cast<tMemory_PCXT*>(pc->GetMachine()), nullptr);
}

TEST_F(PCModel, RAMAndPageKindsStayBelow2GBAtOneAddress) {
  Make(9);
  PowerUp(0, 16);
  uint8_t* ram = m->RAM;
  uint8_t* pages = m->PageAttributes;
  EXPECT_TRUE(host::IsLow(ram, tMemory_PCXT::MaxRAMSize));
  EXPECT_TRUE(host::IsLow(pages, tMemory_PCXT::MaxRAMSize / 1024 + 16));
  EXPECT_EQ(m->RAMSize, 0x1110000);
  EXPECT_EQ(cpu->RAM, ram);
  EXPECT_EQ(cpu->PageKinds, pages);
  EXPECT_EQ(cpu->VideoAdapter, m->VideoAdapter);
  struct tCase {
    uint8_t Set, Got;
  };
  for (tCase c : {tCase{0, 1}, tCase{200, 64}, tCase{4, 4}, tCase{64, 64}, tCase{1, 1}}) {
    m->SetXMSSize(c.Set);
    EXPECT_EQ(m->XMSSize, c.Got);
    EXPECT_EQ(m->RAMSize, int32_t(0x110000 + c.Got * 0x100000));
    EXPECT_EQ(m->PageAttributeCount(), uint32_t(m->RAMSize) / 1024 + 16);
    EXPECT_EQ(m->XMSOwner.size(), size_t(c.Got) * 1024) << "a save must not read past the owner map";
    EXPECT_EQ(m->RAM, ram);
    EXPECT_EQ(m->PageAttributes, pages);
    EXPECT_EQ(cpu->RAMSize, m->RAMSize);
  }
}

TEST_F(PCModel, GrownMemoryIsZeroedPlainRAM) {
  Make(9);
  PowerUp(0, 2);
  m->RAM[0x2F0000] = 0x5A;
  m->SetXMSSize(1);
  m->SetXMSSize(4);
  EXPECT_EQ(m->ReadByte(0x2F0000), 0x00);
  EXPECT_EQ(m->PageAttributes[0x2F0000 >> 10], PAGE_RAM);
  m->WriteByte(0x3FFFFF, 0x77);
  EXPECT_EQ(m->ReadByte(0x3FFFFF), 0x77);
}

TEST_F(PCModel, ReadsAndWritesByPageKind) {
  Make(6);
  PowerUp();
  // Conventional memory and the memory above 1 MB.
  for (uint32_t a : {0x00500u, 0x9FFFFu, 0x100000u, 0x20FFFFu}) {
    m->WriteByte(a, 0xA5);
    EXPECT_EQ(m->ReadByte(a), 0xA5) << std::hex << a;
  }
  // The ROM area keeps the image and drops writes.
  for (uint32_t a : {0xC0000u, 0xE0000u, 0xFFFF0u, 0xF0000u}) {
    uint8_t before = m->ReadByte(a);
    EXPECT_EQ(before, m->RAM[a]);
    m->WriteByte(a, uint8_t(~before));
    EXPECT_EQ(m->ReadByte(a), before) << std::hex << a;
  }
  // Video memory is the adapter's.
  m->WriteByte(0xB8000, 'Q');
  uint8_t v = 0;
  ASSERT_TRUE(m->VideoAdapter->ReadMemory(0xB8000, v));
  EXPECT_EQ(v, 'Q');
  EXPECT_EQ(m->ReadByte(0xB8000), 'Q');
  EXPECT_EQ(m->RAM[0xB8000], 0) << "video writes never reach RAM";
  // Kinds with no meaning, the spare entries past the RAM's end and addresses past the table.
  m->PageAttributes[0x500 >> 10] = 5;
  EXPECT_EQ(m->ReadByte(0x500), 0xFF);
  m->WriteByte(0x500, 0);
  m->PageAttributes[0x500 >> 10] = PAGE_RAM;
  EXPECT_EQ(m->ReadByte(0x500), 0xA5);
  const uint32_t end = uint32_t(m->RAMSize);
  for (uint32_t a : {end, end + 0x3FFFu, end + 16 * 1024 - 1, end + 16 * 1024, 0xFFFFFFFFu}) {
    m->WriteByte(a, 1);
    EXPECT_EQ(m->ReadByte(a), 0xFF) << std::hex << a;
  }
  // A page holding translated code is still RAM.
  m->PageAttributes[0x500 >> 10] = PAGE_RAM | 8;
  EXPECT_EQ(m->ReadByte(0x500), 0xA5);
  m->AttachCPU(cpu);
  EXPECT_EQ(m->PageAttributes[0x500 >> 10], PAGE_RAM) << "a core starting afresh has no translated code";
}

TEST_F(PCModel, ExpandedMemoryWindowsCheckTheirPages) {
  Make(9);
  PowerUp(4);
  ASSERT_EQ(m->EMSStore.size(), 4u << 20);
  for (uint32_t p = 832; p < 896; p++) EXPECT_EQ(m->PageAttributes[p], PAGE_EMS);
  // Unmapped windows show the RAM beneath.
  uint32_t sum = 0;
  for (uint32_t a = 0xD0000; a < 0xE0000; a++) sum += m->ReadByte(a);
  EXPECT_EQ(sum, 0u);
  m->WriteByte(0xD4010, 0x42);
  EXPECT_EQ(m->RAM[0xD4010], 0x42);
  m->EMSWindowPage[1] = 5;
  m->WriteByte(0xD4010, 0x43);
  EXPECT_EQ(m->EMSStore[5 * 0x4000 + 0x10], 0x43);
  EXPECT_EQ(m->ReadByte(0xD4010), 0x43);
  // A store of another size starts empty: every window shows the RAM beneath again.
  m->SetEMSSize(1);
  EXPECT_EQ(m->EMSFreePages, 64);
  EXPECT_EQ(m->ReadByte(0xD4010), 0x42);
  // A window pointing past the store (as only a damaged state could leave it): nothing is
  // read or written there.
  m->EMSWindowPage[3] = 255;
  EXPECT_EQ(m->ReadByte(0xDC000), 0xFF);
  m->WriteByte(0xDC000, 1);
  EXPECT_EQ(m->RAM[0xDC000], 0);
  m->EMSWindowPage[1] = 5;
  m->SetEMSSize(0);
  EXPECT_EQ(m->EMSWindowPage[1], -1);
  EXPECT_EQ(m->ReadByte(0xD4010), 0x42);
  m->SetEMSSize(200);
  EXPECT_EQ(m->EMSSize, 7);
  EXPECT_EQ(m->EMSFreePages, 7 * 64);
}

TEST_F(PCModel, ResetEmptiesTheMemoryServicesState) {
  Make(9);
  PowerUp(2, 8, true);
  m->EMSWindowPage[0] = 3;
  m->EMSHandlePages[0] = {1, 2};
  m->EMSFreeHandles = 3;
  m->XMSOwner[5] = 9;
  m->MouseScale = {4, 1};
  m->MouseEventMask = 2;
  m->PortShadow[0x64] = 7;
  m->PortShadow[0x61] = 3;
  m->HMASupport = true;
  m->Reset(false);
  EXPECT_EQ(m->EMSWindowPage[0], -1);
  EXPECT_TRUE(m->EMSHandlePages[0].empty());
  EXPECT_EQ(m->EMSFreeHandles, 256);
  EXPECT_EQ(m->EMSFreePages, 128);
  EXPECT_EQ(m->XMSFreeKB, 8 * 1024);
  EXPECT_EQ(m->XMSOwner.size(), 8u * 1024);
  EXPECT_EQ(m->XMSOwner[5], 0);
  EXPECT_EQ(m->MouseScale.X, 1);
  EXPECT_EQ(m->MouseMickeys.X, 16);
  EXPECT_EQ(m->MouseLimits.Right, 0xFFFF);
  EXPECT_EQ(m->MouseEventMask, 0);
  EXPECT_EQ(m->PortShadow[0x64], 0);
  EXPECT_EQ(m->PortShadow[0x61], 3);
  EXPECT_FALSE(m->MouseSupport);
  EXPECT_FALSE(m->HMASupport);
  EXPECT_FALSE(m->XMSEnabled);
  EXPECT_EQ(m->GetVideoBIOSKind(), 0);
}

// Ports with a fixed answer after power-on, by class.
TEST_F(PCModel, PortMapByClass) {
  struct tCase {
    uint16_t Port;
    int XT, AT;  // -1: not checked for that class
  };
  const tCase cases[] = {
      {0x21, 0x00, 0x00}, {0x43, 0x00, 0x00}, {0x60, 0x00, 0xFF}, {0x61, 0x00, 0x20}, {0x62, 0x21, 0x01},
      {0x64, 0xFF, 0x14}, {0x69, 0x11, 0x11}, {0x70, 0xFF, 0xFF}, {0x71, 0xFF, 0x09}, {0xA1, 0x00, 0x00},
      {0xC5, 0xFF, 0xFF}, {0x3C6, 0xFF, 0xFF}, {0x3D8, 0xFF, 0xFF}, {0x3D9, 0xFF, 0xFF}, {0x80, 0xFF, 0xFF},
      {0x278, 0xFF, 0xFF}, {0x27A, 0xFF, 0xFF}, {0x2E8, 0xFF, 0xFF}, {0x2EF, 0xFF, 0xFF}, {0x2F8, 0xFF, 0xFF},
      {0x2FF, 0xFF, 0xFF}, {0x378, 0xFF, 0xFF}, {0x37A, 0xFF, 0xFF}, {0x3E8, 0xFF, 0xFF}, {0x3EF, 0xFF, 0xFF},
      {0x3F8, 0xFF, 0xFF}, {0x3FF, 0xFF, 0xFF}, {0xFFFF, 0xFF, 0xFF},
  };
  for (uint8_t type : {5, 6, 8, 9, 10}) {
    Make(type);
    PowerUp();
    const bool at = type != 5;
    for (const tCase& c : cases) {
      int want = at ? c.AT : c.XT;
      if (want >= 0) {
        EXPECT_EQ(In(c.Port), want) << "type " << int(type) << " port " << std::hex << c.Port;
      }
    }
  }
}

TEST_F(PCModel, DevicePortsReachTheirDevices) {
  Make(6);
  PowerUp();
  Out(0x21, 0xB8);
  EXPECT_EQ(m->PIC->IMR, 0xB8);
  Out(0xA1, 0x9D);
  EXPECT_EQ(m->SlavePIC->IMR, 0x9D);
  EXPECT_EQ(In(0xA1), 0x9D);
  Out(0xA0, 0x0A);  // read the request register next
  EXPECT_EQ(In(0xA0), 0x00);
  // Channel 1: latch and read back the count written.
  Out(0x43, 0x74);
  Out(0x41, 0x34);
  Out(0x41, 0x12);
  Out(0x43, 0x40);
  EXPECT_EQ(In(0x41), 0x34);
  EXPECT_EQ(In(0x41), 0x12);
  // The disk controller: without a disk a seek to track 7 fails, and its status says so.
  auto* fdc = static_cast<tFDC_POISK*>(m->FDC.get());
  const uint8_t status = In(0xC0);
  Out(0xC1, 7);
  EXPECT_NE(In(0xC0), status);
  EXPECT_EQ(In(0xC0), fdc->ReadStatus());
  EXPECT_EQ(In(0xC1), fdc->TrackReg);
  EXPECT_EQ(In(0xC2), fdc->SectorReg);
  // The adapter's CRT controller at both addresses.
  Out(0x3D4, 0x0E);
  Out(0x3D5, 0x12);
  Out(0x3B4, 0x0E);
  EXPECT_EQ(In(0x3B5), 0x12);
  EXPECT_EQ(static_cast<tVID_PC_STD*>(m->VideoAdapter)->CRTC[0x0E], 0x12);
  Out(0x3C8, 5);
  EXPECT_EQ(In(0x3C8), 5);
}

TEST_F(PCModel, CMOSAnswers) {
  Make(6);
  PowerUp();
  std::vector<uint8_t> want(0x40, 0x00);
  for (int r = 0; r <= 9; r++) want[size_t(r)] = 0x09;
  want[0x0B] = 0x05;
  want[0x0D] = 0x80;
  want[0x10] = 0x44;
  want[0x14] = 0x43;  // coprocessor, two diskettes, no CGA
  want[0x15] = 0x80;
  want[0x16] = 0x02;
  want[0x18] = 0x04;
  want[0x32] = 0x20;
  for (uint8_t r = 0; r < 0x40; r++) {
    Out(0x70, uint8_t(r | 0x80));  // bit 7 is the NMI mask, not part of the register
    EXPECT_EQ(In(0x71), want[r]) << "register " << std::hex << int(r);
  }
  // The extended memory in KB.
  struct tXMS {
    uint8_t MB, Low, High;
  };
  for (tXMS x : {tXMS{1, 0x00, 0x04}, tXMS{16, 0x00, 0x40}, tXMS{64, 0xFF, 0xFF}}) {
    m->SetXMSSize(x.MB);
    Out(0x70, 0x17);
    EXPECT_EQ(In(0x71), x.Low) << int(x.MB);
    Out(0x70, 0x18);
    EXPECT_EQ(In(0x71), x.High) << int(x.MB);
  }
}

TEST_F(PCModel, CMOSHardDiskTypesFromTheImageSizes) {
  Make(9);
  PowerUp();
  struct tCase {
    int64_t Drive2, Drive3;
    uint8_t Types;
  };
  const tCase cases[] = {
      {32117760, 64339968, 0x21}, {101941248, 0, 0x03}, {0, 101941248, 0x30},
      {32117761, 64339968 - 512, 0x00}, {0, 0, 0x00},
  };
  for (const tCase& c : cases) {
    m->FDC->GetDrive(2)->Image.assign(size_t(c.Drive2), 0);
    m->FDC->GetDrive(3)->Image.assign(size_t(c.Drive3), 0);
    Out(0x70, 0x12);
    EXPECT_EQ(In(0x71), c.Types) << c.Drive2 << " " << c.Drive3;
  }
}

// The configuration switches (port 60h while port 61h bit 7 is set) and the CMOS equipment
// byte follow the coprocessor and the video BIOS.
TEST_F(PCModel, SwitchByteAndEquipmentByClass) {
  struct tCase {
    uint8_t Type, Kind, VideoBIOS, Switches;
    int CMOS14;
  };
  const tCase cases[] = {
      {5, CPUKIND_X86_8086, 1, 0x6D, -1}, {5, CPUKIND_X86_8086, 3, 0x4D, -1},
      {5, CPUKIND_I8086_8086, 3, 0x4D, -1}, {6, CPUKIND_X86_286, 1, 0x6F, 0x63},
      {6, CPUKIND_X86_286, 3, 0x4F, 0x43}, {6, CPUKIND_I8086_286, 3, 0x4F, 0x43},
      {8, CPUKIND_X86_386, 1, 0x6F, 0x63}, {8, CPUKIND_X86_386, 3, 0x4F, 0x43},
      {8, CPUKIND_I8086_386, 1, 0x6F, 0x63}, {9, CPUKIND_X86_486, 1, 0x6F, 0x63},
      {9, CPUKIND_X86_486, 3, 0x4F, 0x43}, {10, CPUKIND_X86_P5, 1, 0x6F, 0x63},
      {10, CPUKIND_X86_P5, 3, 0x4F, 0x43}, {10, CPUKIND_X86_8086, 3, 0x4D, 0x41},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " kind " << int(c.Kind) << " video BIOS "
                                    << int(c.VideoBIOS));
    Make(c.Type, c.Kind);
    PowerUp(0, 1, false, c.VideoBIOS);
    ASSERT_EQ(m->GetVideoBIOSKind(), c.VideoBIOS);
    EXPECT_EQ(Word(0x410), (c.Switches & 0x32) | 0x41) << "the equipment word";
    Out(0x61, 0x80);
    EXPECT_EQ(In(0x60), c.Switches);
    Out(0x61, 0x00);
    Out(0x70, 0x14);
    EXPECT_EQ(In(0x71), c.CMOS14 < 0 ? 0xFF : c.CMOS14);
  }
}

TEST_F(PCModel, A20FollowsTheControllersOutputPort) {
  Make(9);
  PowerUp();
  const uint32_t a20 = 1u << 20;
  cpu->AddressMask = 0xFFEFFFFF;
  Out(0x64, 0xD1);
  EXPECT_EQ(cpu->AddressMask, 0xFFEFFFFFu) << "the command alone changes nothing";
  Out(0x60, 0xDF);
  EXPECT_EQ(cpu->AddressMask, 0xFFFFFFFFu);
  Out(0x64, 0xD0);
  EXPECT_EQ(In(0x60) & 0x02, 0x02);
  Out(0x64, 0xD1);
  Out(0x60, 0xDD);
  EXPECT_EQ(cpu->AddressMask & a20, 0u);
  Out(0x64, 0xD1);
  Out(0x60, 0xDF);
  Out(0x64, 0xAA);
  EXPECT_NE(cpu->AddressMask & a20, 0u) << "only a reset of the controller takes the gate down";
  EXPECT_EQ(In(0x60), 0x55);
  Out(0x64, 0xF6);
  EXPECT_EQ(cpu->AddressMask & a20, 0u);
  EXPECT_EQ(In(0x60), 0xFA);
  // The XT has no controller: its ports 60h and 64h take nothing.
  Make(5);
  PowerUp();
  cpu->AddressMask = 0xFFEFFFFF;
  Out(0x64, 0xD1);
  Out(0x60, 0xDF);
  EXPECT_EQ(cpu->AddressMask, 0xFFEFFFFFu);
}

TEST_F(PCModel, ATKeyboardThroughTheController) {
  Make(6);
  PowerUp();
  pc->Keyboard->KeyDown(VK_HOME, nullptr, 0, 0);
  EXPECT_EQ(In(0x64) & 1, 1);
  EXPECT_EQ(In(0x60), 0xE0);
  EXPECT_EQ(In(0x60), 0x47);
  EXPECT_EQ(In(0x64) & 1, 0);
  // The run loop's poll raises line 1 while the controller has data and its interrupt is on.
  pc->Keyboard->KeyUp(VK_HOME, nullptr, 0, 0);
  EXPECT_TRUE(m->PollKeyboard(*pc->Keyboard));
  EXPECT_EQ(m->PIC->GetRequest(1), 1);
  m->PIC->SetRequest(1, 0);
  Out(0x64, 0x60);
  Out(0x60, 0x44);  // interrupt off
  EXPECT_TRUE(m->PollKeyboard(*pc->Keyboard));
  EXPECT_EQ(m->PIC->GetRequest(1), 0);
}

TEST_F(PCModel, XTKeyboardPortPair) {
  Make(5);
  PowerUp();
  EXPECT_FALSE(m->PollKeyboard(*pc->Keyboard)) << "the run loop raises the XT's line itself";
  // With no key waiting the acknowledge takes nothing.
  Out(0x61, 0x80);
  Out(0x61, 0x00);
  EXPECT_EQ(In(0x60), 0x00);
  pc->Keyboard->KeyDown('A', nullptr, 0, 0);
  pc->Keyboard->KeyDown('B', nullptr, 0, 0);
  EXPECT_EQ(In(0x60), 0x1E);
  EXPECT_EQ(In(0x60), 0x1E) << "the key stays until it is acknowledged";
  Out(0x61, 0x80);
  Out(0x61, 0x00);
  EXPECT_EQ(In(0x60), 0x30);
  Out(0x61, 0x80);
  Out(0x61, 0x80);  // a second acknowledge with the queue empty
  Out(0x61, 0x00);
  EXPECT_FALSE(pc->Keyboard->HasEvents());
  EXPECT_EQ(In(0x60), 0x00);
}

// Port 61h shows the speaker gate and enable; on AT class also the refresh bit and the
// speaker's output, and on the XT port 62h the output. All come from the cycle counter, so a
// delay loop that polls them ends.
TEST_F(PCModel, SpeakerAndRefreshBitsFollowTheCycleCounter) {
  Make(6);
  PowerUp();
  pc->CPUClock = 1000000;  // 15 us is 15 cycles
  m->Timer->SetCPUClock(1190000, 0);  // a timer tick per cycle
  Out(0x61, 0x0C);
  EXPECT_EQ(In(0x61) & 0x0F, 0x00) << "with the gate off the written bits are not shown";
  Out(0x61, 0x02);
  EXPECT_EQ(In(0x61) & 0x0F, 0x02);
  Out(0x43, 0xB6);
  Out(0x42, 8);
  Out(0x42, 0);
  Out(0x61, 0x0D);
  EXPECT_EQ(In(0x61) & 0x0F, 0x0D);
  std::vector<int> refresh, speaker;
  for (int64_t t = 0; t < 32; t++) {
    cpu->TotalCycles = t;
    uint8_t v = In(0x61);
    refresh.push_back((v >> 4) & 1);
    speaker.push_back((v >> 5) & 1);
  }
  EXPECT_EQ(refresh[0], 0);
  EXPECT_EQ(refresh[14], 0);
  EXPECT_EQ(refresh[15], 1);
  EXPECT_EQ(refresh[29], 1);
  EXPECT_EQ(refresh[30], 0);
  int speakerChanges = 0;
  for (size_t i = 1; i < speaker.size(); i++) speakerChanges += speaker[i] != speaker[i - 1];
  EXPECT_GE(speakerChanges, 4) << "a square wave of 8 counts";

  Make(5);
  PowerUp();
  m->Timer->SetCPUClock(1190000, 0);
  Out(0x43, 0xB6);
  Out(0x42, 8);
  Out(0x42, 0);
  Out(0x61, 0x01);
  int changes = 0, last = -1;
  for (int64_t t = 0; t < 32; t++) {
    cpu->TotalCycles = t;
    int bit = (In(0x62) >> 5) & 1;
    if (last >= 0 && bit != last) changes++;
    last = bit;
    EXPECT_EQ(In(0x61) & 0x30, 0) << "the XT's port 61h has no status bits";
  }
  EXPECT_GE(changes, 4);
  Out(0x61, 0x05);
  EXPECT_EQ(In(0x62) & 0x0F, 0x02);
}

TEST_F(PCModel, ClockByProcessorKind) {
  struct tCase {
    uint8_t Kind;
    int64_t Hz;
  };
  for (tCase c : {tCase{0, 2500000}, tCase{1, 2500000}, tCase{2, 4770000}, tCase{16, 4770000}, tCase{3, 8000000},
                  tCase{18, 8000000}, tCase{4, 16000000}, tCase{19, 16000000}, tCase{20, 33333333},
                  tCase{21, 50000000}}) {
    Make(9, c.Kind);
    EXPECT_EQ(m->GetCPUClock(), c.Hz) << int(c.Kind);
  }
}

TEST_F(PCModel, ScreenThroughTheAdapterWithTheImagesFonts) {
  struct tHost : tComputerHost {
    int Relayouts = 0;
    void RelayoutScreen() override { Relayouts++; }
  } host;
  Make(9);
  pc->Host = &host;
  PowerUp();
  // The video BIOS set mode 3 at power-on through the model's ports.
  EXPECT_EQ(m->VideoAdapter->ModeInfo.ModeKind, 3);
  tPoint bitmap, display;
  // A letter of the lower half and a Cyrillic one of the upper half (behind INT 1Fh).
  const uint8_t text[] = {'H', 0x07, 'i', 0x1E, 0x80, 0x70};
  for (uint32_t i = 0; i < sizeof text; i++) m->WriteByte(0xB8000 + i, text[i]);
  ASSERT_TRUE(m->GetScreenDirty());
  tPlxBitmap* bmp = m->GetScreenBitmap();
  ASSERT_NE(bmp, nullptr);
  EXPECT_FALSE(m->GetScreenDirty());
  m->GetScreenSize(&bitmap, display);
  const tVIDModeInfo& mode = m->VideoAdapter->ModeInfo;
  EXPECT_EQ(bitmap.X, mode.Width);
  EXPECT_EQ(bitmap.Y, mode.Height);
  EXPECT_EQ(display.X, 320);
  EXPECT_EQ(host.Relayouts, 1) << "the bitmap changed size";
  auto& b = static_cast<tPlxGDI32Bitmap&>(*bmp);
  auto pixel = [&](int x, int y) { return b.RowTable[size_t(mode.Height - 1 - y)][x]; };
  const uint8_t* glyphs[3] = {PCFont8x8 + 'H' * 8, PCFont8x8 + 'i' * 8, PCFont8x8 + 0x80 * 8};
  for (int cell = 0; cell < 3; cell++) {
    // Foreground and background of each cell differ: a lit pixel is the foreground.
    uint32_t fore = 0, back = 0;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) (glyphs[cell][y] & (0x80 >> x) ? fore : back) = pixel(cell * 8 + x, y);
    ASSERT_NE(fore, back);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        EXPECT_EQ(pixel(cell * 8 + x, y), glyphs[cell][y] & (0x80 >> x) ? fore : back)
            << "cell " << cell << " x " << x << " y " << y;
  }
  // The whole of both font halves under the image's banner and date, as the screen shows them.
  for (uint32_t i = 0; i < 80 * 25; i++) {
    m->WriteByte(0xB8000 + 2 * i, ' ');
    m->WriteByte(0xB8001 + 2 * i, 0x07);
  }
  auto put = [&](int row, int col, uint8_t ch, uint8_t attr) {
    m->WriteByte(0xB8000 + uint32_t(row * 160 + col * 2), ch);
    m->WriteByte(0xB8001 + uint32_t(row * 160 + col * 2), attr);
  };
  for (int i = 0; m->RAM[0xF0000 + uint32_t(i)]; i++) put(0, i, m->RAM[0xF0000 + uint32_t(i)], 0x1F);
  for (int i = 0; i < 8; i++) put(0, 40 + i, m->RAM[0xFFFF5 + uint32_t(i)], 0x1F);
  for (int c = 0; c < 256; c++) put(2 + c / 64, 8 + c % 64, uint8_t(c), uint8_t(c < 128 ? 0x0A : 0x0E));
  m->GetScreenBitmap();
  EXPECT_EQ(testsupport::CheckGolden("pc_text_fonts.png", *videotest::Picture(*m->VideoAdapter, *m->ScreenBitmap)),
            "");

  // Nothing changed: the same bitmap comes back without a rendering.
  b.Changed = false;
  EXPECT_EQ(m->GetScreenBitmap(), bmp);
  EXPECT_FALSE(b.Changed);
}

TEST_F(PCModel, VideoKindMakesItsAdapter) {
  Make(9);
  EXPECT_EQ(m->GetVideoKind(), 1) << "a new model has a CGA";
  PowerUp();
  struct tCase {
    uint8_t Set, Kind;
  };
  for (tCase c : {tCase{3, 3}, {2, 2}, {4, 4}, {1, 1}, {0, 1}, {9, 1}, {3, 3}}) {
    const tVID_PC_STD* before = m->VideoAdapter;
    const uint8_t kindBefore = m->GetVideoKind();
    m->SetVideoKind(c.Set);
    EXPECT_EQ(m->GetVideoKind(), c.Kind) << int(c.Set);
    if (c.Kind == kindBefore) {
      EXPECT_EQ(m->VideoAdapter, before) << "the adapter is kept while its kind fits";
    }
    EXPECT_EQ(cpu->VideoAdapter, m->VideoAdapter) << "the core follows a new adapter";
  }
}

TEST_F(PCModel, RunSteps) {
  Make(9);
  flags.EMMSize = 5;
  flags.RAMSize = 32;
  flags.HMASupport = true;
  flags.MouseSupport = true;
  m->TakeSettings(flags);
  EXPECT_EQ(m->EMSSize, 5);
  EXPECT_EQ(m->XMSSize, 32);
  EXPECT_TRUE(m->HMASupport);
  EXPECT_TRUE(m->MouseSupport);
  tFlags back;
  back.EMMSize = 0;
  back.RAMSize = 1;
  m->GiveSettings(back);
  EXPECT_EQ(back.EMMSize, 5);
  EXPECT_EQ(back.RAMSize, 32);
  EXPECT_TRUE(back.HMASupport);
  EXPECT_TRUE(back.MouseSupport);
  // The adapter's timing and its poll.
  m->SetVideoTiming(20000000, 49 * 50, 0, true);
  EXPECT_EQ(m->VideoAdapter->CPUClock, 20000000u);
  m->VideoAdapter->IrqLine = 2;
  m->VideoAdapter->IrqPending = true;
  m->PollDevices(3, 1000);
  EXPECT_EQ(m->PIC->GetRequest(2), 1);
  EXPECT_FALSE(m->VideoAdapter->IrqPending);
}

}  // namespace
