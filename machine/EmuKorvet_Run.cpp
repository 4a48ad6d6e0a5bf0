// The run loops: the fixed-speed loop and the Auto loop, with the start of a run, the
// request checks between core calls, the device polling of every slice and the frame end.
#include "machine/EmuKorvet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/Clock.h"
#include "host/FaultGuard.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet_Internal.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCanvas2D.h"

using korvet::Nearest;
using korvet::Settings;
using korvet::SoundChannelOf;

// Every reading is also kept in Loop.LastCounter, so a caller can reuse the reading that ended a
// wait instead of taking a later one.
int64_t tComputer_I8080_Korvet::Counter() { return Loop.LastCounter = host::PerfCounter(); }

int64_t tComputer_I8080_Korvet::MeasureFreq() {
  int64_t sum = 0;
  for (int i = 0; i < 3; i++) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(SleepInWaits ? 1 : 0));
    sum += host::PerfFrequency();
  }
  int64_t f = sum / 3;
  return f > 0 ? f : 1;
}

void tComputer_I8080_Korvet::WaitUntil(int64_t Target) {
  for (;;) {
    int64_t now = Counter();
    if (now >= Target) return;
    // Sleep through all but the last stretch, which is spun for precision.
    int64_t spin = Loop.Freq / 500;  // 2 ms
    // At 10,000,000 ticks a second the spun stretch is 20,000 ticks. With 50,000 ticks to go the
    // thread sleeps for 30,000 of them, 3 ms, and then reads the counter again.
    if (SleepInWaits && Target - now > spin) {
      int64_t ns = int64_t(double(Target - now - spin) * 1e9 / double(Loop.Freq));
      std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
  }
}

bool tComputer_I8080_Korvet::SpeakerOutput() const {
  tTimer_i8254_SoundChannel* s = SoundChannelOf(GetTimer());
  return s && s->OutputKind == tTimer_i8254_SoundChannel::OUTPUT_SPEAKER;
}

void tComputer_I8080_Korvet::Present(TPlxCanvas2D* Canvas, bool Incremental) {
  tPlxBitmap* bmp = Machine->GetScreenBitmap();
  if (!Canvas || !Canvas->BeginDraw(Incremental)) return;
  if (bmp) {
    tPoint s = ScreenSize();
    Canvas->DrawBitmapRect(bmp, TRect{0, 0, s.X - 1, s.Y - 1}, TRect{0, 0, Canvas->Width - 1, Canvas->Height - 1});
  }
  Canvas->EndDraw();
}

bool tComputer_I8080_Korvet::StartRun(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage, bool Auto) {
  tFlags& f = Settings();
  ScreenCanvas = Canvas;
  SetCacheGeometry(f.CacheSize);
  if (CPU->Init) CPU->Init(CPU);
  SelectModel(MachineType, false);
  tMemory* m = Machine.get();
  m->Reset(SingleGraphicsPage);
  m->LoadROM(MachineType, f.ExternalBIOS);
  m->LoadCharGen();
  tTimer_i8254* timer = m->Timer.get();
  tTimer_i8254_SoundChannel* sound = SoundChannelOf(timer);
  if (sound) sound->SetSoundOn(true);
  m->Status = 2;
  if (m->FDC) m->FDC->IrqRequest = false;
  bool composite = false, tandy = false;
  if (Host) Host->GetCompositeChecks(composite, tandy);
  m->TakeDisplayChecks(composite, tandy);
  // Overclocking is a percentage: 2,500,000 Hz at 200 gives 5,000,000. The Auto loop runs with a
  // setting of 0, which makes the product 0, so it starts from 15 MHz until MeasureAutoClock has a
  // measured figure.
  int64_t clock = Nearest(double(m->GetCPUClock()) * f.Overclocking * 0.01);
  if (!Auto && clock < 1) clock = 1000000;
  if (Auto && clock <= 1000) clock = 15000000;
  CPUClock = int32_t(std::min<int64_t>(clock, INT32_MAX));
  int32_t s = std::max<int32_t>(1, SyncPerFrame);
  if (m->FDC) {
    m->FDC->CPUClock = CPUClock;
    m->FDC->SlicesPerSecond = s * 50;
  }
  if (Keyboard) Keyboard->ClearEvents();
  m->SetVideoTiming(CPUClock, s * 50, CPU->TotalCycles, true);
  if (timer) {
    timer->SetCPUClock(uint32_t(CPUClock), CPU->TotalCycles);
    for (auto* ch : timer->Channels)
      if (ch) {
        ch->SetGate(true, 0);
        ch->SetOutputEnable(true, 0);
      }
    if (sound) sound->SetOutputEnable(false, 0);
  }
  m->TakeSettings(f);
  CPU->RAM = m->RAM;
  CPU->RAMSize = m->RAMSize;
  m->PowerOn(CPU);
  CPU->RAM = m->RAM;
  CPU->RAMSize = m->RAMSize;
  // Done here and not in RunAutoBody's loop, so that a restart cannot overwrite the loop values a
  // load has put in place. FrameSetup comes first because it sets the Freq and S used below.
  if (Auto) {
    FrameSetup(true);
    Loop.Budget = 1000;
    Loop.SliceCycles = 10000;
    Loop.LastSliceEnd = 0;
    Loop.CycleMark = CPU->TotalCycles;
    Loop.TimeMark = Counter();
    Loop.SlicePeriod = std::max<int64_t>(1, Nearest(double(Loop.Freq) / (50.0 * Loop.S)));
    Loop.Fraction = 0.9;
    CyclesPerTick = double(CPUClock) / double(Loop.Freq);
  }
  return true;
}

void tComputer_I8080_Korvet::FrameSetup(bool Auto) {
  CachedShare = RealModeShare = ProtModeShare = VM86Share = 0;
  FramesPerSecond = 0;
  tLoopValues& L = Loop;
  L.S = std::max<int32_t>(1, SyncPerFrame);
  // R is how many slices into the frame SliceDevices clears Status. With 100 slices, 16.28 rounds
  // to 16 and R is 15, so that happens with 85 slices left.
  L.R = int32_t(std::max<int64_t>(0, Nearest(L.S * 0.1628) - 1));
  L.SlicesLeft = L.S;
  if (!Auto) {
    // At 2,500,000 Hz a frame has 50,000 cycles; with 10 slices the first gets 5,000 and Remaining
    // keeps 45,000 for the other nine.
    L.Remaining = CPUClock / 50.0;
    L.Budget = int32_t(Nearest(L.Remaining / L.S));
    L.Remaining -= L.Budget;
  }
  L.Freq = MeasureFreq();
  int64_t now = Counter();
  // StatsBase lies one second ahead, and the frame rate formulas add that second back: 50 frames
  // that took exactly one second give 50 / (0 + 1).
  L.StatsBase = now + L.Freq;
  L.FramePeriod = std::max<int64_t>(1, L.Freq / 50);
  L.FrameDeadline = now + L.FramePeriod;
  L.SlicePeriod = std::max<int64_t>(1, Nearest(double(L.Freq) * 0.9 / (50.0 * L.S)));
  L.SliceDeadline = now + L.SlicePeriod;
  L.FrameCount = 0;
  L.SyncCopy = Synchronise;
  Paused = false;
  ResumeRequest = false;
  FireStateChange();
  SetRequest(0, false);
  SetRequest(1, false);
  Machine->SetHalftone(Settings().HalftoneScreen);
  if (Host) Host->RelayoutScreen();
}

void tComputer_I8080_Korvet::EnterFrameLoop(TPlxCanvas2D* Canvas, bool Auto) {
  RequestPending = true;
  CPU->IntrPending = 0xFF;
  if (!Auto) {
    CyclesPerTick = double(CPUClock) / double(Loop.Freq);
    Loop.SpeakerPacing = Loop.SyncCopy && SpeakerOutput();
  }
  CPU->RecompileBlocks = Settings().RecompileBlocks ? 0xFF : 0;
  Present(Canvas, false);
  // Consumes the restart. Left set, the next resume would send the loop back here again.
  Loop.Restart = false;
}

// Serves save, load, pause and resume in that order, and returns only when the core may run, the
// run ends or the frame loop must start afresh. Saves and loads are served during a pause too.
tComputer_I8080_Korvet::tRequestResult tComputer_I8080_Korvet::CheckRequests(TPlxCanvas2D* Canvas) {
  for (;;) {
    if (SaveRequest) {
      SetRequest(0, false);
      SetRequest(1, false);
      SaveStateFile();
    }
    if (LoadRequest) {
      SetRequest(0, false);
      SetRequest(1, false);
      LoadStateFile(Canvas);
      CPU->RecompileBlocks = Settings().RecompileBlocks ? 0xFF : 0;
      if (StopRequest) return tRequestResult::Stop;
      // In a paused machine the restart waits: Loop.Restart stays set and the resume branch below
      // returns it.
      if (!Paused && Loop.Restart) return tRequestResult::Restart;
    }
    if (Paused) {
      if (StopRequest) return tRequestResult::Stop;
      host::UI().PumpEvents();
      if (SleepInWaits) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      continue;
    }
    if (ResumeRequest) {
      ResumeRequest = false;
      int64_t now = Counter();
      // The time spent paused must not count as lateness, so both deadlines and the statistics
      // start from now.
      Loop.FrameDeadline = now;
      Loop.SliceDeadline = now;
      Loop.StatsBase = now + Loop.Freq;
      if (Loop.Restart) return tRequestResult::Restart;
    }
    RequestPending = SaveRequest || LoadRequest || Paused || ResumeRequest;
    return tRequestResult::Run;
  }
}

// Device polling on poll slices, then the timer on every slice.
void tComputer_I8080_Korvet::SliceDevices() {
  tMemory* m = Machine.get();
  const int32_t s = Loop.S, left = Loop.SlicesLeft;
  tPIC_i8259A* pic = m->PIC.get();
  auto raise = [pic](uint8_t line, int32_t by) {
    if (pic && line < 8) pic->SetRequest(line, pic->GetRequest(line) + by);
  };
  // Polls thin out as slices get finer: up to 200 slices each one polls, up to 400 every second,
  // above that every fourth. Thus 200, 400 and 800 slices all give 200 polls a frame.
  bool poll = s <= 200 || (s <= 400 ? (left & 1) == 0 : (left & 3) == 0);
  if (poll) {
    // An interrupt is used only when PollKeyboard returns false. The request is set to 1, not
    // added to, and not while the line is in service, so waiting keys do not pile up requests.
    if (Keyboard && !m->PollKeyboard(*Keyboard) && Keyboard->HasEvents()) {
      if (Keyboard->IrqLine >= 128) Keyboard->ClearEvents();
      else if (pic && !(pic->ISR & (1 << (Keyboard->IrqLine & 7)))) pic->SetRequest(Keyboard->IrqLine & 7, 1);
    }
    m->PollDevices(left, CPU->TotalCycles);
    if (tFDC* fdc = m->FDC.get()) {
      fdc->Update(left, CPU->TotalCycles);
      if (fdc->IrqRequest && fdc->IrqLine < 128) {
        raise(fdc->IrqLine, 1);
        fdc->IrqRequest = false;
      }
    }
  }
  if (tTimer_i8254* t = m->Timer.get()) {
    // The channels are all updated before edges are collected. The count is added, so three edges
    // within one slice still give three requests.
    for (auto* ch : t->Channels)
      if (ch) ch->Update(left, CPU->TotalCycles);
    for (auto* ch : t->Channels)
      if (ch && ch->IrqLine < 128 && ch->EdgeCount != 0) {
        raise(ch->IrqLine, int32_t(ch->EdgeCount));
        ch->EdgeCount = 0;
      }
  }
  if (left == s - Loop.R) m->Status = 0;
}

// Retrace, the frame interrupt, the screen and the message pump.
void tComputer_I8080_Korvet::FrameEndCommon(TPlxCanvas2D* Canvas) {
  tMemory* m = Machine.get();
  m->Status = 2;
  if (int8_t(m->FrameIrq) > 0 && m->PIC && m->FrameIrq < 8)
    m->PIC->SetRequest(m->FrameIrq, m->PIC->GetRequest(m->FrameIrq) + 1);
  if (m->GetScreenDirty()) {
    tPlxBitmap* bmp = m->GetScreenBitmap();
    if (bmp && bmp->Changed) {
      Present(Canvas, true);
      bmp->Changed = false;
    }
    m->SetScreenDirty(false);
  }
  if (Keyboard) Keyboard->FrameTick();
  host::UI().PumpEvents();
}

void tComputer_I8080_Korvet::Statistics() {
  // Only the translating x86 core keeps the counters these shares come from.
  CachedShare = RealModeShare = ProtModeShare = VM86Share = 0;
}

void tComputer_I8080_Korvet::EndRun() {
  Paused = false;
  if (Machine && Machine->Timer) Machine->Timer->Reset();
  Running = false;
  ActiveLoop = tLoopKind::None;
  FireStateChange();
  FreeCache();
  Retired.clear();
}

// Each loop hands over to the other at entry when the speed setting calls for it, so both
// entries come down to the loop the setting picks.
void tComputer_I8080_Korvet::RunSync(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  EnterRun(Canvas, MachineType, SingleGraphicsPage);
}

void tComputer_I8080_Korvet::RunAuto(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  EnterRun(Canvas, MachineType, SingleGraphicsPage);
}

// A call while a run is active returns at once. A guarded body that fails is reported and counted
// as a stop, and EndRun follows in either case.
void tComputer_I8080_Korvet::EnterRun(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  if (Running) return;
  Running = true;
  StopRequest = false;
  Paused = false;
  ActiveLoop = Settings().Overclocking == 0 ? tLoopKind::Auto : tLoopKind::Sync;
  std::string why;
  bool ended = host::RunGuarded(
      [&] {
        if (ActiveLoop == tLoopKind::Auto) RunAutoBody(Canvas, MachineType, SingleGraphicsPage);
        else RunSyncBody(Canvas, MachineType, SingleGraphicsPage);
      },
      why);
  if (!ended) {
    std::fprintf(stderr, "quorvane: the run stopped: %s\n", why.c_str());
    StopRequest = true;
  }
  EndRun();
}

// The core runs until the budget is used, with the requests checked before every call. Run:
// the budget is used; Stop: the run ends; Restart: a loaded state starts the frame loop afresh.
tComputer_I8080_Korvet::tRequestResult tComputer_I8080_Korvet::RunBudget(TPlxCanvas2D* Canvas) {
  tCPURecord* cpu = CPU;
  for (;;) {
    if (RequestPending) {
      tRequestResult r = CheckRequests(Canvas);
      if (r == tRequestResult::Restart) return r;
      cpu = CPU;  // a load may have selected another core
    }
    // Also catches the Stop that CheckRequests returns, since it gives that only with StopRequest
    // set.
    if (StopRequest) return tRequestResult::Stop;
    cpu->Run(cpu, Loop.Budget);
    // The core may stop short or run over. From 5,000, a call that runs 3,000 leaves 2,000; if the
    // next runs 2,012, the budget ends at -12, which the callers settle.
    Loop.Budget -= cpu->RunCycles;
    if (Loop.Budget <= 0) return tRequestResult::Run;
  }
}

// After a load the whole frame setup is repeated, because a fixed-speed load brings back the clock
// but not the slice budgets and deadlines. StartRun stays outside the loop, as it would reset the
// loaded machine.
void tComputer_I8080_Korvet::RunSyncBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  StartRun(Canvas, MachineType, SingleGraphicsPage, false);
  do {
    FrameSetup(false);
    EnterFrameLoop(Canvas, false);
  } while (RunSyncFrames(Canvas));
}

bool tComputer_I8080_Korvet::RunSyncFrames(TPlxCanvas2D* Canvas) {
  tLoopValues& L = Loop;
  for (;;) {
    // One slice: the core runs until the slice's budget is used.
    tRequestResult r = RunBudget(Canvas);
    if (r != tRequestResult::Run) return r == tRequestResult::Restart;
    L.SlicesLeft--;
    // The overrun is paid by the slices that follow: 45,000 left and a budget of -12 make 44,988,
    // and a ninth of that rounds to 4,999.
    L.Remaining += L.Budget;
    if (L.Remaining < 0) L.Remaining = 0;
    if (L.SlicesLeft != 0) {
      L.Budget = int32_t(Nearest(L.Remaining / L.SlicesLeft));
      L.Remaining -= L.Budget;
    } else {
      L.Remaining = CPUClock / 50.0;
      L.Budget = int32_t(Nearest(L.Remaining / L.S));
      L.Remaining -= L.Budget;
    }
    CPU->IntrPending = 0xFF;
    SliceDevices();
    if (Synchronise != L.SyncCopy) {
      L.SyncCopy = Synchronise;
      int64_t now = Counter();
      L.FrameDeadline = now + L.FramePeriod;
      L.StatsBase = now + L.Freq;
    }
    if (L.SlicesLeft > 0) {
      if (L.SyncCopy) {
        // Single slices are paced only for speaker output; otherwise they run back to back and the
        // wait comes at the frame end. The next deadline counts from the reading that ended this
        // wait.
        if (L.SpeakerPacing) WaitUntil(L.SliceDeadline - int64_t(0.2 * double(L.SlicePeriod)));
        L.SliceDeadline = L.LastCounter + L.SlicePeriod;
      }
      continue;
    }
    // Frame end.
    L.SliceDeadline = L.LastCounter + L.SlicePeriod;
    L.SlicesLeft = L.S;
    FrameEndCommon(Canvas);
    L.SpeakerPacing = L.SyncCopy && SpeakerOutput();
    int64_t now = Counter();
    if (L.SyncCopy && now < L.FrameDeadline) {
      WaitUntil(L.FrameDeadline - int64_t(0.001 * double(L.FramePeriod)));
      now = L.LastCounter;
    }
    if (++L.FrameCount >= 50) {
      Statistics();
      double fps = 50.0 / (double(now - L.StatsBase) / double(L.Freq) + 1.0);
      if (L.SpeakerPacing) fps += 0.5;
      int64_t n = Nearest(fps);
      if (L.SyncCopy && n > 50) n = 50;
      FramesPerSecond = int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
      L.StatsBase = now + L.Freq;
      L.FrameCount = 0;
    }
    // Counted from now and not from the old deadline, so a late frame is not made up by hurrying
    // the next ones.
    L.FrameDeadline = now + L.FramePeriod;
  }
}

void tComputer_I8080_Korvet::RunAutoBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  StartRun(Canvas, MachineType, SingleGraphicsPage, true);
  // A restart after a load repeats only the frame loop's entry: the load put the loop's own
  // values back.
  do EnterFrameLoop(Canvas, true);
  while (RunAutoFrames(Canvas));
}

// The chunk is used up. Either the slice's time is over (False), or one more chunk follows at
// once, sized to fill half the slice's time left at the speed seen so far in this slice; it
// runs without a request check, and True leaves what is left of its budget to run.
bool tComputer_I8080_Korvet::NextAutoChunk(int64_t& Now) {
  tLoopValues& L = Loop;
  const int32_t chunkMax = korvet::AutoChunkMax(L.S), sliceMax = korvet::AutoSliceCyclesMax(L.S);
  while (L.Budget <= 0) {
    // SliceCycles already includes the planned budget. Subtracting the budget's negative remainder
    // turns it into the cycles really run: 5,000 with -20 left becomes 5,020.
    L.SliceCycles = int32_t(std::min<int64_t>(int64_t(L.SliceCycles) - L.Budget, sliceMax));
    Now = Counter();
    int64_t elapsed = Now - L.LastSliceEnd;
    // Now goes back to the caller as the slice's end. The test of elapsed also keeps a zero out of
    // the division below.
    if (Now >= L.SliceDeadline || elapsed <= 0) return false;
    // 10,000 cycles in 4,000 ticks are 2.5 a tick; with 8,000 ticks left, half of what fits is
    // 10,000. Halving lets the chunks close in on the deadline, and under 8 cycles the slice is
    // over.
    double b = std::nearbyint(double(L.SliceCycles) / double(elapsed) * double(L.SliceDeadline - Now) * 0.5);
    if (b < 8) return false;
    L.Budget = int32_t(std::min(b, double(chunkMax)));
    L.SliceCycles = int32_t(std::min<int64_t>(int64_t(L.SliceCycles) + L.Budget, sliceMax));
    CPU->Run(CPU, L.Budget);
    L.Budget -= CPU->RunCycles;
  }
  return true;
}

bool tComputer_I8080_Korvet::RunAutoFrames(TPlxCanvas2D* Canvas) {
  tLoopValues& L = Loop;
  for (;;) {
    // One slice: the core runs in chunks until the slice's real-time deadline.
    int64_t now = 0;
    do {
      tRequestResult r = RunBudget(Canvas);
      if (r != tRequestResult::Run) return r == tRequestResult::Restart;
    } while (NextAutoChunk(now));
    L.SlicesLeft--;
    // The next slice opens with half the cycles this one ran, which leaves time before its
    // deadline for NextAutoChunk to size the rest by measured speed.
    L.Budget = int32_t(std::clamp<int64_t>(Nearest(L.SliceCycles * 0.5), 1, korvet::AutoChunkMax(L.S)));
    L.SliceCycles = L.Budget;
    CPU->IntrPending = 0xFF;
    L.LastSliceEnd = now;
    L.SliceDeadline += L.SlicePeriod;
    SliceDevices();
    if (L.SlicesLeft > 0) continue;
    // Frame end.
    L.SlicesLeft = L.S;
    FrameEndCommon(Canvas);
    L.FrameCount++;
    now = Counter();
    if (now < L.FrameDeadline) {
      // Fraction is the share of a frame planned for slices: up by 0.001 after a frame in time,
      // down by 0.01 after a late one. With 10,000,000 ticks a second, 10 slices and a new
      // Fraction of 0.851, a slice gets 17,020 ticks plus a tenth of the time left.
      L.Fraction = std::min(0.9, L.Fraction + 0.001);
      L.SlicePeriod = Nearest(double(L.Freq) * L.Fraction / (50.0 * L.S)) + (L.FrameDeadline - now) / L.S;
    } else {
      L.Fraction = std::max(0.01, L.Fraction - 0.01);
      L.SlicePeriod = Nearest(double(L.Freq) * L.Fraction / (50.0 * L.S));
    }
    L.SlicePeriod = std::max<int64_t>(1, L.SlicePeriod);
    L.LastSliceEnd = now;
    L.SliceDeadline = now + L.SlicePeriod;
    int64_t frameEndReading = now;
    int64_t previousDeadline = L.FrameDeadline;
    // Moves by a whole period from the old deadline, unlike in the fixed-speed loop, so lateness
    // carries over and keeps lowering Fraction until it is caught up.
    L.FrameDeadline += L.FramePeriod;
    if (L.FrameCount >= 50) {
      // Must come before CycleMark and TimeMark move, since it measures from them.
      MeasureAutoClock();
      double fps = L.FrameCount / (double(frameEndReading - L.StatsBase) / double(L.Freq) + 1.0);
      int64_t n = Nearest(fps);
      if (L.SyncCopy && n > 50) n = 50;
      FramesPerSecond = int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
      Statistics();
      L.CycleMark = CPU->TotalCycles;
      L.TimeMark = Counter();
      L.StatsBase = previousDeadline + L.Freq;
      L.FrameCount = 0;
    }
  }
}

// The clock achieved since the last measurement, within the bounds the loop keeps to.
void tComputer_I8080_Korvet::MeasureAutoClock() {
  tLoopValues& L = Loop;
  int64_t elapsed = Counter() - L.TimeMark;
  // Only the low 32 bits are subtracted, so a wrap between the marks does no harm: 0x10 -
  // 0xFFFFFFF0 gives 32. This holds while fewer than 2^32 cycles pass between measurements.
  int64_t cycles = int64_t(uint32_t(uint64_t(CPU->TotalCycles)) - uint32_t(uint64_t(L.CycleMark)));
  if (cycles < 10) cycles = 10;
  if (elapsed <= 0) return;
  int64_t clock = Nearest(double(L.Freq) / double(elapsed) * double(cycles));
  clock = std::clamp<int64_t>(clock, korvet::AutoClockMin, korvet::AutoClockMax);
  // The video adapter's timing is redone only when the clock has moved far.
  if (clock < int64_t(CPUClock) - 1000000 || clock > int64_t(CPUClock) + 400000)
    Machine->SetVideoTiming(int32_t(clock), L.S * 50, CPU->TotalCycles, false);
  CPUClock = int32_t(clock);
  CyclesPerTick = double(CPUClock) / double(L.Freq);
  if (tTimer_i8254* timer = GetTimer()) timer->SetCPUClock(uint32_t(CPUClock), CPU->TotalCycles);
  if (Machine->FDC) Machine->FDC->CPUClock = CPUClock;
}
