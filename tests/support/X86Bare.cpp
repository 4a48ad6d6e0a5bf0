/*
 * Builds a flat-memory machine, puts it behind a real computer and points the selected core's
 * global record at its RAM and kind table. The core can then use that memory directly, while the
 * byte and port operations here serve accesses that come through the bus. Because the record
 * outlives the machine, teardown has to clear the pointers it was given.
 */
#include "X86Bare.h"

#include <cstring>
#include <stdexcept>

#include "host/LowWindow.h"

namespace x86test {

tX86BareMachine::tX86BareMachine(int32_t RAMBytes) {
  IsPC = true;
  RAMSize = RAMBytes;
  RAMMapped = size_t(RAMBytes);
  RAM = static_cast<uint8_t*>(host::LowAlloc(RAMMapped));
  // One kind byte per KB, and spare entries past the end as the PC model keeps them.
  PageKindCount = RAMBytes / 1024 + 16;
  // The default 1010000h bytes of RAM give 16448 + 16 = 16464 kind bytes.
  KindsMapped = size_t(PageKindCount);
  PageKinds = static_cast<uint8_t*>(host::LowAlloc(KindsMapped));
  if (!RAM || !PageKinds) throw std::runtime_error("the low window has no room for the bare machine");
  Clear();
}

tX86BareMachine::~tX86BareMachine() {
  // The record may have been pointed at other memory since, so it is cleared only while it still
  // holds this RAM.
  if (Attached && Attached->RAM == RAM) {
    Attached->RAM = nullptr;
    Attached->RAMSize = 0;
    Attached->PageKinds = nullptr;
  }
  host::LowFree(RAM, RAMMapped);
  host::LowFree(PageKinds, KindsMapped);
}

void tX86BareMachine::Clear(uint8_t Fill) {
  std::memset(RAM, Fill, RAMMapped);
  std::memset(PageKinds, 0, KindsMapped);
  PortWrites.clear();
}

void tX86BareMachine::Load(uint32_t Address, const void* Bytes, size_t Count) {
  if (Count == 0) return;  // an empty vector's data may be null, which memcpy may not take
  // Subtracting instead of adding Address and Count avoids overflow, and the first test keeps the
  // difference positive. Two bytes at the last address leave room for one, so they throw.
  if (Address >= uint32_t(RAMSize) || Count > size_t(RAMSize) - Address)
    throw std::out_of_range("bare machine load outside RAM");
  if (Count) std::memcpy(RAM + Address, Bytes, Count);  // an empty load may come without bytes
}

uint8_t tX86BareMachine::ReadByte(uint32_t Address) {
  // With a mask of FFFFFh, address 100000h wraps to 0; the range check comes after the wrap.
  Address &= BusAddressMask;
  return Address < uint32_t(RAMSize) ? RAM[Address] : 0xFF;
}

void tX86BareMachine::WriteByte(uint32_t Address, uint8_t Value) {
  Address &= BusAddressMask;
  if (Address < uint32_t(RAMSize)) RAM[Address] = Value;
}

uint8_t tX86BareMachine::PortIn(uint16_t Port) { return PortReader ? PortReader(Port) : 0xFF; }

void tX86BareMachine::PortOut(uint16_t Port, uint8_t Value) {
  // Without an attached core the write is stamped with cycle 0.
  PortWrites.push_back({Port, Value, Attached ? Attached->TotalCycles : 0});
}

std::string tX86BareMachine::DebugOutput() const {
  std::string s;
  for (const tPortWrite& w : PortWrites)
    if (w.Port == 0xE9) s.push_back(char(w.Value));
  return s;
}

bool tX86BareMachine::AckInterrupt(int32_t&, uint8_t& Vector) {
  return Acknowledge ? Acknowledge(Vector) : false;
}

bool tX86BareMachine::InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles,
                                    bool* RepeatRequest, bool IsTrap) {
  return Hook ? Hook(CPU, Vector, Cycles, RepeatRequest, IsTrap) : false;
}

void tX86BareMachine::AttachCPU(tCPURecord* CPU) {
  Attached = CPU;
  // Detaching only forgets the record; its fields keep their values, and the caller clears them.
  if (!CPU) return;
  CPU->RAM = RAM;
  CPU->RAMSize = RAMSize;
  CPU->PageKinds = PageKinds;
  CPU->VideoAdapter = nullptr;
}

uint32_t AddressMaskFor(uint8_t Kind) {
  switch (Kind) {
    case CPUKIND_I8086_8086:
    case CPUKIND_X86_8086: return 0x000FFFFF;
    case CPUKIND_I8086_286:
    case CPUKIND_X86_286: return 0x00FFFFFF;
    default: return 0xFFFFFFFF;
  }
}

tX86BareComputer::tX86BareComputer(uint8_t AKind, int32_t RAMBytes) : Kind(AKind) {
  auto m = std::make_unique<tX86BareMachine>(RAMBytes);
  Machine = m.get();
  Computer.SetMachine(std::move(m));
  Computer.SetCPUKind(Kind);
  // Reading the kind back catches one the computer did not take, before the record is cast.
  if (Computer.CPUType != Kind) throw std::invalid_argument("not an x86 processor kind");
  CPU = static_cast<tX86CPURecord*>(Computer.CPU);
  Reinit();
}

tX86BareComputer::~tX86BareComputer() {
  // The record is global: leave nothing in it that points into the machine about to go.
  Machine->AttachCPU(nullptr);
  CPU->RAM = nullptr;
  CPU->RAMSize = 0;
  CPU->PageKinds = nullptr;
}

void tX86BareComputer::Reinit(bool RecompileBlocks) {
  Machine->AttachCPU(CPU);
  if (CPU->Init) CPU->Init(CPU);
  // Attached before Init so that it finds the memory, and again after it in case Init reset those
  // fields. The settings below follow Init for the same reason.
  Machine->AttachCPU(CPU);
  CPU->AddressMask = AddressMaskFor(Kind);
  CPU->RecompileBlocks = RecompileBlocks ? 0xFF : 0;
  CPU->IntrPending = 0;
}

}  // namespace x86test
