// The Korvet's sound end to end: a guest program of our own sets a tone on timer channel 0,
// the headless runner plays it through SDL's disk driver, and sox measures what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/Files.h"

namespace {

// 8080 code for 8000h: channel 0 to mode 3 with Count, the output let out through device
// offset 50 bit 3 when Enable, then a loop. In the firmware's system map the devices page is
// at FB00h.
std::vector<uint8_t> ToneProgram(uint16_t Count, bool Enable) {
  std::vector<uint8_t> b = {0xF3};                                    // DI
  auto store = [&](uint8_t value, uint8_t offset) {                   // MVI A,value; STA FBxxh
    b.insert(b.end(), {0x3E, value, 0x32, offset, 0xFB});
  };
  store(0x36, 3);                                                     // control word
  store(uint8_t(Count), 0);
  store(uint8_t(Count >> 8), 0);
  if (Enable) store(0x08, 50);
  uint16_t here = uint16_t(0x8000 + b.size());
  b.insert(b.end(), {0xC3, uint8_t(here), uint8_t(here >> 8)});       // JMP here
  return b;
}

// 2 MHz / 6667 = 300 Hz: 147 samples a period, so that exactly six periods fill a frame and
// a frame dropped at a full queue leaves no seam in what is played.
constexpr uint16_t ToneCount = 6667;
constexpr double ToneHz = 2000000.0 / ToneCount;
constexpr int Rate = 44100;

struct tReport {
  int Output = -1, Queued = -1, Dropped = -1, Underruns = -1;
  size_t MaxQueued = 0;
};

struct tRun {
  int Status = -1;
  std::string Out, Err;
  tReport Sound;
  std::vector<uint8_t> Samples;  // what the disk driver wrote
};

struct SoundEndToEnd : ::testing::Test {
  testsupport::TempDir dir;

  // Runs the Korvet 2.0 with a program at 8000h started by the monitor's G command. The disk
  // driver takes a buffer of 441 samples every DeviceDelay milliseconds: 1 takes what is
  // queued at once, whatever the machine's load, so the file holds every frame that was
  // queued; a long delay keeps the queue full however slowly the machine runs.
  tRun Run(const std::string& Driver, const std::vector<uint8_t>& Program, const std::string& Options,
           int DeviceDelay = 1) {
    std::string prog = dir.file("prog.bin"), raw = dir.file("out.raw"), err = dir.file("err.txt");
    EXPECT_TRUE(host::WriteFileAtomic(prog, Program.data(), Program.size()));
    std::remove(raw.c_str());
    std::string cmd = "SDL_AUDIODRIVER=" + Driver + " SDL_DISKAUDIODELAY=" + std::to_string(DeviceDelay) +
                      " SDL_DISKAUDIOFILE='" + raw + "' " + QRUN_PATH +
                      " --machine 0 --keys-at 10 --keys 'g 8000\\n' --load '8000=" + prog +
                      "' --sound-report " + Options + " 2>'" + err + "'";
    tRun r;
    r.Status = testsupport::RunCommand(cmd, &r.Out);
    r.Err = testsupport::ReadFileText(err);
    std::sscanf(r.Out.c_str(), "sound: output %d queued %d dropped %d underruns %d max-queued-samples %zu",
                &r.Sound.Output, &r.Sound.Queued, &r.Sound.Dropped, &r.Sound.Underruns, &r.Sound.MaxQueued);
    host::ReadWholeFile(raw, r.Samples);
    return r;
  }
};

size_t Count(const std::vector<uint8_t>& S, size_t From, uint8_t V) {
  size_t n = 0;
  for (size_t i = From; i < S.size(); i++) n += S[i] == V;
  return n;
}

// What the machine sent: the two levels the sound channel writes (0 and 127), without the
// driver's own silence (80h) that fills the device while the queue is empty.
std::vector<uint8_t> Sent(const std::vector<uint8_t>& S) {
  std::vector<uint8_t> out;
  for (uint8_t v : S)
    if (v != 0x80) out.push_back(v);
  return out;
}

// The longest stretch made only of the two levels, beginning and ending on a set sample.
std::vector<uint8_t> LongestTone(const std::vector<uint8_t>& S) {
  size_t best = 0, bestLen = 0, i = 0;
  while (i < S.size()) {
    if (S[i] != 127) {
      i++;
      continue;
    }
    size_t j = i, lastSet = i;
    while (j < S.size() && (S[j] == 0 || S[j] == 127)) {
      if (S[j] == 127) lastSet = j;
      j++;
    }
    if (lastSet + 1 - i > bestLen) {
      best = i;
      bestLen = lastSet + 1 - i;
    }
    i = j;
  }
  return std::vector<uint8_t>(S.begin() + long(best), S.begin() + long(best + bestLen));
}

}  // namespace

TEST_F(SoundEndToEnd, SoxMeasuresTheProgrammedTone) {
  SKIP_UNLESS_TOOL("sox");
  tRun r = Run("disk", ToneProgram(ToneCount, true), "--sound wave --sync --frames 150");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err.find("qrun:"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Sound.Output, 2);
  EXPECT_LE(r.Sound.MaxQueued, size_t(5 * 882));

  // Whole frames of six periods each follow one another without a seam.
  std::vector<uint8_t> tone = LongestTone(Sent(r.Samples));
  ASSERT_GE(tone.size(), size_t(Rate / 2)) << "no half second of tone in " << r.Samples.size() << " samples";
  std::string raw = dir.file("tone.raw");
  ASSERT_TRUE(host::WriteFileAtomic(raw, tone.data(), tone.size()));
  // sox's rough frequency holds for a sine: the filters leave the square wave's fundamental.
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("sox -t raw -r 44100 -e unsigned -b 8 -c 1 '" + raw +
                                        "' -n highpass 100 lowpass 450 lowpass 450 stat 2>&1",
                                    &out),
            0)
      << out;
  size_t at = out.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << out;
  double hz = std::atof(out.c_str() + at + 18);
  EXPECT_NEAR(hz, ToneHz, ToneHz * 0.01) << out;
}

TEST_F(SoundEndToEnd, OutputEnableOffGivesOnlySilence) {
  tRun r = Run("disk", ToneProgram(ToneCount, false), "--sound wave --sync --frames 100");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Sound.Output, 2);
  // Every frame after the first is rendered; the queue takes or drops each.
  EXPECT_EQ(r.Sound.Queued + r.Sound.Dropped, 99);
  EXPECT_GE(r.Sound.Queued, 5);
  // No set sample: only our silence (0) and the driver's own (80h) while the queue is empty.
  EXPECT_EQ(Count(r.Samples, 0, 127), 0u);
  EXPECT_EQ(Count(r.Samples, 0, 0) + Count(r.Samples, 0, 0x80), r.Samples.size());
  EXPECT_GE(Count(r.Samples, 0, 0), size_t(882));
}

TEST_F(SoundEndToEnd, APausedMachineSendsNothingMore) {
  // The tone starts near frame 55; the pause at frame 80 lasts the 70 frames left (1.4 s).
  tRun r = Run("disk", ToneProgram(ToneCount, true), "--sound wave --sync --frames 150 --pause-at 80");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Sound.Output, 2);
  // Frames 1-79 were rendered before the pause took hold, none while paused.
  EXPECT_EQ(r.Sound.Queued + r.Sound.Dropped, 79);
  std::vector<uint8_t> sent = Sent(r.Samples);
  EXPECT_GT(Count(sent, 0, 127), 0u);
  // Nothing beyond those frames reached the device.
  EXPECT_LE(sent.size(), size_t(79 * 882));
}

TEST_F(SoundEndToEnd, FlatOutTheQueueNeverHoldsMoreThanFiveFrames) {
  // A device that takes a buffer a second: the queue fills at any speed of the machine.
  tRun r = Run("disk", ToneProgram(ToneCount, true), "--sound wave --frames 400", 1000);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Sound.Output, 2);
  EXPECT_GT(r.Sound.Dropped, 0);  // the full queue drops frames
  EXPECT_EQ(r.Sound.Queued + r.Sound.Dropped, 399);
  EXPECT_LE(r.Sound.MaxQueued, size_t(5 * 882));
  EXPECT_GE(r.Sound.MaxQueued, size_t(4 * 882));
}

TEST_F(SoundEndToEnd, WithoutARealDeviceTheRunGoesOnSilently) {
  struct {
    const char* driver;
    int output;  // the dummy device opens and plays nothing; a driver that is not there
                 // leaves the sound at none
  } cases[] = {{"dummy", 2}, {"nosuchdriver", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.driver);
    tRun r = Run(c.driver, ToneProgram(ToneCount, true), "--sound wave --frames 100");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err.find("qrun:"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Sound.Output, c.output);
    if (c.output == 0) {
      EXPECT_EQ(r.Sound.Queued, 0);
    }
    EXPECT_TRUE(r.Samples.empty());
  }
}

TEST_F(SoundEndToEnd, TheSpeakerWithoutPortAccessFallsBackToNone) {
  // The runner never asks the kernel for the ports, so the speaker cannot be had.
  tRun r = Run("dummy", ToneProgram(ToneCount, true), "--sound speaker --frames 60");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Sound.Output, 0);
}

TEST_F(SoundEndToEnd, TheRunnerRefusesAnUnknownOutput) {
  std::string out;
  EXPECT_NE(testsupport::RunCommand(std::string(QRUN_PATH) + " --machine 0 --sound loud 2>&1", &out), 0);
  EXPECT_NE(out.find("--sound takes none, speaker or wave"), std::string::npos) << out;
}
