// The i8080 core on a recording bus: every fetch, read, write, port access and acknowledge
// is logged in order, interrupts come from a real interrupt controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu8/CPU_I8080.h"
#include "machine/PIC_I8259A.h"

namespace {

// Runs the i8080 core one call at a time over a bus table whose callbacks work on a flat 64 KB
// array and append each access to a log, so tests can check the order of accesses as well as
// registers and memory. Interrupt requests are raised in a controller model and reach the core
// through the acknowledge callback, which logs accepted ones only. Further tests compare T-states
// and flags with values worked out here, and save, damage and reload the state block. The
// callbacks are static and find the running fixture through a shared pointer, so SetUp has to come
// before any step.
struct tAccess {
  char Kind;  // F fetch, R read, W write, I port in, O port out, A acknowledge
  uint16_t Address;
  uint8_t Value;
  // Lets EXPECT_EQ compare a whole log with the wanted list, so a missing, extra or misplaced
  // access fails the test.
  bool operator==(const tAccess& o) const { return Kind == o.Kind && Address == o.Address && Value == o.Value; }
};
// The test framework prints log entries through this when a comparison fails: {'W', 0x1001, 0x03}
// shows as W 1001 03.
std::ostream& operator<<(std::ostream& os, const tAccess& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c %04X %02X", a.Kind, a.Address, a.Value);
  return os << buf;
}

class I8080 : public ::testing::Test {
protected:
  // The bus callbacks are plain functions without a fixture argument, so they go through this
  // pointer. Each test has its own fixture object, and SetUp points here to the current one.
  static I8080* Self;
  uint8_t Mem[0x10000] = {};
  std::vector<tAccess> Log;
  tPIC_i8259A PIC;
  tBusTable Bus{};
  // Not owned by the fixture. SelectCPU hands out the same record on a second call, so a test must
  // not count on fresh registers without Init.
  tI8080Record* R = nullptr;

  static void Fetch(tCPURecord*, int32_t A, uint8_t& V) { V = Self->Mem[A & 0xFFFF]; Self->Log.push_back({'F', uint16_t(A), V}); }
  static void Read(tCPURecord*, int32_t A, uint8_t& V) { V = Self->Mem[A & 0xFFFF]; Self->Log.push_back({'R', uint16_t(A), V}); }
  static void Write(tCPURecord*, int32_t A, uint8_t V) { Self->Mem[A & 0xFFFF] = V; Self->Log.push_back({'W', uint16_t(A), V}); }
  static void In(tCPURecord*, uint16_t P, uint8_t& V) { V = 0x5A; Self->Log.push_back({'I', P, V}); }
  static void Out(tCPURecord*, uint16_t P, uint8_t V) { Self->Log.push_back({'O', P, V}); }
  // Passes the controller's answer on unchanged. A refused acknowledge leaves no log entry, so the
  // log of a step without an interrupt holds nothing but its memory and port accesses.
  static bool Ack(tCPURecord*, int32_t& Address, uint8_t& Vector) {
    bool ok = Self->PIC.Acknowledge(Address, Vector);
    if (ok) Self->Log.push_back({'A', uint16_t(Address), Vector});
    return ok;
  }

  void SetUp() override {
    Self = this;
    Bus.ReadByte = Read;
    Bus.WriteByte = Write;
    Bus.FetchByte = Fetch;
    Bus.PortIn = In;
    Bus.PortOut = Out;
    Bus.AckInterrupt = Ack;
    R = static_cast<tI8080Record*>(CPU_I8080::SelectCPU());
    // The table lives in this fixture while the record outlives it, so the record has to be
    // pointed at the new table before the first step.
    R->Bus = &Bus;
    R->Init(R);
    // 8080 mode, interval 4, CALL addresses from F000h.
    PIC.WriteCommand(0x16);
    PIC.WriteData(0xF0);
  }

  void Load(uint16_t At, std::initializer_list<uint8_t> Bytes) {
    for (uint8_t b : Bytes) Mem[At++] = b;
  }
  // One step; returns its T-states.
  int Step() {
    // One call runs one instruction or one interrupt entry; RunCycles holds the T-states of that
    // call alone, TotalCycles the sum.
    R->Run(R, 0);
    return R->RunCycles;
  }
  // Adds to the line's request count instead of setting it to 1, so two calls queue two interrupts
  // on the same line.
  void Raise(int Line) { PIC.SetRequest(Line, PIC.GetRequest(Line) + 1); }
};
I8080* I8080::Self = nullptr;

TEST_F(I8080, SelectAndPowerOn) {
  EXPECT_EQ(CPU_I8080::SelectCPU(), R);
  EXPECT_EQ(R->Reset, nullptr);
  // Each value here differs from the power-on one, so Init cannot pass the checks below by leaving
  // one of these fields alone.
  R->A = 1; R->SetHL(0x1234); R->SP = 0x4000; R->INTE = 0; R->TotalCycles = 99; R->IntrPending = 0;
  R->Init(R);
  EXPECT_EQ(R->A, 0);
  EXPECT_EQ(R->HL(), 0);
  EXPECT_EQ(R->SP, 0);
  EXPECT_EQ(R->PC, 0);
  EXPECT_EQ(R->F, 0x02);
  // This core powers on with interrupts enabled. Tests that want none must clear INTE first.
  EXPECT_EQ(R->INTE, 0xFF);
  EXPECT_EQ(R->EIDelay, 0);
  EXPECT_EQ(R->TotalCycles, 0);
  EXPECT_EQ(R->IntrPending, 0xFF);
  CPU_I8080::Init(nullptr);  // does nothing
}

TEST_F(I8080, InterruptPendingAtPowerOnIsTakenBeforeTheFirstInstruction) {
  Raise(3);
  EXPECT_EQ(Step(), 17);
  EXPECT_EQ(R->PC, 0xF00C);
  EXPECT_EQ(R->SP, 0xFFFE);
  EXPECT_EQ(R->INTE, 0);
  EXPECT_EQ(R->TotalCycles, 17);
  // The byte at PC is read as data, not fetched, between the acknowledge and the push. The push
  // writes the low byte at FFFEh first, then the high byte at FFFFh.
  std::vector<tAccess> want = {{'A', 0xF00C, 3}, {'R', 0x0000, 0x00}, {'W', 0xFFFE, 0x00}, {'W', 0xFFFF, 0x00}};
  EXPECT_EQ(Log, want);
}

// EI at F004h sets the delay to 3, the NOPs at F005h to F007h bring it to 0, and only the step
// after them accepts the second request.
TEST_F(I8080, AcceptedInterruptDisablesUntilEIAndThreeMoreInstructions) {
  Raise(1);
  Raise(1);
  Load(0xF004, {0xFB, 0x00, 0x00, 0x00, 0x00});  // EI, NOP x4
  Step();  // enters line 1 at F004h
  EXPECT_EQ(R->PC, 0xF004);
  PIC.WriteCommand(0x20);  // EOI, so the second request may come
  Step();                  // EI
  EXPECT_EQ(R->EIDelay, 3);
  for (int i = 0; i < 3; i++) {
    Step();  // NOPs only count the delay down
    EXPECT_EQ(R->PC, 0xF006 + i);
  }
  EXPECT_EQ(Step(), 17);  // accepted after the third NOP
  EXPECT_EQ(R->PC, 0xF004);
  EXPECT_EQ(PIC.GetRequest(1), 0);
}

TEST_F(I8080, DIAndEIRestartTheDelay) {
  Load(0, {0xFB, 0x00, 0xF3, 0xFB, 0x00, 0x00, 0x00, 0x00});  // EI NOP DI EI NOP NOP NOP NOP
  R->INTE = 0;
  Step(); Step();
  EXPECT_EQ(R->EIDelay, 2);
  Step();  // the step counts down once more, then DI leaves the delay as it is
  EXPECT_EQ(R->INTE, 0);
  EXPECT_EQ(R->EIDelay, 1);
  // Requested while interrupts are off. If the next EI kept the old count instead of starting
  // again at 3, the request would be taken before the NOPs at 0004h to 0006h had run.
  Raise(0);
  Step();  // EI
  EXPECT_EQ(R->EIDelay, 3);
  Step(); Step(); Step();
  EXPECT_EQ(R->PC, 7);
  EXPECT_EQ(Step(), 17);
}

// PC stays on the HLT, so each further step halts again for 7 T-states. The interrupt pushes PC +
// 1; otherwise a return would land on the HLT once more.
TEST_F(I8080, HaltStaysOnTheOpcodeAndAnInterruptReturnsBehindIt) {
  Load(0x0200, {0x76});
  R->PC = 0x0200;
  R->SP = 0x8000;
  R->INTE = 0;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(R->PC, 0x0200);
  }
  // Set directly, without EI, so no delay runs and the next step accepts at once.
  R->INTE = 0xFF;
  Raise(2);
  EXPECT_EQ(Step(), 17);
  EXPECT_EQ(Mem[0x7FFE], 0x01);  // 0201h pushed
  EXPECT_EQ(Mem[0x7FFF], 0x02);
  EXPECT_EQ(R->PC, 0xF008);
}

TEST_F(I8080, InterruptWithTheStackAtOneWrapsItsPush) {
  R->SP = 0x0001;
  R->PC = 0x1234;
  Raise(0);
  Step();
  EXPECT_EQ(R->SP, 0xFFFF);
  EXPECT_EQ(Mem[0xFFFF], 0x34);
  EXPECT_EQ(Mem[0x0000], 0x12);
}

TEST_F(I8080, IntrPendingMakesNoDifference) {
  for (uint8_t pending : {uint8_t(0), uint8_t(0xFF)}) {
    R->Init(R);
    R->IntrPending = pending;
    Raise(4);
    EXPECT_EQ(Step(), 17) << int(pending);
    PIC.WriteCommand(0x20);
  }
}

// With SP at 1003h the push of 1003h lands on the operand: 03h at 1001h, 10h at 1002h. The target
// is fetched afterwards, so the jump goes to 1003h and not to 1234h. Code that overwrites its own
// CALL depends on this order.
TEST_F(I8080, CallWritesTheReturnAddressBeforeFetchingTheTarget) {
  Load(0x1000, {0xCD, 0x34, 0x12});
  R->INTE = 0;
  R->PC = 0x1000;
  R->SP = 0x1003;
  EXPECT_EQ(Step(), 17);
  std::vector<tAccess> want = {{'F', 0x1000, 0xCD}, {'W', 0x1001, 0x03}, {'W', 0x1002, 0x10},
                               {'F', 0x1001, 0x03}, {'F', 0x1002, 0x10}};
  EXPECT_EQ(Log, want);
  EXPECT_EQ(R->PC, 0x1003);
  EXPECT_EQ(R->SP, 0x1001);
}

TEST_F(I8080, FalseConditionsTouchNoMemory) {
  R->INTE = 0;
  R->F = 0x02 | 0x40;  // Z set: JNZ, CNZ and RNZ are false
  for (uint8_t op : {0xC2, 0xC4, 0xC0}) {
    Log.clear();
    R->PC = 0x0300;
    Mem[0x0300] = op;
    int t = Step();
    // The opcode fetch is the only access: a jump or call not taken moves PC past its two operand
    // bytes without fetching them.
    ASSERT_EQ(Log.size(), 1u) << std::hex << int(op);
    EXPECT_EQ(R->PC, op == 0xC0 ? 0x0301 : 0x0303);
    EXPECT_EQ(t, op == 0xC2 ? 10 : op == 0xC4 ? 11 : 5);
  }
}

TEST_F(I8080, RstAndPortNumbers) {
  R->INTE = 0;
  R->PC = 0x2000;
  R->SP = 0x9000;
  Load(0x2000, {0xFF});
  EXPECT_EQ(Step(), 11);
  EXPECT_EQ(R->PC, 0x0038);
  EXPECT_EQ(Mem[0x8FFE], 0x01);
  EXPECT_EQ(Mem[0x8FFF], 0x20);

  Load(0x0038, {0xDB, 0x80, 0xD3, 0x80});
  // Differs from the port's 5Ah and from 00h, so the checks show that A does not get into the high
  // byte of the port number and that IN replaces it.
  R->A = 0x12;
  Log.clear();
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(Log.back(), (tAccess{'I', 0x0080, 0x5A}));
  EXPECT_EQ(R->A, 0x5A);
  Step();
  EXPECT_EQ(Log.back(), (tAccess{'O', 0x0080, 0x5A}));
}

// Seven codes act as NOP, CBh as JMP, DDh, EDh and FDh as CALL, and D9h as RET. The RET is placed
// at the CALL's target, so each pass also checks the pushed address 0403h.
TEST_F(I8080, TheTwelveUnassignedCodesRunAsNOPJMPCALLAndRET) {
  R->INTE = 0;
  for (uint8_t op : {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38}) {
    R->PC = 0x0400; Mem[0x0400] = op;
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(R->PC, 0x0401);
  }
  Load(0x0400, {0xCB, 0x00, 0x05});
  R->PC = 0x0400;
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(R->PC, 0x0500);
  for (uint8_t op : {0xDD, 0xED, 0xFD}) {
    Load(0x0400, {op, 0x00, 0x06});
    R->PC = 0x0400;
    R->SP = 0x8000;
    EXPECT_EQ(Step(), 17);
    EXPECT_EQ(R->PC, 0x0600);
    Mem[0x0600] = 0xD9;  // RET
    EXPECT_EQ(Step(), 10);
    EXPECT_EQ(R->PC, 0x0403);
    EXPECT_EQ(R->SP, 0x8000);
  }
}

// The T-states of each instruction family, taken and not taken, worked out from the groups
// rather than looked up in the core's table.
int FamilyCycles(uint8_t op, bool taken) {
  // HLT lies inside the MOV range and would get the memory form's count by accident, so it is
  // named before the range is tested.
  if (op == 0x76) return 7;
  if (op >= 0x40 && op < 0x80) return ((op & 7) == 6 || (op & 0x38) == 0x30) ? 7 : 5;
  if (op >= 0x80 && op < 0xC0) return (op & 7) == 6 ? 7 : 4;
  // Mask C7h drops bits 3 to 5, the condition, so C0h, C8h and so on to F8h match in one test. RST
  // and the immediate ALU group drop their number the same way.
  if ((op & 0xC7) == 0xC0) return taken ? 11 : 5;   // Rcc
  if ((op & 0xC7) == 0xC4) return taken ? 17 : 11;  // Ccc
  if ((op & 0xC7) == 0xC2) return 10;               // Jcc
  if ((op & 0xC7) == 0xC7) return 11;               // RST
  if ((op & 0xC7) == 0xC6) return 7;                // ALU immediate
  // Mask CFh drops the register pair in bits 4 and 5; bit 2 then tells PUSH (C5h) from POP (C1h).
  if ((op & 0xCF) == 0xC1 || (op & 0xCF) == 0xC5) return (op & 0x04) ? 11 : 10;  // POP / PUSH
  if (op < 0x40) {
    switch (op & 0x0F) {
      case 0x00: case 0x08: case 0x07: case 0x0F: return 4;
      case 0x01: case 0x09: return 10;
      case 0x03: case 0x0B: case 0x04: case 0x0C: case 0x05: case 0x0D: return (op == 0x34 || op == 0x35) ? 10 : 5;
      case 0x06: case 0x0E: return op == 0x36 ? 10 : 7;
      case 0x02: case 0x0A: return op == 0x22 || op == 0x2A ? 16 : op == 0x32 || op == 0x3A ? 13 : 7;
    }
  }
  switch (op) {
    case 0xC3: case 0xCB: case 0xC9: case 0xD9: case 0xD3: case 0xDB: return 10;
    case 0xCD: case 0xDD: case 0xED: case 0xFD: return 17;
    case 0xE3: return 18;
    case 0xE9: case 0xF9: return 5;
    case 0xEB: case 0xF3: case 0xFB: return 4;
  }
  // The groups above cover all 256 codes. Should a change leave one out, -1 matches no T-state
  // count and the test names the opcode.
  return -1;
}

TEST_F(I8080, TStatesOfEveryOpcode) {
  for (int taken = 0; taken < 2; taken++) {
    for (int op = 0; op < 256; op++) {
      R->Init(R);
      R->INTE = 0;
      R->PC = 0x0100;
      R->SP = 0x8000;
      Mem[0x0100] = uint8_t(op);
      // All conditions false with F 02h; all true needs Z, CY, P and S both set and clear,
      // so test each condition against the flag value that makes it true.
      uint8_t cc = (op >> 3) & 7;
      // Indexed by the condition number: CAh (JZ) gives cc = 1, so F is 42h with Z set for taken
      // and 02h for not taken. For opcodes without a condition both passes expect the same count.
      static const uint8_t trueF[8] = {0x02, 0x42, 0x02, 0x03, 0x02, 0x06, 0x02, 0x82};
      static const uint8_t falseF[8] = {0x42, 0x02, 0x03, 0x02, 0x06, 0x02, 0x82, 0x02};
      R->F = taken ? trueF[cc] : falseF[cc];
      int t = Step();
      EXPECT_EQ(t, FamilyCycles(uint8_t(op), taken)) << std::hex << "opcode " << op << " taken " << taken;
      EXPECT_EQ(R->TotalCycles, t);
    }
  }
}

struct tFlagCase {
  const char* Name;
  std::vector<uint8_t> Code;
  uint8_t A, F, B;
  uint8_t WantA, WantF;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class I8080Flags : public I8080, public ::testing::WithParamInterface<tFlagCase> {};

TEST_P(I8080Flags, MatchTheChip) {
  const tFlagCase& c = GetParam();
  R->INTE = 0;
  R->PC = 0x0100;
  // The loop below steps until PC leaves this code, so a case may hold several instructions but no
  // jump back.
  for (size_t i = 0; i < c.Code.size(); i++) Mem[0x0100 + i] = c.Code[i];
  R->A = c.A;
  R->F = c.F;
  R->B = c.B;
  while (R->PC < 0x0100 + c.Code.size()) Step();
  EXPECT_EQ(R->A, c.WantA) << c.Name;
  EXPECT_EQ(R->F, c.WantF) << c.Name << std::hex << " F=" << int(R->F);
}

// WantF is the whole flag byte, with bit 1 set and bits 3 and 5 clear. 05h - 06h gives FFh: S 80h,
// P 04h, CY 01h and the fixed 02h make 87h. After a subtraction AC is set when there was no borrow
// from bit 4: 15h - 01h sets it, 10h - 01h does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, I8080Flags,
    ::testing::Values(
        tFlagCase{"ADD carries out of bit 3", {0x80}, 0x0F, 0x02, 0x01, 0x10, 0x12},
        tFlagCase{"SUB has AC clear on a borrow into bit 4", {0x90}, 0x10, 0x02, 0x01, 0x0F, 0x06},
        tFlagCase{"SUB without nibble borrow sets AC", {0x90}, 0x15, 0x02, 0x01, 0x14, 0x16},
        tFlagCase{"CMP below", {0xB8}, 0x05, 0x02, 0x06, 0x05, 0x87},
        tFlagCase{"SUB A", {0x97}, 0x3C, 0x02, 0x00, 0x00, 0x56},
        tFlagCase{"SBB with borrow in", {0x98}, 0x00, 0x03, 0x00, 0xFF, 0x87},
        tFlagCase{"CPI equal", {0xFE, 0x42}, 0x42, 0x03, 0x00, 0x42, 0x56},
        tFlagCase{"ANA takes AC from bit 3 of the OR", {0xA0}, 0x08, 0x03, 0x00, 0x00, 0x56},
        tFlagCase{"ANA without bit 3", {0xA0}, 0xF0, 0x03, 0x07, 0x00, 0x46},
        tFlagCase{"ANI", {0xE6, 0x88}, 0x80, 0x02, 0x00, 0x80, 0x92},
        tFlagCase{"XRA clears AC and CY", {0xA8}, 0xFF, 0x13, 0x0F, 0xF0, 0x86},
        tFlagCase{"ORA", {0xB0}, 0x00, 0x13, 0x00, 0x00, 0x46},
        tFlagCase{"INR FFh keeps CY", {0x3C}, 0xFF, 0x03, 0x00, 0x00, 0x57},
        tFlagCase{"DCR 00h", {0x3D}, 0x00, 0x02, 0x00, 0xFF, 0x86},
        tFlagCase{"DCR 01h", {0x3D}, 0x01, 0x03, 0x00, 0x00, 0x57},
        tFlagCase{"DCR 10h", {0x3D}, 0x10, 0x02, 0x00, 0x0F, 0x06},
        tFlagCase{"DAA 9Bh", {0x27}, 0x9B, 0x02, 0x00, 0x01, 0x13},
        tFlagCase{"ADD 08h + 08h, DAA", {0x80, 0x27}, 0x08, 0x02, 0x08, 0x16, 0x02},
        tFlagCase{"DAA with CY in", {0x27}, 0x12, 0x03, 0x00, 0x72, 0x07},
        tFlagCase{"RLC", {0x07}, 0x81, 0x02, 0x00, 0x03, 0x03},
        tFlagCase{"RAR", {0x1F}, 0x01, 0x03, 0x00, 0x80, 0x03},
        tFlagCase{"STC then CMC", {0x37, 0x3F}, 0x00, 0xD6, 0x00, 0x00, 0xD6},
        tFlagCase{"CMA leaves F", {0x2F}, 0x0F, 0x03, 0x00, 0xF0, 0x03}),
    [](const auto& info) { return std::to_string(info.index); });

// Bits 5 and 3 of F stay 0 and bit 1 stays 1 whatever the stack holds, so a popped FFh becomes D7h
// and a popped 00h becomes 02h.
TEST_F(I8080, PopPswKeepsTheFixedBits) {
  R->INTE = 0;
  R->SP = 0x8000;
  Mem[0x8000] = 0xFF;
  Mem[0x8001] = 0x12;
  Load(0x0000, {0xF1, 0xF5, 0x37, 0x3F});
  Step();
  EXPECT_EQ(R->F, 0xD7);
  EXPECT_EQ(R->A, 0x12);
  Step();
  EXPECT_EQ(Mem[0x8000], 0xD7);  // the stack went back up by the POP
  EXPECT_EQ(Mem[0x8001], 0x12);
  Step();
  EXPECT_EQ(R->F, 0xD7);
  Step();
  EXPECT_EQ(R->F, 0xD6);
  Mem[0x8000] = 0x00;
  R->SP = 0x8000;
  R->PC = 0;
  Step();
  EXPECT_EQ(R->F, 0x02);
}

// 8000h + 8000h leaves 0000h with a carry. Z stays clear although the result is zero, so F goes
// from 02h to 03h.
TEST_F(I8080, DadSetsOnlyCarry) {
  R->INTE = 0;
  R->SetHL(0x8000);
  R->F = 0x02;
  Load(0, {0x29});
  EXPECT_EQ(Step(), 10);
  EXPECT_EQ(R->HL(), 0x0000);
  EXPECT_EQ(R->F, 0x03);
}

TEST_F(I8080, WordAccessesWrapAtTheTop) {
  R->INTE = 0;
  R->SP = 0xFFFF;
  R->SetHL(0xABCD);
  Mem[0xFFFF] = 0x11;
  Mem[0x0000] = 0xE3;  // XTHL sits at 0000h and is itself the high byte
  // XTHL swaps L with the byte at FFFFh and H with the byte at 0000h, its own opcode, which is ABh
  // afterwards. The next instruction is therefore loaded elsewhere.
  R->PC = 0;
  EXPECT_EQ(Step(), 18);
  EXPECT_EQ(R->L, 0x11);
  EXPECT_EQ(R->H, 0xE3);
  EXPECT_EQ(Mem[0xFFFF], 0xCD);
  EXPECT_EQ(Mem[0x0000], 0xAB);

  Load(0x0100, {0x2A, 0xFF, 0xFF});  // LHLD FFFFh
  Mem[0xFFFF] = 0x22;
  Mem[0x0000] = 0x33;
  R->PC = 0x0100;
  EXPECT_EQ(Step(), 16);
  EXPECT_EQ(R->HL(), 0x3322);
}

TEST_F(I8080, StateBlockBytes) {
  R->TotalCycles = 0x0102030405060708;
  R->RunCycles = 0x11223344;
  R->IntrPending = 0xFF;
  R->A = 0xA1; R->F = 0xD7; R->SetBC(0xB2C3); R->SetDE(0xD4E5); R->SetHL(0x4657);
  R->PC = 0x1234; R->SP = 0x5678; R->INTE = 0xFF; R->EIDelay = 2;

  int32_t size = 0;
  // A null buffer is the way to ask for the size: the call fails but sets it to 182, made of 16
  // signature bytes, a 4-byte length and 162 bytes of payload.
  EXPECT_FALSE(R->SaveState(R, nullptr, size));
  EXPECT_EQ(size, 182);
  uint8_t block[200];
  std::memset(block, 0xEE, sizeof block);
  size = 181;
  EXPECT_FALSE(R->SaveState(R, block, size));
  EXPECT_EQ(size, 182);
  EXPECT_EQ(block[0], 0xEE);  // nothing written
  size = 200;
  ASSERT_TRUE(R->SaveState(R, block, size));
  EXPECT_EQ(size, 182);
  EXPECT_EQ(0, std::memcmp(block, CPU_I8080::StateSignature, 16));
  const uint8_t head[] = {162, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(block + 16, head, sizeof head));
  EXPECT_EQ(block[34], 0xFF);
  // Register pairs are stored low byte first, so BC = B2C3h appears as C3h, B2h.
  const uint8_t regs[] = {0xA1, 0xD7, 0xC3, 0xB2, 0xE5, 0xD4, 0x57, 0x46, 0x34, 0x12, 0x78, 0x56, 0xFF, 0x02};
  EXPECT_EQ(0, std::memcmp(block + 168, regs, sizeof regs));
  EXPECT_EQ(block[182], 0xEE);

  // Round trip.
  R->Init(R);
  size = 182;
  ASSERT_TRUE(R->LoadState(R, block, size));
  EXPECT_EQ(size, 182);
  EXPECT_EQ(R->PC, 0x1234);
  EXPECT_EQ(R->DE(), 0xD4E5);
  EXPECT_EQ(R->TotalCycles, 0x0102030405060708);
  EXPECT_EQ(R->EIDelay, 2);

  // A shorter payload restores only its own bytes.
  block[16] = 100;
  R->Init(R);
  size = 182;
  ASSERT_TRUE(R->LoadState(R, block, size));
  // 20 header bytes plus the stored 100. They end before the registers at offset 168, so the
  // counter is restored while PC and A keep their Init values.
  EXPECT_EQ(size, 120);
  EXPECT_EQ(R->TotalCycles, 0x0102030405060708);
  EXPECT_EQ(R->PC, 0);
  EXPECT_EQ(R->A, 0);
}

TEST_F(I8080, StateBlockRejectsOtherSignaturesAndHostileLengths) {
  uint8_t block[182];
  int32_t size = 182;
  ASSERT_TRUE(R->SaveState(R, block, size));
  // Changed after saving, so a load that wrote registers before refusing would show up as a
  // different PC.
  R->PC = 0x4321;

  struct tCase { const char* Name; void (*Spoil)(uint8_t*); int32_t Size; int32_t WantSize; };
  const tCase cases[] = {
      {"too small", [](uint8_t*) {}, 181, 182},
      {"Z80 signature", [](uint8_t* b) { b[0] = 0x00; }, 182, 0},
      {"length beyond the buffer", [](uint8_t* b) { b[16] = 163; }, 182, 0},
      {"negative length", [](uint8_t* b) { b[19] = 0x80; }, 182, 0},
      {"huge length", [](uint8_t* b) { b[16] = b[17] = b[18] = 0xFF; b[19] = 0x7F; }, 182, 0},
  };
  for (const tCase& c : cases) {
    uint8_t copy[182];
    std::memcpy(copy, block, sizeof copy);
    c.Spoil(copy);
    size = c.Size;
    EXPECT_FALSE(R->LoadState(R, copy, size)) << c.Name;
    // The size tells the failures apart: 182 asks for a larger buffer, 0 means the block itself is
    // refused. A stored length of 163 is refused because only 162 bytes follow the header.
    EXPECT_EQ(size, c.WantSize) << c.Name;
    EXPECT_EQ(R->PC, 0x4321) << c.Name;
  }
  size = 182;
  EXPECT_FALSE(CPU_I8080::LoadState(nullptr, block, size));
  EXPECT_EQ(size, 0);
  size = 182;
  EXPECT_FALSE(CPU_I8080::SaveState(nullptr, block, size));
  EXPECT_EQ(size, 0);
}

// Block offsets of the fields a file may set to anything (payload offset + 20).
struct tEdgeCase {
  const char* Name;
  int At;                        // block offset of the field's first byte
  std::vector<uint8_t> Bytes;    // little-endian
  bool Loads;
};

TEST_F(I8080, StateFieldsAtTheirEdges) {
  const tEdgeCase cases[] = {
      {"cycle counter just below the limit", 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}, true},
      {"cycle counter at the limit", 20, {0, 0, 0, 0, 0, 0, 0, 0x40}, false},
      {"cycle counter at the top of int64", 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"negative cycle counter", 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"largest cycles of a call", 28, {0xFF, 0xFF, 0xFF, 0x7F}, true},
      {"negative cycles of a call", 28, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"interrupt pending neither 0 nor FFh", 34, {0x01}, false},
      {"block chaining neither 0 nor FFh", 35, {0x80}, false},
      {"interrupt enable 0", 180, {0x00}, true},
      {"interrupt enable neither 0 nor FFh", 180, {0x01}, false},
      {"EI countdown 3", 181, {0x03}, true},
      {"EI countdown beyond an EI's", 181, {0x04}, false},
  };
  uint8_t good[182];
  int32_t size = 182;
  ASSERT_TRUE(R->SaveState(R, good, size));
  for (const tEdgeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t b[182];
    std::memcpy(b, good, sizeof b);
    // One field of an otherwise loadable block is replaced, so a refusal can only come from that
    // field.
    std::memcpy(b + c.At, c.Bytes.data(), c.Bytes.size());
    R->Init(R);
    R->PC = 0x4321;
    size = 182;
    EXPECT_EQ(R->LoadState(R, b, size), c.Loads);
    if (!c.Loads) {
      EXPECT_EQ(size, 0);
      // The fields must be checked before any is taken over, or a refused block would leave the
      // core half loaded.
      EXPECT_EQ(R->PC, 0x4321);
      continue;
    }
    // What loads runs on: the next step adds its cycles without overflowing the counter.
    int64_t before = R->TotalCycles;
    Step();
    EXPECT_EQ(R->TotalCycles, before + R->RunCycles);
  }
}

}  // namespace
