#pragma once
// What every processor core shares with the computer: the record a core is driven through,
// the bus table it reaches the machine by, the frame of its saved state, and the
// executable translation-cache block.
#include <cstddef>
#include <cstdint>

class tComputer_I8080_Korvet;
class tVID_PC_STD;
struct tCPURecord;

// Processor kind numbers (settings key CPUKind, state files).
enum : uint8_t {
  CPUKIND_I8080 = 0,
  CPUKIND_Z80 = 1,
  CPUKIND_I8086_8086 = 2,  // interpreting x86 core
  CPUKIND_I8086_286 = 3,
  CPUKIND_I8086_386 = 4,
  CPUKIND_X86_8086 = 16,   // translating x86 core
  CPUKIND_X86_286 = 18,
  CPUKIND_X86_386 = 19,
  CPUKIND_X86_486 = 20,
  CPUKIND_X86_P5 = 21,
};

// The title-line name of a processor kind ("Unknown" for others).
const char* CPUKindName(uint8_t Kind);

// The computer's callbacks; every entry but SegToLinear takes the core's record first.
struct tBusTable {
  void (*ReadByte)(tCPURecord* CPU, int32_t Address, uint8_t& Value);
  void (*WriteByte)(tCPURecord* CPU, int32_t Address, uint8_t Value);
  void (*ReadSegByte)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value);
  void (*ReadSegWord)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value);
  void (*ReadSegDword)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value);
  void (*WriteSegByte)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t Value);
  void (*WriteSegWord)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t Value);
  void (*WriteSegDword)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t Value);
  void (*FetchByte)(tCPURecord* CPU, int32_t Address, uint8_t& Value);
  void (*FetchSegByte)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint8_t& Value);
  void (*FetchSegWord)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint16_t& Value);
  void (*FetchSegDword)(tCPURecord* CPU, uint16_t Seg, int32_t Offset, uint32_t& Value);
  void (*PortIn)(tCPURecord* CPU, uint16_t Port, uint8_t& Value);
  void (*PortOut)(tCPURecord* CPU, uint16_t Port, uint8_t Value);
  // False when nothing is pending. The 8-bit cores use Address, the x86 cores Vector.
  bool (*AckInterrupt)(tCPURecord* CPU, int32_t& Address, uint8_t& Vector);
  // Offers an interrupt or F1 trap to the machine; True when the machine served it.
  bool (*InterruptHook)(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest,
                        bool IsTrap);
  int32_t (*SegToLinear)(int32_t Seg, int32_t Offset);
  void (*ExtHooks[32])(tCPURecord* CPU, uint8_t Opcode);
};

// Flag bits of a segment cache, decoded from its descriptor.
enum : uint32_t {
  SEGF_ACCESSED = 0x1,
  SEGF_READABLE = 0x2,      // code
  SEGF_WRITABLE = 0x4,      // data
  SEGF_CONFORMING = 0x8,    // code
  SEGF_EXPANDDOWN = 0x10,   // data
  SEGF_DATA = 0x20,
  SEGF_CODE = 0x40,
  SEGF_SYSTEM = 0x80,
  SEGF_LDT = 0x100,
  SEGF_TSS = 0x200,
  SEGF_TASKGATE = 0x400,
  SEGF_CALLGATE = 0x800,
  SEGF_TRAPGATE = 0x1000,
  SEGF_INTGATE = 0x2000,
  SEGF_PRESENT = 0x4000,
  SEGF_BIG = 0x8000,        // D/B of a segment, or a 386-type system descriptor
  SEGF_GRANULAR = 0x10000,  // limit in 4 KB units
  SEGF_BUSY = 0x20000,      // busy TSS
  SEGF_AVL = 0x40000,
};

// Descriptor table a segment cache was loaded from.
enum : uint8_t { SEGTABLE_NONE = 0, SEGTABLE_GDT = 1, SEGTABLE_LDT = 2, SEGTABLE_IDT = 3 };

// A real- or protected-mode segment register with its cached descriptor. For a gate the
// cache also holds the gate's target. Saved as 31 packed bytes in this field order
// (x86/X86_StateBlock.h); the in-memory layout is the compiler's.
struct tSegmentCache {
  uint32_t Base;
  uint32_t Limit;
  uint32_t Flags;
  uint8_t DPL;
  uint16_t GateSelector;
  uint32_t GateOffset;
  uint8_t GateParamBytes;  // parameter count x item size (2 or 4), count limited to 31
  uint8_t Table;
  uint8_t Descriptor[8];
  uint16_t Selector;
};

// The register file shared by both x86 cores, read and written by the built-in BIOS and
// the video BIOS. Each slot is 128 bytes; the value sits little-endian in its first bytes.
enum : int {
  X86_EFLAGS = 0, X86_EIP, X86_EAX, X86_EBX, X86_ECX, X86_EDX, X86_ESI, X86_EDI, X86_ESP, X86_EBP,
};
enum : int { SEG_CS = 0, SEG_SS, SEG_DS, SEG_ES, SEG_FS, SEG_GS };

struct tX86Registers {
  uint8_t Slot[10][128];
  tSegmentCache Seg[6];

  uint32_t Get32(int R) const {
    return uint32_t(Slot[R][0]) | uint32_t(Slot[R][1]) << 8 | uint32_t(Slot[R][2]) << 16 |
           uint32_t(Slot[R][3]) << 24;
  }
  void Set32(int R, uint32_t V) {
    Slot[R][0] = uint8_t(V); Slot[R][1] = uint8_t(V >> 8);
    Slot[R][2] = uint8_t(V >> 16); Slot[R][3] = uint8_t(V >> 24);
  }
  uint16_t Get16(int R) const { return uint16_t(Slot[R][0] | Slot[R][1] << 8); }
  void Set16(int R, uint16_t V) { Slot[R][0] = uint8_t(V); Slot[R][1] = uint8_t(V >> 8); }
  uint8_t GetLo(int R) const { return Slot[R][0]; }
  uint8_t GetHi(int R) const { return Slot[R][1]; }
  void SetLo(int R, uint8_t V) { Slot[R][0] = V; }
  void SetHi(int R, uint8_t V) { Slot[R][1] = V; }
  // Real-mode segment load as the BIOS does it: selector, base, and the descriptor's base bytes.
  void LoadRealSegment(int S, uint16_t Selector);
};

// What an 8-bit core may look at instead of calling the bus, for speed; the machine model owns
// it and keeps it true for its current memory map. A page (256 bytes of the 16-bit address
// space) with a Read (Write) pointer is plain memory: the core reads (writes) byte a at
// Read[a >> 8][a & FFh] exactly where the model's ReadByte (WriteByte) would, with no side
// effect left out. nullptr sends the access through the bus, as every device page must go.
struct tBusShortcuts {
  const uint8_t* Read[256] = {};
  uint8_t* Write[256] = {};
  // The acknowledge can answer True only while *Requests has a bit that *Mask lacks, so the
  // core asks it only then. nullptr: nothing is known, ask before every instruction.
  const uint8_t* Requests = nullptr;
  const uint8_t* Mask = nullptr;

  void Clear() { *this = tBusShortcuts{}; }
  bool MayAcknowledge() const {
    if (!Requests) return true;
    uint8_t r = *Requests;  // mostly 0: then the mask is not even looked at
    return r != 0 && (r & ~*Mask) != 0;
  }
};
// The shortcuts of no machine: everything goes through the bus.
extern const tBusShortcuts NoBusShortcuts;

// The common head of every core's record; each core's own record derives from it.
struct tCPURecord {
  void (*Init)(tCPURecord* CPU) = nullptr;
  void (*Reset)(tCPURecord* CPU, const uint16_t* StartCS, const uint32_t* StartIP) = nullptr;
  void (*Run)(tCPURecord* CPU, int32_t Budget) = nullptr;
  bool (*SaveState)(tCPURecord* CPU, void* Buffer, int32_t& Size) = nullptr;
  bool (*LoadState)(tCPURecord* CPU, const void* Buffer, int32_t& Size) = nullptr;
  tBusTable* Bus = nullptr;
  tComputer_I8080_Korvet* Owner = nullptr;
  tVID_PC_STD* VideoAdapter = nullptr;
  // The machine's RAM block. The cores read conventional memory straight from it; a machine
  // that gives a core less than 640 KB of it gives another block (or none), never the same one
  // with a smaller size.
  uint8_t* RAM = nullptr;
  int32_t RAMSize = 0;
  uint8_t* PageKinds = nullptr;
  void (*MachineReadByte)(tCPURecord* CPU, int32_t Address, uint8_t& Value) = nullptr;
  void (*MachineWriteByte)(tCPURecord* CPU, int32_t Address, uint8_t Value) = nullptr;
  int64_t TotalCycles = 0;
  int32_t RunCycles = 0;
  uint16_t CPULevel = 0;
  uint8_t IntrPending = 0;
  uint8_t RecompileBlocks = 0;
  uint32_t AddressMask = 0xFFFFFFFFu;
  // The machine model's shortcuts, never nullptr. The computer points it at its model's
  // whenever the model or the core changes, and back at NoBusShortcuts before the model goes,
  // so no pointer in it outlives its memory. The x86 cores ignore it.
  const tBusShortcuts* Shortcuts = &NoBusShortcuts;
};

// x86 cores keep their registers behind the head in this layout, followed by the entries
// the built-in BIOS calls whichever x86 core runs.
struct tX86CPURecord : tCPURecord {
  tX86Registers Regs;
  // Fault vector or 0.
  int (*SafeReadSegByte)(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t& Value) = nullptr;
  int (*SafeWriteSegByte)(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t Value) = nullptr;
  // A byte at a linear address, by page kind, without faults; the result is always False.
  bool (*ReadLinearByte)(tX86CPURecord* CPU, uint32_t Address, uint8_t& Value) = nullptr;
  bool (*WriteLinearByte)(tX86CPURecord* CPU, uint32_t Address, uint8_t Value) = nullptr;
  void (*InvalidateCodeAt)(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset) = nullptr;
};

// A core's part of the state file: 16 signature bytes, a 32-bit little-endian payload
// length N, then N payload bytes.
constexpr int32_t CPUStateHeaderSize = 20;

// The size-query pattern every core's SaveState follows. Payload is the core's block.
// A nil Buffer or a Size smaller than the block sets Size and gives False.
bool WriteCPUStateBlock(const uint8_t Signature[16], const uint8_t* Payload, int32_t PayloadLen,
                        void* Buffer, int32_t& Size);

// The LoadState pattern. Size is what the stream still holds at Buffer. Copies the smaller of
// the stored and the own length into Payload (OwnLen bytes, the rest left as it was), sets
// Size to stored length + 20 and gives True. A nil Buffer or a Size below the own block sets
// Size := own block size; another signature, a negative stored length or one larger than the
// stream holds sets Size := 0; these give False.
bool ReadCPUStateBlock(const uint8_t Signature[16], uint8_t* Payload, int32_t OwnLen,
                       const void* Buffer, int32_t& Size);

// Every core's payload begins with the head's fields from TotalCycles to AddressMask, at these
// offsets.
enum : int {
  CPUSTATE_TOTALCYCLES = 0,
  CPUSTATE_RUNCYCLES = 8,
  CPUSTATE_CPULEVEL = 12,
  CPUSTATE_INTRPENDING = 14,
  CPUSTATE_RECOMPILE = 15,
  CPUSTATE_ADDRESSMASK = 20,
};
// No run reaches this many cycles (73 years at 2 GHz), and from below it no run's additions
// can overflow the counter.
constexpr int64_t MaxTotalCycles = int64_t(1) << 62;
// Whether a payload's head holds what a core could have saved: its counters not negative and
// TotalCycles below MaxTotalCycles, its flag bytes 0 or FFh.
bool CPUStateHeadFits(const uint8_t* Payload);
// The head's fields into a payload and back.
void PutCPUStateHead(const tCPURecord& CPU, uint8_t* Payload);
void GetCPUStateHead(tCPURecord& CPU, const uint8_t* Payload);

// Translation cache memory -------------------------------------------------------------

extern void* CacheMemory;
extern uint8_t CacheRegions;
extern uint8_t CacheRegionKB;
extern uint16_t CacheRegionEntries;
extern uint16_t CacheEntryBytes;
extern uint32_t CacheRegionBytes;

void SetCacheGeometry(uint8_t Setting);
// Releases any block, then reserves regions x region bytes below 2 GB, executable.
bool AllocCache();
void FreeCache();
// Bytes of the block that AllocCache reserves for the current geometry.
size_t CacheBlockSize();
// Bytes of the block at CacheMemory (0 without one).
size_t CacheBytesAllocated();
