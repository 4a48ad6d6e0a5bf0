// x86bench on the bare machine: a timed run of one x86bench floppy image on one translating
// processor kind, by hand or from tools/x86bench_rounds.sh.
//   x86bench IMAGE [--kind N] [--no-chain] [--quiet] [--perf-map] [--dump FILE]
// The program's sectors go to 1000:0000 and its boot sector to 0000:7C00, as its own boot
// sector would put them; INT 10h (its teletype output) is served as done; the run ends at its
// OUT F4h. Prints what it wrote to port E9h and the time from the program's entry to that OUT.
// --perf-map writes /tmp/perf-PID.map naming every translated block by its guest address, so
// that perf attributes samples to guest code; --dump writes each block's host code as raw bytes
// with a line per block in FILE.txt (for objdump -D -b binary -m i386:x86-64).
// Exit status: 0 done, 1 the program did not finish, 2 the run could not be made.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "X86Bare.h"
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
  std::string dump;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc) kind = std::atoi(argv[++i]);
    else if (a == "--no-chain") chain = false;
    else if (a == "--quiet") quiet = true;
    else if (a == "--perf-map") perfMap = true;
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else if (!a.empty() && a[0] != '-') image = a;
    else {
      std::fprintf(stderr, "usage: x86bench IMAGE [--kind N] [--no-chain] [--quiet]\n");
      return 2;
    }
  }
  std::ifstream f(image, std::ios::binary);
  std::vector<uint8_t> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (img.size() < 1024 || std::memcmp(img.data() + 0x3E, "XBP1", 4) != 0) {
    std::fprintf(stderr, "x86bench: %s is not an x86bench image\n", image.c_str());
    return 2;
  }
  size_t sectors = img[0x4E];
  if (img.size() < (1 + sectors) * 512) return 2;

  tX86BareComputer bench(uint8_t(kind), 0x110000);
  bench.Reinit(chain);
  tX86BareMachine& m = *bench.Machine;
  m.Load(0x7C00, img.data(), 512);
  m.Load(0x10000, img.data() + 512, sectors * 512);
  m.Hook = [](tCPURecord*, uint8_t Vector, int32_t&, bool*, bool IsTrap) { return !IsTrap && Vector == 0x10; };
  tX86Registers& r = bench.CPU->Regs;
  r.LoadRealSegment(SEG_CS, 0x1000);
  r.LoadRealSegment(SEG_SS, 0);
  r.Set32(X86_EIP, 0);
  r.Set32(X86_ESP, 0x7C00);
  r.Set32(X86_EDX, 0);

  auto start = std::chrono::steady_clock::now();
  bool done = false;
  size_t seen = 0;
  for (long calls = 0; calls < 20000000 && !done; calls++) {
    bench.CPU->Run(bench.CPU, 1000000);
    for (; seen < m.PortWrites.size() && !done; seen++) done = m.PortWrites[seen].Port == 0xF4;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!quiet) std::fputs(m.DebugOutput().c_str(), stdout);
  std::fprintf(stderr, "x86bench: kind %d, chaining %s: %.3f s, %lld cycles\n", kind, chain ? "on" : "off", secs,
               (long long)bench.CPU->TotalCycles);
  if (perfMap || !dump.empty()) WriteBlocks(static_cast<CPU_X86::tX86Core*>(bench.CPU), perfMap, dump);
  return done ? 0 : 1;
}
