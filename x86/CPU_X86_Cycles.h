#pragma once
// The five cycle tables (8086, 286, 386, 486, P5): per row a register-form and a memory-form
// value, and the effective-address costs of 16-bit memory operands.
#include <cstdint>

namespace CPU_X86 {

struct tX86Core;

struct tCycleTable {
  uint8_t EACost[3];  // displacement, one register, two registers
  uint16_t Rows[1024][2];
};

// The table of a kind (by CPULevel range).
const tCycleTable& CycleTableFor(uint16_t CPULevel);
// Copies the kind's table and effective-address costs into the record.
void LoadCycleTable(tX86Core* C);

}  // namespace CPU_X86
