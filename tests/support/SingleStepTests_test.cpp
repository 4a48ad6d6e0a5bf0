// The single-instruction runner itself, checked with stand-in steppers that do by hand what one
// instruction does, so a core's failures are its own and never the runner's.
#include "SingleStepTests.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace x86test;

namespace {

// What NOP does: IP moves past its one byte.
const tStepOne kNop = [](tX86BareComputer& B) {
  // One step serves both suites, because the runner itself adds the further 1 for the HLT that
  // ends the 286 cases.
  B.CPU->Regs.Set16(X86_EIP, uint16_t(B.CPU->Regs.Get16(X86_EIP) + 1));
};
// Leaves IP one short of the expected value in either suite, so each NOP case must fail on ip.
const tStepOne kNothing = [](tX86BareComputer&) {};

// Kind picks the runner's rules and CPUKind the core of the bench; the two have to belong
// together.
struct Suite {
  const char* Folder;
  tSuite Kind;
  uint8_t CPUKind;
};

// Results go out through references because gtest's ASSERT macros need a function returning void.
// A failed ASSERT leaves only this function, and the caller goes on with the counts it had.
void RunFile(const Suite& S, const std::string& Base, const tStepOne& Step, int& Passed, int& Total,
             std::string* FirstDiff = nullptr) {
  std::string dir = testsupport::SharedTestData(std::string("x86/") + S.Folder);
  std::vector<tSingleStepCase> cases;
  std::string err;
  ASSERT_TRUE(ReadSingleStepFile(dir + "/" + Base + ".jsonl.gz", cases, err)) << err;
  tSingleStepMetadata meta;
  ASSERT_TRUE(meta.Load(dir + "/metadata.json", err)) << err;
  // One bench runs the whole file, so the runner's cleanup between cases is exercised as well.
  tX86BareComputer bench(S.CPUKind);
  Passed = 0;
  Total = int(cases.size());
  for (const tSingleStepCase& c : cases) {
    tCaseResult r = RunSingleStepCase(bench, Step, S.Kind, c, meta.FlagsMask(Base));
    Passed += r.Passed;
    // Only the first failing case is kept, enough to show what went wrong.
    if (!r.Passed && FirstDiff && FirstDiff->empty()) *FirstDiff = r.Differences;
  }
}

}  // namespace

TEST(SingleStepRunner, NopFilesPassWithANopAndFailWithoutOne) {
  SKIP_UNLESS_TESTDATA(data, "x86/8086/90.jsonl.gz");
  for (const Suite& s : {Suite{"8086", tSuite::I8086, CPUKIND_X86_8086},
                         Suite{"80286", tSuite::I80286, CPUKIND_X86_286}}) {
    SCOPED_TRACE(s.Folder);
    int passed = 0, total = 0;
    RunFile(s, "90", kNop, passed, total);
    // Without a fixed count, an empty file would pass the next check with 0 equal to 0.
    EXPECT_EQ(total, 100);
    EXPECT_EQ(passed, total);
    std::string diff;
    RunFile(s, "90", kNothing, passed, total, &diff);
    EXPECT_EQ(passed, 0);
    EXPECT_NE(diff.find("ip: want"), std::string::npos) << diff;
  }
}

TEST(SingleStepRunner, MasksOnlyTheUndefinedFlagsAndChecksMemory) {
  SKIP_UNLESS_TESTDATA(data, "x86/8086/metadata.json");
  tSingleStepMetadata meta;
  std::string err;
  ASSERT_TRUE(meta.Load(data, err)) << err;
  EXPECT_EQ(meta.FlagsMask("00"), 0xFFFF);       // ADD defines every flag it touches
  EXPECT_EQ(meta.FlagsMask("08"), 0xFFEF);       // OR leaves AF undefined
  // 63274 is F72Ah; the clear bits add up to 08D5h: 800h OF, 80h SF, 40h ZF, 10h AF, 4 PF and 1
  // CF.
  EXPECT_EQ(meta.FlagsMask("F6.6"), 63274);      // DIV: OF SF ZF AF PF CF
  EXPECT_EQ(meta.Status("F6.1"), "alias");
  EXPECT_EQ(meta.FlagsMask("no such file"), 0xFFFF);

  // One hand-made case: a byte store whose flags differ only in AF.
  tSingleStepCase c;
  for (int i = 0; i < SS_REGCOUNT; i++) c.Initial.Has[i] = true;
  // 1000h * 16 + 10h is 10010h, where InitialRAM below puts the NOP byte 90h.
  c.Initial.Value[SS_CS] = 0x1000;
  c.Initial.Value[SS_IP] = 0x0010;
  c.Initial.Value[SS_FLAGS] = 0xF002;
  c.Final.Has[SS_IP] = true;
  c.Final.Value[SS_IP] = 0x0011;
  c.Final.Has[SS_FLAGS] = true;
  c.Final.Value[SS_FLAGS] = 0xF012;
  c.InitialRAM = {{0x10010, 0x90}, {0x500, 0x11}};
  c.FinalRAM = {{0x500, 0x22}};
  tX86BareComputer bench(CPUKIND_X86_8086);
  // Builds a step that moves IP like a NOP and writes v straight into RAM, so the test picks right
  // or wrong results without a real core.
  auto store = [](uint8_t v) {
    return tStepOne([v](tX86BareComputer& B) {
      kNop(B);
      B.Machine->RAM[0x500] = v;
    });
  };
  // The step leaves the flags at F002h while F012h is wanted. The difference is 10h, the bit that
  // FFEFh masks out, so the case passes.
  EXPECT_TRUE(RunSingleStepCase(bench, store(0x22), tSuite::I8086, c, 0xFFEF).Passed);
  // The same step under a full mask must fail, which shows that the mask alone made the
  // difference.
  tCaseResult strict = RunSingleStepCase(bench, store(0x22), tSuite::I8086, c, 0xFFFF);
  EXPECT_FALSE(strict.Passed);
  EXPECT_NE(strict.Differences.find("flags: want F012, have F002"), std::string::npos);
  // The flags are masked again, so the wrong byte at 500h is what makes this case differ.
  tCaseResult wrongByte = RunSingleStepCase(bench, store(0x33), tSuite::I8086, c, 0xFFEF);
  EXPECT_NE(wrongByte.Differences.find("[000500]: want 22, have 33"), std::string::npos);
  // The runner puts back what a case set, so the next case starts from clean memory.
  EXPECT_EQ(bench.Machine->RAM[0x500], 0);
  EXPECT_EQ(bench.Machine->RAM[0x10010], 0);
}

TEST(SingleStepRunner, MalformedFilesAreRefused) {
  testsupport::TempDir dir;
  std::string err;
  std::vector<tSingleStepCase> cases;
  EXPECT_FALSE(ReadSingleStepFile(dir.file("absent.jsonl.gz"), cases, err));
  // Each line breaks a different rule: no initial and final state, no JSON at all, registers
  // missing, a value above FFFFh, and an address beyond the bare machine's RAM.
  for (const char* line : {
           "{\"name\":\"x\"}",
           "not json",
           "{\"initial\":{\"regs\":{\"ax\":1},\"ram\":[]},\"final\":{}}",  // registers missing
           "{\"initial\":{\"regs\":{\"ax\":70000,\"bx\":0,\"cx\":0,\"dx\":0,\"cs\":0,\"ss\":0,\"ds\":0,"
           "\"es\":0,\"sp\":0,\"bp\":0,\"si\":0,\"di\":0,\"ip\":0,\"flags\":0},\"ram\":[]},\"final\":{}}",
           "{\"initial\":{\"regs\":{\"ax\":0,\"bx\":0,\"cx\":0,\"dx\":0,\"cs\":0,\"ss\":0,\"ds\":0,"
           "\"es\":0,\"sp\":0,\"bp\":0,\"si\":0,\"di\":0,\"ip\":0,\"flags\":0},\"ram\":[[4294967295,1]]},"
           "\"final\":{}}",
       }) {
    SCOPED_TRACE(line);
    testsupport::WriteFileText(dir.file("bad.jsonl"), std::string(line) + "\n");
    cases.clear();
    EXPECT_FALSE(ReadSingleStepFile(dir.file("bad.jsonl"), cases, err));
  }
  // Only the known extension is cut off; the dot inside F6.7 belongs to the name and is needed for
  // the metadata lookup.
  EXPECT_EQ(SingleStepBaseName("/a/b/F6.7.jsonl.gz"), "F6.7");
}
