// The interpreting core against the single-instruction tests captured from a real 8086 (kind 2)
// and a real 286 (kind 3): every case passes or matches a rule of the checked-in list of
// divergences by design (CPU_I8086_divergences.txt), and every rule still matches a case.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "SingleStepTests.h"
#include "TestSupport.h"

using namespace x86test;

namespace {

// One line of the divergence list: a suite folder, file patterns, a rule word with its arguments
// run on, then free text as the reason. A failing case is excused when a pattern fits its file and
// the rule word's condition holds.
struct tRule {
  std::string Suite;
  std::vector<std::string> Files;
  std::string Kind;  // the rule's name up to its argument
  std::vector<int> Args;
  std::string Why;
  // Counts the failures this rule was the first to explain; a count still at 0 after the suite
  // fails the test.
  int Matched = 0;
};

// Compares beginnings only, so "exception-6,13" counts as a rule word. The first such word ends
// the list of file patterns, so no pattern may begin like one.
bool IsRuleWord(const std::string& w) {
  for (const char* k : {"all", "bus-wrap", "count-32", "divide-error", "rep-prefix", "imm-not-10",
                        "register-form", "exception-", "reg-", "modrm-"})
    if (w.rfind(k, 0) == 0) return true;
  return false;
}

std::vector<tRule> LoadRules(const std::string& Path) {
  std::vector<tRule> rules;
  std::ifstream in(Path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    tRule r;
    words >> r.Suite;
    std::string w;
    while (words >> w && !IsRuleWord(w)) r.Files.push_back(w);
    size_t dash = w.find('-');
    r.Kind = w;
    // Only these three kinds carry arguments: "exception-6,13" becomes Kind "exception" with Args
    // 6 and 13. Other words keep their dash, as "count-32" does. The numbers are decimal, except
    // for modrm, where they are hexadecimal.
    if (w.rfind("exception-", 0) == 0 || w.rfind("reg-", 0) == 0 || w.rfind("modrm-", 0) == 0) {
      r.Kind = w.substr(0, dash);
      std::stringstream args(w.substr(dash + 1));
      std::string a;
      while (std::getline(args, a, ','))
        r.Args.push_back(int(std::stoul(a, nullptr, r.Kind == "modrm" ? 16 : 10)));
    }
    std::getline(words >> std::ws, r.Why);
    rules.push_back(r);
  }
  return rules;
}

bool FileMatches(const std::string& Pattern, const std::string& Base) {
  if (Pattern == "*" || Pattern == Base) return true;
  // "F6.*" compares the first three characters, so it takes "F6.4" but not a plain "F6".
  if (Pattern.size() == 4 && Pattern.compare(2, 2, ".*") == 0) return Base.compare(0, 3, Pattern.substr(0, 3)) == 0;
  // A range such as "70-7F" is inclusive and hexadecimal, and applies only to two-character names;
  // "F6.4" never falls in one.
  if (Pattern.size() == 5 && Pattern[2] == '-' && Base.size() == 2) {
    unsigned lo = std::stoul(Pattern.substr(0, 2), nullptr, 16), hi = std::stoul(Pattern.substr(3), nullptr, 16);
    unsigned b = std::stoul(Base, nullptr, 16);
    return b >= lo && b <= hi;
  }
  return false;
}

// The bytes of a case's instruction, with its prefixes counted.
struct tInstruction {
  bool RepPrefix = false;
  int Opcode = -1, Next = -1;  // Next: the ModRM or immediate byte
};

// Finds the instruction in the case's initial memory at CS:IP, wrapping each address. A byte the
// case doesn't list reads as -1, which is no prefix and so also ends the prefix loop.
tInstruction Decode(const tSingleStepCase& C, uint32_t Wrap) {
  auto at = [&](uint32_t a) {
    for (auto [addr, v] : C.InitialRAM)
      if (addr == (a & Wrap)) return int(v);
    return -1;
  };
  tInstruction d;
  uint32_t a = uint32_t(C.Initial.Value[SS_CS]) * 16 + C.Initial.Value[SS_IP];
  for (int b; (b = at(a)) == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3; a++)
    if (b == 0xF2 || b == 0xF3) d.RepPrefix = true;
  d.Opcode = at(a);
  d.Next = at(a + 1);
  return d;
}

struct tSuiteRun {
  const char* Folder;
  tSuite Suite;
  uint8_t Kind;
  uint32_t Wrap;
};

// Runs every case of one suite and gathers the failures no rule explains, so that one run reports
// them all. It must return void, because the skip and the fatal assertions return from it.
void RunSuite(const tSuiteRun& S) {
  std::string dir = testsupport::SharedTestData(std::string("x86/") + S.Folder);
  if (dir.empty()) GTEST_SKIP() << "test data 'x86/" << S.Folder << "' is absent (../shared)";
  std::vector<tRule> rules = LoadRules(std::string(QUORVANE_SOURCE_DIR) + "/tests/x86/CPU_I8086_divergences.txt");
  // Rules of the other suite would never match here and would fail the check on unmatched rules at
  // the end.
  rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const tRule& r) { return r.Suite != S.Folder; }),
              rules.end());
  ASSERT_FALSE(rules.empty());
  std::string err;
  tSingleStepMetadata meta;
  ASSERT_TRUE(meta.Load(dir + "/metadata.json", err)) << err;
  const std::vector<std::string> files = SingleStepFilesIn(dir);

  tX86BareComputer bench(S.Kind);
  const tStepOne* step = FindStepper(S.Kind);
  ASSERT_NE(step, nullptr);
  std::string unexplained, table;
  long total = 0, passed = 0, divergent = 0;
  for (const std::string& f : files) {
    std::vector<tSingleStepCase> cases;
    ASSERT_TRUE(ReadSingleStepFile(f, cases, err)) << err;
    std::string base = SingleStepBaseName(f);
    uint16_t mask = meta.FlagsMask(base);
    int ok = 0, diverged = 0;
    for (const tSingleStepCase& c : cases) {
      // Set again for every case, since trying a bus-wrap rule leaves the narrower mask behind.
      bench.Machine->BusAddressMask = 0xFFFFFFFF;
      tCaseResult r = RunSingleStepCase(bench, *step, S.Suite, c, mask);
      if (r.Passed) {
        ok++;
        continue;
      }
      tInstruction ins = Decode(c, S.Wrap);
      auto applies = [&](const tRule& rule) {
        if (std::none_of(rule.Files.begin(), rule.Files.end(), [&](auto& p) { return FileMatches(p, base); }))
          return false;
        const std::string& k = rule.Kind;
        auto inArgs = [&](int v) { return std::find(rule.Args.begin(), rule.Args.end(), v) != rule.Args.end(); };
        if (k == "all") return true;
        // Looks at CL alone: CX = 0120h gives 32 and applies, 011Fh gives 31 and doesn't.
        if (k == "count-32") return (c.Initial.Value[SS_CX] & 0xFF) >= 32;
        if (k == "rep-prefix") return ins.RepPrefix;
        if (k == "imm-not-10") return ins.Next != 10;
        if (k == "register-form") return ins.Next >= 0xC0;
        // The reg field is bits 3 to 5: F7h gives 6. The test for a negative value matters because
        // an absent byte, -1, would otherwise yield 7.
        if (k == "reg") return ins.Next >= 0 && inArgs((ins.Next >> 3) & 7);
        if (k == "modrm") return inArgs(ins.Next);
        if (k == "exception") return c.HasException && inArgs(c.ExceptionNumber);
        // An 8086 case shows the error by ending at 0000:0400, provided its final state lists CS;
        // a 286 case records exception 0 itself.
        if (k == "divide-error")
          return S.Suite == tSuite::I8086
                     ? c.Final.Has[SS_CS] && c.Final.Value[SS_CS] == 0 && c.Final.Value[SS_IP] == 0x400
                     : c.HasException && c.ExceptionNumber == 0;
        // Decided by experiment: the case runs again with addresses cut to 20 bits, and the rule
        // applies only if it then passes.
        if (k == "bus-wrap") {
          bench.Machine->BusAddressMask = 0xFFFFF;
          return RunSingleStepCase(bench, *step, S.Suite, c, mask).Passed;
        }
        return false;
      };
      // The first rule that applies takes the case, so the order of the list matters: a broad rule
      // placed above a narrow one can leave the narrow one with no matches.
      auto rule = std::find_if(rules.begin(), rules.end(), applies);
      if (rule != rules.end()) {
        rule->Matched++;
        diverged++;
      } else {
        unexplained += base + " " + c.Name + " " + c.Hash.substr(0, 12) + "\n" + r.Differences;
      }
    }
    total += long(cases.size());
    passed += ok;
    divergent += diverged;
    char line[96];
    std::snprintf(line, sizeof line, "%-5s %3d/%zu passed, %3d by design\n", base.c_str(), ok, cases.size(), diverged);
    table += line;
  }
  std::printf("%s on kind %d: %ld of %ld cases passed, %ld diverge by design, %zu files\n%s", S.Folder,
              S.Kind, passed, total, divergent, files.size(), table.c_str());
  for (const tRule& r : rules) std::printf("%5d cases: %s\n", r.Matched, r.Why.c_str());
  EXPECT_EQ(unexplained, "") << "failures that no divergence explains";
  for (const tRule& r : rules) EXPECT_GT(r.Matched, 0) << "a divergence no case shows: " << r.Why;
}

}  // namespace

// The 20-bit wrap serves only to find the instruction bytes: FFFF:0010 is 100000h, which wraps to
// 0. With the 24-bit wrap of the 286 suite it stays 100000h.
TEST(CPU_I8086_SingleStep, The8086CasesOnKind2) {
  RunSuite({"8086", tSuite::I8086, CPUKIND_I8086_8086, 0xFFFFF});
}

TEST(CPU_I8086_SingleStep, The286CasesOnKind3) {
  RunSuite({"80286", tSuite::I80286, CPUKIND_I8086_286, 0xFFFFFF});
}
