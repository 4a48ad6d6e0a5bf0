// Expanded and extended memory on the PC model, called with a register record of our own: the
// EMS functions and their status codes, the page frame's four windows, the map's save and
// restore with handles freed in between, a state record with a window on a freed handle, the
// translated code of a remapped window, the "EMMXXXX0" device on INT 21h, and the XMS driver
// called directly (it is never switched on in a running machine).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PCBiosCall.h"
#include "PCMachine.h"
#include "host/Stream.h"
#include "machine/PCBios.h"

namespace {

struct tRegs {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0, DS = 0, ES = 0;
};

class PCMemoryServices : public pctest::tPCTest {
protected:
  void TearDown() override {
    if (cpu) pctest::RemoveSafeEntries(*cpu);
    tPCTest::TearDown();
  }
  void Start(uint8_t EMS, uint8_t XMS = 1, uint8_t Type = 6) {
    Make(Type);
    PowerUp(EMS, XMS);
    // Guest memory through the bus, and every byte the host rewrites reported.
    pctest::InstallSafeEntries(*cpu);
  }
  void Load(const tRegs& In) {
    cpu->Regs.Set16(X86_EAX, In.AX);
    cpu->Regs.Set16(X86_EBX, In.BX);
    cpu->Regs.Set16(X86_ECX, In.CX);
    cpu->Regs.Set16(X86_EDX, In.DX);
    cpu->Regs.Set16(X86_ESI, In.SI);
    cpu->Regs.Set16(X86_EDI, In.DI);
    cpu->Regs.LoadRealSegment(SEG_DS, In.DS);
    cpu->Regs.LoadRealSegment(SEG_ES, In.ES);
    cpu->Regs.Set32(X86_EFLAGS, 0x0003);  // carry set, as a caller might leave it
  }
  // INT 67h: the status in AH.
  uint8_t Ems(tRegs In) {
    Load(In);
    EXPECT_TRUE(m->ServeEMS(*cpu));
    return cpu->Regs.GetHi(X86_EAX);
  }
  // Allocates Pages pages: the handle.
  uint16_t Allocate(uint16_t Pages) {
    EXPECT_EQ(Ems({.AX = 0x4300, .BX = Pages}), 0x00);
    return R(X86_EDX);
  }
  uint8_t Map(uint8_t Window, uint16_t Page, uint16_t Handle) {
    return Ems({.AX = uint16_t(0x4400 | Window), .BX = Page, .DX = Handle});
  }
  uint16_t R(int Reg) const { return cpu->Regs.Get16(Reg); }
  bool CF() const { return cpu->Regs.Get32(X86_EFLAGS) & 1; }
  // A byte of the page frame as the guest sees it.
  uint8_t Frame(uint32_t Offset) { return m->ReadByte(tMemory_PCXT::EMSFrame + Offset); }
  void PutText(uint32_t Linear, const char* T) { std::memcpy(m->RAM + Linear, T, std::strlen(T) + 1); }
  // XMS through its entry, as the F1 7Fh trap calls it.
  uint16_t Xms(tRegs In) {
    Load(In);
    EXPECT_TRUE(m->ServeXMS(*cpu));
    return R(X86_EAX);
  }
  uint8_t BL() const { return cpu->Regs.GetLo(X86_EBX); }
  // What nothing in a running machine does: the driver switched on.
  void EnableXMS(bool HMA = false) {
    m->SetHMASupport(HMA);
    m->XMSEnabled = true;
  }
};

TEST_F(PCMemoryServices, EMSFunctionsAndTheirStatus) {
  Start(1);
  struct tCase {
    const char* What;
    tRegs In;
    uint8_t Status;
    int BX = -1, DX = -1, AL = -1;
  };
  const tCase cases[] = {
      {"status", {.AX = 0x4000}, 0x00},
      {"page frame", {.AX = 0x4100}, 0x00, 0xD000},
      {"pages with 1 MB", {.AX = 0x4200}, 0x00, 64, 64},
      {"no pages", {.AX = 0x4300, .BX = 0}, 0x89},
      {"more than there are", {.AX = 0x4300, .BX = 65}, 0x88},
      {"ten pages", {.AX = 0x4300, .BX = 10}, 0x00, -1, 1},
      {"pages left", {.AX = 0x4200}, 0x00, 54, 64},
      {"another four", {.AX = 0x4300, .BX = 4}, 0x00, -1, 2},
      {"version", {.AX = 0x4600}, 0x00, -1, -1, 0x40},
      {"handles open", {.AX = 0x4B00}, 0x00, 2},
      {"pages of handle 1", {.AX = 0x4C00, .DX = 1}, 0x00, 10},
      {"pages of handle 0", {.AX = 0x4C00, .DX = 0}, 0x83},
      {"pages of a free handle", {.AX = 0x4C00, .DX = 3}, 0x83},
      {"map window 4", {.AX = 0x4404, .BX = 0, .DX = 1}, 0x8B},
      {"map the page past the end", {.AX = 0x4400, .BX = 10, .DX = 1}, 0x8A},
      {"map of handle 257", {.AX = 0x4400, .BX = 0, .DX = 257}, 0x83},
      {"map of handle 0", {.AX = 0x4400, .BX = 0, .DX = 0}, 0x83},
      {"map the last page", {.AX = 0x4403, .BX = 9, .DX = 1}, 0x00},
      {"free handle 300", {.AX = 0x4500, .DX = 300}, 0x83},
      {"map several, other AL", {.AX = 0x5001, .DX = 1}, 0x04},
      {"names, other AL", {.AX = 0x5302, .DX = 1}, 0x04},
      {"name of a free handle", {.AX = 0x5300, .DX = 5}, 0x83},
      {"map save, AL 2", {.AX = 0x4E02}, 0x04},
      {"not a function", {.AX = 0x4F00}, 0x04},
      {"nor this", {.AX = 0x3F00}, 0x04},
      {"free handle 2", {.AX = 0x4500, .DX = 2}, 0x00},
      {"free again", {.AX = 0x4500, .DX = 2}, 0x83},
      {"pages back", {.AX = 0x4200}, 0x00, 54, 64},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Ems(c.In), c.Status);
    if (c.BX >= 0) { EXPECT_EQ(R(X86_EBX), c.BX); }
    if (c.DX >= 0) { EXPECT_EQ(R(X86_EDX), c.DX); }
    if (c.AL >= 0) { EXPECT_EQ(cpu->Regs.GetLo(X86_EAX), c.AL); }
  }
  // Handle 1 holds the lowest pages in order; handle 2's are free again.
  ASSERT_EQ(m->EMSHandlePages[0].size(), 10u);
  for (uint16_t i = 0; i < 10; i++) EXPECT_EQ(m->EMSHandlePages[0][i], i);
  EXPECT_EQ(m->EMSPageBitmap[0], 0xFF);
  EXPECT_EQ(m->EMSPageBitmap[1], 0x03);
  EXPECT_EQ(Allocate(1), 2) << "the first free handle";
  EXPECT_EQ(m->EMSHandlePages[1][0], 10);

  // Without expanded memory nothing is served.
  Start(0);
  Load({.AX = 0x4000});
  EXPECT_FALSE(m->ServeEMS(*cpu));
  EXPECT_EQ(R(X86_EAX), 0x4000);
}

TEST_F(PCMemoryServices, EveryHandleTakenGives85h) {
  Start(4);
  for (int h = 1; h <= 256; h++) ASSERT_EQ(Allocate(1), h);
  EXPECT_EQ(Ems({.AX = 0x4300, .BX = 1}), 0x85);
  EXPECT_EQ(Ems({.AX = 0x4B00}), 0x00);
  EXPECT_EQ(R(X86_EBX), 256);
  // 4Dh lists all of them: number and page count.
  EXPECT_EQ(Ems({.AX = 0x4D00, .DI = 0x0000, .ES = 0x3000}), 0x00);
  EXPECT_EQ(Word(0x30000), 1);
  EXPECT_EQ(Word(0x30002), 1);
  EXPECT_EQ(Word(0x303FC), 256);
}

TEST_F(PCMemoryServices, WindowsShowTheirPagesAndKeepThemAcrossRemaps) {
  Start(1);
  const uint16_t a = Allocate(6), b = Allocate(2);
  // A pattern through window 0 into each of a's pages, one page at a time.
  for (uint16_t p = 0; p < 6; p++) {
    ASSERT_EQ(Map(0, p, a), 0x00);
    for (uint32_t i = 0; i < tMemory_PCXT::EMSPageSize; i += 0x1000) m->WriteByte(0xD0000 + i, uint8_t(p * 16 + i / 0x1000));
  }
  ASSERT_EQ(Map(1, 0, b), 0x00);
  m->WriteByte(0xD4000, 0xBB);
  // Every page kept its data, whichever window shows it.
  for (uint16_t p = 0; p < 6; p++) {
    const uint8_t w = uint8_t(p % 4);
    ASSERT_EQ(Map(w, p, a), 0x00);
    for (uint32_t i = 0; i < tMemory_PCXT::EMSPageSize; i += 0x1000)
      EXPECT_EQ(Frame(w * tMemory_PCXT::EMSPageSize + i), p * 16 + i / 0x1000) << "page " << p;
  }
  // Several at once with 50h: (logical page, window) pairs from DS:SI.
  const uint16_t pairs[] = {5, 0, 4, 3};
  for (int i = 0; i < 4; i++) m->RAM[0x20000 + 2 * i] = uint8_t(pairs[i]), m->RAM[0x20001 + 2 * i] = 0;
  EXPECT_EQ(Ems({.AX = 0x5000, .CX = 2, .DX = a, .SI = 0, .DS = 0x2000}), 0x00);
  EXPECT_EQ(Frame(0), 5 * 16);
  EXPECT_EQ(Frame(0xC000), 4 * 16);
  // An entry past the handle's pages stops the list there.
  const uint16_t bad[] = {1, 2, 9, 1, 0, 0};
  for (int i = 0; i < 6; i++) m->RAM[0x20000 + 2 * i] = uint8_t(bad[i]), m->RAM[0x20001 + 2 * i] = 0;
  EXPECT_EQ(Ems({.AX = 0x5000, .CX = 3, .DX = a, .SI = 0, .DS = 0x2000}), 0x8A);
  EXPECT_EQ(Frame(0x8000), 1 * 16);
  EXPECT_EQ(Frame(0x4000), 5 * 16) << "window 1 was not reached";
  m->RAM[0x20002] = 7;  // window 7
  EXPECT_EQ(Ems({.AX = 0x5000, .CX = 1, .DX = a, .SI = 0, .DS = 0x2000}), 0x8B);

  // A freed handle's page goes on showing where a window shows it.
  ASSERT_EQ(Map(1, 0, b), 0x00);
  ASSERT_EQ(Ems({.AX = 0x4500, .DX = b}), 0x00);
  EXPECT_EQ(Frame(0x4000), 0xBB);
}

TEST_F(PCMemoryServices, SavedMapComesBackWithoutWhatWasFreed) {
  Start(1);
  const uint16_t a = Allocate(4), b = Allocate(4);
  m->RAM[0xD8000] = 0x77;  // the RAM beneath window 2
  ASSERT_EQ(Map(0, 1, a), 0x00);
  ASSERT_EQ(Map(1, 3, a), 0x00);
  ASSERT_EQ(Map(2, 2, b), 0x00);
  m->WriteByte(0xD0000, 0xA1);
  m->WriteByte(0xD4000, 0xA3);
  m->WriteByte(0xD8000, 0xB2);
  ASSERT_EQ(Ems({.AX = 0x4700, .DX = a}), 0x00);
  ASSERT_EQ(Map(0, 0, b), 0x00);
  ASSERT_EQ(Map(1, 0, b), 0x00);
  ASSERT_EQ(Ems({.AX = 0x4500, .DX = b}), 0x00);
  ASSERT_EQ(Ems({.AX = 0x4800, .DX = a}), 0x00);
  EXPECT_EQ(Frame(0x0000), 0xA1);
  EXPECT_EQ(Frame(0x4000), 0xA3);
  EXPECT_EQ(Frame(0x8000), 0x77) << "the freed handle's window shows the RAM beneath";
  // The map reads back with that window empty: handle 0, page FFFFh.
  ASSERT_EQ(Ems({.AX = 0x4E00, .DI = 0x0100, .ES = 0x3000}), 0x00);
  const uint16_t expected[8] = {a, 1, a, 3, 0, 0xFFFF, 0, 0xFFFF};
  for (int i = 0; i < 8; i++) EXPECT_EQ(Word(0x30100 + 2 * i), expected[i]) << i;

  // 4E01h takes such a map back, and checks every entry before it changes a window.
  ASSERT_EQ(Map(0, 2, a), 0x00);
  ASSERT_EQ(Ems({.AX = 0x4E01, .SI = 0x0100, .DS = 0x3000}), 0x00);
  EXPECT_EQ(Frame(0x0000), 0xA1);
  EXPECT_EQ(m->EMSMap[3].Handle, -1);
  struct tGarbage {
    uint16_t Handle, Page;
    uint8_t Status;
  };
  for (tGarbage g : {tGarbage{0, 0, 0x83}, {b, 0, 0x83}, {300, 0, 0x83}, {0xFFFF, 0xFFFF, 0x83}, {a, 4, 0x8A},
                     {a, 0xFFFF, 0x8A}}) {
    const uint16_t map[8] = {a, 2, a, 2, a, 2, g.Handle, g.Page};
    for (int i = 0; i < 8; i++) m->RAM[0x30200 + 2 * i] = uint8_t(map[i]), m->RAM[0x30201 + 2 * i] = uint8_t(map[i] >> 8);
    EXPECT_EQ(Ems({.AX = 0x4E01, .SI = 0x0200, .DS = 0x3000}), g.Status) << g.Handle << ":" << g.Page;
    EXPECT_EQ(Frame(0x0000), 0xA1) << "no window changed";
  }
}

TEST_F(PCMemoryServices, StateWithAWindowOnAFreedHandleLoadsAsUnmapped) {
  Start(1);
  const uint16_t a = Allocate(2), b = Allocate(1);
  ASSERT_EQ(Map(0, 1, a), 0x00);
  ASSERT_EQ(Map(3, 0, b), 0x00);
  m->WriteByte(0xD0000, 0x5A);
  m->RAM[0xDC000] = 0x66;
  ASSERT_EQ(Ems({.AX = 0x4700}), 0x00);
  ASSERT_EQ(Ems({.AX = 0x4500, .DX = b}), 0x00);
  EXPECT_NE(Frame(0xC000), 0x66) << "still the freed page before the save";
  host::tStream s;
  ASSERT_TRUE(m->SaveState(s));
  s.Seek(0);
  ASSERT_TRUE(m->LoadState(s));
  EXPECT_EQ(Frame(0x0000), 0x5A);
  EXPECT_EQ(Frame(0xC000), 0x66);
  EXPECT_EQ(m->EMSMap[3].Handle, -1);
  // The saved map still names the freed handle; restoring it leaves that window empty too.
  ASSERT_EQ(Ems({.AX = 0x4800}), 0x00);
  EXPECT_EQ(Frame(0xC000), 0x66);
  EXPECT_EQ(m->EMSMap[3].Page, -1);
}

TEST_F(PCMemoryServices, RemappingDropsTheWindowsTranslatedCode) {
  Start(1);
  const uint16_t a = Allocate(2);
  // The core marks the pages whose code it holds; window 1's second KB is one of them.
  const uint32_t page = (0xD4000 >> 10) + 1;
  m->PageAttributes[page] |= 8;
  ASSERT_EQ(Map(1, 0, a), 0x00);
  ASSERT_EQ(pctest::SafeEntries.Invalidated.size(), 1024u);
  EXPECT_EQ(pctest::SafeEntries.Invalidated.front(), page * 1024);
  EXPECT_EQ(pctest::SafeEntries.Invalidated.back(), page * 1024 + 1023);
  pctest::SafeEntries.Invalidated.clear();
  ASSERT_EQ(Map(0, 1, a), 0x00);
  EXPECT_TRUE(pctest::SafeEntries.Invalidated.empty()) << "window 0 holds no translated code";
  struct tRemap {
    const char* What;
    tRegs In;
  };
  m->RAM[0x20000] = 1, m->RAM[0x20002] = 1;  // 50h: page 1 into window 1
  const uint16_t map[8] = {a, 0, a, 1, 0, 0xFFFF, 0, 0xFFFF};
  for (int i = 0; i < 8; i++) m->RAM[0x20100 + 2 * i] = uint8_t(map[i]), m->RAM[0x20101 + 2 * i] = uint8_t(map[i] >> 8);
  for (tRemap r : {tRemap{"44h", {.AX = 0x4401, .BX = 1, .DX = a}}, {"48h", {.AX = 0x4800}},
                   {"4E01h", {.AX = 0x4E01, .SI = 0x0100, .DS = 0x2000}},
                   {"50h", {.AX = 0x5000, .CX = 1, .DX = a, .SI = 0, .DS = 0x2000}}}) {
    pctest::SafeEntries.Invalidated.clear();
    EXPECT_EQ(Ems(r.In), 0x00) << r.What;
    EXPECT_EQ(pctest::SafeEntries.Invalidated.size(), 1024u) << r.What;
  }
  // A new size from the menu while the guest runs: the window shows the RAM beneath.
  pctest::SafeEntries.Invalidated.clear();
  m->SetEMSSize(2);
  EXPECT_EQ(pctest::SafeEntries.Invalidated.size(), 1024u) << "a new store";
  EXPECT_EQ(m->EMSWindowPage[1], -1);
}

TEST_F(PCMemoryServices, HandleNames) {
  Start(1);
  const uint16_t a = Allocate(1);
  PutText(0x40000, "SCRATCH!");
  ASSERT_EQ(Ems({.AX = 0x5301, .DX = a, .SI = 0, .DS = 0x4000}), 0x00);
  ASSERT_EQ(Ems({.AX = 0x5300, .DX = a, .DI = 0x10, .ES = 0x4000}), 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m->RAM + 0x40010), 8), "SCRATCH!");
}

TEST_F(PCMemoryServices, TheEMMXXXX0DeviceAnswersOnINT21h) {
  Start(2);
  struct tCase {
    const char* Name;
    bool Served;
  };
  for (tCase c : {tCase{"EMMXXXX0", true}, {"emmxxxx0", true}, {"EMMXXXX0.SYS", false}, {"EMMXXXX", false},
                  {"EMMXXXX00", false}, {"NUL", false}}) {
    PutText(0x21000, c.Name);
    for (uint16_t ah : {0x3D, 0x6C}) {
      Load({.AX = uint16_t(ah << 8), .DX = 0x0000, .SI = 0x0000, .DS = 0x2100});
      EXPECT_EQ(m->ServeEMSDevice(*cpu), c.Served) << c.Name;
      EXPECT_EQ(R(X86_EAX), c.Served ? 0xFABC : ah << 8) << c.Name;
      EXPECT_EQ(CF(), !c.Served);
    }
  }
  struct tRequest {
    uint16_t AX, BX;
    bool Served;
    int AX2, DX;
  };
  for (tRequest r : {tRequest{0x4400, 0xFABC, true, 0x4400, 0x0080}, {0x4407, 0xFABC, true, 0x44FF, -1},
                     {0x4400, 0x0005, false, 0x4400, -1}, {0x4402, 0xFABC, false, 0x4402, -1},
                     {0x3E00, 0xFABC, true, 0x3E00, -1}, {0x3E00, 0x0005, false, 0x3E00, -1},
                     {0x4C00, 0xFABC, false, 0x4C00, -1}}) {
    Load({.AX = r.AX, .BX = r.BX, .DX = 0x1234});
    EXPECT_EQ(m->ServeEMSDevice(*cpu), r.Served) << std::hex << r.AX;
    EXPECT_EQ(R(X86_EAX), r.AX2);
    if (r.DX >= 0) { EXPECT_EQ(R(X86_EDX), r.DX); }
    EXPECT_EQ(CF(), !r.Served);
  }
  Start(0);
  PutText(0x21000, "EMMXXXX0");
  Load({.AX = 0x3D00, .DS = 0x2100});
  EXPECT_FALSE(m->ServeEMSDevice(*cpu)) << "no expanded memory, no device";
}

// XMS ---------------------------------------------------------------------------------------

TEST_F(PCMemoryServices, XMSAnswersOnlyWhenSwitchedOnOnAnAT) {
  Start(0, 4, 5);  // an XT
  EnableXMS();
  Load({.AX = 0x4300});
  EXPECT_FALSE(m->DetectXMS(*cpu));
  Load({.AX = 0x0000});
  EXPECT_FALSE(m->ServeXMS(*cpu));
  EXPECT_EQ(R(X86_EAX), 0);

  Start(0, 4);
  Load({.AX = 0x4300});
  EXPECT_FALSE(m->DetectXMS(*cpu)) << "nothing switches the driver on";
  EnableXMS();
  Load({.AX = 0x4300});
  EXPECT_TRUE(m->DetectXMS(*cpu));
  EXPECT_EQ(cpu->Regs.GetLo(X86_EAX), 0x80);
  Load({.AX = 0x4310, .BX = 0x1111});
  EXPECT_TRUE(m->DetectXMS(*cpu));
  EXPECT_EQ(cpu->Regs.Seg[SEG_ES].Selector, 0xF09F);
  EXPECT_EQ(cpu->Regs.Seg[SEG_ES].Base, 0xF09F0u);
  EXPECT_EQ(R(X86_EBX), 0);
  for (uint16_t ax : {0x4301, 0x4400}) {
    Load({.AX = ax});
    EXPECT_FALSE(m->DetectXMS(*cpu));
  }
  EXPECT_EQ(Xms({.AX = 0x0000}), 0x0200);
  EXPECT_EQ(R(X86_EBX), 0x0200);
  EXPECT_EQ(R(X86_EDX), 0);
}

TEST_F(PCMemoryServices, XMSAllocateLockFreeAndTheHMA) {
  Start(0, 1);
  EnableXMS();
  struct tCase {
    const char* What;
    tRegs In;
    uint16_t AX;
    uint8_t BL;
    int DX = -1, BX = -1;
  };
  const tCase cases[] = {
      {"free memory", {.AX = 0x0800}, 1024, 0, 1024},
      {"too much", {.AX = 0x0900, .DX = 1025}, 0, 0xA0},
      {"100 KB", {.AX = 0x0900, .DX = 100}, 1, 0, 1},
      {"200 KB", {.AX = 0x0900, .DX = 200}, 1, 0, 2},
      {"lock 2", {.AX = 0x0C00, .DX = 2}, 1, 0xFF, 0x0012, 0x9000},
      {"unlock 1", {.AX = 0x0D00, .DX = 1}, 1, 0xFF, 0x0011, 0x0000},
      {"free 1", {.AX = 0x0A00, .DX = 1}, 1, 0},
      {"free 1 again", {.AX = 0x0A00, .DX = 1}, 0, 0xA2},
      {"free 0", {.AX = 0x0A00, .DX = 0}, 0, 0xA2},
      {"free 128", {.AX = 0x0A00, .DX = 128}, 0, 0xA2},
      {"lock a free handle", {.AX = 0x0C00, .DX = 1}, 0, 0xA2},
      {"largest block", {.AX = 0x0800}, 724, 0, 1024},
      {"50 KB in the first hole", {.AX = 0x0900, .DX = 50}, 1, 0, 1},
      {"lock it", {.AX = 0x0C00, .DX = 1}, 1, 0xFF, 0x0011, 0x0000},
      {"150 KB past the second handle", {.AX = 0x0900, .DX = 150}, 1, 0, 3},
      {"lock that", {.AX = 0x0C00, .DX = 3}, 1, 0xFF, 0x0015, 0xB000},
      {"HMA", {.AX = 0x0100, .DX = 0xFFFF}, 0, 0x90},
      {"release the HMA", {.AX = 0x0200}, 0, 0x90},
      {"upper memory", {.AX = 0x1000}, 0, 0xB1},
      {"no such function", {.AX = 0x1100}, 0, 0x80},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    cpu->Regs.Set16(X86_EBX, 0xFFFF);
    EXPECT_EQ(Xms(c.In), c.AX);
    if (c.BL != 0xFF) { EXPECT_EQ(BL(), c.BL); }
    if (c.DX >= 0) { EXPECT_EQ(R(X86_EDX), c.DX); }
    if (c.BX >= 0) { EXPECT_EQ(R(X86_EBX), c.BX); }
  }
  EXPECT_EQ(m->XMSFreeKB, 1024 - 200 - 50 - 150);
  EXPECT_EQ(m->XMSFreeHandles, 124);
  EXPECT_EQ(m->GetXMSHandleAddress(2), 0x110000 + 100 * 1024);
  for (int32_t h : {0, 4, 127, 128, -1}) EXPECT_EQ(m->GetXMSHandleAddress(h), -1) << h;

  EnableXMS(true);
  EXPECT_EQ(Xms({.AX = 0x0000}), 0x0200);
  EXPECT_EQ(R(X86_EDX), 1);
  EXPECT_EQ(Xms({.AX = 0x0200}), 0);
  EXPECT_EQ(BL(), 0x93);
  EXPECT_EQ(Xms({.AX = 0x0100, .DX = 0xFFFF}), 1);
  EXPECT_EQ(Xms({.AX = 0x0100, .DX = 0x0100}), 0);
  EXPECT_EQ(BL(), 0x91);
  EXPECT_EQ(Xms({.AX = 0x0200}), 1);
  EXPECT_EQ(m->HMAOwner, 0);
}

TEST_F(PCMemoryServices, XMSHandlesRunOutAfter127) {
  Start(0, 1);
  EnableXMS();
  for (int h = 1; h <= 127; h++) ASSERT_EQ(Xms({.AX = 0x0900, .DX = 1}), 1);
  EXPECT_EQ(Xms({.AX = 0x0900, .DX = 1}), 0);
  EXPECT_EQ(BL(), 0xA1);
}

TEST_F(PCMemoryServices, XMSFreeMemoryAt64MBSaturates) {
  Start(0, 64);
  EnableXMS();
  EXPECT_EQ(m->XMSFreeKB, 0xFFFF);
  EXPECT_EQ(Xms({.AX = 0x0800}), 0xFFFF);
  EXPECT_EQ(R(X86_EDX), 0xFFFF);
  // All but the last KB in one block, then the last one: the field under the true count.
  EXPECT_EQ(Xms({.AX = 0x0900, .DX = 0xFFFF}), 1);
  EXPECT_EQ(m->XMSFreeKB, 1);
  EXPECT_EQ(Xms({.AX = 0x0900, .DX = 1}), 1);
  EXPECT_EQ(m->XMSFreeKB, 0);
  EXPECT_EQ(Xms({.AX = 0x0800}), 0);
  EXPECT_EQ(Xms({.AX = 0x0A00, .DX = 1}), 1);
  EXPECT_EQ(m->XMSFreeKB, 0xFFFF);
  // A state record holds the saturated field and loads back.
  host::tStream s;
  ASSERT_TRUE(m->SaveState(s));
  s.Seek(0);
  EXPECT_TRUE(m->LoadState(s));
}

TEST_F(PCMemoryServices, XMSMoveStaysInsideItsHandlesAndDropsTranslatedCode) {
  Start(0, 1);
  EnableXMS();
  ASSERT_EQ(Xms({.AX = 0x0900, .DX = 4}), 1);  // handle 1: 4 KB at 110000h
  ASSERT_EQ(Xms({.AX = 0x0900, .DX = 2}), 1);  // handle 2 behind it
  for (uint32_t i = 0; i < 16; i++) m->RAM[0x50000 + i] = uint8_t(0xC0 + i);
  // The move structure at 2000:0000.
  auto move = [&](uint32_t Length, uint16_t SrcHandle, uint32_t SrcOffset, uint16_t DstHandle, uint32_t DstOffset) {
    uint8_t* p = m->RAM + 0x20000;
    auto put = [&](int At, uint32_t V, int N) {
      for (int i = 0; i < N; i++) p[At + i] = uint8_t(V >> (8 * i));
    };
    put(0, Length, 4);
    put(4, SrcHandle, 2);
    put(6, SrcOffset, 4);
    put(10, DstHandle, 2);
    put(12, DstOffset, 4);
    return Xms({.AX = 0x0B00, .SI = 0, .DS = 0x2000});
  };
  // Conventional 5000:0000 into handle 1 at 4090 (the end of its last KB but six).
  m->PageAttributes[(0x110000 + 4090) >> 10] |= 8;
  EXPECT_EQ(move(6, 0, 0x50000000, 1, 4090), 1);
  EXPECT_EQ(m->RAM[0x110000 + 4090], 0xC0);
  EXPECT_EQ(m->RAM[0x110000 + 4095], 0xC5);
  EXPECT_EQ(pctest::SafeEntries.Invalidated.size(), 6u) << "the destination's translated code goes";
  EXPECT_EQ(pctest::SafeEntries.Invalidated.front(), 0x110000u + 4090);
  // Back into conventional memory at 6000:0010.
  EXPECT_EQ(move(6, 1, 4090, 0, 0x60000010), 1);
  EXPECT_EQ(m->RAM[0x60010], 0xC0);
  EXPECT_EQ(m->RAM[0x60015], 0xC5);
  struct tBad {
    const char* What;
    uint32_t Length;
    uint16_t SrcHandle;
    uint32_t SrcOffset;
    uint16_t DstHandle;
    uint32_t DstOffset;
    uint8_t BL;
  };
  for (tBad b : {tBad{"source handle free", 1, 3, 0, 1, 0, 0xA3}, {"source handle 200", 1, 200, 0, 1, 0, 0xA3},
                 {"destination handle free", 1, 1, 0, 9, 0, 0xA5},
                 {"past the source's end", 7, 1, 4090, 0, 0x50000000, 0xA4},
                 {"into the next handle", 7, 0, 0x50000000, 1, 4090, 0xA6},
                 {"offset far out", 1, 2, 0xFFFFFFFF, 1, 0, 0xA4},
                 {"conventional past RAM", 0x200000, 0, 0x50000000, 1, 0, 0xA7}}) {
    const uint8_t next = m->RAM[0x110000 + 4096];
    EXPECT_EQ(move(b.Length, b.SrcHandle, b.SrcOffset, b.DstHandle, b.DstOffset), 0) << b.What;
    EXPECT_EQ(BL(), b.BL) << b.What;
    EXPECT_EQ(m->RAM[0x110000 + 4096], next) << "handle 2 is untouched";
  }
}

TEST_F(PCMemoryServices, XMSTurnsA20OnAndOffThroughTheKeyboardController) {
  Start(0, 1);
  EnableXMS();
  for (uint16_t ax : {0x0300, 0x0500}) {
    cpu->AddressMask = 0xFFEFFFFF;
    EXPECT_EQ(Xms({.AX = ax}), 1);
    EXPECT_EQ(BL(), 0);
    EXPECT_EQ(cpu->AddressMask & 0x100000, 0x100000u);
    EXPECT_EQ(Xms({.AX = 0x0700}), 1);
  }
  for (uint16_t ax : {0x0400, 0x0600}) {
    cpu->AddressMask = 0xFFFFFFFF;
    EXPECT_EQ(Xms({.AX = ax}), 1);
    EXPECT_EQ(cpu->AddressMask & 0x100000, 0u);
    EXPECT_EQ(Xms({.AX = 0x0700}), 0);
    EXPECT_EQ(BL(), 0);
  }
}

TEST_F(PCMemoryServices, TheInterruptHookReachesTheServices) {
  Start(1);
  int32_t cycles = 0;
  bool repeat = false;
  auto hook = [&](uint8_t Vector, bool Trap, tRegs In) {
    Load(In);
    return m->InterruptHook(cpu, Vector, cycles, &repeat, Trap);
  };
  // INT 67h, as an instruction and through the stub's trap.
  EXPECT_TRUE(hook(0x67, false, {.AX = 0x4600}));
  EXPECT_EQ(R(X86_EAX), 0x0040);
  EXPECT_TRUE(hook(0x67, true, {.AX = 0x4200}));
  EXPECT_EQ(R(X86_EDX), 64);
  PutText(0x21000, "EMMXXXX0");
  EXPECT_TRUE(hook(0x21, false, {.AX = 0x3D00, .DS = 0x2100}));
  EXPECT_EQ(R(X86_EAX), 0xFABC);
  EXPECT_FALSE(hook(0x21, false, {.AX = 0x3000})) << "DOS's own calls go on to DOS";
  EXPECT_FALSE(hook(0x2F, false, {.AX = 0x4300})) << "no XMS driver";
  EnableXMS();
  EXPECT_TRUE(hook(0x2F, false, {.AX = 0x4300}));
  EXPECT_TRUE(hook(0x7F, true, {.AX = 0x0800}));
  EXPECT_EQ(R(X86_EDX), 1024);
  // The mouse driver on its trap, only with the mouse on.
  EXPECT_TRUE(hook(0x33, true, {.AX = 0x0000}));
  EXPECT_EQ(R(X86_EAX), 0x0000);
  m->MouseSupport = true;
  EXPECT_TRUE(hook(0x33, true, {.AX = 0x0000}));
  EXPECT_EQ(R(X86_EAX), 0xFFFF);
  // Without expanded memory an INT 67h instruction goes through the guest's vector.
  Start(0);
  EXPECT_FALSE(hook(0x67, false, {.AX = 0x4000}));
  EXPECT_FALSE(hook(0x21, false, {.AX = 0x3D00, .DS = 0x2100}));
}

}  // namespace
