// The Poisk-1 model: memory writes, the port map, power-on without a BIOS image, the
// interrupt hook and the screen kept in main RAM.
#include "machine/Memory_Poisk1.h"

#include <cstring>

#include "machine/EmuKorvet.h"
#include "machine/EmuKorvetData.h"
#include "machine/Keyboard.h"
#include "machine/PCBios_Services.h"
#include "machine/TIMER_I8253.h"
#include "video/VID.h"
#include "video/VID_BIOS.h"
#include "video/plx/PlxBitmap.h"

namespace {

constexpr uint32_t ScreenRAMEnd = 0xBC000;  // A0000h-BBFFFh is the picture's memory
constexpr uint32_t ROMStart = 0xC0000, ROMEnd = 0xFFFFF;
// Pages of 1 KB: what lies from A0000h to the ROMs is RAM, the screen among it.
constexpr uint32_t ROMPage = ROMStart / 1024, MegabytePage = 1024;

}  // namespace

tMemory_Poisk1::tMemory_Poisk1(tComputer_I8080_Korvet* AOwner) : tMemory_PCXT(AOwner) {
  FrameIrq = 255;
  // The adapter's first picture replaces the bitmap by one of its own kind.
  auto screen = std::make_unique<tPlxGDI8Bitmap>(this);
  screen->SetSize(640, 200, true, 0);
  ScreenBitmap = std::move(screen);
  // Channel 1 is a timer of its own here, on line 6, instead of the refresh.
  for (int i = 0; i < 3; i++) Timer->Channels[i]->TimerClock = TimerInputClock;
  Timer->Channels[1]->IrqLine = 6;
  std::memcpy(OwnFont, PCFont8x8, sizeof OwnFont);
  ROMFont8x8 = OwnFont;
  Reset(true);
}

bool tMemory_Poisk1::FitsMachineType(uint8_t Type) {
  return Type == 7 || Type == 6 || Type == 8 || Type == 9 || Type == 10;
}

// Memory ---------------------------------------------------------------------------------

void tMemory_Poisk1::WriteByte(uint32_t Address, uint8_t Value) {
  // The ROMs are read-only up to their last byte, which the machine leaves writable.
  if (Address >= ROMStart && Address < ROMEnd) return;
  if (Address >= uint32_t(RAMSize)) return;
  RAM[Address] = Value;
  if (Address >= 0xA0000 && Address < ScreenRAMEnd) ScreenDirty = true;
}

bool tMemory_Poisk1::MirrorScreen() {
  tVID_PC_STD* a = VideoAdapter;
  if (!a) return false;
  uint32_t size = 0, window = 0, base = 0;
  a->GetMemoryLayout(size, window, base);
  // The adapter's memory appears once from its window's start; what the window repeats of
  // it is not copied again.
  const uint32_t n = size < window ? size : window;
  bool changed = false;
  for (uint32_t i = 0; i < n && base + i < uint32_t(RAMSize); i++) {
    uint8_t shown = 0;
    if (!a->ReadMemory(base + i, shown)) break;
    if (shown == RAM[base + i]) continue;
    a->WriteMemory(base + i, RAM[base + i]);
    changed = true;
  }
  return changed;
}

bool tMemory_Poisk1::GetScreenDirty() {
  // Translated code writes the screen RAM directly, past WriteByte: only a comparison finds it.
  if (MirrorScreen()) ScreenDirty = true;
  return tMemory_PCXT::GetScreenDirty();
}

// Ports ----------------------------------------------------------------------------------

uint8_t tMemory_Poisk1::PortIn(uint16_t Port) {
  switch (Port) {
    case 0x20: case 0x21: case 0x40: case 0x41: case 0x42: case 0x43: case 0x61:
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC6:
      return tMemory_PCXT::PortIn(Port);
    case 0x60: {
      if (PortShadow[0x61] & 0x80) return 0x6D;
      // Reading the port takes the key off the queue: there is no acknowledge through 61h.
      tKorvetKeyboard* kb = Owner ? Owner->Keyboard : nullptr;
      uint16_t key = 0;
      if (kb && kb->HasEvents() && kb->GetPCKey(0, key, false)) return uint8_t(key >> 8);
      return 0;
    }
    case 0x62: return (PortShadow[0x61] & 0x04) ? 0x02 : 0x01;
    case 0x68: case 0x6A: case 0x6B: return PortShadow[Port];
    default:
      // The CGA's registers, which the video BIOS programs as it would on any PC.
      if (Port >= 0x3B0 && Port <= 0x3DF) return tMemory_PCXT::PortIn(Port);
      return 0xFF;
  }
}

void tMemory_Poisk1::PortOut(uint16_t Port, uint8_t Value) {
  switch (Port) {
    case 0x20: case 0x21: case 0x40: case 0x41: case 0x42: case 0x43:
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC6:
      tMemory_PCXT::PortOut(Port, Value);
      return;
    case 0x61: {
      // Bit 7 takes the key in front off the queue whatever class the model serves; the PC
      // model does that on the XT only, and drives the speaker channel.
      tKorvetKeyboard* kb = Owner ? Owner->Keyboard : nullptr;
      if (IsATClass && (Value & 0x80) && kb && kb->HasEvents()) {
        uint16_t key = 0;
        kb->GetPCKey(0, key, false);
      }
      tMemory_PCXT::PortOut(Port, Value);
      return;
    }
    case 0x68:
      PortShadow[0x68] = Value;
      SetScreenDirty(true);
      return;
    case 0x6A:
      PortShadow[0x6A] = Value;
      SetScreenDirty(true);
      PortOut(0x68, PortShadow[0x68]);
      return;
    case 0x6B:
      // Read back as written, like its neighbours; it selects nothing the model shows.
      PortShadow[0x6B] = Value;
      return;
    default:
      if (Port >= 0x3B0 && Port <= 0x3DF) tMemory_PCXT::PortOut(Port, Value);
      return;
  }
}

// Power-on and the hook --------------------------------------------------------------------

void tMemory_Poisk1::PowerOn(tCPURecord* CPU) {
  const uint32_t pages = PageAttributeCount();
  std::memset(PageAttributes, PAGE_RAM, pages);
  std::memset(PageAttributes + ROMPage, PAGE_ROM, MegabytePage - ROMPage);
  AttachCPU(CPU);
  std::memset(RAM, 0, 0xA0000);
  if (tTimer_i8254_Channel* ch = Timer->GetChannel(2)) {
    ch->SetGate(false, Now());
    ch->SetOutputEnable(false, Now());
  }
  if (Owner && Owner->Keyboard) Owner->Keyboard->ClearEvents();
  PortShadow[0x68] = 0x80;
  // The ROM sets the video mode itself, through INT 10h, which this object serves.
  VideoBIOS = NewVideoBIOS(GetVideoKind());
  SetScreenDirty(true);
}

bool tMemory_Poisk1::InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& /*Cycles*/, bool* RepeatRequest,
                                   bool IsTrap) {
  // The ROM has no F1 traps of ours, and the x86 cores are the only ones that call the hook.
  if (IsTrap || !CPU) return false;
  if (RepeatRequest) *RepeatRequest = false;
  auto& x86 = *static_cast<tX86CPURecord*>(CPU);
  tX86Registers& r = x86.Regs;
  switch (Vector) {
    case 0x10:
      if (r.Get16(X86_EAX) == 0x0008) {
        if ((RAM[PatchAddress] | RAM[PatchAddress + 1] << 8) == PatchOld) {
          RAM[PatchAddress + 1] = uint8_t(PatchNew >> 8);
          // The ROM code may already be translated with the old jump in it.
          if (x86.InvalidateCodeAt) x86.InvalidateCodeAt(&x86, nullptr, PatchAddress + 1);
        }
        return true;
      }
      return VideoService(x86);
    case 0x12: r.Set16(X86_EAX, 640); return true;
    case 0x13: return DiskService(x86);
    default: return false;
  }
}

bool tMemory_Poisk1::DiskService(tX86CPURecord& CPU) {
  tX86Registers& r = CPU.Regs;
  const uint8_t fn = r.GetHi(X86_EAX), drive = r.GetLo(X86_EDX);
  const bool diskette = drive <= 1;
  uint8_t status = 0x01;
  bool carry = true;
  switch (fn) {
    case 0x01: case 0x04: case 0x05: status = 0x00; break;
    case 0x02: case 0x03:
      // The built-in BIOS's own transfer, for the two diskette drives only.
      if (diskette && FDC) status = tPCBiosCall(*this, CPU).Transfer(drive, fn == 0x03);
      break;
    case 0x15:
      // The disk type is an answer, not a failure: a diskette drive that sees a change.
      status = diskette ? 0x02 : 0x00;
      carry = false;
      break;
    default: return false;  // the reset among them: the ROM's own handler runs
  }
  r.SetHi(X86_EAX, status);
  const uint32_t flags = r.Get32(X86_EFLAGS);
  r.Set32(X86_EFLAGS, carry && status != 0 ? flags | 0x01u : flags & ~0x01u);
  return true;
}
