#pragma once
// The emulated computer: it owns the machine model, points at the selected core's record
// and hands that core the bus table through which it reaches the machine.
#include <cstdint>
#include <memory>
#include <string>

#include "machine/CPU_Common.h"
#include "machine/Memory.h"

class tComputer_I8080_Korvet {
public:
  tComputer_I8080_Korvet();
  virtual ~tComputer_I8080_Korvet();
  tComputer_I8080_Korvet(const tComputer_I8080_Korvet&) = delete;
  tComputer_I8080_Korvet& operator=(const tComputer_I8080_Korvet&) = delete;

  // Selects the core of a processor kind; unknown kinds select the i8080.
  void SetCPUKind(uint8_t Kind);
  void GetCPUName(std::string& Name) const { Name = CPUKindName(CPUType); }

  // Replaces the machine model (tests and the machine selection use it).
  void SetMachine(std::unique_ptr<tMemory> Model);
  tMemory* GetMachine() const { return Machine.get(); }

  int32_t CPUClock = 2500000;
  tCPURecord* CPU = nullptr;
  std::unique_ptr<tMemory> Machine;
  tBusTable Bus{};
  uint8_t CPUType = 0;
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
