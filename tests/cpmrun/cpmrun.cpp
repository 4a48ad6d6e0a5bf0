// cpmrun [--cpu i8080|z80] [--max-instructions N] PROGRAM
// Runs a CP/M .COM program on an 8-bit core, prints what it printed, then one line with the
// instruction count and the wall time. Exit status 0 when the program ended by itself, 1 when
// the instruction limit stopped it, 2 on a usage or load error, 128 + the signal's number when
// Ctrl+C or SIGTERM stopped it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string.h>
#include <vector>

#include "CpmMachine.h"
#include "host/Files.h"
#include "host/StopSignals.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: cpmrun [--cpu i8080|z80] [--max-instructions N] PROGRAM\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t kind = CPUKIND_I8080;
  uint64_t max = 0;
  std::string program;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--cpu" && i + 1 < argc) {
      std::string c = argv[++i];
      if (c == "i8080" || c == "8080") kind = CPUKIND_I8080;
      else if (c == "z80") kind = CPUKIND_Z80;
      else return Usage();
    } else if (a == "--max-instructions" && i + 1 < argc) {
      char* end = nullptr;
      max = std::strtoull(argv[++i], &end, 10);
      if (!end || *end) return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (program.empty()) {
      program = a;
    } else {
      return Usage();
    }
  }
  if (program.empty()) return Usage();

  std::vector<uint8_t> image;
  if (!host::ReadWholeFile(program, image, cpm::kMaxProgram) || image.empty()) {
    std::fprintf(stderr, "cpmrun: cannot load '%s' (missing, empty or larger than %zu bytes)\n",
                 program.c_str(), cpm::kMaxProgram);
    return 2;
  }
  cpm::tCpmComputer machine;
  if (!machine.Load(image, kind)) {
    std::fprintf(stderr, "cpmrun: '%s' does not fit the memory\n", program.c_str());
    return 2;
  }
  machine.Memory->Echo = stdout;
  host::CatchStopSignals();
  cpm::tRunResult r = machine.Run(max);
  if (!machine.Memory->Output.empty() && machine.Memory->Output.back() != '\n') std::printf("\n");
  if (int sig = host::StopSignal()) {
    std::fflush(stdout);
    std::fprintf(stderr, "cpmrun: stopped by signal %d (%s) after %llu instructions\n", sig, strsignal(sig),
                 (unsigned long long)r.Instructions);
    return 128 + sig;
  }
  std::printf("%llu instructions in %.3f s (%.1f M/s)%s\n", (unsigned long long)r.Instructions,
              r.Seconds, r.Seconds > 0 ? r.Instructions / r.Seconds / 1e6 : 0.0,
              r.Ended ? "" : ", stopped at the instruction limit");
  return r.Ended ? 0 : 1;
}
