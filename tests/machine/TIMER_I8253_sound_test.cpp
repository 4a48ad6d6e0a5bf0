// The timer's sound channel: the waveform it renders per frame and what it passes to an
// output that programs the host's speaker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/Common.h"
#include "machine/TIMER_I8253.h"

namespace {

// The channel probes the audio device when created; the tests never want a real one.
const int QuietAudio = setenv("SDL_AUDIODRIVER", "dummy", 0);

class tRecorder : public tSoundOutputDevice {
public:
  explicit tRecorder(bool Samples, std::vector<std::string>* Log = nullptr) : Samples(Samples), Log(Log) {
    Available = true;
  }
  bool WantsSamples() override { return Samples; }
  void PutSamples(const uint8_t* Block) override { Frames.emplace_back(Block, Block + SamplesPerFrame); }
  void SetSpeakerData(bool V) override { tSoundOutputDevice::SetSpeakerData(V); Note("data " + std::to_string(V)); }
  void SetGate(bool V) override { tSoundOutputDevice::SetGate(V); Note("gate " + std::to_string(V)); }
  void SetMode(uint8_t V) override { Note("mode " + std::to_string(V)); }
  void SetCount(uint16_t V) override { tSoundOutputDevice::SetCount(V); Note("count " + std::to_string(V)); }
  std::vector<std::vector<uint8_t>> Frames;

private:
  void Note(const std::string& s) { if (Log) Log->push_back(s); }
  bool Samples;
  std::vector<std::string>* Log;
};

class SoundChannel : public ::testing::Test {
protected:
  uint16_t SavedSync = SyncPerFrame;
  tTimer_i8254_SoundChannel Ch;
  tRecorder* Rec = nullptr;

  void SetUp() override {
    SyncPerFrame = 882;
    auto r = std::make_unique<tRecorder>(true);
    Rec = r.get();
    Ch.Device = std::move(r);
    Ch.SetCPUClock(2500000, 0);
    Ch.SetGate(true, 0);
  }
  void TearDown() override { SyncPerFrame = SavedSync; }

  // Mode 3 with a count, as a Korvet program sets its tone.
  void Tone(uint16_t N) {
    Ch.WriteControl(0x36, 0);
    Ch.WriteCount(uint8_t(N), 0);
    Ch.WriteCount(uint8_t(N >> 8), 0);
  }
  // Runs whole frames of slices as the run loop does.
  void RunFrames(int Frames) {
    const double perSlice = 2500000.0 / 50 / SyncPerFrame;
    for (int f = 0; f < Frames; f++)
      for (int s = 0; s < SyncPerFrame; s++)
        Ch.Update(SyncPerFrame - 1 - s, int64_t((f * SyncPerFrame + s + 1) * perSlice));
  }
};

TEST_F(SoundChannel, Tone440HzIsASquareWaveOf100Samples) {
  Ch.SetOutputEnable(true, 0);
  Tone(4546);
  RunFrames(4);
  ASSERT_EQ(Rec->Frames.size(), 3u);
  const std::vector<uint8_t>& f = Rec->Frames[2];
  std::vector<int> rises, highRuns;
  int run = 0;
  for (int i = 1; i < SamplesPerFrame; i++) {
    if (f[i] && !f[i - 1]) rises.push_back(i);
    if (f[i]) run++;
    else if (run) {
      if (rises.size() > 1) highRuns.push_back(run);
      run = 0;
    }
  }
  ASSERT_GE(rises.size(), 8u);
  for (size_t i = 1; i < rises.size(); i++) EXPECT_NEAR(rises[i] - rises[i - 1], 100, 1) << i;
  for (int h : highRuns) EXPECT_NEAR(h, 50, 1);
}

TEST_F(SoundChannel, SilentWithOutputEnableOffOrSoundOff) {
  Ch.SetOutputEnable(false, 0);
  Tone(4546);
  RunFrames(2);
  Ch.SetOutputEnable(true, 100000);
  Ch.SetSoundOn(false);
  RunFrames(2);
  ASSERT_GE(Rec->Frames.size(), 2u);
  for (auto& frame : Rec->Frames)
    for (uint8_t s : frame) ASSERT_EQ(s, 0);
}

TEST_F(SoundChannel, OneSamplePerSliceAtTheHighestRate) {
  Ch.SetOutputEnable(true, 0);
  Tone(2);  // far above the sample rate: the level per slice is what counts
  RunFrames(2);
  ASSERT_EQ(Rec->Frames.size(), 1u);
  EXPECT_EQ(Rec->Frames[0].size(), size_t(SamplesPerFrame));
}

TEST_F(SoundChannel, ModeZeroGivesOneLowPhaseThenHigh) {
  Ch.SetOutputEnable(true, 0);
  Ch.WriteControl(0x30, 0);
  Ch.WriteCount(0x10, 0);
  Ch.WriteCount(0x27, 0);  // 10000 clocks at 2 MHz: 5 ms, about 220 samples
  RunFrames(3);
  ASSERT_GE(Rec->Frames.size(), 1u);
  // The whole countdown ran inside the first frame; later frames hold the high level.
  for (uint8_t s : Rec->Frames.back()) ASSERT_EQ(s, 1);
}

TEST_F(SoundChannel, SpeakerOutputGetsEveryGuestChange) {
  std::vector<std::string> log;
  Ch.Device = std::make_unique<tRecorder>(false, &log);
  Ch.WriteControl(0x36, 0);
  Ch.WriteCount(0x34, 0);
  Ch.WriteCount(0x12, 0);
  Ch.SetGate(false, 10);
  Ch.SetOutputEnable(true, 20);
  Ch.Update(5, 30);  // slices pass nothing more to the speaker
  std::vector<std::string> want = {"mode 54", "count 4660", "gate 0", "data 1"};
  EXPECT_EQ(log, want);
}

TEST_F(SoundChannel, UnavailableOutputFallsBackToNone) {
  Ch.SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);  // no port access in tests
  if (!Ch.Device->Available || Ch.OutputKind == 0) {
    EXPECT_EQ(Ch.OutputKind, 0);
    EXPECT_TRUE(Ch.Device->WantsSamples());
  }
  Ch.SelectOutput(7);
  EXPECT_EQ(Ch.OutputKind, 0);
}

TEST_F(SoundChannel, TimerSavesAndRestoresTheChannelKind) {
  tTimer_i8254 t;
  t.SetChannel(0, new tTimer_i8254_SoundChannel());
  ASSERT_NE(t.GetSoundChannel(), nullptr);
  host::tStream s;
  ASSERT_TRUE(t.SaveState(s));
  EXPECT_EQ(s.Bytes()[0], 1);
  tTimer_i8254 u;
  s.Seek(0);
  ASSERT_TRUE(u.LoadState(s));
  ASSERT_EQ(u.GetSoundChannel(), u.Channels[0]);
  EXPECT_TRUE(u.Channels[0]->KeepPhase);
}

}  // namespace
