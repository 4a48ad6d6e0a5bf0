// Runs an x86bench floppy image (../shared/bench/x86bench) on one of our x86 processor kinds,
// on the bare test machine: the boot sector at 0000:7C00 and the program sectors at 1000:0000,
// as the boot sector would load them, INT 10h teletype served by the machine's hook, and the
// run ends at the workload's last instruction (OUT F4h). Prints the text the guest printed.
//   x86bench_run [--kind N] [--max-steps S] IMAGE
// Exit status: 0 the workload ended, 1 it did not within S steps (default 2 x 10^10), 2 bad
// arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "X86Bare.h"
#include "host/Files.h"

int main(int argc, char** argv) {
  int kind = CPUKIND_I8086_8086;
  int64_t limit = 20'000'000'000;
  std::string image;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc) kind = std::atoi(argv[++i]);
    else if (a == "--max-steps" && i + 1 < argc) limit = std::atoll(argv[++i]);
    else if (a.size() && a[0] != '-') image = a;
    else {
      std::fprintf(stderr, "usage: x86bench_run [--kind N] [--max-steps S] IMAGE\n");
      return 2;
    }
  }
  std::vector<uint8_t> disk;
  if (image.empty() || !host::ReadWholeFile(image, disk, 4 << 20) || disk.size() < 512 * 18) {
    std::fprintf(stderr, "x86bench_run: cannot read the image '%s'\n", image.c_str());
    return 2;
  }
  x86test::tX86BareComputer bench{uint8_t(kind)};
  tX86CPURecord* cpu = bench.CPU;
  x86test::tX86BareMachine& m = *bench.Machine;
  uint8_t sectors = disk[0x4E];
  m.Load(0x7C00, disk.data(), 512);
  m.Load(0x10000, disk.data() + 512, size_t(sectors) * 512);
  std::string screen;
  m.Hook = [&](tCPURecord* CPU, uint8_t Vector, int32_t&, bool*, bool) {
    tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
    if (Vector != 0x10 || r.GetHi(X86_EAX) != 0x0E) return false;
    screen.push_back(char(r.GetLo(X86_EAX)));
    return true;
  };
  cpu->Regs.Seg[SEG_CS].Selector = 0x1000;
  cpu->Regs.Set32(X86_EIP, 0);
  cpu->Regs.Set32(X86_EDX, 0);  // the boot drive
  cpu->Regs.Set32(X86_EFLAGS, cpu->Regs.Get32(X86_EFLAGS) | 0x200);

  auto done = [&] {
    for (const auto& w : m.PortWrites)
      if (w.Port == 0xF4) return true;
    return false;
  };
  auto start = std::chrono::steady_clock::now();
  const int64_t chunk = 1 << 20;
  int64_t steps = 0;
  bool ended = false;
  while (!ended && steps < limit) {
    for (int64_t i = 0; i < chunk; i++) cpu->Run(cpu, 0);
    steps += chunk;
    ended = done();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string printed = m.DebugOutput();
  std::fputs(printed.c_str(), stdout);
  if (printed != screen) std::fprintf(stderr, "x86bench_run: the screen and port E9h differ\n");
  std::fprintf(stderr, "x86bench_run: kind %d, %lld steps, %.3f s, %.1f M steps/s\n", kind, (long long)steps, seconds,
               double(steps) / seconds / 1e6);
  return ended ? 0 : 1;
}
