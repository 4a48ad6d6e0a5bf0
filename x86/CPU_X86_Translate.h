#pragma once
// The translator's working state and the emission helpers its opcode families share.
//
// Conventions of translated code:
// - EIP is brought up to date lazily: the translator knows at every point of a block how far
//   the EIP slot lags behind the instruction being translated (SlotDelta) and emits one ADD
//   where EIP is looked at (a routine call, a fault, the block's end).
// - A memory operand's effective address is computed into ESI; the access then checks the page
//   inline and touches plain RAM directly, and leaves everything else to the memory routines in
//   out-of-line code (the region's cold area). EDI holds the effective address behind it.
// - An instruction that faults leaves its block at once with EIP at its first byte (the 8086's
//   division error excepted), so nothing after it runs.
// - Host flags reach the guest EFLAGS through Merge, late: an instruction's flags stay in the
//   host flags (Pending) until something needs them in EFLAGS or would change the host flags;
//   a later instruction that overwrites them first drops the merge altogether (Kill). A block's
//   end, a routine call and a possible fault all count as needing them.
#include <cstdint>
#include <type_traits>

#include "x86/CPU_X86_Core.h"
#include "x86/CPU_X86_Runtime.h"

namespace CPU_X86 {

using X86Emit::tEmitter;
using X86Emit::tLabel;
using X86Emit::tMem;

// Guest flag bits.
enum : uint32_t {
  F_CF = 0x1, F_PF = 0x4, F_AF = 0x10, F_ZF = 0x40, F_SF = 0x80, F_TF = 0x100, F_IF = 0x200,
  F_DF = 0x400, F_OF = 0x800,
  F_ARITH = 0x8D5, F_INCDEC = 0x8D4, F_ROT = 0x801,
};

// A decoded ModRM operand (nothing emitted yet).
struct tModRM {
  uint8_t Mod = 0, Reg = 0, Rm = 0;
  bool Mem = false;
  tSegmentCache* Seg = nullptr;
  int8_t Base = -1, Index = -1;  // record slot numbers of the address registers, -1 none
  uint8_t Scale = 0;
  int32_t Disp = 0;
  bool Addr32 = false;
};

enum tAccess { ACC_READ, ACC_WRITE, ACC_RMW };

// The emission hooks of an operand access: the operation on the operand (run on RAM in line,
// or on Temp out of line) and what follows it in the instruction (emitted where both meet,
// and once more on the self-write exit).
struct tOpFn {
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, tOpFn>>>
  tOpFn(F&& f)
      : Obj(const_cast<void*>(static_cast<const void*>(&f))),
        Call([](void* o, tEmitter& e, const tMem& m) { (*static_cast<std::remove_reference_t<F>*>(o))(e, m); }) {}
  void operator()(tEmitter& e, const tMem& m) const { Call(Obj, e, m); }
  void* Obj;
  void (*Call)(void*, tEmitter&, const tMem&);
};
struct tTailFn {
  tTailFn() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, tTailFn>>>
  tTailFn(F&& f)
      : Obj(const_cast<void*>(static_cast<const void*>(&f))),
        Call([](void* o, tEmitter& e, bool hot) { (*static_cast<std::remove_reference_t<F>*>(o))(e, hot); }) {}
  void operator()(tEmitter& e, bool hot) const {
    if (Call) Call(Obj, e, hot);
  }
  void* Obj = nullptr;
  void (*Call)(void*, tEmitter&, bool) = nullptr;
};

class tTranslator {
public:
  explicit tTranslator(tX86Core* Core) : C(Core) {}

  tX86Core* C;
  tEmitter H;  // hot code of the block
  tEmitter K;  // out-of-line code

  // Block state.
  tCacheEntry* Head = nullptr;
  tCPU_Cache* Region = nullptr;
  bool Code32 = false;        // the code segment's D bit
  bool TrapAtStart = false;
  bool MemoryCanFault = true;  // some access of this kind and RAM size can raise
  uint8_t FlagConst = 0x02;   // EFLAGS bits 1, 3 and 5, fixed while the translations live
  uint8_t* BlockStart = nullptr;
  // Whether the block overwrites every arithmetic flag before anything could see those it was
  // entered with (a fault, a routine, a read of EFLAGS): a jump back to its own start then
  // need not merge the flags it leaves in the host.
  bool EntryObserved = false, EntryDead = false;
  bool QuietExit = false;  // the exit being emitted cannot be taken
  bool TailOnFault = false;  // the exit being emitted runs the tail on a fault too
  void Observe() {
    if (!EntryDead) EntryObserved = true;
  }

  // Step state (one guest instruction).
  uint32_t StartIP = 0;   // EIP of the instruction
  int Len = 0;            // bytes fetched so far
  int32_t SlotDelta = 0;  // run-time EIP slot minus StartIP at the current point of emission
  bool OpSize32 = false, AddrSize32 = false;
  tSegmentCache* DataSeg = nullptr;
  tSegmentCache* StackSeg = nullptr;
  uint8_t Rep = 0;        // F2h, F3h or 0
  int Form = 0;           // cycle form: 0 register, 1 memory, 2 conditional
  uint16_t Row = 0;       // cycle-table row
  int EACycles = 0;
  bool EndsBlock = false;  // every path of the code leaves with RET
  bool Raised = false;     // a translation-time exception became the instruction's code
  bool NoTrap = false;     // POP SS and MOV SS: no single-step trap after them
  uint8_t* StepCode = nullptr;

  // Flag liveness: guest flags that only the host flags hold yet.
  uint32_t Pending = 0;
  bool FlagsDone = false;  // this instruction has settled what happens to Pending

  // Fetching (translation time, through the memory routines; a fault becomes #GP code).
  bool Fetch8(uint8_t& V);
  bool Fetch16(uint16_t& V);
  bool Fetch32(uint32_t& V);
  bool FetchImm(int Bytes, uint32_t& V);        // zero-extended
  bool FetchSImm8(uint32_t& V);                  // sign-extended to 32 bits
  bool DecodeModRM(tModRM& M);

  // Addresses in the record.
  tMem RegSlot(int Enc, int Size) const;  // a general register by its encoding, 8/16/32-bit view
  tMem Slot(int SlotNo, int Byte = 0) const;
  tMem FlagsAt(int Byte = 0) const { return Slot(X86_EFLAGS, Byte); }
  tMem EIPAt() const { return Slot(X86_EIP); }
  tMem SegSelector(int S) const;
  tMem SegBase(const tSegmentCache* S) const;
  tMem Field(const void* P) const { return X86Emit::Abs(P); }
  static X86Emit::tSize SizeOf(int Bytes) {
    return Bytes == 1 ? X86Emit::S8 : Bytes == 2 ? X86Emit::S16 : X86Emit::S32;
  }

  // EIP.
  void AdjustEIP(tEmitter& E, int32_t By);  // ADD [EIP], By in the code size
  void SyncEnd();                            // the slot holds the end of the instruction
  int32_t LagAtEnd() const { return Len - SlotDelta; }

  // Leaving the block.
  void CheckExit(tTailFn Tail = tTailFn(), bool FaultAfter = false);
  // After a routine that may leave the block: its exit check, then the block ends.
  void EndAfterCall() {
    CheckExit();
    H.Ret();
    EndsBlock = true;
  }
  void EmitExit(tEmitter& E, tTailFn Tail, bool FaultAfter);
  void RaiseNow(int Vector, int32_t Error = -1);  // the instruction raises each time it runs
  void EndWithRet();                                // sync and RET (a block-ending instruction)

  // Routines.
  void CallRoutine(int Id, uint32_t A0 = 0, uint32_t A1 = 0, uint32_t A2 = 0, int Args = 0);
  void CallRoutineIn(tEmitter& E, int Id);

  // Flags. Before its first code an instruction settles Pending: Flush merges it (the
  // default, done by every emission helper), Kill drops what this instruction overwrites
  // before anything can read or fault, Keep leaves it for an instruction whose code touches
  // neither the host flags nor anything that could fault. Produce makes the instruction's own
  // host flags pending (in line) or merges them (out of line, where the block is left).
  void Flush();
  void Kill(uint32_t Mask);
  // Kill for an instruction that overwrites Mask, after a memory operand where Memory: if that
  // could fault first, what is pending is set aside in FlagStash instead, for the fault's way
  // out alone to merge (Stashed).
  void Overwrites(uint32_t Mask, bool Memory);
  uint32_t Stashed = 0;
  void Keep() { FlagsDone = true; }
  void EnsureFlags() {
    if (!FlagsDone) Flush();
  }
  void Produce(tEmitter& E, uint32_t Mask, bool Hot);
  void Merge(tEmitter& E, uint32_t Mask);
  // Merge in two halves: the host flags into AH (LAHF) and AL (SETO), and from there.
  void CaptureFlags(tEmitter& E, uint32_t Mask);
  void MergeCaptured(tEmitter& E, uint32_t Mask);
  void LoadCarry(tEmitter& E);
  void LoadAllFlags(tEmitter& E);  // guest SF ZF AF PF CF and OF into the host flags
  // Jumps to L when condition Cc (guest encoding 0-15) holds on the guest flags.
  void JumpIfCond(tEmitter& E, int Cc, tLabel& L);

  // Guest register slots are stored at least this wide (2 bytes on the 16-bit kinds, 4
  // later), so that a later, wider load of the register finds one store to forward from.
  int RegWidth() const { return C->CPULevel >= 0x3000 ? 4 : 2; }
  // Stores the low Size bytes of Src into the register slot byte At (at least RegWidth wide;
  // RCX is used on the way). Src is never RCX.
  void StoreReg(tEmitter& E, const tMem& At, int Size, X86Emit::tReg Src);
  // Adds Src (a register) to the register at At, Size bytes wide, storing at least RegWidth.
  void AddToReg(tEmitter& E, const tMem& At, int Size, X86Emit::tReg Src);
  // A register operand of Size bytes at slot byte At, worked on in place when the size is at
  // least RegWidth, else in Hold (loaded before Op, stored after it unless reading only).
  void RegisterOperand(tEmitter& E, const tMem& At, int Size, tAccess A, tOpFn Op,
                       X86Emit::tReg Hold = X86Emit::RCX);

  // Operands.
  void EmitEA(const tModRM& M);  // ESI := effective address
  void Access(const tModRM& M, int N, tAccess A, tOpFn Op, tTailFn Tail = tTailFn(),
              X86Emit::tReg Hold = X86Emit::RCX);
  // An access at ESI (already the offset) in segment S.
  void AccessAt(tSegmentCache* S, int N, tAccess A, tOpFn Op, tTailFn Tail, bool Offset16);
  // Routine-only access of N bytes at ESI into or from Temp.
  void RoutineRead(tSegmentCache* S, int N);
  void RoutineWrite(tSegmentCache* S, int N);

  // Taken near jump: EIP := end + Disp (or an absolute target in ESI when Indirect).
  // HostFlags: what is still pending in the host flags (merged on the way, where needed).
  void EmitNearJump(int32_t Disp, bool Size32, uint16_t Extra, uint32_t HostFlags = 0);
  void EmitJumpToESI(bool Size32, uint16_t Extra);
  // The block's last code: ESI (when TargetInESI) is the next offset in the region, else the
  // block falls through. Goes straight on to the next block where it can, else returns.
  // Length: the block's (by default all entries so far and this instruction).
  void LinkOrReturn(bool TargetInESI, uint16_t Extra, int32_t Length = -1);
  // The same towards an offset of this region known here (a fall-through or a direct jump).
  void LinkTo(uint32_t Target, uint16_t Extra, int32_t Length);
  bool Links() const { return C->RecompileBlocks && !TrapAtStart && !C->PagingOn; }

  // Cycles of the step.
  void Charge(uint16_t RowIndex, int FormIndex);

  // One instruction (prefixes included). False when the instruction is not translated
  // (it is then translated as an exception).
  void TranslateOne();
  void Translate0F();
  void TranslateGroup(uint8_t Opcode);
  void TranslateString(uint8_t Opcode);
  void TranslateDecimal(uint8_t Opcode);
  void TranslateEsc(uint8_t Opcode);

  // The coprocessor stretch: the image is in the host unit from EnsureFPU until EndFPU (or
  // any way out of the block, which stores it).
  bool FPULoaded = false;
  void EnsureFPU();
  void EndFPU();
  void SaveFPU(tEmitter& E);
  // A block end that is emitted but not run now: the host unit, loaded by the steps run so
  // far, is stored here, and the code stores it when it runs.
  void EndFPUNow();

  // Level checks at translation time: #UD and False when the kind lacks the instruction.
  bool Require(uint16_t Level);

  // Shared instruction shapes.
  void Alu(int Op, int Size, const tModRM& M, bool ToReg);
  void AluImm(int Op, int Size, const tModRM& M, uint32_t Imm);  // r/m op imm
  // Push: Value writes the item to the operand it is given (register EAX is free for it).
  void EmitPush(int Size, tOpFn Value);
  // Pop: the item ends in EAX; Then consumes it after the stack pointer moved.
  void EmitPop(int Size, tTailFn Then);
  // Real-mode segment load from AX (selector, base, the descriptor's base bytes).
  void LoadSegFromAX(tEmitter& E, int S);
  // After POP or MOV into a segment register: SS shadows the next instruction, CS ends the block.
  void AfterSegmentLoad(int S);
  // Protected mode: a segment load through a routine (RSI holds the selector for LOADSEG).
  void ProtectedSegmentLoad(int S, int Routine, uint32_t A0, uint32_t A1 = 0);
  // LxS in protected mode: the far pointer read into Temp, then loaded by a routine.
  void LoadFarPointer(const tModRM& M, int S, int Size);
  // CALL near to the target in EDI; the block ends.
  void EmitCallNear();
  void SetShadow(tEmitter& E) { E.MovImm(X86Emit::S8, Field(&C->IntShadow), 0xFF); }
  void Jcc(int Cc, int32_t Disp);  // short or near conditional jump, block end
  void ShiftOp(int Op, int Size, const tModRM& M, int Count);  // Count -1: CL
  bool NoChain = false;  // REP prefix: nothing is chained behind this instruction
  // Whether an opcode settles Pending itself (else it is merged before the opcode's code).
  bool SettlesItsFlags(uint8_t Op) const;
};

void InstallTranslator(tX86Core* C);
void InstallFPURoutines(tX86Core* C);

// Host code bytes one translation step may need at most, in line and out of line (the
// worst-case test holds every opcode form to them); a region with less room left is emptied
// before a translation, and chaining stops short of it.
constexpr uint32_t StepHot = 512;
constexpr uint32_t StepCold = 640;

}  // namespace CPU_X86
