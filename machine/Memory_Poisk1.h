#pragma once
// The Poisk-1 (machine type 7): a PC/XT-like computer that boots its own BIOS from the ROM
// files ROMS/poisk1.rom (ending at the 1 MB boundary) and ROMS/poisk1.ext (at C0000h). It
// keeps the PC model's RAM, interrupt controller, timer, disk controller and state record,
// but builds no BIOS image: the ROM programs the chips itself, and the hook serves only the
// few interrupts the ROM leaves to the host (INT 10h through the CGA's video BIOS, INT 12h,
// the diskette transfers of INT 13h).
//
// The screen is main RAM at B8000h, as on the machine itself: guest writes land in RAM, and
// the CGA adapter, whose registers the guest programs through the usual ports, shows a copy
// of that memory taken whenever it differs.
#include <cstdint>

#include "machine/Memory_PCXT.h"

class tMemory_Poisk1 : public tMemory_PCXT {
public:
  static constexpr uint32_t TimerInputClock = 1250000;
  static constexpr int64_t CPUClock = 5000000;
  // The word the INT 10h AX=0008h call mends in the ROM, and what it becomes.
  static constexpr uint32_t PatchAddress = 0xFF0CE;
  static constexpr uint16_t PatchOld = 0x0D74, PatchNew = 0x0E74;

  explicit tMemory_Poisk1(tComputer_I8080_Korvet* AOwner);

  void WriteByte(uint32_t Address, uint8_t Value) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  bool InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest, bool IsTrap) override;
  void PowerOn(tCPURecord* CPU) override;
  int64_t GetCPUClock() override { return CPUClock; }
  bool GetScreenDirty() override;
  // Its own type, and the PC/AT classes, which keep a Poisk-1 model as it is.
  bool FitsMachineType(uint8_t Type) override;
  // The keyboard is read through port 60h whatever the class: the run loop raises line 1.
  bool PollKeyboard(tKorvetKeyboard& /*Keyboard*/) override { return false; }

private:
  // Brings the adapter's memory in line with the screen RAM; True when anything changed.
  bool MirrorScreen();
  // INT 13h for drives 0 and 1: True when served here, the answer in AH and the carry.
  bool DiskService(tX86CPURecord& CPU);

  uint8_t OwnFont[2048] = {};
};
