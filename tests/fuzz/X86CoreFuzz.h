#pragma once
// Random instruction streams on the translating x86 core, for the libFuzzer harness
// (X86Core_fuzz.cpp) and the short seeded run of the tests (tests/x86/CPU_X86_Fuzz_test.cpp).
//
// An input: byte 0 picks the kind (bits 0-2 modulo 5), chaining (bit 3), the A20 gate (bit 4)
// and a state save and load in the middle (bit 5); bytes 1-40 are the registers, selectors and
// flags, then the interrupt vector table's targets; the rest is code at 1000:0000, repeated to
// fill 64 KB, with what the vector table points into. The run is a bounded number of small
// budgets, so it always ends; afterwards the core's own code and tables must be as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "X86Bare.h"
#include "x86/CPU_X86_Core.h"

namespace x86fuzz {

struct tTally {
  uint64_t Inputs = 0;
  uint64_t Instructions = 0;  // entries of runs with chaining off: one instruction each
  uint64_t Entries = 0;       // entries of chained runs
  uint64_t Translations = 0;
  // Instructions translated in chained runs: each ran once as it was translated, so with
  // Instructions a lower bound of the guest instructions executed.
  uint64_t ChainedTranslations = 0;
};

class tX86Fuzzer {
public:
  tX86Fuzzer() : Bench(CPUKIND_X86_386, 0x110000) {}

  // False when an invariant broke (the caller aborts).
  bool Run(const uint8_t* Data, size_t Size, tTally& Tally) {
    if (Size <= 48) return true;
    static const uint8_t Kinds[5] = {CPUKIND_X86_8086, CPUKIND_X86_286, CPUKIND_X86_386, CPUKIND_X86_486,
                                     CPUKIND_X86_P5};
    uint8_t kind = Kinds[(Data[0] & 7) % 5];
    bool chain = Data[0] & 8;
    if (Bench.Kind != kind) {
      Bench.Computer.SetCPUKind(kind);
      Bench.CPU = static_cast<tX86CPURecord*>(Bench.Computer.CPU);
      Bench.Kind = kind;
    }
    x86test::tX86BareMachine& m = *Bench.Machine;
    m.Clear(0);
    Bench.Reinit(chain);
    tX86CPURecord* cpu = Bench.CPU;
    auto* core = static_cast<CPU_X86::tX86Core*>(cpu);
    if (!(Data[0] & 16)) cpu->AddressMask &= ~0x100000u;
    auto w = [&](size_t i) { return uint16_t(Data[i] | Data[i + 1] << 8); };
    tX86Registers& r = cpu->Regs;
    const int gpr[8] = {X86_EAX, X86_EBX, X86_ECX, X86_EDX, X86_ESI, X86_EDI, X86_ESP, X86_EBP};
    for (int i = 0; i < 8; i++) r.Set32(gpr[i], uint32_t(w(1 + 2 * i)) * (Data[0] & 64 ? 0x10001u : 1u));
    r.LoadRealSegment(SEG_DS, w(17));
    r.LoadRealSegment(SEG_ES, w(19));
    r.LoadRealSegment(SEG_SS, w(21));
    r.LoadRealSegment(SEG_CS, 0x1000);
    r.Set32(X86_EIP, w(23) & 0x00FF);
    r.Set32(X86_EFLAGS, (r.Get32(X86_EFLAGS) & ~0x0FD5u) | (w(25) & 0x0ED5u));
    // The vector table: every vector into the code segment, at offsets from the input.
    for (int v = 0; v < 256; v++) {
      uint16_t off = uint16_t(Data[27 + v % 21] << 4 | v);
      m.RAM[v * 4] = uint8_t(off);
      m.RAM[v * 4 + 1] = uint8_t(off >> 8);
      m.RAM[v * 4 + 2] = 0x00;
      m.RAM[v * 4 + 3] = 0x10;
    }
    const uint8_t* code = Data + 48;
    size_t n = Size - 48;
    for (size_t i = 0; i < 0x10000; i++) m.RAM[0x10000 + i] = code[i % n];

    if (Prepare) Prepare(core, Data, Size);
    Snapshot(core);
    int64_t before = cpu->TotalCycles;
    int64_t cycles = 0;
    for (int run = 0; run < 24; run++) {
      if (run == 12 && (Data[0] & 32)) {
        int32_t size = 0;
        cpu->SaveState(cpu, nullptr, size);
        std::vector<uint8_t> state(static_cast<size_t>(size), 0);
        if (!cpu->SaveState(cpu, state.data(), size) || !cpu->LoadState(cpu, state.data(), size)) return false;
        before = cpu->TotalCycles;
        cycles = 0;
      }
      if (run % 6 == 5) {
        // a device interrupt now and then (IRQ 0's vector)
        cpu->IntrPending = 0xFF;
      }
      cpu->Run(cpu, Budget);
      if (cpu->RunCycles <= 0) return false;
      cycles += cpu->RunCycles;
    }
    if (cpu->TotalCycles != before + cycles) return false;
    if (!Intact(core)) return false;
    Tally.Inputs++;
    if (chain) {
      Tally.Entries += uint32_t(core->ExecuteCount);
      Tally.ChainedTranslations += uint32_t(core->TranslateCount);
    } else {
      Tally.Instructions += uint32_t(core->ExecuteCount);
    }
    Tally.Translations += uint32_t(core->TranslateCount);
    return true;
  }

  x86test::tX86BareComputer Bench;
  // Cycles of each of the 24 runs of an input.
  int32_t Budget = 3000;
  // Called after the set-up, before the runs (the protected-mode harness puts its tables in).
  std::function<void(CPU_X86::tX86Core* Core, const uint8_t* Data, size_t Size)> Prepare;

private:
  // The core's fixed code and tables: guest code must never reach them.
  std::vector<uint8_t> Stubs;
  void* Routines[CPU_X86::RT_MAX] = {};
  void Snapshot(CPU_X86::tX86Core* C) {
    Stubs.assign(C->StubArea, C->StubArea + 4096);
    std::memcpy(Routines, C->Routines, sizeof Routines);
  }
  bool Intact(CPU_X86::tX86Core* C) const {
    return std::memcmp(Stubs.data(), C->StubArea, 4096) == 0 &&
           std::memcmp(Routines, C->Routines, sizeof Routines) == 0 && C->CurEntry != nullptr;
  }
};

// One libFuzzer input: the run, an abort when an invariant broke, the figures every 1000
// inputs (libFuzzer leaves without destructors when interrupted).
inline void FuzzOne(tX86Fuzzer& Fuzzer, tTally& Tally, const uint8_t* Data, size_t Size, void (*Report)()) {
  if (!Fuzzer.Run(Data, Size, Tally)) std::abort();
  static uint64_t reported = 0;
  if (Tally.Inputs >= reported + 1000) {
    reported = Tally.Inputs;
    Report();
  }
}

}  // namespace x86fuzz
