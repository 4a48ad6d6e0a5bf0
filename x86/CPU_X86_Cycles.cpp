// The cycle tables, from the processors' published instruction timings.
#include "x86/CPU_X86_Cycles.h"

#include <cstring>

#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

namespace {

// One row of all five kinds: register form, memory form for 8086, 286, 386, 486, P5.
struct tRowTimes {
  uint16_t Row;
  uint16_t T[5][2];
};

#include "x86/CPU_X86_CycleRows.inc"

struct tTables {
  tCycleTable K[5];
  tTables() {
    std::memset(K, 0, sizeof K);
    K[0].EACost[0] = 6;
    K[0].EACost[1] = 6;
    K[0].EACost[2] = 7;
    for (const tRowTimes& r : Rows)
      for (int k = 0; k < 5; k++) {
        K[k].Rows[r.Row][0] = r.T[k][0];
        K[k].Rows[r.Row][1] = r.T[k][1];
      }
  }
};

const tTables& Tables() {
  static const tTables t;
  return t;
}

}  // namespace

const tCycleTable& CycleTableFor(uint16_t CPULevel) {
  int k = CPULevel < 0x2000 ? 0 : CPULevel < 0x3000 ? 1 : CPULevel < 0x4000 ? 2 : CPULevel < 0x5000 ? 3 : 4;
  return Tables().K[k];
}

void LoadCycleTable(tX86Core* C) {
  const tCycleTable& t = CycleTableFor(C->CPULevel);
  std::memcpy(C->CycleTable, t.Rows, sizeof C->CycleTable);
  std::memcpy(C->EACost, t.EACost, sizeof C->EACost);
}

}  // namespace CPU_X86
