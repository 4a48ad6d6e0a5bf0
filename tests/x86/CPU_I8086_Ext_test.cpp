// What the 186, 286 and 386 models add through the extension hooks, and what the 8086 model
// does with the same bytes.
#include <gtest/gtest.h>

#include "I8086Bench.h"

using namespace i8086test;

TEST(CPU_I8086_Ext, EachModelInstallsItsHooks) {
  using namespace CPU_I8086;
  // Handlers are compared by address, so this checks which routine a slot holds, and the other
  // tests check what the routines do. The slots named here are the ones where the models can
  // differ.
  struct tCase {
    uint8_t Kind;
    void (*Slot0)(tCPURecord*, uint8_t), (*Slot2)(tCPURecord*, uint8_t), (*Slot3)(tCPURecord*, uint8_t),
        (*Slot15)(tCPURecord*, uint8_t), (*Slot18)(tCPURecord*, uint8_t), (*Slot19)(tCPURecord*, uint8_t);
  };
  const tCase cases[] = {
      {CPUKIND_I8086_8086, ChargeOpcodeCycles, ChargeOpcodeCycles, ChargeOpcodeCycles, TrapCoprocessor,
       ChargeOpcodeCycles, ChargeOpcodeCycles},
      {CPUKIND_I8086_286, RaiseInvalidOpcode, Exec186Opcodes, RaiseInvalidOpcode, ExecFPU, Exec286Op0F,
       RaiseInvalidOpcode},
      {CPUKIND_I8086_386, RaiseInvalidOpcode, Exec186Opcodes, Exec386Prefixes, ExecFPU, Exec286Op0F,
       Exec386Op0F},
  };
  for (const tCase& c : cases) {
    tBench t(c.Kind);
    auto& h = t.C.Bus->ExtHooks;
    EXPECT_EQ(h[0], c.Slot0);
    EXPECT_EQ(h[2], c.Slot2);
    EXPECT_EQ(h[3], c.Slot3);
    EXPECT_EQ(h[15], c.Slot15);
    EXPECT_EQ(h[18], c.Slot18);
    EXPECT_EQ(h[19], c.Slot19);
    // Slot 31 holds the same handler as slot 0: ChargeOpcodeCycles on the 8086 model,
    // RaiseInvalidOpcode on the 286 and 386 models.
    EXPECT_EQ(h[31], c.Slot0);
  }
}

TEST(CPU_I8086_Ext, The8086ModelRunsLaterOpcodesAsOneByteNoOperations) {
  // On later processors 62h, 68h and C1h take operand bytes and 0Fh opens a two-byte opcode. The
  // two zero bytes behind each opcode would be swallowed if it were decoded that way, and IP would
  // pass 101h.
  for (uint8_t op : {0x0F, 0x62, 0x68, 0xC1, 0xD6}) {
    tBench t;
    t.Code({op, 0x00, 0x00});
    int32_t cycles = t.Step();
    EXPECT_EQ(t.IP(), 0x101);
    // A table entry of 0 still costs one cycle, so a step does not take zero time.
    EXPECT_EQ(cycles, std::max<int32_t>(1, t.C.BaseCycles[op]));
    // 68h is PUSH immediate on later models; the unmoved SP shows that nothing was pushed.
    EXPECT_EQ(t.SP(), 0x1000);
  }
}

TEST(CPU_I8086_Ext, UndefinedOpcodesEnterInterrupt6BehindTheirBytes) {
  struct tCase {
    uint8_t Kind;
    std::initializer_list<uint8_t> Code;
    uint16_t Return;
  };
  // Return is the IP the interrupt pushes. It lies behind the bytes decoded so far, not at the
  // start of the instruction: 66h 90h on the 286 gives 101h because 90h is not reached, and the
  // 386's 66h 0Fh 84h gives 103h with the four displacement bytes unread.
  const tCase cases[] = {
      {CPUKIND_I8086_286, {0xD6}, 0x101},
      {CPUKIND_I8086_286, {0x66, 0x90}, 0x101},  // no operand size on the 286
      {CPUKIND_I8086_286, {0x0F, 0x00, 0xC0}, 0x103},
      {CPUKIND_I8086_286, {0xFE, 0x10, 0x34, 0x12}, 0x102},  // FE /2, behind the ModRM byte
      {CPUKIND_I8086_386, {0x0F, 0xA2}, 0x102},  // CPUID
      {CPUKIND_I8086_386, {0x66, 0x0F, 0x84, 0, 0, 0, 0}, 0x103},  // Jcc near has no 32-bit form
  };
  for (const tCase& c : cases) {
    tBench t(c.Kind);
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " " << std::hex << int(*c.Code.begin()));
    // The handler's segment differs from the code's 1000h, so CS alone tells whether the interrupt
    // was entered.
    t.Vector(6, 0x6000, 0x0066);
    t.Code(c.Code);
    t.Step();
    EXPECT_EQ(t.CS(), 0x6000);
    EXPECT_EQ(t.IP(), 0x0066);
    // An interrupt pushes the flags, CS and then IP, so the return offset is the word at SS:SP.
    EXPECT_EQ(t.Peek16(0x2000, t.SP()), c.Return);
  }
}

TEST(CPU_I8086_Ext, EnterBuildsAFrameAndCopiesTheOuterFramePointers) {
  // Both levels push the old BP at 0FFEh and make that the new BP. Level 0 then reserves 4 bytes,
  // 0FFEh - 4 = 0FFAh. Level 2 first pushes one outer frame pointer and the new BP, down to 0FFAh,
  // and so ends at 0FF6h.
  for (uint8_t level : {0, 2}) {
    tBench t(CPUKIND_I8086_286);
    t.R.Set16(X86_EBP, 0x0800);
    // Outer frame pointers are read through the stack segment, here 2000h, just below the old BP
    // of 0800h.
    t.Poke(0x2000, 0x07FE, {0x11, 0x11});
    t.Code({0xC8, 0x04, 0x00, level});  // ENTER 4,level
    t.Step();
    if (level == 0) {
      EXPECT_EQ(t.R.Get16(X86_EBP), 0x0FFE);
      EXPECT_EQ(t.SP(), 0x0FFA);
    } else {
      EXPECT_EQ(t.R.Get16(X86_EBP), 0x0FFE);
      EXPECT_EQ(t.Peek16(0x2000, 0x0FFC), 0x1111);  // the word at the old [BP - 2]
      EXPECT_EQ(t.Peek16(0x2000, 0x0FFA), 0x0FFE);  // the new frame pointer
      EXPECT_EQ(t.SP(), 0x0FF6);
    }
    EXPECT_EQ(t.Peek16(0x2000, 0x0FFE), 0x0800);
    // LEAVE takes SP from BP and pops BP, so one expectation fits both levels however much ENTER
    // pushed.
    t.Code({0xC9});  // LEAVE
    t.Step();
    EXPECT_EQ(t.SP(), 0x1000);
    EXPECT_EQ(t.R.Get16(X86_EBP), 0x0800);
  }
}

TEST(CPU_I8086_Ext, RepInsbReadsThePortIntoESWhateverTheSegmentPrefix) {
  tBench t(CPUKIND_I8086_286);
  int reads = 0;
  // Successive reads give 10h and 11h, so the word stored at ES:0020h is 1110h and shows the order
  // of the bytes as well as their number.
  t.B.Machine->PortReader = [&](uint16_t port) {
    EXPECT_EQ(port, 0x60);
    return uint8_t(0x10 + reads++);
  };
  t.R.Set16(X86_EDX, 0x60);
  t.R.Set16(X86_ECX, 2);
  t.R.Set16(X86_EDI, 0x20);
  // The CS prefix comes before REP; if it moved the destination, the bytes would land in segment
  // 1000h and the check at 4000h would fail.
  t.Code({0x2E, 0xF3, 0x6C});
  // PrefixPending stays set while prefixes or repetitions remain, so the loop runs the whole
  // instruction however many steps it takes.
  do t.Step();
  while (t.C.PrefixPending);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(t.Peek16(0x4000, 0x20), 0x1110);
  EXPECT_EQ(t.R.Get16(X86_ECX), 0);
}

TEST(CPU_I8086_Ext, BoundChecksSignedLimitsAndReturnsBehindTheInstruction) {
  struct tCase {
    uint16_t AX;
    bool Out;
  };
  // Both limits, 0010h and 0020h, are inside the range; one past either end is out. FFFFh counts
  // as -1, below the lower limit.
  for (const tCase& c : {tCase{0x0010, false}, {0x0020, false}, {0x0021, true}, {0x000F, true}, {0xFFFF, true}}) {
    tBench t(CPUKIND_I8086_286);
    t.Vector(5, 0x6000, 0);
    t.Poke(0x3000, 0x40, {0x10, 0x00, 0x20, 0x00});
    t.R.Set16(X86_ESI, 0x40);
    t.R.Set16(X86_EAX, c.AX);
    t.Code({0x62, 0x04});  // BOUND AX,[SI]
    t.Step();
    EXPECT_EQ(t.CS(), c.Out ? 0x6000 : 0x1000) << std::hex << c.AX;
    if (c.Out) {
      EXPECT_EQ(t.Peek16(0x2000, t.SP()), 0x102);
    }
  }
}

TEST(CPU_I8086_Ext, The386OperandSizePrefixWidensRegistersImmediatesAndTheStack) {
  tBench t(CPUKIND_I8086_386);
  t.R.Set32(X86_EBX, 0xFABBCCDD);
  // The sum is 12345678h + FABBCCDDh = 10CF02355h, which leaves 0CF02355h in EAX and sets carry.
  t.Code({0x66, 0xB8, 0x78, 0x56, 0x34, 0x12,   // MOV EAX,12345678h
          0x66, 0x01, 0xD8,                     // ADD EAX,EBX
          0x66, 0x60,                           // PUSHAD
          0x66, 0x31, 0xC0,                     // XOR EAX,EAX
          0x66, 0x61,                           // POPAD
          0x66, 0x6A, 0xFE,                     // PUSH -2 as a doubleword
          0x66, 0x58});                         // POP EAX
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x12345678u);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x0CF02355u);
  EXPECT_NE(t.Flags() & 1, 0u) << "the 32-bit carry";
  // PUSHAD, XOR and POPAD: EAX is cleared in between, so its old value can only come back from the
  // stack, and SP must return to 1000h.
  for (int i = 0; i < 3; i++) t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x0CF02355u);
  EXPECT_EQ(t.SP(), 0x1000);
  // The immediate byte FEh is sign-extended to FFFFFFFEh and takes four bytes of stack, hence SP
  // 0FFCh.
  t.Step();
  EXPECT_EQ(t.SP(), 0x0FFC);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0xFFFFFFFEu);
}

TEST(CPU_I8086_Ext, AddressesStayWordSizedUnderTheAddressSizePrefix) {
  tBench t(CPUKIND_I8086_386);
  // The high word of EBX is set so that an address formed from all of EBX would miss the data at
  // offset 10h. With true 32-bit addressing the ModRM byte 07h would name [EDI] instead of [BX].
  t.R.Set32(X86_EBX, 0x00010010);
  t.Poke(0x3000, 0x10, {0x34, 0x12});
  t.Code({0x67, 0x8B, 0x07});  // MOV AX,[BX]
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x1234);
  EXPECT_EQ(t.IP(), 0x103);
}

TEST(CPU_I8086_Ext, The386TwoByteOpcodes) {
  struct tCase {
    const char* What;
    std::initializer_list<uint8_t> Code;
    // A register index for Get32; X86_EIP is one too, so the jumps are checked in the same way as
    // the data results.
    int Slot;
    uint32_t Want;
  };
  // The 16-bit forms must keep EAX's high word 1111h: IMUL gives 1234h * 10h = 12340h, of which
  // 2340h is stored. SHRD shifts by CL = 16, so EAX's high word moves down and ECX's low word
  // 0010h fills the top. A near jump counts from behind its four bytes: 104h + 1000h = 1104h.
  const tCase cases[] = {
      {"MOVZX AX,BL", {0x0F, 0xB6, 0xC3}, X86_EAX, 0x111100F0},
      {"MOVSX AX,BL", {0x0F, 0xBE, 0xC3}, X86_EAX, 0x1111FFF0},
      {"MOVSX EAX,BL", {0x66, 0x0F, 0xBE, 0xC3}, X86_EAX, 0xFFFFFFF0},
      {"MOVZX EAX,word [SI]", {0x66, 0x0F, 0xB7, 0x04}, X86_EAX, 0x00008001},
      {"SHLD AX,CX,4", {0x0F, 0xA4, 0xC8, 0x04}, X86_EAX, 0x11112340},
      {"SHRD EAX,ECX,CL", {0x66, 0x0F, 0xAD, 0xC8}, X86_EAX, 0x00101111},
      {"IMUL AX,CX", {0x0F, 0xAF, 0xC1}, X86_EAX, 0x11112340},
      {"JZ near (ZF clear)", {0x0F, 0x84, 0x00, 0x10}, X86_EIP, 0x104},
      {"JNZ near", {0x0F, 0x85, 0x00, 0x10}, X86_EIP, 0x1104},
      {"MOV EAX,CR0 moves nothing", {0x0F, 0x20, 0xC0}, X86_EAX, 0x11111234},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.What);
    tBench t(CPUKIND_I8086_386);
    t.R.Set32(X86_EAX, 0x11111234);
    t.R.Set32(X86_EBX, 0x000000F0);
    t.R.Set32(X86_ECX, 0x11110010);
    t.R.Set16(X86_ESI, 0x40);
    t.Poke(0x3000, 0x40, {0x01, 0x80});
    t.Code(c.Code);
    // One step runs a 66h prefix together with its opcode, and the prefix adds nothing to the
    // cost.
    EXPECT_EQ(t.Step(), 4) << "every two-byte opcode costs 4";
    EXPECT_EQ(t.R.Get32(c.Slot), c.Want);
  }
}

TEST(CPU_I8086_Ext, FSAndGSPrefixesPushesAndPops) {
  tBench t(CPUKIND_I8086_386);
  // The word is placed only in segment 5000h, so AX receives it only if the prefix replaces DS.
  t.R.Seg[SEG_FS].Selector = 0x5000;
  t.Poke(0x5000, 0x10, {0x34, 0x12});
  t.R.Set16(X86_EBX, 0x10);
  t.Code({0x64, 0x8B, 0x07,  // MOV AX,FS:[BX]
          0x0F, 0xA0,        // PUSH FS
          0x0F, 0xA9});      // POP GS
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x1234);
  t.Step();
  t.Step();
  EXPECT_EQ(t.R.Seg[SEG_GS].Selector, 0x5000);
  EXPECT_EQ(t.SP(), 0x1000);
}

TEST(CPU_I8086_Ext, The286SystemInstructionsStoreOneWordAndLarTakesOneByte) {
  tBench t(CPUKIND_I8086_286);
  // CR0 is kept as bytes, low byte first: F0h and FFh are stored as the word FFF0h.
  t.C.CR0[0] = 0xF0;
  t.C.CR0[1] = 0xFF;
  t.C.GDTR[0] = 0x27;
  t.R.Set16(X86_EBX, 0x10);
  // The AAh filler shows how far a store reaches: after SMSW the word at 12h must be untouched.
  t.Poke(0x3000, 0x10, {0xAA, 0xAA, 0xAA, 0xAA});
  t.Code({0x0F, 0x01, 0x27,   // SMSW [BX]
          0x0F, 0x01, 0x07,   // SGDT [BX]
          0x0F, 0x02, 0x06,   // LAR with a displacement that is not taken
          0x40});             // the "displacement" runs as INC AX
  t.Step();
  EXPECT_EQ(t.Peek16(0x3000, 0x10), 0xFFF0);
  EXPECT_EQ(t.Peek16(0x3000, 0x12), 0xAAAA);
  t.Step();
  EXPECT_EQ(t.Peek16(0x3000, 0x10), 0x0027);
  // ZF is set beforehand so that LAR's clearing of it can be seen.
  t.SetFlags(0x0042);
  EXPECT_EQ(t.Step(), 4);
  EXPECT_EQ(t.IP(), 0x109);
  EXPECT_EQ(t.Flags() & 0x40, 0u) << "LAR clears ZF";
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 1);
}

// The host would fault on a quotient overflow; the core checks first.
TEST(CPU_I8086_Ext, DoublewordDivisionsThatOverflowEnterInterrupt0) {
  struct tCase {
    uint8_t ModRM;  // DIV EBX or IDIV EBX
    uint32_t EDX, EAX, EBX;
    bool Fault;
    uint32_t Quotient, Remainder;
  };
  // The dividend is EDX:EAX. 7:0 / 7 gives 2^32, one more than a doubleword holds. -100 / 7
  // truncates toward zero, to -14 with remainder -2. 80000000h:0 / -1 would be 2^63, too large
  // even for a signed 64-bit quotient.
  const tCase cases[] = {
      {0xF3, 0, 100, 7, false, 14, 2},
      {0xF3, 7, 0, 7, true, 0, 0},
      {0xF3, 0, 5, 0, true, 0, 0},
      {0xFB, 0xFFFFFFFF, 0xFFFFFF9C, 7, false, 0xFFFFFFF2, 0xFFFFFFFE},  // -100 / 7
      {0xFB, 0x80000000, 0, 0xFFFFFFFF, true, 0, 0},
      {0xFB, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, true, 0, 0},  // -2^31 / -1
  };
  for (const tCase& c : cases) {
    tBench t(CPUKIND_I8086_386);
    t.Vector(0, 0x6000, 0);
    t.R.Set32(X86_EDX, c.EDX);
    t.R.Set32(X86_EAX, c.EAX);
    t.R.Set32(X86_EBX, c.EBX);
    t.Code({0x66, 0xF7, c.ModRM});
    t.Step();
    EXPECT_EQ(t.CS(), c.Fault ? 0x6000 : 0x1000);
    // A faulting division leaves EAX and EDX as they were.
    EXPECT_EQ(t.R.Get32(X86_EAX), c.Fault ? c.EAX : c.Quotient);
    EXPECT_EQ(t.R.Get32(X86_EDX), c.Fault ? c.EDX : c.Remainder);
  }
}

// The far call with a 32-bit operand size pushes a zero word, CS and the low word of IP.
TEST(CPU_I8086_Ext, AFarCallWithThe32BitSizeLeavesItsThreeWordFrame) {
  tBench t(CPUKIND_I8086_386);
  // The offset and the selector each take four bytes, so the instruction is ten bytes long and the
  // pushed IP is 100h + 10 = 10Ah.
  t.Code({0x66, 0x9A, 0x34, 0x12, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00});
  t.Step();
  EXPECT_EQ(t.CS(), 0x7000);
  EXPECT_EQ(t.R.Get32(X86_EIP), 0x1234u);
  EXPECT_EQ(t.SP(), 0x0FFA);
  EXPECT_EQ(t.Peek16(0x2000, 0x0FFA), 0x10A);
  EXPECT_EQ(t.Peek16(0x2000, 0x0FFC), 0x1000);
  EXPECT_EQ(t.Peek16(0x2000, 0x0FFE), 0x0000);
}
