#pragma once
// Sample output to the host's audio device: 44,100 Hz, unsigned 8-bit, mono, fed from the
// main thread through a queue (no callback thread). When no device opens, nothing plays
// and the emulation carries on.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

class tAudioOut {
public:
  virtual ~tAudioOut() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Queue(const uint8_t* Samples, size_t Count) = 0;
  // Samples handed over that the device has not played yet.
  virtual size_t QueuedSamples() const = 0;
  // A newly opened output holds what is queued until told to play.
  virtual void SetPlaying(bool /*Value*/) {}
};

constexpr int AudioRate = 44100;

// The SDL-backed output unless a test installed another factory.
std::unique_ptr<tAudioOut> CreateAudioOut();
// Whether an output can open the 44,100 Hz 8-bit mono format on this host.
bool AudioAvailable();

using tAudioFactory = std::unique_ptr<tAudioOut> (*)();
// nullptr restores SDL.
void SetAudioFactory(tAudioFactory Factory);

}  // namespace host
