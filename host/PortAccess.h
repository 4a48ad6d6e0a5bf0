#pragma once
// Direct access to the host's own timer and speaker ports (42h, 43h, 61h) for the speaker
// sound output. Linux grants them per process through ioperm; tests install a fake that
// records every access and never touches real ports.
#include <cstdint>
#include <vector>

namespace host {

enum class tPortGrant { Granted, NotPrivileged, NotSupported };

class tPortBackend {
public:
  virtual ~tPortBackend() = default;
  // Asks the kernel for the speaker ports.
  virtual tPortGrant Request() = 0;
  virtual void Release() = 0;
  virtual bool Granted() const = 0;
  virtual uint8_t In(uint16_t Port) = 0;
  virtual void Out(uint16_t Port, uint8_t Value) = 0;
};

tPortBackend& Ports();
// nullptr restores the real backend.
void SetPortBackend(tPortBackend* Backend);

// A recording fake for tests.
class tFakePorts : public tPortBackend {
public:
  struct tAccess {
    bool Write;
    uint16_t Port;
    uint8_t Value;
    bool operator==(const tAccess&) const = default;
  };
  tPortGrant Answer = tPortGrant::Granted;
  bool IsGranted = false;
  uint8_t Port61 = 0;
  std::vector<tAccess> Log;

  tPortGrant Request() override {
    IsGranted = Answer == tPortGrant::Granted;
    return Answer;
  }
  void Release() override { IsGranted = false; }
  bool Granted() const override { return IsGranted; }
  uint8_t In(uint16_t Port) override {
    uint8_t v = Port == 0x61 ? Port61 : 0xFF;
    Log.push_back({false, Port, v});
    return v;
  }
  void Out(uint16_t Port, uint8_t Value) override {
    if (Port == 0x61) Port61 = Value;
    Log.push_back({true, Port, Value});
  }
};

}  // namespace host
