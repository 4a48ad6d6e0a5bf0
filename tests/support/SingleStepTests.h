#pragma once
// Single-instruction tests captured from real processors: one JSON object a line, gzip
// compressed, each with the registers and memory bytes before and after one instruction, and
// a metadata file naming the flags each opcode leaves undefined. This reads them and runs a
// case on any x86 core of ours through the bare machine.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "X86Bare.h"

namespace x86test {

// The registers of a case, in the files' order.
enum : int { SS_AX, SS_BX, SS_CX, SS_DX, SS_CS, SS_SS, SS_DS, SS_ES, SS_SP, SS_BP, SS_SI, SS_DI, SS_IP,
             SS_FLAGS, SS_REGCOUNT };
extern const char* const SingleStepRegNames[SS_REGCOUNT];

struct tSingleStepRegs {
  bool Has[SS_REGCOUNT] = {};
  uint16_t Value[SS_REGCOUNT] = {};
};

struct tSingleStepCase {
  std::string Name, Hash;
  tSingleStepRegs Initial, Final;
  std::vector<std::pair<uint32_t, uint8_t>> InitialRAM, FinalRAM;
  // Where the case took an exception, the linear address its flags word was pushed at.
  bool HasException = false;
  uint8_t ExceptionNumber = 0;
  uint32_t FlagAddress = 0;
};

// Reads a .jsonl.gz (or plain .jsonl) file. False with Error on any malformed line.
bool ReadSingleStepFile(const std::string& Path, std::vector<tSingleStepCase>& Cases,
                        std::string& Error);

// metadata.json: the undefined-flag mask and status of each opcode file.
class tSingleStepMetadata {
public:
  bool Load(const std::string& Path, std::string& Error);
  // File base name as "F6.7" or "27" (upper-case hex); FFFFh where nothing is undefined.
  uint16_t FlagsMask(const std::string& Base) const;
  std::string Status(const std::string& Base) const;

private:
  struct tEntry {
    uint16_t Mask = 0xFFFF;
    std::string Status;
  };
  std::map<std::string, tEntry> Entries;
};

// The two suites this project reads.
enum class tSuite { I8086, I80286 };

// Runs exactly one instruction on the core, with its prefixes and any exception or interrupt
// entry it causes, then returns. Each core registers its own for its kinds (X86Steppers.cpp).
using tStepOne = std::function<void(tX86BareComputer& Bench)>;
// nullptr when no stepper is registered for the kind.
const tStepOne* FindStepper(uint8_t Kind);
// The suite a kind is checked against: the 8086 suite for 8086 kinds, else the 286 suite.
tSuite SuiteFor(uint8_t Kind);

struct tCaseResult {
  bool Passed = false;
  std::string Differences;  // one "what: want X, have Y" per line
};

// Loads the case into the bench (re-initialising the core first), steps once and compares
// under FlagsMask. Bench must belong to the kind whose stepper is given.
tCaseResult RunSingleStepCase(tX86BareComputer& Bench, const tStepOne& Step, tSuite Suite,
                              const tSingleStepCase& Case, uint16_t FlagsMask);

// The base name of a test file ("F6.7" from ".../F6.7.jsonl.gz").
std::string SingleStepBaseName(const std::string& Path);

// The test files (.jsonl.gz or .jsonl) in a folder, sorted by name; empty when there are none.
std::vector<std::string> SingleStepFilesIn(const std::string& Folder);

}  // namespace x86test
