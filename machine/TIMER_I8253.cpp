#include "machine/TIMER_I8253.h"

#include <cmath>

uint8_t tTimer_i8254_Channel::Mode() const {
  uint8_t m = (ControlWord >> 1) & 7;
  return m >= 6 ? uint8_t(m - 4) : m;
}

void tTimer_i8254_Channel::SetOutput(bool Value) {
  if (OutputEnable && !Output && Value) EdgeCount++;
  Output = Value;
}

void tTimer_i8254_Channel::Reset() {
  SetOutput(false);
  Reload = Count = StartCount = 0;
  Latched = false;
  WriteState = ReadState = 0;
  if (TimerClock == 0) TimerClock = 2000000;
  if (CPUClock == 0) CPUClock = TimerClock;
  ControlWord = 0;
  RefreshStatus();
  Period = 0;
  Periods = 0;
  WaitingForCount = false;
  EdgeCount = 0;
  SquareWave = false;
  WaveChanged = true;
}

void tTimer_i8254_Channel::StartCountdown(int64_t Now) {
  StartCount = Reload;
  StartTime = double(Now);
  Periods = 0;
  Status &= uint8_t(~0x40);
  uint8_t m = Mode();
  double n = (m == 4 || m == 5) ? double(Reload) + 1 : double(Reload);
  Period = (Reload == 0 || TimerClock == 0) ? 0 : double(CPUClock) / (double(TimerClock) / n);
  if (m == 3) {
    SquareWave = true;
    HighFraction = (Reload & 1) ? (Reload + 1.0) / (2.0 * Reload) : 0.5;
  }
  WaveChanged = true;
}

void tTimer_i8254_Channel::Update(int32_t, int64_t Now) {
  uint8_t m = Mode();
  if (ControlWord == 0 && Period == 0) return;
  bool level = Output;
  int64_t toggles = 0;
  if (WaitingForCount) {
    Count = 0;
    level = m != 0;
  } else if (Period > 0) {
    double x = (double(Now) - StartTime) / Period;
    if (x < 0) x = 0;
    if (m == 2 || m == 3) {
      if (!Gate) {
        level = true;
      } else {
        int64_t k = int64_t(x);
        double f = x - double(k);
        double c = std::ceil((1 - f) * StartCount);
        Count = uint16_t(c < 1 ? 1 : c);
        if (k > Periods) {
          toggles = k - Periods;
          Periods = k;
        }
        level = m == 2 ? Count != 1 : f <= HighFraction;
      }
    } else if (x < 1) {
      Count = uint16_t(std::ceil((1 - x) * StartCount));
      level = (m == 4 || m == 5) ? Count != 0 : false;
    } else {
      Count = 0;
      Period = 0;
      level = true;
    }
  }
  // Many periods between two updates need not all be replayed: a toggle pair is one edge.
  if (toggles > 3) toggles = 2 + (toggles & 1);
  for (int64_t i = 0; i < toggles; i++) SetOutput(!Output);
  if (level != Output) SetOutput(level);
}

void tTimer_i8254_Channel::WriteControl(uint8_t Value, int64_t Now) {
  Update(-1, Now);
  if ((Value & 0xC0) == 0xC0) {
    if (Latched) return;
    if (!(Value & 0x20)) {
      LatchedCount = Count;
      ReadState = (ControlWord >> 4) & 3;
      Latched = true;
    } else {
      ReadState = 0;
    }
    if (!(Value & 0x10)) {
      RefreshStatus();
      LatchedStatus = Status;
      ReadState = uint8_t(ReadState + 4);
      Latched = true;
    }
    return;
  }
  if ((Value & 0x30) == 0) {
    if (Latched) return;
    LatchedCount = Count;
    ReadState = (ControlWord >> 4) & 3;
    Latched = true;
    return;
  }
  ControlWord = Value;
  Reload = Count = StartCount = 0;
  Latched = false;
  ReadState = WriteState = 0;
  Status |= 0x40;
  StartTime = double(Now);
  Period = 0;
  Periods = 0;
  PreviousGate = Gate;
  WaitingForCount = true;
  SquareWave = false;
  SetOutput(Mode() != 0);
  RefreshStatus();
  WaveChanged = true;
}

void tTimer_i8254_Channel::WriteCount(uint8_t Value, int64_t Now) {
  Update(-1, Now);
  if (WriteState == 0) WriteState = (ControlWord >> 4) & 3;
  bool complete = false;
  switch (WriteState) {
    case 1: Reload = Value; complete = true; break;
    case 2: Reload = uint16_t(Value << 8); complete = true; break;
    case 3: LowByteLatch = Value; WriteState = 4; return;
    case 4: Reload = uint16_t(Value << 8 | LowByteLatch); complete = true; break;
    default: return;
  }
  if (!complete) return;
  if (ControlWord & 1) {
    uint32_t r = 0, mul = 1;
    for (int d = 0; d < 4; d++, mul *= 10) {
      uint32_t digit = (Reload >> (4 * d)) & 15;
      if (digit > 9) digit = (digit + 6) & 15;
      r += digit * mul;
    }
    Reload = uint16_t(r);
  } else if (Reload == 0) {
    Reload = 0xFFFF;
  }
  WriteState = 0;
  Status |= 0x40;
  WaitingForCount = false;
  StartCountdown(Now);
}

uint8_t tTimer_i8254_Channel::ReadCount(int64_t Now) {
  Update(-1, Now);
  auto bcd = [&](uint16_t v) -> uint16_t {
    if (!(ControlWord & 1)) return v;
    uint16_t r = 0;
    for (int d = 0; d < 4; d++, v /= 10) r |= uint16_t((v % 10) << (4 * d));
    return r;
  };
  if (Latched) {
    uint16_t c = bcd(LatchedCount);
    switch (ReadState) {
      case 1: ReadState = 0; Latched = false; return uint8_t(c);
      case 2: ReadState = 0; Latched = false; return uint8_t(c >> 8);
      case 3: ReadState = 2; return uint8_t(c);
      case 4: case 5: case 6: case 7:
        ReadState = uint8_t(ReadState - 4);
        Latched = ReadState != 0;
        return LatchedStatus;
      default: ReadState = 0; Latched = false; return 0;
    }
  }
  uint16_t c = bcd(Count);
  if (ReadState == 0) ReadState = (ControlWord >> 4) & 3;
  switch (ReadState) {
    case 1: ReadState = 0; return uint8_t(c);
    case 2: ReadState = 0; return uint8_t(c >> 8);
    case 3: ReadState = 2; return uint8_t(c);
    default: return 0;
  }
}

void tTimer_i8254_Channel::SetGate(bool Value, int64_t Now) {
  Update(-1, Now);
  if (Value == Gate) return;
  PreviousGate = Gate;
  Gate = Value;
  uint8_t m = Mode();
  if (m == 2 && !Value) {
    StartCount = 0;
    SetOutput(true);
  }
}

void tTimer_i8254_Channel::SetOutputEnable(bool Value, int64_t Now) {
  Update(-1, Now);
  OutputEnable = Value;
}

void tTimer_i8254_Channel::SetCPUClock(uint32_t Clock, int64_t Now) {
  Update(-1, Now);
  StartTime = double(Now) - Period;
  CPUClock = Clock;
  Status |= 0x40;
  SetOutput(false);
  if (!WaitingForCount && Reload != 0 && ControlWord != 0) StartCountdown(Now);
}

bool tTimer_i8254_Channel::SaveState(host::tStream& S) {
  S.WriteU16(Reload); S.WriteU8(LowByteLatch); S.WriteU16(Count); S.WriteU16(LatchedCount);
  S.WriteU8(Status); S.WriteU8(LatchedStatus); S.WriteU8(ControlWord);
  S.WriteBool(Latched); S.WriteBool(Gate); S.WriteBool(OutputEnable); S.WriteBool(Output);
  S.WriteU8(WriteState); S.WriteU8(ReadState);
  S.WriteU32(TimerClock); S.WriteU32(CPUClock);
  S.WriteF64(StartTime); S.WriteU16(StartCount); S.WriteF64(Period);
  S.WriteF64(HighFraction); S.WriteF64(LowFraction); S.WriteF64(HighFraction2); S.WriteF64(LowFraction2);
  S.WriteBool(WaveChanged); S.WriteBool(StartLevel); S.WriteBool(KeepPhase); S.WriteBool(PreviousGate);
  S.WriteBool(WaitingForCount); S.WriteU32(EdgeCount); S.WriteBool(SquareWave); S.WriteU8(IrqLine);
  S.WriteI64(Periods);
  return true;
}

bool tTimer_i8254_Channel::LoadState(host::tStream& S) {
  Reset();
  bool ok = S.ReadU16(Reload) && S.ReadU8(LowByteLatch) && S.ReadU16(Count) && S.ReadU16(LatchedCount) &&
            S.ReadU8(Status) && S.ReadU8(LatchedStatus) && S.ReadU8(ControlWord) && S.ReadBool(Latched) &&
            S.ReadBool(Gate) && S.ReadBool(OutputEnable) && S.ReadBool(Output) && S.ReadU8(WriteState) &&
            S.ReadU8(ReadState) && S.ReadU32(TimerClock) && S.ReadU32(CPUClock) && S.ReadF64(StartTime) &&
            S.ReadU16(StartCount) && S.ReadF64(Period) && S.ReadF64(HighFraction) &&
            S.ReadF64(LowFraction) && S.ReadF64(HighFraction2) && S.ReadF64(LowFraction2) &&
            S.ReadBool(WaveChanged) && S.ReadBool(StartLevel) && S.ReadBool(KeepPhase) &&
            S.ReadBool(PreviousGate) && S.ReadBool(WaitingForCount) && S.ReadU32(EdgeCount) &&
            S.ReadBool(SquareWave) && S.ReadU8(IrqLine) && S.ReadI64(Periods);
  // Values that later divide or index must stay sane whatever the file says.
  if (!std::isfinite(Period) || Period < 0) Period = 0;
  if (!std::isfinite(StartTime)) StartTime = 0;
  if (!std::isfinite(HighFraction)) HighFraction = 0.5;
  if (WriteState > 4) WriteState = 0;
  if (ReadState > 7) ReadState = 0;
  if (TimerClock == 0) TimerClock = 2000000;
  if (CPUClock == 0) CPUClock = TimerClock;
  return ok;
}

tTimer_i8254::tTimer_i8254(bool WithChannels) {
  if (WithChannels)
    for (auto& c : Channels) {
      c = new tTimer_i8254_Channel();
      c->Gate = true;
      c->OutputEnable = true;
    }
  Reset();
}

tTimer_i8254::~tTimer_i8254() {
  Reset();
  for (int i = 0; i < 3; i++) SetChannel(i, nullptr);
}

void tTimer_i8254::Reset() {
  for (auto* c : Channels)
    if (c) c->Reset();
}

void tTimer_i8254::WriteControl(uint8_t Value, int64_t Now) {
  uint8_t sel = Value >> 6;
  if (sel < 3) {
    if (Channels[sel]) Channels[sel]->WriteControl(Value, Now);
    return;
  }
  for (int i = 0; i < 3; i++)
    if ((Value & (2 << i)) && Channels[i]) Channels[i]->WriteControl(Value, Now);
}

void tTimer_i8254::SetCPUClock(uint32_t Clock, int64_t Now) {
  for (auto* c : Channels)
    if (c) c->SetCPUClock(Clock, Now);
}

tTimer_i8254_SoundChannel* tTimer_i8254::GetSoundChannel() {
  for (auto* c : Channels)
    if (c && c->Kind == 1) return static_cast<tTimer_i8254_SoundChannel*>(c);
  return nullptr;
}

void tTimer_i8254::SetChannel(int Index, tTimer_i8254_Channel* Channel) {
  if (Index < 0 || Index > 2) return;
  tTimer_i8254_Channel* old = Channels[Index];
  Channels[Index] = Channel;
  if (old && old != Channel) {
    bool shared = false;
    for (auto* c : Channels) shared |= c == old;
    if (!shared) delete old;
  }
  if (Channel && Channel != old) Channel->Reset();
}

bool tTimer_i8254::SaveState(host::tStream& S) {
  for (auto* c : Channels) {
    S.WriteU8(c ? c->Kind : 0xFF);
    if (c && !c->SaveState(S)) return false;
  }
  return true;
}

bool tTimer_i8254::LoadState(host::tStream& S) {
  Reset();
  for (int i = 0; i < 3; i++) {
    uint8_t kind;
    if (!S.ReadU8(kind)) return false;
    if (kind == 0xFF) {
      SetChannel(i, nullptr);
      continue;
    }
    if (!Channels[i] || Channels[i]->Kind != kind) {
      if (kind == 0) SetChannel(i, new tTimer_i8254_Channel());
      else if (kind == 1) SetChannel(i, new tTimer_i8254_SoundChannel());
      else SetChannel(i, nullptr);
    }
    if (!Channels[i] || !Channels[i]->LoadState(S)) return false;
  }
  return true;
}
