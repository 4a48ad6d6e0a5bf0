#include "machine/EmuKorvet.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <cmath>
#include <filesystem>

#include "host/Clock.h"
#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/Texts.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCanvas2D.h"

#include "cpu8/CPU_I8080.h"
#include "cpu8/CPU_Z80.h"
#include "x86/CPU_I8086.h"
#include "x86/CPU_X86.h"

namespace Bus {
namespace {

inline tMemory* MachineOf(tCPURecord* CPU) { return CPU->Owner->Machine.get(); }

// Conventional memory below A0000h is plain RAM on every PC model, so segment accesses there
// skip the model. Only when the whole access stays inside a 16-bit offset and inside RAM.
inline uint8_t* DirectRAM(tCPURecord* CPU, uint16_t Seg, int32_t Offset, int32_t Width) {
  if (Seg > 0x9000 || Offset < 0 || Offset + Width - 1 > 0xFFFF || !CPU->RAM) return nullptr;
  int64_t a = int64_t(Seg) * 16 + Offset;
  if (a + Width > CPU->RAMSize) return nullptr;
  return CPU->RAM + a;
}

inline uint8_t ModelRead(tCPURecord* CPU, uint16_t Seg, int32_t Offset) {
  return MachineOf(CPU)->ReadByte(uint32_t(BusSegToLinear(Seg, Offset)));
}
inline void ModelWrite(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value) {
  MachineOf(CPU)->WriteByte(uint32_t(BusSegToLinear(Seg, Offset)), Value);
}

inline void AdvanceIP(tCPURecord* CPU, uint16_t By) {
  tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
  r.Set16(X86_EIP, uint16_t(r.Get16(X86_EIP) + By));
}

}  // namespace

void BusReadByte(tCPURecord* CPU, int32_t Address, uint8_t& Value) {
  Value = MachineOf(CPU)->ReadByte(uint32_t(Address));
}

void BusWriteByte(tCPURecord* CPU, int32_t Address, uint8_t Value) {
  MachineOf(CPU)->WriteByte(uint32_t(Address), Value);
}

void BusReadSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 1)) Value = *p;
  else Value = ModelRead(CPU, Seg, Offset);
}

void BusReadSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 2)) {
    Value = uint16_t(p[0] | p[1] << 8);
    return;
  }
  uint8_t lo = ModelRead(CPU, Seg, Offset);
  uint8_t hi = ModelRead(CPU, Seg, Offset + 1);
  Value = uint16_t(lo | hi << 8);
}

void BusReadSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value) {
  Value = 0;
  for (int i = 0; i < 4; i++) Value |= uint32_t(ModelRead(CPU, Seg, Offset + i)) << (8 * i);
}

void BusWriteSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 1)) *p = Value;
  else ModelWrite(CPU, Seg, Offset, Value);
}

void BusWriteSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t Value) {
  if (uint8_t* p = DirectRAM(CPU, Seg, Offset, 2)) {
    p[0] = uint8_t(Value);
    p[1] = uint8_t(Value >> 8);
    return;
  }
  ModelWrite(CPU, Seg, Offset, uint8_t(Value));
  ModelWrite(CPU, Seg, Offset + 1, uint8_t(Value >> 8));
}

void BusWriteSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t Value) {
  for (int i = 0; i < 4; i++) ModelWrite(CPU, Seg, Offset + i, uint8_t(Value >> (8 * i)));
}

void BusFetchSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value) {
  BusReadSegByte(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 1);
}

void BusFetchSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value) {
  BusReadSegWord(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 2);
}

void BusFetchSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value) {
  BusReadSegDword(CPU, Seg, Offset, Value);
  AdvanceIP(CPU, 4);
}

void BusPortIn(tCPURecord* CPU, uint16_t Port, uint8_t& Value) { Value = MachineOf(CPU)->PortIn(Port); }

void BusPortOut(tCPURecord* CPU, uint16_t Port, uint8_t Value) { MachineOf(CPU)->PortOut(Port, Value); }

bool BusAckInterrupt(tCPURecord* CPU, int32_t& Address, uint8_t& Vector) {
  return MachineOf(CPU)->AckInterrupt(Address, Vector);
}

bool BusInterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest, bool IsTrap) {
  return MachineOf(CPU)->InterruptHook(CPU, Vector, Cycles, RepeatRequest, IsTrap);
}

int32_t BusSegToLinear(int32_t Seg, int32_t Offset) { return int32_t(uint32_t(Seg) * 16 + uint32_t(Offset)); }

}  // namespace Bus

namespace {
const char DriveLetters[] = "ABCD";

// The timer's sound channel, where the machine has one.
tTimer_i8254_SoundChannel* SoundChannelOf(const tTimer_i8254* Timer) {
  return Timer ? Timer->GetSoundChannel() : nullptr;
}
void SetSoundOn(tTimer_i8254* Timer, bool Value) {
  if (tTimer_i8254_SoundChannel* s = SoundChannelOf(Timer)) s->SetSoundOn(Value);
}
uint8_t SoundOutputKind(const tTimer_i8254* Timer) {
  tTimer_i8254_SoundChannel* s = SoundChannelOf(Timer);
  return s ? s->OutputKind : 0;
}
void CarrySoundOutput(tTimer_i8254* From, tTimer_i8254* To) {
  tTimer_i8254_SoundChannel* from = SoundChannelOf(From);
  tTimer_i8254_SoundChannel* to = SoundChannelOf(To);
  if (from && to) to->SelectOutput(from->OutputKind);
}

// Points the core at the model's shortcuts past the bus, or at none. Called whenever the
// model or the core changes, so that the core never looks into memory that is gone.
void WireShortcuts(tCPURecord* CPU, tMemory* Model) {
  if (!CPU) return;
  if (Model) Model->UpdateShortcuts();
  CPU->Shortcuts = Model ? &Model->Shortcuts : &NoBusShortcuts;
}

// The same file seen through another path is the same disk; Linux names are case-sensitive.
std::string CanonicalName(const std::string& Name) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(Name), ec);
  return ec ? Name : p.string();
}
}  // namespace

tComputer_I8080_Korvet::tComputer_I8080_Korvet() {
  OwnKeyboard = std::make_unique<tKorvetKeyboard>();
  Keyboard = OwnKeyboard.get();
  Machine = std::make_unique<tMemory_Korvet64Kb>(this);
  Synchronise = true;
  Running = StopRequest = Paused = ResumeRequest = false;
  SetCPUKind(CPUKIND_I8080);
}

tComputer_I8080_Korvet::~tComputer_I8080_Korvet() {
  // The model's drives are asked about changed images before it goes.
  if (Host && Machine && Machine->FDC)
    for (int32_t d = 0; d < 4; d++)
      if (Machine->FDC->GetDrive(uint32_t(d))->Modified) Host->OfferSaveDisk(d, Machine->FDC.get());
  // The record is global and outlives us; another computer may have taken it over since.
  if (CPU && CPU->Owner == this) WireShortcuts(CPU, nullptr);
  Machine.reset();
  Retired.clear();
}

void tComputer_I8080_Korvet::SetKeyboard(tKorvetKeyboard* AKeyboard) {
  Keyboard = AKeyboard ? AKeyboard : OwnKeyboard.get();
  if (Machine && Machine->FrameIrq != 255 && !Machine->IsPC) Keyboard->IrqLine = 255;
}

void tComputer_I8080_Korvet::SetMachine(std::unique_ptr<tMemory> Model) {
  WireShortcuts(CPU, nullptr);
  if (Running && Machine) Retired.push_back(std::move(Machine));
  Machine = std::move(Model);
  WireShortcuts(CPU, Machine.get());
}

void tComputer_I8080_Korvet::GetROMName(std::string& Name) const {
  static const char* Names[11] = {"korvet20", "korvet11", "kontur20", "msx1", "spec48", "pcxt",
                                  "pcat", "poisk1", "pc386", "pc486", ""};
  uint8_t t = GetMachineType();
  Name = t <= 10 ? Names[t] : "";
}

tTimer_i8254* tComputer_I8080_Korvet::GetTimer() const { return Machine ? Machine->Timer.get() : nullptr; }

void tComputer_I8080_Korvet::FireStateChange() {
  if (OnStateChange) OnStateChange(this);
}

void tComputer_I8080_Korvet::Pause() {
  if (!Running || Paused) return;
  SetRequest(2, true);
  SetRequest(3, false);
  SetSoundOn(GetTimer(), false);
  FireStateChange();
}

void tComputer_I8080_Korvet::Resume() {
  if (!Running || !Paused) return;
  SetSoundOn(GetTimer(), true);
  SetRequest(2, false);
  SetRequest(3, true);
  FireStateChange();
}

void tComputer_I8080_Korvet::SetRequest(int32_t Kind, bool Value) {
  switch (Kind) {
    case 0: SaveRequest = Value; break;
    case 1: LoadRequest = Value; break;
    case 2: Paused = Value; break;
    case 3: ResumeRequest = Value; break;
    default: break;
  }
  RequestPending = true;
}

bool tComputer_I8080_Korvet::GetRequest(int32_t Kind) const {
  switch (Kind) {
    case 0: return SaveRequest;
    case 1: return LoadRequest;
    case 2: return Paused;
    case 3: return ResumeRequest;
    default: return false;
  }
}

void tComputer_I8080_Korvet::SetCPUKind(uint8_t Kind) {
  tCPURecord* rec = CoreFactory ? CoreFactory(Kind) : nullptr;
  if (!rec) switch (Kind) {
    case CPUKIND_I8080: rec = CPU_I8080::SelectCPU(); break;
    case CPUKIND_Z80: rec = CPU_Z80::SelectCPU(); break;
    case CPUKIND_I8086_8086: rec = CPU_I8086::SelectCPU8086(); break;
    case CPUKIND_I8086_286: rec = CPU_I8086::SelectCPU286(); break;
    case CPUKIND_I8086_386: rec = CPU_I8086::SelectCPU386(); break;
    case CPUKIND_X86_8086: rec = CPU_X86::SelectCPU8086(); break;
    case CPUKIND_X86_286: rec = CPU_X86::SelectCPU286(); break;
    case CPUKIND_X86_386: rec = CPU_X86::SelectCPU386(); break;
    case CPUKIND_X86_486: rec = CPU_X86::SelectCPU486(); break;
    case CPUKIND_X86_P5: rec = CPU_X86::SelectCPUP5(); break;
    default: SetCPUKind(CPUKIND_I8080); return;
  }
  CPUType = Kind;
  if (CPU && CPU != rec && CPU->Owner == this) WireShortcuts(CPU, nullptr);
  CPU = rec;
  CPU->Owner = this;
  CPU->Bus = &Bus;
  CPU->MachineReadByte = Bus::BusReadByte;
  CPU->MachineWriteByte = Bus::BusWriteByte;
  Bus.ReadByte = Bus::BusReadByte;
  Bus.WriteByte = Bus::BusWriteByte;
  Bus.ReadSegByte = Bus::BusReadSegByte;
  Bus.ReadSegWord = Bus::BusReadSegWord;
  Bus.ReadSegDword = Bus::BusReadSegDword;
  Bus.WriteSegByte = Bus::BusWriteSegByte;
  Bus.WriteSegWord = Bus::BusWriteSegWord;
  Bus.WriteSegDword = Bus::BusWriteSegDword;
  Bus.FetchByte = Bus::BusReadByte;
  Bus.FetchSegByte = Bus::BusFetchSegByte;
  Bus.FetchSegWord = Bus::BusFetchSegWord;
  Bus.FetchSegDword = Bus::BusFetchSegDword;
  Bus.PortIn = Bus::BusPortIn;
  Bus.PortOut = Bus::BusPortOut;
  Bus.AckInterrupt = Bus::BusAckInterrupt;
  Bus.InterruptHook = Bus::BusInterruptHook;
  Bus.SegToLinear = Bus::BusSegToLinear;
  WireShortcuts(CPU, Machine.get());
  if (CPU->Init) CPU->Init(CPU);
}

void tComputer_I8080_Korvet::SelectModel(uint8_t MachineType, bool LoadTheROM) {
  // Only the Korvet model exists so far; every machine type runs on it (the other model
  // classes narrow this fit test when they arrive).
  bool fits = dynamic_cast<tMemory_Korvet64Kb*>(Machine.get()) != nullptr;
  if (!fits) {
    std::unique_ptr<tMemory> old = std::move(Machine);
    Machine = std::make_unique<tMemory_Korvet64Kb>(this);
    WireShortcuts(CPU, Machine.get());
    if (old) {
      CarrySoundOutput(old->Timer.get(), Machine->Timer.get());
      if (old->FDC && Machine->FDC)
        for (uint32_t d = 0; d < 4; d++) {
          tFDC_Drive* from = old->FDC->GetDrive(d);
          tFDC_Drive* to = Machine->FDC->GetDrive(d);
          if (from->GetSize() > 0) to->LoadImage(from->GetData(), from->GetSize(), from->FileName);
          else to->Eject();
        }
      if (Running) Retired.push_back(std::move(old));
      else {
        if (Host && old->FDC)
          for (int32_t d = 0; d < 4; d++)
            if (old->FDC->GetDrive(uint32_t(d))->Modified) Host->OfferSaveDisk(d, old->FDC.get());
        old.reset();
      }
    }
  }
  if (LoadTheROM) Machine->LoadROM(MachineType, Flags ? Flags->ExternalBIOS : false);
}

void tComputer_I8080_Korvet::SetMachineType(uint8_t MachineType) { SelectModel(MachineType, true); }

// Drives -------------------------------------------------------------------------------------

bool tComputer_I8080_Korvet::InsertDisk(int32_t Drive, const std::string& FileName) {
  if (!Machine || !Machine->FDC || Drive < 0 || Drive > 3) return false;
  tFDC* fdc = Machine->FDC.get();
  std::string want = FileName.find_first_not_of(' ') == std::string::npos ? "" : CanonicalName(FileName);
  int other = -1;
  if (!want.empty())
    for (int d = 0; d < 4 && other < 0; d++) {
      const std::string& held = fdc->GetDrive(uint32_t(d))->FileName;
      if (!held.empty() && CanonicalName(held) == want) other = d;
    }
  if (other >= 0 && other != Drive) {
    std::string caption = msgLoadDiskToDrive + " " + DriveLetters[Drive];
    std::string text = msgDiskAlreadyInDrive + " " + DriveLetters[other] + "! " + msgOpenItAgain;
    if (!host::UI().AskYesNo(caption, text, host::tMsgIcon::Question)) return false;
  }
  if (Host && fdc->GetDrive(uint32_t(Drive))->Modified) Host->OfferSaveDisk(Drive, nullptr);
  return fdc->GetDrive(uint32_t(Drive))->LoadImage(nullptr, 0, FileName);
}

bool tComputer_I8080_Korvet::SaveDisk(int32_t Drive, const std::string& FileName) {
  if (!Machine || !Machine->FDC || Drive < 0 || Drive > 3) return false;
  return Machine->FDC->GetDrive(uint32_t(Drive))->SaveImage(FileName);
}

void tComputer_I8080_Korvet::GetDiskFileName(int32_t Drive, std::string& FileName) const {
  if (Machine && Machine->FDC && Drive >= 0 && Drive < 4) FileName = Machine->FDC->GetDrive(uint32_t(Drive))->FileName;
}

void tComputer_I8080_Korvet::EjectDisk(int32_t Drive) {
  if (!Machine || !Machine->FDC || Drive < 0 || Drive > 3) return;
  if (Host && Machine->FDC->GetDrive(uint32_t(Drive))->Modified) Host->OfferSaveDisk(Drive, nullptr);
  Machine->FDC->GetDrive(uint32_t(Drive))->Eject();
}

bool tComputer_I8080_Korvet::IsDriveClosed(int32_t Drive) const {
  return Machine && Machine->FDC && Drive >= 0 && Drive < 4 && Machine->FDC->GetDrive(uint32_t(Drive))->Closed;
}

void tComputer_I8080_Korvet::SetDriveClosed(int32_t Drive, bool Closed) {
  if (Machine && Machine->FDC && Drive >= 0 && Drive < 4) Machine->FDC->GetDrive(uint32_t(Drive))->SetClosed(Closed);
}

bool tComputer_I8080_Korvet::HasDisk(int32_t Drive) const {
  return Machine && Machine->FDC && Drive >= 0 && Drive < 4 && Machine->FDC->GetDrive(uint32_t(Drive))->GetSize() > 0;
}

// Mouse --------------------------------------------------------------------------------------

void tComputer_I8080_Korvet::CanvasToScreen(int32_t X, int32_t Y, tPoint& P) const {
  tPoint s;
  Machine->GetScreenSize(nullptr, s);
  int32_t w = ScreenCanvas ? ScreenCanvas->Width : 0, h = ScreenCanvas ? ScreenCanvas->Height : 0;
  P.X = w > 0 ? int32_t(std::nearbyint(double(X) / w * s.X)) : 0;
  P.Y = h > 0 ? int32_t(std::nearbyint(double(Y) / h * s.Y)) : 0;
}

bool tComputer_I8080_Korvet::MouseMove(int32_t X, int32_t Y) {
  if (!Machine || !ScreenCanvas || ScreenCanvas->Width <= 0 || ScreenCanvas->Height <= 0) return false;
  tPoint p, s;
  Machine->GetScreenSize(nullptr, s);
  CanvasToScreen(X, Y, p);
  if (p.X < -7 || p.Y < -5 || p.X > s.X + 7 || p.Y > s.Y + 7) return false;
  p.X = std::clamp(p.X, 0, std::max(0, s.X - 1));
  p.Y = std::clamp(p.Y, 0, std::max(0, s.Y - 1));
  Machine->MouseMove(p.X, p.Y);
  return true;
}

void tComputer_I8080_Korvet::MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Down) {
  if (!Machine || !ScreenCanvas || ScreenCanvas->Width <= 0 || ScreenCanvas->Height <= 0) return;
  tPoint p, s;
  Machine->GetScreenSize(nullptr, s);
  CanvasToScreen(X, Y, p);
  if (p.X < -7 || p.Y < -5 || p.X > s.X + 7 || p.Y > s.Y + 7) return;
  p.X = std::clamp(p.X, 0, std::max(0, s.X - 1));
  p.Y = std::clamp(p.Y, 0, std::max(0, s.Y - 1));
  Machine->MouseButton(Button, p.X, p.Y, Down);
}

std::string tComputer_I8080_Korvet::StateFileName() const {
  return ProgramFolder + ProgramName + ".sav" + std::to_string(GetMachineType());
}

// Run loops ----------------------------------------------------------------------------------

namespace {

inline int64_t Nearest(double X) { return int64_t(std::nearbyint(X)); }

tFlags& Settings() {
  static tFlags Defaults;
  return Flags ? *Flags : Defaults;
}

// The fault-signal guard: while a run loop drives a core, a hardware fault inside it ends the
// run instead of the program. The handlers are installed only for the run's duration.
sigjmp_buf* ActiveJump = nullptr;
volatile sig_atomic_t FaultSignal = 0;

void OnFault(int Sig) {
  FaultSignal = Sig;
  if (ActiveJump) siglongjmp(*ActiveJump, 1);
  signal(Sig, SIG_DFL);
  raise(Sig);
}

class tSignalGuard {
public:
  tSignalGuard() {
    // A fault from a runaway recursion needs a stack of its own to be handled on.
    AltStack.resize(size_t(64) * 1024);
    stack_t ss{};
    ss.ss_sp = AltStack.data();
    ss.ss_size = AltStack.size();
    HaveStack = sigaltstack(&ss, &OldStack) == 0;
    struct sigaction sa{};
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (int i = 0; i < 4; i++) sigaction(Signals[i], &sa, &Old[i]);
  }
  ~tSignalGuard() {
    for (int i = 0; i < 4; i++) sigaction(Signals[i], &Old[i], nullptr);
    if (HaveStack) sigaltstack(&OldStack, nullptr);
  }

private:
  static constexpr int Signals[4] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
  struct sigaction Old[4];
  stack_t OldStack{};
  bool HaveStack = false;
  std::vector<uint8_t> AltStack;
};

// Runs Body; an exception or a fault signal inside it sets Stop and says why on stderr.
void RunGuarded(const std::function<void()>& Body, bool& Stop) {
  tSignalGuard guard;
  sigjmp_buf env;
  sigjmp_buf* outer = ActiveJump;
  if (sigsetjmp(env, 1) == 0) {
    ActiveJump = &env;
    try {
      Body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane: the run stopped: %s\n", e.what());
      Stop = true;
    } catch (...) {
      std::fprintf(stderr, "quorvane: the run stopped on an unknown exception\n");
      Stop = true;
    }
  } else {
    std::fprintf(stderr, "quorvane: the run stopped on signal %d (%s)\n", int(FaultSignal),
                 strsignal(FaultSignal));
    Stop = true;
  }
  ActiveJump = outer;
}

}  // namespace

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
    if (SleepInWaits && Target - now > spin) {
      int64_t ns = int64_t(double(Target - now - spin) * 1e9 / double(Loop.Freq));
      std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
  }
}

bool tComputer_I8080_Korvet::SpeakerOutput() const {
  return SoundOutputKind(GetTimer()) == 1;
}

void tComputer_I8080_Korvet::Present(TPlxCanvas2D* Canvas, bool Incremental) {
  tPlxBitmap* bmp = Machine->GetScreenBitmap();
  if (!Canvas || !Canvas->BeginDraw(Incremental)) return;
  if (bmp) {
    tPoint s;
    Machine->GetScreenSize(nullptr, s);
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
  if (timer) {
    timer->SetCPUClock(uint32_t(CPUClock), CPU->TotalCycles);
    for (auto* ch : timer->Channels)
      if (ch) {
        ch->SetGate(true, 0);
        ch->SetOutputEnable(true, 0);
      }
    if (sound) sound->SetOutputEnable(false, 0);
  }
  CPU->RAM = m->RAM;
  CPU->RAMSize = m->RAMSize;
  m->PowerOn(CPU);
  CPU->RAM = m->RAM;
  CPU->RAMSize = m->RAMSize;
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
  L.R = int32_t(std::max<int64_t>(0, Nearest(L.S * 0.1628) - 1));
  L.SlicesLeft = L.S;
  if (!Auto) {
    L.Remaining = CPUClock / 50.0;
    L.Budget = int32_t(Nearest(L.Remaining / L.S));
    L.Remaining -= L.Budget;
  }
  L.Freq = MeasureFreq();
  int64_t now = Counter();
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
  Loop.Restart = false;
}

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
  bool poll = s <= 200 || (s <= 400 ? (left & 1) == 0 : (left & 3) == 0);
  if (poll) {
    if (Keyboard && Keyboard->HasEvents()) {
      if (Keyboard->IrqLine >= 128) Keyboard->ClearEvents();
      else if (pic && !(pic->ISR & (1 << (Keyboard->IrqLine & 7)))) pic->SetRequest(Keyboard->IrqLine & 7, 1);
    }
    if (tFDC* fdc = m->FDC.get()) {
      fdc->Update(left, CPU->TotalCycles);
      if (fdc->IrqRequest && fdc->IrqLine < 128) {
        raise(fdc->IrqLine, 1);
        fdc->IrqRequest = false;
      }
    }
  }
  if (tTimer_i8254* t = m->Timer.get()) {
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

void tComputer_I8080_Korvet::EnterRun(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  if (Running) return;
  Running = true;
  StopRequest = false;
  Paused = false;
  ActiveLoop = Settings().Overclocking == 0 ? tLoopKind::Auto : tLoopKind::Sync;
  RunGuarded(
      [&] {
        if (ActiveLoop == tLoopKind::Auto) RunAutoBody(Canvas, MachineType, SingleGraphicsPage);
        else RunSyncBody(Canvas, MachineType, SingleGraphicsPage);
      },
      StopRequest);
  EndRun();
}

void tComputer_I8080_Korvet::RunSyncBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  StartRun(Canvas, MachineType, SingleGraphicsPage, false);
  tLoopValues& L = Loop;
  for (;;) {
    FrameSetup(false);
    EnterFrameLoop(Canvas, false);
    for (;;) {
      // One slice: the core runs until the slice's budget is used.
      tCPURecord* cpu = CPU;
      for (;;) {
        if (RequestPending) {
          tRequestResult r = CheckRequests(Canvas);
          cpu = CPU;
          if (r == tRequestResult::Restart) goto restart;
        }
        if (StopRequest) return;
        cpu->Run(cpu, L.Budget);
        L.Budget -= cpu->RunCycles;
        if (L.Budget <= 0) break;
      }
      L.SlicesLeft--;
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
      cpu->IntrPending = 0xFF;
      SliceDevices();
      if (Synchronise != L.SyncCopy) {
        L.SyncCopy = Synchronise;
        int64_t now = Counter();
        L.FrameDeadline = now + L.FramePeriod;
        L.StatsBase = now + L.Freq;
      }
      if (L.SlicesLeft > 0) {
        if (L.SyncCopy) {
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
      L.FrameDeadline = now + L.FramePeriod;
    }
  restart:;
  }
}

void tComputer_I8080_Korvet::RunAutoBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  StartRun(Canvas, MachineType, SingleGraphicsPage, true);
  tLoopValues& L = Loop;
  for (;;) {
    EnterFrameLoop(Canvas, true);
    for (;;) {
      // One slice: the core runs in chunks until the slice's real-time deadline.
      tCPURecord* cpu = CPU;
      int64_t now = 0;
      for (;;) {
        if (RequestPending) {
          tRequestResult r = CheckRequests(Canvas);
          cpu = CPU;
          if (r == tRequestResult::Restart) goto restart;
        }
        if (StopRequest) return;
        cpu->Run(cpu, L.Budget);
        L.Budget -= cpu->RunCycles;
        if (L.Budget > 0) continue;
        bool sliceOver = false;
        while (L.Budget <= 0) {
          L.SliceCycles -= L.Budget;
          now = Counter();
          int64_t elapsed = now - L.LastSliceEnd;
          if (now >= L.SliceDeadline || elapsed <= 0) {
            sliceOver = true;
            break;
          }
          double b = std::nearbyint(double(L.SliceCycles) / double(elapsed) * double(L.SliceDeadline - now) * 0.5);
          if (b < 8) {
            sliceOver = true;
            break;
          }
          L.Budget = int32_t(std::min(b, double(INT32_MAX / 4)));
          L.SliceCycles = int32_t(std::min<int64_t>(int64_t(L.SliceCycles) + L.Budget, INT32_MAX / 2));
          cpu->Run(cpu, L.Budget);
          L.Budget -= cpu->RunCycles;
        }
        if (sliceOver) break;
      }
      L.SlicesLeft--;
      L.Budget = int32_t(std::max<int64_t>(1, Nearest(L.SliceCycles * 0.5)));
      L.SliceCycles = L.Budget;
      cpu->IntrPending = 0xFF;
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
      L.FrameDeadline += L.FramePeriod;
      if (L.FrameCount >= 50) {
        int64_t t = Counter();
        int64_t elapsed = t - L.TimeMark;
        int64_t cycles = int64_t(uint32_t(uint64_t(CPU->TotalCycles)) - uint32_t(uint64_t(L.CycleMark)));
        if (cycles < 10) cycles = 10;
        if (elapsed > 0) {
          int64_t clock = Nearest(double(L.Freq) / double(elapsed) * double(cycles));
          clock = std::clamp<int64_t>(clock, 1, INT32_MAX);
          CPUClock = int32_t(clock);
          CyclesPerTick = double(clock) / double(L.Freq);
          if (tTimer_i8254* timer = GetTimer()) timer->SetCPUClock(uint32_t(clock), CPU->TotalCycles);
          if (Machine->FDC) Machine->FDC->CPUClock = CPUClock;
        }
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
  restart:;
  }
}

// State file ---------------------------------------------------------------------------------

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
  if (!host::WriteFileAtomic(StateFileName(), s.Bytes().data(), s.Size(), &error)) {
    bool replaceFailed = error.rfind("cannot replace", 0) == 0;
    host::UI().ShowMessage("Quorvane", (replaceFailed ? msgCannotDeleteOldFile : msgErrorWhileSaving) + "!",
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
  if (budget < 1 || left < 1 || left > s || frames < 0 || frames >= 50 || sliceCycles < 1 ||
      sliceCycles > INT32_MAX / 2 || slicePeriod < 1 || slicePeriod > Loop.FramePeriod ||
      !(fraction >= 0.01 && fraction <= 0.9) || !std::isfinite(cpt) || cpt < 0)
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
  CPUClock = clock < 1 ? 1000000 : clock;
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
  std::vector<uint8_t> bytes;
  if (!host::ReadWholeFile(name, bytes, uint64_t(64) << 20)) throw std::runtime_error("cannot read " + name);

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
    SetCPUKind(oldKind);
    if (!oldCore.empty() && CPU->LoadState) {
      int32_t n = int32_t(oldCore.size());
      CPU->LoadState(CPU, oldCore.data(), n);
    }
    if (haveModel) {
      oldModel.Seek(0);
      Machine->LoadState(oldModel);
    }
    CPU->RAM = Machine->RAM;
    CPU->RAMSize = Machine->RAMSize;
    Loop = oldLoop;
    CPUClock = oldClock;
    CyclesPerTick = oldCyclesPerTick;
    host::UI().ShowMessage("Quorvane", msgErrorWhileLoading + "!", host::tMsgIcon::Error);
    StopRequest = true;
    return;
  }
  // Loading resets the timer, which switches its sound on; a paused machine stays silent.
  SetSoundOn(GetTimer(), !Paused);
  if (Keyboard) Keyboard->ClearEvents();
  if (Machine->FDC) Machine->FDC->CPUClock = CPUClock;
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
