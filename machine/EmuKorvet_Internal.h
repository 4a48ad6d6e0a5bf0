#pragma once
// What the parts of the computer (EmuKorvet*.cpp) share among themselves and nobody else.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "machine/Common.h"
#include "machine/TIMER_I8253.h"

namespace korvet {

inline int64_t Nearest(double X) { return int64_t(std::nearbyint(X)); }

// The Auto loop's bounds, which a state file's trailer must keep as well. The clock it
// measures: a host that seems slower than 1 MHz has been paused or held up, and none runs a
// guest at 2 GHz. The chunk, the cycles one core call may take before the clock is looked at
// again: a slice's share of a frame at the top clock; a slice adds up a few chunks.
constexpr int32_t AutoClockMin = 1000000;
constexpr int32_t AutoClockMax = 2000000000;
inline int32_t AutoChunkMax(int32_t S) { return AutoClockMax / 50 / std::max<int32_t>(1, S); }
inline int32_t AutoSliceCyclesMax(int32_t S) { return 2 * AutoChunkMax(S); }

// The settings object, or the defaults where the program has none (tests, tools).
tFlags& Settings();

// The timer's sound channel, where the machine has one.
inline tTimer_i8254_SoundChannel* SoundChannelOf(const tTimer_i8254* Timer) {
  return Timer ? Timer->GetSoundChannel() : nullptr;
}
inline void SetSoundOn(tTimer_i8254* Timer, bool Value) {
  if (tTimer_i8254_SoundChannel* s = SoundChannelOf(Timer)) s->SetSoundOn(Value);
}

}  // namespace korvet
