#pragma once
// The interpreting x86 core: one instruction (or one prefix, one repeated-string iteration or
// one interrupt entry) per Run, in real mode, as an 8086, a 286 or a 386. Everything beyond
// the 8086 instruction set is reached through the computer's bus-table extension hooks, which
// Init fills per model.
#include <cstdint>

#include "machine/CPU_Common.h"

namespace CPU_I8086 {

struct tI8086CPURecord;

// An operand a decoder found: the storage of a register (its low byte; AH and kin point at
// byte 1 of their slot), or nullptr for the memory at OperandSeg:OperandOfs. The handler picks
// the width.
struct tOperand {
  uint8_t* Reg = nullptr;
};

// The model's effective-address decoder. Code is mod x 16 + w x 8 + r/m.
using tDecodeEA = void (*)(tI8086CPURecord* CPU, uint8_t Code, tOperand& Operand,
                           uint8_t& IsMemory, uint8_t& Clocks);

enum tModel : uint8_t { Model8086 = 0, Model286 = 1, Model386 = 2 };

struct tI8086CPURecord : tX86CPURecord {
  uint8_t CR0[128];          // SMSW reads its low word
  uint8_t SpareSlots[11][128];  // the first unused, the other ten zeroed by Init
  uint8_t GDTR[37];          // SGDT stores the first word
  uint8_t IDTR[37];          // SIDT stores the first word
  uint8_t FPUImage[108];     // the guest's coprocessor in the host's 32-bit FSAVE layout
  uint16_t OperandSizeFlag;  // 0, or 100h under an operand-size prefix: ORed into the dispatch
  uint16_t AddressSizeFlag;  // 0, or 100h under an address-size prefix; nothing reads it
  uint32_t FlagsMask;        // the EFLAGS bits instructions may change on the model
  uint8_t IntShadow;         // FFh: the next check for a pending interrupt is skipped

  tSegmentCache* DataSegPtr;   // DS, or the segment a prefix names
  tSegmentCache* StackSegPtr;  // SS, or the segment a prefix names
  // Prefix state of the instruction in progress, 0 or 1 each.
  uint8_t PrefixPending, RepEPrefix, RepNEPrefix, SegPrefix, OpSizePrefix, AddrSizePrefix;

  uint8_t BaseCycles[256];   // byte 0 of each OpcodeTimes entry
  uint8_t AltCycles[256];    // byte 1 of each OpcodeTimes entry
  uint8_t OpcodeTimes[256][5];
  uint8_t GroupTimes[256][5];
  uint32_t OperandSeg;       // segment value of the last decoded memory operand
  uint32_t OperandOfs;       // its offset, always below 10000h
  tDecodeEA DecodeEA;

  // Working state of the step, set by Init and never saved.
  tModel Model;
  uint8_t PrefixBytes;      // prefix bytes of the instruction in progress
  uint8_t PrefixCarry;      // the prefix state is to reach the next step
  uint8_t TrapDepth;        // single-step traps nested inside one step
  uint16_t InstrStart;      // IP of the first prefix byte of the instruction in progress
  uint8_t* CodeWindow;      // RAM at CS:0 while the code segment is plain conventional memory
  uint8_t EAClocks[256];    // the model's address clocks by ModRM byte (0 for a register operand)
};

tCPURecord* SelectCPU8086();
tCPURecord* SelectCPU286();
tCPURecord* SelectCPU386();

void Init8086(tCPURecord* CPU);
void Init286(tCPURecord* CPU);
void Init386(tCPURecord* CPU);
void Run(tCPURecord* CPU, int32_t Budget);
bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size);
bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size);

// The entries the built-in BIOS calls; real mode has no faults, so they always answer 0 (False).
int SafeReadSegByte(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t& Value);
int SafeWriteSegByte(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t Value);
bool ReadLinearByte(tX86CPURecord* CPU, uint32_t Address, uint8_t& Value);
bool WriteLinearByte(tX86CPURecord* CPU, uint32_t Address, uint8_t Value);
void InvalidateCodeAt(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset);

// The two models' effective-address decoders: the 8086's charges its address clocks, the
// 286's (also the 386's) one clock for any memory operand.
void DecodeEA8086(tI8086CPURecord* CPU, uint8_t Code, tOperand& Operand, uint8_t& IsMemory, uint8_t& Clocks);
void DecodeEA286(tI8086CPURecord* CPU, uint8_t Code, tOperand& Operand, uint8_t& IsMemory, uint8_t& Clocks);

// Payload length and signature of the saved block.
constexpr int32_t StatePayloadBytes = 4460;
extern const uint8_t StateSignature[16];

// The extension hooks Init installs in the bus table.
void ChargeOpcodeCycles(tCPURecord* CPU, uint8_t Opcode);
void RaiseInvalidOpcode(tCPURecord* CPU, uint8_t Opcode);
void Exec186Opcodes(tCPURecord* CPU, uint8_t Opcode);
void Exec386Prefixes(tCPURecord* CPU, uint8_t Opcode);
void Exec286Op0F(tCPURecord* CPU, uint8_t Opcode);
void Exec386Op0F(tCPURecord* CPU, uint8_t SecondByte);
void TrapCoprocessor(tCPURecord* CPU, uint8_t Opcode);
void ExecFPU(tCPURecord* CPU, uint8_t Opcode);

}  // namespace CPU_I8086
