#pragma once
// The BIOS services as their tests call them: a PC model powered up with an idle core whose
// register record the services answer in, the hook called as a core calls it for an F1 trap,
// a fake clock behind the charge of host time, and safe byte entries of the test's own that
// reach memory through the bus and fault at a chosen offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PCMachine.h"
#include "machine/CPU_Common.h"

namespace pctest {

// What the fake safe entries do: fault (vector 13) at these offsets, and note the linear
// addresses marked for re-translation.
struct tSafeEntries {
  int64_t FaultRead = -1, FaultWrite = -1;
  std::vector<uint32_t> Invalidated;
};
inline tSafeEntries SafeEntries;

inline void InstallSafeEntries(tX86CPURecord& C) {
  SafeEntries = tSafeEntries{};
  C.SafeReadSegByte = [](tX86CPURecord* c, tSegmentCache* s, uint32_t Offset, uint8_t& Value) {
    if (int64_t(Offset) == SafeEntries.FaultRead) return 13;
    c->Bus->ReadByte(c, int32_t(s->Base + Offset), Value);
    return 0;
  };
  C.SafeWriteSegByte = [](tX86CPURecord* c, tSegmentCache* s, uint32_t Offset, uint8_t Value) {
    if (int64_t(Offset) == SafeEntries.FaultWrite) return 13;
    c->Bus->WriteByte(c, int32_t(s->Base + Offset), Value);
    return 0;
  };
  C.InvalidateCodeAt = [](tX86CPURecord*, tSegmentCache* s, uint32_t Offset) {
    SafeEntries.Invalidated.push_back(s ? s->Base + Offset : Offset);
  };
}

inline void RemoveSafeEntries(tX86CPURecord& C) {
  C.SafeReadSegByte = nullptr;
  C.SafeWriteSegByte = nullptr;
  C.InvalidateCodeAt = nullptr;
}

class tBiosCallTest : public tPCTest {
protected:
  bool repeat = false;
  int32_t cycles = 0;

  void TearDown() override {
    if (cpu) RemoveSafeEntries(*cpu);
    tPCTest::TearDown();
  }
  // A PC of the machine type, powered up, with the test's safe entries.
  void Boot(uint8_t MachineType, uint8_t XMS = 16, uint8_t EMS = 0) {
    Make(MachineType);
    PowerUp(EMS, XMS);
    InstallSafeEntries(*cpu);
  }
  // The F1 trap of a vector, as a core offers it.
  void Trap(uint8_t Vector) {
    repeat = false;
    cycles = 0;
    ASSERT_TRUE(m->InterruptHook(cpu, Vector, cycles, &repeat, true));
  }
  tX86Registers& R() { return cpu->Regs; }
  void AX(uint16_t V) { R().Set16(X86_EAX, V); }
  void BX(uint16_t V) { R().Set16(X86_EBX, V); }
  void CX(uint16_t V) { R().Set16(X86_ECX, V); }
  void DX(uint16_t V) { R().Set16(X86_EDX, V); }
  void SI(uint16_t V) { R().Set16(X86_ESI, V); }
  void ES(uint16_t Seg) { R().LoadRealSegment(SEG_ES, Seg); }
  uint16_t AX() { return R().Get16(X86_EAX); }
  uint16_t BX() { return R().Get16(X86_EBX); }
  uint16_t CX() { return R().Get16(X86_ECX); }
  uint16_t DX() { return R().Get16(X86_EDX); }
  uint16_t DI() { return R().Get16(X86_EDI); }
  uint8_t AH() { return R().GetHi(X86_EAX); }
  uint8_t AL() { return R().GetLo(X86_EAX); }
  uint8_t DL() { return R().GetLo(X86_EDX); }
  bool CF() { return (R().Get32(X86_EFLAGS) & 0x01) != 0; }
  bool ZF() { return (R().Get32(X86_EFLAGS) & 0x40) != 0; }
  void Flags(uint32_t F) { R().Set32(X86_EFLAGS, F); }
  uint8_t BDA(uint32_t Offset) { return m->RAM[0x400 + Offset]; }
  uint16_t BDAWord(uint32_t Offset) { return Word(0x400 + Offset); }
  void SetBDA(uint32_t Offset, uint8_t V) { m->RAM[0x400 + Offset] = V; }
  void SetBDAWord(uint32_t Offset, uint16_t V) {
    m->RAM[0x400 + Offset] = uint8_t(V);
    m->RAM[0x401 + Offset] = uint8_t(V >> 8);
  }
};

}  // namespace pctest
