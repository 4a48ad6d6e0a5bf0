// The state file: the processor kind and core block, the machine type and model record, and
// the trailer of the loop that wrote it. A load keeps what ran before and puts it back when
// the file does not fit.
#include "machine/EmuKorvet.h"

#include <algorithm>
#include <cmath>

#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet_Internal.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "machine/Texts.h"

using korvet::Nearest;
using korvet::Settings;
using korvet::SetSoundOn;

void tComputer_I8080_Korvet::WriteTrailer(host::tStream& S) const {
  const tLoopValues& L = Loop;
  S.WriteI32(L.Budget);
  S.WriteI32(L.SlicesLeft);
  S.WriteI32(0);
  S.WriteI32(0);
  S.WriteI32(L.FrameCount);
  S.WriteI32(FramesPerSecond);
  if (ActiveLoop == tLoopKind::Auto) {
    S.WriteI32(L.SliceCycles);
    S.WriteI64(L.SlicePeriod);
    S.WriteF64(L.Fraction);
  } else {
    S.WriteF64(L.Remaining);
    S.WriteI64(L.SlicePeriod);
    S.WriteF64(0.9);
  }
  S.WriteF64(CyclesPerTick);
  S.WriteI32(CPUClock);
}

void tComputer_I8080_Korvet::SaveStateFile() {
  host::tStream s;
  bool ok = false;
  s.WriteU8(CPUType);
  int32_t size = 0;
  if (CPU->SaveState) {
    CPU->SaveState(CPU, nullptr, size);
    if (size > 0 && size < (1 << 24)) {
      std::vector<uint8_t> block(static_cast<size_t>(size));
      ok = CPU->SaveState(CPU, block.data(), size);
      if (ok) s.Write(block.data(), block.size());
    }
  }
  if (ok) {
    s.WriteU8(Machine->MachineType);
    ok = Machine->SaveState(s);
  }
  if (!ok) {
    host::UI().ShowMessage("Quorvane", msgErrorWhileSaving + "!", host::tMsgIcon::Error);
    return;
  }
  WriteTrailer(s);
  std::string error;
  host::tWriteFailure failure;
  if (!host::WriteFileAtomic(StateFileName(), s.Bytes().data(), s.Size(), &error, &failure)) {
    // The old file stays as it was; when only the new one could not take its place, that is
    // the old file's fault.
    bool oldFileStays = failure == host::tWriteFailure::Replace;
    host::UI().ShowMessage("Quorvane", (oldFileStays ? msgCannotDeleteOldFile : msgErrorWhileSaving) + "!",
                           host::tMsgIcon::Error);
  }
}

bool tComputer_I8080_Korvet::TakeAutoTrailer(host::tStream& S) {
  // Only a trailer of the Auto loop's own length, with values it could have written, is taken.
  if (S.Remaining() != 56) return false;
  int32_t budget, left, z0, z1, frames, fps, sliceCycles, clock;
  int64_t slicePeriod;
  double fraction, cpt;
  if (!S.ReadI32(budget) || !S.ReadI32(left) || !S.ReadI32(z0) || !S.ReadI32(z1) || !S.ReadI32(frames) ||
      !S.ReadI32(fps) || !S.ReadI32(sliceCycles) || !S.ReadI64(slicePeriod) || !S.ReadF64(fraction) ||
      !S.ReadF64(cpt) || !S.ReadI32(clock))
    return false;
  const int32_t s = std::max<int32_t>(1, SyncPerFrame);
  // A clock below 1 is taken as 1 MHz, as the fixed-speed loop takes it.
  if (clock < 1) clock = 1000000;
  if (budget < 1 || budget > korvet::AutoChunkMax(s) || left < 1 || left > s || frames < 0 || frames >= 50 ||
      fps < 0 || sliceCycles < 1 || sliceCycles > korvet::AutoSliceCyclesMax(s) || slicePeriod < 1 ||
      slicePeriod > Loop.FramePeriod || !(fraction >= 0.01 && fraction <= 0.9) || !std::isfinite(cpt) ||
      cpt < 0 || cpt > korvet::AutoClockMax || clock < korvet::AutoClockMin || clock > korvet::AutoClockMax)
    return false;
  tLoopValues& L = Loop;
  L.Budget = budget;
  L.SlicesLeft = left;
  L.FrameCount = frames;
  FramesPerSecond = fps;
  L.SliceCycles = sliceCycles;
  L.SlicePeriod = slicePeriod;
  L.Fraction = fraction;
  CyclesPerTick = cpt;
  CPUClock = clock;
  return true;
}

bool tComputer_I8080_Korvet::ParseStateFile(const std::vector<uint8_t>& Bytes) {
  host::tStream s(Bytes);
  uint8_t kind;
  if (!s.ReadU8(kind)) return false;
  SetCPUKind(kind);
  if (CPUType != kind || !CPU->LoadState) return false;
  int32_t size = int32_t(std::min<size_t>(s.Remaining(), INT32_MAX));
  const uint8_t* block = Bytes.data() + s.Position();
  if (!CPU->LoadState(CPU, block, size)) return false;
  if (size < CPUStateHeaderSize || size_t(size) > s.Remaining() || !s.Seek(s.Position() + size_t(size))) return false;
  uint8_t type;
  // The file belongs to this machine type; another type inside it is damage.
  if (!s.ReadU8(type) || type != GetMachineType()) return false;
  SetMachineType(type);
  if (!Machine->LoadState(s)) return false;
  CPU->RAM = Machine->RAM;
  CPU->RAMSize = Machine->RAMSize;
  Machine->SetHalftone(Settings().HalftoneScreen);
  Machine->GiveSettings(Settings());
  if (ActiveLoop == tLoopKind::Auto) {
    tLoopValues& L = Loop;
    L.Freq = MeasureFreq();
    L.FramePeriod = std::max<int64_t>(1, L.Freq / 50);
    if (!TakeAutoTrailer(s)) {
      L.S = std::max<int32_t>(1, SyncPerFrame);
      L.SlicesLeft = L.S;
      L.FrameCount = 0;
      L.Budget = 1000;
      L.SliceCycles = 10000;
      L.SlicePeriod = std::max<int64_t>(1, Nearest(double(L.Freq) / (50.0 * L.S)));
      L.Fraction = 0.9;
      CyclesPerTick = double(CPUClock) / double(L.Freq);
    }
    int64_t now = Counter();
    L.StatsBase = now + L.Freq;
    L.FrameDeadline = now + L.FramePeriod;
    L.SliceDeadline = now + L.SlicePeriod;
    L.LastSliceEnd = 0;
    L.CycleMark = CPU->TotalCycles;
    L.TimeMark = now;
  } else {
    int64_t clock = Nearest(double(Machine->GetCPUClock()) * Settings().Overclocking * 0.01);
    CPUClock = int32_t(clock < 1 ? 1000000 : std::min<int64_t>(clock, INT32_MAX));
  }
  return true;
}

void tComputer_I8080_Korvet::LoadStateFile(TPlxCanvas2D* Canvas) {
  std::string name = StateFileName();
  if (!host::FileExists(name)) {
    host::UI().ShowMessage("Quorvane", msgNoSavedState + "!", host::tMsgIcon::Information);
    return;
  }
  // Nothing has changed yet when the file cannot be read: the machine runs on as it was.
  std::vector<uint8_t> bytes;
  if (!host::ReadWholeFile(name, bytes, MaxStateFileSize)) {
    host::UI().ShowMessage("Quorvane", msgErrorWhileLoading + "!", host::tMsgIcon::Error);
    return;
  }

  // What runs now is kept aside, so that a file that does not fit leaves it as it was.
  uint8_t oldKind = CPUType;
  std::vector<uint8_t> oldCore;
  int32_t coreSize = 0;
  if (CPU->SaveState) {
    CPU->SaveState(CPU, nullptr, coreSize);
    if (coreSize > 0) {
      oldCore.resize(size_t(coreSize));
      if (!CPU->SaveState(CPU, oldCore.data(), coreSize)) oldCore.clear();
    }
  }
  host::tStream oldModel;
  bool haveModel = Machine->SaveState(oldModel);
  tLoopValues oldLoop = Loop;
  int32_t oldClock = CPUClock;
  double oldCyclesPerTick = CyclesPerTick;

  if (!ParseStateFile(bytes)) {
    // What ran goes on running (or stays paused): the file that did not fit changed nothing.
    SetCPUKind(oldKind);
    bool coreBack = false, modelBack = false;
    if (!oldCore.empty() && CPU->LoadState) {
      int32_t n = int32_t(oldCore.size());
      coreBack = CPU->LoadState(CPU, oldCore.data(), n);
    }
    if (haveModel) {
      oldModel.Seek(0);
      modelBack = Machine->LoadState(oldModel);
    }
    CPU->RAM = Machine->RAM;
    CPU->RAMSize = Machine->RAMSize;
    Loop = oldLoop;
    CPUClock = oldClock;
    CyclesPerTick = oldCyclesPerTick;
    SetSoundOn(GetTimer(), !Paused);
    RequestPending = true;
    CPU->IntrPending = 0xFF;
    Machine->AttachCPU(CPU);
    host::UI().ShowMessage("Quorvane", msgErrorWhileLoading + "!", host::tMsgIcon::Error);
    // A machine that could not be put back as it was (its core keeps no state) cannot go on.
    if (!coreBack || !modelBack) StopRequest = true;
    return;
  }
  // Loading resets the timer, which switches its sound on; a paused machine stays silent.
  SetSoundOn(GetTimer(), !Paused);
  if (Keyboard) Keyboard->ClearEvents();
  if (Machine->FDC) Machine->FDC->CPUClock = CPUClock;
  Machine->SetVideoTiming(CPUClock, 0, CPU->TotalCycles, false);
  // A loaded timer already runs at the clock it was saved with; restarting its channels at the
  // same clock would only lose their phase.
  if (tTimer_i8254* t = GetTimer()) {
    bool differs = false;
    for (auto* ch : t->Channels) differs |= ch && ch->CPUClock != uint32_t(CPUClock);
    if (differs) t->SetCPUClock(uint32_t(CPUClock), CPU->TotalCycles);
  }
  Present(Canvas, false);
  if (ActiveLoop != tLoopKind::Auto) CyclesPerTick = double(CPUClock) / double(Loop.Freq);
  RequestPending = true;
  CPU->IntrPending = 0xFF;
  Machine->AttachCPU(CPU);
  Loop.Restart = true;
}

