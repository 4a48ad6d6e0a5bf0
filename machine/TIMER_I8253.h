#pragma once
// The i8253/i8254 interval timer. A channel never steps: its count and output are worked out on
// demand from the processor's cycle counter, the processor clock and its own input clock.
#include <cstdint>
#include <memory>

#include "host/Stream.h"

class tTimer_i8254_Channel {
public:
  tTimer_i8254_Channel() { Reset(); }
  virtual ~tTimer_i8254_Channel() = default;

  virtual void SetOutput(bool Value);
  virtual void Reset();
  virtual bool SaveState(host::tStream& Stream);
  virtual bool LoadState(host::tStream& Stream);
  virtual void Update(int32_t Slice, int64_t Now);
  virtual void WriteControl(uint8_t Value, int64_t Now);
  virtual void WriteCount(uint8_t Value, int64_t Now);
  virtual void SetGate(bool Value, int64_t Now);
  virtual void SetOutputEnable(bool Value, int64_t Now);
  uint8_t ReadCount(int64_t Now);
  void SetCPUClock(uint32_t Clock, int64_t Now);

  uint8_t Kind = 0;
  uint16_t Reload = 0;
  uint8_t LowByteLatch = 0;
  uint16_t Count = 0, LatchedCount = 0;
  uint8_t Status = 0, LatchedStatus = 0, ControlWord = 0;
  bool Latched = false, Gate = false, OutputEnable = false, Output = false;
  uint8_t WriteState = 0, ReadState = 0;
  uint32_t TimerClock = 2000000, CPUClock = 0;
  double StartTime = 0;
  uint16_t StartCount = 0;
  double Period = 0;
  double HighFraction = -1, LowFraction = -1, HighFraction2 = -1, LowFraction2 = -1;
  bool WaveChanged = true, StartLevel = false, KeepPhase = false, PreviousGate = false;
  bool WaitingForCount = false;
  uint32_t EdgeCount = 0;
  bool SquareWave = false;
  uint8_t IrqLine = 255;
  int64_t Periods = 0;

  static constexpr int32_t RecordSize = 93;

protected:
  uint8_t Mode() const;
  void StartCountdown(int64_t Now);
  void RefreshStatus() { Status = uint8_t((ControlWord & 0x3F) | (Status & 0x40) | (Output ? 0x80 : 0)); }
};

// The channel that also makes the machine's sound; the outputs themselves live elsewhere.
class tTimer_i8254_SoundChannel : public tTimer_i8254_Channel {
public:
  tTimer_i8254_SoundChannel() {
    Kind = 1;
    KeepPhase = true;
  }
  void Reset() override {
    tTimer_i8254_Channel::Reset();
    SoundOn = true;
  }
  void SetSoundOn(bool Value) { SoundOn = Value; }
  void SelectOutput(uint8_t AKind) { OutputKind = AKind <= 2 ? AKind : 0; }
  void SetSpeakerParameter(uint8_t Value) { SpeakerParameter = Value; }

  bool SpeakerAvailable = false, WaveOutAvailable = false;
  bool SoundOn = true;
  uint8_t OutputKind = 0;
  uint8_t SpeakerParameter = 0;
};

class tTimer_i8254 {
public:
  explicit tTimer_i8254(bool WithChannels = true);
  ~tTimer_i8254();

  void Reset();
  void WriteControl(uint8_t Value, int64_t Now);
  void SetCPUClock(uint32_t Clock, int64_t Now);
  tTimer_i8254_SoundChannel* GetSoundChannel();
  void SetChannel(int Index, tTimer_i8254_Channel* Channel);
  tTimer_i8254_Channel* GetChannel(int Index) const { return Index >= 0 && Index < 3 ? Channels[Index] : nullptr; }
  bool SaveState(host::tStream& Stream);
  bool LoadState(host::tStream& Stream);

  tTimer_i8254_Channel* Channels[3] = {nullptr, nullptr, nullptr};
};
