#include "shell/MachineGlue.h"

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <QWidget>

#include "host/Clock.h"
#include "host/UI.h"
#include "machine/CPU_Common.h"
#include "machine/PortIO.h"
#include "shell/DriveAccess.h"

// STAND-IN: the computer does not carry its run-state flags, statistics, sound channel, drives
// or PC memory settings yet. Until it does, this file keeps them per computer here and runs a
// paced idle loop in place of the emulation; each function below is the one place to switch to
// the computer's own operation of the same name.

namespace glue {

namespace {

struct tStandIn {
  bool Running = false, StopRequest = false, Paused = false, SaveRequest = false,
       LoadRequest = false, ResumeRequest = false, RequestPending = false;
  bool Synchronise = true;
  std::function<void()> OnStateChange, OnDebugBreak;
  int32_t FramesPerSecond = 0;
  uint8_t MachineType = 0;
  uint8_t VideoKind = 0;
  uint8_t EMSSize = 0, XMSSize = 1;
  bool HMASupport = true, MouseSupport = false, Halftone = false;
  bool Composite = false, Tandy = false;
  int OutputKind = 0;
  bool SpeakerAvailable = false, WaveOutAvailable = false;
  std::string DiskFile[4];
  bool DriveClosed[4] = {false, false, false, false};
  tKeyboard* Keyboard = nullptr;
};

std::map<const tComputer*, tStandIn>& States() {
  static std::map<const tComputer*, tStandIn> S;
  return S;
}
tStandIn& St(const tComputer& C) { return States()[&C]; }

void Fire(const tComputer& C) {
  auto h = St(C).OnStateChange;  // the handler may replace itself
  if (h) h();
}

bool IsPCType(uint8_t T) { return T == 5 || T == 6 || T == 8 || T == 9 || T == 10; }

}  // namespace

// ---- run control

bool Running(const tComputer& C) { return St(C).Running; }
void Stop(tComputer& C) { St(C).StopRequest = true; }

void Pause(tComputer& C) {
  tStandIn& s = St(C);
  if (!s.Running || s.Paused) return;
  SetRequest(C, 2, true);
  SetRequest(C, 3, false);
  Fire(C);
}

void Resume(tComputer& C) {
  tStandIn& s = St(C);
  if (!s.Running || !s.Paused) return;
  SetRequest(C, 2, false);
  SetRequest(C, 3, true);
  Fire(C);
}

void SetRequest(tComputer& C, int Kind, bool Value) {
  tStandIn& s = St(C);
  switch (Kind) {
    case 0: s.SaveRequest = Value; break;
    case 1: s.LoadRequest = Value; break;
    case 2: s.Paused = Value; break;
    case 3: s.ResumeRequest = Value; break;
    default: break;
  }
  s.RequestPending = true;
}

bool GetRequest(const tComputer& C, int Kind) {
  const tStandIn& s = St(C);
  switch (Kind) {
    case 0: return s.SaveRequest;
    case 1: return s.LoadRequest;
    case 2: return s.Paused;
    case 3: return s.ResumeRequest;
    default: return false;
  }
}

void SetOnStateChange(tComputer& C, std::function<void()> Handler) { St(C).OnStateChange = std::move(Handler); }
void SetOnDebugBreak(tComputer& C, std::function<void()> Handler) { St(C).OnDebugBreak = std::move(Handler); }
bool Synchronise(const tComputer& C) { return St(C).Synchronise; }
void SetSynchronise(tComputer& C, bool Value) { St(C).Synchronise = Value; }

void RunSync(tComputer& C, tCanvas* Canvas, uint8_t /*MachineType*/, bool /*SingleGraphicsPage*/) {
  tStandIn& s = St(C);
  s.Running = true;
  s.StopRequest = s.Paused = s.SaveRequest = s.LoadRequest = s.ResumeRequest = false;
  s.FramesPerSecond = 50;
  Fire(C);
  const int64_t freq = host::PerfFrequency();
  int64_t deadline = host::PerfCounter();
  int frames = 0;
  int64_t mark = deadline;
  while (!St(C).StopRequest) {
    if (St(C).Paused) {
      host::UI().PumpEvents();
      deadline = host::PerfCounter();
      continue;
    }
    if (Canvas) PresentScreen(C, *Canvas);
    host::UI().PumpEvents();
    deadline += freq / 50;
    for (;;) {
      int64_t now = host::PerfCounter();
      if (now >= deadline || St(C).StopRequest) break;
      int64_t left_us = (deadline - now) * 1000000 / freq;
      std::this_thread::sleep_for(std::chrono::microseconds(left_us > 2000 ? 1000 : left_us));
    }
    if (++frames == 50) {
      int64_t now = host::PerfCounter();
      St(C).FramesPerSecond = now > mark ? int32_t(50 * freq / (now - mark)) : 50;
      frames = 0;
      mark = now;
    }
  }
  St(C).Running = false;
  St(C).Paused = false;
  Fire(C);
}

// ---- statistics

int32_t CPUClock(const tComputer& C) { return C.CPUClock; }
int32_t FramesPerSecond(const tComputer& C) { return St(C).FramesPerSecond; }
double CachedShare(const tComputer&) { return 0; }
double RealModeShare(const tComputer&) { return 0; }
double ProtModeShare(const tComputer&) { return 0; }
double VM86Share(const tComputer&) { return 0; }
bool GetVideoMode(const tComputer&, tVideoMode&) { return false; }
bool SoundEnabledByGuest(const tComputer&) { return false; }

// ---- machine and processor

void SetCPUKind(tComputer& C, uint8_t Kind) { C.SetCPUKind(Kind); }
uint8_t CPUType(const tComputer& C) { return C.CPUType; }
std::string CPUName(const tComputer& C) {
  std::string n;
  C.GetCPUName(n);
  return n;
}

void SetMachineType(tComputer& C, uint8_t Type) {
  St(C).MachineType = Type;
  if (C.Machine) C.Machine->LoadROM(Type, false);
  if (!IsPCType(Type)) St(C).VideoKind = 0;
  else if (St(C).VideoKind == 0) St(C).VideoKind = 1;
}

uint8_t GetMachineType(const tComputer& C) {
  return C.Machine ? C.Machine->MachineType : St(C).MachineType;
}

std::string GetROMName(const tComputer& C) {
  static const char* Names[11] = {"korvet20", "korvet11", "kontur20", "msx1", "spec48", "pcxt",
                                  "pcat", "poisk1", "pc386", "pc486", ""};
  uint8_t t = GetMachineType(C);
  return t < 11 ? Names[t] : "";
}

bool HasModel(const tComputer&) { return true; }

void SetVideoKind(tComputer& C, uint8_t Kind) {
  if (!IsPCType(GetMachineType(C)) && GetMachineType(C) != 7) return;
  if (Kind >= 1 && Kind <= 4) St(C).VideoKind = Kind;
}
uint8_t GetVideoKind(const tComputer& C) { return St(C).VideoKind; }
void SetCGAOptions(tComputer& C, bool Composite, bool Tandy) {
  St(C).Composite = Composite;
  St(C).Tandy = Tandy;
}
void SetEMSSize(tComputer& C, uint8_t Mb) { St(C).EMSSize = Mb > 7 ? 7 : Mb; }
uint8_t GetEMSSize(const tComputer& C) { return St(C).EMSSize; }
void SetXMSSize(tComputer& C, uint8_t Mb) { St(C).XMSSize = Mb < 1 ? 1 : (Mb > 64 ? 64 : Mb); }
uint8_t GetXMSSize(const tComputer& C) { return St(C).XMSSize; }
void SetHMASupport(tComputer& C, bool Value) { St(C).HMASupport = Value; }
void SetMouseSupport(tComputer& C, bool Value) { St(C).MouseSupport = Value; }
bool GetMouseSupport(const tComputer& C) { return St(C).MouseSupport; }
void SetHalftone(tComputer& C, bool Value) {
  St(C).Halftone = Value;
  if (C.Machine) C.Machine->SetHalftone(Value);
}
bool GuestMouseActive(const tComputer& C) { return C.Machine && C.Machine->GuestMouseActive; }

void GetScreenSize(const tComputer& C, int32_t& BitmapW, int32_t& BitmapH, int32_t& DisplayW,
                   int32_t& DisplayH) {
  tPoint bmp{512, 256}, disp{512, 256};
  if (C.Machine) C.Machine->GetScreenSize(&bmp, disp);
  BitmapW = bmp.X;
  BitmapH = bmp.Y;
  DisplayW = disp.X;
  DisplayH = disp.Y;
}

void FreeTranslationCache() { FreeCache(); }

// ---- sound

bool HasSoundChannel(const tComputer&) { return true; }
int OutputKind(const tComputer& C) { return St(C).OutputKind; }
void SelectOutput(tComputer& C, int Kind) {
  tStandIn& s = St(C);
  bool ok = Kind == 0 || (Kind == 1 && s.SpeakerAvailable) || (Kind == 2 && s.WaveOutAvailable);
  s.OutputKind = ok ? Kind : 0;
}
bool SpeakerAvailable(const tComputer& C) { return St(C).SpeakerAvailable; }
void SetSpeakerAvailable(tComputer& C, bool Value) { St(C).SpeakerAvailable = Value; }
bool WaveOutAvailable(const tComputer& C) { return St(C).WaveOutAvailable; }

// ---- port driver

namespace {
tPortBackend& Ports() {
  static tPortBackend P{::IsPortDriverInstalled, ::InstallPortDriver, ::UninstallPortDriver, ::OpenPortAccess};
  return P;
}
}  // namespace

void SetPortBackend(const tPortBackend* Backend) {
  static const tPortBackend Real{::IsPortDriverInstalled, ::InstallPortDriver, ::UninstallPortDriver,
                                 ::OpenPortAccess};
  Ports() = Backend ? *Backend : Real;
}

bool IsWinNT() { return true; }  // the port grant exists on every Linux host
bool IsPortDriverInstalled() { return Ports().IsInstalled(); }
bool InstallPortDriver(const std::string& Folder, bool& FileMissing, bool& AccessDenied) {
  return Ports().Install(Folder, FileMissing, AccessDenied);
}
bool UninstallPortDriver() { return Ports().Uninstall(); }
bool OpenPortAccess() { return Ports().Open(); }

// ---- drives

// The computer's own drive operations; the drive panel reaches them through shell/DriveAccess.
bool InsertDisk(tComputer& C, int Drive, const std::string& FileName) { return drives::InsertDisk(C, Drive, FileName); }
bool HasDisk(const tComputer& C, int Drive) { return drives::HasDisk(C, Drive); }
std::string GetDiskFileName(const tComputer& C, int Drive) { return drives::GetDiskFileName(C, Drive); }
bool IsDriveClosed(const tComputer& C, int Drive) { return drives::IsDriveClosed(C, Drive); }
void SetDriveClosed(tComputer& C, int Drive, bool Closed) { drives::SetDriveClosed(C, Drive, Closed); }

// ---- mouse

bool MouseMove(tComputer& C, int32_t X, int32_t Y) {
  if (!C.Machine) return false;
  C.Machine->MouseMove(X, Y);
  return true;
}
void MouseButton(tComputer& C, uint8_t Button, int32_t X, int32_t Y, bool Down) {
  if (C.Machine) C.Machine->MouseButton(Button, X, Y, Down);
}

// ---- canvas

namespace {
class tPanelCanvas : public tCanvas {
public:
  tPanelCanvas(uint8_t K, QWidget* P) : K_(K), Panel(P) {}
  uint8_t Kind() const override { return K_; }
  int32_t Width() const override { return Panel ? Panel->width() : 0; }
  int32_t Height() const override { return Panel ? Panel->height() : 0; }

private:
  uint8_t K_;
  QWidget* Panel;
};
}  // namespace

std::unique_ptr<tCanvas> CreateCanvas(uint8_t Kind, QWidget* Panel) {
  if (!Panel) return nullptr;
  // No OpenGL canvas yet: asking for one fails, and the caller falls back to the plain one.
  if (Kind == 2) return nullptr;
  return std::make_unique<tPanelCanvas>(Kind, Panel);
}

void PresentScreen(tComputer& C, tCanvas&) {
  if (C.Machine && C.Machine->GetScreenDirty()) C.Machine->SetScreenDirty(false);
}

// ---- keyboard

namespace {
std::function<void(bool, uint8_t)>& Watcher() {
  static std::function<void(bool, uint8_t)> W;
  return W;
}
}  // namespace

struct tKeyboard::tImpl {
  std::set<uint8_t> Held;
};

tKeyboard::tKeyboard() : Impl(std::make_unique<tImpl>()) {}
tKeyboard::~tKeyboard() = default;

void tKeyboard::KeyDown(uint8_t VK) {
  Impl->Held.insert(VK);
  if (Watcher()) Watcher()(true, VK);
}
void tKeyboard::KeyUp(uint8_t VK) {
  Impl->Held.erase(VK);
  if (Watcher()) Watcher()(false, VK);
}
void tKeyboard::ReleaseAll() {
  auto held = Impl->Held;
  for (uint8_t vk : held) KeyUp(vk);
}

void AttachKeyboard(tComputer& C, tKeyboard& Keyboard) { St(C).Keyboard = &Keyboard; }
void SetKeyWatcher(std::function<void(bool, uint8_t)> W) { Watcher() = std::move(W); }

}  // namespace glue

namespace glue {
void Forget(const tComputer& C) { States().erase(&C); }
int InstructionLength(const tComputer&, uint16_t) { return 1; }
uint16_t DisasmOrigin(const tComputer&) { return 0; }
}  // namespace glue
