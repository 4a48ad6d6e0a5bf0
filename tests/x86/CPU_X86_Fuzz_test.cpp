// A short seeded run of the x86 core's fuzzing harness: random instruction streams on every
// kind, chained and not, with state saves in the middle; every run ends, and the core's own
// code and tables stay as they were.
#include <gtest/gtest.h>

#include <random>

#include "../fuzz/X86CoreFuzz.h"
#include "../fuzz/X86ProtectedFuzz.h"

namespace {
// 300 seeded random inputs through the harness, with a set-up step of its own.
void SeededRun(uint32_t Seed, decltype(x86fuzz::tX86Fuzzer::Prepare) Prepare) {
  x86fuzz::tX86Fuzzer fuzzer;
  fuzzer.Prepare = Prepare;
  x86fuzz::tTally tally;
  std::mt19937 r(Seed);
  std::vector<uint8_t> input;
  for (int i = 0; i < 300; i++) {
    input.resize(48 + r() % 4000);
    for (uint8_t& b : input) b = uint8_t(r());
    ASSERT_TRUE(fuzzer.Run(input.data(), input.size(), tally)) << "input " << i;
  }
  EXPECT_EQ(tally.Inputs, 300u);
  EXPECT_GT(tally.Instructions + tally.Entries, 1000u);
}
}  // namespace

TEST(CPU_X86_Fuzz, RandomInstructionStreamsNeverBreakTheCore) { SeededRun(20251219, nullptr); }

TEST(CPU_X86_Fuzz, RandomTablesInProtectedModeNeverBreakTheCore) { SeededRun(20261219, x86fuzz::ProtectedTables); }

TEST(CPU_X86_Fuzz, InputsThatOnceFoundFaults) {
  // A segment of nothing but CS prefixes on the 8086 kind: its translation never ended.
  const std::vector<uint8_t> endlessPrefixes = {
      0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x05, 0x05, 0xFF, 0xFF,
      0x00, 0x31, 0xFF, 0x40, 0x68, 0x6F, 0x6F, 0x00, 0x05, 0x05, 0x05, 0x05, 0x7C, 0x7C, 0x7C, 0xFF, 0xFF,
      0xFF, 0x00, 0xFF, 0x40, 0x7F, 0x3A, 0x6F, 0x40, 0x66, 0x75, 0x6E, 0x35, 0x00, 0x12, 0x2E};
  x86fuzz::tX86Fuzzer fuzzer;
  x86fuzz::tTally tally;
  for (const auto& input : {endlessPrefixes}) EXPECT_TRUE(fuzzer.Run(input.data(), input.size(), tally));
  EXPECT_EQ(tally.Inputs, 1u);
}
