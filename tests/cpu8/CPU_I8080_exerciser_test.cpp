// The CP/M processor test programs, run in-process on the i8080 core through the computer's
// bus table (the same machine as build/bin/cpmrun).
#include <gtest/gtest.h>

#include "../cpmrun/CpmMachine.h"
#include "TestSupport.h"
#include "host/Files.h"

namespace {

struct tProgram {
  const char* File;
  const char* Pass;      // text that a passing run prints
  int PassGroups;        // how many "PASS!" lines a passing run prints (0: not counted)
  bool Direct = true;    // memory past the bus (the machine's shortcuts); false: all on the bus
};

class I8080Exerciser : public ::testing::TestWithParam<tProgram> {};

int CountOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST_P(I8080Exerciser, PassesOnTheI8080Core) {
  const tProgram& p = GetParam();
  SKIP_UNLESS_TESTDATA(path, std::string("i8080/") + p.File);
  std::vector<uint8_t> image;
  ASSERT_TRUE(host::ReadWholeFile(path, image, cpm::kMaxProgram));
  cpm::tCpmComputer machine;
  ASSERT_TRUE(machine.Load(image, CPUKIND_I8080, p.Direct));
  cpm::tRunResult r = machine.Run(10'000'000'000ull);
  const std::string& out = machine.Memory->Output;
  EXPECT_TRUE(r.Ended) << "the program did not end; it printed:\n" << out;
  EXPECT_NE(out.find(p.Pass), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  if (p.PassGroups) {
    EXPECT_EQ(CountOf(out, "PASS!"), p.PassGroups) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, I8080Exerciser,
                         ::testing::Values(tProgram{"TST8080.COM", "CPU IS OPERATIONAL", 0},
                                           tProgram{"8080PRE.COM", "8080 Preliminary tests complete", 0},
                                           tProgram{"8080EXM.COM", "Tests complete", 25},
                                           tProgram{"TST8080.COM", "CPU IS OPERATIONAL", 0, false},
                                           tProgram{"8080PRE.COM", "8080 Preliminary tests complete", 0, false}),
                         [](const auto& info) {
                           std::string n = info.param.File;
                           return n.substr(0, n.find('.')) + (info.param.Direct ? "" : "_Bus");
                         });

}  // namespace
