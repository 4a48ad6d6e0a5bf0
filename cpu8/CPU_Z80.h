#pragma once
// The Z80 interpreter behind CPU kind 1: one global record, one instruction (prefixes
// included), one lone prefix or one interrupt entry per Run call.
#include <cstdint>

#include "machine/CPU_Common.h"

// A register pair, low byte first, so that C, B (E, D, L, H) are bytes of their own.
union tZ80Pair {
  uint16_t W;
  uint8_t B[2];  // [0] low (C, E, L, IXl), [1] high (B, D, H, IXh)
};

// The register body, in the order the saved block holds it. A, F and the three pairs lie
// back to back (A F C B E D L H), which the operand decoding of the prefixed tables relies on.
struct tZ80Registers {
  uint8_t A = 0;
  uint8_t F = 0;  // 7 S, 6 Z, 5 -, 4 H, 3 -, 2 P/V, 1 N, 0 C
  tZ80Pair BC{}, DE{}, HL{};
  uint16_t PC = 0;
  uint16_t SP = 0;
  tZ80Pair IX{}, IY{};
  uint8_t R = 0;  // low seven bits count opcode fetches, bit 7 is what LD R,A wrote
  uint8_t I = 0;
  uint8_t AltA = 0, AltF = 0;
  uint16_t AltBC = 0, AltDE = 0, AltHL = 0;
  uint8_t IFF1 = 0, IFF2 = 0;  // 0 or FFh
  uint8_t EIDelay = 0;         // instructions still to run after EI before an interrupt is taken
  uint8_t IM = 0;
};

// The Z80 record: the common head, then the register body.
struct tZ80CPURecord : tCPURecord, tZ80Registers {};

namespace CPU_Z80 {

// 16 signature bytes, 4 length bytes, 178 payload bytes.
constexpr int32_t StatePayloadSize = 178;
constexpr int32_t StateBlockSize = CPUStateHeaderSize + StatePayloadSize;
extern const uint8_t StateSignature[16];

// The unit's single global record with its slots filled.
tCPURecord* SelectCPU();

void Init(tCPURecord* CPU);
void Run(tCPURecord* CPU, int32_t Budget);
bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size);
bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size);

// Word accesses: two byte accesses through the bus, low byte first, the high byte at
// Address + 1 modulo 10000h.
void ReadWord(tCPURecord* CPU, uint16_t Address, uint16_t& Value);
void WriteWord(tCPURecord* CPU, uint16_t Address, uint16_t Value);
void FetchWord(tCPURecord* CPU, uint16_t Address, uint16_t& Value);

}  // namespace CPU_Z80
