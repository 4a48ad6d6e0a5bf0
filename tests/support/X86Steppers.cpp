// How each x86 core runs exactly one guest instruction for the single-instruction tests: the
// instruction with its prefixes, and any exception or interrupt entry it causes, nothing after.
// A core registers its own here for its kinds.
#include "SingleStepTests.h"
#include "x86/CPU_I8086.h"

namespace x86test {

namespace {

// The interpreting core runs one step per Run: a repeat prefix and every element of a repeated
// string instruction are steps of their own, and the prefix state stays pending between them.
const tStepOne kInterpretingStep = [](tX86BareComputer& B) {
  auto* cpu = static_cast<CPU_I8086::tI8086CPURecord*>(B.CPU);
  do cpu->Run(cpu, 0);
  while (cpu->PrefixPending);
};

}  // namespace

const tStepOne* FindStepper(uint8_t Kind) {
  switch (Kind) {
    case CPUKIND_I8086_8086:
    case CPUKIND_I8086_286:
    case CPUKIND_I8086_386: return &kInterpretingStep;
    // The translating core (16-21) adds its own here.
    default: return nullptr;
  }
}

}  // namespace x86test
