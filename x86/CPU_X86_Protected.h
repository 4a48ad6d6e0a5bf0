#pragma once
// Protected mode: descriptor tables, segment loads with their checks, the task register and
// task switches, the TSS stacks, delivery through the IDT, far transfers through gates, and
// the returns across privilege levels. Virtual-8086 mode enters and leaves through these.
#include "x86/CPU_X86_Core.h"

namespace CPU_X86 {

// Kinds of TaskSwitch.
enum tTaskKind : int { TK_JMP = 0, TK_CALL = 1, TK_INT = 2, TK_IRET = 3 };

// A linear range of a system table (descriptors, gates, TSS images) as the processor itself
// reaches it: paged at supervisor level, and inside RAM. 0: done; 1: a page fault was raised;
// 2: outside RAM (nothing raised: the caller raises its own fault).
int SystemAccess(tX86Core* C, uint32_t Linear, int N, uint8_t* Data, bool Write);

// The descriptor of a selector into S (raw and decoded); beyond the table or outside RAM it
// raises Vector (13, or 10 for a TSS) with the selector's error code plus Ext.
bool LoadDescriptor(tX86Core* C, uint16_t Selector, tSegmentCache& S, int Ext, bool RaiseFault, int Vector = 13);
// Writes S's raw bytes back to its table slot.
bool StoreDescriptor(tX86Core* C, const tSegmentCache& S, bool RaiseFault);

// MOV, POP, LxS into a segment register: real-style outside protected mode, with the checks
// of its kind in it. False when it raised.
bool LoadSegment(tX86Core* C, int S, uint16_t Selector);
// CS from a checked code descriptor, at privilege NewCPL.
void LoadCodeSegment(tX86Core* C, const tSegmentCache& D, uint16_t Selector, uint8_t NewCPL);
// Segment caches as virtual-8086 mode has them (real-style, 64 KB, privilege 3).
void LoadV86Segment(tX86Core* C, int S, uint16_t Selector);

bool LoadLDTR(tX86Core* C, uint16_t Selector);
bool LoadTR(tX86Core* C, uint16_t Selector);

bool TssStackFor(tX86Core* C, int DPL, uint16_t& SS, uint32_t& ESP, bool RaiseFault);
// Switches to the task of an available (or, for IRET, busy) TSS descriptor. True when the
// switch happened (a register that could not be loaded raises #TS afterwards).
bool TaskSwitch(tX86Core* C, const tSegmentCache& NewTSS, int Kind);

// The protected and virtual-8086 mode part of DeliverInterrupt.
void DeliverProtected(tX86Core* C, uint8_t Vector, int Kind);

void ProtectedJumpFar(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32);
void ProtectedCallFar(tX86Core* C, uint16_t Selector, uint32_t Offset, bool Size32);
void ProtectedRetFar(tX86Core* C, uint32_t Imm, bool Size32);
void ProtectedIret(tX86Core* C, bool Size32);

// The translations' context after CS or SS changed in protected mode: another one drops them.
void NoteContext(tX86Core* C);
uint32_t CurrentContext(tX86Core* C);

void InstallProtectedRoutines(tX86Core* C);

}  // namespace CPU_X86
