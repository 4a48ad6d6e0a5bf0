#pragma once
// A bare machine for the x86 cores: flat RAM and an all-RAM page-kind table from the low
// window (translated code addresses both absolutely), ports that read FFh and log what is
// written to them, no interrupt controller, and an interrupt hook that serves nothing unless a
// test installs one. It runs behind the real computer and its bus table, so a core meets
// exactly the routines it meets in a PC.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/EmuKorvet.h"
#include "machine/Memory.h"

namespace x86test {

// 16 MB and the 64 KB above it that real mode reaches with A20 on (FFFF:FFFF is 10FFEFh).
constexpr int32_t kBareRAMBytes = 0x1000000 + 0x10000;

class tX86BareMachine : public tMemory {
public:
  explicit tX86BareMachine(int32_t RAMBytes = kBareRAMBytes);
  ~tX86BareMachine() override;

  // Outside RAM reads give FFh and writes are dropped, as on an empty bus.
  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  bool AckInterrupt(int32_t& Address, uint8_t& Vector) override;
  bool InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest,
                     bool IsTrap) override;
  void AttachCPU(tCPURecord* CPU) override;
  bool IsEightBit() override { return false; }

  // Clears RAM (to Fill) and the port log.
  void Clear(uint8_t Fill = 0);
  void Load(uint32_t Address, const void* Bytes, size_t Count);

  struct tPortWrite {
    uint16_t Port;
    uint8_t Value;
    int64_t Cycles;  // the core's TotalCycles when the write arrived
  };
  std::vector<tPortWrite> PortWrites;
  // Bytes written to port E9h, the guest programs' report channel.
  std::string DebugOutput() const;

  // Optional: what INT/F1 the test serves (the bench serves INT 10h teletype with it).
  std::function<bool(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest,
                     bool IsTrap)>
      Hook;
  // Optional: the interrupt controller's answer, a vector or False (none when unset).
  std::function<bool(uint8_t& Vector)> Acknowledge;
  // Optional: what a port read answers (FFh when unset).
  std::function<uint8_t(uint16_t Port)> PortReader;

  uint8_t* PageKinds = nullptr;
  int32_t PageKindCount = 0;
  // The address lines of the bus behind the byte operations. A core's own paths mask with the
  // processor record's AddressMask, and the computer's segment paths reach the machine
  // unmasked; a test that wants an 8086's 20-line bus there sets FFFFFh.
  uint32_t BusAddressMask = 0xFFFFFFFF;

private:
  size_t RAMMapped = 0, KindsMapped = 0;
  tCPURecord* Attached = nullptr;
};

// A computer that owns a bare machine and has the core of one processor kind selected and
// attached to it. The cores' records are global, so only one of these lives at a time.
struct tX86BareComputer {
  explicit tX86BareComputer(uint8_t Kind, int32_t RAMBytes = kBareRAMBytes);
  ~tX86BareComputer();
  tComputer_I8080_Korvet Computer;
  tX86BareMachine* Machine = nullptr;
  tX86CPURecord* CPU = nullptr;
  uint8_t Kind = 0;

  // Init again (a core's Init forgets everything it translated), then the memory fields,
  // A20 as the kind's bus has it, and RecompileBlocks.
  void Reinit(bool RecompileBlocks = true);
};

// The address lines of a kind: 20 on the 8086 kinds, 24 on the 286 kinds, 32 above.
uint32_t AddressMaskFor(uint8_t Kind);

}  // namespace x86test
