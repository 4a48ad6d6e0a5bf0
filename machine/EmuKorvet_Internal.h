#pragma once
// What the parts of the computer (EmuKorvet*.cpp) share among themselves and nobody else.
#include <cmath>
#include <cstdint>

#include "machine/Common.h"
#include "machine/TIMER_I8253.h"

namespace korvet {

inline int64_t Nearest(double X) { return int64_t(std::nearbyint(X)); }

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
