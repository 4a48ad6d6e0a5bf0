#pragma once
// The emulated computer: it owns the machine model, points at the selected core's record,
// hands that core the bus table through which it reaches the machine, and runs the emulation
// loops and the state file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/CPU_Common.h"
#include "machine/Memory.h"

class tKorvetKeyboard;
class tFDC;
class TPlxCanvas2D;
class tTimer_i8254;

// What the computer asks of the main window. The shell installs its own; without one, nothing
// is asked and nothing is offered.
class tComputerHost {
public:
  virtual ~tComputerHost() = default;
  // Offer to write a changed disk image back before it is replaced or dropped. FDC is the
  // controller holding the drive: nullptr for the current model's, else a model on its way out.
  virtual void OfferSaveDisk(int32_t /*Drive*/, tFDC* /*FDC*/) {}
  // The emulated screen may have changed size: lay the screen panel out again.
  virtual void RelayoutScreen() {}
  // The CGA composite and Tandy menu checks.
  virtual void GetCompositeChecks(bool& Composite, bool& Tandy) { Composite = Tandy = false; }
};

// The values a run keeps; the state file's trailer holds some of them.
struct tLoopValues {
  int32_t S = 49;   // slices per frame
  int32_t R = 7;    // retrace slices
  int64_t Freq = 1;
  int64_t FramePeriod = 1;
  int64_t SlicePeriod = 1;
  int32_t SlicesLeft = 0;
  int32_t Budget = 0;
  double Remaining = 0;
  int64_t FrameDeadline = 0, SliceDeadline = 0;
  int32_t FrameCount = 0;
  int64_t StatsBase = 0;
  bool SyncCopy = false;
  bool SpeakerPacing = false;
  bool Restart = false;
  // The Auto loop's own.
  int32_t SliceCycles = 0;
  int64_t LastSliceEnd = 0;
  int64_t CycleMark = 0;
  int64_t TimeMark = 0;
  double Fraction = 0.9;
  // The counter's last reading.
  int64_t LastCounter = 0;
};

class tComputer_I8080_Korvet {
public:
  tComputer_I8080_Korvet();
  virtual ~tComputer_I8080_Korvet();
  tComputer_I8080_Korvet(const tComputer_I8080_Korvet&) = delete;
  tComputer_I8080_Korvet& operator=(const tComputer_I8080_Korvet&) = delete;

  virtual void GetROMName(std::string& Name) const;

  // Run control.
  void RunSync(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage);
  void RunAuto(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage);
  void Stop() { StopRequest = true; }
  void Pause();
  void Resume();
  void SetRequest(int32_t Kind, bool Value);
  bool GetRequest(int32_t Kind) const;

  // Machine and processor.
  // Selects the core of a processor kind; unknown kinds select the i8080.
  void SetCPUKind(uint8_t Kind);
  void GetCPUName(std::string& Name) const { Name = CPUKindName(CPUType); }
  void SetMachineType(uint8_t MachineType);
  uint8_t GetMachineType() const { return Machine ? Machine->MachineType : 0; }
  tMemory* GetMachine() const { return Machine.get(); }
  tTimer_i8254* GetTimer() const;
  // Replaces the machine model (tests use it).
  void SetMachine(std::unique_ptr<tMemory> Model);

  // Screen.
  tPlxBitmap* GetScreenBitmap() { return Machine ? Machine->GetScreenBitmap() : nullptr; }
  bool GetScreenDirty() const { return Machine && Machine->GetScreenDirty(); }
  void SetScreenDirty(bool Value) {
    if (Machine) Machine->SetScreenDirty(Value);
  }

  // Drives 0-3 (A-D).
  // False when the image did not load, with the reason in Error (when given); False with an
  // empty reason when the user chose not to open a file another drive holds.
  bool InsertDisk(int32_t Drive, const std::string& FileName, std::string* Error = nullptr);
  bool SaveDisk(int32_t Drive, const std::string& FileName);
  void GetDiskFileName(int32_t Drive, std::string& FileName) const;
  void EjectDisk(int32_t Drive);
  bool IsDriveClosed(int32_t Drive) const;
  void SetDriveClosed(int32_t Drive, bool Closed);
  bool HasDisk(int32_t Drive) const;
  void GetDiskInfo(int32_t /*Drive*/, std::string& /*Text*/) const {}

  // The model's screen: the size of the picture in its bitmap, which the canvas shows whole
  // and mouse points are mapped into.
  tPoint ScreenSize() const;
  // Mouse, in canvas coordinates.
  void CanvasToScreen(int32_t X, int32_t Y, tPoint& P) const;
  bool MouseMove(int32_t X, int32_t Y);
  void MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Down);

  // The state file of the current machine type, and the largest one that is read (a PC with
  // 64 MB of RAM and its expanded memory saves well below it).
  std::string StateFileName() const;
  static constexpr uint64_t MaxStateFileSize = uint64_t(256) << 20;

  int32_t CPUClock = 2500000;
  int32_t FramesPerSecond = 0;
  double CachedShare = 0, RealModeShare = 0, ProtModeShare = 0, VM86Share = 0;
  bool Running = false;
  bool StopRequest = false;
  bool Paused = false;
  bool SaveRequest = false, LoadRequest = false;
  bool ResumeRequest = false;
  bool RequestPending = false;
  std::function<void(tComputer_I8080_Korvet* Sender)> OnStateChange;
  std::function<void(tComputer_I8080_Korvet* Sender)> OnDebugBreak;
  bool Synchronise = true;
  tCPURecord* CPU = nullptr;
  std::unique_ptr<tMemory> Machine;
  tBusTable Bus{};
  uint8_t CPUType = 0;
  double CyclesPerTick = 0;

  // The main window's keyboard model; the computer keeps one of its own until one is given.
  tKorvetKeyboard* Keyboard = nullptr;
  void SetKeyboard(tKorvetKeyboard* AKeyboard);
  tComputerHost* Host = nullptr;
  // The canvas the screen is shown on; the mouse is mapped through its size. A run sets it.
  TPlxCanvas2D* ScreenCanvas = nullptr;
  // When set, it is asked for a kind's core before the built-in factories (tests install
  // their own cores through it); nullptr from it means the built-in one.
  std::function<tCPURecord*(uint8_t Kind)> CoreFactory;
  // Waits may sleep until shortly before their deadline (tests with a fake clock turn it off).
  bool SleepInWaits = true;
  // The run loop's values, readable by tests and the title line.
  tLoopValues Loop;

private:
  enum class tLoopKind { None, Sync, Auto };
  enum class tRequestResult { Run, Stop, Restart };

  bool StartRun(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage, bool Auto);
  void EndRun();
  void EnterRun(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage);
  void RunSyncBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage);
  void RunAutoBody(TPlxCanvas2D* Canvas, uint8_t MachineType, bool SingleGraphicsPage);
  // The frame loops; True when a loaded state asks to enter them afresh, False at the end.
  bool RunSyncFrames(TPlxCanvas2D* Canvas);
  bool RunAutoFrames(TPlxCanvas2D* Canvas);
  tRequestResult RunBudget(TPlxCanvas2D* Canvas);
  bool NextAutoChunk(int64_t& Now);
  void MeasureAutoClock();
  void FrameSetup(bool Auto);
  void EnterFrameLoop(TPlxCanvas2D* Canvas, bool Auto);
  tRequestResult CheckRequests(TPlxCanvas2D* Canvas);
  void SliceDevices();
  void FrameEndCommon(TPlxCanvas2D* Canvas);
  void Statistics();
  void Present(TPlxCanvas2D* Canvas, bool Incremental);
  void SelectModel(uint8_t MachineType, bool LoadTheROM);
  // The model of a machine type's class, with this computer as its owner.
  std::unique_ptr<tMemory> NewModel(uint8_t MachineType);
  int64_t Counter();
  int64_t MeasureFreq();
  void WaitUntil(int64_t Target);
  void FireStateChange();
  bool SpeakerOutput() const;
  // State file.
  void SaveStateFile();
  void LoadStateFile(TPlxCanvas2D* Canvas);
  bool ParseStateFile(const std::vector<uint8_t>& Bytes);
  void WriteTrailer(host::tStream& Stream) const;
  bool TakeAutoTrailer(host::tStream& Stream);

  tLoopKind ActiveLoop = tLoopKind::None;
  std::unique_ptr<tKorvetKeyboard> OwnKeyboard;
  // Models replaced while a loop runs are freed only after it has returned.
  std::vector<std::unique_ptr<tMemory>> Retired;
};

// The computer's bus routines, as the bus table holds them.
namespace Bus {
void BusReadByte(tCPURecord* CPU, int32_t Address, uint8_t& Value);
void BusWriteByte(tCPURecord* CPU, int32_t Address, uint8_t Value);
void BusReadSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value);
void BusReadSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value);
void BusReadSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value);
void BusWriteSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value);
void BusWriteSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t Value);
void BusWriteSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t Value);
void BusFetchSegByte(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value);
void BusFetchSegWord(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value);
void BusFetchSegDword(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value);
void BusPortIn(tCPURecord* CPU, uint16_t Port, uint8_t& Value);
void BusPortOut(tCPURecord* CPU, uint16_t Port, uint8_t Value);
bool BusAckInterrupt(tCPURecord* CPU, int32_t& Address, uint8_t& Vector);
bool BusInterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest, bool IsTrap);
int32_t BusSegToLinear(int32_t Seg, int32_t Offset);
}  // namespace Bus
