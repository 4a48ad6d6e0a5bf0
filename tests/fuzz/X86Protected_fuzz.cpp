// Random instruction streams on the translating x86 core in protected mode with descriptor
// tables of chance (see X86ProtectedFuzz.h). At exit it prints the inputs run and the guest
// instructions executed (and every 1000 inputs on the way).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fuzz/X86ProtectedFuzz.h"

namespace {

x86fuzz::tTally Tally;

void Report() {
  std::fprintf(stderr,
               "x86 protected fuzz: %llu inputs, %llu instructions one a block, %llu chained blocks, %llu translations\n",
               (unsigned long long)Tally.Inputs, (unsigned long long)Tally.Instructions,
               (unsigned long long)Tally.Entries, (unsigned long long)Tally.Translations);
}

struct tReportAtExit {
  ~tReportAtExit() { Report(); }
} AtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static x86fuzz::tX86Fuzzer* fuzzer = [] {
    auto* f = new x86fuzz::tX86Fuzzer();
    f->Prepare = x86fuzz::ProtectedTables;
    // QUORVANE_FUZZ_BUDGET: the cycles of each run (3000 by default), for long runs by hand.
    if (const char* b = std::getenv("QUORVANE_FUZZ_BUDGET")) f->Budget = std::max(1000, std::atoi(b));
    return f;
  }();
  x86fuzz::FuzzOne(*fuzzer, Tally, Data, Size, Report);
  return 0;
}
