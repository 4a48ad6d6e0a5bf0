/*
 * Interprets the Z80 one step at a time on a single global record, and saves and restores that
 * record as a state block. Run either enters one acknowledged interrupt or fetches an opcode and
 * jumps through a 256-entry table to that opcode's own handler, which moves PC past any operands,
 * does the work and books the T-states. The prefix bytes CB, DD, ED and FD pass on to their own
 * routines. SelectCPU has to come first to fill the record's slots, then the caller wires in the
 * machine's shortcuts, then Init sets the registers.
 */
#include "cpu8/CPU_Z80.h"

#include <array>
#include <cstring>
#include <utility>

#include "cpu8/Z80_Ops.h"
#include "host/Strings.h"

namespace CPU_Z80 {

const uint8_t StateSignature[16] = {0x4A, 0x3B, 0x28, 0x1B, 0xF9, 0x56, 0x43, 0x81,
                                    0xB6, 0x8B, 0x2A, 0x81, 0xBE, 0x1B, 0x6F, 0x86};

namespace {

// The state routines accept only this record, while Run, Init and the word routines work on
// whichever record they are given.
tZ80CPURecord Record;

// Main table helpers, one instance per opcode --------------------------------------------

// 40h-7Fh: LD r,r' with (HL) as operand 6, and HALT in the place of LD (HL),(HL).
template <int D, int S>
inline int OpLd(tZ80CPURecord* c) {
  if constexpr (D == 6 && S == 6) {
    // PC was already moved past the opcode, so this takes it back and each later step fetches the
    // same HALT again, at 4 cycles a time. AcceptInterrupt looks for the 76h at PC to get out.
    c->PC--;  // stays on itself until an interrupt steps past it
    return 4;
  } else if constexpr (D == 6) {
    Wr(c, c->HL.W, R8<S>(c));
    return 7;
  } else if constexpr (S == 6) {
    // The read is finished before the register changes, so LD H,(HL) and LD L,(HL) still use the
    // old HL as their address.
    R8<D>(c) = Rd(c, c->HL.W);
    return 7;
  } else {
    R8<D>(c) = R8<S>(c);
    return 4;
  }
}

// 80h-BFh: the ALU group on r or (HL).
template <int Op, int S>
inline int OpAlu(tZ80CPURecord* c) {
  if constexpr (S == 6) {
    Alu<Op>(c, Rd(c, c->HL.W));
    return 7;
  } else {
    Alu<Op>(c, R8<S>(c));
    return 4;
  }
}

// INC r, DEC r, LD r,n for r at bits 3-5 (6 is (HL)).
template <int N>
inline int OpInc(tZ80CPURecord* c) {
  if constexpr (N == 6) {
    // One read and then one write at the same address; HL itself stays as it is.
    Wr(c, c->HL.W, Inc8(c, Rd(c, c->HL.W)));
    return 11;
  } else {
    R8<N>(c) = Inc8(c, R8<N>(c));
    return 4;
  }
}
template <int N>
inline int OpDec(tZ80CPURecord* c) {
  if constexpr (N == 6) {
    Wr(c, c->HL.W, Dec8(c, Rd(c, c->HL.W)));
    return 11;
  } else {
    R8<N>(c) = Dec8(c, R8<N>(c));
    return 4;
  }
}
template <int N>
inline int OpLdN(tZ80CPURecord* c) {
  // The operand is fetched before the branch on N, so PC ends behind it for both forms.
  uint8_t n = Fetch(c);
  if constexpr (N == 6) {
    Wr(c, c->HL.W, n);
    return 10;
  } else {
    R8<N>(c) = n;
    return 7;
  }
}

template <int CC>
inline int OpJr(tZ80CPURecord* c) {
  // Fetched even when the jump is not taken, because PC must pass the byte. The distance counts
  // from the next instruction: a jump at 0100h with FEh has PC at 0102h here, and adding -2 leads
  // back to 0100h.
  int8_t d = int8_t(Fetch(c));
  if (!Cond<CC>(c->F)) return 7;
  c->PC = uint16_t(c->PC + d);
  return 12;
}
template <int CC>
inline int OpJp(tZ80CPURecord* c) {
  // An untaken jump steps over the two target bytes without reading them, yet costs the same 10
  // cycles as a taken one.
  if (Cond<CC>(c->F)) c->PC = FetchW(c);
  else c->PC = uint16_t(c->PC + 2);
  return 10;
}
inline int DoCall(tZ80CPURecord* c) {
  // The return address goes out before the target is fetched, as the chip does it.
  Push(c, uint16_t(c->PC + 2));
  // FetchW moves PC itself, but the assignment replaces that with the target. For a CALL at 0100h
  // the address pushed just before was 0103h.
  c->PC = FetchW(c);
  return 17;
}
template <int CC>
inline int OpCall(tZ80CPURecord* c) {
  if (Cond<CC>(c->F)) return DoCall(c);
  c->PC = uint16_t(c->PC + 2);
  return 10;
}
template <int CC>
inline int OpRet(tZ80CPURecord* c) {
  // The condition test makes a taken return cost 11, one more than the plain RET (C9h), which does
  // not come through here.
  if (!Cond<CC>(c->F)) return 5;
  c->PC = Pop(c);
  return 11;
}
inline int OpRst(tZ80CPURecord* c, uint16_t p) {
  // RST is a single byte, so PC already is the return address.
  Push(c, c->PC);
  c->PC = p;
  return 11;
}

// One interrupt entry for an acknowledged request.
[[gnu::noinline, gnu::cold]] void AcceptInterrupt(tZ80CPURecord* c, int32_t address) {
  // Both flags go off, so the service routine is not interrupted in turn until the guest enables
  // interrupts again.
  c->IFF1 = 0;
  c->IFF2 = 0;
  if (Rd(c, c->PC) == 0x76) c->PC++;  // return behind a HALT
  Push(c, c->PC);
  switch (c->IM) {
    case 1:
      c->PC = 0x0038;
      c->RunCycles = 13;
      break;
    case 2:
      c->PC = RdW(c, uint16_t(c->I << 8 | (address & 0xFF)));
      c->RunCycles = 19;
      break;
    default:
      // Mode 0 goes straight to the CALL target the controller would have put on the bus.
      c->PC = uint16_t(address);
      c->RunCycles = 19;
      break;
  }
  // The entry is a whole step of its own; the first instruction of the service routine runs in the
  // next Run.
  c->TotalCycles += c->RunCycles;
}

// Z80_X8 holds the first argument and counts the second from 0 to 7; Z80_R_CASES does the reverse.
#define Z80_X8(M, a) M(a, 0) M(a, 1) M(a, 2) M(a, 3) M(a, 4) M(a, 5) M(a, 6) M(a, 7)
// The opcode is put together from its bit fields: d = 1 and s = 6 give 4Eh, LD C,(HL).
#define Z80_LD_CASE(d, s) \
  case 0x40 + (d) * 8 + (s): cyc = OpLd<d, s>(c); break;
// The operation number is bits 3-5 of the opcode, in the same order as the immediate forms C6h to
// FEh further down: o = 7 and s = 0 give B8h, CP B.
#define Z80_ALU_CASE(o, s) \
  case 0x80 + (o) * 8 + (s): cyc = OpAlu<o, s>(c); break;
#define Z80_R_CASES(M, x) M(0, x) M(1, x) M(2, x) M(3, x) M(4, x) M(5, x) M(6, x) M(7, x)
// These three columns lie 8 apart, one row per register. The second parameter only fits the call
// made by Z80_R_CASES.
#define Z80_INCDEC_CASE(n, unused)                      \
  case 0x04 + (n) * 8: cyc = OpInc<n>(c); break;  \
  case 0x05 + (n) * 8: cyc = OpDec<n>(c); break;  \
  case 0x06 + (n) * 8: cyc = OpLdN<n>(c); break;
// The last line is not conditional: RST shares the row layout, and its target is the row times 8,
// so FFh (row 7) calls 0038h.
#define Z80_COND_CASE(cc, unused)                          \
  case 0xC0 + (cc) * 8: cyc = OpRet<cc>(c); break;   \
  case 0xC2 + (cc) * 8: cyc = OpJp<cc>(c); break;    \
  case 0xC4 + (cc) * 8: cyc = OpCall<cc>(c); break;  \
  case 0xC7 + (cc) * 8: cyc = OpRst(c, (cc) * 8); break;

// One handler per opcode of the main table: the switch folds to the single case of OP, so
// each handler is its own small function and saves only the registers it needs.
template <int OP>
void Execute(tZ80CPURecord* c) {
  // Every case has to set this, since it is booked after the switch. PC already points behind the
  // opcode on entry.
  int cyc;
  switch (OP) {
    case 0x00: cyc = 4; break;
    case 0x01: c->BC.W = FetchW(c); cyc = 10; break;
    case 0x11: c->DE.W = FetchW(c); cyc = 10; break;
    case 0x21: c->HL.W = FetchW(c); cyc = 10; break;
    case 0x31: c->SP = FetchW(c); cyc = 10; break;
    case 0x02: Wr(c, c->BC.W, c->A); cyc = 7; break;
    case 0x12: Wr(c, c->DE.W, c->A); cyc = 7; break;
    case 0x0A: c->A = Rd(c, c->BC.W); cyc = 7; break;
    case 0x1A: c->A = Rd(c, c->DE.W); cyc = 7; break;
    case 0x22: WrW(c, FetchW(c), c->HL.W); cyc = 16; break;
    case 0x2A: c->HL.W = RdW(c, FetchW(c)); cyc = 16; break;
    case 0x32: Wr(c, FetchW(c), c->A); cyc = 13; break;
    case 0x3A: c->A = Rd(c, FetchW(c)); cyc = 13; break;
    case 0x03: c->BC.W++; cyc = 6; break;
    case 0x13: c->DE.W++; cyc = 6; break;
    case 0x23: c->HL.W++; cyc = 6; break;
    case 0x33: c->SP++; cyc = 6; break;
    case 0x0B: c->BC.W--; cyc = 6; break;
    case 0x1B: c->DE.W--; cyc = 6; break;
    case 0x2B: c->HL.W--; cyc = 6; break;
    case 0x3B: c->SP--; cyc = 6; break;
    case 0x09: c->HL.W = AddW(c, c->HL.W, c->BC.W); cyc = 11; break;
    case 0x19: c->HL.W = AddW(c, c->HL.W, c->DE.W); cyc = 11; break;
    case 0x29: c->HL.W = AddW(c, c->HL.W, c->HL.W); cyc = 11; break;
    case 0x39: c->HL.W = AddW(c, c->HL.W, c->SP); cyc = 11; break;
    Z80_R_CASES(Z80_INCDEC_CASE, 0)
    case 0x07: {
      // The old A is kept because the flags need the bit that is rotated out: 81h becomes 03h with
      // carry set. S, Z and P/V survive, while H and N are cleared.
      uint8_t a = c->A;
      c->A = uint8_t(a << 1 | a >> 7);
      c->F = uint8_t((c->F & (FlagS | FlagZ | FlagPV)) | (a >> 7));
      cyc = 4;
      break;
    }
    case 0x0F: {
      uint8_t a = c->A;
      c->A = uint8_t(a >> 1 | a << 7);
      c->F = uint8_t((c->F & (FlagS | FlagZ | FlagPV)) | (a & 1));
      cyc = 4;
      break;
    }
    case 0x17: {
      uint8_t a = c->A;
      // The carry goes in at bit 0 and the old bit 7 becomes the new carry, so A has to be worked
      // out before F is overwritten: 80h with carry set gives 01h and carry set.
      c->A = uint8_t(a << 1 | (c->F & FlagC));
      c->F = uint8_t((c->F & (FlagS | FlagZ | FlagPV)) | (a >> 7));
      cyc = 4;
      break;
    }
    case 0x1F: {
      uint8_t a = c->A;
      // The mirror image: the old carry moves up to bit 7 and bit 0 drops into the carry, so 01h
      // with carry clear gives 00h and carry set.
      c->A = uint8_t(a >> 1 | (c->F & FlagC) << 7);
      c->F = uint8_t((c->F & (FlagS | FlagZ | FlagPV)) | (a & 1));
      cyc = 4;
      break;
    }
    case 0x08: {
      uint8_t t = c->A; c->A = c->AltA; c->AltA = t;
      t = c->F; c->F = c->AltF; c->AltF = t;
      cyc = 4;
      break;
    }
    case 0x10: {
      int8_t d = int8_t(Fetch(c));
      // B[1] is the B register. It is decremented before the test, so a loop entered with B = 0
      // runs 256 times. The flags are left alone.
      if (--c->BC.B[1]) {
        c->PC = uint16_t(c->PC + d);
        cyc = 13;
      } else {
        cyc = 8;
      }
      break;
    }
    case 0x18: {
      int8_t d = int8_t(Fetch(c));
      c->PC = uint16_t(c->PC + d);
      cyc = 12;
      break;
    }
    case 0x20: cyc = OpJr<0>(c); break;
    case 0x28: cyc = OpJr<1>(c); break;
    case 0x30: cyc = OpJr<2>(c); break;
    case 0x38: cyc = OpJr<3>(c); break;
    case 0x27: {
      // The index is A in bits 0-7, carry in bit 8, H in bit 9 and N in bit 10; A = 0Fh with H and
      // N set looks up 60Fh. An entry holds the adjusted A in its high byte and the new F in its
      // low byte.
      uint16_t e = FT.Daa[c->A | (c->F & FlagC) << 8 | (c->F & FlagH) << 5 | (c->F & FlagN) << 9];
      c->A = uint8_t(e >> 8);
      c->F = uint8_t(e);
      cyc = 4;
      break;
    }
    case 0x2F:
      c->A = uint8_t(~c->A);
      c->F = uint8_t(c->F | FlagH | FlagN);
      cyc = 4;
      break;
    case 0x37:
      c->F = uint8_t((c->F & (FlagS | FlagZ | Flag5 | Flag3 | FlagPV)) | FlagC);
      cyc = 4;
      break;
    case 0x3F:
      // The old carry moves into H (bit 0 shifted to bit 4) and the carry itself is flipped; N is
      // cleared.
      c->F = uint8_t((c->F & (FlagS | FlagZ | FlagPV)) | (c->F & FlagC) << 4 | ((c->F & FlagC) ^ FlagC));
      cyc = 4;
      break;
    Z80_X8(Z80_LD_CASE, 0)
    Z80_X8(Z80_LD_CASE, 1)
    Z80_X8(Z80_LD_CASE, 2)
    Z80_X8(Z80_LD_CASE, 3)
    Z80_X8(Z80_LD_CASE, 4)
    Z80_X8(Z80_LD_CASE, 5)
    Z80_X8(Z80_LD_CASE, 6)
    Z80_X8(Z80_LD_CASE, 7)
    Z80_X8(Z80_ALU_CASE, 0)
    Z80_X8(Z80_ALU_CASE, 1)
    Z80_X8(Z80_ALU_CASE, 2)
    Z80_X8(Z80_ALU_CASE, 3)
    Z80_X8(Z80_ALU_CASE, 4)
    Z80_X8(Z80_ALU_CASE, 5)
    Z80_X8(Z80_ALU_CASE, 6)
    Z80_X8(Z80_ALU_CASE, 7)
    Z80_R_CASES(Z80_COND_CASE, 0)
    case 0xC1: c->BC.W = Pop(c); cyc = 10; break;
    case 0xD1: c->DE.W = Pop(c); cyc = 10; break;
    case 0xE1: c->HL.W = Pop(c); cyc = 10; break;
    case 0xF1: {
      uint16_t v = Pop(c);
      c->A = uint8_t(v >> 8);
      c->F = uint8_t(v);
      cyc = 10;
      break;
    }
    case 0xC5: Push(c, c->BC.W); cyc = 11; break;
    case 0xD5: Push(c, c->DE.W); cyc = 11; break;
    case 0xE5: Push(c, c->HL.W); cyc = 11; break;
    case 0xF5: Push(c, uint16_t(c->A << 8 | c->F)); cyc = 11; break;
    case 0xC3: c->PC = FetchW(c); cyc = 10; break;
    case 0xC9: c->PC = Pop(c); cyc = 10; break;
    case 0xCD: cyc = DoCall(c); break;
    case 0xC6: Alu<0>(c, Fetch(c)); cyc = 7; break;
    case 0xCE: Alu<1>(c, Fetch(c)); cyc = 7; break;
    case 0xD6: Alu<2>(c, Fetch(c)); cyc = 7; break;
    case 0xDE: Alu<3>(c, Fetch(c)); cyc = 7; break;
    case 0xE6: Alu<4>(c, Fetch(c)); cyc = 7; break;
    case 0xEE: Alu<5>(c, Fetch(c)); cyc = 7; break;
    case 0xF6: Alu<6>(c, Fetch(c)); cyc = 7; break;
    case 0xFE: Alu<7>(c, Fetch(c)); cyc = 7; break;
    case 0xD3: {
      uint8_t n = Fetch(c);
      // A also drives the upper half of the port address: A = 12h and n = 34h write 12h to port
      // 1234h.
      Out(c, uint16_t(c->A << 8 | n), c->A);
      cyc = 11;
      break;
    }
    case 0xDB: {
      uint8_t n = Fetch(c);
      // The port is formed from the old A before the byte read replaces it.
      c->A = In(c, uint16_t(c->A << 8 | n));
      cyc = 11;
      break;
    }
    case 0xD9: {
      uint16_t t = c->BC.W; c->BC.W = c->AltBC; c->AltBC = t;
      t = c->DE.W; c->DE.W = c->AltDE; c->AltDE = t;
      t = c->HL.W; c->HL.W = c->AltHL; c->AltHL = t;
      cyc = 4;
      break;
    }
    case 0xE3: {
      // HL is saved first because the read overwrites it. SP does not move; only the word it
      // points to is exchanged.
      uint16_t old = c->HL.W;
      c->HL.W = RdW(c, c->SP);
      WrW(c, c->SP, old);
      cyc = 19;
      break;
    }
    // Despite the usual notation JP (HL), no memory is read: HL itself is the target.
    case 0xE9: c->PC = c->HL.W; cyc = 4; break;
    case 0xEB: {
      uint16_t t = c->DE.W; c->DE.W = c->HL.W; c->HL.W = t;
      cyc = 4;
      break;
    }
    case 0xF9: c->SP = c->HL.W; cyc = 6; break;
    case 0xF3: c->IFF1 = 0; c->IFF2 = 0; cyc = 4; break;
    case 0xFB:
      c->IFF1 = 0xFF;
      c->IFF2 = 0xFF;
      // Run counts this down 3, 2, 1, 0 over the next three steps, each of which executes
      // normally; the fourth step is the first that may take an interrupt.
      c->EIDelay = 3;
      cyc = 4;
      break;
    case 0xCB: cyc = ExecPrefixCB(c); break;
    // DD and FD share one routine and differ only in the index register handed to it.
    case 0xDD: cyc = ExecPrefixDDFD(c, c->IX); break;
    case 0xFD: cyc = ExecPrefixDDFD(c, c->IY); break;
    case 0xED: cyc = ExecPrefixED(c); break;
    default: __builtin_unreachable();  // all 256 bytes have their case
  }
  c->RunCycles = cyc;
  c->TotalCycles += cyc;
}

using tHandler = void (*)(tZ80CPURecord*);

template <int... OPS>
constexpr std::array<tHandler, 256> MakeHandlers(std::integer_sequence<int, OPS...>) {
  // The pack expands in order, so entry n is Execute<n>, and a fetched byte can index the table
  // without a range check.
  return {&Execute<OPS>...};
}
constexpr std::array<tHandler, 256> Handlers = MakeHandlers(std::make_integer_sequence<int, 256>{});

inline void ExecuteNext(tZ80CPURecord* c) {
  uint8_t op = Fetch(c);
  // Bumped ahead of the handler, so an instruction that loads R has its value stand.
  BumpR(c);
  Handlers[op](c);
}

// Out of line, so that the usual step keeps no frame across the acknowledge call.
[[gnu::noinline]] void AcknowledgeOrExecute(tZ80CPURecord* c) {
  int32_t address = Bus8::Acknowledge(c);
  // Zero is a valid address, and only -1 means that nothing was acknowledged. The step then
  // executes an instruction as usual.
  if (address >= 0) return AcceptInterrupt(c, address);
  ExecuteNext(c);
}

}  // namespace

void Run(tCPURecord* CPU, int32_t /*Budget*/) {
  tZ80CPURecord* c = static_cast<tZ80CPURecord*>(CPU);
  // IFF1 is tested first, so the countdown after an EI only advances while interrupts are enabled.
  // The budget is ignored: a call is always one step.
  if (c->IFF1 && Bus8::MayTakeInterrupt(c, c->EIDelay)) return AcknowledgeOrExecute(c);
  ExecuteNext(c);
}

void Init(tCPURecord* CPU) {
  if (!CPU) return;
  FreeCache();
  tZ80CPURecord* c = static_cast<tZ80CPURecord*>(CPU);
  // Assigning through the base class resets only the registers; the slots, bus and shortcuts in
  // the common head keep their wiring.
  static_cast<tZ80Registers&>(*c) = tZ80Registers{};
  c->TotalCycles = 0;
  c->RunCycles = 0;
  c->IntrPending = 0xFF;
}

void ReadWord(tCPURecord* CPU, uint16_t Address, uint16_t& Value) {
  Value = RdW(static_cast<tZ80CPURecord*>(CPU), Address);
}
void WriteWord(tCPURecord* CPU, uint16_t Address, uint16_t Value) {
  WrW(static_cast<tZ80CPURecord*>(CPU), Address, Value);
}
void FetchWord(tCPURecord* CPU, uint16_t Address, uint16_t& Value) {
  tZ80CPURecord* c = static_cast<tZ80CPURecord*>(CPU);
  // Two statements fix the order, low byte first, which a single expression would leave to the
  // compiler. The second address wraps, so a word at FFFFh takes its high byte from 0000h.
  uint8_t lo = FetchAt(c, Address);
  uint8_t hi = FetchAt(c, uint16_t(Address + 1));
  Value = uint16_t(lo | hi << 8);
}

// Saved state ----------------------------------------------------------------------------

namespace {

// Payload offsets (the block's byte offsets less the 20 header bytes) behind the head that
// every core's block begins with.
enum : int {
  // These offsets are the saved format, so moving one would misread existing blocks. The word
  // fields take two bytes each, low byte first.
  P_A = 148, P_F = 149, P_BC = 150, P_DE = 152, P_HL = 154, P_PC = 156,
  P_SP = 158, P_IX = 160, P_IY = 162, P_R = 164, P_I = 165, P_AltA = 166, P_AltF = 167,
  P_AltBC = 168, P_AltDE = 170, P_AltHL = 172, P_IFF1 = 174, P_IFF2 = 175, P_EIDelay = 176,
  P_IM = 177,
};

void StorePayload(const tZ80CPURecord* c, uint8_t* p) {
  // Bytes that no field claims are stored as zero rather than as stack contents.
  std::memset(p, 0, StatePayloadSize);
  PutCPUStateHead(*c, p);
  p[P_A] = c->A;
  p[P_F] = c->F;
  host::PutLE16(p + P_BC, c->BC.W);
  host::PutLE16(p + P_DE, c->DE.W);
  host::PutLE16(p + P_HL, c->HL.W);
  host::PutLE16(p + P_PC, c->PC);
  host::PutLE16(p + P_SP, c->SP);
  host::PutLE16(p + P_IX, c->IX.W);
  host::PutLE16(p + P_IY, c->IY.W);
  p[P_R] = c->R;
  p[P_I] = c->I;
  p[P_AltA] = c->AltA;
  p[P_AltF] = c->AltF;
  host::PutLE16(p + P_AltBC, c->AltBC);
  host::PutLE16(p + P_AltDE, c->AltDE);
  host::PutLE16(p + P_AltHL, c->AltHL);
  p[P_IFF1] = c->IFF1;
  p[P_IFF2] = c->IFF2;
  p[P_EIDelay] = c->EIDelay;
  p[P_IM] = c->IM;
}

// The registers take any value; IFF1 and IFF2 are flag bytes, the countdown after an EI starts
// at 3 and there are three interrupt modes.
bool Fits(const uint8_t* p) {
  auto flag = [](uint8_t V) { return V == 0 || V == 0xFF; };
  // A countdown above 3 would hold interrupts off longer than an EI can, and a mode above 2 would
  // be run as mode 0 by AcceptInterrupt.
  return CPUStateHeadFits(p) && flag(p[P_IFF1]) && flag(p[P_IFF2]) && p[P_EIDelay] <= 3 && p[P_IM] <= 2;
}

// Checks nothing itself, so the payload must have passed Fits.
void LoadPayload(tZ80CPURecord* c, const uint8_t* p) {
  GetCPUStateHead(*c, p);
  c->A = p[P_A];
  c->F = p[P_F];
  c->BC.W = host::GetLE16(p + P_BC);
  c->DE.W = host::GetLE16(p + P_DE);
  c->HL.W = host::GetLE16(p + P_HL);
  c->PC = host::GetLE16(p + P_PC);
  c->SP = host::GetLE16(p + P_SP);
  c->IX.W = host::GetLE16(p + P_IX);
  c->IY.W = host::GetLE16(p + P_IY);
  c->R = p[P_R];
  c->I = p[P_I];
  c->AltA = p[P_AltA];
  c->AltF = p[P_AltF];
  c->AltBC = host::GetLE16(p + P_AltBC);
  c->AltDE = host::GetLE16(p + P_AltDE);
  c->AltHL = host::GetLE16(p + P_AltHL);
  c->IFF1 = p[P_IFF1];
  c->IFF2 = p[P_IFF2];
  c->EIDelay = p[P_EIDelay];
  c->IM = p[P_IM];
}

}  // namespace

bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size) {
  // This also turns away a null pointer.
  if (CPU != &Record) {
    Size = 0;
    return false;
  }
  uint8_t payload[StatePayloadSize];
  StorePayload(&Record, payload);
  return WriteCPUStateBlock(StateSignature, payload, StatePayloadSize, Buffer, Size);
}

bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size) {
  if (CPU != &Record) {
    Size = 0;
    return false;
  }
  // A shorter stored payload overwrites only its own bytes: start from the record as it is.
  uint8_t payload[StatePayloadSize];
  StorePayload(&Record, payload);
  if (!ReadCPUStateBlock(StateSignature, payload, StatePayloadSize, Buffer, Size)) return false;
  // Up to here only the local copy has changed, so a block that is refused leaves the running
  // processor as it was.
  if (!Fits(payload)) {
    Size = 0;
    return false;
  }
  LoadPayload(&Record, payload);
  return true;
}

tCPURecord* SelectCPU() {
  Record.Init = Init;
  Record.Reset = nullptr;
  Record.Run = Run;
  Record.SaveState = SaveState;
  Record.LoadState = LoadState;
  // Calling SelectCPU again also puts this back, so the machine's shortcuts must be wired
  // afterwards. The registers are not touched.
  Record.Shortcuts = &NoBusShortcuts;  // whoever wires the record gives it its machine's
  return &Record;
}

}  // namespace CPU_Z80
