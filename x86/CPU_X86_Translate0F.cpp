// The two-byte (0F) opcodes up to the P5, and the 0F 00, 0F 01 and 0F BA groups.
#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

using namespace X86Emit;

// Turns one instruction that begins with 0F into host code in H. The second byte selects a case,
// which fetches the ModRM byte and any immediate, charges cycles under Row, and passes Access a
// callback that emits the operation; a second callback, the tail, then collects the flags the host
// produced. Other cases put arguments in RDI and RSI and call a runtime routine, followed by
// CheckExit or EndAfterCall. Level, mode and CPL are tested while translating, so the emitted code
// fits the CPU state it was translated under.
void tTranslator::Translate0F() {
  if (!Require(0x2000)) return;
  uint8_t op;
  if (!Fetch8(op)) return;
  // Two-byte opcodes use rows from 512 up. The 00, 01 and BA groups replace this with 256 + base +
  // reg before they charge: 0F 01 /4 becomes 256 + 120 + 4 = 380.
  Row = uint16_t(512 + op);
  const int sz = OpSize32 ? 4 : 2;
  const bool is286 = C->CPULevel < 0x3000;
  // Below level 0x3000 just 00 to 03 and 06 go on. The test comes before any ModRM byte is
  // fetched, so the rest of the instruction is not read when vector 6 is raised.
  if (is286 && op != 0x00 && op != 0x01 && op != 0x02 && op != 0x03 && op != 0x06) return RaiseNow(6);
  // Conditional jumps and SETcc may branch on flags still in the host; everything else
  // merges them first.
  if (op < 0x80 || op > 0x9F) Flush();
  tModRM m;

  // Bit tests with a register bit offset: a memory operand moves to the word or doubleword that
  // holds the bit (the offset taken as signed, rounded down), the host instruction tests
  // inside it.
  auto bitOp = [&](int which) {
    if (!DecodeModRM(m)) return;
    Charge(Row, m.Mem ? 1 : 0);
    tMem reg = RegSlot(m.Reg, sz);
    tSize s = SizeOf(sz);
    auto o = [&](tEmitter& e, const tMem& x) {
      e.Mov(s, RAX, reg);
      // With the offset cut to 0-15 or 0-31, the host instruction stays inside x. A larger
      // register offset on a memory operand would make the host move the address a second time.
      e.AluImm(ALU_AND, S32, RAX, uint32_t(sz * 8 - 1));
      e.BitReg(which, s, x, RAX);
    };
    auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_CF, hot); };
    if (!m.Mem) {
      Access(m, sz, which == 4 ? ACC_READ : ACC_RMW, o, tail);
      return;
    }
    EmitEA(m);
    // The offset becomes a byte displacement in whole operands. Word offset -1: the arithmetic
    // shift by 4 gives -1, the shift left by 1 gives -2, so RSI drops two bytes and the mask above
    // picks bit 15. Doubleword offset 100: 100 >> 5 = 3, times 4 is 12 bytes, and bit 4 is tested
    // there.
    if (sz == 2) H.Movsx(S32, RAX, S16, reg);
    else H.Mov(S32, RAX, reg);
    H.Shift(SH_SAR, S32, RAX, sz == 2 ? 4 : 5);
    H.Shift(SH_SHL, S32, RAX, sz == 2 ? 1 : 2);
    // With 16-bit addressing the sum is made in 16 bits, so it wraps within 64K as the guest
    // address does.
    H.Alu(ALU_ADD, m.Addr32 ? S32 : S16, RSI, RAX);
    AccessAt(m.Seg, sz, which == 4 ? ACC_READ : ACC_RMW, o, tail, !m.Addr32);
  };

  switch (op) {
    case 0x00: {
      if (!DecodeModRM(m)) return;
      Row = uint16_t(256 + 104 + m.Reg);
      if (m.Reg == 7 && C->CPULevel >= 0x4000) {
        Charge(Row, 0);
        CallRoutine(RR_PRIVILEGED);
        CheckExit();
        return;
      }
      // SLDT, STR, LLDT, LTR, VERR, VERW exist only in protected mode.
      // LLDT and LTR in virtual-8086 mode fault as the other system loads do there.
      if (C->CPUMode == 2 && (m.Reg == 2 || m.Reg == 3)) return RaiseNow(13, 0);
      // This follows the virtual-8086 test above, so there LLDT and LTR give vector 13 while the
      // other forms give 6.
      if (C->CPUMode != 1 || m.Reg > 5) return RaiseNow(6);
      Charge(Row, m.Mem ? 1 : 0);
      // SLDT and STR write 16 bits to memory whatever the operand size; a register gets the full
      // operand size, with the selector zero-extended.
      if (m.Reg < 2) {
        const uint16_t* sel = m.Reg ? &C->TR.Selector : &C->LDTR.Selector;
        auto o = [&](tEmitter& e, const tMem& x) {
          e.Movzx(S32, RAX, S16, Field(sel));
          e.Mov(m.Mem ? S16 : SizeOf(sz), x, RAX);
        };
        Access(m, m.Mem ? 2 : sz, ACC_WRITE, o);
        return;
      }
      auto o = [&](tEmitter& e, const tMem& x) { e.Movzx(S32, RAX, S16, x); };
      Access(m, 2, ACC_READ, o);
      EnsureFlags();
      H.Mov(S32, RDI, RAX);
      // VERR and VERW share a routine, told apart by RSI: 0 for /4, 1 for /5. LLDT and LTR have
      // their own routines and take just the selector in RDI.
      if (m.Reg >= 4) H.MovImm(S32, RSI, m.Reg == 5);
      CallRoutineIn(H, m.Reg == 2 ? RR_LLDT : m.Reg == 3 ? RR_LTR : RR_VERIFY);
      CheckExit();
      return;
    }
    case 0x01: {
      if (!DecodeModRM(m)) return;
      Row = uint16_t(256 + 120 + m.Reg);
      Charge(Row, m.Mem ? 1 : 0);
      switch (m.Reg) {
        case 0: case 1: {  // SGDT, SIDT
          if (!m.Mem) return RaiseNow(6);
          const uint16_t* lim = m.Reg ? &C->IDTRLimit : &C->GDTRLimit;
          const uint32_t* base = m.Reg ? &C->IDTRBase : &C->GDTRBase;
          // The six-byte image is built in Temp, limit at 0 and base at 2, and then written out in
          // one go.
          H.Movzx(S32, RAX, S16, Field(lim));
          H.Mov(S16, Field(C->Temp), RAX);
          H.Mov(S32, RAX, Field(base));
          // The top byte of the stored base depends on the CPU. Base 00123456 is stored as
          // FF123456 below level 0x3000, and as 00123456 above it with a 16-bit operand size; a
          // 32-bit operand size stores the base whole.
          if (is286) H.AluImm(ALU_OR, S32, RAX, 0xFF000000u);
          else if (!OpSize32) H.AluImm(ALU_AND, S32, RAX, 0x00FFFFFFu);
          H.Mov(S32, Field(C->Temp + 2), RAX);
          EmitEA(m);
          RoutineWrite(m.Seg, 6);
          return;
        }
        case 2: case 3: {  // LGDT, LIDT
          if (!m.Mem) return RaiseNow(6);
          EmitEA(m);
          // The six bytes land in Temp, where the routine finds them. The next call tells it which
          // table register is meant and whether the operand size is 32 bits.
          RoutineRead(m.Seg, 6);
          CallRoutine(RR_LGDT, m.Reg == 3, OpSize32, 0, 2);
          CheckExit();
          return;
        }
        case 4: {  // SMSW
          auto o = [&](tEmitter& e, const tMem& x) {
            e.Mov(S32, RAX, Field(&C->CR[0]));
            // A register destination takes CR0 at the operand size, so 32 bits of it with a 32-bit
            // operand; memory gets the low word.
            e.Mov(m.Mem ? S16 : SizeOf(sz), x, RAX);
          };
          Access(m, m.Mem ? 2 : sz, ACC_WRITE, o);
          return;
        }
        case 6: {  // LMSW
          auto o = [&](tEmitter& e, const tMem& x) { e.Movzx(S32, RAX, S16, x); };
          Access(m, 2, ACC_READ, o);
          // The new word waits in RAX across SyncEnd, which therefore has to preserve it. The
          // block ends after the call because LMSW can turn on protected mode, and what follows
          // must be translated again under the new CPUMode.
          SyncEnd();
          H.Mov(S32, RDI, RAX);
          CallRoutineIn(H, RR_LMSW);
          EndAfterCall();
          return;
        }
        case 7:  // INVLPG
          if (C->CPULevel < 0x4000 || !m.Mem) return RaiseNow(6);
          SyncEnd();
          CallRoutine(RR_INVLPG);
          EndAfterCall();
          return;
        default:
          return RaiseNow(6);
      }
    }
    case 0x02: case 0x03: {  // LAR, LSL: protected mode only
      // The mode is tested before the ModRM byte is fetched, so outside protected mode the operand
      // is not even decoded.
      if (C->CPUMode != 1) return RaiseNow(6);
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      auto o = [&](tEmitter& e, const tMem& x) { e.Movzx(S32, RAX, S16, x); };
      Access(m, 2, ACC_READ, o);
      EnsureFlags();
      H.Mov(S32, RDI, RAX);
      // The routine is given the destination's number instead of a value to return, so no StoreReg
      // follows. Bit 4 marks a 32-bit operand: register 3 is passed as 3 or as 19.
      H.MovImm(S32, RSI, m.Reg | (sz == 4 ? 16u : 0u));
      CallRoutineIn(H, op == 0x02 ? RR_LAR : RR_LSL);
      CheckExit();
      return;
    }
    case 0x06:  // CLTS
      Charge(Row, 0);
      CallRoutine(RR_CLTS);
      CheckExit();
      return;
    case 0x08: case 0x09:  // INVD, WBINVD
      if (!Require(0x4000)) return;
      Charge(Row, 0);
      SyncEnd();
      CallRoutine(RR_PRIVILEGED);
      EndAfterCall();
      return;
    case 0x20: case 0x21: case 0x22: case 0x23: {  // MOV to and from CRn, DRn
      if (!DecodeModRM(m)) return;
      m.Mem = false;  // these always name a register
      // This precedes the register number test, so an unprivileged access to CR5 gives vector 13,
      // not 6.
      if (C->CPUMode == 2 || (C->CPUMode == 1 && CPL(C) != 0)) return RaiseNow(13, 0);
      Charge(Row, 0);
      bool cr = op == 0x20 || op == 0x22;
      if (cr && m.Reg > 4) return RaiseNow(6);
      tMem r = RegSlot(m.Rm, 4);
      if (op == 0x20) {
        // Control registers move as 32 bits in both directions, whatever the operand size prefix
        // says.
        H.Mov(S32, RAX, Field(&C->CR[m.Reg]));
        H.Mov(S32, r, RAX);
        return;
      }
      if (op == 0x21) return;
      if (op == 0x22) {
        SyncEnd();
        H.Mov(S32, RSI, r);
        H.MovImm(S32, RDI, m.Reg);
        CallRoutineIn(H, RR_MOVTOCR);
        CheckExit();
      } else {
        SyncEnd();
      }
      // A control register write can change the mode that later instructions would be translated
      // for, so the block stops here.
      H.Ret();
      EndsBlock = true;
      return;
    }
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
      uint32_t d;
      if (!FetchImm(sz, d)) return;
      // A 16-bit displacement is signed: FFFE becomes -2. The low four bits of the opcode are the
      // condition.
      if (sz == 2) d = uint32_t(int32_t(int16_t(d)));
      Jcc(op & 15, int32_t(d));
      return;
    }
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: {
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tLabel no, done;
      // The condition is turned into 0 or 1 before Access runs, since address arithmetic would
      // destroy flags still held in the host. RAX must then survive until o stores it. SlotDelta
      // is put back where the two paths meet, so later slots are addressed from the same value on
      // both.
      int32_t delta = SlotDelta;
      // Flipping the lowest bit negates an x86 condition: SETE has code 4, so the jump to no is
      // taken on code 5, not equal.
      JumpIfCond(H, (op & 15) ^ 1, no);
      H.MovImm(S32, RAX, 1);
      H.Jmp(done, true);
      H.Bind(no);
      H.MovImm(S32, RAX, 0);
      H.Bind(done);
      SlotDelta = delta;
      auto o = [&](tEmitter& e, const tMem& x) { e.Mov(S8, x, RAX); };
      Access(m, 1, ACC_WRITE, o);
      return;
    }
    case 0xA0: case 0xA8: {  // PUSH FS, GS
      Charge(Row, 0);
      int s = op == 0xA0 ? SEG_FS : SEG_GS;
      auto value = [&](tEmitter& e, const tMem& o) {
        // The selector is zero-extended, so a 32-bit push writes zero in the upper half.
        e.Movzx(S32, RAX, S16, SegSelector(s));
        e.Mov(SizeOf(sz), o, RAX);
      };
      EmitPush(sz, value);
      return;
    }
    case 0xA1: case 0xA9: {  // POP FS, GS
      Charge(Row, 0);
      int s = op == 0xA1 ? SEG_FS : SEG_GS;
      // Protected mode needs the descriptor checked, so the whole pop goes to a helper; in the
      // other modes the popped word can be loaded directly.
      if (C->CPUMode == 1) {
        ProtectedSegmentLoad(s, RR_POPSEG, uint32_t(s), OpSize32);
        return;
      }
      auto then = [&](tEmitter& e, bool) { LoadSegFromAX(e, s); };
      EmitPop(sz, then);
      SetShadow(H);
      return;
    }
    case 0xA2:  // CPUID
      if (!Require(0x5000)) return;
      Charge(Row, 0);
      CallRoutine(RR_CPUID);
      return;
    // The argument is the reg value that 0F BA uses for the same operation: 4 BT, 5 BTS, 6 BTR, 7
    // BTC.
    case 0xA3: bitOp(4); return;
    case 0xAB: bitOp(5); return;
    case 0xB3: bitOp(6); return;
    case 0xBB: bitOp(7); return;
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {  // SHLD, SHRD
      if (!DecodeModRM(m)) return;
      // -1 means the count is in CL and unknown until run time; odd opcodes take that form.
      int count = -1;
      if (!(op & 1)) {
        uint32_t imm;
        if (!FetchImm(1, imm)) return;
        count = int(imm & 31);
      }
      Charge(Row, m.Mem ? 1 : 0);
      tSize s = SizeOf(sz);
      tMem reg = RegSlot(m.Reg, sz);
      bool right = op >= 0xAC;
      // An immediate count of 0, or 32 after masking, changes neither operand nor flags, yet a
      // memory operand is still read so that it can fault.
      if (count == 0) {
        auto none = [&](tEmitter&, const tMem&) {};
        Access(m, sz, ACC_READ, none);
        return;
      }
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(s, RAX, reg);
        if (count > 0) {
          e.ShiftD(right, s, x, RAX, count);
          return;
        }
        tLabel go, done;
        e.Movzx(S32, RCX, S8, Slot(X86_ECX));
        e.AluImm(ALU_AND, S32, RCX, 31);
        // A zero count skips the shift. The AND has by then overwritten the host flags, so the
        // guest's are loaded back for the tail to collect unchanged.
        e.Jcc(CC_NE, go, true);
        LoadAllFlags(e);  // a count of 0 leaves the flags as they are
        e.Jmp(done, true);
        e.Bind(go);
        e.Mov(s, RAX, reg);
        e.ShiftD(right, s, x, RAX, -1);
        e.Bind(done);
      };
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ARITH, hot); };
      Access(m, sz, ACC_RMW, o, tail, count < 0 ? RDX : RCX);  // CL is the count
      return;
    }
    case 0xAF: {  // IMUL r, r/m
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tMem reg = RegSlot(m.Reg, sz);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(SizeOf(sz), RAX, reg);
        e.Imul(SizeOf(sz), RAX, x);
        StoreReg(e, reg, sz, RAX);
      };
      // F_ROT is the mask the rotates use; like them, IMUL defines just CF and OF. StoreReg runs
      // between the multiply and this tail, so it must not disturb the host flags.
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ROT, hot); };
      Access(m, sz, ACC_READ, o, tail);
      return;
    }
    case 0xB0: case 0xB1: {  // CMPXCHG
      if (!Require(0x4000)) return;
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tSize s = SizeOf(size);
      tMem reg = RegSlot(m.Reg, size), acc = Slot(X86_EAX);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(s, RAX, acc);
        e.Mov(s, RDX, reg);
        // The host compares with RAX too. With 5 in the accumulator and 7 in x, x keeps 7 and RAX
        // becomes 7; on a match x takes RDX and RAX stays. The tail can therefore store RAX in
        // both cases.
        e.Cmpxchg(s, x, RDX);
      };
      auto tail = [&](tEmitter& e, bool hot) {
        StoreReg(e, acc, size, RAX);
        Produce(e, F_ARITH, hot);
      };
      Access(m, size, ACC_RMW, o, tail);
      return;
    }
    case 0xB2: case 0xB4: case 0xB5: {  // LSS, LFS, LGS
      if (!DecodeModRM(m)) return;
      if (!m.Mem) return RaiseNow(6);
      Charge(Row, 1);
      int s = op == 0xB2 ? SEG_SS : op == 0xB4 ? SEG_FS : SEG_GS;
      if (C->CPUMode == 1) {
        LoadFarPointer(m, s, sz);
        return;
      }
      EmitEA(m);
      // Offset and selector are both in Temp before either register changes, so a fault in the
      // read leaves the old pair intact.
      RoutineRead(m.Seg, sz + 2);
      H.Mov(SizeOf(sz), RAX, Field(C->Temp));
      StoreReg(H, RegSlot(m.Reg, sz), sz, RAX);
      H.Movzx(S32, RAX, S16, Field(C->Temp + sz));
      LoadSegFromAX(H, s);
      if (s == SEG_SS) SetShadow(H);
      return;
    }
    case 0xB6: case 0xB7: case 0xBE: case 0xBF: {  // MOVZX, MOVSX
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tSize from = (op & 1) ? S16 : S8;
      tMem reg = RegSlot(m.Reg, sz);
      auto o = [&](tEmitter& e, const tMem& x) {
        if (op < 0xB8) e.Movzx(S32, RAX, from, x);
        else e.Movsx(S32, RAX, from, x);
        StoreReg(e, reg, sz, RAX);
      };
      // The tSize doubles as the byte count here, so S8 and S16 must have the values 1 and 2.
      Access(m, from, ACC_READ, o);
      return;
    }
    case 0xBA: {  // BT, BTS, BTR, BTC with an immediate
      if (!DecodeModRM(m)) return;
      Row = uint16_t(256 + 128 + m.Reg);
      if (m.Reg < 4) return RaiseNow(6);
      uint32_t imm;
      if (!FetchImm(1, imm)) return;
      Charge(Row, m.Mem ? 1 : 0);
      int which = m.Reg;
      // Unlike a register offset, an immediate one does not move the address: 35 on a doubleword
      // tests bit 3 of that same doubleword.
      auto o = [&](tEmitter& e, const tMem& x) { e.BitImm(which, SizeOf(sz), x, uint8_t(imm & (sz * 8 - 1))); };
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_CF, hot); };
      Access(m, sz, which == 4 ? ACC_READ : ACC_RMW, o, tail);
      return;
    }
    case 0xBC: case 0xBD: {  // BSF, BSR: a zero source leaves the destination alone
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tSize s = SizeOf(sz);
      tMem reg = RegSlot(m.Reg, sz);
      auto o = [&](tEmitter& e, const tMem& x) {
        tLabel zero;
        if (op == 0xBC) e.Bsf(s, RAX, x);
        else e.Bsr(s, RAX, x);
        // Both paths reach the tail with ZF from the scan, provided StoreReg leaves the host flags
        // alone.
        e.Jcc(CC_E, zero, true);
        StoreReg(e, reg, sz, RAX);
        e.Bind(zero);
      };
      auto tail = [&](tEmitter& e, bool hot) { Produce(e, F_ZF, hot); };
      Access(m, sz, ACC_READ, o, tail);
      return;
    }
    case 0xC0: case 0xC1: {  // XADD
      if (!Require(0x4000)) return;
      int size = op & 1 ? sz : 1;
      if (!DecodeModRM(m)) return;
      Charge(Row, m.Mem ? 1 : 0);
      tSize s = SizeOf(size);
      tMem reg = RegSlot(m.Reg, size);
      auto o = [&](tEmitter& e, const tMem& x) {
        e.Mov(s, RAX, reg);
        // Xadd leaves the sum in x and the old x in RAX: memory 3 and register 4 become 7 and 3.
        e.Xadd(s, x, RAX);
      };
      auto tail = [&](tEmitter& e, bool hot) {
        StoreReg(e, reg, size, RAX);
        Produce(e, F_ARITH, hot);
      };
      Access(m, size, ACC_RMW, o, tail);
      return;
    }
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: {  // BSWAP
      if (!Require(0x4000)) return;
      Charge(Row, 0);
      tMem r = RegSlot(op & 7, 4);
      H.Mov(S32, RAX, r);
      H.Bswap(SizeOf(sz), RAX);
      StoreReg(H, r, sz, RAX);
      // Register 4 is ESP.
      if ((op & 7) == 4) SetShadow(H);
      return;
    }
    default:
      return RaiseNow(6);
  }
}

}  // namespace CPU_X86
