#pragma once
// The translating x86 core's record and the pieces its units share. Not for use outside x86/.
//
// The whole record lives in the low window (below 2 GB), so translated code reaches every field
// by absolute 32-bit address; the record never moves while the program runs.
#include <cstddef>
#include <cstdint>

#include "machine/CPU_Common.h"
#include "x86/CPU_X86_Emit.h"

namespace CPU_X86 {

// One cache entry per guest byte of a region (32 bytes: the dispatch loop indexes by shifting).
struct tCacheEntry {
  tCacheEntry* Head;     // first entry of the block covering this byte; itself when untranslated
  uint16_t Offset;       // own index in the region
  uint16_t Length;       // guest bytes of the block starting here
  uint16_t Cycles;       // charged per execution of the block
  uint16_t ExtraCycles;  // taken final jump, or one iteration of a repeated string instruction
  void* Code;            // TranslateStub, ReTranslateStub, or the block's host code
  uint16_t OpcodeIndex;  // cycle row of the block's last instruction (F4h: HLT)
  uint16_t Pad[3];
};
static_assert(sizeof(tCacheEntry) == 32, "the dispatch loop indexes entries by shifting");
constexpr int EntryShift = 5;

// One region: CacheRegionKB pages of guest physical memory and their host code area. Hot code
// grows from the area's start, out-of-line code (slow paths, exits) down from its end.
struct tCPU_Cache {
  uint8_t Index;
  uint8_t Valid;
  uint32_t CodeUsed;   // hot bytes from the start
  uint32_t ColdUsed;   // out-of-line bytes from the end
  uint32_t PhysBase;
  uint16_t LowOffset;
  uint16_t HighOffset;
  tCacheEntry* Entries;
  uint8_t* Code() const;
};

// Routines that translated code calls through CALL [disp32]; the table lives in the record.
enum tRoutine : int {
  RT_READ8, RT_READ16, RT_READ32, RT_READ48, RT_READ64, RT_READ80,
  RT_WRITE8, RT_WRITE16, RT_WRITE32, RT_WRITE48, RT_WRITE64, RT_WRITE80,
  RT_TRANSLATE,
  RT_DISPATCH_SLOW,
  RT_COUNT_FIXED,
  // Run-time routines of instructions: appended by the translator units.
  RT_MAX = 256,
};

// Exit reasons in PendingVector beyond the exception vectors.
constexpr int32_t PV_NONE = -1;
constexpr int32_t PV_RETRANSLATE = 1000;  // the next block is translated anew (TF came on)
constexpr int32_t PV_SELFWRITE = 1001;    // the running block wrote into its own later bytes
// A fault raised after a control transfer had already moved CS:EIP (a task switch that could
// not load a register, a target beyond the new limit): the block leaves as after a finished
// transfer, and DeferredVector is delivered with DeferredError.
constexpr int32_t PV_DEFERRED = 1002;

// One remembered page translation (linear page, physical frame and what the tables allow).
struct tTLBEntry {
  uint32_t Page;   // linear page base | 1 when valid
  uint32_t Frame;  // physical page base | write, user and dirty bits
};
constexpr int TLBEntries = 256;

struct tX86Core : tX86CPURecord {
  // Saved, in this order behind the registers (their stored form is x86/CPU_X86.cpp's).
  uint32_t CR[5] = {};
  uint32_t DR[8] = {};           // DR0-DR3, DR6, DR7, two reserved
  uint16_t GDTRLimit = 0;
  uint32_t GDTRBase = 0;
  tSegmentCache LDTR = {};
  uint16_t IDTRLimit = 0;
  uint32_t IDTRBase = 0;
  tSegmentCache TR = {};
  alignas(16) uint8_t FPUImage[1094] = {};
  int32_t TranslateCount = 0;
  int32_t ExecuteCount = 0;
  uint32_t FlagsMask = 0;
  uint8_t CPUMode = 0;
  uint8_t IntShadow = 0;

  // Run-time fields.
  tSegmentCache* DataSegPtr = nullptr;
  tSegmentCache* StackSegPtr = nullptr;
  bool (*ReadLinearByte)(tX86Core* CPU, uint32_t Address, uint8_t& Value) = nullptr;
  bool (*WriteLinearByte)(tX86Core* CPU, uint32_t Address, uint8_t Value) = nullptr;
  int32_t RealModeCycles = 0, ProtModeCycles = 0, VM86ModeCycles = 0;
  int64_t ModeEntryCycles = 0;
  uint16_t CycleTable[1024][2] = {};
  uint8_t EACost[3] = {};

  // Translation cache and dispatch.
  tCPU_Cache* Caches = nullptr;
  int32_t CacheCount = 0;
  tCPU_Cache* CurRegion = nullptr;
  tCacheEntry* CurEntries = nullptr;  // CurRegion->Entries, for the dispatch loop
  int32_t CurRegionIndex = 0;
  int32_t NextRegion = 0;
  uint32_t CurOffset = 0;
  tCacheEntry* CurEntry = nullptr;
  int32_t BudgetGiven = 0;
  int32_t BudgetLeft = 0;
  int32_t CyclesAdded = 0;
  tCPU_Cache** PageMap = nullptr;
  int32_t PageMapLength = 0;           // 0: the caches are rebuilt by the next Run
  uint32_t EntriesPerRegion = 0;       // CacheRegionEntries when the caches were built
  // What the translation was built against; a change rebuilds the caches.
  uint8_t* BuiltRAM = nullptr;
  int32_t BuiltRAMSize = 0;
  uint8_t* BuiltPageKinds = nullptr;
  bool InlineMemory = false;           // RAM and page kinds lie in the window

  // Operand traffic of translated code.
  alignas(16) uint8_t Temp[16] = {};
  uint32_t Imm = 0;
  tSegmentCache* SegPtr = nullptr;
  uint32_t EffOffset = 0;
  uint32_t Scratch[4] = {};
  uint32_t FlagStash = 0;  // flags of the instruction before, while a memory operand is tried

  int32_t PendingVector = PV_NONE;
  int32_t PendingError = -1;
  uint8_t RepeatFlag = 0;
  uint8_t PagingOn = 0;
  uint8_t SSBig = 0;
  int32_t DeferredVector = PV_NONE;
  int32_t DeferredError = -1;
  // The context code runs in now (mode, code size, stack size, privilege, paging): a block
  // made for another is translated again when it is entered.
  uint32_t BuiltContext = 0;
  tTLBEntry TLB[TLBEntries] = {};
  // What translated code looks at with paging on: per TLB slot the linear page a guest read
  // (or write) at the current privilege may use directly, and its frame. A slot that allows
  // nothing holds a page that cannot fall into it.
  uint32_t InlineRead[TLBEntries] = {};
  uint32_t InlineWrite[TLBEntries] = {};
  uint32_t InlineFrame[TLBEntries] = {};
  uint8_t Supervisor = 0;  // accesses are the processor's own (stack switches, task images)

  // Host code that never moves: dispatch loop, stubs, trampolines.
  uint8_t* StubArea = nullptr;
  void (*RunTranslated)() = nullptr;
  void (*CallCode)(void* Code) = nullptr;
  void (*CallCodeWithFlags)(void* Code) = nullptr;  // the guest's six flags in the host's first
  void* TranslateStub = nullptr;
  void* ReTranslateStub = nullptr;

  void* Routines[RT_MAX] = {};
};

// The one record (in the low window), or nullptr when the window cannot be had.
tX86Core* Core();

// Unit entry points shared between the core's files.
void Init(tCPURecord* CPU);
void Reset(tCPURecord* CPU, const uint16_t* StartCS, const uint32_t* StartIP);
bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size);
bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size);
void ReinstallBIOSEntries(tX86Core* C);
// Tells the user that the translating kinds cannot run on this host.
void ReportNoExecutableMemory();
// Clears the coprocessor area and stores the host's initial coprocessor state into it.
void ResetCoprocessorImage(tX86Core* C);
// Masks every coprocessor exception in the image and clears what would be pending, so that
// loading it into the host unit can never trap.
void MakeCoprocessorImageSafe(tX86Core* C);

// Mode switches (CPU_X86_Modes.cpp); without Force nothing happens in the target mode.
void EnterRealMode(tX86Core* C, bool Force);
void EnterProtectedMode(tX86Core* C, bool Force);
void EnterV86Mode(tX86Core* C, bool Force);

constexpr size_t StubAreaBytes = 64 * 1024;

// Cache (CPU_X86_Cache.cpp)
bool BuildCaches(tX86Core* C);
void FreeCaches(tX86Core* C);
void MapRegion(tX86Core* C);
void LookupRegion(tX86Core* C);
// Whether CurOffset is still where CS:EIP points.
bool EntryIsAtCSIP(tX86Core* C);
void InvalidateEntry(tX86Core* C, uint32_t Page, uint32_t Phys, bool OnlyValid);
// Drops every translation (the regions stay, emptied): translations assume the mode and the
// paging switch they were made in.
void FlushTranslations(tX86Core* C);
inline tCacheEntry* EntryAt(tX86Core* C, uint32_t Offset) { return C->CurRegion->Entries + Offset; }

// Execution (CPU_X86_Exec.cpp)
bool BuildStubs(tX86Core* C);
void Execute(tCPURecord* CPU, int32_t Budget);
void BringCyclesUpToDate(tX86Core* C);
void HandleException(tX86Core* C);
void PollInterrupt(tX86Core* C);
void RestartAtResumeVector(tX86Core* C);

// Exceptions (CPU_X86_Runtime.cpp)
void RaiseException(tX86Core* C, int Vector, int32_t Error);
inline void RaiseDE(tX86Core* C) { RaiseException(C, 0, -1); }
inline void RaiseBR(tX86Core* C) { RaiseException(C, 5, -1); }
inline void RaiseUD(tX86Core* C) { RaiseException(C, 6, -1); }
inline void RaiseNM(tX86Core* C) { RaiseException(C, 7, -1); }
inline void RaiseGP(tX86Core* C, int32_t Error) { RaiseException(C, 13, Error); }
inline void RaiseSS(tX86Core* C, int32_t Error) { RaiseException(C, 12, Error); }
inline void RaiseTS(tX86Core* C, int32_t Error) { RaiseException(C, 10, Error); }
inline void RaiseNP(tX86Core* C, int32_t Error) { RaiseException(C, 11, Error); }
// The error code of a selector (its table bit kept) with EXT.
inline int32_t SelectorError(uint32_t Selector, int Ext) { return int32_t((Selector & 0xFFFC) | (Ext & 1)); }
// An IDT entry's error code.
inline int32_t VectorError(uint32_t Vector, int Ext) { return int32_t(Vector * 8 + 2 + (Ext & 1)); }
// LGDT, LIDT, LLDT, LTR, LMSW, CLTS and the control registers: CPL 0 only, never in
// virtual-8086 mode; else #GP(0) is raised.
bool SystemAllowed(tX86Core* C);
// A fault after CS:EIP already moved (see PV_DEFERRED).
void RaiseDeferred(tX86Core* C, int Vector, int32_t Error);

// Memory (CPU_X86_Memory.cpp)
bool TranslateLinear(tX86Core* C, uint32_t& Address, bool RaiseFault);
// The same for an access of a kind: a write, at user level (CPL 3); raises #PF as the tables
// say.
bool TranslateLinearAccess(tX86Core* C, uint32_t& Address, bool RaiseFault, bool Write, bool User);
void FlushTLB(tX86Core* C);
bool TranslateLinearMasked(tX86Core* C, uint32_t& Address, uint32_t Mask, bool RaiseFault);
bool MoveOffsetByPhysical(tX86Core* C, uint32_t Target, uint32_t Source, bool RaiseFault);
bool SegRead(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, int N, uint8_t* Out);
bool SegWrite(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, int N, const uint8_t* In);
bool SegRead8(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint8_t& V);
bool SegRead16(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint16_t& V);
bool SegRead32(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint32_t& V);
bool SegWrite8(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint8_t V);
bool SegWrite16(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint16_t V);
bool SegWrite32(tX86Core* C, tSegmentCache* Seg, uint32_t Offset, uint32_t V);
uint16_t ReadVector16(tX86Core* C, uint32_t Base, uint32_t Offset);
void InstallMemoryRoutines(tX86Core* C);
bool ReadLinearByteEntry(tX86Core* C, uint32_t Address, uint8_t& Value);
bool WriteLinearByteEntry(tX86Core* C, uint32_t Address, uint8_t Value);

// Register access helpers.
inline uint32_t Reg32(tX86Core* C, int R) { return C->Regs.Get32(R); }
inline uint16_t Reg16(tX86Core* C, int R) { return C->Regs.Get16(R); }
inline void SetReg32(tX86Core* C, int R, uint32_t V) { C->Regs.Set32(R, V); }
inline void SetReg16(tX86Core* C, int R, uint16_t V) { C->Regs.Set16(R, V); }
inline uint32_t Flags(tX86Core* C) { return C->Regs.Get32(X86_EFLAGS); }
inline tSegmentCache& Seg(tX86Core* C, int S) { return C->Regs.Seg[S]; }
inline uint8_t CPL(tX86Core* C) { return C->Regs.Seg[SEG_CS].DPL; }
inline bool Is8086(const tX86Core* C) { return C->CPULevel < 0x2000; }
inline bool Is286(const tX86Core* C) { return C->CPULevel >= 0x2000 && C->CPULevel < 0x3000; }
inline uint32_t IOPL(tX86Core* C) { return (Flags(C) >> 12) & 3; }

}  // namespace CPU_X86
