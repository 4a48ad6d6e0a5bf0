#pragma once
// The i8253/i8254 programmable interval timer. A channel never steps: its count and output
// are computed on demand from the processor's cycle counter, the processor clock and the
// channel's own input clock. Every guest access and every slice of the run loop first
// brings the channel up to that cycle time; rising output edges are counted for the run
// loop to move into the interrupt controller.
#include <cstdint>
#include <memory>

#include "host/Stream.h"
#include "machine/EmuDevice.h"

class tTimer_i8254_Channel {
public:
  static constexpr int32_t StateRecordSize = 93;
  // Edge counts are capped so that the run loop adding them to a request count stays in range.
  static constexpr int32_t MaxEdgeCount = 0x3FFFFFFF;

  tTimer_i8254_Channel();
  virtual ~tTimer_i8254_Channel() = default;
  tTimer_i8254_Channel(const tTimer_i8254_Channel&) = delete;
  tTimer_i8254_Channel& operator=(const tTimer_i8254_Channel&) = delete;

  virtual void SetOutput(bool Value);
  virtual void Reset();
  virtual bool SaveState(host::tStream& Stream);
  virtual bool LoadState(host::tStream& Stream);
  // Slice is the run loop's slice number, -1 from a guest access.
  virtual void Update(int32_t Slice, int64_t Now);
  virtual void WriteControl(uint8_t Value, int64_t Now);
  virtual void WriteCount(uint8_t Value, int64_t Now);
  virtual void SetGate(bool Value, int64_t Now);
  virtual void SetOutputEnable(bool Value, int64_t Now);
  uint8_t ReadCount(int64_t Now);
  // Re-clocks the processor side. A running countdown keeps its phase: the elapsed part of
  // the current period carries over into the new clock.
  void SetCPUClock(uint32_t Clock, int64_t Now);

  // The mode from the control word (6 and 7 act as 2 and 3); -1 before any control word.
  int Mode() const;
  bool NullCount() const { return (Status & 0x40) != 0; }

  uint16_t Reload = 0;
  uint8_t LowByteLatch = 0;
  uint16_t Count = 0;
  uint16_t LatchedCount = 0;
  uint8_t Status = 0;
  uint8_t LatchedStatus = 0;
  uint8_t ControlWord = 0;
  bool Latched = false;
  bool Gate = false;
  bool OutputEnable = false;
  bool Output = false;
  uint8_t WriteState = 0;
  uint8_t ReadState = 0;
  uint32_t TimerClock = 0;
  uint32_t CPUClock = 0;
  double StartTime = 0;
  uint16_t StartCount = 0;
  double Period = 0;  // processor cycles of one countdown; 0 = not counting
  double HighFraction = 0, LowFraction = 0, HighFraction2 = 0, LowFraction2 = 0;
  bool WaveChanged = false;
  bool StartLevel = false;
  bool KeepPhase = false;
  bool PreviousGate = false;
  bool WaitingForCount = false;
  int32_t EdgeCount = 0;
  bool SquareWave = false;
  uint8_t IrqLine = 255;  // 128 and above: no line
  int64_t Periods = 0;

  uint8_t Kind = 0;  // 0 plain, 1 sound channel; written before the record

protected:
  void RefreshStatus() { Status = uint8_t((ControlWord & 0x3F) | (Status & 0x40) | (Output ? 0x80 : 0)); }
  void SetNullCount(bool Value) { Status = uint8_t(Value ? Status | 0x40 : Status & ~0x40); }
  void AddEdges(int64_t N);
  bool CountCompleted = false;  // the last WriteCount completed a count

private:
  static constexpr double Keep = -2;  // a sound-description share left as it was
  void Describe(bool Level, double High, double Low, double High2, double Low2);
  // Starts a countdown of N counts at time At.
  void Begin(double At, uint16_t N, int M);
  double ElapsedClocks(int64_t Now) const;
  void UpdateOneShot(int M, int64_t Now, uint16_t& NewCount, bool& Level);
  void UpdatePeriodic(int M, int64_t Now, uint16_t& NewCount, bool& Level);
  void DescribeStart(int M);
  void DescribeIdle(int M, bool Waiting, bool GateLow);
};

class tTimer_i8254_SoundChannel;

class tTimer_i8254 {
public:
  explicit tTimer_i8254(bool WithChannels = true);
  ~tTimer_i8254();
  tTimer_i8254(const tTimer_i8254&) = delete;
  tTimer_i8254& operator=(const tTimer_i8254&) = delete;

  void Reset();
  void WriteControl(uint8_t Value, int64_t Now);
  void SetCPUClock(uint32_t Clock, int64_t Now);
  // The first channel that makes the machine's sound, nil when none does.
  tTimer_i8254_SoundChannel* GetSoundChannel() const;
  tTimer_i8254_Channel* GetChannel(int Index) const { return Index >= 0 && Index < 3 ? Channels[Index] : nullptr; }
  // Puts Channel at Index (0-2), taking ownership; the old one is freed unless it also sits
  // in another place.
  void SetChannel(int Index, tTimer_i8254_Channel* Channel);
  bool SaveState(host::tStream& Stream);
  bool LoadState(host::tStream& Stream);

  tTimer_i8254_Channel* Channels[3] = {nullptr, nullptr, nullptr};

private:
  void Release(int Index);
};

// The channel that makes the machine's sound. For the host speaker it copies every guest
// change of mode, count, gate and enable to the host's ports; for sample outputs it records
// its output waveform in every slice and, after the first slice of each frame, renders the
// previous frame as 882 samples.
class tTimer_i8254_SoundChannel : public tTimer_i8254_Channel {
public:
  static constexpr int MaxSlices = 1000;
  enum : uint8_t { OUTPUT_NONE = 0, OUTPUT_SPEAKER = 1, OUTPUT_WAVEOUT = 2 };

  tTimer_i8254_SoundChannel();

  void Reset() override;
  bool LoadState(host::tStream& Stream) override;
  void Update(int32_t Slice, int64_t Now) override;
  void WriteControl(uint8_t Value, int64_t Now) override;
  void WriteCount(uint8_t Value, int64_t Now) override;
  void SetGate(bool Value, int64_t Now) override;
  void SetOutputEnable(bool Value, int64_t Now) override;
  // 0 none, 1 host speaker, 2 wave-out; an output that is not available selects none.
  void SelectOutput(uint8_t Kind);
  void SetSoundOn(bool Value);
  void SetSpeakerParameter(uint8_t Value);

  struct tSliceRecord {
    bool Changed = false;
    bool Level = false;
    bool Enable = false;
    int64_t HighLength = 0, LowLength = 0, Countdown = 0;
  };

  bool SpeakerAvailable = false;
  bool WaveOutAvailable = false;
  bool SoundOn = true;
  uint8_t OutputKind = OUTPUT_NONE;
  std::unique_ptr<tSoundOutputDevice> Device;
  bool ModeChanged = false, CountChanged = false;
  int64_t HighLength = 0, LowLength = 0, Countdown = 0;  // samples; negative = forever
  tSliceRecord SliceRecords[MaxSlices];
  bool Recorded = false;
  bool Phase = false;
  int32_t FrameCounter = 0;
  uint8_t SpeakerParameter = 0;

private:
  // Hands the channel's whole present state to the output, as a newly selected one gets it.
  void ReplayToOutput();
  // The waveform is described afresh at the next recorded slice (after a state load).
  bool Redescribe = false;
  void BringOutputUpToDate();
  void RenderFrame();
  void RecordSlice(int Slice);
};

// A new channel of a stored kind, or nil for a kind this build does not know.
tTimer_i8254_Channel* NewTimerChannel(uint8_t Kind);
