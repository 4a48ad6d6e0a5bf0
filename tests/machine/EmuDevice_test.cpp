#include "machine/EmuDevice.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vector>

#include "host/PortAccess.h"
#include "machine/PortIO.h"

namespace {

using A = host::tFakePorts::tAccess;

struct FakePortsFixture : ::testing::Test {
  host::tFakePorts ports;
  void SetUp() override { host::SetPortBackend(&ports); }
  void TearDown() override { host::SetPortBackend(nullptr); }
};

// An audio device that plays nothing until told.
struct tFakeAudio : host::tAudioOut {
  static inline bool CanOpen = true;
  static inline size_t Queued = 0;
  static inline std::vector<uint8_t> Played;
  bool Opened = false;
  bool Open() override { return Opened = CanOpen; }
  void Close() override { Opened = false; }
  bool IsOpen() const override { return Opened; }
  bool Queue(const uint8_t* s, size_t n) override {
    Played.insert(Played.end(), s, s + n);
    Queued += n;
    return true;
  }
  size_t QueuedSamples() const override { return Queued; }
  void SetPlaying(bool Value) override { Playing = Value; }
  static inline bool Playing = false;
  static std::unique_ptr<host::tAudioOut> Make() { return std::make_unique<tFakeAudio>(); }
};

struct FakeAudioFixture : ::testing::Test {
  void SetUp() override {
    tFakeAudio::CanOpen = true;
    tFakeAudio::Queued = 0;
    tFakeAudio::Played.clear();
    tFakeAudio::Playing = false;
    host::SetAudioFactory(tFakeAudio::Make);
  }
  void TearDown() override { host::SetAudioFactory(nullptr); }
};

}  // namespace

TEST_F(FakePortsFixture, SpeakerUnavailableWithoutTheGrant) {
  ports.Port61 = 0x03;
  tSoundOutputDevice_Speaker s;
  EXPECT_FALSE(s.Available);
  s.SetMode(0xB6);
  s.SetCount(1000);
  s.SetGate(true);
  s.SetSpeakerData(true);
  EXPECT_TRUE(ports.Log.empty());  // nothing reaches a port
}

TEST_F(FakePortsFixture, SpeakerPortSequence) {
  bool missing, denied;
  ASSERT_TRUE(InstallPortDriver("/nowhere/", missing, denied));
  EXPECT_TRUE(IsPortDriverInstalled());
  ports.Port61 = 0x03;
  tSoundOutputDevice_Speaker s;
  ASSERT_TRUE(s.Available);
  // Reset: probe, read the state, then gate and data off.
  EXPECT_EQ(ports.Log, (std::vector<A>{{false, 0x61, 0x03}, {false, 0x61, 0x03}, {false, 0x61, 0x03},
                                       {true, 0x61, 0x02}, {false, 0x61, 0x02}, {true, 0x61, 0x00}}));
  EXPECT_TRUE(s.SpeakerGate == false && s.SpeakerData == false);

  struct {
    const char* what;
    std::function<void()> act;
    std::vector<A> ports;
  } cases[] = {
      {"mode 3", [&] { s.SetMode(0x36); }, {{true, 0x43, 0xB6}}},
      {"read-back command is not passed", [&] { s.SetMode(0xC2); }, {}},
      {"count", [&] { s.SetCount(0x1234); }, {{true, 0x42, 0x34}, {true, 0x42, 0x12}}},
      {"halved count", [&] { s.HalveCount = true; s.SetCount(0x1234); },
       {{true, 0x42, 0x1A}, {true, 0x42, 0x09}}},
      {"count 1 is not halved", [&] { s.SetCount(1); }, {{true, 0x42, 0x01}, {true, 0x42, 0x00}}},
      {"gate on", [&] { s.SetGate(true); }, {{false, 0x61, 0x00}, {true, 0x61, 0x01}}},
      {"data on", [&] { s.SetSpeakerData(true); }, {{false, 0x61, 0x01}, {true, 0x61, 0x03}}},
      {"gate off", [&] { s.SetGate(false); }, {{false, 0x61, 0x03}, {true, 0x61, 0x02}}},
  };
  for (auto& c : cases) {
    ports.Log.clear();
    c.act();
    EXPECT_EQ(ports.Log, c.ports) << c.what;
  }
  EXPECT_TRUE(UninstallPortDriver());
  EXPECT_FALSE(IsPortDriverInstalled());
}

TEST_F(FakePortsFixture, InstallFailureFlags) {
  bool missing = true, denied = true;
  ports.Answer = host::tPortGrant::NotPrivileged;
  EXPECT_FALSE(InstallPortDriver("/x/", missing, denied));
  EXPECT_TRUE(denied);
  EXPECT_FALSE(missing);
  ports.Answer = host::tPortGrant::NotSupported;
  EXPECT_FALSE(InstallPortDriver("/x/", missing, denied));
  EXPECT_FALSE(denied || missing);  // the kernel has no port access: "wrong for this system"
  EXPECT_FALSE(OpenPortAccess());
}

// The real port request, made only where it cannot succeed: in a child that has given up
// root (and with it the right to the ports) first, so that a test run as root never holds
// the host's speaker ports. Its exit code says what came of it.
namespace {
[[noreturn]] void TryThePortsUnprivileged() {
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
    std::_Exit(10);
  bool missing = true, denied = false;
  const bool ok = InstallPortDriver("/x/", missing, denied);
  // Refused as a matter of rights, or a kernel without port access: never granted.
  std::_Exit(ok || IsPortDriverInstalled() ? 11 : missing ? 12 : 0);
}
}  // namespace

TEST(RealPortsDeathTest, AnUnprivilegedInstallAttemptIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TryThePortsUnprivileged(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FakeAudioFixture, WaveOutConvertsAndBoundsTheQueue) {
  tSoundOutputDevice_WaveOut w;
  ASSERT_TRUE(w.Available);
  uint8_t block[SamplesPerFrame];
  for (int i = 0; i < SamplesPerFrame; i++) block[i] = uint8_t(i % 3);
  for (int f = 0; f < 8; f++) w.PutSamples(block);
  EXPECT_EQ(w.QueuedTotal, 5);  // five frames queued, then the device is full
  EXPECT_EQ(w.DroppedFrames, 3);
  EXPECT_EQ(w.QueuedFrames(), 5);
  ASSERT_EQ(tFakeAudio::Played.size(), size_t(5 * SamplesPerFrame));
  EXPECT_EQ(tFakeAudio::Played[0], 0);
  EXPECT_EQ(tFakeAudio::Played[1], 127);
  EXPECT_EQ(tFakeAudio::Played[2], 127);
  tFakeAudio::Queued = SamplesPerFrame * 3 + 10;  // the device played a little over one frame
  w.PutSamples(block);
  EXPECT_EQ(w.QueuedTotal, 6);
}

TEST_F(FakeAudioFixture, WaveOutPlaysOnceTwoFramesWaitAndCountsTheTimesItRanDry) {
  tSoundOutputDevice_WaveOut w;
  uint8_t block[SamplesPerFrame] = {};
  w.PutSamples(block);
  EXPECT_FALSE(tFakeAudio::Playing);  // one frame is no cushion yet
  w.PutSamples(block);
  EXPECT_TRUE(tFakeAudio::Playing);
  EXPECT_EQ(w.MaxQueuedSamples, size_t(2 * SamplesPerFrame));

  tFakeAudio::Queued = SamplesPerFrame / 2;  // played down, but not dry: goes on
  w.PutSamples(block);
  EXPECT_TRUE(tFakeAudio::Playing);
  EXPECT_EQ(w.Underruns, 0);

  tFakeAudio::Queued = 0;  // ran dry: counted, and held until the cushion is back
  w.PutSamples(block);
  EXPECT_EQ(w.Underruns, 1);
  EXPECT_FALSE(tFakeAudio::Playing);
  w.PutSamples(block);
  EXPECT_TRUE(tFakeAudio::Playing);

  // A reset starts the bookkeeping afresh.
  w.Reset();
  EXPECT_EQ(w.Underruns, 0);
  EXPECT_EQ(w.MaxQueuedSamples, 0u);
  EXPECT_EQ(w.QueuedTotal, 0);
}

TEST_F(FakeAudioFixture, WaveOutWithoutDeviceIsUnavailableAndSilent) {
  tFakeAudio::CanOpen = false;
  tSoundOutputDevice_WaveOut w;
  EXPECT_FALSE(w.Available);
  uint8_t block[SamplesPerFrame] = {1};
  w.PutSamples(block);  // a failed open drops the block
  EXPECT_TRUE(tFakeAudio::Played.empty());
}

TEST(SoundOutput, SilentBaseTakesSamplesAndStores) {
  tSoundOutputDevice d;
  EXPECT_TRUE(d.Available);
  EXPECT_TRUE(d.WantsSamples());
  d.SetCount(77);
  d.SetGate(true);
  EXPECT_EQ(d.Count, 77);
  EXPECT_TRUE(d.SpeakerGate);
  d.Reset();
  EXPECT_EQ(d.Count, 0);
  EXPECT_FALSE(d.SpeakerGate);
}

TEST(SoundOutput, SDLDummyDriverRunsSilently) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  tSoundOutputDevice_WaveOut w;
  uint8_t block[SamplesPerFrame] = {};
  for (int f = 0; f < 10; f++) w.PutSamples(block);
  EXPECT_LE(w.QueuedFrames(), 5);
}
