// How each x86 core runs exactly one guest instruction for the single-instruction tests: the
// instruction with its prefixes, and any exception or interrupt entry it causes, nothing after.
// A core registers its own here for its kinds.
#include "SingleStepTests.h"

namespace x86test {

const tStepOne* FindStepper(uint8_t Kind) {
  switch (Kind) {
    // The interpreting core (kinds 2-4) and the translating core (16-21) add theirs here.
    default: return nullptr;
  }
}

}  // namespace x86test
