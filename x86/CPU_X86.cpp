// The translating x86 core: its record, the five kind factories, Init, Reset, Run, the state
// block and the entry points the built-in BIOS calls.
#include "x86/CPU_X86.h"

#include <cstring>
#include <new>

#include "host/ByteStream.h"
#include "host/LowWindow.h"
#include "host/UI.h"
#include "machine/Texts.h"
#include "x86/CPU_X86_Core.h"
#include "x86/CPU_X86_Cycles.h"
#include "x86/CPU_X86_Descriptor.h"
#include "x86/CPU_X86_Translate.h"
#include "x86/X86_StateBlock.h"

namespace CPU_X86 {

namespace {

// Runs five processor kinds on one shared core record, which the factories configure by an index
// into a table of per-kind values. Init clears the counters and calls Reset; the first Run then
// builds the caches and puts Execute in the Run slot for later calls. SaveState and LoadState pass
// the core through a fixed byte layout, and a load sends the next Run back to building caches. If
// the core cannot be created, the factories hand out a substitute record that only counts cycles.
constexpr uint8_t StateSignature[16] = {0xC5, 0xA0, 0x78, 0x4D, 0x9F, 0xD9, 0x47, 0x04,
                                        0xBD, 0xD5, 0x03, 0xD7, 0x42, 0xAF, 0x42, 0x8B};
// LoadState passes this as the size of a buffer that WritePayload has filled, so it must change
// together with the layout written there.
constexpr int32_t PayloadBytes = 4584;

// Where the low window cannot be had, the translating kinds get this record instead: it tells
// the user once and then spends its budgets without running anything.
tX86CPURecord Refusal;
bool RefusalTold = false;

void RefusalInit(tCPURecord* CPU) {
  CPU->TotalCycles = 0;
  CPU->RunCycles = 0;
  if (!RefusalTold) {
    RefusalTold = true;
    ReportNoExecutableMemory();
  }
}

// A zero or negative budget still counts as one cycle, so the total moves forward on each call.
// RunFirst also uses this when the caches cannot be built.
void RefusalRun(tCPURecord* CPU, int32_t Budget) {
  CPU->RunCycles = Budget > 0 ? Budget : 1;
  CPU->TotalCycles += CPU->RunCycles;
}

// Owns the only core. Tried stays set after a failed attempt, so the allocation is not repeated.
// The destructor frees the caches and the stub area first, because their pointers live in the
// record, and calls ~tX86Core by hand since the record was made by placement new.
struct tCoreHolder {
  tX86Core* Record = nullptr;
  bool Tried = false;
  ~tCoreHolder() {
    if (!Record) return;
    FreeCaches(Record);
    host::LowFree(Record->StubArea, StubAreaBytes);
    Record->~tX86Core();
    host::LowFree(Record, sizeof(tX86Core));
  }
} Holder;

// Values that differ between kinds. Reset copies ResetMask to AddressMask, and takes DR6 and DR7
// from here only for levels 3000h to 4FFFh.
struct tKindInfo {
  uint16_t Level;
  uint8_t Recompile;
  uint32_t FlagsMask, ResetFlags, ResetMask;
  uint16_t ResetDX;
  uint32_t DR6, DR7;
};
// The first ResetMask keeps 20 address bits. The other four have bit 20 clear, so 100000h under
// the mask gives 0 after a reset.
const tKindInfo Kinds[5] = {
    {0x0000, 0x00, 0x0ED5, 0xF002, 0x000FFFFF, 0x0100, 0xFFFF0FF0, 0x400},
    {0x2000, 0x00, 0x0FD5, 0x0002, 0x00EFFFFF, 0x0200, 0xFFFF0FF0, 0x400},
    {0x3000, 0xFF, 0x37FD5, 0xFFFC802A, 0xFFEFFFFF, 0x0308, 0xFFFF1FF0, 0},
    {0x4000, 0xFF, 0x77FD5, 0x0002, 0xFFEFFFFF, 0x0400, 0xFFFF1FF0, 0},
    {0x5000, 0xFF, 0x3F7FD5, 0x0002, 0xFFEFFFFF, 0x0500, 0xFFFF0FF0, 0x400},
};
// Works by ranges, not exact levels: 3500h would still give the 3000h row, and anything below
// 2000h the first.
const tKindInfo& KindOf(uint16_t Level) {
  if (Level < 0x2000) return Kinds[0];
  if (Level < 0x3000) return Kinds[1];
  if (Level < 0x4000) return Kinds[2];
  if (Level >= 0x5000) return Kinds[4];
  return Kinds[3];
}

void InstallBIOSEntries(tX86Core* C);

void RunFirst(tCPURecord* CPU, int32_t Budget);

// Kind must be 0 to 4. Each kind gets the same record, so a new selection reconfigures the one
// handed out before and leaves it without RAM. CPULevel has to be set here because Reset finds its
// row by it.
tCPURecord* Select(int Kind) {
  tX86Core* C = Core();
  if (!C) {
    Refusal.Init = RefusalInit;
    Refusal.Run = RefusalRun;
    Refusal.CPULevel = Kinds[Kind].Level;
    return &Refusal;
  }
  C->Init = CPU_X86::Init;
  C->Reset = CPU_X86::Reset;
  C->Run = RunFirst;
  C->SaveState = CPU_X86::SaveState;
  C->LoadState = CPU_X86::LoadState;
  C->RAM = nullptr;
  C->RAMSize = 0;
  C->CPULevel = Kinds[Kind].Level;
  C->RecompileBlocks = Kinds[Kind].Recompile;
  return C;
}

// Rebuilds the raw descriptor of a cache from its decoded fields.
void SetSegment(tSegmentCache& S, uint16_t Selector, uint32_t Base, uint32_t Flags) {
  // Starting from an empty cache drops whatever the former segment left in fields not set below.
  // EncodeDescriptor comes last because it works from the finished fields.
  S = tSegmentCache{};
  S.Selector = Selector;
  S.Base = Base;
  S.Limit = 0xFFFF;
  S.Flags = Flags;
  EncodeDescriptor(S);
}

// The first Run after Init or LoadState: the caches are built, then Execute takes the slot.
void RunFirst(tCPURecord* CPU, int32_t Budget) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  // On failure the Run slot keeps RunFirst, so the next Run tries to build the caches again.
  if (!BuildCaches(C)) {
    // No executable cache: spend the budget, as a processor that cannot run would.
    RefusalRun(CPU, Budget);
    return;
  }
  C->Run = Execute;
  Execute(CPU, Budget);
}

// Checks what a state file brings for the segment registers and descriptor-table caches:
// only values the core can hold.
bool PlausibleSegment(const tSegmentCache& S) {
  // The flags may use only their low 19 bits. A call gate's count has five bits, so at 4 bytes
  // each the parameters take at most 31 * 4 = 124 bytes.
  return S.DPL <= 3 && S.Table <= SEGTABLE_IDT && (S.Flags & ~0x7FFFFu) == 0 &&
         S.GateParamBytes <= 31 * 4;
}

}  // namespace

// The regions lie end to end in one block: index 2 starts 2 * CacheRegionBytes in. The cast makes
// the product size_t, not int.
uint8_t* tCPU_Cache::Code() const {
  return static_cast<uint8_t*>(CacheMemory) + size_t(Index) * CacheRegionBytes;
}

tX86Core* Core() {
  if (Holder.Tried) return Holder.Record;
  // Set before the attempt, so after a failure each later call returns null at once.
  Holder.Tried = true;
  void* block = host::LowAlloc(sizeof(tX86Core));
  if (!block) return nullptr;
  tX86Core* C = new (block) tX86Core();
  C->StubArea = static_cast<uint8_t*>(host::LowAlloc(StubAreaBytes));
  if (!C->StubArea || !BuildStubs(C)) {
    host::LowFree(C->StubArea, StubAreaBytes);
    C->~tX86Core();
    host::LowFree(block, sizeof(tX86Core));
    return nullptr;
  }
  InstallTranslator(C);
  // Stored only when the stubs are built, so the holder never owns a half-made core; the failure
  // path above frees its own memory.
  Holder.Record = C;
  return C;
}

// This host's own limit, not one of the program's texts: it follows the language in use.
void ReportNoExecutableMemory() {
  const char* text = texts::EnglishActive()
                         ? "The translating x86 processors need executable memory below 2 GB, which "
                           "this system does not give. Choose another processor."
                         : "Транслирующим процессорам x86 нужна исполняемая память ниже 2 ГБ, а эта "
                           "система её не даёт. Выберите другой процессор.";
  host::UI().ShowMessage("Quorvane", text, host::tMsgIcon::Error);
}

// Init and Reset ----------------------------------------------------------------------------

void Init(tCPURecord* CPU) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  LoadCycleTable(C);
  C->PageMapLength = 0;  // the next Run rebuilds the caches
  C->Run = RunFirst;
  // Must be cleared before Reset, which copies it to ModeEntryCycles.
  C->TotalCycles = 0;
  C->RunCycles = 0;
  C->TranslateCount = 0;
  C->ExecuteCount = 0;
  C->RealModeCycles = C->ProtModeCycles = C->VM86ModeCycles = 0;
  Reset(CPU, nullptr, nullptr);
}

// With both pointers null, execution starts at F000:FFF0, linear FFFF0h. A given CS replaces only
// selector and base (1234h gives base 12340h); limit and flags stay. The cycle counters are not
// touched.
void Reset(tCPURecord* CPU, const uint16_t* StartCS, const uint32_t* StartIP) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  tX86Registers& r = C->Regs;
  for (int i = X86_EAX; i <= X86_EBP; i++) r.Set32(i, 0);
  r.Set32(X86_EIP, 0xFFF0);
  // Protection (bit 0) and paging (bit 31) are off, here and in the value the 3000h levels get
  // further down.
  C->CR[0] = 0x60000010;
  for (int i = 1; i < 5; i++) C->CR[i] = 0;
  const uint32_t code = SEGF_PRESENT | SEGF_CODE | SEGF_READABLE | SEGF_ACCESSED;
  const uint32_t data = SEGF_PRESENT | SEGF_DATA | SEGF_WRITABLE | SEGF_ACCESSED;
  SetSegment(r.Seg[SEG_CS], 0xF000, 0xF0000, code);
  for (int s : {SEG_DS, SEG_ES, SEG_SS, SEG_FS, SEG_GS}) SetSegment(r.Seg[s], 0, 0, data);
  SetSegment(C->LDTR, 0, 0, SEGF_PRESENT | SEGF_SYSTEM);
  SetSegment(C->TR, 0, 0, SEGF_PRESENT | SEGF_SYSTEM);
  C->GDTRLimit = 0xFFFF;
  C->GDTRBase = 0;
  C->IDTRLimit = 0xFFFF;
  C->IDTRBase = 0;
  const tKindInfo& k = KindOf(C->CPULevel);
  for (int i = 0; i < 8; i++) C->DR[i] = 0;
  // Elements 4 and 5 hold DR6 and DR7.
  C->DR[4] = 0xFFFF0FF0;
  C->DR[5] = 0x400;
  ResetCoprocessorImage(C);
  r.Set32(X86_EFLAGS, k.ResetFlags);
  C->FlagsMask = k.FlagsMask;
  C->AddressMask = k.ResetMask;
  // The processor's identification, as in 0308h for the 386. It has to follow the loop that clears
  // the general registers.
  r.Set16(X86_EDX, k.ResetDX);
  if (C->CPULevel >= 0x3000 && C->CPULevel < 0x5000) {
    if (C->CPULevel < 0x4000) C->CR[0] = 0x7FFFFFE0;
    C->DR[4] = k.DR6;
    C->DR[5] = k.DR7;
  }
  C->IntShadow = 0xFF;
  C->IntrPending = 0xFF;
  C->PendingVector = PV_NONE;
  C->PendingError = -1;
  C->ModeEntryCycles = C->TotalCycles;
  // A byte mask of the stack segment's BIG flag, FFh or 0. It is a copy, so it must be worked out
  // again whenever SS is replaced, as LoadState does.
  C->SSBig = (r.Seg[SEG_SS].Flags & SEGF_BIG) ? 0xFF : 0;
  InstallBIOSEntries(C);
  if (StartCS) {
    r.Seg[SEG_CS].Selector = *StartCS;
    r.Seg[SEG_CS].Base = uint32_t(*StartCS) << 4;
  }
  if (StartIP) r.Set32(X86_EIP, *StartIP);
  EnterRealMode(C, true);
}

// State block ------------------------------------------------------------------------------

namespace {

// Pads a 32-bit value with zeros to SlotBytes; ReadSlot skips the same number of bytes.
void WriteSlot(host::tByteWriter& W, uint32_t V) {
  W.U32(V);
  for (int i = 4; i < X86State::SlotBytes; i++) W.U8(0);
}

uint32_t ReadSlot(host::tByteReader& R) {
  uint32_t v = R.U32();
  R.Skip(X86State::SlotBytes - 4);
  return v;
}

// The fields behind the common part, as the state block carries them.
struct tOwnFields {
  // A staging area: LoadState fills and checks it before copying, so a rejected state leaves the
  // core's registers as they were.
  uint32_t CR[5], DR[8];
  uint16_t GDTRLimit, IDTRLimit;
  uint32_t GDTRBase, IDTRBase;
  tSegmentCache LDTR, TR;
  uint8_t FPUImage[1094];
  int32_t TranslateCount, ExecuteCount;
  uint32_t FlagsMask;
  uint8_t CPUMode, IntShadow;
};

// The order of these writes is the format. ReadPayload must take the same fields in the same order
// and widths.
void WritePayload(host::tByteWriter& W, const tX86Core* C) {
  X86State::WriteCommon(W, X86State::Capture(*C));
  for (uint32_t v : C->CR) WriteSlot(W, v);
  for (uint32_t v : C->DR) WriteSlot(W, v);
  W.U16(C->GDTRLimit);
  W.U32(C->GDTRBase);
  X86State::WriteSegmentCache(W, C->LDTR);
  W.U16(C->IDTRLimit);
  W.U32(C->IDTRBase);
  X86State::WriteSegmentCache(W, C->TR);
  W.Bytes(C->FPUImage, sizeof C->FPUImage);
  W.I32(C->TranslateCount);
  W.I32(C->ExecuteCount);
  W.U32(C->FlagsMask);
  // Filler that ReadPayload skips; it fixes the position of the two bytes behind it.
  for (int i = 0; i < 124; i++) W.U8(0);
  W.U8(C->CPUMode);
  W.U8(C->IntShadow);
}

// The reads after the common part are checked only by the final R.Ok(), so F may be used only when
// this returns true.
bool ReadPayload(host::tByteReader& R, X86State::tCommon& Common, tOwnFields& F) {
  if (!X86State::ReadCommon(R, Common)) return false;
  for (uint32_t& v : F.CR) v = ReadSlot(R);
  for (uint32_t& v : F.DR) v = ReadSlot(R);
  F.GDTRLimit = R.U16();
  F.GDTRBase = R.U32();
  F.LDTR = X86State::ReadSegmentCache(R);
  F.IDTRLimit = R.U16();
  F.IDTRBase = R.U32();
  F.TR = X86State::ReadSegmentCache(R);
  R.Bytes(F.FPUImage, sizeof F.FPUImage);
  F.TranslateCount = R.I32();
  F.ExecuteCount = R.I32();
  F.FlagsMask = R.U32();
  R.Skip(124);
  F.CPUMode = R.U8();
  F.IntShadow = R.U8();
  return R.Ok();
}

}  // namespace

bool SaveState(tCPURecord* CPU, void* Buffer, int32_t& Size) {
  tX86Core* C = Core();
  if (!C || CPU != C) return false;
  host::tByteWriter w;
  WritePayload(w, C);
  return WriteCPUStateBlock(StateSignature, w.Data.data(), int32_t(w.Size()), Buffer, Size);
}

bool LoadState(tCPURecord* CPU, const void* Buffer, int32_t& Size) {
  tX86Core* C = Core();
  if (!C || CPU != C) return false;
  // Done before any check, so even a refused load makes the next Run go through BuildCaches.
  C->Run = RunFirst;
  // What a short block leaves out stays as it is: the stored bytes go over the current ones.
  host::tByteWriter now;
  WritePayload(now, C);
  if (!ReadCPUStateBlock(StateSignature, now.Data.data(), PayloadBytes, Buffer, Size)) return false;
  host::tByteReader r(now.Data);
  X86State::tCommon common;
  tOwnFields f;
  if (!ReadPayload(r, common, f)) return false;
  bool ok = f.CPUMode <= 2 && PlausibleSegment(f.LDTR) && PlausibleSegment(f.TR);
  for (const tSegmentCache& s : common.Seg) ok = ok && PlausibleSegment(s);
  if (!ok) return false;

  X86State::Apply(common, *C);
  std::memcpy(C->CR, f.CR, sizeof C->CR);
  std::memcpy(C->DR, f.DR, sizeof C->DR);
  C->GDTRLimit = f.GDTRLimit;
  C->GDTRBase = f.GDTRBase;
  C->LDTR = f.LDTR;
  C->IDTRLimit = f.IDTRLimit;
  C->IDTRBase = f.IDTRBase;
  C->TR = f.TR;
  std::memcpy(C->FPUImage, f.FPUImage, sizeof C->FPUImage);
  MakeCoprocessorImageSafe(C);
  C->FlagsMask = f.FlagsMask;
  C->CPUMode = f.CPUMode;

  // Blocks translated before the load no longer count: zero makes InvalidateCodeAt return early
  // until the next Run rebuilds the caches.
  C->PageMapLength = 0;
  C->IntShadow = 0xFF;
  C->TotalCycles = 0;
  C->RunCycles = 0;
  C->IntrPending = 0xFF;
  // The stored counts are read only to keep the position in the payload; counting starts afresh.
  C->TranslateCount = 0;
  C->ExecuteCount = 0;
  C->PendingVector = PV_NONE;
  C->PendingError = -1;
  C->ModeEntryCycles = 0;
  C->SSBig = (C->Regs.Seg[SEG_SS].Flags & SEGF_BIG) ? 0xFF : 0;
  InstallBIOSEntries(C);
  // The mode was checked to be at most 2, so the default case is exactly 2.
  switch (C->CPUMode) {
    case 0: EnterRealMode(C, true); break;
    case 1: EnterProtectedMode(C, true); break;
    default: EnterV86Mode(C, true); break;
  }
  return true;
}

// BIOS entry points ------------------------------------------------------------------------

namespace {

// Returns 0 on success, otherwise the low byte of the fault's vector, with Value unchanged. The
// pending fault is cleared afterwards, so the caller gets it as a result and it does not stay
// pending for the guest.
int SafeReadSegByte(tX86CPURecord* CPU, tSegmentCache* S, uint32_t Offset, uint8_t& Value) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  C->PendingVector = PV_NONE;
  uint8_t v = 0;
  if (SegRead8(C, S, Offset, v)) Value = v;
  int result = C->PendingVector >= 0 ? (C->PendingVector & 0xFF) : 0;
  C->PendingVector = PV_NONE;
  C->PendingError = -1;
  return result;
}

int SafeWriteSegByte(tX86CPURecord* CPU, tSegmentCache* S, uint32_t Offset, uint8_t Value) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  C->PendingVector = PV_NONE;
  SegWrite8(C, S, Offset, Value);
  int result = C->PendingVector >= 0 ? (C->PendingVector & 0xFF) : 0;
  C->PendingVector = PV_NONE;
  C->PendingError = -1;
  return result;
}

// With a null S, Offset is taken as the linear address itself. An address that does not translate
// is ignored.
void InvalidateCodeAt(tX86CPURecord* CPU, tSegmentCache* S, uint32_t Offset) {
  tX86Core* C = static_cast<tX86Core*>(CPU);
  uint32_t a = S ? S->Base + Offset : Offset;
  if (!TranslateLinear(C, a, false)) return;
  // The map has one entry per 1 KB: 12345h falls in entry 48h. Entries beyond the map's length are
  // left alone.
  uint32_t page = a >> 10;
  if (C->PageMapLength == 0 || page >= uint32_t(C->PageMapLength)) return;
  InvalidateEntry(C, page, a, true);
}

void InstallBIOSEntries(tX86Core* C) {
  C->SafeReadSegByte = SafeReadSegByte;
  C->SafeWriteSegByte = SafeWriteSegByte;
  C->ReadLinearByte = ReadLinearByteEntry;
  C->WriteLinearByte = WriteLinearByteEntry;
  C->InvalidateCodeAt = InvalidateCodeAt;
}

}  // namespace

// Gives code outside this file a way to the installer, which the unnamed namespace hides.
void ReinstallBIOSEntries(tX86Core* C) { InstallBIOSEntries(C); }

// Factories --------------------------------------------------------------------------------

tCPURecord* SelectCPU8086() { return Select(0); }
// The argument is a position in Kinds, so reordering that table would change what each factory
// returns.
tCPURecord* SelectCPU286() { return Select(1); }
tCPURecord* SelectCPU386() { return Select(2); }
tCPURecord* SelectCPU486() { return Select(3); }
tCPURecord* SelectCPUP5() { return Select(4); }

}  // namespace CPU_X86
