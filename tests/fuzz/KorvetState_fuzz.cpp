// The Korvet state file as the run loop's load reads it: the core kind byte and the core's
// state block, the machine type byte, then the model record (memory, pages, palette, timer,
// PIC, sound channels, disk controller).
//
// An input starting with 'P' is a list of patches on a state file saved at start-up, so that
// the fuzzer spends its time on the record's fields rather than on the bulk of RAM and
// pages; one starting with 'C' puts values at the edges of their width into the fields of a
// core block (the i8080's or the Z80's); any other input is taken as a whole file.
// QUORVANE_FUZZ_SEEDS=<dir> writes seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Patches.h"
#include "host/Files.h"
#include "host/Stream.h"
#include "machine/Common.h"
#include "machine/CPU_Common.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/Memory.h"
#include "machine/TIMER_I8253.h"

namespace {

tFlags TheFlags;
std::vector<uint8_t> Good;      // a whole saved file
std::vector<uint8_t> GoodZ80;   // the same with the Z80 selected
std::vector<size_t> Hot;        // its positions outside the bulk of RAM, ROM and pages

std::vector<uint8_t> SaveFile(tComputer_I8080_Korvet& pc) {
  host::tStream s;
  tCPURecord* cpu = pc.CPU;
  s.WriteU8(pc.CPUType);
  int32_t size = 0;
  cpu->SaveState(cpu, nullptr, size);
  std::vector<uint8_t> block(size_t(size > 0 ? size : 0));
  if (size <= 0 || !cpu->SaveState(cpu, block.data(), size)) std::abort();
  s.Write(block.data(), block.size());
  s.WriteU8(pc.GetMachine()->MachineType);
  if (!pc.GetMachine()->SaveState(s)) std::abort();
  return s.Bytes();
}

// The layout of the model record of the 64 KB model, from its start.
void FindHot(size_t Model) {
  size_t ram = Model + 4, pageTypes = ram + 65544, romLength = pageTypes + 8192 + 448;
  size_t palette = romLength + 4 + 24578, pages = palette + 16 + 64 + 2048;
  size_t pageSize = 32 + 256 * 256 + 65, words = pages + 4 * pageSize + 4 + 16 + 64 + 8192;
  std::vector<std::pair<size_t, size_t>> bulk = {{ram + 64, pageTypes - 64},
                                                 {romLength + 68, palette - 64},
                                                 {words - 8192 + 64, words - 64}};
  for (size_t i = 0; i < 4; i++) bulk.push_back({pages + i * pageSize + 96, pages + (i + 1) * pageSize - 96});
  for (size_t p = 0; p < Good.size(); p++) {
    bool inBulk = false;
    for (auto& b : bulk) inBulk |= p >= b.first && p < b.second;
    if (!inBulk) Hot.push_back(p);
  }
}

void LoadAndExercise(const std::vector<uint8_t>& Bytes) {
  tComputer_I8080_Korvet pc;
  host::tStream s(Bytes);
  uint8_t kind;
  if (!s.ReadU8(kind)) return;
  pc.SetCPUKind(kind);
  tCPURecord* cpu = pc.CPU;
  if (pc.CPUType != kind || !cpu->LoadState) return;
  int32_t size = int32_t(std::min<size_t>(s.Remaining(), INT32_MAX));
  if (!cpu->LoadState(cpu, Bytes.data() + s.Position(), size)) return;
  if (size < CPUStateHeaderSize || size_t(size) > s.Remaining() || !s.Seek(s.Position() + size_t(size))) return;
  uint8_t type;
  if (!s.ReadU8(type) || type != pc.GetMachineType()) return;
  pc.SetMachineType(type);
  tMemory* m = pc.GetMachine();
  if (!m->LoadState(s)) return;
  cpu->RAM = m->RAM;
  cpu->RAMSize = m->RAMSize;
  m->SetHalftone(true);
  m->AttachCPU(cpu);
  // What was loaded must serve the guest and save again.
  host::tStream again;
  m->SaveState(again);
  // The guest's view: every address read, the device area written, the devices stepped as
  // the run loop steps them, interrupts taken and the screen drawn.
  uint8_t v = 0;
  for (int32_t a = 0; a < 0x10000; a++) cpu->Bus->ReadByte(cpu, a, v);
  for (int32_t a = 0xF700; a < 0x10000; a += 3) cpu->Bus->WriteByte(cpu, a, uint8_t(a * 7));
  if (tTimer_i8254* t = m->Timer.get())
    for (int slice = 0; slice < 4; slice++)
      for (auto* ch : t->Channels)
        if (ch) ch->Update(slice, cpu->TotalCycles + slice * 1000);
  if (tFDC* fdc = m->FDC.get()) fdc->Update(1, cpu->TotalCycles);
  int32_t address = 0;
  uint8_t vector = 0;
  for (int i = 0; i < 9; i++) m->AckInterrupt(address, vector);
  for (uint8_t page = 0; page < 4; page++)
    for (uint8_t row = 0; row < 32; row++) m->RenderTextRow(page, row);
  // As after a load in the run loop: pending interrupts are looked at again.
  cpu->IntrPending = 0xFF;
  // Enough steps for a counter near its limit, a pending interrupt and an EI countdown.
  if ((kind == CPUKIND_I8080 || kind == CPUKIND_Z80) && cpu->Run)
    for (int i = 0; i < 64; i++) cpu->Run(cpu, 2000);
}

// The values at the edges of a field of 1, 2, 4 or 8 bytes: zero, one, the largest positive,
// the smallest negative, all ones, and the cycle counter's limit and the value below it.
uint64_t EdgeValue(uint8_t Which, int Width) {
  const int bits = 8 * Width;
  const uint64_t ones = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const uint64_t top = uint64_t(1) << (bits - 1);
  const uint64_t values[] = {0, 1, top - 1, top, ones, uint64_t(MaxTotalCycles) - 1, uint64_t(MaxTotalCycles), 0xFF, 3, 4};
  return values[Which % (sizeof values / sizeof values[0])] & ones;
}

// 'C', a core byte (even: i8080, odd: Z80), then patches of two bytes: the payload offset, and
// the width in the top two bits (1, 2, 4, 8 bytes) with which edge value goes there below.
void PatchCoreBlock(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> f = Data[1] & 1 ? GoodZ80 : Good;
  const size_t payload = 1 + CPUStateHeaderSize;
  const size_t length = size_t(f[17] | f[18] << 8);
  for (size_t i = 2; i + 2 <= Size; i += 2) {
    const size_t at = Data[i] % length;
    const int width = 1 << (Data[i + 1] >> 6);
    const uint64_t v = EdgeValue(Data[i + 1] & 0x3F, width);
    for (int b = 0; b < width && at + size_t(b) < length; b++) f[payload + at + size_t(b)] = uint8_t(v >> (8 * b));
  }
  LoadAndExercise(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Flags = &TheFlags;
  TheFlags.Overclocking = 100;
  {
    tComputer_I8080_Korvet pc;
    Good = SaveFile(pc);
    pc.SetCPUKind(CPUKIND_Z80);
    GoodZ80 = SaveFile(pc);
  }
  FindHot(1 + size_t(Good[17] | Good[18] << 8 | Good[19] << 16) + 1);  // header: signature, length
  if (const char* dir = std::getenv("QUORVANE_FUZZ_SEEDS")) {
    std::string d = dir;
    host::WriteFileAtomic(d + "/whole.sav", Good.data(), Good.size());
    const uint8_t patch[] = {'P', 0, 0, 0, 0, 0};
    host::WriteFileAtomic(d + "/patch-none", patch, sizeof patch);
    const uint8_t cut[] = {'P', 1, 0x40, 0x00};
    host::WriteFileAtomic(d + "/patch-cut", cut, sizeof cut);
    const uint8_t core[] = {'C', 1, 0, 0xC6, 14, 0x02, 177, 0x09};
    host::WriteFileAtomic(d + "/patch-core", core, sizeof core);
    std::exit(0);
  }
  return 0;
}

// 'P': patches on the good file (Patches.h).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size >= 2 && Data[0] == 'C') {
    PatchCoreBlock(Data, Size);
  } else if (Size >= 2 && Data[0] == 'P') {
    LoadAndExercise(fuzzpatch::Apply(Good, Hot, Data, Size));
  } else {
    LoadAndExercise(std::vector<uint8_t>(Data, Data + Size));
  }
  return 0;
}
