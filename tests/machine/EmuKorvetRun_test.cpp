// The run loops, driven by a fake core and a fake clock.
#include <gtest/gtest.h>

#include "ComputerTest.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include "host/Clock.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/EmuKorvet_Internal.h"
#include "machine/FDC.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/PIC_I8259A.h"

namespace {

// A core that records what it is asked to run and uses what the test says.
struct tFakeCore : tCPURecord {
  std::vector<int32_t> Budgets;
  std::vector<uint8_t> StatusSeen;
  std::function<int32_t(int32_t Budget)> Use;  // cycles one call uses
  std::function<void()> AfterRun;
};
tFakeCore Fake;

void FakeInit(tCPURecord* c) {
  c->TotalCycles = 0;
  c->RunCycles = 0;
}
void FakeRun(tCPURecord* c, int32_t Budget) {
  Fake.Budgets.push_back(Budget);
  Fake.StatusSeen.push_back(c->Owner->GetMachine()->Status);
  int32_t used = Fake.Use ? Fake.Use(Budget) : (Budget > 0 ? Budget : 4);
  c->RunCycles = used;
  c->TotalCycles += used;
  if (Fake.AfterRun) Fake.AfterRun();
}

// A disk controller that records the slices it is polled on.
class tRecordingFDC : public tFDC_WD279X {
public:
  std::vector<int32_t> Slices;
  void Update(int32_t Slice, int64_t Now) override {
    Slices.push_back(Slice);
    tFDC_WD279X::Update(Slice, Now);
  }
};

struct RunFixture : testsupport::tComputerTest {
  void SetUp() override {
    tComputerTest::SetUp();
    Fake = tFakeCore();
    Fake.Init = FakeInit;
    Fake.Run = FakeRun;
    NewComputer(&Fake);
  }
  // Budgets handed to the first Run call of each slice of frame f (0-based), for a core that
  // uses a slice in one call.
  std::vector<int32_t> FrameBudgets(int f) {
    int s = SyncPerFrame;
    return std::vector<int32_t>(Fake.Budgets.begin() + f * s, Fake.Budgets.begin() + (f + 1) * s);
  }
};

}  // namespace

TEST_F(RunFixture, FixedSpeedBudgetsAddUpToTheFrame) {
  StopAfterFrames(2);
  pc->RunSync(nullptr, 0, false);
  EXPECT_EQ(pc->CPUClock, 2500000);
  ASSERT_GE(Fake.Budgets.size(), 2u * 49);
  auto f0 = FrameBudgets(0);
  EXPECT_EQ(f0[0], 1020);
  EXPECT_EQ(std::accumulate(f0.begin(), f0.end(), 0), 50000);
  auto f1 = FrameBudgets(1);
  EXPECT_EQ(f1[0], 1020);
  EXPECT_EQ(std::accumulate(f1.begin(), f1.end(), 0), 50000);
  EXPECT_FALSE(pc->Running);
}

TEST_F(RunFixture, OverrunsAreTakenFromLaterSlicesOfTheSameFrame) {
  struct {
    const char* what;
    int32_t firstSliceUses;
    int32_t laterBudgetsSum;  // slices 2..49 of frame 0
  } cases[] = {
      {"an overrun of 500", 1520, 50000 - 1520},
      {"an overrun larger than the frame", 60000, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    int calls = 0;
    Fake.Use = [&](int32_t b) { return ++calls == 1 ? c.firstSliceUses : (b > 0 ? b : 4); };
    StopAfterFrames(2);
    pc->RunSync(nullptr, 0, false);
    auto f0 = FrameBudgets(0);
    EXPECT_EQ(std::accumulate(f0.begin() + 1, f0.end(), 0), c.laterBudgetsSum);
    // The last slice's overrun is not carried into the next frame.
    EXPECT_EQ(FrameBudgets(1)[0], 1020);
    TearDown();
  }
}

TEST_F(RunFixture, PollSlicesThinOutAtHighSliceRates) {
  for (uint16_t s : {49, 147, 294, 441, 882}) {
    SCOPED_TRACE(s);
    SetUp();
    SyncPerFrame = s;
    auto fdc = std::make_unique<tRecordingFDC>();
    tRecordingFDC* rec = fdc.get();
    pc->GetMachine()->FDC = std::move(fdc);
    StopAfterFrames(1);
    pc->RunSync(nullptr, 0, false);
    std::set<int32_t> polled(rec->Slices.begin(), rec->Slices.end());
    std::set<int32_t> expected;
    for (int32_t left = 0; left < s; left++)
      if (s <= 200 || (s <= 400 && left % 2 == 0) || (s > 400 && left % 4 == 0)) expected.insert(left);
    EXPECT_EQ(polled, expected);
    EXPECT_EQ(rec->Slices.size(), expected.size());
    TearDown();
  }
}

TEST_F(RunFixture, RetraceLastsTheFirstSlicesOfEveryFrame) {
  for (auto [s, r] : {std::pair{49, 7}, std::pair{882, 143}}) {
    SCOPED_TRACE(s);
    SetUp();
    SyncPerFrame = uint16_t(s);
    StopAfterFrames(3);
    pc->RunSync(nullptr, 0, false);
    ASSERT_GE(Fake.StatusSeen.size(), size_t(3 * s));
    for (int f = 0; f < 3; f++)
      for (int i = 0; i < s; i++) ASSERT_EQ(Fake.StatusSeen[size_t(f * s + i)], i < r ? 2 : 0) << f << " " << i;
    TearDown();
  }
}

TEST_F(RunFixture, FrameInterruptAndTimerEdgesReachTheInterruptController) {
  StopAfterFrames(1);
  pc->RunSync(nullptr, 0, false);
  tMemory* m = pc->GetMachine();
  EXPECT_EQ(m->FrameIrq, 4);
  EXPECT_EQ(m->PIC->GetRequest(4), 1);
}

TEST_F(RunFixture, PauseSpinsWithoutRunningAndResumeGoesOn) {
  size_t runsAtPause = 0;
  int pausedPumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) {
      pc->Pause();
      runsAtPause = Fake.Budgets.size();
    } else if (pc->Paused) {
      EXPECT_EQ(Fake.Budgets.size(), runsAtPause);
      if (++pausedPumps == 5) pc->Resume();
    } else if (p > 10) {
      pc->Stop();
    }
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_EQ(pausedPumps, 5);
  EXPECT_GT(Fake.Budgets.size(), runsAtPause);
}

TEST_F(RunFixture, StoppingWhilePausedEndsAtTheNextSpin) {
  ui.OnPump = [&](int p) {
    if (p == 1) pc->Pause();
    if (p == 3) pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_FALSE(pc->Running);
  EXPECT_FALSE(pc->Paused);
  EXPECT_EQ(ui.Pumps, 3);
}

TEST_F(RunFixture, AutoLoopFirstSliceIsOneChunk) {
  flags.Overclocking = 0;
  StopAfterFrames(1);
  pc->RunSync(nullptr, 0, false);  // hands over to the Auto loop
  ASSERT_GE(Fake.Budgets.size(), 2u);
  EXPECT_EQ(Fake.Budgets[0], 1000);
  EXPECT_EQ(Fake.Budgets[1], 5000);  // half of the first slice's 10,000 cycles
}

TEST_F(RunFixture, AutoLoopMeasuresTheClockEveryFiftyFrames) {
  flags.Overclocking = 0;
  clock.Step = 0;
  clock.Freq = 1000000000;
  // The host runs the guest at 4 MHz: every cycle takes 250 ns of real time.
  Fake.AfterRun = [&] { clock.Now += int64_t(Fake.RunCycles) * 250; };
  StopAfterFrames(51);
  pc->RunAuto(nullptr, 0, false);
  EXPECT_NEAR(pc->CPUClock, 4000000, 40000);
  EXPECT_NEAR(pc->FramesPerSecond, 50, 2);
}

TEST_F(RunFixture, AutoLoopChunksStayBoundedOnAFastHost) {
  flags.Overclocking = 0;
  clock.Freq = 1000000000;
  clock.Step = 1;  // the core takes no time at all: only reading the clock does
  // The chunks grow until they reach the bound; the run ends there (or, were there no bound,
  // after three frames).
  Fake.AfterRun = [&] {
    if (Fake.Budgets.back() >= korvet::AutoChunkMax(49)) pc->Stop();
  };
  StopAfterFrames(3);
  pc->RunAuto(nullptr, 0, false);
  ASSERT_FALSE(Fake.Budgets.empty());
  const int32_t most = *std::max_element(Fake.Budgets.begin(), Fake.Budgets.end());
  EXPECT_EQ(most, korvet::AutoChunkMax(49));  // the bound is reached and kept
}

TEST_F(RunFixture, AutoLoopSurvivesAClockThatDoesNotMove) {
  flags.Overclocking = 0;
  clock.Step = 0;
  StopAfterFrames(3);
  pc->RunAuto(nullptr, 0, false);
  EXPECT_EQ(ui.Pumps, 3);
}

TEST_F(RunFixture, SynchronisedFramesWaitForTheirDeadline) {
  pc->Synchronise = true;
  clock.Step = 0;
  clock.Freq = 1000000;
  Fake.AfterRun = [&] { clock.Now += 1; };  // the core is very fast; waits read the clock
  int64_t atOne = 0, atEleven = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) atOne = clock.Now;
    if (p == 11) {
      atEleven = clock.Now;
      pc->Stop();
    }
  };
  // The fake clock moves only when read in waits, by one tick per read.
  clock.Step = 1;
  pc->RunSync(nullptr, 0, false);
  // Ten frames of 20 ms each, each released 0.1 % early.
  EXPECT_NEAR(double(atEleven - atOne), 199800.0, 200.0);
}

TEST_F(RunFixture, AnExceptionInsideTheLoopEndsTheRun) {
  int calls = 0;
  Fake.AfterRun = [&] {
    if (++calls == 100) throw std::runtime_error("core fault");
  };
  testing::internal::CaptureStderr();
  pc->RunSync(nullptr, 0, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pc->Running);
  EXPECT_NE(err.find("core fault"), std::string::npos);
}

TEST_F(RunFixture, AFaultSignalInsideTheLoopEndsTheRun) {
  int calls = 0;
  Fake.AfterRun = [&] {
    if (++calls == 100) raise(SIGFPE);
  };
  struct sigaction before{};
  sigaction(SIGFPE, nullptr, &before);
  testing::internal::CaptureStderr();
  pc->RunSync(nullptr, 0, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pc->Running);
  EXPECT_NE(err.find("signal"), std::string::npos);
  // Once the run has ended, whatever handled the signal before (the default, or a sanitizer's
  // handler) handles it again.
  struct sigaction now{};
  sigaction(SIGFPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}
