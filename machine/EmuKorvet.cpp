// The computer: the machine model and the core it drives, the requests and run state the
// loops serve, the drives and the mouse. The bus routines, the run loops and the state file
// are in EmuKorvet_Bus.cpp, EmuKorvet_Run.cpp and EmuKorvet_State.cpp.
#include "machine/EmuKorvet.h"

#include <algorithm>
#include <cmath>

#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet_Internal.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/Memory_MSX1.h"
#include "machine/Memory_Poisk1.h"
#include "machine/Memory_PCXT.h"
#include "machine/Memory_Spectrum48K.h"
#include "machine/TIMER_I8253.h"
#include "machine/Texts.h"
#include "video/plx/PlxCanvas2D.h"

#include "cpu8/CPU_I8080.h"
#include "cpu8/CPU_Z80.h"
#include "x86/CPU_I8086.h"
#include "x86/CPU_X86.h"

using korvet::SetSoundOn;
using korvet::SoundChannelOf;

namespace korvet {
// Without Flags, callers share one static set of defaults, so a change made through the returned
// reference is still there for the next caller.
tFlags& Settings() {
  static tFlags Defaults;
  return Flags ? *Flags : Defaults;
}
}  // namespace korvet

namespace {
// Indexed by drive number, 0 for A to 3 for D; InsertDisk checks the range before it looks a
// letter up.
const char DriveLetters[] = "ABCD";

// Keeps the chosen sound output when one model's timer takes over from another's. Nothing is
// carried unless both timers yield a sound channel.
void CarrySoundOutput(tTimer_i8254* From, tTimer_i8254* To) {
  tTimer_i8254_SoundChannel* from = SoundChannelOf(From);
  tTimer_i8254_SoundChannel* to = SoundChannelOf(To);
  if (from && to) to->SelectOutput(from->OutputKind);
}

// Points the core at the model's shortcuts past the bus, or at none. Called whenever the
// model or the core changes, so that the core never looks into memory that is gone.
void WireShortcuts(tCPURecord* CPU, tMemory* Model) {
  if (!CPU) return;
  // The model refreshes its table before the core is pointed at it. With no model the core gets
  // the shared empty table rather than a null pointer.
  if (Model) Model->UpdateShortcuts();
  CPU->Shortcuts = Model ? &Model->Shortcuts : &NoBusShortcuts;
}

}  // namespace

// The model has to exist before SetCPUKind, which wires the core to Machine's shortcuts and then
// runs the core's Init.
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
  // Members are destroyed in reverse order of declaration, which would take OwnKeyboard before
  // Machine. Freeing the models here lets them go while the keyboard and the other members still
  // exist.
  Machine.reset();
  Retired.clear();
}

// A null keyboard brings back the computer's own. The keyboard taken into use gets the current
// model's interrupt line, so its keys reach this machine.
void tComputer_I8080_Korvet::SetKeyboard(tKorvetKeyboard* AKeyboard) {
  Keyboard = AKeyboard ? AKeyboard : OwnKeyboard.get();
  if (Machine) Keyboard->IrqLine = Machine->KeyboardIrq;
}

// The core is detached first, because assigning Machine frees the old model unless a run has moved
// it to Retired. Unlike SelectModel, this carries over no disks or sound output and loads no ROM.
void tComputer_I8080_Korvet::SetMachine(std::unique_ptr<tMemory> Model) {
  WireShortcuts(CPU, nullptr);
  if (Running && Machine) Retired.push_back(std::move(Machine));
  Machine = std::move(Model);
  WireShortcuts(CPU, Machine.get());
}

// The name is looked up by machine type: 4 gives "spec48", while 10 and anything above it give an
// empty name.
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

// Does nothing unless a run is active and not yet paused. Setting Paused (kind 2) also withdraws a
// resume request (kind 3) that has not been served, so the two never stand together after this
// call.
void tComputer_I8080_Korvet::Pause() {
  if (!Running || Paused) return;
  SetRequest(2, true);
  SetRequest(3, false);
  SetSoundOn(GetTimer(), false);
  FireStateChange();
}

// The reverse of Pause: sound comes back, Paused is cleared and ResumeRequest is left raised for
// the loop to serve.
void tComputer_I8080_Korvet::Resume() {
  if (!Running || !Paused) return;
  SetSoundOn(GetTimer(), true);
  SetRequest(2, false);
  SetRequest(3, true);
  FireStateChange();
}

// Kinds are 0 save, 1 load, 2 pause and 3 resume. RequestPending is raised after the flag is
// stored, and for a cleared flag too, so it means "look at the flags again" rather than "something
// is wanted".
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

// CoreFactory is asked first and the built-in cores only when it gives none. An unknown kind
// starts over as the i8080, so CPUType then holds CPUKIND_I8080 and not the number passed in.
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
  // The record being left is global and outlives this computer, so it must not keep pointers into
  // our model. A record that another computer has since taken over is left alone.
  if (CPU && CPU != rec && CPU->Owner == this) WireShortcuts(CPU, nullptr);
  CPU = rec;
  // The bus routines find the machine through Owner, so Owner and the whole table are filled in
  // before Init can run any code of the core.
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
  // A linear fetch is an ordinary read; only the segment fetches have routines of their own, which
  // also advance the instruction pointer.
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

std::unique_ptr<tMemory> tComputer_I8080_Korvet::NewModel(uint8_t MachineType) {
  switch (MachineType) {
    case 3: return std::make_unique<tMemory_MSX1>(this);
    case 4: return std::make_unique<tMemory_Spectrum48K>(this);
    case 5: case 6: case 8: case 9: case 10: return std::make_unique<tMemory_PCXT>(this);
    case 7: return std::make_unique<tMemory_Poisk1>(this);
    // The Korvet model runs every other type.
    default: return std::make_unique<tMemory_Korvet64Kb>(this);
  }
}

// Keeps the present model if it fits the type; otherwise builds a new one and moves the sound
// output and the four disks across. The core is rewired while the old model is still alive in old,
// so it never points at freed memory.
void tComputer_I8080_Korvet::SelectModel(uint8_t MachineType, bool LoadTheROM) {
  if (!Machine || !Machine->FitsMachineType(MachineType)) {
    std::unique_ptr<tMemory> old = std::move(Machine);
    Machine = NewModel(MachineType);
    WireShortcuts(CPU, Machine.get());
    if (old) {
      CarrySoundOutput(old->Timer.get(), Machine->Timer.get());
      if (old->FDC && Machine->FDC)
        for (uint32_t d = 0; d < 4; d++) {
          tFDC_Drive* from = old->FDC->GetDrive(d);
          tFDC_Drive* to = Machine->FDC->GetDrive(d);
          // The image is copied from the old drive's memory, not read again from its file, so
          // changes not yet saved move along with it. A drive that was empty is emptied in the new
          // model too.
          if (from->GetSize() > 0) to->LoadImage(from->GetData(), from->GetSize(), from->FileName);
          else to->Eject();
        }
      if (Running) Retired.push_back(std::move(old));
      else {
        // The old controller is passed explicitly because Machine is already the new model, which
        // is what a null FDC would mean to the host.
        if (Host && old->FDC)
          for (int32_t d = 0; d < 4; d++)
            if (old->FDC->GetDrive(uint32_t(d))->Modified) Host->OfferSaveDisk(d, old->FDC.get());
        old.reset();
      }
    }
  }
  // A kept model is told its type as well, since one class can serve several types; NewModel gives
  // types 5, 6, 8, 9 and 10 the same one.
  Machine->SelectedFor(MachineType);
  if (LoadTheROM) Machine->LoadROM(MachineType, Flags ? Flags->ExternalBIOS : false);
}

void tComputer_I8080_Korvet::SetMachineType(uint8_t MachineType) { SelectModel(MachineType, true); }

// Drives -------------------------------------------------------------------------------------

bool tComputer_I8080_Korvet::InsertDisk(int32_t Drive, const std::string& FileName, std::string* Error) {
  // Cleared at the start so that a user's refusal below returns false with an empty reason, which
  // tells it apart from a failed load.
  if (Error) Error->clear();
  if (!Machine || !Machine->FDC || Drive < 0 || Drive > 3) {
    if (Error) *Error = "no such drive";
    return false;
  }
  tFDC* fdc = Machine->FDC.get();
  // A result of 4 or more means no drive holds the file. Loading a file again into the drive that
  // already has it raises no question.
  const uint8_t other = fdc->FindDrive(FileName);
  if (other < 4 && other != Drive) {
    std::string caption = msgLoadDiskToDrive + " " + DriveLetters[Drive];
    std::string text = msgDiskAlreadyInDrive + " " + DriveLetters[other] + "! " + msgOpenItAgain;
    if (!host::UI().AskYesNo(caption, text, host::tMsgIcon::Question)) return false;
  }
  tFDC_Drive* d = fdc->GetDrive(uint32_t(Drive));
  // The offer has to come before LoadImage, which replaces the changed contents.
  if (Host && d->Modified) Host->OfferSaveDisk(Drive, nullptr);
  if (d->LoadImage(nullptr, 0, FileName)) return true;
  if (Error) *Error = d->LastError;
  return false;
}

bool tComputer_I8080_Korvet::SaveDisk(int32_t Drive, const std::string& FileName) {
  if (!Machine || !Machine->FDC || Drive < 0 || Drive > 3) return false;
  return Machine->FDC->GetDrive(uint32_t(Drive))->SaveImage(FileName);
}

// FileName is left as the caller had it when there is no such drive.
void tComputer_I8080_Korvet::GetDiskFileName(int32_t Drive, std::string& FileName) const {
  if (Machine && Machine->FDC && Drive >= 0 && Drive < 4) FileName = Machine->FDC->GetDrive(uint32_t(Drive))->FileName;
}

// The host may save a changed image first; after Eject there would be nothing left to write.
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

// Goes by the image size alone, so an open drive with an image in it still counts as having a
// disk.
bool tComputer_I8080_Korvet::HasDisk(int32_t Drive) const {
  return Machine && Machine->FDC && Drive >= 0 && Drive < 4 && Machine->FDC->GetDrive(uint32_t(Drive))->GetSize() > 0;
}

// Mouse --------------------------------------------------------------------------------------

void tComputer_I8080_Korvet::CanvasToScreen(int32_t X, int32_t Y, tPoint& P) const {
  // Scales by the ratio of picture to canvas: on a canvas 1024 wide showing a picture 512 wide, X
  // = 300 gives 150. A missing or zero-sized canvas gives 0 instead of a division by zero. The
  // result is not limited to the picture.
  tPoint s = ScreenSize();
  int32_t w = ScreenCanvas ? ScreenCanvas->Width : 0, h = ScreenCanvas ? ScreenCanvas->Height : 0;
  P.X = w > 0 ? int32_t(std::nearbyint(double(X) / w * s.X)) : 0;
  P.Y = h > 0 ? int32_t(std::nearbyint(double(Y) / h * s.Y)) : 0;
}

bool tComputer_I8080_Korvet::MouseMove(int32_t X, int32_t Y) {
  if (!Machine || !ScreenCanvas || ScreenCanvas->Width <= 0 || ScreenCanvas->Height <= 0) return false;
  tPoint p, s = ScreenSize();
  CanvasToScreen(X, Y, p);
  // A small margin around the picture still counts, so the pointer can reach the edges easily.
  // With a width of 512, 515 is accepted and becomes 511 below, while 520 is refused.
  if (p.X < -7 || p.Y < -5 || p.X > s.X + 7 || p.Y > s.Y + 7) return false;
  // The inner max keeps the upper bound from falling below 0 for an empty picture, as std::clamp
  // requires.
  p.X = std::clamp(p.X, 0, std::max(0, s.X - 1));
  p.Y = std::clamp(p.Y, 0, std::max(0, s.Y - 1));
  Machine->MouseMove(p.X, p.Y);
  return true;
}

// Uses the same mapping and margin as MouseMove, so a click lands on the point a move there would
// report. Releases outside the margin are dropped like presses.
void tComputer_I8080_Korvet::MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Down) {
  if (!Machine || !ScreenCanvas || ScreenCanvas->Width <= 0 || ScreenCanvas->Height <= 0) return;
  tPoint p, s = ScreenSize();
  CanvasToScreen(X, Y, p);
  if (p.X < -7 || p.Y < -5 || p.X > s.X + 7 || p.Y > s.Y + 7) return;
  p.X = std::clamp(p.X, 0, std::max(0, s.X - 1));
  p.Y = std::clamp(p.Y, 0, std::max(0, s.Y - 1));
  Machine->MouseButton(Button, p.X, p.Y, Down);
}

// Machine must be set; the mouse methods check it before they call this.
tPoint tComputer_I8080_Korvet::ScreenSize() const {
  tPoint bitmap, display;
  Machine->GetScreenSize(&bitmap, display);
  return bitmap;
}

// The type number ends the name, so each machine type has its own file: type 4 uses ".sav4".
// Folder and name are joined without a separator.
std::string tComputer_I8080_Korvet::StateFileName() const {
  return ProgramFolder + ProgramName + ".sav" + std::to_string(GetMachineType());
}
