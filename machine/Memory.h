#pragma once
// The root of the machine models: the emulated computer around the processor, reached by
// the computer only through these virtual operations and by the cores through the bus table.
#include <cstdint>
#include <memory>

#include "host/Stream.h"
#include "machine/CPU_Common.h"

struct tCPURecord;
class tComputer_I8080_Korvet;
class tFlags;
class tKorvetKeyboard;
class tPlxBitmap;
class tFDC;
class tTimer_i8254;
class tPIC_i8259A;
class tVID_PC_STD;

struct tPoint {
  int32_t X = 0, Y = 0;
};

class tMemory {
public:
  tMemory();
  explicit tMemory(tComputer_I8080_Korvet* AOwner);
  virtual ~tMemory();
  tMemory(const tMemory&) = delete;
  tMemory& operator=(const tMemory&) = delete;

  virtual uint8_t ReadByte(uint32_t Address) = 0;
  virtual void WriteByte(uint32_t Address, uint8_t Value) = 0;
  virtual void LoadCharGen() {}
  virtual void LoadROM(uint8_t AMachineType, bool /*UseROMFile*/) { MachineType = AMachineType; }
  virtual void RenderTextRow(uint8_t /*Page*/, uint8_t /*Row*/) {}
  virtual void InitMemoryMaps() {}
  virtual void SetMemoryMap(uint8_t /*Value*/) {}
  virtual uint8_t PortIn(uint16_t /*Port*/) { return 0xFF; }
  virtual void PortOut(uint16_t /*Port*/, uint8_t /*Value*/) {}
  virtual bool InterruptHook(tCPURecord* /*CPU*/, uint8_t /*Vector*/, int32_t& /*Cycles*/,
                             bool* /*RepeatRequest*/, bool /*IsTrap*/) {
    return false;
  }
  virtual tPlxBitmap* GetScreenBitmap() { return nullptr; }
  virtual void SetScreenDirty(bool Value) { ScreenDirty = Value; }
  virtual bool GetScreenDirty() { return ScreenDirty; }
  virtual void SetHalftone(bool Value) { Halftone = Value; }
  virtual void PowerOn(tCPURecord* /*CPU*/) {}
  virtual uint8_t GetVideoKind() { return 0; }
  virtual void SetVideoKind(uint8_t /*Kind*/) {}
  virtual void Reset(bool /*SingleGraphicsPage*/) {}
  virtual bool SaveState(host::tStream& /*Stream*/) { return false; }
  virtual bool LoadState(host::tStream& /*Stream*/) { return false; }
  virtual void MouseMove(int32_t /*X*/, int32_t /*Y*/) {}
  virtual void MouseButton(uint8_t /*Button*/, int32_t /*X*/, int32_t /*Y*/, bool /*Down*/) {}
  virtual void GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) {
    if (BitmapSize) *BitmapSize = {512, 256};
    DisplaySize = {512, 256};
  }
  virtual bool IsEightBit() { return true; }
  virtual int64_t GetCPUClock() { return 2500000; }
  virtual void AttachCPU(tCPURecord* /*CPU*/) {}

  // Whether this model's class is the one for a machine type. The computer keeps its model
  // while it fits and creates the type's model otherwise, so each class answers for itself.
  virtual bool FitsMachineType(uint8_t /*Type*/) { return false; }
  // The computer has kept or created this model for a machine type (a PC model takes its
  // class from it).
  virtual void SelectedFor(uint8_t /*Type*/) {}

  // What a run needs of a model beyond the Korvet's, in the order a run asks it. The PC
  // models answer these with their video adapter, keyboard controller, mouse and memory
  // settings; the Korvet has nothing to do in any of them.
  // The main window's CGA composite and Tandy checks: at the start of a run, before the clock
  // is set, and when the video menu changes them.
  virtual void TakeDisplayChecks(bool /*Composite*/, bool /*Tandy*/) {}
  // The video adapter's timing: at the start of a run (Reset: the adapter is reset first),
  // after a state load (SlicesPerSecond 0), and when the Auto loop's clock has moved far.
  virtual void SetVideoTiming(int32_t /*CPUClock*/, int32_t /*SlicesPerSecond*/, int64_t /*Cycles*/,
                              bool /*Reset*/) {}
  // Start of a run, just before power-on: the memory and mouse settings.
  virtual void TakeSettings(const tFlags& /*Settings*/) {}
  // After a state load: the settings that the loaded machine carries back into the program's.
  virtual void GiveSettings(tFlags& /*Settings*/) {}
  // Poll slices, first: a machine whose keyboard reaches the guest through a controller of its
  // own polls the keyboard model here and says True; False leaves the keyboard to the run
  // loop (its queue is dropped when KeyboardIrq is no line, else the line is raised).
  virtual bool PollKeyboard(tKorvetKeyboard& /*Keyboard*/) { return false; }
  // Poll slices, after the keyboard and before the disk controller: the mouse and the video
  // adapter, which raise their own lines.
  virtual void PollDevices(int32_t /*SlicesLeft*/, int64_t /*Cycles*/) {}

  // The acknowledge of the model's master interrupt controller: False when nothing is pending.
  // Address is the 8-bit cores' call target, Vector the x86 cores' vector.
  virtual bool AckInterrupt(int32_t& /*Address*/, uint8_t& /*Vector*/) { return false; }

  // The 8-bit cores' way past the bus into this model's plain memory (CPU_Common.h). A model
  // that fills it keeps it true for its current map; the computer calls UpdateShortcuts
  // whenever it wires the model to a core, and the model itself whenever its map changes.
  // Left empty, every access goes through the bus. The table mirrors ReadByte and WriteByte,
  // so a model that overrides those overrides this as well.
  tBusShortcuts Shortcuts;
  virtual void UpdateShortcuts() {}

  // The model's devices, owned; any may be absent.
  std::unique_ptr<tFDC> FDC;
  std::unique_ptr<tTimer_i8254> Timer;
  std::unique_ptr<tPIC_i8259A> PIC;
  tVID_PC_STD* VideoAdapter = nullptr;
  // The model's memory: RAMSize bytes at RAM, held by the model.
  uint8_t* RAM = nullptr;
  int32_t RAMSize = 0;

  bool IsPC = false;
  tComputer_I8080_Korvet* Owner = nullptr;
  bool ScreenDirty = true;
  uint8_t MachineType = 0;
  uint8_t FrameIrq = 255;
  // The keyboard model's interrupt line on this machine (255: none, the Korvet's matrix).
  uint8_t KeyboardIrq = 255;
  uint8_t Status = 0;
  bool Halftone = false;
  bool GuestMouseActive = false;
  bool ROMLoaded = false;
  bool ExtROMLoaded = false;
};
