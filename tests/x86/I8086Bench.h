/*
 * Sets up a machine, its CPU record and its registers so that a test can place bytes, run the core
 * and read back the result. Code writes at the current CS:IP, so a test that moves either must do
 * so before calling it. Step then runs the core and returns the cycles it counted.
 */
#pragma once
// The interpreting core on the bare test machine, with code at 1000:0100, the stack at
// 2000:1000, DS 3000h and ES 4000h.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "X86Bare.h"
#include "x86/CPU_I8086.h"

namespace i8086test {

struct tBench {
  x86test::tX86BareComputer B;
  // C and R refer into B, so B must stay declared first: members are initialised in declaration
  // order.
  CPU_I8086::tI8086CPURecord& C;
  tX86Registers& R;

  explicit tBench(uint8_t Kind = CPUKIND_I8086_8086)
      : B(Kind), C(*static_cast<CPU_I8086::tI8086CPURecord*>(B.CPU)), R(C.Regs) {
    R.Seg[SEG_CS].Selector = 0x1000;
    R.Set16(X86_EIP, 0x0100);
    R.Seg[SEG_SS].Selector = 0x2000;
    R.Set16(X86_ESP, 0x1000);
    R.Seg[SEG_DS].Selector = 0x3000;
    R.Seg[SEG_ES].Selector = 0x4000;
  }

  static uint32_t Linear(uint16_t Seg, uint16_t Ofs) { return uint32_t(Seg) * 16 + Ofs; }
  void Poke(uint16_t Seg, uint16_t Ofs, std::initializer_list<uint8_t> Bytes) {
    uint32_t a = Linear(Seg, Ofs);
    for (uint8_t b : Bytes) B.Machine->RAM[a++] = b;
  }
  void Code(std::initializer_list<uint8_t> Bytes) { Poke(R.Seg[SEG_CS].Selector, IP(), Bytes); }
  uint8_t Peek8(uint16_t Seg, uint16_t Ofs) const { return B.Machine->RAM[Linear(Seg, Ofs)]; }
  uint16_t Peek16(uint16_t Seg, uint16_t Ofs) const {
    // The high byte's offset wraps within the segment: a word at FFFFh takes it from offset 0.
    // Poke instead runs on linearly.
    return uint16_t(Peek8(Seg, Ofs) | Peek8(Seg, uint16_t(Ofs + 1)) << 8);
  }
  // Points interrupt Vector at Seg:Ofs in the vector table.
  void Vector(uint8_t V, uint16_t Seg, uint16_t Ofs) {
    // Offset goes before segment, low bytes first. Vector 21h fills 84h to 87h.
    Poke(0, uint16_t(V * 4), {uint8_t(Ofs), uint8_t(Ofs >> 8), uint8_t(Seg), uint8_t(Seg >> 8)});
  }

  int32_t Step() {
    C.Run(&C, 0);
    return C.RunCycles;
  }
  uint16_t IP() const { return R.Get16(X86_EIP); }
  uint16_t CS() const { return R.Seg[SEG_CS].Selector; }
  uint16_t SP() const { return R.Get16(X86_ESP); }
  uint32_t Flags() const { return R.Get32(X86_EFLAGS); }
  void SetFlags(uint32_t F) { R.Set32(X86_EFLAGS, F); }
  uint16_t Reg16(int Slot) const { return R.Get16(Slot); }
};

}  // namespace i8086test
