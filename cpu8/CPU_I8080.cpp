// The i8080 record: selection, power-on, the saved block and the word routines. The step
// itself is in I8080_Ops.cpp.
#include "cpu8/CPU_I8080.h"

#include <cstring>

#include "cpu8/I8080_Bus.h"
#include "host/Strings.h"

namespace CPU_I8080 {

// {60C09BF1-7697-4241-87D0-7A358FFF8BC1}
const uint8_t StateSignature[16] = {0xF1, 0x9B, 0xC0, 0x60, 0x97, 0x76, 0x41, 0x42,
                                    0x87, 0xD0, 0x7A, 0x35, 0x8F, 0xFF, 0x8B, 0xC1};

namespace {

tI8080Record TheRecord;

bool IsOurs(tCPURecord* CPU) { return CPU == &TheRecord; }

// Payload offsets (block offset - 20) behind the head that every core's block begins with.
enum : int {
  P_REGS = 148,
  P_INTE = P_REGS + 12,
  P_EIDELAY = P_REGS + 13,
};

// The registers take any value; the interrupt enable is a flag byte and the countdown after an
// EI starts at 3.
bool Fits(const uint8_t* p) {
  return CPUStateHeadFits(p) && (p[P_INTE] == 0 || p[P_INTE] == 0xFF) && p[P_EIDELAY] <= 3;
}

void ToPayload(const tI8080Record* R, uint8_t* p) {
  std::memset(p, 0, StatePayloadSize);
  PutCPUStateHead(*R, p);
  uint8_t* r = p + P_REGS;
  r[0] = R->A; r[1] = R->F; r[2] = R->C; r[3] = R->B;
  r[4] = R->E; r[5] = R->D; r[6] = R->L; r[7] = R->H;
  host::PutLE16(r + 8, R->PC);
  host::PutLE16(r + 10, R->SP);
  p[P_INTE] = R->INTE;
  p[P_EIDELAY] = R->EIDelay;
}

void FromPayload(tI8080Record* R, const uint8_t* p) {
  GetCPUStateHead(*R, p);
  const uint8_t* r = p + P_REGS;
  R->A = r[0]; R->F = r[1]; R->C = r[2]; R->B = r[3];
  R->E = r[4]; R->D = r[5]; R->L = r[6]; R->H = r[7];
  R->PC = host::GetLE16(r + 8);
  R->SP = host::GetLE16(r + 10);
  R->INTE = p[P_INTE];
  R->EIDelay = p[P_EIDELAY];
}

}  // namespace

tCPURecord* SelectCPU() {
  TheRecord.Init = Init;
  TheRecord.Run = Run;
  TheRecord.SaveState = SaveState;
  TheRecord.LoadState = LoadState;
  TheRecord.Shortcuts = &NoBusShortcuts;  // whoever wires the record gives it its machine's
  return &TheRecord;
}

tI8080Record* Record() { return &TheRecord; }

void Init(tCPURecord* CPU) {
  if (!CPU) return;
  tI8080Record* R = static_cast<tI8080Record*>(CPU);
  FreeCache();  // an i8080 machine translates nothing
  R->A = 0;
  R->SetBC(0);
  R->SetDE(0);
  R->SetHL(0);
  R->PC = 0;
  R->SP = 0;
  R->F = 0x02;
  R->TotalCycles = 0;
  R->RunCycles = 0;
  // Interrupts are on at power-on, unlike a reset of the chip: the machines' firmware expects it.
  R->INTE = 0xFF;
  R->EIDelay = 0;
  R->IntrPending = 0xFF;
}

bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size) {
  if (!CPU || !IsOurs(CPU)) {
    Size = 0;
    return false;
  }
  uint8_t payload[StatePayloadSize];
  ToPayload(static_cast<tI8080Record*>(CPU), payload);
  return WriteCPUStateBlock(StateSignature, payload, StatePayloadSize, Buffer, Size);
}

bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size) {
  if (!CPU || !IsOurs(CPU)) {
    Size = 0;
    return false;
  }
  tI8080Record* R = static_cast<tI8080Record*>(CPU);
  // A shorter payload leaves the fields behind it as they are.
  uint8_t payload[StatePayloadSize];
  ToPayload(R, payload);
  if (!ReadCPUStateBlock(StateSignature, payload, StatePayloadSize, Buffer, Size)) return false;
  if (!Fits(payload)) {
    Size = 0;
    return false;
  }
  FromPayload(R, payload);
  return true;
}

void ReadWord(tI8080Record* CPU, uint16_t Address, uint16_t& Value) { Value = I8080::Read16(CPU, Address); }

void WriteWord(tI8080Record* CPU, uint16_t Address, uint16_t Value) { I8080::Write16(CPU, Address, Value); }

void FetchWord(tI8080Record* CPU, uint16_t Address, uint16_t& Value) { Value = I8080::Fetch16At(CPU, Address); }

}  // namespace CPU_I8080

