#pragma once
// A bare CP/M machine for processor test programs: a flat 64 KB memory behind the computer's
// real bus table, a tiny BDOS written in 8080 code (functions 0, 2 and 9), and a run loop
// that steps the selected core through its record until the program jumps to 0000h.
//
// The BDOS and the start code use only 8080 instructions and talk to the host through two
// ports, so the same machine serves every 8-bit core without knowing its registers:
//   port 01h  a character the program printed
//   port FEh  first write: the program starts; second write: it jumped to 0000h (the end)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/StopSignals.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory.h"

namespace cpm {

class tCpmMemory : public tMemory {
public:
  uint8_t Mem[0x10000];
  std::string Output;
  FILE* Echo = nullptr;  // prints as the program goes when set
  int EndMarks = 0;
  bool Done = false;

  // The whole memory is plain RAM and nothing ever interrupts, so the cores may go past the bus
  // for all of it; Direct false keeps every access on the bus (the bench measures both).
  explicit tCpmMemory(bool Direct = true) {
    if (!Direct) return;
    for (int p = 0; p < 256; p++) Shortcuts.Read[p] = Shortcuts.Write[p] = Mem + p * 256;
    Shortcuts.Requests = Shortcuts.Mask = &NoRequests;
  }

  uint8_t ReadByte(uint32_t Address) override { return Mem[Address & 0xFFFF]; }
  void WriteByte(uint32_t Address, uint8_t Value) override { Mem[Address & 0xFFFF] = Value; }
  uint8_t PortIn(uint16_t) override { return 0xFF; }
  void PortOut(uint16_t Port, uint8_t Value) override {
    switch (Port & 0xFF) {  // a Z80 puts A on the high half of the port
      case 0x01:
        Output.push_back(char(Value));
        if (Echo) {
          std::fputc(Value, Echo);
          if (Value == '\n') std::fflush(Echo);
        }
        break;
      case 0xFE:
        if (++EndMarks >= 2) Done = true;
        break;
    }
  }

private:
  const uint8_t NoRequests = 0;
};

constexpr uint16_t kBDOS = 0xFE00;
constexpr uint16_t kLoadAddress = 0x0100;
constexpr size_t kMaxProgram = kBDOS - kLoadAddress;

// The page-zero jumps, the BDOS at FE00h and the start code at FE20h.
inline void InstallSystem(tCpmMemory& M) {
  std::memset(M.Mem, 0, sizeof M.Mem);
  static const uint8_t zero[] = {0xD3, 0xFE, 0xC3, 0x20, 0xFE, 0xC3, 0x00, 0xFE};
  static const uint8_t bdos[] = {
      0x79,              // FE00 MOV A,C
      0xFE, 0x02,        // FE01 CPI 2
      0xCA, 0x10, 0xFE,  // FE03 JZ  FE10
      0xFE, 0x09,        // FE06 CPI 9
      0xCA, 0x14, 0xFE,  // FE08 JZ  FE14
      0xB7,              // FE0B ORA A
      0xCA, 0x00, 0x00,  // FE0C JZ  0000   function 0 ends the program
      0xC9,              // FE0F RET
      0x7B,              // FE10 MOV A,E  function 2
      0xD3, 0x01,        // FE11 OUT 1
      0xC9,              // FE13 RET
      0x1A,              // FE14 LDAX D   function 9
      0xFE, 0x24,        // FE15 CPI '$'
      0xC8,              // FE17 RZ
      0xD3, 0x01,        // FE18 OUT 1
      0x13,              // FE1A INX D
      0xC3, 0x14, 0xFE,  // FE1B JMP FE14
      0x00, 0x00,        // FE1E
      0x31, 0x00, 0xFE,  // FE20 LXI SP,FE00
      0x21, 0x00, 0x00,  // FE23 LXI H,0
      0xE5,              // FE26 PUSH H    a RET from the program ends it too
      0xC3, 0x00, 0x01,  // FE27 JMP 0100
  };
  std::memcpy(M.Mem, zero, sizeof zero);
  std::memcpy(M.Mem + kBDOS, bdos, sizeof bdos);
}

struct tRunResult {
  bool Ended = false;         // the program jumped to 0000h by itself
  uint64_t Instructions = 0;  // Run steps, the system's own included
  double Seconds = 0;
};

// The computer with a CP/M memory and the chosen core, ready to run Program.
class tCpmComputer {
public:
  tComputer_I8080_Korvet Computer;
  tCpmMemory* Memory = nullptr;

  // False when the program does not fit below the BDOS.
  // Direct: let the core past the bus into the memory (tCpmMemory).
  bool Load(const std::vector<uint8_t>& Program, uint8_t CPUKind, bool Direct = true) {
    if (Program.empty() || Program.size() > kMaxProgram) return false;
    auto m = std::make_unique<tCpmMemory>(Direct);
    Memory = m.get();
    InstallSystem(*Memory);
    std::memcpy(Memory->Mem + kLoadAddress, Program.data(), Program.size());
    Computer.SetMachine(std::move(m));
    Computer.SetCPUKind(CPUKind);  // powers the core on
    return true;
  }

  // Steps the core until the program ends or MaxInstructions steps have run (0: no limit).
  tRunResult Run(uint64_t MaxInstructions) {
    tRunResult r;
    tCPURecord* cpu = Computer.CPU;
    void (*run)(tCPURecord*, int32_t) = cpu->Run;
    tCpmMemory* m = Memory;
    uint64_t limit = MaxInstructions ? MaxInstructions : UINT64_MAX;
    auto t0 = std::chrono::steady_clock::now();
    uint64_t n = 0;
    while (!m->Done && n < limit) {
      run(cpu, 0);
      n++;
      // A stop signal is looked for now and then, not at every step.
      if ((n & 0xFFFF) == 0 && host::StopSignal()) break;
    }
    auto t1 = std::chrono::steady_clock::now();
    r.Ended = m->Done;
    r.Instructions = n;
    r.Seconds = std::chrono::duration<double>(t1 - t0).count();
    return r;
  }
};

}  // namespace cpm
