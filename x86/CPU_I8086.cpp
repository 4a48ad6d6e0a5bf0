// The interpreting x86 core's record, its three models' factories and Init routines, the
// extension hooks they install, and the entries the built-in BIOS calls.
#include "video/VID.h"
#include "x86/CPU_I8086_Internal.h"

namespace CPU_I8086 {

namespace {

// One static record serves all three models, so only one can be in use at a time. A Select call
// just fills in the record's entry points; registers, flags, timing and hooks change when its Init
// runs. The Init routines stack: the 386's calls the 286's, which calls the 8086's, and each then
// overwrites what differs, so later assignments win. The hooks live in the computer's bus table,
// so Bus must be set before Init.
tI8086CPURecord Record;

}  // namespace

tRec* TheRecord() { return &Record; }

namespace {

// Overwrites every slot, so it has to run before any SetHook; without a bus it does nothing.
void InstallHooks(tRec* c, void (*All)(tCPURecord*, uint8_t)) {
  if (!c->Bus) return;
  for (auto& h : c->Bus->ExtHooks) h = All;
}
void SetHook(tRec* c, int Slot, void (*Hook)(tCPURecord*, uint8_t)) {
  if (c->Bus) c->Bus->ExtHooks[Slot] = Hook;
}

// Returns the same pointer for each model, and the previous model's state stays in the record
// until Init runs.
tCPURecord* Select(void (*InitRoutine)(tCPURecord*)) {
  Record.Init = InitRoutine;
  Record.Run = Run;
  Record.SaveState = SaveState;
  Record.LoadState = LoadState;
  Record.SafeReadSegByte = SafeReadSegByte;
  Record.SafeWriteSegByte = SafeWriteSegByte;
  Record.ReadLinearByte = ReadLinearByte;
  Record.WriteLinearByte = WriteLinearByte;
  Record.InvalidateCodeAt = InvalidateCodeAt;
  return &Record;
}

}  // namespace

tCPURecord* SelectCPU8086() { return Select(Init8086); }
tCPURecord* SelectCPU286() { return Select(Init286); }
tCPURecord* SelectCPU386() { return Select(Init386); }

void Init8086(tCPURecord* CPU) {
  tRec* c = Rec(CPU);
  FreeCache();  // nothing is translated here
  c->DecodeEA = DecodeEA8086;
  c->IntrPending = 0xFF;
  c->TotalCycles = 0;
  c->RunCycles = 0;
  St32(Slot(c, X86_EIP), 0);
  SetEFLAGS(c, 0xF002);
  c->FlagsMask = 0x0ED5;
  // Addresses wrap at 1 MB: FFFF:0010 gives 100000h, masked to 0. The later models' Init routines
  // keep this mask.
  c->AddressMask = 0xFFFFF;
  for (int r = rAX; r <= rDI; r++) W32(c, r, 0);
  for (tSegmentCache& s : c->Regs.Seg) s.Selector = 0;
  // With IP 0, execution starts at FFFFh x 16 = FFFF0h.
  c->Regs.Seg[SEG_CS].Selector = 0xFFFF;
  St32(c->CR0, 0);
  for (int i = 1; i < 11; i++) St32(c->SpareSlots[i], 0);
  c->PrefixPending = c->RepEPrefix = c->RepNEPrefix = 0;
  c->SegPrefix = c->OpSizePrefix = c->AddrSizePrefix = 0;
  c->IntShadow = 0xFF;
  c->DataSegPtr = &c->Regs.Seg[SEG_DS];
  c->StackSegPtr = &c->Regs.Seg[SEG_SS];
  c->OperandSizeFlag = 0;
  c->AddressSizeFlag = 0;
  c->Model = Model8086;
  c->PrefixBytes = c->PrefixCarry = c->TrapDepth = 0;
  c->InstrStart = 0;
  c->CodeWindow = nullptr;
  LoadTimingTables(c, Model8086);
  InstallHooks(c, ChargeOpcodeCycles);
  // Slot 15 receives opcodes 9Bh and D8h to DFh.
  SetHook(c, 15, TrapCoprocessor);
}

void Init286(tCPURecord* CPU) {
  tRec* c = Rec(CPU);
  Init8086(CPU);
  c->DecodeEA = DecodeEA286;
  SetEFLAGS(c, 0x0002);
  c->FlagsMask = 0x0FD5;
  c->Model = Model286;
  LoadTimingTables(c, Model286);
  // Replaces the 8086's hooks, slot 15 included, so the three specific ones must follow.
  InstallHooks(c, RaiseInvalidOpcode);
  SetHook(c, 2, Exec186Opcodes);
  SetHook(c, 18, Exec286Op0F);
  SetHook(c, 15, ExecFPU);
}

void Init386(tCPURecord* CPU) {
  tRec* c = Rec(CPU);
  Init286(CPU);
  SetEFLAGS(c, 0x0002);
  c->FlagsMask = 0x33FD5;
  c->Model = Model386;
  LoadTimingTables(c, Model386);
  // Slot 3 receives 64h to 67h, invalid on the 286. Slots 2 and 18 stay as Init286 set them.
  SetHook(c, 3, Exec386Prefixes);
  SetHook(c, 19, Exec386Op0F);
  SetHook(c, 15, ExecFPU);
}

int SafeReadSegByte(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t& Value) {
  // The offset wraps within 64 KB before the segment is added: 1234h:10010h reads 12340h + 10h =
  // 12350h.
  CPU->MachineReadByte(CPU, int32_t((uint32_t(Seg->Selector) * 16 + (Offset & 0xFFFF)) & CPU->AddressMask), Value);
  return 0;
}

int SafeWriteSegByte(tX86CPURecord* CPU, tSegmentCache* Seg, uint32_t Offset, uint8_t Value) {
  CPU->MachineWriteByte(CPU, int32_t((uint32_t(Seg->Selector) * 16 + (Offset & 0xFFFF)) & CPU->AddressMask), Value);
  return 0;
}

// Linear addresses by page kind, the address taken as it is: RAM and ROM pages (with or without
// the mark of translated code) straight in RAM, video pages at the adapter (the machine's when
// there is none), the rest the machine's.
bool ReadLinearByte(tX86CPURecord* CPU, uint32_t Address, uint8_t& Value) {
  // Reads at or beyond RAMSize leave this FFh and never reach the machine.
  Value = 0xFF;
  if (Address >= uint32_t(CPU->RAMSize)) return false;
  // Pages are 1 KB, so B8000h looks up entry 2E0h. Without a table, FFh selects the machine's
  // callback.
  switch (CPU->PageKinds ? CPU->PageKinds[Address >> 10] : 0xFF) {
    case 0: case 1: case 8: case 9: Value = CPU->RAM[Address]; break;
    case 2: case 10:
      if (CPU->VideoAdapter) {
        CPU->VideoAdapter->ReadMemory(Address, Value);
        break;
      }
      [[fallthrough]];
    default: CPU->MachineReadByte(CPU, int32_t(Address), Value); break;
  }
  return false;
}

bool WriteLinearByte(tX86CPURecord* CPU, uint32_t Address, uint8_t Value) {
  // Writes beyond RAM are dropped silently.
  if (Address >= uint32_t(CPU->RAMSize)) return false;
  switch (CPU->PageKinds ? CPU->PageKinds[Address >> 10] : 0xFF) {
    case 0: case 1: case 8: case 9: CPU->RAM[Address] = Value; break;
    case 2: case 10:
      if (CPU->VideoAdapter) {
        CPU->VideoAdapter->WriteMemory(Address, Value);
        break;
      }
      [[fallthrough]];
    default: CPU->MachineWriteByte(CPU, int32_t(Address), Value); break;
  }
  return false;
}

// Empty because this core keeps no translated code, but Select still needs an address to store.
void InvalidateCodeAt(tX86CPURecord*, tSegmentCache*, uint32_t) {}

}  // namespace CPU_I8086
