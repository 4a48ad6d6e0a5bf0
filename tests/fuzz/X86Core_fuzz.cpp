// Random instruction streams on the translating x86 core (see X86CoreFuzz.h). At exit it
// prints how many inputs ran and at least how many guest instructions they executed (and every
// 1000 inputs on the way).
#include <cstdio>
#include <cstdlib>

#include "fuzz/X86CoreFuzz.h"

namespace {

x86fuzz::tTally Tally;

void Report() {
  std::fprintf(stderr,
               "x86 fuzz: %llu inputs, %llu instructions one a block, %llu chained blocks, %llu translations, "
               "at least %llu guest instructions\n",
               (unsigned long long)Tally.Inputs, (unsigned long long)Tally.Instructions,
               (unsigned long long)Tally.Entries, (unsigned long long)Tally.Translations,
               (unsigned long long)(Tally.Instructions + Tally.ChainedTranslations));
}

struct tReportAtExit {
  ~tReportAtExit() { Report(); }
} AtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static x86fuzz::tX86Fuzzer* fuzzer = new x86fuzz::tX86Fuzzer();
  x86fuzz::FuzzOne(*fuzzer, Tally, Data, Size, Report);
  return 0;
}
