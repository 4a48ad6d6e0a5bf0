// The Z80 core through the computer's bus table: flags of the tricky groups, block steps,
// interrupts, the refresh counter, prefix fallbacks, T-states and the saved block.
#include "cpu8/CPU_Z80.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/EmuKorvet.h"

namespace {

// 64 KB of RAM, a port that answers one value, and an interrupt controller with one request.
class tTestMachine : public tMemory {
public:
  uint8_t Mem[0x10000] = {};
  // The answer to each IN, whatever the port number.
  uint8_t PortValue = 0xFF;
  // Full 16-bit port numbers in order of access, so tests can see what the core puts into the high
  // byte.
  std::vector<uint16_t> Ins;
  std::vector<std::pair<uint16_t, uint8_t>> Outs;
  // One request: the first acknowledge takes it back, so the interrupt routine's first instruction
  // is not interrupted again.
  bool Pending = false;
  // Wider than an address, so a test can check which bits of it the core uses.
  int32_t AckAddress = 0;
  // Counts refused calls too. Zero therefore proves that the core did not even ask, not merely
  // that nothing was accepted.
  int AckCalls = 0;

  uint8_t ReadByte(uint32_t a) override { return Mem[a & 0xFFFF]; }
  void WriteByte(uint32_t a, uint8_t v) override { Mem[a & 0xFFFF] = v; }
  uint8_t PortIn(uint16_t Port) override {
    Ins.push_back(Port);
    return PortValue;
  }
  void PortOut(uint16_t Port, uint8_t Value) override { Outs.emplace_back(Port, Value); }
  // Vector is a constant 0; the interrupt modes tested below are told apart through Address alone.
  bool AckInterrupt(int32_t& Address, uint8_t& Vector) override {
    AckCalls++;
    if (!Pending) return false;
    Pending = false;
    Address = AckAddress;
    Vector = 0;
    return true;
  }
};

// The core runs inside a whole computer object, over its bus table. The computer owns the memory
// model; m and c are plain pointers into it and its core, valid while pc lives.
struct Z80 : ::testing::Test {
  tComputer_I8080_Korvet pc;
  tTestMachine* m = nullptr;
  tZ80CPURecord* c = nullptr;

  void SetUp() override {
    auto model = std::make_unique<tTestMachine>();
    // Taken before the move, which leaves model empty.
    m = model.get();
    pc.SetMachine(std::move(model));
    // Also puts the core into its power-on state. The table-driven tests call it again before each
    // case to get fresh registers and a cycle count of 0; it does not clear the memory.
    pc.SetCPUKind(CPUKIND_Z80);
    c = static_cast<tZ80CPURecord*>(pc.CPU);
  }
  // For bytes written out in a test; the overload below takes the code of a table entry. At is 16
  // bits wide, so loading goes on at 0000h after FFFFh.
  void Load(uint16_t At, std::initializer_list<uint8_t> Bytes) {
    for (uint8_t b : Bytes) m->Mem[At++] = b;
  }
  void Load(uint16_t At, const std::vector<uint8_t>& Bytes) {
    for (uint8_t b : Bytes) m->Mem[At++] = b;
  }
  // One call is one instruction, one pass of a repeating block instruction, a lone prefix or an
  // interrupt entry. The return value covers that call only.
  int Step() {
    c->Run(c, 0);
    return c->RunCycles;
  }
};

// Bytes are compared as text so that a failure prints 94 and 16 instead of raw characters.
std::string Hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

// Flags ------------------------------------------------------------------------------------

struct tFlagCase {
  const char* Name;
  std::vector<uint8_t> Code;  // one instruction at 0100h
  uint8_t A, F;
  uint16_t BC, DE, HL;
  uint8_t Mem;        // the byte at HL and at IX+5 (IX = IY = 3F00h)
  uint8_t ExpA, ExpF;
  int ExpHL = -1;     // checked when not -1
  uint8_t I = 0, IFF2 = 0, Port = 0;
};

// ExpF is the whole byte, bits 5 and 3 included: 7Fh + 01h = 80h sets S, H and PV, which is 94h.
// Those two bits follow rules of their own here. ADD clears them even when the result is 28h, SCF
// keeps them, and DAA copies them from the result, so 22h with H set gives 28h and F = 2Ch.
const tFlagCase FlagCases[] = {
  {"ADD A,B 7F+01", {0x80}, 0x7F, 0x00, 0x0100, 0, 0, 0, 0x80, 0x94},
  {"ADD A,B keeps no 5/3", {0x80}, 0x28, 0xFF, 0x0000, 0, 0, 0, 0x28, 0x00},
  {"ADC A,B with carry", {0x88}, 0x0F, 0x01, 0x0000, 0, 0, 0, 0x10, 0x10},
  {"SUB B 00-01", {0x90}, 0x00, 0x00, 0x0100, 0, 0, 0, 0xFF, 0x93},
  {"SBC A,B 80-00-1", {0x98}, 0x80, 0x01, 0x0000, 0, 0, 0, 0x7F, 0x16},
  {"CP B leaves A", {0xB8}, 0x10, 0x00, 0x2000, 0, 0, 0, 0x10, 0x83},
  {"INC A at FF keeps C", {0x3C}, 0xFF, 0x01, 0, 0, 0, 0, 0x00, 0x51},
  {"INC A at 7F", {0x3C}, 0x7F, 0x00, 0, 0, 0, 0, 0x80, 0x94},
  {"DEC A at 80", {0x3D}, 0x80, 0x00, 0, 0, 0, 0, 0x7F, 0x16},
  {"DEC A at 01 keeps C", {0x3D}, 0x01, 0x01, 0, 0, 0, 0, 0x00, 0x43},
  {"AND B", {0xA0}, 0x0F, 0xFF, 0xF300, 0, 0, 0, 0x03, 0x14},
  {"XOR A", {0xAF}, 0x55, 0xFF, 0, 0, 0, 0, 0x00, 0x44},
  {"OR B", {0xB0}, 0x80, 0x00, 0x0100, 0, 0, 0, 0x81, 0x84},
  {"NEG 80", {0xED, 0x44}, 0x80, 0x00, 0, 0, 0, 0, 0x80, 0x87},
  {"NEG 00", {0xED, 0x44}, 0x00, 0xFF, 0, 0, 0, 0, 0x00, 0x42},
  {"NEG 01", {0xED, 0x44}, 0x01, 0x00, 0, 0, 0, 0, 0xFF, 0x93},
  {"NEG 10", {0xED, 0x44}, 0x10, 0x00, 0, 0, 0, 0, 0xF0, 0x83},
  {"CPL keeps the rest", {0x2F}, 0x5A, 0xED, 0, 0, 0, 0, 0xA5, 0xFF},
  {"SCF keeps 5 and 3", {0x37}, 0x00, 0x3A, 0, 0, 0, 0, 0x00, 0x29},
  {"CCF clears 5 and 3, H from C", {0x3F}, 0x00, 0xED, 0, 0, 0, 0, 0x00, 0xD4},
  {"CCF with C clear", {0x3F}, 0x00, 0x12, 0, 0, 0, 0, 0x00, 0x01},
  {"RLCA", {0x07}, 0x81, 0xFF, 0, 0, 0, 0, 0x03, 0xC5},
  {"RRA", {0x1F}, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0x01},
  {"DAA 15+27", {0x27}, 0x3C, 0x00, 0, 0, 0, 0, 0x42, 0x14},
  {"DAA 9A", {0x27}, 0x9A, 0x00, 0, 0, 0, 0, 0x00, 0x55},
  {"DAA after 10-01", {0x27}, 0x0F, 0x12, 0, 0, 0, 0, 0x09, 0x0E},
  {"DAA after 00-01 with C", {0x27}, 0xFF, 0x13, 0, 0, 0, 0, 0x99, 0x8F},
  {"DAA with H, bits 5/3 follow", {0x27}, 0x22, 0x10, 0, 0, 0, 0, 0x28, 0x2C},
  {"ADD HL,DE 0F00+0100 (bit 11)", {0x19}, 0, 0x00, 0, 0x0100, 0x0F00, 0, 0, 0x10, 0x1000},
  {"ADD HL,DE 000F+0001", {0x19}, 0, 0x00, 0, 0x0001, 0x000F, 0, 0, 0x00, 0x0010},
  {"ADD HL,DE keeps S Z 5 3 PV", {0x19}, 0, 0xEE, 0, 0x0001, 0xFFFF, 0, 0, 0xFD, 0x0000},
  {"ADD IX,DE 3F00+0100 (bit 11)", {0xDD, 0x19}, 0, 0x00, 0, 0x0100, 0, 0, 0, 0x10},
  {"ADD IY,DE carry out of bit 15", {0xFD, 0x19}, 0, 0x02, 0, 0xD000, 0, 0, 0, 0x01},
  {"ADC HL,BC 7FFF+0+1", {0xED, 0x4A}, 0, 0x01, 0x0000, 0, 0x7FFF, 0, 0, 0x94, 0x8000},
  {"ADC HL,DE to zero", {0xED, 0x5A}, 0, 0x00, 0, 0x0001, 0xFFFF, 0, 0, 0x51, 0x0000},
  {"ADC HL,DE 000F+0001", {0xED, 0x5A}, 0, 0x00, 0, 0x0001, 0x000F, 0, 0, 0x00, 0x0010},
  {"SBC HL,DE 8000-1", {0xED, 0x52}, 0, 0x00, 0, 0x0001, 0x8000, 0, 0, 0x16, 0x7FFF},
  {"SBC HL,HL with C", {0xED, 0x62}, 0, 0x01, 0, 0, 0x1234, 0, 0, 0x93, 0xFFFF},
  {"SBC HL,DE to zero", {0xED, 0x52}, 0, 0x00, 0, 0x1000, 0x1000, 0, 0, 0x42, 0x0000},
  {"SBC HL,DE 1000-0001 borrow at 12", {0xED, 0x52}, 0, 0x00, 0, 0x0001, 0x1000, 0, 0, 0x12, 0x0FFF},
  {"BIT 7,A keeps S PV 5 3", {0xCB, 0x7F}, 0x80, 0xAF, 0, 0, 0, 0, 0x80, 0xBD},
  {"BIT 0,A zero", {0xCB, 0x47}, 0xFE, 0x00, 0, 0, 0, 0, 0xFE, 0x50},
  {"BIT 2,(HL)", {0xCB, 0x56}, 0, 0xA9, 0, 0, 0x2000, 0x04, 0, 0xB9},
  {"BIT 1,(HL) zero", {0xCB, 0x4E}, 0, 0x03, 0, 0, 0x2000, 0xFD, 0, 0x51},
  {"BIT 3,(IX+5)", {0xDD, 0xCB, 0x05, 0x5E}, 0, 0x2C, 0, 0, 0, 0x00, 0, 0x7C},
  {"BIT 6,(IY+5) set, low bits ignored", {0xFD, 0xCB, 0x05, 0x70}, 0, 0x81, 0, 0, 0, 0x40, 0, 0x91},
  {"SLL B", {0xCB, 0x30}, 0, 0x00, 0x8000, 0, 0, 0, 0, 0x01},
  {"SRA B", {0xCB, 0x28}, 0, 0x00, 0x8100, 0, 0, 0, 0, 0x85},
  {"RL (HL)", {0xCB, 0x16}, 0, 0x01, 0, 0, 0x2000, 0x80, 0, 0x01},
  {"RR (HL) to zero", {0xCB, 0x1E}, 0, 0x00, 0, 0, 0x2000, 0x01, 0, 0x45},
  {"RRD", {0xED, 0x67}, 0x12, 0x01, 0, 0, 0x2000, 0x34, 0x14, 0x05},
  {"RLD", {0xED, 0x6F}, 0x12, 0x00, 0, 0, 0x2000, 0x34, 0x13, 0x00},
  {"IN B,(C) zero", {0xED, 0x40}, 0, 0x01, 0x00FE, 0, 0, 0, 0, 0x45, -1, 0, 0, 0x00},
  {"IN F,(C)", {0xED, 0x70}, 0, 0x01, 0x00FE, 0, 0, 0, 0, 0x81, -1, 0, 0, 0x80},
  {"LD A,I with IFF2", {0xED, 0x57}, 0, 0x01, 0, 0, 0, 0, 0x80, 0x85, -1, 0x80, 0xFF},
  {"LD A,I zero without IFF2", {0xED, 0x57}, 0x55, 0x01, 0, 0, 0, 0, 0x00, 0x41, -1, 0x00, 0x00},
};

TEST_F(Z80, FlagsOfEachClass) {
  for (const tFlagCase& k : FlagCases) {
    SCOPED_TRACE(k.Name);
    pc.SetCPUKind(CPUKIND_Z80);
    Load(0x0100, k.Code);
    c->PC = 0x0100;
    c->A = k.A;
    c->F = k.F;
    c->BC.W = k.BC;
    c->DE.W = k.DE;
    c->HL.W = k.HL;
    // With IX and IY both at 3F00h, the (IX+5) and (IY+5) forms reach the same test byte.
    c->IX.W = 0x3F00;
    c->IY.W = 0x3F00;
    c->I = k.I;
    c->IFF2 = k.IFF2;
    m->PortValue = k.Port;
    // Written after the code, so a case's HL must not point at its own bytes from 0100h on.
    m->Mem[k.HL] = k.Mem;
    m->Mem[0x3F05] = k.Mem;
    Step();
    EXPECT_EQ(Hex(c->A), Hex(k.ExpA));
    EXPECT_EQ(Hex(c->F), Hex(k.ExpF));
    if (k.ExpHL >= 0) {
      EXPECT_EQ(c->HL.W, k.ExpHL);
    }
  }
}

// RRD and RLD pass three nibbles round between A and (HL). With A = 12h and 34h in memory, RRD
// leaves 23h in memory and 14h in A, RLD leaves 42h and 13h. The flag table checks A and F, this
// test the memory.
TEST_F(Z80, RotatesAndRRDWriteMemory) {
  Load(0x0000, {0xCB, 0x16, 0xED, 0x67, 0xED, 0x6F});
  c->HL.W = 0x2000;
  m->Mem[0x2000] = 0x81;
  c->F = 0x01;
  Step();  // RL (HL): 81h with C -> 03h, C 1
  EXPECT_EQ(m->Mem[0x2000], 0x03);
  c->A = 0x12;
  m->Mem[0x2000] = 0x34;
  Step();  // RRD
  EXPECT_EQ(m->Mem[0x2000], 0x23);
  // Both inputs are set again because RRD has just changed them.
  c->A = 0x12;
  m->Mem[0x2000] = 0x34;
  Step();  // RLD
  EXPECT_EQ(m->Mem[0x2000], 0x42);
}

// F moves as a plain byte through POP, EX AF,AF' and PUSH, so 2Ah keeps bits 5 and 3. After the
// POP, SP is 4002h, and the PUSH therefore writes to the two bytes that were read.
TEST_F(Z80, PopAndExchangeMoveAllOfF) {
  Load(0x0000, {0xF1, 0x08, 0xF5});
  c->SP = 0x4000;
  m->Mem[0x4000] = 0x2A;  // F with bits 5 and 3
  m->Mem[0x4001] = 0x77;
  Step();
  EXPECT_EQ(c->A, 0x77);
  EXPECT_EQ(c->F, 0x2A);
  c->AltA = 0x11;
  c->AltF = 0xFF;
  Step();
  EXPECT_EQ(c->A, 0x11);
  EXPECT_EQ(c->F, 0xFF);
  EXPECT_EQ(c->AltF, 0x2A);
  Step();
  EXPECT_EQ(m->Mem[0x4000], 0xFF);
  EXPECT_EQ(m->Mem[0x4001], 0x11);
}

// Block instructions --------------------------------------------------------------------

namespace {

using tBytes = std::vector<std::pair<uint16_t, uint8_t>>;

// One Run call of a block instruction: its T-states, and what holds after it (-1: not looked
// at; FMask 0: F not looked at).
struct tBlockStep {
  int Cycles;
  int PC = -1, BC = -1, HL = -1;
  // Selects the bits of F to compare, so a step can check Z and N (42h) and leave the others open.
  uint8_t FMask = 0, F = 0;
};

struct tBlockCase {
  const char* Name;
  std::vector<uint8_t> Code;  // at 0000h
  uint8_t A, F;
  uint16_t BC, DE, HL;
  tBytes Memory;     // before
  uint8_t Port;      // what every IN reads
  std::vector<tBlockStep> Steps;
  // After the last step.
  int DE2 = -1;  // DE
  tBytes MemoryAfter = {};
  // Compared as complete lists, so an empty one states that no port was accessed.
  std::vector<uint16_t> Ins = {};
  tBytes Outs = {};
};

// A repeat sets PC back to 0000h and costs 21 T-states, the final pass 16. The expected port
// numbers hold B before its decrement: OTIR from BC = 0244h writes to 0244h, then 0144h. INIR has
// Z set even while B is still 2, whereas IND and OUTI set it only once B is 0.
const tBlockCase BlockCases[] = {
  {"LDIR of one byte copies once and ends; PV and H cleared, S Z 5 3 C kept",
   {0xED, 0xB0}, 0, 0xED, 1, 0x3000, 0x2000, {{0x2000, 0x5A}}, 0,
   {{16, 2, 0, 0x2001, 0xFF, 0xE9}}, 0x3001, {{0x3000, 0x5A}}},
  {"LDIR moves one byte per call, repeating at its own address",
   {0xED, 0xB0}, 0, 0x00, 2, 0x3000, 0x2000, {{0x2000, 1}, {0x2001, 2}}, 0,
   {{21, 0, 1, 0x2001, 0x04, 0x04}, {16, 2, 0, 0x2002}}, 0x3002, {{0x3000, 1}, {0x3001, 2}}},
  {"LDDR counts down",
   {0xED, 0xB8}, 0, 0x00, 2, 0x3001, 0x2001, {{0x2000, 7}, {0x2001, 8}}, 0,
   {{21, 0, 1}, {16, 2, 0, 0x1FFF}}, 0x2FFF, {{0x3000, 7}, {0x3001, 8}}},
  {"CPIR stops on a match: 33-11 leaves PV N C, the match sets Z",
   {0xED, 0xB1}, 0x33, 0x01, 5, 0, 0x2000, {{0x2000, 0x11}, {0x2001, 0x33}}, 0,
   {{21, 0, 4, 0x2001, 0xFF, 0x07}, {16, 2, 3, 0x2002, 0xFF, 0x47}}},
  {"CPD with a half borrow on the last byte: H N, PV clear with BC 0",
   {0xED, 0xA9}, 0x10, 0x00, 1, 0, 0x2000, {{0x2000, 0x01}}, 0,
   {{16, 2, 0, 0x1FFF, 0xFF, 0x12}}},
  {"OTIR puts B out before the decrement; Z and N at the end",
   {0xED, 0xB3}, 0, 0x00, 0x0244, 0, 0x2000, {{0x2000, 0xA1}, {0x2001, 0xA2}}, 0,
   {{21, 0, 0x0144}, {16, 2, 0x0044, 0x2002, 0x42, 0x42}}, -1, {}, {}, {{0x0244, 0xA1}, {0x0144, 0xA2}}},
  {"INIR sets Z and N on every step",
   {0xED, 0xB2}, 0, 0x00, 0x0310, 0, 0x2000, {}, 0x99,
   {{21, 0, 0x0210, 0x2001, 0xFF, 0x42}, {21, 0, 0x0110}, {16, 2, 0x0010, 0x2003}}, -1,
   {{0x2000, 0x99}, {0x2001, 0x99}, {0x2002, 0x99}}, {0x0310, 0x0210, 0x0110}},
  {"IND and OUTI set Z only when B reaches zero",
   {0xED, 0xAA, 0xED, 0xA3}, 0, 0xA1, 0x0220, 0, 0x2000, {}, 0x55,
   {{16, 2, 0x0120, 0x1FFF, 0xFF, 0xA3}, {16, 4, 0x0020, 0x2000, 0xFF, 0xE3}}, -1,
   {{0x2000, 0x55}}, {0x0220}, {{0x0120, 0x00}}},
};

}  // namespace

TEST_F(Z80, BlockInstructions) {
  for (const tBlockCase& k : BlockCases) {
    SCOPED_TRACE(k.Name);
    pc.SetCPUKind(CPUKIND_Z80);
    // Bytes copied by an earlier case could otherwise satisfy MemoryAfter without the instruction
    // having written anything.
    std::fill(std::begin(m->Mem), std::end(m->Mem), 0);
    m->Ins.clear();
    m->Outs.clear();
    Load(0x0000, k.Code);
    for (auto [at, v] : k.Memory) m->Mem[at] = v;
    m->PortValue = k.Port;
    c->A = k.A;
    c->F = k.F;
    c->BC.W = k.BC;
    c->DE.W = k.DE;
    c->HL.W = k.HL;
    for (size_t i = 0; i < k.Steps.size(); i++) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const tBlockStep& s = k.Steps[i];
      // Checked after each pass, so the state between repeats is tested as well as the final one.
      EXPECT_EQ(Step(), s.Cycles);
      if (s.PC >= 0) {
        EXPECT_EQ(c->PC, s.PC);
      }
      if (s.BC >= 0) {
        EXPECT_EQ(c->BC.W, s.BC);
      }
      if (s.HL >= 0) {
        EXPECT_EQ(c->HL.W, s.HL);
      }
      if (s.FMask) {
        EXPECT_EQ(Hex(c->F & s.FMask), Hex(s.F));
      }
    }
    if (k.DE2 >= 0) {
      EXPECT_EQ(c->DE.W, k.DE2);
    }
    // Only the listed cells are compared; a stray write to another address goes unnoticed here.
    for (auto [at, v] : k.MemoryAfter) EXPECT_EQ(Hex(m->Mem[at]), Hex(v)) << "at " << at;
    EXPECT_EQ(m->Ins, k.Ins);
    EXPECT_EQ(m->Outs, k.Outs);
  }
}

// Control flow, exchanges and ports ------------------------------------------------------

TEST_F(Z80, CallOverwritingItsOwnOperandContinuesBehindIt) {
  // CALL nn at 0100h with SP = 0103h: the pushed return address 0103h lands on the operand.
  Load(0x0100, {0xCD, 0x00, 0x50});
  c->PC = 0x0100;
  c->SP = 0x0103;
  EXPECT_EQ(Step(), 17);
  // The push puts 03h at 0101h and 01h at 0102h, over the operand 5000h. The core reads the
  // operand after the push and so goes on at 0103h, in the same order as the i8080 core.
  EXPECT_EQ(c->PC, 0x0103);
  EXPECT_EQ(c->SP, 0x0101);
}

// PUSH with SP = 0001h writes B to 0000h, over its own opcode, and C to FFFFh. LD HL,(FFFFh) then
// takes L from FFFFh and H from 0000h.
TEST_F(Z80, WordsWrapAtTheTopOfMemory) {
  Load(0x0000, {0xC5, 0x2A, 0xFF, 0xFF});
  c->SP = 0x0001;
  c->BC.W = 0xBEEF;
  Step();
  EXPECT_EQ(m->Mem[0xFFFF], 0xEF);
  EXPECT_EQ(m->Mem[0x0000], 0xBE);
  m->Mem[0x0000] = 0x12;
  m->Mem[0xFFFF] = 0x34;
  c->PC = 1;
  Step();
  EXPECT_EQ(c->HL.W, 0x1234);
}

// EXX turns BC, DE, HL into 4, 5, 6, and EX DE,HL then swaps the new pair, so DE is 6 and HL is 5.
TEST_F(Z80, ExchangesAndIndexStack) {
  Load(0x0000, {0xD9, 0xEB, 0xDD, 0xE3, 0xDD, 0xE9});
  c->BC.W = 1; c->DE.W = 2; c->HL.W = 3;
  c->AltBC = 4; c->AltDE = 5; c->AltHL = 6;
  Step();
  EXPECT_EQ(c->BC.W, 4); EXPECT_EQ(c->DE.W, 5); EXPECT_EQ(c->HL.W, 6);
  EXPECT_EQ(c->AltBC, 1); EXPECT_EQ(c->AltDE, 2); EXPECT_EQ(c->AltHL, 3);
  Step();
  EXPECT_EQ(c->DE.W, 6); EXPECT_EQ(c->HL.W, 5);
  c->SP = 0x4000;
  m->Mem[0x4000] = 0x00;
  m->Mem[0x4001] = 0x60;
  c->IX.W = 0xABCD;
  EXPECT_EQ(Step(), 23);
  EXPECT_EQ(c->IX.W, 0x6000);
  EXPECT_EQ(m->Mem[0x4000], 0xCD);
  EXPECT_EQ(m->Mem[0x4001], 0xAB);
  EXPECT_EQ(Step(), 8);
  // JP (IX) goes to the value of IX itself and reads no address from memory there.
  EXPECT_EQ(c->PC, 0x6000);
}

TEST_F(Z80, PortNumbersOfInAndOut) {
  Load(0x0000, {0xDB, 0x12, 0xD3, 0x34, 0xED, 0x79, 0xED, 0x71});
  c->A = 0x56;
  m->PortValue = 0x9A;
  c->F = 0xFF;
  Step();
  // IN A,(n) puts the old A into the high byte of the port number: A = 56h and n = 12h give 5612h.
  // OUT (n),A does the same with the A just read, hence 9A34h below.
  EXPECT_EQ(m->Ins.back(), 0x5612);
  EXPECT_EQ(c->A, 0x9A);
  EXPECT_EQ(c->F, 0xFF);  // IN A,(n) changes no flag
  Step();
  EXPECT_EQ(m->Outs.back(), std::make_pair(uint16_t(0x9A34), uint8_t(0x9A)));
  c->BC.W = 0x1234;
  Step();
  EXPECT_EQ(m->Outs.back(), std::make_pair(uint16_t(0x1234), uint8_t(0x9A)));
  Step();
  // ED 71 names no register and writes 0, although the port number still comes from BC.
  EXPECT_EQ(m->Outs.back(), std::make_pair(uint16_t(0x1234), uint8_t(0x00)));
}

// T-states --------------------------------------------------------------------------------

struct tCycleCase {
  const char* Name;
  std::vector<uint8_t> Code;
  uint8_t F;
  int Cycles;
  // At 1, DJNZ counts down to 0 and falls through; the taken case therefore asks for 2.
  uint8_t B = 1;
};

// Conditional instructions appear once for each outcome, chosen by F: Z is 40h, C 01h, PV 04h, S
// 80h. A CALL not taken costs 10 here, against 11 on the i8080 core. Entries marked as a prefix
// alone count the 4 T-states of the prefix, because the byte behind it belongs to the next step.
const tCycleCase CycleCases[] = {
  // main table
  {"NOP", {0x00}, 0, 4}, {"LD BC,nn", {0x01, 0, 0}, 0, 10}, {"LD (BC),A", {0x02}, 0, 7},
  {"INC BC", {0x03}, 0, 6}, {"INC B", {0x04}, 0, 4}, {"LD B,n", {0x06, 0}, 0, 7},
  {"ADD HL,BC", {0x09}, 0, 11}, {"DJNZ taken", {0x10, 0}, 0, 13, 2},
  {"DJNZ not taken", {0x10, 0}, 0, 8, 1}, {"JR", {0x18, 0}, 0, 12},
  {"JR NZ taken", {0x20, 0}, 0x00, 12}, {"JR NZ not taken", {0x20, 0}, 0x40, 7},
  {"JR C taken", {0x38, 0}, 0x01, 12}, {"LD (nn),HL", {0x22, 0, 0x40}, 0, 16},
  {"LD HL,(nn)", {0x2A, 0, 0x40}, 0, 16}, {"DAA", {0x27}, 0, 4}, {"LD (nn),A", {0x32, 0, 0x40}, 0, 13},
  {"INC (HL)", {0x34}, 0, 11}, {"LD (HL),n", {0x36, 0}, 0, 10}, {"LD A,(nn)", {0x3A, 0, 0}, 0, 13},
  {"LD B,C", {0x41}, 0, 4}, {"LD B,(HL)", {0x46}, 0, 7}, {"LD (HL),B", {0x70}, 0, 7},
  {"HALT", {0x76}, 0, 4}, {"ADD A,(HL)", {0x86}, 0, 7}, {"CP A", {0xBF}, 0, 4},
  {"RET NZ taken", {0xC0}, 0x00, 11}, {"RET NZ not taken", {0xC0}, 0x40, 5},
  {"POP BC", {0xC1}, 0, 10}, {"JP NZ taken", {0xC2, 0, 0}, 0x00, 10},
  {"JP NZ not taken", {0xC2, 0, 0}, 0x40, 10}, {"JP", {0xC3, 0, 0}, 0, 10},
  {"CALL PE taken", {0xEC, 0, 0}, 0x04, 17}, {"CALL PE not taken", {0xEC, 0, 0}, 0x00, 10},
  {"PUSH BC", {0xC5}, 0, 11}, {"ADD A,n", {0xC6, 0}, 0, 7}, {"RST 38h", {0xFF}, 0, 11},
  {"RET", {0xC9}, 0, 10}, {"CALL", {0xCD, 0, 0}, 0, 17}, {"OUT (n),A", {0xD3, 0}, 0, 11},
  {"EXX", {0xD9}, 0, 4}, {"IN A,(n)", {0xDB, 0}, 0, 11}, {"EX (SP),HL", {0xE3}, 0, 19},
  {"JP (HL)", {0xE9}, 0, 4}, {"EX DE,HL", {0xEB}, 0, 4}, {"DI", {0xF3}, 0, 4},
  {"LD SP,HL", {0xF9}, 0, 6}, {"EI", {0xFB}, 0, 4}, {"RET M taken", {0xF8}, 0x80, 11},
  // CB
  {"RLC B", {0xCB, 0x00}, 0, 8}, {"RLC (HL)", {0xCB, 0x06}, 0, 15}, {"BIT 0,B", {0xCB, 0x40}, 0, 8},
  {"BIT 0,(HL)", {0xCB, 0x46}, 0, 12}, {"RES 0,(HL)", {0xCB, 0x86}, 0, 15},
  {"SET 7,A", {0xCB, 0xFF}, 0, 8}, {"SET 7,(HL)", {0xCB, 0xFE}, 0, 15},
  // ED
  {"IN B,(C)", {0xED, 0x40}, 0, 12}, {"OUT (C),B", {0xED, 0x41}, 0, 12},
  {"SBC HL,BC", {0xED, 0x42}, 0, 15}, {"LD (nn),BC", {0xED, 0x43, 0, 0x40}, 0, 20},
  {"NEG", {0xED, 0x44}, 0, 8}, {"RETN", {0xED, 0x45}, 0, 14}, {"IM 0", {0xED, 0x46}, 0, 8},
  {"LD I,A", {0xED, 0x47}, 0, 9}, {"ADC HL,BC", {0xED, 0x4A}, 0, 15},
  {"LD BC,(nn)", {0xED, 0x4B, 0, 0}, 0, 20}, {"RETI", {0xED, 0x4D}, 0, 14},
  {"LD R,A", {0xED, 0x4F}, 0, 9}, {"LD A,R", {0xED, 0x5F}, 0, 9}, {"RRD", {0xED, 0x67}, 0, 18},
  {"LD SP,(nn)", {0xED, 0x7B, 0, 0}, 0, 20}, {"IN F,(C)", {0xED, 0x70}, 0, 12},
  {"LDI", {0xED, 0xA0}, 0, 16}, {"CPD", {0xED, 0xA9}, 0, 16}, {"INI", {0xED, 0xA2}, 0, 16},
  {"OUTD", {0xED, 0xAB}, 0, 16}, {"ED 00 (no instruction)", {0xED, 0x00}, 0, 8},
  {"ED FF (no instruction)", {0xED, 0xFF}, 0, 8}, {"ED A4 (no instruction)", {0xED, 0xA4}, 0, 8},
  {"ED 4C (prefix alone)", {0xED, 0x4C}, 0, 4},
  // DD / FD
  {"ADD IX,BC", {0xDD, 0x09}, 0, 15}, {"LD IX,nn", {0xDD, 0x21, 0, 0}, 0, 14},
  {"LD (nn),IX", {0xDD, 0x22, 0, 0x40}, 0, 20}, {"LD IX,(nn)", {0xDD, 0x2A, 0, 0}, 0, 20},
  {"INC IX", {0xDD, 0x23}, 0, 10}, {"INC IXh", {0xDD, 0x24}, 0, 9}, {"LD IXh,n", {0xDD, 0x26, 0}, 0, 9},
  {"LD IYl,n", {0xFD, 0x2E, 0}, 0, 9}, {"INC (IX+d)", {0xDD, 0x34, 0}, 0, 23},
  {"LD (IX+d),n", {0xDD, 0x36, 0, 0}, 0, 19}, {"LD B,IXh", {0xDD, 0x44}, 0, 9},
  {"LD B,(IX+d)", {0xDD, 0x46, 0}, 0, 19}, {"LD IXh,IXl", {0xDD, 0x65}, 0, 9},
  {"LD (IY+d),A", {0xFD, 0x77, 0}, 0, 19}, {"ADD A,IXl", {0xDD, 0x85}, 0, 9},
  {"CP (IY+d)", {0xFD, 0xBE, 0}, 0, 19}, {"POP IX", {0xDD, 0xE1}, 0, 14},
  {"EX (SP),IY", {0xFD, 0xE3}, 0, 23}, {"PUSH IX", {0xDD, 0xE5}, 0, 15},
  {"JP (IY)", {0xFD, 0xE9}, 0, 8}, {"LD SP,IX", {0xDD, 0xF9}, 0, 10},
  {"DD 00 (prefix alone)", {0xDD, 0x00}, 0, 4}, {"FD 76 (prefix alone)", {0xFD, 0x76}, 0, 4},
  // DDCB / FDCB
  {"RLC (IX+d)", {0xDD, 0xCB, 0, 0x06}, 0, 23}, {"SRL (IY+d),A", {0xFD, 0xCB, 0, 0x3F}, 0, 23},
  {"BIT 0,(IX+d)", {0xDD, 0xCB, 0, 0x46}, 0, 20}, {"RES 1,(IX+d)", {0xDD, 0xCB, 0, 0x8E}, 0, 23},
  {"SET 7,(IY+d)", {0xFD, 0xCB, 0, 0xFE}, 0, 23},
};

TEST_F(Z80, TStatesOfEveryTable) {
  for (const tCycleCase& k : CycleCases) {
    SCOPED_TRACE(k.Name);
    pc.SetCPUKind(CPUKIND_Z80);
    Load(0x0100, k.Code);
    c->PC = 0x0100;
    c->SP = 0x8000;
    c->F = k.F;
    c->BC.B[1] = k.B;
    c->BC.B[0] = 0x10;
    // Keeps the (HL) forms, like the stack at 8000h, away from the code at 0100h.
    c->HL.W = 0x4000;
    EXPECT_EQ(Step(), k.Cycles);
    // Holds because choosing the CPU kind above has set the total back to 0.
    EXPECT_EQ(c->TotalCycles, k.Cycles);
  }
}

TEST_F(Z80, RepeatedBlockStepsCharge21Then16) {
  for (uint8_t op : {0xB0, 0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB}) {
    SCOPED_TRACE(Hex(op));
    pc.SetCPUKind(CPUKIND_Z80);
    Load(0x0100, {0xED, op});
    c->PC = 0x0100;
    // The memory forms count all of BC, 0202h or 514 passes; the port forms count B alone, 2
    // passes.
    c->BC.W = 0x0202;
    c->HL.W = 0x4000;
    c->DE.W = 0x5000;
    // Keeps CPIR and CPDR running until BC is 0; a match would end them early with 16 T-states.
    c->A = 0x77;  // never found
    EXPECT_EQ(Step(), 21);
    EXPECT_EQ(c->PC, 0x0100);
    if (op & 2) {  // the I/O forms count B
      EXPECT_EQ(Step(), 16);
    } else {
      // 201h is the 513 passes left after the first one, so RunCycles then belongs to the last.
      for (int i = 0; i < 0x201; i++) Step();
      EXPECT_EQ(c->RunCycles, 16);
      EXPECT_EQ(c->BC.W, 0);
    }
    EXPECT_EQ(c->PC, 0x0102);
  }
}

// Prefixes -------------------------------------------------------------------------------

TEST_F(Z80, LonePrefixesAreStepsOfTheirOwn) {
  // Runs as DD, NOP, DD, LD IX,1234h, FD, LD IX,5678h. A prefix that forms no instruction with the
  // next byte takes 4 T-states and leaves PC on that byte, so in a chain the last prefix decides.
  Load(0x0000, {0xDD, 0x00, 0xDD, 0xDD, 0x21, 0x34, 0x12, 0xFD, 0xDD, 0x21, 0x78, 0x56});
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(c->PC, 1);
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(c->PC, 2);
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(c->PC, 3);
  EXPECT_EQ(Step(), 14);
  EXPECT_EQ(c->IX.W, 0x1234);
  EXPECT_EQ(Step(), 4);  // FD followed by DD
  EXPECT_EQ(Step(), 14);
  EXPECT_EQ(c->IX.W, 0x5678);
  // The FD before the DD had no effect, otherwise the load would have gone to IY.
  EXPECT_EQ(c->IY.W, 0);
  EXPECT_EQ(c->TotalCycles, 4 + 4 + 4 + 14 + 4 + 14);
}

// Two kinds of undefined ED codes. For 4Ch and 77h the ED is a step of its own and the byte then
// runs unprefixed, as LD C,H and LD (HL),A. ED 00 and ED FF are single steps over both bytes that
// change no register checked here.
TEST_F(Z80, EDPrefixInside40To7FRunsTheNextByteAlone) {
  Load(0x0000, {0xED, 0x4C, 0xED, 0x77, 0xED, 0x00, 0xED, 0xFF});
  c->HL.W = 0x2000;
  c->BC.B[0] = 0x00;
  c->A = 0x99;
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(c->PC, 1);
  EXPECT_EQ(Step(), 4);  // LD C,H
  EXPECT_EQ(c->BC.B[0], 0x20);
  EXPECT_EQ(Step(), 4);
  EXPECT_EQ(Step(), 7);  // LD (HL),A
  EXPECT_EQ(m->Mem[0x2000], 0x99);
  // Copies only the register part of the record, as a snapshot to compare with.
  tZ80Registers before = *c;
  EXPECT_EQ(Step(), 8);  // ED 00 changes nothing
  EXPECT_EQ(c->PC, 6);
  EXPECT_EQ(c->A, before.A);
  EXPECT_EQ(c->F, before.F);
  EXPECT_EQ(c->BC.W, before.BC.W);
  EXPECT_EQ(c->HL.W, before.HL.W);
  EXPECT_EQ(Step(), 8);
  EXPECT_EQ(c->PC, 8);
}

// With a displacement the register operand is the real H or L; without one, the codes for H and L
// mean the halves of IX or IY. The displacement is signed: FEh is -2, so 3002h leads to 3000h.
TEST_F(Z80, IndexByteFormsUseTheRealHAndLWithADisplacement) {
  Load(0x0000, {0xDD, 0x66, 0xFE, 0xFD, 0x75, 0x02, 0xDD, 0x6C, 0xFD, 0x7D});
  c->IX.W = 0x3002;
  c->IY.W = 0x4000;
  m->Mem[0x3000] = 0xAB;
  c->HL.W = 0x1234;
  Step();  // LD H,(IX-2)
  EXPECT_EQ(c->HL.W, 0xAB34);
  EXPECT_EQ(c->IX.W, 0x3002);
  Step();  // LD (IY+2),L
  EXPECT_EQ(m->Mem[0x4002], 0x34);
  Step();  // LD IXl,IXh
  // The high half 30h is copied over the low half 02h, and HL takes no part.
  EXPECT_EQ(c->IX.W, 0x3030);
  Step();  // LD A,IYl
  EXPECT_EQ(c->A, 0x00);
}

TEST_F(Z80, DDCBCopiesTheResultIntoTheNamedRegister) {
  // The low three bits of the last byte name the register that gets a copy: 06h names none, 00h
  // names B, and C7h names A. The displacement stands before that byte.
  Load(0x0000, {0xDD, 0xCB, 0x01, 0x06, 0xDD, 0xCB, 0x01, 0x00, 0xFD, 0xCB, 0xFF, 0xC7});
  c->IX.W = 0x3000;
  c->IY.W = 0x3002;
  m->Mem[0x3001] = 0x81;
  tZ80Registers before = *c;
  Step();  // RLC (IX+1)
  EXPECT_EQ(m->Mem[0x3001], 0x03);
  EXPECT_EQ(c->BC.W, before.BC.W);
  EXPECT_EQ(c->DE.W, before.DE.W);
  EXPECT_EQ(c->HL.W, before.HL.W);
  EXPECT_EQ(c->A, before.A);
  // 81h rotated left is 03h with bit 7 moved into C; its two set bits give even parity, so PV 04h
  // and C 01h make 05h.
  EXPECT_EQ(c->F, 0x05);
  Step();  // RLC (IX+1),B
  EXPECT_EQ(m->Mem[0x3001], 0x06);
  EXPECT_EQ(c->BC.B[1], 0x06);
  Step();  // SET 0,(IY-1),A
  EXPECT_EQ(m->Mem[0x3001], 0x07);
  EXPECT_EQ(c->A, 0x07);
}

// Interrupts ------------------------------------------------------------------------------

TEST_F(Z80, InitStartsAtZeroWithInterruptsOff) {
  c->A = 0x12;
  c->IFF1 = 0xFF;
  c->IM = 2;
  c->IntrPending = 0;
  c->TotalCycles = 99;
  c->Init(c);
  EXPECT_EQ(c->A, 0);
  // Unlike the i8080 core, this one powers on with interrupts disabled.
  EXPECT_EQ(c->IFF1, 0);
  EXPECT_EQ(c->IM, 0);
  EXPECT_EQ(c->TotalCycles, 0);
  EXPECT_EQ(c->IntrPending, 0xFF);
  Load(0x0000, {0x3C});
  m->Pending = true;
  Step();
  EXPECT_EQ(c->A, 1);
  EXPECT_EQ(c->PC, 1);
  // INC A ran despite the pending request, and the controller was not asked.
  EXPECT_EQ(m->AckCalls, 0);
}

TEST_F(Z80, EIWaitsThreeInstructions) {
  Load(0x0000, {0xFB, 0x00, 0x00, 0x00, 0x00});
  c->IM = 1;
  c->SP = 0x8000;
  m->Pending = true;
  Step();  // EI
  EXPECT_EQ(c->IFF1, 0xFF);
  EXPECT_EQ(c->IFF2, 0xFF);
  // The three NOPs at 0001h to 0003h count this down to 0. The acknowledge comes with the step
  // after them, so 0004h is the address pushed.
  EXPECT_EQ(c->EIDelay, 3);
  Step();
  Step();
  Step();
  EXPECT_EQ(c->PC, 4);
  EXPECT_EQ(m->AckCalls, 0);
  EXPECT_EQ(Step(), 13);
  EXPECT_EQ(m->AckCalls, 1);
  EXPECT_EQ(c->PC, 0x0038);
  EXPECT_EQ(c->IFF1, 0);
  EXPECT_EQ(c->IFF2, 0);
  EXPECT_EQ(m->Mem[0x7FFE], 0x04);
}

// DI clears IFF1 but lets the countdown be. The delay runs out during the four NOPs, and still no
// acknowledge is asked, because both conditions have to hold.
TEST_F(Z80, DILeavesTheDelayAndStopsAcknowledges) {
  Load(0x0000, {0xFB, 0xF3, 0x00, 0x00, 0x00, 0x00});
  m->Pending = true;
  Step();
  Step();  // the count-down of this step runs before DI
  EXPECT_EQ(c->IFF1, 0);
  EXPECT_EQ(c->EIDelay, 2);
  for (int i = 0; i < 4; i++) Step();
  EXPECT_EQ(m->AckCalls, 0);
  EXPECT_EQ(c->PC, 6);
}

TEST_F(Z80, HaltWaitsForTheInterruptInMode1) {
  Load(0x0100, {0x76});
  c->PC = 0x0100;
  c->SP = 0x8000;
  // Set directly, so no EI delay stands between the request and its acceptance.
  c->IFF1 = c->IFF2 = 0xFF;
  c->IM = 1;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(c->PC, 0x0100);
  }
  // A halted core still uses time: three steps of 4 T-states, to which the interrupt entry adds
  // 13.
  EXPECT_EQ(c->TotalCycles, 12);
  m->Pending = true;
  EXPECT_EQ(Step(), 13);
  EXPECT_EQ(c->PC, 0x0038);
  EXPECT_EQ(c->SP, 0x7FFE);
  EXPECT_EQ(m->Mem[0x7FFE], 0x01);  // HALT + 1
  EXPECT_EQ(m->Mem[0x7FFF], 0x01);
  EXPECT_EQ(c->TotalCycles, 25);
}

struct tModeCase {
  uint8_t IM, I;
  // What the controller returns: the jump target in mode 0, ignored in mode 1, and the low half of
  // the table address in mode 2.
  int32_t Address;
  uint16_t ExpPC;
  int Cycles;
};

TEST_F(Z80, InterruptModes) {
  const tModeCase cases[] = {
    {0, 0x00, 0x0038, 0x0038, 19},
    {0, 0x00, 0x10028, 0x0028, 19},  // the low 16 bits
    {1, 0x00, 0x0010, 0x0038, 13},
    {2, 0x12, 0x0035, 0xBEEF, 19},
    {2, 0x12, 0xFF35, 0xBEEF, 19},   // only the low byte indexes the table
  };
  for (const tModeCase& k : cases) {
    SCOPED_TRACE(int(k.IM));
    pc.SetCPUKind(CPUKIND_Z80);
    // Table entry for mode 2: I = 12h and the low byte 35h form 1235h, where BEEFh is stored low
    // byte first.
    m->Mem[0x1235] = 0xEF;
    m->Mem[0x1236] = 0xBE;
    c->PC = 0x0200;
    c->SP = 0x8000;
    c->IFF1 = c->IFF2 = 0xFF;
    c->IM = k.IM;
    c->I = k.I;
    m->Pending = true;
    m->AckAddress = k.Address;
    EXPECT_EQ(Step(), k.Cycles);
    EXPECT_EQ(c->PC, k.ExpPC);
    // The return address 0200h, pushed low byte first in each of the modes.
    EXPECT_EQ(m->Mem[0x7FFE], 0x00);
    EXPECT_EQ(m->Mem[0x7FFF], 0x02);
    EXPECT_EQ(c->IFF1, 0);
  }
}

// RETN at 0000h returns to the RETI at 0010h. Running once with IFF2 set and once with it clear
// shows that both instructions copy the value and do not simply enable interrupts.
TEST_F(Z80, RETNAndRETICopyIFF2) {
  Load(0x0000, {0xED, 0x45});
  Load(0x0010, {0xED, 0x4D});
  c->SP = 0x8000;
  m->Mem[0x8000] = 0x10;
  m->Mem[0x8003] = 0x00;
  c->IFF1 = 0;
  c->IFF2 = 0xFF;
  Step();
  EXPECT_EQ(c->PC, 0x0010);
  EXPECT_EQ(c->IFF1, 0xFF);
  // Unlike EI, the return starts no delay.
  EXPECT_EQ(c->EIDelay, 0);
  c->IFF2 = 0;
  m->Pending = false;
  Step();
  EXPECT_EQ(c->IFF1, 0);
}

// Goes through 2, 1, 0. Mode 0 is also the power-on value, so testing it first would prove
// nothing.
TEST_F(Z80, IMSelectsTheMode) {
  Load(0x0000, {0xED, 0x5E, 0xED, 0x56, 0xED, 0x46});
  Step();
  EXPECT_EQ(c->IM, 2);
  Step();
  EXPECT_EQ(c->IM, 1);
  Step();
  EXPECT_EQ(c->IM, 0);
}

// The lone DD is a complete step, so the interrupt is accepted before 3Ch and pushes 0001h, the
// address of that byte.
TEST_F(Z80, AnInterruptMayComeBetweenALonePrefixAndItsByte) {
  Load(0x0000, {0xDD, 0x3C});
  c->IFF1 = c->IFF2 = 0xFF;
  c->IM = 1;
  c->SP = 0x8000;
  Step();
  m->Pending = true;
  Step();
  EXPECT_EQ(c->PC, 0x0038);
  EXPECT_EQ(m->Mem[0x7FFE], 0x01);
}

// The refresh counter ----------------------------------------------------------------------

TEST_F(Z80, RCountsOpcodeFetches) {
  for (int i = 0; i < 200; i++) m->Mem[i] = 0x00;
  for (int i = 0; i < 130; i++) Step();
  // Only the low seven bits count, so 130 NOPs leave 2.
  EXPECT_EQ(c->R, 130 % 128);

  struct tCase {
    const char* Name;
    std::vector<uint8_t> Code;
    // Opcode fetches expected to count. The displacement and last byte of a DDCB instruction add
    // nothing, and each LDIR pass fetches its two bytes anew, so two passes make 4.
    int Steps, Fetches;
  } cases[] = {
    {"NOP", {0x00}, 1, 1},
    {"CB", {0xCB, 0x00}, 1, 2},
    {"ED", {0xED, 0x44}, 1, 2},
    {"ED 00", {0xED, 0x00}, 1, 2},
    {"DD", {0xDD, 0x21, 0, 0}, 1, 2},
    {"DDCB", {0xFD, 0xCB, 0x00, 0x06}, 1, 2},
    {"DD 00", {0xDD, 0x00}, 2, 2},
    {"ED 4C", {0xED, 0x4C}, 2, 2},
    {"LDIR two steps", {0xED, 0xB0}, 2, 4},
  };
  for (const tCase& k : cases) {
    SCOPED_TRACE(k.Name);
    pc.SetCPUKind(CPUKIND_Z80);
    Load(0x0100, k.Code);
    c->PC = 0x0100;
    // Enough for LDIR to be still repeating at its second step.
    c->BC.W = 3;
    c->R = 0xFE;  // bit 7 stays, the low bits wrap
    for (int i = 0; i < k.Steps; i++) Step();
    // For the CB case the low bits 7Eh + 2 wrap to 0 and the kept bit 7 gives 80h.
    EXPECT_EQ(Hex(c->R), Hex(0x80 | ((0x7E + k.Fetches) & 0x7F)));
  }
}

TEST_F(Z80, LDRAAndLDAR) {
  Load(0x0000, {0x3E, 0x85, 0xED, 0x4F, 0x00, 0x00, 0xED, 0x5F});
  Step();
  Step();
  // LD R,A stores all eight bits, and its own two fetches are not added on top.
  EXPECT_EQ(c->R, 0x85);
  Step();
  Step();
  c->IFF2 = 0;
  Step();
  EXPECT_EQ(c->A, 0x89);  // two NOPs and the two bytes of LD A,R
  // Just S, from the 89h in A: PV takes over IFF2, which was cleared for this purpose.
  EXPECT_EQ(Hex(c->F), Hex(0x80));
}

// The saved block ------------------------------------------------------------------------

void FillRegisters(tZ80CPURecord* c) {
  // The register bytes run from 01h to 1Ah in the order in which the block stores them, so a
  // swapped or shifted field is seen at once. The remaining values stay within the ranges that
  // LoadState accepts; FFh and 0 are the only ones it takes for the flip-flops.
  c->A = 0x01; c->F = 0x02; c->BC.W = 0x0403; c->DE.W = 0x0605; c->HL.W = 0x0807;
  c->PC = 0x0A09; c->SP = 0x0C0B; c->IX.W = 0x0E0D; c->IY.W = 0x100F;
  c->R = 0x11; c->I = 0x12; c->AltA = 0x13; c->AltF = 0x14;
  c->AltBC = 0x1615; c->AltDE = 0x1817; c->AltHL = 0x1A19;
  c->IFF1 = 0xFF; c->IFF2 = 0xFF; c->EIDelay = 0x02; c->IM = 0x02;
  c->TotalCycles = 0x0123456789ABCDEFll;
  c->RunCycles = 0x11223344;
  c->CPULevel = 0x5566;
  c->IntrPending = 0xFF;
  c->RecompileBlocks = 0x00;
  c->AddressMask = 0xFFFFFFFFu;
}

TEST_F(Z80, StateBlockBytes) {
  FillRegisters(c);
  int32_t size = 0;
  EXPECT_FALSE(c->SaveState(c, nullptr, size));
  // 16 signature bytes, 4 length bytes and 178 bytes of payload. A null buffer and one that is a
  // byte short both report this size and write nothing.
  EXPECT_EQ(size, 198);
  std::vector<uint8_t> b(300, 0xEE);
  size = 197;
  EXPECT_FALSE(c->SaveState(c, b.data(), size));
  EXPECT_EQ(size, 198);
  EXPECT_EQ(b[0], 0xEE);
  size = int32_t(b.size());
  ASSERT_TRUE(c->SaveState(c, b.data(), size));
  EXPECT_EQ(size, 198);
  const uint8_t sig[16] = {0x4A, 0x3B, 0x28, 0x1B, 0xF9, 0x56, 0x43, 0x81,
                           0xB6, 0x8B, 0x2A, 0x81, 0xBE, 0x1B, 0x6F, 0x86};
  EXPECT_EQ(std::memcmp(b.data(), sig, 16), 0);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 20), (std::vector<uint8_t>{178, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 36),
            (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x44, 0x33, 0x22,
                                  0x11, 0x66, 0x55, 0xFF, 0x00}));
  for (int i = 36; i < 40; i++) EXPECT_EQ(b[i], 0) << i;
  // AddressMask, the only field set between offset 36 and the registers at 168; the bytes around
  // it must be written as zeros, not skipped, since the buffer was filled with EEh.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.begin() + 44), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  for (int i = 44; i < 168; i++) EXPECT_EQ(b[i], 0) << i;
  std::vector<uint8_t> regs(b.begin() + 168, b.begin() + 198);
  std::vector<uint8_t> want;
  for (int i = 1; i <= 26; i++) want.push_back(uint8_t(i));
  for (uint8_t v : {0xFF, 0xFF, 0x02, 0x02}) want.push_back(v);
  EXPECT_EQ(regs, want);
  // The first byte behind the block keeps its filler, although the buffer had room.
  EXPECT_EQ(b[198], 0xEE);
}

TEST_F(Z80, StateRoundTripContinuesWhereItWas) {
  FillRegisters(c);
  std::vector<uint8_t> b(198);
  int32_t size = 198;
  ASSERT_TRUE(c->SaveState(c, b.data(), size));
  // Taken before Init wipes the record; the copy holds the register part only, so the counters are
  // checked field by field.
  tZ80Registers saved = *c;
  c->Init(c);
  size = 198;
  ASSERT_TRUE(c->LoadState(c, b.data(), size));
  EXPECT_EQ(size, 198);
  EXPECT_EQ(c->TotalCycles, 0x0123456789ABCDEFll);
  EXPECT_EQ(c->RunCycles, 0x11223344);
  EXPECT_EQ(c->CPULevel, 0x5566);
  EXPECT_EQ(std::memcmp(static_cast<tZ80Registers*>(c), &saved, sizeof saved), 0);
}

TEST_F(Z80, StateFieldsAtTheirEdges) {
  struct {
    const char* Name;
    int At;  // block offset (payload offset + 20)
    std::vector<uint8_t> Bytes;
    bool Loads;
  } cases[] = {
      {"cycle counter just below the limit", 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}, true},
      {"cycle counter at the limit", 20, {0, 0, 0, 0, 0, 0, 0, 0x40}, false},
      {"cycle counter at the top of int64", 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"negative cycle counter", 20, {0, 0, 0, 0, 0, 0, 0, 0x80}, false},
      {"negative cycles of a call", 28, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"interrupt pending neither 0 nor FFh", 34, {0x7F}, false},
      {"block chaining neither 0 nor FFh", 35, {0x01}, false},
      {"IFF1 0", 194, {0x00}, true},
      {"IFF1 neither 0 nor FFh", 194, {0x01}, false},
      {"IFF2 neither 0 nor FFh", 195, {0xFE}, false},
      {"EI countdown beyond an EI's", 196, {0x04}, false},
      {"interrupt mode 2", 197, {0x02}, true},
      {"no interrupt mode 3", 197, {0x03}, false},
  };
  FillRegisters(c);
  c->TotalCycles = 0;
  std::vector<uint8_t> good(198);
  int32_t size = 198;
  ASSERT_TRUE(c->SaveState(c, good.data(), size));
  for (auto& k : cases) {
    SCOPED_TRACE(k.Name);
    std::vector<uint8_t> b = good;
    // Changes a single field of a block that otherwise loads, so the outcome depends on that field
    // alone.
    std::copy(k.Bytes.begin(), k.Bytes.end(), b.begin() + k.At);
    c->Init(c);
    c->PC = 0x4321;
    size = 198;
    EXPECT_EQ(c->LoadState(c, b.data(), size), k.Loads);
    if (!k.Loads) {
      EXPECT_EQ(size, 0);
      // Init and the marker in PC come before each load, so a refused block that had been taken
      // over in part would be noticed.
      EXPECT_EQ(c->PC, 0x4321);
      continue;
    }
    // What loads runs on: the next step adds its cycles without overflowing the counter.
    int64_t before = c->TotalCycles;
    Step();
    EXPECT_EQ(c->TotalCycles, before + c->RunCycles);
  }
}

TEST_F(Z80, StateBlockHostileAndShortInput) {
  FillRegisters(c);
  std::vector<uint8_t> good(198);
  int32_t size = 198;
  ASSERT_TRUE(c->SaveState(c, good.data(), size));
  // Returns a copy of the good block with n as its stored payload length, low byte first; the data
  // behind it is not changed.
  auto withLength = [&](uint32_t n) {
    std::vector<uint8_t> b = good;
    b[16] = uint8_t(n); b[17] = uint8_t(n >> 8); b[18] = uint8_t(n >> 16); b[19] = uint8_t(n >> 24);
    return b;
  };

  // Nil buffer or too small: the size is asked for.
  size = 500;
  EXPECT_FALSE(c->LoadState(c, nullptr, size));
  EXPECT_EQ(size, 198);
  size = 197;
  EXPECT_FALSE(c->LoadState(c, good.data(), size));
  EXPECT_EQ(size, 198);

  // Another signature.
  std::vector<uint8_t> b = good;
  b[15] ^= 1;
  size = 198;
  EXPECT_FALSE(c->LoadState(c, b.data(), size));
  // A wrong signature yields 0, not 198: a larger buffer would not help.
  EXPECT_EQ(size, 0);

  // A stored length that is negative or runs past what the stream holds.
  for (uint32_t n : {0x80000000u, 0xFFFFFFFFu, 179u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(n);
    b = withLength(n);
    size = 198;
    c->A = 0x77;
    EXPECT_FALSE(c->LoadState(c, b.data(), size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(c->A, 0x77);
  }

  // A longer stored payload inside a longer stream: the own part is read, the rest skipped.
  b = withLength(300);
  b.resize(320, 0xAB);
  size = 320;
  c->A = 0x77;
  EXPECT_TRUE(c->LoadState(c, b.data(), size));
  // 20 + 300: the size covers the part that was skipped too, so a caller can find what follows the
  // block.
  EXPECT_EQ(size, 320);
  EXPECT_EQ(c->A, 0x01);

  // A shorter stored payload loads its own bytes and leaves the rest as it was.
  b = withLength(100);
  // The counter lies within the first 100 payload bytes. Storing 0 there makes its restoring
  // visible, as the record still holds the large value from the load before.
  for (int i = 20; i < 28; i++) b[i] = 0;
  c->A = 0x77;
  c->PC = 0x4242;
  size = 198;
  EXPECT_TRUE(c->LoadState(c, b.data(), size));
  // 20 + 100 bytes end ahead of the registers at offset 168, hence A and PC keep the values set
  // above.
  EXPECT_EQ(size, 120);
  EXPECT_EQ(c->TotalCycles, 0);
  EXPECT_EQ(c->A, 0x77);
  EXPECT_EQ(c->PC, 0x4242);

  // Not this core's record.
  tCPURecord other;
  size = 198;
  EXPECT_FALSE(CPU_Z80::LoadState(&other, good.data(), size));
  EXPECT_EQ(size, 0);
  size = 198;
  EXPECT_FALSE(CPU_Z80::SaveState(nullptr, good.data(), size));
  EXPECT_EQ(size, 0);
}

// Selection ------------------------------------------------------------------------------

TEST(Z80Selection, TheKorvetRunsOnTheZ80) {
  tComputer_I8080_Korvet korvet;
  korvet.SetCPUKind(CPUKIND_Z80);
  std::string name;
  korvet.GetCPUName(name);
  EXPECT_EQ(name, "Z80");
  // Asking for the core again gives the record the computer already uses, not a second one.
  ASSERT_EQ(korvet.CPU, CPU_Z80::SelectCPU());
  EXPECT_EQ(korvet.CPU->Reset, nullptr);
  EXPECT_NE(korvet.CPU->SaveState, nullptr);
  EXPECT_NE(korvet.CPU->LoadState, nullptr);
  EXPECT_EQ(korvet.CPU->Bus, &korvet.Bus);
  EXPECT_EQ(korvet.CPU->IntrPending, 0xFF);
}

}  // namespace
