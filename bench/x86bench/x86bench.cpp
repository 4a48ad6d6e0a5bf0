// x86bench (../shared/bench/x86bench) on the bare machine: a timed run of one floppy image on
// one processor kind of either x86 core, by hand or from bench/x86bench/rounds.sh.
//   x86bench IMAGE [--kind N] [--no-chain] [--max-steps S] [--quiet] [--perf-map] [--dump FILE]
// The program's sectors go to 1000:0000 and its boot sector to 0000:7C00, and the registers are
// what the boot sector leaves (SS:SP 0000:7C00, interrupts on, DL the drive); INT 10h (its
// teletype output) is served as done. The run ends at the workload's last instruction, OUT F4h.
// Prints what the guest wrote to port E9h (and says so where the teletype printed otherwise),
// then the host time from the program's entry to that OUT with the guest cycles and steps.
// A step is one Run: one instruction on the interpreting kinds (2-4), a budget of a million
// cycles on the translating kinds (16, 18-21); --max-steps bounds them (default 2 x 10^10 and
// 2 x 10^7). --no-chain turns the translating core's block chaining (RecompileBlocks) off.
// --perf-map writes /tmp/perf-PID.map naming every translated block by its guest address, so
// that perf attributes samples to guest code; --dump writes each block's host code as raw bytes
// with a line per block in FILE.txt (for objdump -D -b binary -m i386:x86-64).
// Exit status: 0 done, 1 the program did not finish, 2 the run could not be made.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "X86Bare.h"
#include "host/Files.h"
#include "x86/CPU_X86_Core.h"

using namespace x86test;

namespace {

// Every translated block: guest physical address, host code from its start to the next
// block's start in the same region.
void WriteBlocks(CPU_X86::tX86Core* C, bool PerfMap, const std::string& Dump) {
  struct tBlock {
    uint8_t* Code;
    uint32_t Phys, Length;
  };
  std::vector<tBlock> blocks;
  for (int i = 0; i < C->CacheCount; i++) {
    CPU_X86::tCPU_Cache& r = C->Caches[i];
    if (!r.Valid) continue;
    for (uint32_t k = 0; k < CacheRegionEntries; k++) {
      CPU_X86::tCacheEntry& e = r.Entries[k];
      uint8_t* code = static_cast<uint8_t*>(e.Code);
      if (e.Head == &e && code >= r.Code() && code < r.Code() + r.CodeUsed)
        blocks.push_back({code, r.PhysBase + k, e.Length});
    }
  }
  std::sort(blocks.begin(), blocks.end(), [](const tBlock& a, const tBlock& b) { return a.Code < b.Code; });
  FILE* map = PerfMap ? std::fopen(("/tmp/perf-" + std::to_string(getpid()) + ".map").c_str(), "w") : nullptr;
  FILE* bin = Dump.empty() ? nullptr : std::fopen(Dump.c_str(), "wb");
  FILE* txt = Dump.empty() ? nullptr : std::fopen((Dump + ".txt").c_str(), "w");
  long at = 0;
  for (size_t i = 0; i < blocks.size(); i++) {
    uint8_t* end = i + 1 < blocks.size() ? blocks[i + 1].Code : blocks[i].Code + 256;
    size_t n = std::min<size_t>(size_t(end - blocks[i].Code), 4096);
    if (map) std::fprintf(map, "%lx %zx guest_%05x_len%u\n", (unsigned long)blocks[i].Code, n, blocks[i].Phys, blocks[i].Length);
    if (bin) std::fwrite(blocks[i].Code, 1, n, bin);
    if (txt) std::fprintf(txt, "%08lx guest %05x length %u host %p\n", at, blocks[i].Phys, blocks[i].Length, (void*)blocks[i].Code);
    at += long(n);
  }
  if (map) std::fclose(map);
  if (bin) std::fclose(bin);
  if (txt) std::fclose(txt);
}

}  // namespace

int main(int argc, char** argv) {
  std::string image;
  int kind = CPUKIND_X86_386;
  bool chain = true, quiet = false, perfMap = false;
  int64_t limit = 0;
  std::string dump;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc) kind = std::atoi(argv[++i]);
    else if (a == "--no-chain") chain = false;
    else if (a == "--max-steps" && i + 1 < argc) limit = std::atoll(argv[++i]);
    else if (a == "--quiet") quiet = true;
    else if (a == "--perf-map") perfMap = true;
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else if (!a.empty() && a[0] != '-') image = a;
    else {
      std::fprintf(stderr,
                   "usage: x86bench IMAGE [--kind N] [--no-chain] [--max-steps S] [--quiet] [--perf-map] "
                   "[--dump FILE]\n");
      return 2;
    }
  }
  const bool translating = kind >= CPUKIND_X86_8086;
  if ((kind < CPUKIND_I8086_8086 || kind > CPUKIND_I8086_386) &&
      (kind < CPUKIND_X86_8086 || kind > CPUKIND_X86_P5 || kind == CPUKIND_X86_8086 + 1)) {
    std::fprintf(stderr, "x86bench: %d is not an x86 processor kind (2-4, 16, 18-21)\n", kind);
    return 2;
  }
  if (!translating && (perfMap || !dump.empty() || !chain)) {
    std::fprintf(stderr, "x86bench: --no-chain, --perf-map and --dump are for the translating kinds\n");
    return 2;
  }
  if (limit <= 0) limit = translating ? 20'000'000 : 20'000'000'000;
  std::vector<uint8_t> img;
  if (image.empty() || !host::ReadWholeFile(image, img, 4 << 20) || img.size() < 1024 ||
      std::memcmp(img.data() + 0x3E, "XBP1", 4) != 0) {
    std::fprintf(stderr, "x86bench: '%s' is not an x86bench image\n", image.c_str());
    return 2;
  }
  size_t sectors = img[0x4E];
  if (img.size() < (1 + sectors) * 512) {
    std::fprintf(stderr, "x86bench: '%s' is shorter than its program\n", image.c_str());
    return 2;
  }

  tX86BareComputer bench(uint8_t(kind), 0x110000);
  if (translating) bench.Reinit(chain);
  tX86BareMachine& m = *bench.Machine;
  m.Load(0x7C00, img.data(), 512);
  m.Load(0x10000, img.data() + 512, sectors * 512);
  std::string screen;
  m.Hook = [&](tCPURecord* CPU, uint8_t Vector, int32_t&, bool*, bool IsTrap) {
    if (IsTrap || Vector != 0x10) return false;
    tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
    if (r.GetHi(X86_EAX) == 0x0E) screen.push_back(char(r.GetLo(X86_EAX)));
    return true;
  };
  tX86CPURecord* cpu = bench.CPU;
  tX86Registers& r = cpu->Regs;
  r.LoadRealSegment(SEG_CS, 0x1000);
  r.LoadRealSegment(SEG_SS, 0);
  r.Set32(X86_EIP, 0);
  r.Set32(X86_ESP, 0x7C00);
  r.Set32(X86_EDX, 0);  // the boot drive
  r.Set32(X86_EFLAGS, r.Get32(X86_EFLAGS) | 0x200);

  // The translating core runs a budget a call and is looked at after each; the interpreting
  // core steps one instruction a call and is looked at after a batch of them.
  const int32_t budget = translating ? 1000000 : 0;
  const int64_t batch = translating ? 1 : 1 << 20;
  auto start = std::chrono::steady_clock::now();
  bool done = false;
  size_t seen = 0;
  int64_t steps = 0;
  while (!done && steps < limit) {
    for (int64_t i = 0; i < batch; i++) cpu->Run(cpu, budget);
    steps += batch;
    for (; seen < m.PortWrites.size() && !done; seen++) done = m.PortWrites[seen].Port == 0xF4;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string printed = m.DebugOutput();
  if (!quiet) std::fputs(printed.c_str(), stdout);
  if (printed != screen) std::fprintf(stderr, "x86bench: the teletype and port E9h differ\n");
  std::fprintf(stderr, "x86bench: kind %d", kind);
  if (translating) std::fprintf(stderr, ", chaining %s", chain ? "on" : "off");
  std::fprintf(stderr, ": %.3f s, %lld cycles, %lld steps", secs, (long long)cpu->TotalCycles, (long long)steps);
  if (!translating) std::fprintf(stderr, ", %.1f M steps/s", double(steps) / secs / 1e6);
  std::fputc('\n', stderr);
  if (perfMap || !dump.empty()) WriteBlocks(static_cast<CPU_X86::tX86Core*>(cpu), perfMap, dump);
  return done ? 0 : 1;
}
