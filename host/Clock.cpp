/*
 * Serves time readings from a replaceable source, at first the monotonic clock in nanoseconds;
 * Current is never null, since a null source selects the built-in clock again.
 */
#include "host/Clock.h"

#include <ctime>

namespace host {
namespace {

class tMonotonicClock : public tClockSource {
public:
  int64_t Counter() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication, so the seconds are scaled in 64 bits.
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }
  int64_t Frequency() override { return 1000000000LL; }
};

tMonotonicClock Monotonic;
tClockSource* Current = &Monotonic;

}  // namespace

int64_t PerfCounter() { return Current->Counter(); }
int64_t PerfFrequency() { return Current->Frequency(); }
void SetClockSource(tClockSource* Source) { Current = Source ? Source : &Monotonic; }

}  // namespace host
