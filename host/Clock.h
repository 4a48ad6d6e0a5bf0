#pragma once
// The high-resolution clock the run loops pace themselves by. Tests install a fake source.
#include <cstdint>

namespace host {

class tClockSource {
public:
  virtual ~tClockSource() = default;
  virtual int64_t Counter() = 0;    // ticks since an arbitrary origin, never decreasing
  virtual int64_t Frequency() = 0;  // ticks per second
};

// The performance counter and its frequency from the current source
// (CLOCK_MONOTONIC in nanoseconds unless a test installed another).
int64_t PerfCounter();
int64_t PerfFrequency();

// nullptr restores the monotonic clock.
void SetClockSource(tClockSource* Source);

// A fake clock for tests: time moves only when told, or by Step on every read.
class tFakeClock : public tClockSource {
public:
  int64_t Now = 0;
  int64_t Freq = 1000000;
  int64_t Step = 0;
  int64_t Counter() override { int64_t v = Now; Now += Step; return v; }
  int64_t Frequency() override { return Freq; }
};

}  // namespace host
