// Z80 instructions per second on the exerciser's code, through the computer's bus table.
// Run from the project root so that ../shared/testdata/z80/zexdoc.cim is found; without it a
// built-in loop of ordinary instructions stands in.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cpu8/CPU_Z80.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"

namespace {

class tFlatRAM : public tMemory {
public:
  uint8_t Mem[0x10000] = {};
  uint8_t ReadByte(uint32_t a) override { return Mem[a & 0xFFFF]; }
  void WriteByte(uint32_t a, uint8_t v) override { Mem[a & 0xFFFF] = v; }
};

struct tBench {
  tComputer_I8080_Korvet PC;
  tFlatRAM* RAM = nullptr;
  tZ80CPURecord* CPU = nullptr;
  std::vector<uint8_t> Image;

  tBench() {
    auto m = std::make_unique<tFlatRAM>();
    RAM = m.get();
    PC.SetMachine(std::move(m));
    PC.SetCPUKind(CPUKIND_Z80);
    CPU = static_cast<tZ80CPURecord*>(PC.CPU);
    if (!host::ReadWholeFile("../shared/testdata/z80/zexdoc.cim", Image) || Image.size() > 0xFD00) {
      // LD HL,0; LD B,0; loop: ADD A,(HL); INC HL; XOR B; DJNZ loop; JP 0100h
      Image = {0x21, 0x00, 0x00, 0x06, 0x00, 0x86, 0x23, 0xA8, 0x10, 0xFC, 0xC3, 0x00, 0x01};
    }
    Restart();
  }
  void Restart() {
    for (size_t i = 0; i < Image.size(); i++) RAM->Mem[0x100 + i] = Image[i];
    RAM->Mem[5] = 0xC3;
    RAM->Mem[6] = 0x00;
    RAM->Mem[7] = 0xFE;
    CPU->PC = 0x100;
    CPU->SP = 0xFDFE;
  }
  // One step of the CP/M program: the BDOS at 0005h returns at once, the end restarts it.
  void Step() {
    if (CPU->PC == 0x0005) [[unlikely]] {
      CPU->PC = uint16_t(RAM->Mem[CPU->SP] | RAM->Mem[uint16_t(CPU->SP + 1)] << 8);
      CPU->SP = uint16_t(CPU->SP + 2);
    } else if (CPU->PC == 0x0000) [[unlikely]] {
      Restart();
    } else {
      CPU->Run(CPU, 0);
    }
  }
};

void BM_Z80_Exerciser(benchmark::State& state) {
  auto b = std::make_unique<tBench>();
  constexpr int64_t StepsPerIteration = 1'000'000;
  for (auto _ : state) {
    for (int64_t i = 0; i < StepsPerIteration; i++) b->Step();
  }
  state.SetItemsProcessed(state.iterations() * StepsPerIteration);
  state.counters["MIPS"] = benchmark::Counter(double(state.iterations() * StepsPerIteration) / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80_Exerciser)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
