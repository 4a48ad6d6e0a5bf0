#pragma once
// The decimal-adjust instructions (DAA, DAS, AAA, AAS, AAM, AAD) in software, for both x86
// cores: x86-64 hosts lack them, and the flags their manuals leave undefined are set here as
// the real processors set them, so that either core gives the same result for every input.
//
// Flags is an EFLAGS value: CF, PF, AF, ZF, SF and OF (mask 8D5h) are read and written, every
// other bit is left as it was.
#include <cstdint>

namespace X86_Decimal {

// Where the processors disagree on undefined flags. The 286 and every later model behave alike.
enum tGeneration : uint8_t {
  Gen8086 = 0,
  Gen286 = 1,
};

void DAA(uint8_t& AL, uint32_t& Flags, tGeneration Gen);
void DAS(uint8_t& AL, uint32_t& Flags, tGeneration Gen);
void AAA(uint16_t& AX, uint32_t& Flags, tGeneration Gen);
void AAS(uint16_t& AX, uint32_t& Flags, tGeneration Gen);
// False for Base 0 (the divide error): AX and Flags are then unchanged.
bool AAM(uint16_t& AX, uint32_t& Flags, uint8_t Base);
void AAD(uint16_t& AX, uint32_t& Flags, uint8_t Base, tGeneration Gen);

}  // namespace X86_Decimal
