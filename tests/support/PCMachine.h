#pragma once
// The PC model as its tests drive it: a computer of one PC machine type whose every processor
// kind is an idle x86 core (it spends its budget; its state block is its cycle count and
// address mask), powered up as a run's start does it: reset, ROM loading, the memory and
// mouse settings, power-on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ComputerTest.h"
#include "machine/CPU_Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_PCXT.h"

namespace pctest {

inline const uint8_t IdleSignature[16] = {'I', 'd', 'l', 'e', 'X', '8', '6', 0, 1, 2, 3, 4, 5, 6, 7, 8};

inline tX86CPURecord& IdleCore() {
  static tX86CPURecord core;
  static bool filled = false;
  if (!filled) {
    filled = true;
    core.Init = [](tCPURecord* c) {
      c->TotalCycles = 0;
      c->AddressMask = 0xFFFFFFFFu;
      std::memset(&static_cast<tX86CPURecord*>(c)->Regs, 0, sizeof(tX86Registers));
    };
    core.Run = [](tCPURecord* c, int32_t Budget) {
      c->RunCycles = Budget > 0 ? Budget : 1;
      c->TotalCycles += c->RunCycles;
    };
    core.SaveState = [](tCPURecord* c, void* Buffer, int32_t& Size) {
      uint8_t p[12];
      for (int i = 0; i < 8; i++) p[i] = uint8_t(uint64_t(c->TotalCycles) >> (8 * i));
      for (int i = 0; i < 4; i++) p[8 + i] = uint8_t(c->AddressMask >> (8 * i));
      return WriteCPUStateBlock(IdleSignature, p, 12, Buffer, Size);
    };
    core.LoadState = [](tCPURecord* c, const void* Buffer, int32_t& Size) {
      uint8_t p[12] = {};
      if (!ReadCPUStateBlock(IdleSignature, p, 12, Buffer, Size)) return false;
      uint64_t t = 0;
      for (int i = 7; i >= 0; i--) t = t << 8 | p[i];
      c->TotalCycles = int64_t(t);
      c->AddressMask = uint32_t(p[8] | p[9] << 8 | p[10] << 16 | uint32_t(p[11]) << 24);
      return true;
    };
  }
  return core;
}

// The processor kind a machine type's menu item picks.
inline uint8_t KindOf(uint8_t MachineType) {
  switch (MachineType) {
    case 5: return CPUKIND_X86_8086;
    case 6: return CPUKIND_X86_286;
    case 8: return CPUKIND_X86_386;
    case 9: return CPUKIND_X86_486;
    default: return CPUKIND_X86_P5;
  }
}

class tPCTest : public testsupport::tComputerTest {
protected:
  tMemory_PCXT* m = nullptr;
  tX86CPURecord* cpu = nullptr;

  // A computer of the machine type with the processor kind (its menu item's by default).
  void Make(uint8_t MachineType, int Kind = -1) {
    NewComputer(&IdleCore());
    pc->SetCPUKind(Kind < 0 ? KindOf(MachineType) : uint8_t(Kind));
    pc->SetMachineType(MachineType);
    m = dynamic_cast<tMemory_PCXT*>(pc->GetMachine());
    ASSERT_NE(m, nullptr);
    cpu = static_cast<tX86CPURecord*>(pc->CPU);
  }
  // What a run's start does before the frame loop, with these settings and the video kind
  // (the VGA of the settings' default unless another is asked for).
  void PowerUp(uint8_t EMS = 0, uint8_t XMS = 1, bool Mouse = false, uint8_t Video = 3) {
    m->SetVideoKind(Video);
    flags.EMMSize = EMS;
    flags.RAMSize = XMS;
    flags.MouseSupport = Mouse;
    m->Reset(false);
    m->LoadROM(m->MachineType, flags.ExternalBIOS);
    m->TakeSettings(flags);
    cpu->RAM = m->RAM;
    m->PowerOn(cpu);
  }
  uint8_t In(uint16_t Port) { return m->PortIn(Port); }
  void Out(uint16_t Port, uint8_t Value) { m->PortOut(Port, Value); }
  uint16_t Word(uint32_t Address) const { return uint16_t(m->RAM[Address] | m->RAM[Address + 1] << 8); }
};

}  // namespace pctest
