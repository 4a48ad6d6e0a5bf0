// The Korvet's sound channel as the computer and its run loops drive it: pause and resume,
// the start of a run, speaker pacing, a change of model and the state record.
#include <gtest/gtest.h>

#include "ComputerTest.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "host/Clock.h"
#include "host/PortAccess.h"
#include "host/Stream.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/PortIO.h"
#include "machine/TIMER_I8253.h"

namespace {

// Every channel probes the audio device when created; none of these tests wants a real one.
const int QuietAudio = setenv("SDL_AUDIODRIVER", "dummy", 0);

using A = host::tFakePorts::tAccess;

// A sample output that keeps every frame it is given.
class tFrames : public tSoundOutputDevice {
public:
  tFrames() { Available = true; }
  void PutSamples(const uint8_t* Block) override { Frames.emplace_back(Block, Block + SamplesPerFrame); }
  std::vector<std::vector<uint8_t>> Frames;
};

// Lengths of the runs of equal samples, the first and last (cut by the frame) left out.
std::vector<int> Runs(const std::vector<uint8_t>& S) {
  std::vector<int> r;
  size_t start = 0;
  for (size_t i = 1; i <= S.size(); i++)
    if (i == S.size() || S[i] != S[start]) {
      if (start > 0 && i < S.size()) r.push_back(int(i - start));
      start = i;
    }
  return r;
}

tTimer_i8254_SoundChannel* SoundOf(tComputer_I8080_Korvet& PC) {
  return PC.GetTimer() ? PC.GetTimer()->GetSoundChannel() : nullptr;
}

// A core that runs nothing: each call uses its budget.
tCPURecord Idle;
void IdleInit(tCPURecord* c) { c->TotalCycles = 0; }
void IdleRun(tCPURecord* c, int32_t Budget) {
  c->RunCycles = Budget > 0 ? Budget : 4;
  c->TotalCycles += c->RunCycles;
}

struct SoundRun : testsupport::tComputerTest {
  host::tFakePorts ports;

  void SetUp() override {
    tComputerTest::SetUp();
    clock.Step = 1000;
    host::SetPortBackend(&ports);
    Idle = tCPURecord();
    Idle.Init = IdleInit;
    Idle.Run = IdleRun;
    NewComputer(&Idle);
  }
  void TearDown() override {
    pc.reset();
    UninstallPortDriver();
    host::SetPortBackend(nullptr);
    tComputerTest::TearDown();
  }
  // The host speaker as the output, with the ports granted to this process.
  void UseSpeaker() {
    bool missing, denied;
    ASSERT_TRUE(InstallPortDriver("/nowhere/", missing, denied));
    tTimer_i8254_SoundChannel* ch = SoundOf(*pc);
    ch->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
    ASSERT_EQ(ch->OutputKind, tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
  }
  // A 440 Hz tone (2 MHz / 4546) with the output let out, as a guest sets it.
  void Tone() {
    tTimer_i8254_SoundChannel* ch = SoundOf(*pc);
    int64_t now = pc->CPU->TotalCycles;
    ch->WriteControl(0x36, now);
    ch->WriteCount(uint8_t(4546 & 0xFF), now);
    ch->WriteCount(uint8_t(4546 >> 8), now);
    ch->SetOutputEnable(true, now);
  }
};

}  // namespace

TEST(KorvetSoundChannel, ChannelZeroMakesTheSound) {
  tComputer_I8080_Korvet pc;
  tTimer_i8254* t = pc.GetTimer();
  ASSERT_NE(t, nullptr);
  tTimer_i8254_SoundChannel* ch = t->GetSoundChannel();
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(static_cast<tTimer_i8254_Channel*>(ch), t->Channels[0]);
  EXPECT_EQ(ch->SpeakerParameter, 1);
  EXPECT_EQ(ch->TimerClock, 2000000u);
  EXPECT_EQ(ch->OutputKind, 0);
  EXPECT_EQ(t->Channels[2]->IrqLine, 5);
}

TEST_F(SoundRun, EveryFrameIsRenderedAfterTheFirstSliceOfTheNext) {
  for (bool autoSpeed : {false, true}) {
    SCOPED_TRACE(autoSpeed ? "auto speed" : "fixed speed");
    flags.Overclocking = autoSpeed ? 0 : 100;
    auto* rec = new tFrames();
    SoundOf(*pc)->Device.reset(rec);
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 1) Tone();
      if (p == 6) pc->Stop();
    };
    pc->RunSync(nullptr, 0, false);
    // Frames 1-5 were rendered; the stop came before the sixth one's turn.
    ASSERT_EQ(rec->Frames.size(), 5u);
    for (uint8_t s : rec->Frames[0]) EXPECT_EQ(s, 0);  // the tone began at its end
    std::vector<uint8_t> all;
    for (size_t f = 1; f < rec->Frames.size(); f++)
      all.insert(all.end(), rec->Frames[f].begin(), rec->Frames[f].end());
    std::vector<int> runs = Runs(all);
    ASSERT_GT(runs.size(), 50u);
    for (int r : runs) EXPECT_EQ(r, 50);
  }
}

TEST_F(SoundRun, StartSwitchesSoundOnAndTheOutputEnableOff) {
  tTimer_i8254_SoundChannel* ch = SoundOf(*pc);
  ch->SetSoundOn(false);
  ch->SetOutputEnable(true, 0);
  bool soundOn = false, enable = true;
  ui.OnPump = [&](int) {
    soundOn = ch->SoundOn;
    enable = ch->OutputEnable;
    pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_TRUE(soundOn);
  EXPECT_FALSE(enable);
}

TEST_F(SoundRun, PauseSilencesTheSpeakerAtOnceAndResumeBringsItBack) {
  UseSpeaker();
  tTimer_i8254_SoundChannel* ch = SoundOf(*pc);
  std::vector<bool> soundOn;
  std::vector<uint8_t> port61;
  ui.OnPump = [&](int p) {
    if (p == 1) Tone();
    if (p == 2) {
      port61.push_back(ports.Port61);
      pc->Pause();
      soundOn.push_back(ch->SoundOn);
      port61.push_back(ports.Port61);
    }
    if (p == 4) {
      pc->Resume();
      soundOn.push_back(ch->SoundOn);
      port61.push_back(ports.Port61);
    }
    if (p == 6) pc->Stop();
  };
  pc->RunSync(nullptr, 0, false);
  EXPECT_EQ(soundOn, (std::vector<bool>{false, true}));
  // Gate and data on while the tone plays, data off while paused, on again after.
  EXPECT_EQ(port61, (std::vector<uint8_t>{0x03, 0x01, 0x03}));
}

TEST_F(SoundRun, SpeakerPacingOnlyWithTheSpeakerAndSynchronisation) {
  struct {
    const char* what;
    bool speaker;
    bool sync;
    bool pacing;
  } cases[] = {
      {"speaker, synchronised", true, true, true},
      {"speaker, flat out", true, false, false},
      {"silent, synchronised", false, true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.speaker) UseSpeaker();
    else SoundOf(*pc)->SelectOutput(0);
    pc->Synchronise = c.sync;
    bool seen = !c.pacing;
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      seen = pc->Loop.SpeakerPacing;
      if (p == 2) pc->Stop();
    };
    pc->RunSync(nullptr, 0, false);
    EXPECT_EQ(seen, c.pacing);
  }
}

namespace {
// A model of another class, with its sound channel in place 2 as a PC has it.
class tOtherModel : public tMemory {
public:
  explicit tOtherModel(tComputer_I8080_Korvet* O) : tMemory(O) {
    Timer = std::make_unique<tTimer_i8254>(true);
    Timer->SetChannel(2, new tTimer_i8254_SoundChannel());
  }
  uint8_t ReadByte(uint32_t) override { return 0xFF; }
  void WriteByte(uint32_t, uint8_t) override {}
};
}  // namespace

TEST_F(SoundRun, ANewModelTakesTheOutputOfTheOldOne) {
  UseSpeaker();
  auto other = std::make_unique<tOtherModel>(pc.get());
  other->Timer->GetSoundChannel()->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
  pc->SetMachine(std::move(other));
  pc->SetMachineType(0);
  ASSERT_NE(dynamic_cast<tMemory_Korvet64Kb*>(pc->GetMachine()), nullptr);
  tTimer_i8254_SoundChannel* ch = SoundOf(*pc);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->OutputKind, tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
  // The Korvet's own speaker parameter reaches the new output.
  ASSERT_NE(dynamic_cast<tSoundOutputDevice_Speaker*>(ch->Device.get()), nullptr);
  EXPECT_TRUE(static_cast<tSoundOutputDevice_Speaker*>(ch->Device.get())->HalveCount);

  // Keeping the model keeps the output as it is.
  ch->SelectOutput(0);
  pc->SetMachineType(1);
  EXPECT_EQ(SoundOf(*pc), ch);
  EXPECT_EQ(ch->OutputKind, 0);
}

TEST(KorvetSoundState, TheToneGoesOnAfterALoad) {
  const uint16_t savedSync = SyncPerFrame;
  SyncPerFrame = 882;
  host::tFakePorts ports;
  host::SetPortBackend(&ports);
  bool missing, denied;
  ASSERT_TRUE(InstallPortDriver("/nowhere/", missing, denied));

  const double perSlice = 2500000.0 / 50 / 882;
  auto runFrames = [&](tTimer_i8254_SoundChannel* ch, int64_t& now, int frames) {
    for (int f = 0; f < frames; f++)
      for (int s = 0; s < 882; s++) ch->Update(881 - s, now += int64_t(perSlice));
  };
  int64_t now = 0;
  tMemory_Korvet64Kb a(nullptr);
  a.Timer->SetCPUClock(2500000, 0);
  tTimer_i8254_SoundChannel* ca = a.Timer->GetSoundChannel();
  ca->WriteControl(0x36, 0);
  ca->WriteCount(uint8_t(4546 & 0xFF), 0);
  ca->WriteCount(uint8_t(4546 >> 8), 0);
  ca->SetOutputEnable(true, 0);
  runFrames(ca, now, 3);
  host::tStream saved;
  ASSERT_TRUE(a.SaveState(saved));

  struct {
    const char* what;
    uint8_t output;
  } cases[] = {{"samples", 0}, {"host speaker", tTimer_i8254_SoundChannel::OUTPUT_SPEAKER}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tMemory_Korvet64Kb b(nullptr);
    tTimer_i8254_SoundChannel* cb = b.Timer->GetSoundChannel();
    auto* rec = new tFrames();
    if (c.output) cb->SelectOutput(c.output);
    else cb->Device.reset(rec);
    ports.Log.clear();
    saved.Seek(0);
    ASSERT_TRUE(b.LoadState(saved));
    ASSERT_EQ(b.Timer->GetSoundChannel(), cb);
    EXPECT_EQ(cb->SpeakerParameter, 1);
    if (c.output) {
      // The host timer takes the loaded tone: mode 3 on channel 2, the count halved.
      std::vector<A> want = {{true, 0x43, 0xB6}, {true, 0x42, uint8_t(2273 & 0xFF)}, {true, 0x42, uint8_t(2273 >> 8)}};
      auto mode = std::find_if(ports.Log.begin(), ports.Log.end(), [](const A& a) { return a.Port == 0x43; });
      ASSERT_GE(ports.Log.end() - mode, 3);
      EXPECT_EQ(std::vector<A>(mode, mode + 3), want);
      EXPECT_EQ(ports.Port61 & 0x03, 0x03);  // gate and data on
      delete rec;
      continue;
    }
    int64_t later = now;
    runFrames(cb, later, 4);
    ASSERT_EQ(rec->Frames.size(), 3u);
    std::vector<uint8_t> all;
    for (auto& f : rec->Frames) all.insert(all.end(), f.begin(), f.end());
    std::vector<int> runs = Runs(all);
    ASSERT_GT(runs.size(), 40u);
    for (int r : runs) EXPECT_EQ(r, 50);
  }
  UninstallPortDriver();
  host::SetPortBackend(nullptr);
  SyncPerFrame = savedSync;
}
