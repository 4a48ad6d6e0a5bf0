// The PC model's state record as the run loop's load reads it behind the machine type: the
// Korvet part (RAM, pages, timer, PIC, the VGA's record) and the PC part (port shadows, the
// second PIC, page kinds, expanded and extended memory, the mouse, the i8042).
//
// An input starting with 'P' is a list of patches on a record saved from a PC/486 with
// expanded memory mapped and the mouse set, so that the fuzzer spends its time on the fields
// rather than on the bulk of RAM and the stores; any other input is taken as a whole record.
// QUORVANE_FUZZ_SEEDS=<dir> writes seeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Patches.h"
#include "host/Files.h"
#include "host/Stream.h"
#include "machine/Common.h"
#include "machine/CPU_Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/Memory_PCXT.h"

namespace {

tFlags TheFlags;
std::vector<uint8_t> Good;  // a whole saved record
std::vector<size_t> Hot;    // its positions outside the long runs of equal bytes

tMemory_PCXT* PCModel(tComputer_I8080_Korvet& pc) {
  pc.SetCPUKind(CPUKIND_X86_486);
  pc.SetMachineType(9);
  return static_cast<tMemory_PCXT*>(pc.GetMachine());
}

std::vector<uint8_t> SaveGood() {
  tComputer_I8080_Korvet pc;
  tMemory_PCXT* m = PCModel(pc);
  TheFlags.EMMSize = 2;
  TheFlags.RAMSize = 2;
  TheFlags.MouseSupport = true;
  m->Reset(false);
  m->TakeSettings(TheFlags);
  pc.CPU->RAM = m->RAM;
  m->PowerOn(pc.CPU);
  m->EMSHandlePages[0] = {3, 4};
  m->EMSMap[0] = {0, 1};
  m->EMSSavedMap[2] = {0, 0};
  m->EMSWindowPage[0] = 4;
  m->MouseScale = {2, 1};
  m->PortOut(0x64, 0xD1);
  m->PortOut(0x60, 0xDF);
  host::tStream s;
  if (!m->SaveState(s)) std::abort();
  return s.Bytes();
}

void FindHot() {
  for (size_t n = 0; n < Good.size();) {
    size_t run = n;
    while (run < Good.size() && Good[run] == Good[n]) run++;
    size_t edge = run - n > 64 ? 16 : run - n;
    for (size_t i = n; i < n + edge; i++) Hot.push_back(i);
    for (size_t i = run - edge; i < run && run - n > 64; i++) Hot.push_back(i);
    n = run;
  }
}

void LoadAndExercise(const std::vector<uint8_t>& Bytes) {
  tComputer_I8080_Korvet pc;
  tMemory_PCXT* m = PCModel(pc);
  host::tStream s(Bytes);
  if (!m->LoadState(s)) {
    // A failed load leaves a model that the computer then loads its own record into.
    host::tStream again;
    m->SaveState(again);
    return;
  }
  tCPURecord* cpu = pc.CPU;
  cpu->RAM = m->RAM;
  cpu->RAMSize = m->RAMSize;
  m->AttachCPU(cpu);
  host::tStream again;
  m->SaveState(again);
  // The guest's view: memory through the page kinds, the ports of the map, the devices polled
  // as the run loop polls them, the screen drawn, a key through the controller.
  volatile uint32_t sum = 0;
  for (uint32_t a = 0; a < uint32_t(m->RAMSize) + 0x8000; a += 97) sum = sum + m->ReadByte(a);
  for (uint32_t a = 0xA0000; a < 0x100000; a += 13) m->WriteByte(a, uint8_t(a));
  for (uint16_t port : {0x20, 0x21, 0x40, 0x42, 0x60, 0x61, 0x62, 0x64, 0x71, 0xA0, 0xA1, 0xC0, 0xC3, 0xC6, 0x3C1,
                        0x3C5, 0x3C9, 0x3CF, 0x3D5, 0x3DA})
    sum = sum + m->PortIn(port);
  for (uint8_t v : {0x20, 0xD0, 0xAA, 0xF6}) m->PortOut(0x64, v);
  pc.Keyboard->KeyDown(VK_HOME, nullptr, 0, 0);
  m->PollKeyboard(*pc.Keyboard);
  for (int i = 0; i < 4; i++) sum = sum + m->PortIn(0x60);
  m->SetVideoTiming(33000000, 49 * 50, cpu->TotalCycles, false);
  m->PollDevices(3, cpu->TotalCycles + 1000);
  m->SetScreenDirty(true);
  m->GetScreenBitmap();
  tPoint bitmap, display;
  m->GetScreenSize(&bitmap, display);
  m->SetEMSSize(1);
  for (uint32_t a = 0xD0000; a < 0xE0000; a += 511) m->WriteByte(a, 1);
  m->SetXMSSize(1);
  m->SaveState(again);
  m->Reset(false);
  m->PowerOn(cpu);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Flags = &TheFlags;
  TheFlags.Overclocking = 100;
  Good = SaveGood();
  FindHot();
  if (const char* dir = std::getenv("QUORVANE_FUZZ_SEEDS")) {
    std::string d = dir;
    host::WriteFileAtomic(d + "/pc-whole.rec", Good.data(), Good.size());
    const uint8_t patch[] = {'P', 0, 0, 0, 0, 0};
    host::WriteFileAtomic(d + "/pc-patch-none", patch, sizeof patch);
    const uint8_t cut[] = {'P', 1, 0x40, 0x00};
    host::WriteFileAtomic(d + "/pc-patch-cut", cut, sizeof cut);
    std::exit(0);
  }
  return 0;
}

// 'P': patches on the good record (Patches.h).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size >= 2 && Data[0] == 'P') {
    LoadAndExercise(fuzzpatch::Apply(Good, Hot, Data, Size));
  } else {
    LoadAndExercise(std::vector<uint8_t>(Data, Data + Size));
  }
  return 0;
}
