// How each x86 core runs exactly one guest instruction for the single-instruction tests: the
// instruction with its prefixes, and any exception or interrupt entry it causes, nothing after.
// A core registers its own here for its kinds.
#include "SingleStepTests.h"
#include "x86/CPU_I8086.h"

namespace x86test {

namespace {

// Whether the instruction at CS:IP is a string instruction under a REP prefix.
bool IsRepeatedString(tX86BareComputer& B) {
  tX86Registers& r = B.CPU->Regs;
  uint32_t base = r.Seg[SEG_CS].Base;
  uint16_t ip = r.Get16(X86_EIP);
  bool rep = false;
  for (int k = 0; k < 15; k++) {
    uint32_t a = (base + uint16_t(ip + k)) & AddressMaskFor(B.Kind);
    uint8_t b = a < uint32_t(B.Machine->RAMSize) ? B.Machine->RAM[a] : 0xFF;
    switch (b) {
      case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
      case 0xF0:
        continue;
      case 0xF2: case 0xF3:
        rep = true;
        continue;
      default:
        return rep && ((b >= 0xA4 && b <= 0xA7) || (b >= 0xAA && b <= 0xAF) || (b >= 0x6C && b <= 0x6F));
    }
  }
  return false;
}

// The translating core: with chaining off, one entry is one instruction and a Run of budget 1
// runs one entry and delivers what it raised. A repeated string instruction moves EIP back
// onto itself while its count lasts, so it takes as many runs as that.
void StepTranslating(tX86BareComputer& B) {
  tX86CPURecord* cpu = B.CPU;
  tX86Registers& r = cpu->Regs;
  bool repeated = IsRepeatedString(B);
  uint16_t cs = r.Seg[SEG_CS].Selector;
  uint32_t ip = r.Get32(X86_EIP);
  for (int guard = 0; guard < 0x20000; guard++) {
    cpu->Run(cpu, 1);
    if (!repeated || r.Seg[SEG_CS].Selector != cs || r.Get32(X86_EIP) != ip) break;
  }
}

const tStepOne Translating = StepTranslating;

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
    case CPUKIND_X86_8086: case CPUKIND_X86_286: case CPUKIND_X86_386: case CPUKIND_X86_486:
    case CPUKIND_X86_P5:
      return &Translating;
    case CPUKIND_I8086_8086:
    case CPUKIND_I8086_286:
    case CPUKIND_I8086_386: return &kInterpretingStep;
    default: return nullptr;
  }
}

}  // namespace x86test
