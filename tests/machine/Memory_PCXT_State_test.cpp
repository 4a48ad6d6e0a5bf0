// The PC model's state record: its layout field by field, save -> load -> save byte for byte
// for every PC type with expanded memory mapped and the mouse fields set, every truncation,
// and a table of damaged fields that the run loop's load refuses while the machine runs on
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PCMachine.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "host/Stream.h"
#include "machine/Common.h"
#include "machine/KBD_I8042.h"
#include "machine/PCBios.h"
#include "machine/PIC_I8259A.h"
#include "machine/Texts.h"
#include "video/VID.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where the fields of a PC record lie, found from the model that wrote it. Offsets count from
// the record's start.
struct tLayout {
  size_t Korvet = 0;  // length of the Korvet model's part
  size_t VideoKind = 0, KorvetEnd = 0;
  size_t Pages = 0, PageCount = 0;
  size_t EMSSize = 0, EMSStore = 0, Map = 0, SavedMap = 0, Marker = 0, Lists = 0, EMSFree = 0;
  size_t XMSFree = 0, Owner = 0, Mouse = 0, KBD = 0, End = 0;

  explicit tLayout(tMemory_PCXT& M) {
    host::tStream k;
    M.tMemory_Korvet64Kb::SaveState(k);
    Korvet = k.Size();
    KorvetEnd = Korvet - 1;
    host::tStream adapter;
    M.VideoAdapter->SaveState(adapter);
    VideoKind = KorvetEnd - 3 - adapter.Size() - 1;
    const size_t p = Korvet;
    PageCount = M.PageAttributeCount();
    Pages = p + 327;
    EMSSize = Pages + PageCount;
    EMSStore = EMSSize + 2;
    Map = EMSStore + M.EMSStore.size();
    SavedMap = Map + 32;
    Marker = SavedMap + 32;
    Lists = Marker + 1;
    size_t at = Lists;
    for (const auto& list : M.EMSHandlePages) at += 2 + 2 * list.size();
    EMSFree = at;
    XMSFree = EMSFree + 4 + 8192 + 2048;
    Owner = XMSFree + 4 + 127;
    Mouse = Owner + M.XMSOwner.size() + 2;
    KBD = Mouse + 123;
    End = KBD + tKBD_I8042::StateRecordSize;
  }
};

Bytes Record(tMemory& M) {
  host::tStream s;
  EXPECT_TRUE(M.SaveState(s));
  return s.Bytes();
}

void PutU16(Bytes& B, size_t At, uint16_t V) {
  B[At] = uint8_t(V);
  B[At + 1] = uint8_t(V >> 8);
}
void PutI32(Bytes& B, size_t At, int32_t V) {
  for (int i = 0; i < 4; i++) B[At + size_t(i)] = uint8_t(uint32_t(V) >> (8 * i));
}

class PCState : public pctest::tPCTest {
protected:
  testsupport::TempDir dir;
  std::string oldFolder;

  void SetUp() override {
    tPCTest::SetUp();
    oldFolder = ProgramFolder;
    ProgramFolder = dir.str() + "/";
  }
  void TearDown() override {
    ProgramFolder = oldFolder;
    tPCTest::TearDown();
  }

  // A machine with something in every part of the record: extended memory and EMS pages
  // written, a handle with pages mapped and saved, XMS owners, the mouse fields, the
  // controllers' registers.
  void Fill() {
    for (uint32_t a = 0x100000; a < uint32_t(m->RAMSize); a += 4093) m->WriteByte(a, uint8_t(a >> 12));
    m->EMSHandlePages[0] = {4, 5, 6};
    m->EMSHandlePages[7] = {9};
    std::memcpy(m->EMSHandleNames[0], "GAMEDATA", 8);
    m->EMSPageBitmap[0] = 0x70;
    m->EMSPageBitmap[1] = 0x02;
    m->EMSFreeHandles = 254;
    m->EMSFreePages = uint16_t(m->EMSSize * 64 - 4);
    m->EMSMap[1] = {0, 2};
    m->EMSMap[3] = {7, 0};
    m->EMSSavedMap[0] = {0, 1};
    m->EMSWindowPage[1] = 6;
    m->EMSWindowPage[3] = 9;
    m->WriteByte(0xD4000 + 17, 0xE5);
    m->WriteByte(0xDC000 + 3, 0xE9);
    m->XMSHandleUsed[2] = 1;
    m->XMSOwner[10] = 3;
    m->XMSFreeHandles = 126;
    m->HMAOwner = 0xFFFF;
    m->MouseEventMask = 0x1F;
    m->MouseEvents = 0x06;
    m->MouseHandlerSeg = 0x1234;
    m->MouseHandlerOfs = 0x5678;
    m->MouseButtons = 2;
    m->MouseMickeys = {8, 16};
    m->MouseScale = {2, 1};
    m->MouseLimits = {4, 8, 630, 190};
    m->MouseAutoScale = false;
    m->MousePressPos[1] = {100, 50};
    m->MousePressCount[1] = 3;
    m->MouseReleasePos[2] = {7, 9};
    m->MouseReleaseCount[0] = 2;
    m->MouseLastReadPos = {11, 12};
    m->MousePos = {300, 150};
    m->PortShadow[0x61] = 0x03;
    m->PortShadow[0x70] = 0x14;
    m->LastDiskStatus = 0x80;
    m->SlavePIC->IMR = 0x9D;
    if (m->IsATClass) {
      Out(0x64, 0xD1);
      Out(0x60, 0xDF);
      Out(0x64, 0xAA);
    }
  }
};

TEST_F(PCState, RecordLayout) {
  Make(9);
  PowerUp(3, 2, true);
  Fill();
  m->PageAttributes[5] |= 8;  // translated code there
  const Bytes r = Record(*m);
  const tLayout L(*m);
  ASSERT_EQ(r.size(), L.End);
  EXPECT_EQ(r[L.Pages + 5], PAGE_RAM) << "only the kinds are stored";
  EXPECT_EQ(r[L.KorvetEnd], 0x55);
  EXPECT_EQ(r[L.VideoKind], 3);
  EXPECT_EQ(r[0] | r[1] << 8 | r[2] << 16, 0x310000) << "the RAM image leads";
  EXPECT_EQ(r[L.Korvet + 0x61], 0x03);
  EXPECT_EQ(r[L.Korvet + 320], 0x80);
  EXPECT_EQ(r[L.Korvet + 321], 1);
  EXPECT_EQ(r[L.Korvet + 322], 3);
  EXPECT_EQ(size_t(r[L.Pages - 4] | r[L.Pages - 3] << 8), L.PageCount);
  EXPECT_EQ(r[L.Pages + 700], PAGE_VIDEO);
  EXPECT_EQ(r[L.EMSSize], 3);
  EXPECT_EQ(r[L.EMSSize + 1], 2);
  EXPECT_EQ(r[L.EMSStore + 6 * 0x4000 + 17], 0xE5);
  EXPECT_EQ(Bytes(r.begin() + long(L.Map) + 8, r.begin() + long(L.Map) + 16), (Bytes{0, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(Bytes(r.begin() + long(L.Map), r.begin() + long(L.Map) + 8), Bytes(8, 0xFF));
  EXPECT_EQ(r[L.Marker], 0x55);
  EXPECT_EQ(Bytes(r.begin() + long(L.Lists), r.begin() + long(L.Lists) + 8), (Bytes{3, 0, 4, 0, 5, 0, 6, 0}));
  EXPECT_EQ(r[L.EMSFree], 254);
  EXPECT_EQ(r[L.XMSFree], 126);
  EXPECT_EQ(r[L.XMSFree + 4 + 2], 1);
  EXPECT_EQ(r[L.Owner + 10], 3);
  // The mouse: mask, events, handler segment, the handler offset twice, buttons, HMA, mouse.
  EXPECT_EQ(Bytes(r.begin() + long(L.Mouse), r.begin() + long(L.Mouse) + 13),
            (Bytes{0x1F, 0, 0x06, 0, 0x34, 0x12, 0x78, 0x56, 0x78, 0x56, 2, 1, 1}));
  EXPECT_EQ(r[L.Mouse + 21], 2);   // scale x
  EXPECT_EQ(r[L.Mouse + 45], 0);   // automatic scale
  EXPECT_EQ(r[L.Mouse + 115], 44); // position x, low byte of 300
  EXPECT_EQ(Bytes(r.begin() + long(L.KBD), r.begin() + long(L.KBD) + 16),
            Bytes(tKBD_I8042::StateSignature, tKBD_I8042::StateSignature + 16));
}

TEST_F(PCState, SaveLoadSaveIsByteIdenticalForEveryType) {
  struct tCase {
    uint8_t Type, Video;
  };
  for (tCase c : {tCase{5, 1}, {6, 2}, {8, 4}, {9, 3}, {10, 3}}) {
    const uint8_t type = c.Type;
    SCOPED_TRACE(int(type));
    Make(type);
    PowerUp(2, type == 5 ? 1 : 4, true, c.Video);
    Fill();
    const Bytes first = Record(*m);
    // Into a machine of the same type with other memory settings.
    Make(type);
    PowerUp(0, 16, false, c.Video);
    uint8_t* ram = m->RAM;
    uint8_t* pages = m->PageAttributes;
    host::tStream in(first);
    ASSERT_TRUE(m->LoadState(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Record(*m), first);
    EXPECT_EQ(m->RAM, ram);
    EXPECT_EQ(m->PageAttributes, pages);
    EXPECT_EQ(m->XMSSize, type == 5 ? 1 : 4);
    EXPECT_EQ(m->EMSSize, 2);
    EXPECT_EQ(m->ReadByte(0xD4000 + 17), 0xE5) << "the mapped windows show their pages again";
    EXPECT_EQ(m->ReadByte(0xDC000 + 3), 0xE9);
    EXPECT_EQ(m->EMSWindowPage[0], -1);
    EXPECT_EQ(m->MouseHandlerOfs, 0x5678);
    EXPECT_TRUE(m->MouseSupport);
    EXPECT_EQ(m->IsATClass, type != 5);
    EXPECT_EQ(m->KBD->GetA20(), type != 5);
    EXPECT_EQ(m->ROMFont8x8, m->RAM + pcbios::StoredFont);
    EXPECT_EQ(m->GetVideoKind(), c.Video);
    EXPECT_EQ(m->GetVideoBIOSKind(), c.Video) << "the video BIOS is made again from its kind";
  }
}

TEST_F(PCState, AWindowOnAFreedHandleShowsTheRAMAfterALoad) {
  Make(9);
  PowerUp(1, 1);
  m->EMSMap[2] = {5, 3};  // handle 6 was freed while the window showed its page
  const Bytes r = Record(*m);
  const tLayout at(*m);
  Make(9);
  PowerUp(1, 1);
  host::tStream in(r);
  ASSERT_TRUE(m->LoadState(in));
  EXPECT_EQ(m->EMSWindowPage[2], -1);
  EXPECT_EQ(m->EMSMap[2].Handle, -1) << "the window reads back as empty";
  EXPECT_EQ(m->EMSMap[2].Page, -1);
  // The same record but for that entry.
  Bytes expected = r;
  PutI32(expected, at.Map + 16, -1);
  PutI32(expected, at.Map + 20, -1);
  EXPECT_EQ(Record(*m), expected);
}

// Every truncation fails. A cut inside a long run of equal bytes (the RAM image, the pages and
// stores) fails at the same read as any other cut of that run, so only its ends are tried.
TEST_F(PCState, EveryTruncationFails) {
  Make(6);
  PowerUp(1, 1, true);
  Fill();
  const Bytes r = Record(*m);
  const size_t ramEnd = 4 + size_t(m->RAMSize);
  std::vector<size_t> cuts;
  for (size_t n = 0; n < r.size();) {
    size_t run = n;
    while (run < r.size() && r[run] == r[n]) run++;
    if (n >= 4 + 32 && n < ramEnd - 32) {
      n = ramEnd - 32;  // the RAM image is one read
      continue;
    }
    if (run - n > 64) {
      for (size_t i = n; i < n + 32; i++) cuts.push_back(i);
      for (size_t i = run - 32; i < run; i++) cuts.push_back(i);
    } else {
      for (size_t i = n; i < run; i++) cuts.push_back(i);
    }
    n = run;
  }
  ASSERT_GT(cuts.size(), 1000u);
  for (size_t n : cuts) {
    host::tStream in(Bytes(r.begin(), r.begin() + long(n)));
    ASSERT_FALSE(m->LoadState(in)) << "cut at " << n << " of " << r.size();
  }
  host::tStream whole(r);
  EXPECT_TRUE(m->LoadState(whole));
}

// Damaged files loaded through the run loop: each is refused with the message, and the
// machine runs on as it was.
TEST_F(PCState, DamagedFilesFailAndLeaveTheMachineAsItWas) {
  Make(9);
  m->SetVideoKind(3);
  flags.EMMSize = 3;
  flags.RAMSize = 2;
  flags.MouseSupport = true;
  // A run that fills the machine and saves it at its third frame end.
  ui.Pumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) Fill();
    if (p == 3) pc->SetRequest(0, true);
    if (p == 4) pc->Stop();
  };
  pc->RunSync(nullptr, 9, false);
  Bytes good;
  ASSERT_TRUE(host::ReadWholeFile(pc->StateFileName(), good));
  const size_t model = 1 + 20 + 12 + 1;  // processor kind, core block, machine type
  const tLayout L(*m);
  ASSERT_EQ(good.size(), model + L.End + 60) << "the record as laid out, then the loop's trailer";

  struct tCase {
    const char* What;
    std::function<void(Bytes&)> Damage;
  };
  const size_t P = model + L.Korvet;
  std::vector<tCase> cases = {
      {"RAM length of no extended memory", [&](Bytes& f) { PutI32(f, model, 0x110000); }},
      {"RAM length past the largest", [&](Bytes& f) { PutI32(f, model, 0x4210000); }},
      {"RAM length of half a megabyte more", [&](Bytes& f) { PutI32(f, model, 0x318000); }},
      {"negative RAM length", [&](Bytes& f) { PutI32(f, model, -1); }},
      {"the kind of another adapter than the record's", [&](Bytes& f) { f[model + L.VideoKind] = 1; }},
      {"no adapter kind", [&](Bytes& f) { f[model + L.VideoKind] = 9; }},
      {"the Korvet part's end byte", [&](Bytes& f) { f[model + L.KorvetEnd] = 0x54; }},
      {"the second interrupt controller's signature", [&](Bytes& f) { f[P + 256] ^= 1; }},
      {"the second interrupt controller's priority", [&](Bytes& f) { f[P + 256 + 17 + 4] = 8; }},
      {"page kinds one short", [&](Bytes& f) { PutI32(f, P + 323, int32_t(L.PageCount - 1)); }},
      {"page kinds one more", [&](Bytes& f) { PutI32(f, P + 323, int32_t(L.PageCount + 1)); }},
      {"page kinds negative", [&](Bytes& f) { PutI32(f, P + 323, -16); }},
      {"page kinds huge", [&](Bytes& f) { PutI32(f, P + 323, 0x7FFFFFFF); }},
      {"extended memory other than the RAM's", [&](Bytes& f) { f[model + L.EMSSize + 1] = 3; }},
      {"no extended memory", [&](Bytes& f) { f[model + L.EMSSize + 1] = 0; }},
      {"extended memory past the largest", [&](Bytes& f) { f[model + L.EMSSize + 1] = 65; }},
      {"expanded memory past the largest", [&](Bytes& f) { f[model + L.EMSSize] = 8; }},
      {"a mapped handle past the last", [&](Bytes& f) { PutI32(f, model + L.Map + 8, 256); }},
      {"a mapped page past any handle's", [&](Bytes& f) { PutI32(f, model + L.Map + 12, 3 * 64); }},
      {"a saved handle past the last", [&](Bytes& f) { PutI32(f, model + L.SavedMap + 16, 1000); }},
      {"the EMS marker", [&](Bytes& f) { f[model + L.Marker] = 0x54; }},
      {"a physical page past the store", [&](Bytes& f) { PutU16(f, model + L.Lists + 2, 3 * 64); }},
      {"more pages owned than there are", [&](Bytes& f) { PutU16(f, model + L.Lists + 8, 190); }},
      {"free handles past 256", [&](Bytes& f) { PutU16(f, model + L.EMSFree, 257); }},
      {"free pages past the store", [&](Bytes& f) { PutU16(f, model + L.EMSFree + 2, 3 * 64 + 1); }},
      {"free XMS handles past 127", [&](Bytes& f) { PutU16(f, model + L.XMSFree, 128); }},
      {"free XMS memory past what there is", [&](Bytes& f) { PutU16(f, model + L.XMSFree + 2, 2049); }},
      {"a mouse scale of 0", [&](Bytes& f) { PutI32(f, model + L.Mouse + 21, 0); }},
      {"a mouse scale of 9", [&](Bytes& f) { PutI32(f, model + L.Mouse + 25, 9); }},
      {"the keyboard controller's signature", [&](Bytes& f) { f[model + L.KBD + 3] ^= 0x40; }},
      {"the keyboard controller's queue count", [&](Bytes& f) { f[model + L.KBD + 21] = 5; }},
      {"the keyboard controller's line", [&](Bytes& f) { f[model + L.KBD + 26] = 9; }},
  };
  // Cut short at every field of the PC part.
  for (size_t n : {P, P + 256, P + 300, P + 322, P + 325, P + 327, model + L.EMSSize, model + L.EMSStore + 5,
                   model + L.Map + 3, model + L.Marker, model + L.Lists + 1, model + L.EMSFree + 3,
                   model + L.XMSFree + 1, model + L.Owner + 7, model + L.Mouse + 9, model + L.Mouse + 100,
                   model + L.KBD + 20, model + L.End - 1})
    cases.push_back({"truncated", [n](Bytes& f) { f.resize(n); }});

  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes bad = good;
    c.Damage(bad);
    ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), bad.data(), bad.size()));
    Bytes before;
    uint32_t maskBefore = 0;
    int64_t cyclesBefore = 0;
    ui.Messages.clear();
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 2) {
        pc->Pause();
        before = Record(*pc->GetMachine());
        maskBefore = cpu->AddressMask;
        cyclesBefore = cpu->TotalCycles;
        pc->SetRequest(1, true);
      }
      if (p == 4) {
        EXPECT_EQ(ui.Messages, std::vector<std::string>{msgErrorWhileLoading + "!"});
        EXPECT_TRUE(pc->Paused);
        {
          Bytes after = Record(*pc->GetMachine());
          auto d = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
          EXPECT_TRUE(after == before) << "the machine is as it was; first difference at " << (d.first - before.begin())
                                       << " of " << before.size() << "/" << after.size();
        }
        EXPECT_EQ(cpu->AddressMask, maskBefore);
        EXPECT_EQ(cpu->TotalCycles, cyclesBefore);
        EXPECT_EQ(cpu->RAM, m->RAM);
        EXPECT_EQ(cpu->PageKinds, m->PageAttributes);
        pc->Resume();
      }
      if (p == 6) pc->Stop();
    };
    pc->RunSync(nullptr, 9, false);
    EXPECT_EQ(ui.Pumps, 6);
  }
  // The good file loads.
  ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), good.data(), good.size()));
  ui.Messages.clear();
  ui.Pumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) pc->SetRequest(1, true);
    if (p == 3) pc->Stop();
  };
  pc->RunSync(nullptr, 9, false);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(m->MouseHandlerOfs, 0x5678);
}

// The real translating core's block in front of the model's record: a file saved, loaded and
// saved again while paused holds the same machine, for each of its kinds.
TEST_F(PCState, TheWholeFileWithTheTranslatingCoreRoundTrips) {
  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_486, CPUKIND_X86_P5}) {
    SCOPED_TRACE(int(kind));
    pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->SleepInWaits = false;
    pc->Synchronise = false;
    pc->SetCPUKind(kind);
    pc->SetMachineType(9);
    m = dynamic_cast<tMemory_PCXT*>(pc->GetMachine());
    ASSERT_NE(m, nullptr);
    flags.EMMSize = 1;
    flags.RAMSize = 2;
    flags.MouseSupport = true;
    Bytes first, second;
    ui.Messages.clear();
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 1) Fill();
      if (p == 2) {
        pc->Pause();
        pc->SetRequest(0, true);
      }
      if (p == 3) {
        ASSERT_TRUE(host::ReadWholeFile(pc->StateFileName(), first));
        pc->SetRequest(1, true);
      }
      if (p == 4) pc->SetRequest(0, true);
      if (p == 5) {
        ASSERT_TRUE(host::ReadWholeFile(pc->StateFileName(), second));
        pc->Stop();
      }
    };
    pc->RunSync(nullptr, 9, false);
    EXPECT_TRUE(ui.Messages.empty()) << ui.Messages.front();
    ASSERT_GT(first.size(), 60u);
    ASSERT_EQ(first.size(), second.size());
    // The core restarts its clock at a load, by its own rule, and the loop gives the adapter a
    // slice rate of 0 then; the machine's record is otherwise the same.
    const size_t model = 1 + 20 + 4584 + 1;
    ASSERT_EQ(first[model - 1], 9);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 21, second.begin())) << "the kind and the block's header";
    const size_t syncFreq = model + tLayout(*m).VideoKind + 1 + 24;
    EXPECT_EQ(second[syncFreq], 0);
    std::fill(first.begin() + long(syncFreq), first.begin() + long(syncFreq) + 4, 0);
    const auto diff = std::mismatch(first.begin() + long(model), first.end() - 60, second.begin() + long(model));
    EXPECT_EQ(diff.first, first.end() - 60) << "first difference at " << (diff.first - first.begin());
    EXPECT_EQ(m->MouseHandlerOfs, 0x5678);
  }
}

// What the sanitizer build walks through: a reset, the memory settings, the whole page frame,
// and a state saved right after the machine's first start, which loads back.
TEST_F(PCState, FirstStartSaveAndTheMemoryWalk) {
  Make(9);
  m->Reset(false);
  m->SetEMSSize(4);
  m->SetXMSSize(16);
  uint32_t sum = 0;
  for (uint32_t a = 0xD0000; a < 0xE0000; a++) sum += m->ReadByte(a);
  EXPECT_EQ(sum, 0u);
  flags.EMMSize = 4;
  flags.RAMSize = 16;
  ui.Pumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) pc->SetRequest(0, true);
    if (p == 2) {
      for (uint32_t a = 0xD0000; a < 0xE0000; a++) sum += m->ReadByte(a);
      pc->SetRequest(1, true);
    }
    if (p == 4) pc->Stop();
  };
  pc->RunSync(nullptr, 9, false);
  EXPECT_TRUE(ui.Messages.empty());
  Bytes file;
  ASSERT_TRUE(host::ReadWholeFile(pc->StateFileName(), file));
  EXPECT_GT(file.size(), size_t(16 + 4) << 20);
  EXPECT_EQ(m->XMSSize, 16);
  EXPECT_EQ(m->EMSSize, 4);
}

}  // namespace
