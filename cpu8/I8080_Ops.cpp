// The i8080 step: the interrupt entry and the 256 opcode handlers, reached through a table.
// The families share one pattern each through the macros below, and no register field is
// decoded at run time.
#include <array>
#include <utility>

#include "cpu8/CPU_I8080.h"
#include "cpu8/I8080_Alu.h"
#include "cpu8/I8080_Bus.h"

namespace CPU_I8080 {

using namespace I8080;

// Taken conditional calls and returns cost 6 more than listed here.
const uint8_t Cycles[256] = {
    //   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4, 10, 7,  5,  5,  5,  7,  4,  4,  10, 7,  5,  5,  5,  7,  4,   // 0x
    4, 10, 7,  5,  5,  5,  7,  4,  4,  10, 7,  5,  5,  5,  7,  4,   // 1x
    4, 10, 16, 5,  5,  5,  7,  4,  4,  10, 16, 5,  5,  5,  7,  4,   // 2x
    4, 10, 13, 5,  10, 10, 10, 4,  4,  10, 13, 5,  5,  5,  7,  4,   // 3x
    5, 5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 4x
    5, 5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 5x
    5, 5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 6x
    7, 7,  7,  7,  7,  7,  7,  7,  5,  5,  5,  5,  5,  5,  7,  5,   // 7x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 8x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 9x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Ax
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Bx
    5, 10, 10, 10, 11, 11, 7,  11, 5,  10, 10, 10, 11, 17, 7,  11,  // Cx
    5, 10, 10, 10, 11, 11, 7,  11, 5,  10, 10, 10, 11, 17, 7,  11,  // Dx
    5, 10, 10, 18, 11, 11, 7,  11, 5,  5,  10, 4,  11, 17, 7,  11,  // Ex
    5, 10, 10, 4,  11, 11, 7,  11, 5,  5,  10, 4,  11, 17, 7,  11,  // Fx
};

namespace {

inline uint8_t Rd(tI8080Record* R, uint16_t A) { return Read(R, A); }
inline void Wr(tI8080Record* R, uint16_t A, uint8_t V) { Write(R, A, V); }
// PC moves on modulo 10000h, so a byte fetched at FFFFh is followed by one from 0000h.
inline uint8_t Fetch8(tI8080Record* R) {
  uint8_t v = FetchAt(R, R->PC);
  R->PC = uint16_t(R->PC + 1);
  return v;
}
inline uint16_t Fetch16(tI8080Record* R) {
  uint16_t v = Fetch16At(R, R->PC);
  R->PC = uint16_t(R->PC + 2);
  return v;
}
// The mirror of Push: the word is read at the old SP, which then rises by two and wraps, so a pop
// at FFFEh leaves SP at 0000h.
inline uint16_t Pop(tI8080Record* R) {
  uint16_t v = Read16(R, R->SP);
  R->SP = uint16_t(R->SP + 2);
  return v;
}
inline void Push(tI8080Record* R, uint16_t V) {
  // SP goes down before the write, so it points at the last word pushed. With SP at 0000h the word
  // lands at FFFEh.
  R->SP = uint16_t(R->SP - 2);
  Write16(R, R->SP, V);
}
// The return address goes out before the target is fetched: a stack inside the operand
// bytes hands the call the bytes just written.
inline void Call(tI8080Record* R) {
  // The opcode is already consumed, so PC stands on the two operand bytes and the return address
  // lies behind them: a CALL at 0100h runs this with PC at 0101h and pushes 0103h.
  Push(R, uint16_t(R->PC + 2));
  R->PC = Fetch16(R);
}

// The entry into an acknowledged interrupt: a CALL to the controller's address, 17 T.
[[gnu::noinline, gnu::cold]] void EnterInterrupt(tI8080Record* R, int32_t Address) {
  // The HLT handler leaves PC on its own opcode. Without this step the interrupt routine would
  // return into the same HLT and the program would never get past it.
  if (Rd(R, R->PC) == 0x76) R->PC = uint16_t(R->PC + 1);  // return behind a HLT
  // The push has to come before PC is overwritten, as PC is the return address.
  Push(R, R->PC);
  R->PC = uint16_t(Address);
  // Run tests INTE before it looks for an interrupt, so no further one is entered until the guest
  // executes EI again.
  R->INTE = 0;
  R->RunCycles = 17;
  R->TotalCycles += 17;
}

}  // namespace

// Sources by the low three opcode bits.
#define SRC_CASES(base, DO)                \
  case (base) + 0: DO(R->B); break;        \
  case (base) + 1: DO(R->C); break;        \
  case (base) + 2: DO(R->D); break;        \
  case (base) + 3: DO(R->E); break;        \
  case (base) + 4: DO(R->H); break;        \
  case (base) + 5: DO(R->L); break;        \
  case (base) + 6: DO(Rd(R, R->HL())); break; \
  case (base) + 7: DO(R->A); break;

// These macros are passed to SRC_CASES as DO. The argument may be a bus read, so each body uses it
// exactly once. It is evaluated before the store, so MOV H,M forms its address from the old H.
#define MOV_TO_B(v) R->B = (v)
#define MOV_TO_C(v) R->C = (v)
#define MOV_TO_D(v) R->D = (v)
#define MOV_TO_E(v) R->E = (v)
#define MOV_TO_H(v) R->H = (v)
#define MOV_TO_L(v) R->L = (v)
#define MOV_TO_A(v) R->A = (v)
// The arithmetic macros serve both the register rows and the immediate opcodes. ADC and SBB take
// the old carry as a plain 0 or 1, since CY is bit 0, and it is read before Add or Sub rewrites F.
#define DO_ADD(v) Add(R, (v), 0)
#define DO_ADC(v) Add(R, (v), R->F & FLAG_CY)
#define DO_SUB(v) Sub(R, (v), 0)
#define DO_SBB(v) Sub(R, (v), R->F & FLAG_CY)
#define DO_ANA(v) And(R, (v))
#define DO_XRA(v) Xor(R, (v))
#define DO_ORA(v) Or(R, (v))
#define DO_CMP(v) Cmp(R, (v))

// Conditions by opcode bits 5-3: NZ Z NC C PO PE P M.
#define COND_NZ (!(R->F & FLAG_Z))
// The plain forms yield the flag's mask, such as 80h for M, not 1, so use them only as truth
// values.
#define COND_Z (R->F & FLAG_Z)
#define COND_NC (!(R->F & FLAG_CY))
#define COND_C (R->F & FLAG_CY)
#define COND_PO (!(R->F & FLAG_P))
#define COND_PE (R->F & FLAG_P)
#define COND_P (!(R->F & FLAG_S))
#define COND_M (R->F & FLAG_S)

// A false condition touches no memory: jumps and calls skip their operand unfetched.
#define COND_OPS(rcc, jcc, ccc, cond)         \
  case rcc:                                   \
    if (cond) { R->PC = Pop(R); cyc += 6; }   \
    break;                                    \
  case jcc:                                   \
    if (cond) R->PC = Fetch16(R);             \
    else R->PC = uint16_t(R->PC + 2);         \
    break;                                    \
  case ccc:                                   \
    if (cond) { Call(R); cyc += 6; }          \
    else R->PC = uint16_t(R->PC + 2);         \
    break;

// The opcode is one byte long, so PC is already the return address. RST 7 is opcode FFh and jumps
// to 0038h.
#define RST_CASE(n)                           \
  case 0xC7 + 8 * (n):                        \
    Push(R, R->PC);                           \
    R->PC = 8 * (n);                          \
    break;

namespace {

// One handler per opcode: the switch below folds to the single case of OP, so each handler
// is its own small function and saves only the registers it needs.
template <int OP>
void Execute(tI8080Record* R) {
  // This is the cost with a false condition; COND_OPS adds 6 when a call or return is taken, so
  // CNZ costs 11 or 17 and RNZ 5 or 11.
  uint32_t cyc = Cycles[OP];
  switch (OP) {
    // NOP and its undocumented copies.
    case 0x00: case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: break;

    case 0x01: R->SetBC(Fetch16(R)); break;
    case 0x11: R->SetDE(Fetch16(R)); break;
    case 0x21: R->SetHL(Fetch16(R)); break;
    case 0x31: R->SP = Fetch16(R); break;

    case 0x02: Wr(R, R->BC(), R->A); break;
    case 0x12: Wr(R, R->DE(), R->A); break;
    case 0x0A: R->A = Rd(R, R->BC()); break;
    case 0x1A: R->A = Rd(R, R->DE()); break;

    // The pair steps wrap at 16 bits and leave F alone, so a loop counting down BC has to test for
    // zero by other means.
    case 0x03: R->SetBC(uint16_t(R->BC() + 1)); break;
    case 0x13: R->SetDE(uint16_t(R->DE() + 1)); break;
    case 0x23: R->SetHL(uint16_t(R->HL() + 1)); break;
    case 0x33: R->SP = uint16_t(R->SP + 1); break;
    case 0x0B: R->SetBC(uint16_t(R->BC() - 1)); break;
    case 0x1B: R->SetDE(uint16_t(R->DE() - 1)); break;
    case 0x2B: R->SetHL(uint16_t(R->HL() - 1)); break;
    case 0x3B: R->SP = uint16_t(R->SP - 1); break;

    // Inc and Dec write F themselves and return the new value for the caller to store. CY
    // survives: FFh becomes 00h with Z and AC set and CY as it was.
    case 0x04: R->B = Inc(R, R->B); break;
    case 0x0C: R->C = Inc(R, R->C); break;
    case 0x14: R->D = Inc(R, R->D); break;
    case 0x1C: R->E = Inc(R, R->E); break;
    case 0x24: R->H = Inc(R, R->H); break;
    case 0x2C: R->L = Inc(R, R->L); break;
    case 0x3C: R->A = Inc(R, R->A); break;
    // One read, then one write to the same address; F is already updated when the write goes out.
    case 0x34: {
      uint16_t hl = R->HL();
      Wr(R, hl, Inc(R, Rd(R, hl)));
      break;
    }
    case 0x05: R->B = Dec(R, R->B); break;
    case 0x0D: R->C = Dec(R, R->C); break;
    case 0x15: R->D = Dec(R, R->D); break;
    case 0x1D: R->E = Dec(R, R->E); break;
    case 0x25: R->H = Dec(R, R->H); break;
    case 0x2D: R->L = Dec(R, R->L); break;
    case 0x3D: R->A = Dec(R, R->A); break;
    case 0x35: {
      uint16_t hl = R->HL();
      Wr(R, hl, Dec(R, Rd(R, hl)));
      break;
    }

    case 0x06: R->B = Fetch8(R); break;
    case 0x0E: R->C = Fetch8(R); break;
    case 0x16: R->D = Fetch8(R); break;
    case 0x1E: R->E = Fetch8(R); break;
    case 0x26: R->H = Fetch8(R); break;
    case 0x2E: R->L = Fetch8(R); break;
    case 0x3E: R->A = Fetch8(R); break;
    case 0x36: {
      uint8_t v = Fetch8(R);
      Wr(R, R->HL(), v);
      break;
    }

    // The four rotates change no flag but CY, so Z does not follow the result. Here bit 7 goes
    // both to bit 0 and to CY: 81h becomes 03h with CY set.
    case 0x07: {  // RLC
      uint8_t a = R->A;
      R->A = uint8_t(a << 1 | a >> 7);
      R->F = uint8_t((R->F & ~FLAG_CY) | (a >> 7));
      break;
    }
    case 0x0F: {  // RRC
      uint8_t a = R->A;
      R->A = uint8_t(a >> 1 | a << 7);
      R->F = uint8_t((R->F & ~FLAG_CY) | (a & 1));
      break;
    }
    // A nine-bit rotate through CY. The old carry has to enter bit 0 before F takes the new one:
    // 80h with CY clear becomes 00h with CY set.
    case 0x17: {  // RAL
      uint8_t a = R->A;
      R->A = uint8_t(a << 1 | (R->F & FLAG_CY));
      R->F = uint8_t((R->F & ~FLAG_CY) | (a >> 7));
      break;
    }
    // The same nine-bit path to the right: 01h with CY set becomes 80h, and CY stays set from the
    // old bit 0.
    case 0x1F: {  // RAR
      uint8_t a = R->A;
      R->A = uint8_t(a >> 1 | (R->F & FLAG_CY) << 7);
      R->F = uint8_t((R->F & ~FLAG_CY) | (a & 1));
      break;
    }

    case 0x09: Dad(R, R->BC()); break;
    case 0x19: Dad(R, R->DE()); break;
    // Adding HL to itself shifts it left by one, with the top bit going to CY: 8001h becomes 0002h
    // with CY set. As in the other DADs, the remaining flags are kept.
    case 0x29: Dad(R, R->HL()); break;
    case 0x39: Dad(R, R->SP); break;

    case 0x22: Write16(R, Fetch16(R), R->HL()); break;  // SHLD
    case 0x2A: R->SetHL(Read16(R, Fetch16(R))); break;  // LHLD
    case 0x32: Wr(R, Fetch16(R), R->A); break;
    case 0x3A: R->A = Rd(R, Fetch16(R)); break;

    // With CY and AC clear, 9Bh fails both digit tests, so 66h is added and A ends as 01h with CY
    // and AC set.
    case 0x27: Daa(R); break;
    case 0x2F: R->A = uint8_t(~R->A); break;
    case 0x37: R->F |= FLAG_CY; break;
    case 0x3F: R->F ^= FLAG_CY; break;

    // Each line expands to eight cases, one per source; 0x46, for example, loads B from the byte
    // at HL. The 0x70 row is written out because its destination is memory and its 0x76 slot is
    // HLT.
    SRC_CASES(0x40, MOV_TO_B)
    SRC_CASES(0x48, MOV_TO_C)
    SRC_CASES(0x50, MOV_TO_D)
    SRC_CASES(0x58, MOV_TO_E)
    SRC_CASES(0x60, MOV_TO_H)
    SRC_CASES(0x68, MOV_TO_L)
    case 0x70: Wr(R, R->HL(), R->B); break;
    case 0x71: Wr(R, R->HL(), R->C); break;
    case 0x72: Wr(R, R->HL(), R->D); break;
    case 0x73: Wr(R, R->HL(), R->E); break;
    case 0x74: Wr(R, R->HL(), R->H); break;
    case 0x75: Wr(R, R->HL(), R->L); break;
    // The fetch has already moved PC on, so this puts it back and the next Run meets the same
    // opcode. Each pass still costs 7 cycles, so time goes on while the CPU waits for an
    // interrupt.
    case 0x76: R->PC = uint16_t(R->PC - 1); break;  // HLT: stay on the opcode
    case 0x77: Wr(R, R->HL(), R->A); break;
    SRC_CASES(0x78, MOV_TO_A)

    SRC_CASES(0x80, DO_ADD)
    SRC_CASES(0x88, DO_ADC)
    SRC_CASES(0x90, DO_SUB)
    SRC_CASES(0x98, DO_SBB)
    SRC_CASES(0xA0, DO_ANA)
    SRC_CASES(0xA8, DO_XRA)
    SRC_CASES(0xB0, DO_ORA)
    SRC_CASES(0xB8, DO_CMP)

    case 0xC6: DO_ADD(Fetch8(R)); break;
    case 0xCE: DO_ADC(Fetch8(R)); break;
    case 0xD6: DO_SUB(Fetch8(R)); break;
    case 0xDE: DO_SBB(Fetch8(R)); break;
    case 0xE6: DO_ANA(Fetch8(R)); break;
    case 0xEE: DO_XRA(Fetch8(R)); break;
    case 0xF6: DO_ORA(Fetch8(R)); break;
    case 0xFE: DO_CMP(Fetch8(R)); break;

    COND_OPS(0xC0, 0xC2, 0xC4, COND_NZ)
    COND_OPS(0xC8, 0xCA, 0xCC, COND_Z)
    COND_OPS(0xD0, 0xD2, 0xD4, COND_NC)
    COND_OPS(0xD8, 0xDA, 0xDC, COND_C)
    COND_OPS(0xE0, 0xE2, 0xE4, COND_PO)
    COND_OPS(0xE8, 0xEA, 0xEC, COND_PE)
    COND_OPS(0xF0, 0xF2, 0xF4, COND_P)
    COND_OPS(0xF8, 0xFA, 0xFC, COND_M)

    case 0xC1: R->SetBC(Pop(R)); break;
    case 0xD1: R->SetDE(Pop(R)); break;
    case 0xE1: R->SetHL(Pop(R)); break;
    // F is the low byte and A the high one. The mask keeps the rule that bits 3 and 5 are 0 and
    // bit 1 is 1, whatever the guest left on the stack: 12FFh gives A = 12h and F = D7h.
    case 0xF1: {
      uint16_t v = Pop(R);
      R->F = NormaliseFlags(uint8_t(v));
      R->A = uint8_t(v >> 8);
      break;
    }
    case 0xC5: Push(R, R->BC()); break;
    case 0xD5: Push(R, R->DE()); break;
    case 0xE5: Push(R, R->HL()); break;
    case 0xF5: Push(R, uint16_t(R->A << 8 | R->F)); break;

    RST_CASE(0) RST_CASE(1) RST_CASE(2) RST_CASE(3)
    RST_CASE(4) RST_CASE(5) RST_CASE(6) RST_CASE(7)

    case 0xC3: case 0xCB: R->PC = Fetch16(R); break;
    case 0xC9: case 0xD9: R->PC = Pop(R); break;
    // Besides 0xCD, the opcodes 0xDD, 0xED and 0xFD act as CALL too; they are not prefixes here as
    // they are on the Z80.
    case 0xCD: case 0xDD: case 0xED: case 0xFD: Call(R); break;

    // The port number is fetched first, so PC is already behind the instruction when the bus is
    // called.
    case 0xD3: {
      uint8_t port = Fetch8(R);
      R->Bus->PortOut(R, port, R->A);
      break;
    }
    case 0xDB: {
      uint8_t port = Fetch8(R);
      // The bus stores the input straight into A through the reference; this handler touches no
      // flags.
      R->Bus->PortIn(R, port, R->A);
      break;
    }

    // HL is saved first because loading it from the stack overwrites it. SP itself does not move.
    case 0xE3: {  // XTHL
      uint16_t hl = R->HL();
      R->SetHL(Read16(R, R->SP));
      Write16(R, R->SP, hl);
      break;
    }
    case 0xE9: R->PC = R->HL(); break;
    case 0xEB: {
      uint8_t d = R->D, e = R->E;
      R->D = R->H; R->E = R->L;
      R->H = d; R->L = e;
      break;
    }
    case 0xF3: R->INTE = 0; break;
    case 0xF9: R->SP = R->HL(); break;
    // Run consults EIDelay only while INTE is nonzero, so both are set together here.
    case 0xFB:
      R->INTE = 0xFF;
      R->EIDelay = 3;
      break;
  }
  // RunCycles holds the cost of this step alone, while TotalCycles accumulates. Both are set at
  // the end so that the extra 6 of a taken call or return is included.
  R->RunCycles = int32_t(cyc);
  R->TotalCycles += cyc;
}

using tHandler = void (*)(tI8080Record*);

// The pack expands in ascending order, so entry n is Execute<n> and the opcode can index the table
// directly.
template <int... OPS>
constexpr std::array<tHandler, 256> MakeHandlers(std::integer_sequence<int, OPS...>) {
  return {&Execute<OPS>...};
}
constexpr std::array<tHandler, 256> Handlers = MakeHandlers(std::make_integer_sequence<int, 256>{});

}  // namespace

namespace {

// This overload is the one a plain Execute(R) picks, since OP cannot be deduced. It consumes the
// opcode before the handler runs; HLT's step back and the return addresses of Call and RST depend
// on that.
inline void Execute(tI8080Record* R) { Handlers[Fetch8(R)](R); }

// Out of line, so that the usual step keeps no frame across the acknowledge call.
[[gnu::noinline]] void AcknowledgeOrExecute(tI8080Record* R) {
  // A negative result means there is no address to enter, and the step then runs an ordinary
  // instruction instead. Zero is a valid address.
  int32_t address = Bus8::Acknowledge(R);
  if (address >= 0) return EnterInterrupt(R, address);
  Execute(R);
}

}  // namespace

// One call performs one instruction or one interrupt entry, whatever the budget. The record must
// really be a tI8080Record, as the cast does not check it.
void Run(tCPURecord* CPU, int32_t /*Budget*/) {
  tI8080Record* R = static_cast<tI8080Record*>(CPU);
  // INTE is tested first, so with interrupts disabled the step skips the bus layer's check
  // altogether.
  if (R->INTE && Bus8::MayTakeInterrupt(R, R->EIDelay)) return AcknowledgeOrExecute(R);
  Execute(R);
}

}  // namespace CPU_I8080
