/*
 * Three counter channels are computed from elapsed time instead of being stepped clock by clock.
 * Accesses and the run loop call Update with the current CPU time; it derives Count and Output
 * from StartTime, StartCount and Period, and adds rising edges to EdgeCount. State is brought up
 * to date before a register, gate or clock changes, so that the past is settled under the old
 * settings. The channel also describes its waveform as fractions of a period, which the sound
 * channel turns into samples slice by slice or replaces with direct calls to its device. The timer
 * owns its channels and routes control words to them.
 */
#include "machine/TIMER_I8253.h"

#include <cmath>

#include "machine/Common.h"

namespace {

// Counts beyond this many clocks are not told apart; it keeps every conversion in range
// whatever a state file holds.
constexpr double MaxClocks = 1e15;

// A digit above 9 wraps to 0-5: 1234h gives 1234, while 00A5h gives 5 because the A counts as 0.
uint16_t FromBCD(uint16_t V) {
  unsigned r = 0, scale = 1;
  for (int i = 0; i < 4; i++) {
    unsigned d = (V >> (4 * i)) & 0x0F;
    if (d > 9) d = (d + 6) & 0x0F;
    r += d * scale;
    scale *= 10;
  }
  return uint16_t(r);
}

// The modulo makes a full BCD count of 10000 read back as 0000.
uint16_t ToBCD(uint16_t V) {
  unsigned v = V % 10000, r = 0;
  for (int i = 0; i < 4; i++) {
    r |= (v % 10) << (4 * i);
    v /= 10;
  }
  return uint16_t(r);
}

bool Finite(double V) { return std::isfinite(V); }

}  // namespace

// Channel ------------------------------------------------------------------------------

tTimer_i8254_Channel::tTimer_i8254_Channel() { tTimer_i8254_Channel::Reset(); }

void tTimer_i8254_Channel::SetOutput(bool Value) {
  if (OutputEnable && !Output && Value) AddEdges(1);
  Output = Value;
}

// The sum is formed in 64 bits before it is capped, so a long gap between updates cannot overflow
// EdgeCount.
void tTimer_i8254_Channel::AddEdges(int64_t N) {
  if (!OutputEnable || N <= 0) return;
  int64_t e = int64_t(EdgeCount) + N;
  EdgeCount = int32_t(e > MaxEdgeCount ? MaxEdgeCount : e);
}

// Gate, OutputEnable, KeepPhase and IrqLine survive a reset, and the clocks are filled in only
// when zero, since later conversions divide by them.
void tTimer_i8254_Channel::Reset() {
  SetOutput(false);
  Reload = Count = 0;
  Latched = false;
  StartCount = 0;
  WriteState = ReadState = 0;
  if (!TimerClock) TimerClock = 2000000;
  if (!CPUClock) CPUClock = TimerClock;
  ControlWord = 0;
  Status = 0;
  RefreshStatus();
  StartTime = 0;
  Period = 0;
  Periods = 0;
  WaitingForCount = false;
  EdgeCount = 0;
  SquareWave = false;
  Describe(false, -1, -1, -1, -1);
}

// The result is -1 until a control word has been stored, as a stored one has a nonzero access
// field. Modes 6 and 7 are aliases of 2 and 3: a control word of 3Eh gives 7 and so mode 3.
int tTimer_i8254_Channel::Mode() const {
  if ((ControlWord & 0x30) == 0) return -1;
  int m = (ControlWord >> 1) & 7;
  return m >= 6 ? m - 4 : m;
}

// The first pair of fractions serves the first phase after the change, the second pair the phases
// after it. A fraction of -1 becomes a negative sample length, which holds that level for good;
// Keep leaves the stored fraction alone.
void tTimer_i8254_Channel::Describe(bool Level, double High, double Low, double High2, double Low2) {
  StartLevel = Level;
  if (High != Keep) HighFraction = High;
  if (Low != Keep) LowFraction = Low;
  if (High2 != Keep) HighFraction2 = High2;
  if (Low2 != Keep) LowFraction2 = Low2;
  WaveChanged = true;
}

// Fractions are shares of the Period set by Begin, so Begin comes first. Mode 2 with count 4 is
// high for 3/4 and low for 1/4; mode 3 with count 5 is high for 6/10, that is 3 of 5 clocks; mode
// 4 with count 4 is high for 4/5, then low for 1/5.
void tTimer_i8254_Channel::DescribeStart(int M) {
  double c = StartCount;
  switch (M) {
    case 0:
      if (StartCount) Describe(false, -1, 1, -1, Keep);
      else Describe(true, -1, Keep, -1, Keep);
      break;
    case 1: Describe(false, -1, 1, -1, 1); break;
    case 2: Describe(true, 1 - 1 / c, 1 / c, 1 - 1 / c, 1 / c); break;
    case 3: {
      double hi = (StartCount & 1) ? (c + 1) / (2 * c) : 0.5;
      Describe(true, hi, 1 - hi, hi, 1 - hi);
      SquareWave = true;
      break;
    }
    default: {  // 4, 5: one low clock after the count
      double e = c + 1;
      Describe(true, 1 - 1 / e, 1 / e, -1, 0);
      break;
    }
  }
}

void tTimer_i8254_Channel::DescribeIdle(int M, bool Waiting, bool GateLow) {
  if ((M == 0 || M == 4) && GateLow && !Waiting) {
    Describe(Output, -1, -1, -1, -1);
    return;
  }
  if (M == 0 && Waiting) {
    Describe(false, Keep, -1, Keep, -1);
    return;
  }
  if (M == 0) {  // the count has run out: high for good
    Describe(true, -1, Keep, -1, Keep);
    return;
  }
  Describe(true, -1, Keep, -1, Keep);
  if (M == 3 && !Waiting) SquareWave = false;
}

// Period is in CPU clocks: with a 4 MHz CPU and a 2 MHz timer, a count of 1000 lasts 2000, or 2002
// in modes 4 and 5 with their extra clock. At is fractional because a period may end between two
// CPU clocks. Clearing the null count marks the new count as taken, so the next update does not
// start it again.
void tTimer_i8254_Channel::Begin(double At, uint16_t N, int M) {
  StartCount = N;
  StartTime = At;
  unsigned clocks = (M == 4 || M == 5) ? unsigned(N) + 1 : N;
  Period = double(CPUClock) * clocks / double(TimerClock);
  Periods = 0;
  SetNullCount(false);
}

double tTimer_i8254_Channel::ElapsedClocks(int64_t Now) const {
  // Elapsed input clocks since the countdown began.
  double t = (double(Now) - StartTime) * double(TimerClock) / double(CPUClock);
  // The negated test also turns a NaN into 0.
  if (!(t > 0)) return 0;
  return t > MaxClocks ? MaxClocks : t;
}

// Period > 0 means a countdown is running. This may start, freeze or end one, and hands the count
// and level back for Update to store.
void tTimer_i8254_Channel::UpdateOneShot(int M, int64_t Now, uint16_t& NewCount, bool& Level) {
  const bool strobe = M == 4 || M == 5;
  const bool half = WriteState == 4;
  NewCount = Count;
  Level = Output;
  if (WaitingForCount) {
    NewCount = 0;
    Level = M != 0;
    return;
  }
  bool counting = Period > 0;
  if (M == 0 || M == 4) {
    bool stopped = !Gate || (M == 0 && half);
    // In modes 0 and 4 a newly written count starts at once, even over a running countdown. Modes
    // 1 and 5 leave it in Reload until the gate rises.
    if (!stopped && NullCount()) {
      Begin(double(Now), Reload, M);
      DescribeStart(M);
      // A count of 0 with the output high is a finished countdown, which must not be started
      // again.
      counting = Period > 0;
    } else if (!stopped && !counting && !(Count == 0 && Output)) {
      // Frozen by the gate or a half-written count: go on from the frozen count.
      Begin(double(Now), Count, M);
      DescribeStart(M);
      counting = Period > 0;
    }
    // Freezing keeps whole clocks: 250.6 clocks into a count of 1000 leaves 750, and a later
    // update resumes from there.
    if (counting && stopped) {
      double t = ElapsedClocks(Now);
      double c = double(StartCount) - std::floor(t);
      NewCount = uint16_t(c > 0 ? c : 0);
      Period = 0;
      DescribeIdle(M, false, true);
      return;
    }
  } else if (!PreviousGate && Gate) {  // 1, 5: a rising gate triggers
    // This uses up the gate's rising edge; otherwise the next update would trigger again.
    PreviousGate = true;
    if (Reload != 0) {
      Begin(double(Now), Reload, M);
      DescribeStart(M);
      counting = Period > 0;
    }
  }
  if (!counting) {
    if (M == 1 || M == 5) {
      NewCount = 0;
      Level = true;
    } else if (M == 0 && StartCount == 0 && !NullCount() && Count == 0) {
      Level = true;  // a count of zero: terminal at once
    }
    return;
  }
  double t = ElapsedClocks(Now);
  double end = strobe ? double(StartCount) + 1 : double(StartCount);
  if (t >= end) {
    // Terminal: a strobe whose low clock fell between two updates still gave its edge.
    if (strobe) Output = false;
    NewCount = 0;
    Period = 0;
    // Update sees the level differ from the low Output and records the rising edge through
    // SetOutput.
    Level = true;
    DescribeIdle(M, false, false);
    return;
  }
  double c = double(StartCount) - std::floor(t);
  NewCount = uint16_t(c > 0 ? c : 0);
  // A strobe is low just while the count is 0: count 3 runs 3, 2, 1 high, then one clock low, and
  // ends after 4 clocks.
  Level = strobe ? NewCount != 0 : false;
}

// The periodic modes derive everything from the number of whole periods since StartTime; Periods
// holds how many of them already gave their edge.
void tTimer_i8254_Channel::UpdatePeriodic(int M, int64_t Now, uint16_t& NewCount, bool& Level) {
  NewCount = Count;
  Level = true;
  if (WaitingForCount) {
    NewCount = 0;
    return;
  }
  // A low gate forgets the countdown but keeps the visible count. When the gate returns, Period is
  // 0 and counting restarts from the full Reload.
  if (!Gate) {
    if (Period > 0) {
      Period = 0;
      StartCount = 0;
      DescribeIdle(M, false, true);
    }
    return;
  }
  if (Period <= 0) {
    if (Reload == 0) return;  // nothing to count (a BCD count of stray digits)
    Begin(double(Now), Reload, M);
    DescribeStart(M);
  }
  double n = StartCount;
  if (n <= 0) {  // a stored countdown of nothing
    Period = 0;
    return;
  }
  double t = ElapsedClocks(Now);
  int64_t k = int64_t(std::floor(t / n));
  int64_t edges = 0;
  // Say count 100 is running with Periods at 1, a count of 50 is waiting, and 230 clocks have
  // passed. The boundary is clock 200, which gives one edge; the new count has then run for 30
  // clocks and reads 20.
  if (NullCount() && k > Periods) {
    // A new count takes over at the end of the period that was running when it came.
    double boundary = StartTime + double(Periods + 1) * Period;
    edges++;
    bool same = Reload == StartCount && KeepPhase;
    Begin(boundary, Reload, M);
    if (Reload == 0) {
      Period = 0;
      AddEdges(edges);
      return;
    }
    // With KeepPhase set, rewriting the same count leaves the description alone, so the rendered
    // tone goes on without a jump in phase.
    if (!same) DescribeStart(M);
    t = ElapsedClocks(Now);
    n = StartCount;
    k = int64_t(std::floor(t / n));
  }
  if (k > Periods) {
    edges += k - Periods;  // every period ends with a rising edge
    Periods = k;
  }
  double within = t - double(k) * n;
  double c = n - std::floor(within);
  // The count runs from n down to 1 and never shows 0. Mode 2 is low during that last clock; mode
  // 3 is high for the larger half, 3 clocks of 5.
  NewCount = uint16_t(c < 1 ? 1 : c);
  if (M == 2) Level = NewCount != 1;
  else Level = within < double((StartCount + 1) / 2);
  // The finished periods have been counted already, so Output is set directly; going through
  // SetOutput could count the last edge twice.
  if (edges > 0) {
    AddEdges(edges);
    Output = Level;
    Level = Output;
  }
}

// The slice number matters to the sound channel's override alone; register accesses pass -1.
void tTimer_i8254_Channel::Update(int32_t /*Slice*/, int64_t Now) {
  int m = Mode();
  if (m < 0) return;  // no control word yet: count 0, output low
  uint16_t count;
  bool level;
  if (m == 2 || m == 3) UpdatePeriodic(m, Now, count, level);
  else UpdateOneShot(m, Now, count, level);
  Count = count;
  if (level != Output) SetOutput(level);
}

void tTimer_i8254_Channel::WriteControl(uint8_t Value, int64_t Now) {
  Update(-1, Now);
  // Bits 5 and 4 are active low. ReadState takes the access format 1-3, plus 4 when the status is
  // latched too. With a two-byte format, C2h gives channel 0 a ReadState of 7, and the reads
  // return status, low byte, high byte. A latch not yet read out makes further latch commands do
  // nothing.
  if ((Value & 0xC0) == 0xC0) {  // read-back
    if (Latched) return;
    Update(-1, Now);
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
      ReadState += 4;
      Latched = true;
    }
    return;
  }
  if ((Value & 0x30) == 0) {  // counter latch
    if (Latched) return;
    Update(-1, Now);
    LatchedCount = Count;
    ReadState = (ControlWord >> 4) & 3;
    Latched = true;
    return;
  }
  ControlWord = Value;
  Reload = Count = StartCount = 0;
  Latched = false;
  ReadState = WriteState = 0;
  SetNullCount(true);
  StartTime = double(Now);
  Period = 0;
  Periods = 0;
  // A gate that is already high must not look like a trigger in modes 1 and 5.
  PreviousGate = Gate;
  WaitingForCount = true;
  SquareWave = false;
  int m = Mode();
  if (m != 3) SetOutput(m != 0);
  RefreshStatus();
  DescribeIdle(m, true, false);
}

// WriteState is 1 for low byte only, 2 for high byte only, 3 for the first of two bytes and 4
// while the second is due. Until the last byte arrives, Reload and the null count flag are
// untouched.
void tTimer_i8254_Channel::WriteCount(uint8_t Value, int64_t Now) {
  Update(-1, Now);
  CountCompleted = false;
  if (WriteState == 0) WriteState = (ControlWord >> 4) & 3;
  uint16_t v;
  switch (WriteState) {
    case 1: v = Value; break;
    case 2: v = uint16_t(Value << 8); break;
    case 3:
      LowByteLatch = Value;
      WriteState = 4;
      Update(-1, Now);  // mode 0 stops on the first byte
      return;
    case 4: v = uint16_t(Value << 8 | LowByteLatch); break;
    default: return;
  }
  if (ControlWord & 0x01) {
    v = FromBCD(v);
    if (v == 0) v = 10000;  // a BCD zero counts 10^4, as on the chip
  } else if (v == 0) {
    v = 0xFFFF;
  }
  Reload = v;
  WriteState = 0;
  // The null count flag tells the update that Reload is new. A periodic mode already running takes
  // it at the end of its period, an idle one with the gate high at once.
  SetNullCount(true);
  WaitingForCount = false;
  CountCompleted = true;
  Update(-1, Now);  // the countdown starts at the write
}

// Without a latch, the two bytes of a count are taken from the live count at their own read times,
// so they may belong to different values. A latch holds one value for both.
uint8_t tTimer_i8254_Channel::ReadCount(int64_t Now) {
  Update(-1, Now);
  const bool bcd = ControlWord & 0x01;
  if (Latched) {
    uint16_t c = bcd ? ToBCD(LatchedCount) : LatchedCount;
    switch (ReadState) {
      case 1: ReadState = 0; Latched = false; return uint8_t(c);
      case 2: ReadState = 0; Latched = false; return uint8_t(c >> 8);
      case 3: ReadState = 2; return uint8_t(c);
      case 4: case 5: case 6: case 7:
        ReadState -= 4;
        Latched = ReadState != 0;
        return LatchedStatus;
      default: ReadState = 0; Latched = false; return 0;
    }
  }
  Update(-1, Now);
  uint16_t c = bcd ? ToBCD(Count) : Count;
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
  // The old level is kept so that the update below can recognise a rising edge.
  PreviousGate = Gate;
  Gate = Value;
  if (Mode() == 2 && !Value) {
    StartCount = 0;
    SetOutput(true);
  }
  Update(-1, Now);  // a trigger or a restart happens at the gate's change
}

void tTimer_i8254_Channel::SetOutputEnable(bool Value, int64_t Now) {
  Update(-1, Now);
  OutputEnable = Value;
}

// Elapsed timer clocks must not change with the CPU clock. With a 2 MHz timer and 100 clocks
// elapsed, going from 4 to 8 MHz doubles Period and puts StartTime 400 CPU clocks back, which
// again makes 100.
void tTimer_i8254_Channel::SetCPUClock(uint32_t Clock, int64_t Now) {
  if (Clock == 0) return;
  Update(-1, Now);
  if (Period > 0) {
    double t = ElapsedClocks(Now);
    Period = Period * double(Clock) / double(CPUClock);
    StartTime = double(Now) - t * double(Clock) / double(TimerClock);
  }
  CPUClock = Clock;
}

// The order and widths must match LoadState, which reads the fields straight back.
bool tTimer_i8254_Channel::SaveState(host::tStream& S) {
  S.WriteU16(Reload);
  S.WriteU8(LowByteLatch);
  S.WriteU16(Count);
  S.WriteU16(LatchedCount);
  S.WriteU8(Status);
  S.WriteU8(LatchedStatus);
  S.WriteU8(ControlWord);
  S.WriteBool(Latched);
  S.WriteBool(Gate);
  S.WriteBool(OutputEnable);
  S.WriteBool(Output);
  S.WriteU8(WriteState);
  S.WriteU8(ReadState);
  S.WriteU32(TimerClock);
  S.WriteU32(CPUClock);
  S.WriteF64(StartTime);
  S.WriteU16(StartCount);
  S.WriteF64(Period);
  S.WriteF64(HighFraction);
  S.WriteF64(LowFraction);
  S.WriteF64(HighFraction2);
  S.WriteF64(LowFraction2);
  S.WriteBool(WaveChanged);
  S.WriteBool(StartLevel);
  S.WriteBool(KeepPhase);
  S.WriteBool(PreviousGate);
  S.WriteBool(WaitingForCount);
  S.WriteI32(EdgeCount);
  S.WriteBool(SquareWave);
  S.WriteU8(IrqLine);
  S.WriteI64(Periods);
  return true;
}

bool tTimer_i8254_Channel::LoadState(host::tStream& S) {
  // What a reset keeps, in case the record turns out bad.
  const uint32_t timerClock = TimerClock, cpuClock = CPUClock;
  const bool gate = Gate, enable = OutputEnable, keepPhase = KeepPhase;
  const uint8_t irq = IrqLine;
  tTimer_i8254_Channel::Reset();
  bool ok = S.ReadU16(Reload) && S.ReadU8(LowByteLatch) && S.ReadU16(Count) && S.ReadU16(LatchedCount) &&
            S.ReadU8(Status) && S.ReadU8(LatchedStatus) && S.ReadU8(ControlWord) && S.ReadBool(Latched) &&
            S.ReadBool(Gate) && S.ReadBool(OutputEnable) && S.ReadBool(Output) && S.ReadU8(WriteState) &&
            S.ReadU8(ReadState) && S.ReadU32(TimerClock) && S.ReadU32(CPUClock) && S.ReadF64(StartTime) &&
            S.ReadU16(StartCount) && S.ReadF64(Period) && S.ReadF64(HighFraction) && S.ReadF64(LowFraction) &&
            S.ReadF64(HighFraction2) && S.ReadF64(LowFraction2) && S.ReadBool(WaveChanged) &&
            S.ReadBool(StartLevel) && S.ReadBool(KeepPhase) && S.ReadBool(PreviousGate) &&
            S.ReadBool(WaitingForCount) && S.ReadI32(EdgeCount) && S.ReadBool(SquareWave) && S.ReadU8(IrqLine) &&
            S.ReadI64(Periods);
  // Everything the update divides by or counts with must be sane.
  ok = ok && TimerClock != 0 && CPUClock != 0 && WriteState <= 4 && ReadState <= 7 && Finite(StartTime) &&
       std::fabs(StartTime) < 1e18 && Finite(Period) && Period >= 0 && Finite(HighFraction) &&
       Finite(LowFraction) && Finite(HighFraction2) && Finite(LowFraction2) && EdgeCount >= 0 &&
       EdgeCount <= MaxEdgeCount && Periods >= 0 && double(Periods) <= MaxClocks;
  // The fields were read directly into the channel, so the saved settings are put back before the
  // reset, which would otherwise keep the bad ones.
  if (!ok) {
    TimerClock = timerClock;
    CPUClock = cpuClock;
    Gate = gate;
    OutputEnable = enable;
    KeepPhase = keepPhase;
    IrqLine = irq;
    Output = false;
    tTimer_i8254_Channel::Reset();
    return false;
  }
  return true;
}

// Timer --------------------------------------------------------------------------------

tTimer_i8254_Channel* NewTimerChannel(uint8_t Kind) {
  // The number is the Kind byte stored in a state record. The caller owns the new channel.
  switch (Kind) {
    case 0: return new tTimer_i8254_Channel();
    case 1: return new tTimer_i8254_SoundChannel();
    default: return nullptr;
  }
}

// Gate and output are enabled before the reset, which keeps both.
tTimer_i8254::tTimer_i8254(bool WithChannels) {
  if (WithChannels) {
    for (auto& c : Channels) {
      c = new tTimer_i8254_Channel();
      c->Gate = true;
      c->OutputEnable = true;
    }
  }
  Reset();
}

tTimer_i8254::~tTimer_i8254() {
  Reset();
  for (int i = 0; i < 3; i++) Release(i);
}

void tTimer_i8254::Release(int Index) {
  tTimer_i8254_Channel* c = Channels[Index];
  Channels[Index] = nullptr;
  // One channel may sit in several slots, so it is deleted only when its last slot lets go of it.
  if (c && c != Channels[0] && c != Channels[1] && c != Channels[2]) delete c;
}

void tTimer_i8254::Reset() {
  for (auto* c : Channels)
    if (c) c->Reset();
}

void tTimer_i8254::WriteControl(uint8_t Value, int64_t Now) {
  int sel = Value >> 6;
  if (sel < 3) {
    if (Channels[sel]) Channels[sel]->WriteControl(Value, Now);
    return;
  }
  // Read-back names its channels by bits 1 to 3, so one command can latch several.
  for (int i = 0; i < 3; i++)
    if ((Value & (2 << i)) && Channels[i]) Channels[i]->WriteControl(Value, Now);
}

void tTimer_i8254::SetCPUClock(uint32_t Clock, int64_t Now) {
  for (auto* c : Channels)
    if (c) c->SetCPUClock(Clock, Now);
}

tTimer_i8254_SoundChannel* tTimer_i8254::GetSoundChannel() const {
  for (auto* c : Channels)
    if (c && c->Kind == 1) return static_cast<tTimer_i8254_SoundChannel*>(c);
  return nullptr;
}

// The timer takes ownership of the channel and resets it, so state has to be loaded after this
// call.
void tTimer_i8254::SetChannel(int Index, tTimer_i8254_Channel* Channel) {
  if (Index < 0 || Index > 2 || Channels[Index] == Channel) return;
  Release(Index);
  Channels[Index] = Channel;
  if (Channel) Channel->Reset();
}

bool tTimer_i8254::SaveState(host::tStream& Stream) {
  for (auto* c : Channels) {
    Stream.WriteU8(c ? c->Kind : 0xFF);
    if (c && !c->SaveState(Stream)) return false;
  }
  return true;
}

// Slots are filled in order, and a False return may leave earlier ones loaded. A slot whose stored
// kind differs gets a new channel first.
bool tTimer_i8254::LoadState(host::tStream& Stream) {
  Reset();
  for (int i = 0; i < 3; i++) {
    uint8_t kind;
    if (!Stream.ReadU8(kind)) return false;
    if (kind == 0xFF) {
      Release(i);
      continue;
    }
    if (!Channels[i] || Channels[i]->Kind != kind) {
      tTimer_i8254_Channel* c = NewTimerChannel(kind);
      if (!c) return false;
      SetChannel(i, c);
    }
    if (!Channels[i]->LoadState(Stream)) return false;
  }
  return true;
}

// Sound channel ------------------------------------------------------------------------

namespace {

// Samples of a share of a period, bounded so that a stored oddity stays an integer.
int64_t Samples(double V, bool Ceil) {
  double s = Ceil ? std::ceil(V) : std::nearbyint(V);
  // A NaN or a hugely negative value becomes -1, an endless phase.
  if (!(s > -1e12)) return -1;
  return s > 1e12 ? int64_t(1e12) : int64_t(s);
}

}  // namespace

// The scopes destroy each probe device before the next one is opened.
tTimer_i8254_SoundChannel::tTimer_i8254_SoundChannel() {
  {
    tSoundOutputDevice_Speaker probe;
    SpeakerAvailable = probe.Available;
  }
  {
    tSoundOutputDevice_WaveOut probe;
    WaveOutAvailable = probe.Available;
  }
  Device = std::make_unique<tSoundOutputDevice>();
  Reset();
  KeepPhase = true;
  Kind = 1;
}

void tTimer_i8254_SoundChannel::Reset() {
  tTimer_i8254_Channel::Reset();
  if (Device) Device->Reset();
  SoundOn = true;
  Recorded = false;
  FrameCounter = 0;
  Phase = false;
  HighLength = LowLength = Countdown = 0;
}

void tTimer_i8254_SoundChannel::SelectOutput(uint8_t Kind) {
  Device.reset();
  OutputKind = Kind;
  switch (Kind) {
    case OUTPUT_SPEAKER: {
      auto d = std::make_unique<tSoundOutputDevice_Speaker>();
      d->HalveCount = SpeakerParameter != 0;
      SpeakerAvailable = d->Available;
      Device = std::move(d);
      break;
    }
    case OUTPUT_WAVEOUT:
      Device = std::make_unique<tSoundOutputDevice_WaveOut>();
      WaveOutAvailable = Device->Available;
      break;
    default:
      OutputKind = OUTPUT_NONE;
      Device = std::make_unique<tSoundOutputDevice>();
      break;
  }
  if (!Device->Available) {
    // The nested call does its own replay, hence the return.
    SelectOutput(OUTPUT_NONE);
    return;
  }
  ReplayToOutput();
}

void tTimer_i8254_SoundChannel::ReplayToOutput() {
  Device->SetMode(ControlWord);
  if (!WaitingForCount) Device->SetCount(Reload);
  Device->SetSpeakerData(OutputEnable);
  // Sending the opposite level first gives the device a gate change whichever level it held.
  Device->SetGate(!Gate);
  Device->SetGate(Gate);
  SetSoundOn(SoundOn);
}

bool tTimer_i8254_SoundChannel::LoadState(host::tStream& Stream) {
  bool ok = tTimer_i8254_Channel::LoadState(Stream);
  // The rendered waveform restarts from the loaded description (its phase lengths are not
  // part of the record), and the host speaker takes the loaded state instead of going on
  // with what it sounded before.
  Redescribe = true;
  ModeChanged = CountChanged = false;
  ReplayToOutput();
  return ok;
}

// Muting leaves the channel's OutputEnable alone, so its edges are still counted.
void tTimer_i8254_SoundChannel::SetSoundOn(bool Value) {
  SoundOn = Value;
  Device->SetSpeakerData(Value ? OutputEnable : false);
}

void tTimer_i8254_SoundChannel::SetSpeakerParameter(uint8_t Value) {
  SpeakerParameter = Value;
  if (OutputKind == OUTPUT_SPEAKER) static_cast<tSoundOutputDevice_Speaker*>(Device.get())->HalveCount = Value != 0;
}

void tTimer_i8254_SoundChannel::WriteControl(uint8_t Value, int64_t Now) {
  tTimer_i8254_Channel::WriteControl(Value, Now);
  if ((Value & 0xC0) == 0xC0 || (Value & 0x30) == 0) return;  // read-back or latch
  // A device that takes no samples hears of changes at once. For a sampling one the flags wait
  // until BringOutputUpToDate runs at the next slice.
  if (!Device->WantsSamples()) Device->SetMode(ControlWord);
  ModeChanged = true;
  CountChanged = false;
}

void tTimer_i8254_SoundChannel::WriteCount(uint8_t Value, int64_t Now) {
  tTimer_i8254_Channel::WriteCount(Value, Now);
  if (!CountCompleted) return;
  if (!Device->WantsSamples()) Device->SetCount(Reload);
  CountChanged = true;
}

void tTimer_i8254_SoundChannel::SetGate(bool Value, int64_t Now) {
  tTimer_i8254_Channel::SetGate(Value, Now);
  if (!Device->WantsSamples()) Device->SetGate(Value);
}

void tTimer_i8254_SoundChannel::SetOutputEnable(bool Value, int64_t Now) {
  tTimer_i8254_Channel::SetOutputEnable(Value, Now);
  if (!Device->WantsSamples()) Device->SetSpeakerData(Value);
}

void tTimer_i8254_SoundChannel::BringOutputUpToDate() {
  tSoundOutputDevice& d = *Device;
  // What went off first, then the new mode and count, then what went on.
  if (!OutputEnable && d.SpeakerData) d.SetSpeakerData(false);
  if (!Gate && d.SpeakerGate) d.SetGate(false);
  if (ModeChanged) d.SetMode(ControlWord);
  if (CountChanged) d.SetCount(Reload);
  ModeChanged = CountChanged = false;
  if (Gate && !d.SpeakerGate) d.SetGate(true);
  if (OutputEnable && !d.SpeakerData) d.SetSpeakerData(true);
}

// Slice numbers fall towards 0, so the highest record is the oldest. The phase and countdown left
// at the end carry over into the next frame.
void tTimer_i8254_SoundChannel::RenderFrame() {
  uint8_t samples[SamplesPerFrame];
  int slices = SyncPerFrame < 1 ? 1 : SyncPerFrame > MaxSlices ? MaxSlices : SyncPerFrame;
  int remainder = SamplesPerFrame, pos = 0;
  for (int q = slices - 1; q >= 0; q--) {
    const tSliceRecord& r = SliceRecords[q];
    // Dividing what is left spreads the rounding: 10 samples over 3 slices would go 3, 3, 4.
    int n = remainder / (q + 1);
    remainder -= n;
    // An unchanged slice runs on from where the one before it stopped; its record supplies just
    // Enable.
    if (r.Changed || q == slices - 1) {
      Phase = r.Level;
      HighLength = r.HighLength;
      LowLength = r.LowLength;
      Countdown = r.Countdown;
    }
    for (int i = 0; i < n; i++) {
      samples[pos++] = (Phase && r.Enable && SoundOn) ? 1 : 0;
      // A negative countdown never moves, which holds the level.
      if (Countdown > 0 && --Countdown == 0) {
        Phase = !Phase;
        Countdown = Phase ? HighLength : LowLength;
        // A phase of length 0 still gets one sample, as with mode 4's strobe, whose second low
        // fraction is 0.
        if (Countdown == 0) Countdown = 1;
      }
    }
  }
  if (++FrameCounter > 51) FrameCounter = 1;
  Device->PutSamples(samples);
}

void tTimer_i8254_SoundChannel::RecordSlice(int Slice) {
  tSliceRecord& r = SliceRecords[Slice];
  r.Changed = WaveChanged || Redescribe;
  if (r.Changed) {
    WaveChanged = Redescribe = false;
    double p = Period / double(CPUClock) * 44100.0;  // samples per period
    // Rounding the whole period once keeps the pitch: 45 samples split into 23 high and 22 low,
    // where rounding 22.5 twice would give 44.
    if (SquareWave) {
      int64_t v = Samples(p, false);
      LowLength = v / 2;
      HighLength = v - LowLength;
    } else {
      HighLength = Samples(p * HighFraction, false);
      LowLength = Samples(p * LowFraction, false);
    }
    // Both lengths are 0 when nothing is counting, and the start level is then held.
    if (HighLength == 0 && LowLength == 0) HighLength = LowLength = -1;
    Countdown = StartLevel ? HighLength : LowLength;
    if (!SquareWave) {
      // Only the first phase after a change uses the first pair.
      HighLength = Samples(p * HighFraction2, true);
      LowLength = Samples(p * LowFraction2, true);
      if (HighLength == 0 && LowLength == 0) HighLength = LowLength = -1;
    }
    r.Level = StartLevel;
  } else {
    r.Level = Phase;
  }
  r.HighLength = HighLength;
  r.LowLength = LowLength;
  r.Countdown = Countdown;
  r.Enable = OutputEnable;
  Recorded = true;
}

void tTimer_i8254_SoundChannel::Update(int32_t Slice, int64_t Now) {
  tTimer_i8254_Channel::Update(Slice, Now);
  if (Slice < 0 || !Device->WantsSamples()) return;
  BringOutputUpToDate();
  if (Slice >= MaxSlices) return;
  // The first slice of a frame renders the previous frame before RecordSlice overwrites its oldest
  // record.
  if (Slice == SyncPerFrame - 1 && Recorded) RenderFrame();
  RecordSlice(Slice);
}
