// What keeping a guest's flags costs around one host instruction: a loop around one
// `add [mem], reg` that loads the guest flags before it and merges the result back after it,
// three ways. Run pinned to one core (taskset -c 3 build/bench/X86Flags_bench); the time per
// iteration is the time per guest instruction.
//   PushfPopf: POPF from the guest's EFLAGS, PUSHF and a masked merge back (six flags).
//   LahfSahf:  SAHF from the low flag byte with OF made by an add from bit 11, LAHF and SETO
//              merged back a byte at a time; what the translator emits around an instruction
//              whose flags are read before the block overwrites them.
//   NoFlags:   the instruction alone; what the translator emits where a later instruction of
//              the block overwrites the flags before anything reads them.
#include <cstdint>

#include <benchmark/benchmark.h>

namespace {

struct tGuest {
  uint32_t Mem = 0;
  uint32_t Flags = 0x202;  // EFLAGS as the guest sees it
} Guest;

void PushfPopf(benchmark::State& State) {
  uint32_t add = 0x9E3779B9;
  for (auto _ : State) {
    // Below the red zone: the compiler may keep values there across the asm.
    asm volatile(
        "lea -128(%%rsp), %%rsp\n\t"
        "mov %[flags], %%eax\n\t"
        "push %%rax\n\t"
        "popf\n\t"
        "add %[add], %[mem]\n\t"
        "pushf\n\t"
        "pop %%rax\n\t"
        "and $0x8D5, %%eax\n\t"
        "andl $~0x8D5, %[flags]\n\t"
        "or %%eax, %[flags]\n\t"
        "lea 128(%%rsp), %%rsp"
        : [mem] "+m"(Guest.Mem), [flags] "+m"(Guest.Flags)
        : [add] "r"(add)
        : "rax", "cc", "memory");
  }
  State.SetItemsProcessed(State.iterations());
}

void LahfSahf(benchmark::State& State) {
  uint32_t add = 0x9E3779B9;
  for (auto _ : State) {
    asm volatile(
        "movb 1+%[flags], %%al\n\t"
        "shlb $4, %%al\n\t"
        "andb $0x80, %%al\n\t"
        "addb %%al, %%al\n\t"  // OF := the guest's OF (bit 11)
        "movb %[flags], %%ah\n\t"
        "sahf\n\t"
        "add %[add], %[mem]\n\t"
        "lahf\n\t"
        "seto %%al\n\t"
        "movb %%ah, %[flags]\n\t"
        "movb 1+%[flags], %%dl\n\t"
        "andb $0xF7, %%dl\n\t"
        "shlb $3, %%al\n\t"
        "orb %%al, %%dl\n\t"
        "movb %%dl, 1+%[flags]"
        : [mem] "+m"(Guest.Mem), [flags] "+m"(Guest.Flags)
        : [add] "r"(add)
        : "rax", "rdx", "cc", "memory");
  }
  State.SetItemsProcessed(State.iterations());
}

void NoFlags(benchmark::State& State) {
  uint32_t add = 0x9E3779B9;
  for (auto _ : State) {
    asm volatile("add %[add], %[mem]" : [mem] "+m"(Guest.Mem) : [add] "r"(add) : "cc", "memory");
  }
  State.SetItemsProcessed(State.iterations());
}

}  // namespace

BENCHMARK(PushfPopf);
BENCHMARK(LahfSahf);
BENCHMARK(NoFlags);
