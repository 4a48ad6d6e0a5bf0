#pragma once
// The sound outputs a timer channel feeds: silent, the host's own speaker through its ports,
// or the host's audio device as 44,100 Hz 8-bit mono samples.
#include <cstdint>
#include <memory>

#include "host/Audio.h"

constexpr int SamplesPerFrame = 882;  // 1/50 s at 44,100 Hz

class tSoundOutputDevice {
public:
  tSoundOutputDevice();
  virtual ~tSoundOutputDevice() = default;
  tSoundOutputDevice(const tSoundOutputDevice&) = delete;
  tSoundOutputDevice& operator=(const tSoundOutputDevice&) = delete;

  virtual void SetSpeakerData(bool Value) { SpeakerData = Value; }
  virtual void SetGate(bool Value) { SpeakerGate = Value; }
  virtual void SetMode(uint8_t /*Value*/) {}
  virtual void SetCount(uint16_t Value) { Count = Value; }
  virtual void Reset();
  virtual bool WantsSamples() { return true; }
  virtual void PutSamples(const uint8_t* /*Block*/) {}

  bool SpeakerData = false;
  bool SpeakerGate = false;
  uint8_t Mode = 0;
  uint16_t Count = 0;
  bool Available = false;
};

// Programs the host's timer channel 2 and speaker gate directly.
class tSoundOutputDevice_Speaker : public tSoundOutputDevice {
public:
  tSoundOutputDevice_Speaker();
  ~tSoundOutputDevice_Speaker() override;

  void SetSpeakerData(bool Value) override;
  void SetGate(bool Value) override;
  void SetMode(uint8_t Value) override;
  void SetCount(uint16_t Value) override;
  void Reset() override;
  bool WantsSamples() override { return false; }

  bool HalveCount = false;

private:
  void SetPort61Bit(uint8_t Bit, bool Value);
};

// Queues each frame's samples to the host audio device. At most five frames are ever queued;
// a frame that finds five still queued is dropped, so the emulation never waits on the device.
class tSoundOutputDevice_WaveOut : public tSoundOutputDevice {
public:
  static constexpr int Buffers = 5;

  tSoundOutputDevice_WaveOut();
  ~tSoundOutputDevice_WaveOut() override;

  void Reset() override;
  void PutSamples(const uint8_t* Block) override;

  // Playback starts (and after the queue ran empty, starts again) once this many frames
  // wait, so that the next frame is due before the device runs dry.
  static constexpr int StartFrames = 2;

  // Frames still queued on the device (the busy buffers).
  int QueuedFrames() const;
  // The queue's bookkeeping since the last reset.
  int DroppedFrames = 0;
  int QueuedTotal = 0;
  int Underruns = 0;            // frames that found the queue empty while it played
  size_t MaxQueuedSamples = 0;  // the most samples queued, each time just after a frame
  bool Playing = false;

private:
  std::unique_ptr<host::tAudioOut> Out;
  void Close();
};
