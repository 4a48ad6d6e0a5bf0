// Execution of translated code: the dispatch loop against the cycle budget, exception delivery
// between entries, interrupt polling, and the restart when a delivery itself fails.
//
// The loop is host code of its own (built once into the stub area): it calls one entry after
// another and leaves the look-ups, exceptions and interrupts to DispatchSlow. Translated code
// runs with the stack 16-byte aligned, so every routine it calls sees the host ABI's alignment.
#include <cstddef>

#include "x86/CPU_X86_Core.h"
#include "x86/CPU_X86_Protected.h"
#include "x86/CPU_X86_Runtime.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

// What the loop runs when no entry can be had (code outside RAM even after a restart): it
// returns at once and uses up the budget, so the run always ends.
tCacheEntry* IdleEntry(tX86Core* C) {
  static tCacheEntry* idle = nullptr;
  if (!idle) {
    idle = reinterpret_cast<tCacheEntry*>(C->StubArea + StubAreaBytes - sizeof(tCacheEntry));
    *idle = tCacheEntry{};
    idle->Head = idle;
    idle->Cycles = 0xFFFF;
    idle->Code = C->StubArea;  // begins with a RET (BuildStubs)
  }
  return idle;
}

bool CodeOutOfReach(tX86Core* C) { return C->CurOffset >= CacheRegionEntries; }

// Everything the loop does not do inline: exceptions, interrupt polls, region look-ups.
void DispatchSlow() {
  tX86Core* C = Core();
  if (C->PendingVector >= 0) {
    HandleException(C);
  } else if (C->IntrPending && (Flags(C) & 0x200)) {
    if (C->IntShadow) C->IntShadow = 0;
    else PollInterrupt(C);
  }
  for (int tries = 0; CodeOutOfReach(C); tries++) {
    if (tries == 4) {
      C->CurEntry = IdleEntry(C);
      return;
    }
    LookupRegion(C);
    if (C->PendingVector >= 0) HandleException(C);
  }
  C->CurEntry = &C->CurEntries[C->CurOffset];
}

}  // namespace

bool BuildStubs(tX86Core* C) {
  tEmitter e(C->StubArea, C->StubArea + StubAreaBytes - 64);
  e.Ret();  // the idle entry's code
  while (uintptr_t(e.Ptr) & 15) e.Nop();

  C->CallCode = reinterpret_cast<void (*)(void*)>(e.Ptr);
  e.CallReg(RDI);
  e.Ret();
  while (uintptr_t(e.Ptr) & 15) e.Nop();

  C->CallCodeWithFlags = reinterpret_cast<void (*)(void*)>(e.Ptr);
  {
    tMem f1 = Abs(&C->Regs.Slot[X86_EFLAGS][1]), f0 = Abs(&C->Regs.Slot[X86_EFLAGS][0]);
    e.Mov(S8, RAX, f1);
    e.Shift(SH_SHL, S8, RAX, 4);
    e.AluImm(ALU_AND, S8, RAX, 0x80);
    e.Alu(ALU_ADD, S8, RAX, RAX);
    e.Mov(S8, tReg(AH), f0);
    e.Sahf();
  }
  e.CallReg(RDI);
  e.Ret();
  while (uintptr_t(e.Ptr) & 15) e.Nop();

  C->TranslateStub = e.Ptr;
  e.CallIndirect(&C->Routines[RT_TRANSLATE]);
  e.Ret();
  while (uintptr_t(e.Ptr) & 15) e.Nop();
  C->ReTranslateStub = e.Ptr;
  e.CallIndirect(&C->Routines[RT_TRANSLATE]);
  e.Ret();
  while (uintptr_t(e.Ptr) & 15) e.Nop();

  // The dispatch loop. Entered from C++ with RSP = 8 mod 16, so an entry called from here
  // runs with RSP = 0 mod 16.
  C->RunTranslated = reinterpret_cast<void (*)()>(e.Ptr);
  tLabel loop, next, intr, slow;
  const int32_t code = int32_t(offsetof(tCacheEntry, Code));
  e.Bind(loop);
  e.Mov(S32, RAX, Abs(&C->CurEntry));
  e.OpM(S32, 0xFF, 1, 2, At(RAX, code));  // CALL [RAX + Code]
  e.Mov(S32, RAX, Abs(&C->CurEntry));
  e.Movzx(S32, RCX, S16, At(RAX, int32_t(offsetof(tCacheEntry, Cycles))));
  e.Alu(ALU_SUB, S32, Abs(&C->BudgetLeft), RCX);
  e.Inc(S32, Abs(&C->ExecuteCount));
  e.Movzx(S32, RCX, S16, At(RAX, int32_t(offsetof(tCacheEntry, Length))));
  e.Alu(ALU_ADD, S32, RCX, Abs(&C->CurOffset));
  e.Mov(S32, Abs(&C->CurOffset), RCX);
  e.AluImm(ALU_CMP, S32, Abs(&C->PendingVector), uint32_t(PV_NONE));
  e.Jcc(CC_NE, slow);
  e.AluImm(ALU_CMP, S8, Abs(&C->IntrPending), 0);
  e.Jcc(CC_NE, intr);
  e.Bind(next);
  e.Alu(ALU_CMP, S32, RCX, Abs(&C->EntriesPerRegion));
  e.Jcc(CC_AE, slow);
  e.Shift(SH_SHL, S32, RCX, EntryShift);
  e.Alu(ALU_ADD, S32, RCX, Abs(&C->CurEntries));
  e.Mov(S64, Abs(&C->CurEntry), RCX);
  e.AluImm(ALU_CMP, S32, Abs(&C->BudgetLeft), 0);
  e.Jcc(CC_G, loop);
  e.Ret();
  e.Bind(intr);
  e.TestImm(S8, Abs(reinterpret_cast<uint8_t*>(&C->Regs.Slot[X86_EFLAGS]) + 1), 0x02);
  e.Jcc(CC_E, next);
  e.Bind(slow);
  e.AddRsp(-8);
  e.CallIndirect(&C->Routines[RT_DISPATCH_SLOW]);
  e.AddRsp(8);
  e.AluImm(ALU_CMP, S32, Abs(&C->BudgetLeft), 0);
  e.Jcc(CC_G, loop);
  e.Ret();

  C->Routines[RT_DISPATCH_SLOW] = reinterpret_cast<void*>(&DispatchSlow);
  InstallMemoryRoutines(C);
  InstallRuntimeRoutines(C);
  return !e.Overflow;
}

void Execute(tCPURecord* CPU, int32_t Budget) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  // The machine may have handed over other memory since the caches were built.
  if (C->RAM != C->BuiltRAM || C->RAMSize != C->BuiltRAMSize || C->PageKinds != C->BuiltPageKinds ||
      C->EntriesPerRegion != CacheRegionEntries || !CacheMemory) {
    if (!BuildCaches(C)) {
      C->RunCycles = Budget > 0 ? Budget : 1;
      C->TotalCycles += C->RunCycles;
      return;
    }
  }
  // Whoever changed the registers since the last run (a loader, a debugger, a test) changed
  // the context with them.
  C->BuiltContext = CurrentContext(C);
  C->BudgetLeft = Budget;
  C->BudgetGiven = Budget;
  C->RunCycles = 0;
  C->CyclesAdded = 0;
  // Someone else moved CS:EIP since the last run (a debugger, a loader, a test): the entry is
  // looked up anew.
  if (!CodeOutOfReach(C) && !EntryIsAtCSIP(C)) C->CurOffset = 0x7FFFFFFF;
  if (CodeOutOfReach(C) || C->PendingVector >= 0) DispatchSlow();
  C->RunTranslated();
  C->RunCycles = C->BudgetGiven - C->BudgetLeft + C->RunCycles;
  C->TotalCycles += int64_t(C->RunCycles) - C->CyclesAdded;
}

void BringCyclesUpToDate(tX86Core* C) {
  int32_t c = C->BudgetGiven + C->RunCycles - C->BudgetLeft - C->CyclesAdded;
  C->TotalCycles += c;
  C->CyclesAdded += c;
}

void HandleException(tX86Core* C) {
  C->IntShadow = 0xFF;
  int32_t v = C->PendingVector;
  C->PendingVector = PV_NONE;
  if (v == PV_RETRANSLATE || v == PV_SELFWRITE) {
    C->PendingError = -1;
    if (CodeOutOfReach(C)) LookupRegion(C);
    if (C->PendingVector >= 0 || CodeOutOfReach(C)) return;
    C->CurEntry = &C->CurEntries[C->CurOffset];
    if (v == PV_RETRANSLATE) C->CurEntry->Head->Code = C->TranslateStub;
    return;
  }
  if (v == PV_DEFERRED) {
    v = C->DeferredVector;
    C->PendingError = C->DeferredError;
    C->DeferredVector = PV_NONE;
  }
  int32_t cycles = 0;
  uint32_t flags = Flags(C);
  DeliverInterrupt(C, uint8_t(v), flags, cycles, nullptr, IK_EXCEPTION);
  C->PendingError = -1;
  C->BudgetLeft -= cycles;
  if (C->PendingVector >= 0) RestartAtResumeVector(C);
  C->CurOffset = 0x7FFFFFFF;
}

void PollInterrupt(tX86Core* C) {
  int32_t address = 0;
  uint8_t vector = 0;
  if (!C->Bus || !C->Bus->AckInterrupt || !C->Bus->AckInterrupt(C, address, vector)) {
    C->IntrPending = 0;
    return;
  }
  if (C->CurEntry && C->CurEntry->OpcodeIndex == 0xF4) {
    // The HLT keeps running itself at its last byte; the interrupt returns behind it.
    if (C->Regs.Seg[SEG_CS].Flags & SEGF_BIG) C->Regs.Set32(X86_EIP, C->Regs.Get32(X86_EIP) + 1);
    else C->Regs.Set16(X86_EIP, uint16_t(C->Regs.Get16(X86_EIP) + 1));
    C->CurOffset = 0x7FFFFFFF;
  }
  C->IntShadow = 0xFF;
  int32_t cycles = 0;
  uint32_t flags = Flags(C);
  DeliverInterrupt(C, vector, flags, cycles, nullptr, IK_HARDWARE);
  C->RunCycles += cycles;
  C->CurOffset = 0x7FFFFFFF;
}

void RestartAtResumeVector(tX86Core* C) {
  uint16_t off = 0, seg = 0;
  if (C->RAM && C->RAMSize >= 0x46B) {
    off = uint16_t(C->RAM[0x467] | C->RAM[0x468] << 8);
    seg = uint16_t(C->RAM[0x469] | C->RAM[0x46A] << 8);
  }
  uint32_t ip = off;
  Reset(C, &seg, &ip);
  C->CurOffset = 0x7FFFFFFF;
}

}  // namespace CPU_X86
