// Switches between real, protected and virtual-8086 mode, with the cycles spent in each.
#include "x86/CPU_X86_Core.h"
#include "x86/CPU_X86_Protected.h"

namespace CPU_X86 {

namespace {

void Leave(tX86Core* C) {
  int32_t spent = int32_t(uint32_t(C->TotalCycles) - uint32_t(C->ModeEntryCycles));
  switch (C->CPUMode) {
    case 0: C->RealModeCycles += spent; break;
    case 1: C->ProtModeCycles += spent; break;
    default: C->VM86ModeCycles += spent; break;
  }
  C->ModeEntryCycles = C->TotalCycles;
}

// Common to every switch. A block is made for one mode and paging state and checks it when
// entered; only a forced switch (reset, a loaded state) drops every translation.
void Enter(tX86Core* C, uint8_t Mode, bool Force, uint8_t Paging) {
  bool changed = C->CPUMode != Mode || C->PagingOn != Paging;
  Leave(C);
  C->IntShadow = 0xFF;
  C->CPUMode = Mode;
  C->PagingOn = Paging;
  ReinstallBIOSEntries(C);
  C->CurOffset = 0x7FFFFFFF;
  if (Force) FlushTranslations(C);
  if (changed || Force) FlushTLB(C);
  C->BuiltContext = CurrentContext(C);
}

}  // namespace

void EnterRealMode(tX86Core* C, bool Force) {
  if (!Force && C->CPUMode == 0) return;
  Enter(C, 0, Force, 0);
  C->CR[0] &= ~1u;
  C->Regs.Set32(X86_EIP, C->Regs.Get32(X86_EIP) & 0xFFFF);
  C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_ESP) & 0xFFFF);
}

void EnterV86Mode(tX86Core* C, bool Force) {
  if (!Force && C->CPUMode == 2) return;
  Enter(C, 2, Force, (C->CR[0] & 0x80000000u) ? 0xFF : 0);
  C->Regs.Set32(X86_EIP, C->Regs.Get32(X86_EIP) & 0xFFFF);
  C->Regs.Set32(X86_ESP, C->Regs.Get32(X86_ESP) & 0xFFFF);
}

void EnterProtectedMode(tX86Core* C, bool Force) {
  if (!Force && C->CPUMode == 1) return;
  Enter(C, 1, Force, (C->CR[0] & 0x80000000u) ? 0xFF : 0);
}

}  // namespace CPU_X86
