// The translating core on an integer and memory loop of our own: in real mode (16-bit), and
// in flat 32-bit protected mode with paging off and with every page mapped to itself. The
// loop reads, adds, writes, XORs and steps through a 64 KB buffer, 8 instructions a round;
// the figure is guest instructions per second. Paging on over paging off is the cost of the
// look-aside cache and the routine path every access then takes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "x86/X86CoreBench.h"
#include "x86/CPU_X86_Protected.h"

using namespace x86test;

namespace {

constexpr uint32_t Rounds = 1000000, Code = 0x10000, Buffer = 0x200000;

enum tMode { REAL, FLAT, PAGED };

void Descriptor(uint8_t* RAM, uint32_t At, uint32_t Limit, uint8_t Access, uint8_t Flags) {
  uint8_t* d = RAM + At;
  std::memset(d, 0, 8);
  d[0] = uint8_t(Limit);
  d[1] = uint8_t(Limit >> 8);
  d[5] = Access;
  d[6] = uint8_t(((Limit >> 16) & 15) | Flags);
}

// The loop at Code; True when set up.
void Prepare(tCoreBench& B, tMode Mode) {
  CPU_X86::tX86Core* c = B.Core();
  uint8_t* ram = B.Machine->RAM;
  if (Mode == REAL) {
    // MOV AX,[SI]; ADD AX,CX; MOV [SI+2],AX; XOR DX,AX; ADD SI,2; AND SI,FFFEh; DEC CX; JNZ; HLT
    // (CX 0: 65536 rounds a pass, ES:SI in the buffer's segment)
    B.Code(0x1000, 0, {0x8B, 0x04, 0x01, 0xC8, 0x89, 0x44, 0x02, 0x31, 0xC2, 0x83, 0xC6, 0x02, 0x81, 0xE6, 0xFE,
                       0xFF, 0x49, 0x75, 0xED, 0xF4});
    B.R().LoadRealSegment(SEG_DS, uint16_t(Buffer >> 4));
    return;
  }
  // MOV EAX,[ESI]; ADD EAX,ECX; MOV [ESI+4],EAX; XOR EDX,EAX; ADD ESI,4; AND ESI,20FFFCh;
  // DEC ECX; JNZ; HLT
  const uint8_t loop[] = {0x8B, 0x06, 0x01, 0xC8, 0x89, 0x46, 0x04, 0x31, 0xC2, 0x83, 0xC6, 0x04,
                          0x81, 0xE6, 0xFC, 0xFF, 0x20, 0x00, 0x49, 0x75, 0xEB, 0xF4};
  std::memcpy(ram + Code, loop, sizeof loop);
  Descriptor(ram, 0x1008, 0xFFFFF, 0x9A, 0xC0);
  Descriptor(ram, 0x1010, 0xFFFFF, 0x92, 0xC0);
  c->GDTRBase = 0x1000;
  c->GDTRLimit = 0x17;
  c->CR[0] |= 1;
  if (Mode == PAGED) {
    // One table maps the first 4 MB to themselves.
    uint32_t pd = 0x80000, pt = 0x81000;
    std::memset(ram + pd, 0, 4096);
    uint32_t pde = pt | 3;
    std::memcpy(ram + pd, &pde, 4);
    for (uint32_t i = 0; i < 1024; i++) {
      uint32_t pte = (i << 12) | 3;
      std::memcpy(ram + pt + i * 4, &pte, 4);
    }
    c->CR[3] = pd;
    c->CR[0] |= 0x80000000u;
  }
  CPU_X86::EnterProtectedMode(c, true);
  tSegmentCache d;
  CPU_X86::LoadDescriptor(c, 0x08, d, 0, true);
  CPU_X86::LoadCodeSegment(c, d, 0x08, 0);
  CPU_X86::LoadSegment(c, SEG_DS, 0x10);
  CPU_X86::LoadSegment(c, SEG_SS, 0x10);
  CPU_X86::NoteContext(c);
}

void Loop(benchmark::State& State, tMode Mode) {
  tCoreBench b(CPUKIND_X86_486, true);
  Prepare(b, Mode);
  const uint32_t hlt = Mode == REAL ? 19 : 21;
  const uint32_t perPass = Mode == REAL ? 65536 : Rounds;
  uint64_t instructions = 0;
  for (auto _ : State) {
    if (Mode == REAL) {
      b.R().Set32(X86_EIP, 0);
      b.R().Set32(X86_ECX, 0);
      b.R().Set32(X86_ESI, 0);
    } else {
      b.R().Set32(X86_EIP, Code);
      b.R().Set32(X86_ECX, Rounds);
      b.R().Set32(X86_ESI, Buffer);
    }
    while (b.R().Get32(X86_EIP) != hlt + (Mode == REAL ? 0 : Code)) b.Run(1000000);
    instructions += uint64_t(perPass) * 8;
  }
  State.counters["instructions/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

void RealMode(benchmark::State& State) { Loop(State, REAL); }
void FlatPagingOff(benchmark::State& State) { Loop(State, FLAT); }
void FlatPagingOn(benchmark::State& State) { Loop(State, PAGED); }

}  // namespace

BENCHMARK(RealMode)->Unit(benchmark::kMillisecond);
BENCHMARK(FlatPagingOff)->Unit(benchmark::kMillisecond);
BENCHMARK(FlatPagingOn)->Unit(benchmark::kMillisecond);
