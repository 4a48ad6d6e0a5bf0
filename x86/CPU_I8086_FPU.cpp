// The coprocessor: every guest x87 instruction runs as the same instruction on the host's x87,
// between an FRSTOR of the guest's image and an FNSAVE back into it, in small stubs built by
// the assembler into the program's text (no memory is ever both writable and executable).
//
// The host never faults: the image is restored with every exception masked and no exception
// pending, and afterwards an exception the guest has unmasked counts as having ended the
// instruction, which then leaves the image (and memory) as they were.
#include "x86/CPU_I8086_Internal.h"

// One 8-byte stub per register form D8 C0 .. DF FF, and one per memory form D8 /0 .. DF /7
// with its operand at [RSI]; each is frstor (%rdi), the instruction, fnsave (%rdi), ret.
asm(R"(
        .pushsection .text
        .balign 16
        .globl qv_i8086_fpu_register_stubs
        .hidden qv_i8086_fpu_register_stubs
        .type qv_i8086_fpu_register_stubs, @function
qv_i8086_fpu_register_stubs:
        .irp op, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF
        .set qv_fpu_modrm, 0xC0
        .rept 64
        .balign 8
        frstor (%rdi)
        .byte \op, qv_fpu_modrm
        fnsave (%rdi)
        ret
        .set qv_fpu_modrm, qv_fpu_modrm + 1
        .endr
        .endr
        .size qv_i8086_fpu_register_stubs, . - qv_i8086_fpu_register_stubs

        .balign 16
        .globl qv_i8086_fpu_memory_stubs
        .hidden qv_i8086_fpu_memory_stubs
        .type qv_i8086_fpu_memory_stubs, @function
qv_i8086_fpu_memory_stubs:
        .irp op, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF
        .set qv_fpu_reg, 0
        .rept 8
        .balign 8
        frstor (%rdi)
        .byte \op, (qv_fpu_reg << 3) | 6
        fnsave (%rdi)
        ret
        .set qv_fpu_reg, qv_fpu_reg + 1
        .endr
        .endr
        .size qv_i8086_fpu_memory_stubs, . - qv_i8086_fpu_memory_stubs
        .popsection
)");

extern "C" void qv_i8086_fpu_register_stubs();
extern "C" void qv_i8086_fpu_memory_stubs();

namespace CPU_I8086 {

namespace {

using tStub = void (*)(uint8_t* Image, uint8_t* Operand);

tStub StubAt(void (*Base)(), unsigned Index) {
  return reinterpret_cast<tStub>(reinterpret_cast<uintptr_t>(Base) + Index * 8);
}

// FSAVE layout (32-bit): control word at 0, status word at 4.
constexpr int CW = 0, SW = 4;
constexpr uint16_t ExceptionBits = 0x3F, ErrorSummary = 0x80, Busy = 0x8000;

// What a guest form is to this core.
enum tForm : uint8_t { Nothing, NoEffect, Load, Store, ControlLoad, ControlStore, StatusStore };

struct tMemoryForm {
  tForm Form;
  uint8_t Bytes;
};

// By opcode D8h-DFh and reg field.
constexpr tMemoryForm MemoryForms[8][8] = {
    {{Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}},
    {{Load, 4}, {NoEffect, 0}, {Store, 4}, {Store, 4}, {NoEffect, 0}, {ControlLoad, 2},
     {NoEffect, 0}, {ControlStore, 2}},
    {{Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}, {Load, 4}},
    {{Load, 4}, {Nothing, 0}, {Store, 4}, {Store, 4}, {Nothing, 0}, {Load, 10}, {Nothing, 0},
     {Store, 10}},
    {{Load, 8}, {Load, 8}, {Load, 8}, {Load, 8}, {Load, 8}, {Load, 8}, {Load, 8}, {Load, 8}},
    {{Load, 8}, {Nothing, 0}, {Store, 8}, {Store, 8}, {NoEffect, 0}, {Nothing, 0}, {NoEffect, 0},
     {StatusStore, 2}},
    {{Load, 2}, {Load, 2}, {Load, 2}, {Load, 2}, {Load, 2}, {Load, 2}, {Load, 2}, {Load, 2}},
    {{Load, 2}, {Nothing, 0}, {Store, 2}, {Store, 2}, {Load, 10}, {Load, 8}, {Store, 10},
     {Store, 8}},
};

// The host encoding that does what a guest register form does, or 0 for none (no operation).
// The undocumented aliases run as the instructions they alias, so that no host ever sees an
// encoding its manual leaves reserved.
uint16_t RegisterForm(uint8_t Op, uint8_t ModRM) {
  uint8_t reg = (ModRM >> 3) & 7, i = ModRM & 7;
  auto enc = [](uint8_t a, uint8_t b) { return uint16_t(a << 8 | b); };
  switch (Op) {
    case 0xD8: return enc(0xD8, ModRM);
    case 0xD9:
      switch (reg) {
        case 0: case 1: case 6: case 7: return enc(0xD9, ModRM);
        case 3: return enc(0xDD, uint8_t(0xD8 + i));  // FSTP ST(i)
        case 4: return (i == 0 || i == 1 || i == 4 || i == 5) ? enc(0xD9, ModRM) : 0;
        case 5: return i != 7 ? enc(0xD9, ModRM) : 0;
        default: return 0;
      }
    case 0xDA: return ModRM == 0xE9 ? enc(0xDA, 0xE9) : 0;
    case 0xDB: return (ModRM == 0xE2 || ModRM == 0xE3) ? enc(0xDB, ModRM) : 0;
    case 0xDC:
      if (reg == 2 || reg == 3) return enc(0xD8, ModRM);  // FCOM, FCOMP ST(i)
      return enc(0xDC, ModRM);
    case 0xDD:
      if (reg == 1) return enc(0xD9, uint8_t(0xC8 + i));  // FXCH ST(i)
      return reg < 6 ? enc(0xDD, ModRM) : 0;
    case 0xDE:
      if (reg == 2) return enc(0xD8, uint8_t(0xD8 + i));  // FCOMP ST(i)
      if (reg == 3) return enc(0xDE, 0xD9);              // FCOMPP whatever i
      return enc(0xDE, ModRM);
    default: return 0;  // DFh: FNSTSW AX is served from the image
  }
}

// Runs a stub on a copy of the image made safe; keeps the result unless the guest's control
// word unmasks an exception it leaves flagged. The guest's control word stays, except for the
// instructions that load one (LoadsCW), whose result is the host's.
bool RunStub(tRec* c, tStub Stub, uint8_t* Operand, bool LoadsCW = false) {
  uint8_t image[108];
  std::memcpy(image, c->FPUImage, sizeof image);
  uint16_t cw = Ld16(image + CW);
  St16(image + CW, uint16_t(cw | ExceptionBits));
  St16(image + SW, uint16_t(Ld16(image + SW) & ~(ErrorSummary | Busy)));
  Stub(image, Operand);
  if (LoadsCW) cw = Ld16(image + CW);
  if (Ld16(image + SW) & ExceptionBits & ~cw) return false;
  St16(image + CW, cw);
  std::memcpy(c->FPUImage, image, sizeof image);
  return true;
}

void ReadOperand(tRec* c, uint8_t* b, uint8_t Bytes) {
  switch (Bytes) {
    case 2: St16(b, ReadOperandWord(c)); break;
    case 4: St32(b, ReadOperandDword(c)); break;
    case 8: ReadOperandQword(c, b); break;
    default: ReadOperandTbyte(c, b); break;
  }
}
void WriteOperand(tRec* c, const uint8_t* b, uint8_t Bytes) {
  switch (Bytes) {
    case 2: WriteOperandWord(c, Ld16(b)); break;
    case 4: WriteOperandDword(c, Ld32(b)); break;
    case 8: WriteOperandQword(c, b); break;
    default: WriteOperandTbyte(c, b); break;
  }
}

void MemoryForm(tRec* c, uint8_t Op, uint8_t ModRM) {
  uint8_t reg = (ModRM >> 3) & 7;
  const tMemoryForm& m = MemoryForms[Op - 0xD8][reg];
  if (m.Form == Nothing) return;
  tModRM operands;
  DecodeModRMOperands(c, Op, ModRM, 1, 0xFF, operands);
  uint8_t buffer[10] = {};
  tStub stub = StubAt(qv_i8086_fpu_memory_stubs, unsigned(Op - 0xD8) * 8 + reg);
  switch (m.Form) {
    case Load:
    case ControlLoad:
      ReadOperand(c, buffer, m.Bytes);
      RunStub(c, stub, buffer, m.Form == ControlLoad);
      break;
    case Store:
      if (RunStub(c, stub, buffer)) WriteOperand(c, buffer, m.Bytes);
      break;
    case ControlStore: WriteOperandWord(c, Ld16(c->FPUImage + CW)); break;
    case StatusStore: WriteOperandWord(c, Ld16(c->FPUImage + SW)); break;
    default: break;  // decoded, no effect
  }
}

void RegisterFormOf(tRec* c, uint8_t Op, uint8_t ModRM) {
  if (Op == 0xDF && ModRM == 0xE0) {
    W16(c, rAX, Ld16(c->FPUImage + SW));  // FNSTSW AX
    return;
  }
  uint16_t host = RegisterForm(Op, ModRM);
  if (!host) return;
  unsigned index = unsigned((host >> 8) - 0xD8) * 64 + ((host & 0xFF) - 0xC0);
  RunStub(c, StubAt(qv_i8086_fpu_register_stubs, index), nullptr, host == 0xDBE3);  // FNINIT
}

}  // namespace

// Without a coprocessor the 8086 treats ESC as an instruction that reads its operand for a
// coprocessor that is not there, and WAIT as waiting for nothing.
void TrapCoprocessor(tCPURecord* CPU, uint8_t Opcode) {
  tRec* c = Rec(CPU);
  if (Opcode >= 0xD8 && Opcode <= 0xDF) {
    uint8_t modrm = Fetch8(c);
    tModRM m;
    DecodeModRMOperands(c, Opcode, modrm, 1, 0xFF, m);
    if (m.IsMemory) ReadOperandWord(c);
  }
  c->RunCycles = 4;
}

void ExecFPU(tCPURecord* CPU, uint8_t Opcode) {
  tRec* c = Rec(CPU);
  if (Opcode >= 0xD8 && Opcode <= 0xDF) {
    uint8_t modrm = Fetch8(c);
    if (modrm < 0xC0) MemoryForm(c, Opcode, modrm);
    else RegisterFormOf(c, Opcode, modrm);
  }
  c->RunCycles = 5;
}

}  // namespace CPU_I8086
