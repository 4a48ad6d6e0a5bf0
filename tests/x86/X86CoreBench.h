#pragma once
// The translating core on the bare machine, for tests that look inside the core. The machine
// can also raise one device interrupt (the bare machine's own acknowledge answers none).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "X86Bare.h"
#include "x86/CPU_X86_Core.h"

namespace x86test {

class tIrqMachine : public tX86BareMachine {
public:
  using tX86BareMachine::tX86BareMachine;
  int PendingVector = -1;  // acknowledged once, then gone
  int Acks = 0;
  bool AckInterrupt(int32_t&, uint8_t& Vector) override {
    Acks++;
    if (PendingVector < 0) return false;
    Vector = uint8_t(PendingVector);
    PendingVector = -1;
    return true;
  }
};

struct tCoreBench {
  explicit tCoreBench(uint8_t AKind = CPUKIND_X86_386, bool Chain = true, int32_t RAMBytes = kBareRAMBytes)
      : Kind(AKind) {
    auto m = std::make_unique<tIrqMachine>(RAMBytes);
    Machine = m.get();
    Computer.SetMachine(std::move(m));
    Computer.SetCPUKind(Kind);
    CPU = static_cast<tX86CPURecord*>(Computer.CPU);
    Reinit(Chain);
  }
  ~tCoreBench() {
    Machine->AttachCPU(nullptr);
    CPU->RAM = nullptr;
    CPU->RAMSize = 0;
    CPU->PageKinds = nullptr;
  }

  tComputer_I8080_Korvet Computer;
  tIrqMachine* Machine = nullptr;
  tX86CPURecord* CPU = nullptr;
  uint8_t Kind;

  void Reinit(bool Chain) {
    Machine->AttachCPU(CPU);
    CPU->Init(CPU);
    Machine->AttachCPU(CPU);
    CPU->AddressMask = AddressMaskFor(Kind);
    CPU->RecompileBlocks = Chain ? 0xFF : 0;
    CPU->IntrPending = 0;
  }

  CPU_X86::tX86Core* Core() const { return static_cast<CPU_X86::tX86Core*>(CPU); }
  tX86Registers& R() const { return CPU->Regs; }

  // Guest code at Seg:Off, with CS:IP set to it and DS = ES = SS = Seg, SP = FFFEh.
  void Code(uint16_t Seg, uint16_t Off, std::initializer_list<uint8_t> Bytes) {
    Place(uint32_t(Seg) * 16 + Off, Bytes);
    R().LoadRealSegment(SEG_CS, Seg);
    R().LoadRealSegment(SEG_DS, Seg);
    R().LoadRealSegment(SEG_ES, Seg);
    R().LoadRealSegment(SEG_SS, Seg);
    R().Set32(X86_EIP, Off);
    R().Set32(X86_ESP, 0xFFFE);
  }
  void Place(uint32_t Linear, std::initializer_list<uint8_t> Bytes) {
    std::vector<uint8_t> v(Bytes);
    Machine->Load(Linear, v.data(), v.size());
  }
  void Place(uint32_t Linear, const std::vector<uint8_t>& Bytes) { Machine->Load(Linear, Bytes.data(), Bytes.size()); }
  uint8_t Peek(uint32_t Linear) const { return Machine->RAM[Linear]; }
  uint16_t Peek16(uint32_t Linear) const { return uint16_t(Peek(Linear) | Peek(Linear + 1) << 8); }

  void Run(int32_t Budget) { CPU->Run(CPU, Budget); }
  // Runs one entry at a time (or Budget cycles at a time) until IP reaches Stop (at most
  // Limit runs).
  bool RunTo(uint16_t Stop, int Limit = 100000, int32_t Budget = 1) {
    for (int i = 0; i < Limit; i++) {
      if (IP() == Stop) return true;
      CPU->Run(CPU, Budget);
    }
    return IP() == Stop;
  }
  uint16_t IP() const { return R().Get16(X86_EIP); }
  uint16_t Reg16(int Slot) const { return CPU->Regs.Get16(Slot); }
  uint32_t Reg32(int Slot) const { return CPU->Regs.Get32(Slot); }
  // The cache entry of a linear address (nullptr when no region holds it).
  CPU_X86::tCacheEntry* EntryOf(uint32_t Linear) const {
    CPU_X86::tX86Core* c = Core();
    if (!c->PageMap || Linear / 1024 >= uint32_t(c->PageMapLength)) return nullptr;
    CPU_X86::tCPU_Cache* r = c->PageMap[Linear / 1024];
    return r ? &r->Entries[Linear - r->PhysBase] : nullptr;
  }
};

}  // namespace x86test
