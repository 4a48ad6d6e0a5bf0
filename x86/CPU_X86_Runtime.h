#pragma once
// Run-time routines that translated code calls: control transfers, interrupts, flags, stack
// frames, ports, division and the other instructions without a host twin.
//
// Translated code calls them through the record's routine table with up to three 32-bit
// arguments in the host's argument registers (EDI, ESI, EDX). A routine that raises an
// exception only sets PendingVector and PendingError; the code behind the call leaves the block.
#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

// Kinds of DeliverInterrupt.
enum tIntKind : int { IK_TRAP = 0, IK_SOFTWARE = 1, IK_HARDWARE = 2, IK_EXCEPTION = 3 };

void DeliverInterrupt(tX86Core* C, uint8_t Vector, uint32_t& Flags, int32_t& Cycles, bool* RepeatRequest,
                      int Kind);
void SetFlags(tX86Core* C, uint32_t Value);

// Routine slots of the table (behind the fixed ones of CPU_X86_Core.h).
enum tRuntimeRoutine : int {
  RR_FIRST = RT_COUNT_FIXED,
  RR_CALLNEAR = RR_FIRST,  // (target, opsize32)
  RR_RETNEAR,              // (imm, opsize32)
  RR_JUMPNEAR,             // (target) with paging on
  RR_JUMPFAR,              // (offset, selector, opsize32)
  RR_CALLFAR,              // (offset, selector, opsize32)
  RR_RETFAR,               // (imm, opsize32)
  RR_IRET,                 // (opsize32)
  RR_SOFTINT,              // (vector)
  RR_F1TRAP,               // (service)
  RR_PUSHF,                // (opsize32)
  RR_POPF,                 // (opsize32)
  RR_SAHF,                 // ()
  RR_CLI,
  RR_STI,
  RR_LOADSEG,              // (segment, selector)
  RR_PUSHA,                // (opsize32)
  RR_POPA,                 // (opsize32)
  RR_ENTER,                // (size, level, opsize32)
  RR_LEAVE,                // (opsize32)
  RR_PORTIN,               // (port, bytes): AL/AX/EAX
  RR_PORTOUT,              // (port, bytes)
  RR_DIV,                  // (divisor, kind: bytes | signed << 4 | negate << 5)
  RR_BOUND,                // (bytes): bounds in Temp, index in Temp + 4/8
  RR_DECIMAL,              // (op: 0 DAA, 1 DAS, 2 AAA, 3 AAS, 4 AAM, 5 AAD, imm)
  RR_SHIFT,                // (op | bytes << 4, count): r/m value in Temp, result in Temp
  RR_CPUID,
  RR_MOVTOCR,              // (n, value)
  RR_LMSW,                 // (value)
  RR_CLTS,
  RR_LGDT,                 // (which: 0 GDTR, 1 IDTR): limit and base in Temp
  RR_PRIVILEGED,
  RR_HLT,
  RR_STRING,               // (op | bytes << 4 | addr32 << 7 | rep << 8 | seg << 12)
  // Protected mode (CPU_X86_Protected.cpp).
  RR_LAR,                  // (selector, reg | opsize32 << 4)
  RR_LSL,                  // (selector, reg | opsize32 << 4)
  RR_VERIFY,               // (selector, write)
  RR_LLDT,                 // (selector)
  RR_LTR,                  // (selector)
  RR_POPSEG,               // (segment, opsize32)
  RR_LOADFAR,              // (segment, reg | opsize32 << 4): offset and selector in Temp
  RR_INVLPG,
  RR_FPUENV,               // (0 FSTENV, 1 FLDENV, 2 FSAVE, 3 FRSTOR; opsize32) at SegPtr:EffOffset
  RR_COUNT,
};
static_assert(int(RR_COUNT) <= int(RT_MAX), "routine table too small");

void InstallRuntimeRoutines(tX86Core* C);
void InstallStringRoutines(tX86Core* C);      // CPU_X86_Strings.cpp
void InstallArithmeticRoutines(tX86Core* C);  // CPU_X86_Arith.cpp: shifts, decimal adjust

// Stack helpers of the routines (16 or 32-bit items; SP or ESP by SSBig).
bool PushValue(tX86Core* C, uint32_t Value, bool Size32);
bool PopValue(tX86Core* C, uint32_t& Value, bool Size32);

}  // namespace CPU_X86
