// The state file: written and read by the run loop on request.
#include <gtest/gtest.h>

#include "ScriptUI.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "TestSupport.h"
#include "host/Clock.h"
#include "host/Files.h"
#include "host/Strings.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/TIMER_I8253.h"
#include "machine/Texts.h"
#include "machine/Memory_Korvet64Kb.h"
#include "video/plx/PlxBitmap.h"

namespace {

// In a saved file these bytes stand at 1 to 16, behind the processor kind at 0. The tests below
// flip byte 1, the 'F', to get a file of another core.
const uint8_t FakeSignature[16] = {'F', 'a', 'k', 'e', 'C', 'o', 'r', 'e', 1, 2, 3, 4, 5, 6, 7, 8};

// A core with a small saved block that writes a pattern into guest memory as it runs.
struct tStateCore : tCPURecord {
  uint8_t Regs[8] = {};
  std::vector<std::string> Log;
};
tStateCore Core;

void CoreInit(tCPURecord* c) {
  c->TotalCycles = 0;
  std::memset(Core.Regs, 0, 8);
}
// Everything written follows from TotalCycles, so a run leaves a traceable mark in RAM, screen and
// registers. At 50000 cycles it puts 0x50 at 0x70D4 and 'C' at 0x3F50 and counts up Regs[0]. A
// budget of zero or less still uses 4 cycles, so the count moves on.
void CoreRun(tCPURecord* c, int32_t Budget) {
  int32_t used = Budget > 0 ? Budget : 4;
  uint16_t a = uint16_t(0x4000 + (c->TotalCycles / 4) % 0x4000);
  c->Bus->WriteByte(c, a, uint8_t(c->TotalCycles));
  c->Bus->WriteByte(c, 0x3C00 + (c->TotalCycles % 1024), uint8_t('A' + c->TotalCycles % 26));
  Core.Regs[c->TotalCycles % 8]++;
  c->RunCycles = used;
  c->TotalCycles += used;
}
// Sixteen bytes: the cycle count in 0 to 7, lowest byte first, then Regs in 8 to 15. CoreLoad
// takes them apart in the same order, so the two must change together, as must the core block size
// in tLayout.
std::vector<uint8_t> CorePayload(tCPURecord* c) {
  std::vector<uint8_t> p(16);
  for (int i = 0; i < 8; i++) p[size_t(i)] = uint8_t(uint64_t(c->TotalCycles) >> (8 * i));
  std::memcpy(p.data() + 8, Core.Regs, 8);
  return p;
}
// Only a call with a buffer is logged. A call without one writes no state, and counting it would
// break the test that expects exactly one "save".
bool CoreSave(tCPURecord* c, void* Buffer, int32_t& Size) {
  if (Buffer) Core.Log.push_back("save");
  auto p = CorePayload(c);
  return WriteCPUStateBlock(FakeSignature, p.data(), int32_t(p.size()), Buffer, Size);
}
// The block is read into a local copy first, and the core changes only once the block has been
// accepted. A refused block therefore leaves the cycles and registers as they were, which the
// damaged-file test checks.
bool CoreLoad(tCPURecord* c, const void* Buffer, int32_t& Size) {
  if (Buffer) Core.Log.push_back("load");
  uint8_t p[16] = {};
  if (!ReadCPUStateBlock(FakeSignature, p, 16, Buffer, Size)) return false;
  int64_t t = 0;
  for (int i = 0; i < 8; i++) t |= int64_t(p[i]) << (8 * i);
  c->TotalCycles = t;
  std::memcpy(Core.Regs, p + 8, 8);
  return true;
}

using testsupport::tScriptUI;

std::vector<uint8_t> ModelRecord(tComputer_I8080_Korvet& pc) {
  host::tStream s;
  pc.GetMachine()->SaveState(s);
  return s.Bytes();
}

struct StateFixture : ::testing::Test {
  testsupport::TempDir dir;
  tFlags flags;
  host::tFakeClock clock;
  tScriptUI ui;
  std::string oldFolder;
  std::vector<uint8_t> rom = std::vector<uint8_t>(24578, 0x76);

  void SetUp() override {
    oldFolder = ProgramFolder;
    ProgramFolder = dir.str() + "/";
    Flags = &flags;
    flags.Overclocking = 100;
    // The trailer cases count on 49 slices: a SlicesLeft of 50 is one too many there, and the
    // largest chunk is worked out with 49.
    SyncPerFrame = 49;
    clock.Step = 1;
    host::SetClockSource(&clock);
    host::SetUI(&ui);
    SetBuiltInImage(IMG_ROM_KORVET20, rom.data(), uint32_t(rom.size()));
    // The core is a global shared by the tests, and one of them swaps its SaveState for a failing
    // one. Building it anew here keeps that from reaching the next test.
    Core = tStateCore();
    Core.Init = CoreInit;
    Core.Run = CoreRun;
    Core.SaveState = CoreSave;
    Core.LoadState = CoreLoad;
  }
  void TearDown() override {
    ProgramFolder = oldFolder;
    host::SetClockSource(nullptr);
    host::SetUI(nullptr);
    Flags = nullptr;
    SyncPerFrame = 882;
    SetBuiltInImage(IMG_ROM_KORVET20, nullptr, 0);
  }
  std::unique_ptr<tComputer_I8080_Korvet> NewComputer() {
    auto pc = std::make_unique<tComputer_I8080_Korvet>();
    // Only kind 0 yields a core. A file that names kind 99 gets a null pointer, and the load has
    // to refuse it.
    pc->CoreFactory = [](uint8_t k) -> tCPURecord* { return k == 0 ? &Core : nullptr; };
    pc->SetCPUKind(0);
    pc->SleepInWaits = false;
    pc->Synchronise = false;
    return pc;
  }
  // Runs a machine for a few frames and saves its state at the third frame end.
  std::vector<uint8_t> SaveAfterFrames(tComputer_I8080_Korvet& pc) {
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 3) pc.SetRequest(0, true);
      if (p == 4) pc.Stop();
    };
    pc.RunSync(nullptr, 0, false);
    std::vector<uint8_t> bytes;
    // The function returns a value, so an ASSERT cannot be used here. When no file can be read the
    // failure is recorded and the caller still gets a vector to deal with.
    EXPECT_TRUE(host::ReadWholeFile(pc.StateFileName(), bytes));
    return bytes;
  }
  // Starts a run that loads the state file while paused and then runs Script at each pump.
  void LoadWhilePaused(tComputer_I8080_Korvet& pc, std::function<void(int)> Script) {
    // Script is copied into the handler because the handler stays in ui after this function
    // returns. It is first called with pump 2 and must stop the run itself, as nothing here does.
    ui.Pumps = 0;
    ui.OnPump = [&pc, Script](int p) {
      if (p == 1) {
        // The pause comes in the same pump as the load request, so no guest cycle runs between the
        // load and what Script sees.
        pc.Pause();
        pc.SetRequest(1, true);
      } else {
        Script(p);
      }
    };
    pc.RunSync(nullptr, 0, false);
  }
};

}  // namespace

TEST_F(StateFixture, SaveLoadSaveGivesTheSameFile) {
  auto a = NewComputer();
  std::vector<uint8_t> first = SaveAfterFrames(*a);
  // RAM, the four graphics pages and the ROM alone make 65544 + 4 * 65633 + 24578 = 352654 bytes,
  // so a file below the bound has lost a large part of the machine.
  ASSERT_GT(first.size(), 300000u);
  EXPECT_EQ(a->StateFileName(), ProgramFolder + ProgramName + ".sav0");

  auto b = NewComputer();
  LoadWhilePaused(*b, [&](int p) {
    // The machine is still paused here, so the second save writes what the load brought in, with
    // nothing run in between.
    if (p == 2) b->SetRequest(0, true);
    if (p == 3) b->Stop();
  });
  std::vector<uint8_t> second;
  ASSERT_TRUE(host::ReadWholeFile(b->StateFileName(), second));
  EXPECT_TRUE(ui.Messages.empty());
  ASSERT_EQ(second.size(), first.size());
  // The trailer's timing values (the last 60 bytes) depend on when each save ran.
  size_t body = first.size() - 60;
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + long(body), second.begin()));
  EXPECT_EQ(std::vector<uint8_t>(first.end() - 4, first.end()), std::vector<uint8_t>(second.end() - 4, second.end()));
}

TEST_F(StateFixture, RequestsAreServedInOrderAndALoadWhilePausedStaysPaused) {
  auto pc = NewComputer();
  SaveAfterFrames(*pc);
  int stateChanges = 0;
  // Set after the first run, so that its state changes are not counted.
  pc->OnStateChange = [&](tComputer_I8080_Korvet*) { stateChanges++; };
  int64_t cyclesAfterLoad = -1;
  ui.Pumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) {
      Core.Log.clear();
      // A save goes first and drops a load requested with it; the pause follows.
      pc->SetRequest(1, true);
      pc->SetRequest(0, true);
      pc->Pause();
    } else if (p == 2) {
      EXPECT_EQ(Core.Log, std::vector<std::string>{"save"});
      EXPECT_FALSE(pc->LoadRequest);
      EXPECT_TRUE(pc->Paused);
      pc->SetRequest(1, true);
    } else if (p == 3) {
      ASSERT_FALSE(Core.Log.empty());
      EXPECT_EQ(Core.Log.back(), "load");
      EXPECT_TRUE(pc->Paused);
      EXPECT_FALSE(pc->GetTimer()->GetSoundChannel()->SoundOn);  // the loaded timer stays silent
      // Pumps go on while the machine is paused. The count noted here is looked at again two pumps
      // later to show that the core stood still.
      cyclesAfterLoad = Core.TotalCycles;
    } else if (p == 5) {
      EXPECT_EQ(Core.TotalCycles, cyclesAfterLoad);  // nothing ran while paused
      pc->Resume();
      EXPECT_TRUE(pc->GetTimer()->GetSoundChannel()->SoundOn);
    } else if (p == 8) {
      pc->Stop();
    }
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_GT(Core.TotalCycles, cyclesAfterLoad);
  // Start, pause, resume, the restart after the resume, the end.
  EXPECT_GE(stateChanges, 5);
}

TEST_F(StateFixture, LoadingWithoutAFileSaysSoAndRunsOn) {
  auto pc = NewComputer();
  ui.OnPump = [&](int p) {
    if (p == 1) pc->SetRequest(1, true);
    if (p == 3) pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], msgNoSavedState + "!");
  // Pumps 2 and 3 come only if the run goes on after the message.
  EXPECT_EQ(ui.Pumps, 3);
}

TEST_F(StateFixture, AFailedSaveLeavesTheOldFile) {
  auto pc = NewComputer();
  std::vector<uint8_t> first = SaveAfterFrames(*pc);
  // The core's part of the save fails while a good file from the first run is in place. Reading
  // that file back unchanged shows that a failed save does not touch it.
  Core.SaveState = [](tCPURecord*, void*, int32_t& Size) {
    Size = 0;
    return false;
  };
  ui.Messages.clear();
  SaveAfterFrames(*pc);
  std::vector<uint8_t> after;
  ASSERT_TRUE(host::ReadWholeFile(pc->StateFileName(), after));
  EXPECT_EQ(after, first);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], msgErrorWhileSaving + "!");
}

TEST_F(StateFixture, ASaveThatCannotTakeTheOldFilesPlaceSaysSo) {
  auto pc = NewComputer();
  // A folder by the state file's name cannot be replaced by a file.
  std::filesystem::create_directories(pc->StateFileName() + "/keep");
  ui.OnPump = [&](int p) {
    if (p == 1) pc->SetRequest(0, true);
    if (p == 2) pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], msgCannotDeleteOldFile + "!");
  // The subfolder is still there, so the failed save removed nothing to make room for itself.
  EXPECT_TRUE(std::filesystem::is_directory(pc->StateFileName() + "/keep"));
}

namespace {
// The Auto loop's trailer, the last 56 bytes of a file it saved.
struct tAutoTrailer {
  // Seven 4-byte values, three of 8 bytes and one more of 4 make 56 bytes. The struct itself may
  // be larger through alignment, so From and Into move the fields one by one in the file's order
  // and never copy it whole.
  int32_t Budget, SlicesLeft, Zero0, Zero1, FrameCount, FramesPerSecond, SliceCycles;
  int64_t SlicePeriod;
  double Fraction, CyclesPerTick;
  int32_t CPUClock;

  static tAutoTrailer From(const std::vector<uint8_t>& File) {
    host::tStream s(std::vector<uint8_t>(File.end() - 56, File.end()));
    tAutoTrailer t{};
    s.ReadI32(t.Budget), s.ReadI32(t.SlicesLeft), s.ReadI32(t.Zero0), s.ReadI32(t.Zero1);
    s.ReadI32(t.FrameCount), s.ReadI32(t.FramesPerSecond), s.ReadI32(t.SliceCycles);
    s.ReadI64(t.SlicePeriod), s.ReadF64(t.Fraction), s.ReadF64(t.CyclesPerTick), s.ReadI32(t.CPUClock);
    return t;
  }
  // Overwrites the last 56 bytes in place, so the file keeps its length and a refusal cannot come
  // from the size. The file must have at least that many bytes.
  void Into(std::vector<uint8_t>& File) const {
    host::tStream s;
    s.WriteI32(Budget), s.WriteI32(SlicesLeft), s.WriteI32(Zero0), s.WriteI32(Zero1);
    s.WriteI32(FrameCount), s.WriteI32(FramesPerSecond), s.WriteI32(SliceCycles);
    s.WriteI64(SlicePeriod), s.WriteF64(Fraction), s.WriteF64(CyclesPerTick), s.WriteI32(CPUClock);
    std::copy(s.Bytes().begin(), s.Bytes().end(), File.end() - 56);
  }
};
}  // namespace

TEST_F(StateFixture, TheAutoLoopTakesBackOnlyATrailerItCouldHaveWritten) {
  flags.Overclocking = 0;
  auto pc = NewComputer();
  const std::vector<uint8_t> autoFile = SaveAfterFrames(*pc);
  const tAutoTrailer saved = tAutoTrailer::From(autoFile);
  // The saved trailer must itself be acceptable. Otherwise the cases below would be refused for
  // its values and not for the one field each of them changes.
  ASSERT_GE(saved.Budget, 1);
  ASSERT_GE(saved.CPUClock, 1000000);
  flags.Overclocking = 100;
  const std::vector<uint8_t> fixedFile = SaveAfterFrames(*pc);
  ASSERT_EQ(fixedFile.size(), autoFile.size() + 4);  // the fixed-speed loop's trailer has 60 bytes
  flags.Overclocking = 0;

  struct tCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;  // on the Auto loop's file
    bool taken;
  };
  // Builds a change that starts from the saved trailer and alters what Set touches. The lambda
  // keeps its own copies of Set and saved, since it is called later from the case table.
  auto with = [&](std::function<void(tAutoTrailer&)> Set) {
    return [Set, saved](std::vector<uint8_t>& f) {
      tAutoTrailer t = saved;
      Set(t);
      t.Into(f);
    };
  };
  // The most cycles one slice may get, at 2 GHz, 50 frames a second and 49 slices: 2000000000 / 50
  // / 49 = 816326. A Budget of 816326 is taken and 816327 is not; for SliceCycles the refused
  // value is 2 * 816326 + 1 = 1632653.
  const int32_t chunk = 2000000000 / 50 / 49;
  std::vector<tCase> cases = {
      {"as saved", [](auto&) {}, true},
      {"the fixed-speed loop's 60 bytes", [&](auto& f) { f = fixedFile; }, false},
      {"the largest chunk", with([&](auto& t) { t.Budget = chunk; }), true},
      {"a chunk beyond it", with([&](auto& t) { t.Budget = chunk + 1; }), false},
      {"a budget of INT32_MAX", with([](auto& t) { t.Budget = INT32_MAX; }), false},
      {"no budget", with([](auto& t) { t.Budget = 0; }), false},
      {"slice cycles beyond two chunks", with([&](auto& t) { t.SliceCycles = 2 * chunk + 1; }), false},
      {"a clock of 1 Hz", with([](auto& t) { t.CPUClock = 1; }), false},
      {"a clock of INT32_MAX", with([](auto& t) { t.CPUClock = INT32_MAX; }), false},
      {"no slices left", with([](auto& t) { t.SlicesLeft = 0; }), false},
      {"more slices than a frame has", with([](auto& t) { t.SlicesLeft = 50; }), false},
      {"a slice longer than a frame", with([](auto& t) { t.SlicePeriod = 20000001; }), false},
      {"a fraction above 0.9", with([](auto& t) { t.Fraction = 0.95; }), false},
      {"cycles per tick not a number", with([](auto& t) { t.CyclesPerTick = std::nan(""); }), false},
      {"fifty frames counted", with([](auto& t) { t.FrameCount = 50; }), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = autoFile;
    c.change(f);
    ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), f.data(), f.size()));
    ui.Messages.clear();
    tLoopValues loaded;
    int32_t clockAfter = 0;
    LoadWhilePaused(*pc, [&](int p) {
      if (p == 2) {
        // The loop's values are copied while the machine is paused, before another slice can count
        // them down.
        loaded = pc->Loop;
        clockAfter = pc->CPUClock;
        pc->Stop();
      }
    });
    EXPECT_TRUE(ui.Messages.empty()) << "a trailer the loop does not take still loads the machine";
    if (c.taken) {
      // Read from the changed file and not from saved, because an accepted case may have changed a
      // value, as the largest chunk does.
      tAutoTrailer t = tAutoTrailer::From(f);
      EXPECT_EQ(loaded.Budget, t.Budget);
      EXPECT_EQ(loaded.SliceCycles, t.SliceCycles);
      EXPECT_EQ(loaded.SlicesLeft, t.SlicesLeft);
      EXPECT_EQ(loaded.SlicePeriod, t.SlicePeriod);
      EXPECT_EQ(loaded.Fraction, t.Fraction);
      EXPECT_EQ(clockAfter, t.CPUClock);
    } else {
      // The loop's own start values instead.
      EXPECT_EQ(loaded.Budget, 1000);
      EXPECT_EQ(loaded.SliceCycles, 10000);
      EXPECT_EQ(loaded.SlicesLeft, 49);
      EXPECT_EQ(loaded.Fraction, 0.9);
    }
  }
}

namespace {
// Places in a saved Korvet file (the core block is 20 + 16 bytes).
struct tLayout {
  // Each offset builds on the ones above it, and default initialisers run in the order of
  // declaration, so the order of the members matters. With the fixture's ROM of 24578 bytes, model
  // is 1 + 36 + 1 = 38, ram 42, pageTypes 65586, romLength 74226, palette 98808 and pages 100936.
  size_t model = 1 + 36 + 1;
  size_t ram = model + 4;
  size_t pageTypes = ram + 65544;
  size_t romLength = pageTypes + 8192 + 448;
  size_t palette = romLength + 4 + 24578;
  size_t pages = palette + 16 + 64 + 2048;
  size_t pageSize = 32 + 256 * 256 + 65;
  size_t words = pages + 4 * pageSize + 4 + 16 + 64 + 8192;
  size_t timer = words + 8;
  size_t bytes = timer + 3 * 94 + 64 + 12;
  size_t end = bytes + 11 + 1 + 3;
};
}  // namespace

TEST_F(StateFixture, DamagedFilesFailAndLeaveTheMachineAsItWas) {
  auto pc = NewComputer();
  const std::vector<uint8_t> good = SaveAfterFrames(*pc);
  tLayout L;
  // Checks the offsets before anything is damaged by them. The end byte falls at 372125, and with
  // the fixed-speed loop's 60-byte trailer the file has 372186 bytes. If a field of the record
  // changes size, this fails first, before the cases hit the wrong bytes.
  ASSERT_EQ(good[L.end], 0x55);
  ASSERT_EQ(good.size(), L.end + 1 + 60);
  // Overwrites four bytes, lowest first, without changing the file's length. At offset 17 it hits
  // the core block's length, which follows one byte of kind and 16 of signature.
  auto u32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  struct tCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Writes the file itself instead (Name: the state file).
    std::function<void(const std::string& Name)> write = nullptr;
  };
  std::vector<tCase> cases = {
      {"unknown processor kind", [](auto& f) { f[0] = 99; }},
      {"another core's signature", [](auto& f) { f[1] ^= 0xFF; }},
      {"core block longer than the file", [&](auto& f) { u32(f, 17, 0x7FFFFFF0); }},
      {"another machine type", [&](auto& f) { f[L.model - 1] = 1; }},
      {"RAM length of another machine", [&](auto& f) { u32(f, L.model, 1u << 20); }},
      {"negative RAM length", [&](auto& f) { u32(f, L.model, 0xFFFFFFFF); }},
      {"ROM length beyond the cap", [&](auto& f) { u32(f, L.romLength, 0x10000000); }},
      {"palette register above 15", [&](auto& f) { f[L.palette + 3] = 0x20; }},
      {"graphics page of another width", [&](auto& f) { u32(f, L.pages + 19, 513); }},
      {"graphics page of another kind", [&](auto& f) { u32(f, L.pages + 9, 11); }},
      {"frame interrupt line out of range", [&](auto& f) { f[L.bytes + 10] = 0x80; }},
      {"machine type inside the record", [&](auto& f) { f[L.bytes + 9] = 7; }},
      {"a video adapter on the Korvet", [&](auto& f) { f[L.bytes + 11] = 3; }},
      {"end byte", [&](auto& f) { f[L.end] = 0x54; }},
      {"timer channel kind", [&](auto& f) { f[L.timer] = 7; }},
      {"larger than any state file", nullptr,
       [](const std::string& Name) {
         // Sparse: its size alone is refused, nothing of it is read.
         std::filesystem::resize_file(Name, tComputer_I8080_Korvet::MaxStateFileSize + 1);
       }},
  };
  // Cut short at lengths through every part of the file.
  for (size_t n : {size_t(0), size_t(1), size_t(20), size_t(37), L.model, L.ram + 100, L.pageTypes + 5,
                   L.palette, L.pages + 40, L.words, L.timer + 50, L.bytes, L.end})
    cases.push_back({"truncated", [n](auto& f) { f.resize(n); }});

  // The cases share one machine, so each also shows that the refusals before it left the machine
  // able to run. Each starts from a fresh copy of the good file, and the damage does not add up.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    if (c.damage) c.damage(bad);
    ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), bad.data(), bad.size()));
    // Runs after the good bytes are on disk, since it changes the size of the file that is there.
    if (c.write) c.write(pc->StateFileName());
    // The load is asked for while paused, so that nothing runs between the two looks at the
    // machine; after the resume it runs on from where it was.
    std::vector<uint8_t> before;
    int64_t cyclesBefore = 0, cyclesAtResume = -1;
    ui.Messages.clear();
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 2) {
        pc->Pause();
        before = ModelRecord(*pc);
        cyclesBefore = Core.TotalCycles;
        pc->SetRequest(1, true);
      }
      if (p == 4) {
        EXPECT_EQ(ui.Messages, std::vector<std::string>{msgErrorWhileLoading + "!"});
        EXPECT_TRUE(pc->Paused);
        EXPECT_EQ(pc->CPUType, 0);
        EXPECT_EQ(Core.TotalCycles, cyclesBefore);
        // The record is the model's whole saved state, so a load that had changed part of it
        // before finding the damage shows up here.
        EXPECT_TRUE(ModelRecord(*pc) == before);
        EXPECT_FALSE(pc->GetTimer()->GetSoundChannel()->SoundOn) << "a paused machine stays silent";
        cyclesAtResume = Core.TotalCycles;
        pc->Resume();
      }
      if (p == 6) pc->Stop();
    };
    pc->RunSync(nullptr, 0, false);
    // The checks of pump 4 sit inside the handler and would be passed over without a word if the
    // run ended early. Six pumps prove that they were made.
    EXPECT_EQ(ui.Pumps, 6);
    EXPECT_EQ(ui.Messages.size(), 1u);
    EXPECT_GT(Core.TotalCycles, cyclesAtResume) << "the machine ran on after the resume";
  }
}

TEST_F(StateFixture, AFailedLoadWhileRunningRunsOn) {
  auto pc = NewComputer();
  std::vector<uint8_t> bad = SaveAfterFrames(*pc);
  bad[1] ^= 0xFF;  // another core's signature
  ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), bad.data(), bad.size()));
  ui.Messages.clear();
  ui.Pumps = 0;
  int64_t cyclesAtLoad = 0;
  ui.OnPump = [&](int p) {
    if (p == 2) {
      cyclesAtLoad = Core.TotalCycles;
      // No pause here, unlike in the damage cases, so the failed load must lead straight back into
      // the running loop without a Resume.
      pc->SetRequest(1, true);
    }
    if (p == 5) pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_EQ(ui.Messages, std::vector<std::string>{msgErrorWhileLoading + "!"});
  EXPECT_EQ(ui.Pumps, 5);
  // Three frames of 50,000 cycles ran after the load, on from the cycles it had.
  EXPECT_GE(Core.TotalCycles, cyclesAtLoad + 3 * 50000);
}

TEST_F(StateFixture, RebuiltFieldsTakeNoHarmFromTheFile) {
  auto pc = NewComputer();
  std::vector<uint8_t> f = SaveAfterFrames(*pc);
  tLayout L;
  std::memset(f.data() + L.pageTypes, 0xEE, 8192 + 448);  // page tables and descriptors
  f[L.words] = 0x34;                                      // MapIndex 1234h
  f[L.words + 1] = 0x12;
  ASSERT_TRUE(host::WriteFileAtomic(pc->StateFileName(), f.data(), f.size()));
  // Taken before the load and used after it, so the load must fill this model in place and not put
  // another in the computer.
  auto m = static_cast<tMemory_Korvet64Kb*>(pc->GetMachine());
  LoadWhilePaused(*pc, [&](int p) {
    if (p == 2) pc->Stop();
  });
  EXPECT_TRUE(ui.Messages.empty());
  // Of 0x1234 only the remainder by 32 is left, 0x14, so a wild index from the file does not stay
  // in the model.
  EXPECT_EQ(m->MapIndex, 0x14);
  // The file had 0xEE throughout the page tables; the value found here shows that they were built
  // again after the read.
  EXPECT_EQ(m->PageTypes[0][0x3B], KPAGE_DEVICES);
  // Goes through the page tables and descriptors at the top address, and must end in RAM although
  // the file's copies of both were overwritten.
  EXPECT_EQ(m->ReadByte(0xFFFF), m->RAM[0xFFFF]);
}

// A record cut short anywhere is refused by the model's reader without harm.
TEST(KorvetStateRecord, EveryTruncationFails) {
  tComputer_I8080_Korvet pc;
  auto* m = static_cast<tMemory_Korvet64Kb*>(pc.GetMachine());
  m->WriteByte(0x3C10, 'Q');
  host::tStream s;
  ASSERT_TRUE(m->SaveState(s));
  const std::vector<uint8_t>& full = s.Bytes();
  // Every length in and between the fields; inside the bulk arrays (RAM, page tables, ROM, the
  // graphics pages' pixels, the character generator), which are read whole, their first and
  // last bytes and a stride through them. Each load resets the whole model first, so every
  // length of a 300 KB record would take minutes under the sanitizers.
  const size_t ram = 4, tables = ram + 65544, romLength = tables + 8192 + 448, rom = romLength + 4;
  // The ROM's length is taken from the record, because this test sets no ROM image of its own and
  // so cannot assume 24578 bytes.
  const size_t palette = rom + host::GetLE32(full.data() + romLength), pages = palette + 16 + 64 + 2048;
  const size_t pageSize = 32 + 256 * 256 + 65, charGen = pages + 4 * pageSize + 4 + 16 + 64;
  ASSERT_EQ(full.size(), charGen + 8192 + 8 + 3 * 94 + 64 + 12 + 11 + 1 + 3 + 1) << "the record's layout";
  std::vector<std::pair<size_t, size_t>> bulk = {
      {ram, 65544}, {tables, 8192 + 448}, {rom, palette - rom}, {charGen, 8192}};
  for (size_t i = 0; i < 4; i++) bulk.push_back({pages + i * pageSize + 32, 256 * 256});
  // True for a length that is to be skipped. In the RAM array, which starts at 4, lengths up to 19
  // are tried one by one, then 1025 (4 + 1021), 2046 and so on, and from 65532 on one by one
  // again.
  auto inBulk = [&](size_t n) {
    for (auto [at, len] : bulk)
      if (n >= at + 16 && n + 16 < at + len) return (n - at) % 1021 != 0;
    return false;
  };
  // One reader takes every cut record in turn, so the final whole load also shows that thousands
  // of refused ones did it no lasting harm.
  tMemory_Korvet64Kb reader(&pc);
  size_t tried = 0;
  for (size_t n = 0; n < full.size(); n++) {
    if (inBulk(n)) continue;
    host::tStream cut(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    ASSERT_FALSE(reader.LoadState(cut)) << n;
    tried++;
  }
  // Guards the filter above: were inBulk to skip too much, the loop would pass having tried almost
  // nothing.
  EXPECT_GT(tried, 3000u);
  host::tStream whole(full);
  EXPECT_TRUE(reader.LoadState(whole));
  EXPECT_EQ(reader.ReadByte(0x3C10), 'Q');
}
