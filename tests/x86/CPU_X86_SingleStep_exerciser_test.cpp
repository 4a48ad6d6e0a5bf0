// The translating core against the single-instruction tests captured from a real 8086 (kind 16)
// and a real 286 (kind 18), one instruction a run with chaining off: at least 99.9 % of the
// cases of every opcode file pass, and each that fails is a listed divergence by design.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "SingleStepTests.h"
#include "TestSupport.h"

using namespace x86test;

namespace {

// "suite file hash": the cases allowed to fail.
std::set<std::string> Divergences(const std::string& Suite) {
  std::set<std::string> out;
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/tests/x86/CPU_X86_divergences.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    std::string suite, file, hash;
    w >> suite >> file >> hash;
    if (suite == Suite) out.insert(file + " " + hash);
  }
  return out;
}

void RunSuite(const char* Folder, tSuite Suite, uint8_t Kind) {
  std::string dir = testsupport::SharedTestData(std::string("x86/") + Folder);
  if (dir.empty()) GTEST_SKIP() << "test data 'x86/" << Folder << "' is absent (../shared)";
  std::string err;
  tSingleStepMetadata meta;
  ASSERT_TRUE(meta.Load(dir + "/metadata.json", err)) << err;
  const std::vector<std::string> files = SingleStepFilesIn(dir);
  ASSERT_FALSE(files.empty());
  std::set<std::string> allowed = Divergences(Folder), seen;

  tX86BareComputer bench(Kind);
  const tStepOne* step = FindStepper(Kind);
  ASSERT_NE(step, nullptr);
  long total = 0, passed = 0;
  std::string unexplained;
  for (const std::string& f : files) {
    std::vector<tSingleStepCase> cases;
    ASSERT_TRUE(ReadSingleStepFile(f, cases, err)) << err;
    std::string base = SingleStepBaseName(f);
    uint16_t mask = meta.FlagsMask(base);
    long ok = 0;
    for (const tSingleStepCase& c : cases) {
      tCaseResult r = RunSingleStepCase(bench, *step, Suite, c, mask);
      if (r.Passed) {
        ok++;
        continue;
      }
      std::string key = base + " " + c.Hash.substr(0, 12);
      if (allowed.count(key)) seen.insert(key);
      else unexplained += key + " " + c.Name + "\n" + r.Differences;
    }
    EXPECT_GE(ok * 1000, long(cases.size()) * 999) << base << ": " << ok << " of " << cases.size();
    total += long(cases.size());
    passed += ok;
  }
  std::printf("%s on kind %d: %ld of %ld cases passed in %zu files\n", Folder, Kind, passed, total, files.size());
  EXPECT_EQ(unexplained, "") << "failures that are not listed as divergences";
  for (const std::string& k : allowed) EXPECT_TRUE(seen.count(k)) << "a listed divergence that passes now: " << k;
}

}  // namespace

TEST(CPU_X86_SingleStep, The8086CasesOnKind16) { RunSuite("8086", tSuite::I8086, CPUKIND_X86_8086); }

TEST(CPU_X86_SingleStep, The286CasesOnKind18) { RunSuite("80286", tSuite::I80286, CPUKIND_X86_286); }
