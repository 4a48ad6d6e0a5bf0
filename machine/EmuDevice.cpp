/*
 * Sends the emulated machine's sound to the host in one of two ways. The speaker device passes
 * gate, data, mode and count on to the PC's ports 61h, 43h and 42h, but only while Available is
 * set. The wave-out device instead takes blocks of samples through PutSamples, opens the audio
 * output on the first one and starts playback once enough is queued. The base Reset leaves
 * Available true, so each subclass sets its own value after calling it.
 */
#include "machine/EmuDevice.h"

#include "host/PortAccess.h"
#include "machine/PortIO.h"

tSoundOutputDevice::tSoundOutputDevice() {
  SpeakerData = false;
  SpeakerGate = false;
  // Construction cannot dispatch to a subclass's Reset; each class resets itself.
  tSoundOutputDevice::Reset();
}

void tSoundOutputDevice::Reset() {
  SetSpeakerData(false);
  SetGate(false);
  Mode = 0;
  Count = 0;
  Available = true;
}

// Speaker ------------------------------------------------------------------------------

tSoundOutputDevice_Speaker::tSoundOutputDevice_Speaker() { Reset(); }

tSoundOutputDevice_Speaker::~tSoundOutputDevice_Speaker() { Reset(); }

void tSoundOutputDevice_Speaker::SetPort61Bit(uint8_t Bit, bool Value) {
  host::tPortBackend& p = host::Ports();
  // Port 61h is read first because its other bits have other uses and must survive the write. Bit
  // is a mask, not a bit number.
  uint8_t v = p.In(0x61);
  v = Value ? uint8_t(v | Bit) : uint8_t(v & ~Bit);
  p.Out(0x61, v);
}

void tSoundOutputDevice_Speaker::SetSpeakerData(bool Value) {
  SpeakerData = Value;
  if (Available) SetPort61Bit(0x02, Value);
}

void tSoundOutputDevice_Speaker::SetGate(bool Value) {
  SpeakerGate = Value;
  if (Available) SetPort61Bit(0x01, Value);
}

void tSoundOutputDevice_Speaker::SetMode(uint8_t Value) {
  Mode = Value;
  // Mode and BCD bits are kept while B0h selects counter 2 with low byte then high byte, the order
  // SetCount writes: 36h goes out as B6h. Values with both top bits set are read-back commands and
  // are not sent.
  if (Available && (Value & 0xC0) != 0xC0) host::Ports().Out(0x43, uint8_t((Value & 0x0F) | 0xB0));
}

void tSoundOutputDevice_Speaker::SetCount(uint16_t Value) {
  Count = Value;
  if (!Available) return;
  // A count of 1 is not halved, since the timer takes 0 as 65536.
  uint16_t c = HalveCount && Value > 1 ? uint16_t(Value / 2) : Value;
  host::Ports().Out(0x42, uint8_t(c));
  host::Ports().Out(0x42, uint8_t(c >> 8));
}

void tSoundOutputDevice_Speaker::Reset() {
  // The base part runs with Available still False, so it touches no port.
  Available = false;
  tSoundOutputDevice::Reset();
  Available = OpenPortAccess();
  if (Available) {
    uint8_t v = host::Ports().In(0x61);
    SpeakerGate = v & 0x01;
    SpeakerData = (v & 0x02) != 0;
    SetGate(false);
    SetSpeakerData(false);
  }
}

// Wave-out -----------------------------------------------------------------------------

tSoundOutputDevice_WaveOut::tSoundOutputDevice_WaveOut() { Reset(); }

tSoundOutputDevice_WaveOut::~tSoundOutputDevice_WaveOut() { Close(); }

void tSoundOutputDevice_WaveOut::Close() {
  if (Out) Out->Close();
  Out.reset();
  Playing = false;
}

void tSoundOutputDevice_WaveOut::Reset() {
  tSoundOutputDevice::Reset();
  Close();
  Available = false;
  DroppedFrames = 0;
  QueuedTotal = 0;
  Underruns = 0;
  MaxQueuedSamples = 0;
  Available = host::AudioAvailable();
}

int tSoundOutputDevice_WaveOut::QueuedFrames() const {
  if (!Out || !Out->IsOpen()) return 0;
  size_t q = Out->QueuedSamples();
  // Rounds up, so a partly played block still occupies a whole place in the queue.
  return int((q + SamplesPerFrame - 1) / SamplesPerFrame);
}

void tSoundOutputDevice_WaveOut::PutSamples(const uint8_t* Block) {
  if (!Out) {
    Out = host::CreateAudioOut();
    if (!Out->Open()) {
      Out.reset();
      return;  // a failed open drops the block
    }
  }
  // With the queue full the newest block is dropped, which keeps the sound from lagging ever
  // further behind.
  if (QueuedFrames() >= Buffers) {
    DroppedFrames++;
    return;
  }
  if (Playing && Out->QueuedSamples() == 0) {
    // The device ran dry: hold it until the queue has a cushion again.
    Underruns++;
    Playing = false;
    Out->SetPlaying(false);
  }
  uint8_t buf[SamplesPerFrame];
  // Unsigned 8-bit with silence at 0: a set sample is 127.
  for (int i = 0; i < SamplesPerFrame; i++) buf[i] = Block[i] ? 127 : 0;
  if (!Out->Queue(buf, SamplesPerFrame)) return;
  QueuedTotal++;
  size_t queued = Out->QueuedSamples();
  if (queued > MaxQueuedSamples) MaxQueuedSamples = queued;
  // Compares samples, not QueuedFrames, whose rounding up could start playback before the cushion
  // is complete.
  if (!Playing && queued >= size_t(StartFrames) * SamplesPerFrame) {
    Playing = true;
    Out->SetPlaying(true);
  }
}
