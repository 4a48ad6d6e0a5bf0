#pragma once
// The i8080 interpreter: one global record behind the common processor head. Every Run call
// is one step, either the entry into one acknowledged interrupt or one instruction.
#include <cstdint>

#include "machine/CPU_Common.h"

// The i8080 record: the common head, then the registers in their saved order.
struct tI8080Record : tCPURecord {
  uint8_t A = 0;
  uint8_t F = 0x02;  // S Z 0 AC 0 P 1 CY, as the chip keeps them
  uint8_t C = 0;
  uint8_t B = 0;
  uint8_t E = 0;
  uint8_t D = 0;
  uint8_t L = 0;
  uint8_t H = 0;
  uint16_t PC = 0;
  uint16_t SP = 0;
  uint8_t INTE = 0;     // 0 disabled, any other value enabled (EI stores FFh)
  uint8_t EIDelay = 0;  // instructions still to run after an EI before interrupts are examined

  uint16_t BC() const { return uint16_t(C | B << 8); }
  uint16_t DE() const { return uint16_t(E | D << 8); }
  uint16_t HL() const { return uint16_t(L | H << 8); }
  void SetBC(uint16_t V) { C = uint8_t(V); B = uint8_t(V >> 8); }
  void SetDE(uint16_t V) { E = uint8_t(V); D = uint8_t(V >> 8); }
  void SetHL(uint16_t V) { L = uint8_t(V); H = uint8_t(V >> 8); }
};

namespace CPU_I8080 {

// The state block: 16 signature bytes, the payload length, then the payload.
constexpr int32_t StatePayloadSize = 162;
constexpr int32_t StateBlockSize = CPUStateHeaderSize + StatePayloadSize;
extern const uint8_t StateSignature[16];

// The unit's single global record with its slots filled.
tCPURecord* SelectCPU();
// That record, for tests and the debugger.
tI8080Record* Record();

void Init(tCPURecord* CPU);
void Run(tCPURecord* CPU, int32_t Budget);
bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size);
bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size);

// 16-bit memory access, low byte first at the lower address; addresses wrap at 16 bits.
void ReadWord(tI8080Record* CPU, uint16_t Address, uint16_t& Value);
void WriteWord(tI8080Record* CPU, uint16_t Address, uint16_t Value);
void FetchWord(tI8080Record* CPU, uint16_t Address, uint16_t& Value);

// T-states of each opcode as the step stores them; conditional calls and returns list the
// not-taken value (the taken ones cost 6 more).
extern const uint8_t Cycles[256];

}  // namespace CPU_I8080
