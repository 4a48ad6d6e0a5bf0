// The built-in BIOS's services in host code: the interrupt hook that the x86 cores offer every
// interrupt and F1 trap to, the clock tick, the keyboard interrupt and services, the
// equipment, memory and system services, the boot and the time of day. Each answers in the
// processor record's registers and flags, which the stub's RETF 2 hands back to the caller.
#include "machine/PCBios_Services.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/Clock.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"
#include "machine/Memory_PCXT.h"
#include "machine/PCBios.h"
#include "video/VID_BIOS.h"

namespace {

// Ticks of the 18.2 Hz clock in a day; the count wraps to 0 after the last one.
constexpr uint32_t TicksPerDay = 0x1800B0;

// The keyboard buffer: words from 40:1Eh to 40:3Dh, head and tail at 40:1Ah and 40:1Ch.
constexpr uint16_t BufferStart = 0x1E, BufferLast = 0x3C;
uint16_t NextInBuffer(uint16_t Pointer) {
  uint16_t p = uint16_t(Pointer + 2);
  return p > BufferLast ? BufferStart : p;
}

// Shift and toggle keys as the key word gives them (the release bit cleared). A modifier sets
// its bits at 40:17h and 40:18h while held; a toggle holds its bit at 40:18h and flips the same
// bit at 40:17h when let go.
struct tShiftKey {
  uint16_t Word;
  uint8_t Held17, Held18;  // bits held while the key is down
  uint8_t Toggle;          // bit flipped at 40:17h on release (and held at 40:18h)
  bool Modifier;           // no character goes to the buffer
};
constexpr tShiftKey ShiftKeys[] = {
    {0x1D00, 0x04, 0x01, 0, true},  // Ctrl
    {0x1DE0, 0x04, 0x00, 0, true},  // right Ctrl
    {0x2A00, 0x02, 0x00, 0, true},  // left Shift
    {0x3600, 0x01, 0x00, 0, true},  // right Shift
    {0x3800, 0x08, 0x02, 0, true},  // Alt
    {0x38E0, 0x08, 0x00, 0, true},  // right Alt
    {0x3A00, 0, 0, 0x40, true},     // Caps Lock
    {0x4500, 0, 0, 0x20, true},     // Num Lock
    {0x4600, 0, 0, 0x10, true},     // Scroll Lock
    {0x5200, 0, 0, 0x80, false},    // Insert
};
// The Pause key's word (Shift+F1 gives it too): its release flips the hold state.
constexpr uint16_t PauseWord = 0x5400;
constexpr uint8_t HoldBit = 0x08;

const char* ProcessorText(uint8_t Kind) {
  switch (Kind) {
    case CPUKIND_I8080: return "8080";
    case CPUKIND_Z80: return "Z80";
    case CPUKIND_I8086_8086: case CPUKIND_X86_8086: return "8086, NO FPU";
    case CPUKIND_I8086_286: case CPUKIND_X86_286: return "286, FPU 287XL";
    case CPUKIND_I8086_386: case CPUKIND_X86_386: return "386, FPU 387";
    case 5: case CPUKIND_X86_486: return "486, FPU 487";
    case CPUKIND_X86_P5: return "P5/86, FPU 587";
    default: return "Unknown";
  }
}

}  // namespace

// The hook ----------------------------------------------------------------------------------

bool tMemory_PCXT::InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest,
                                 bool IsTrap) {
  // Only the x86 cores offer interrupts, and their records carry the shared register layout.
  if (!CPU) return false;
  tPCBiosCall call(*this, *static_cast<tX86CPURecord*>(CPU));
  if (!IsTrap) return call.Intercept(Vector);
  const int64_t start = host::PerfCounter();
  if (RepeatRequest) *RepeatRequest = false;
  call.Trap(Vector, RepeatRequest);
  // A slow host service (a disk, the boot) moves the guest's clock on by the time it took.
  const double spent = double(host::PerfCounter() - start) * (Owner ? Owner->CyclesPerTick : 0.0);
  Cycles = int32_t(std::clamp(std::nearbyint(spent), 0.0, double(INT_MAX)));
  return true;
}

void tPCBiosCall::Trap(uint8_t Vector, bool* Repeat) {
  switch (Vector) {
    case 0x08: Tick(); return;
    case 0x09: KeyboardInterrupt(); return;
    case 0x10: case 0x42: M.VideoService(C); return;
    case 0x11: SetAX(BDAWord(0x10)); return;
    case 0x12: SetAX(BDAWord(0x13)); return;
    case 0x13: case 0x40: Disk(); return;
    case 0x15: System(); return;
    case 0x16: KeyboardService(Repeat); return;
    case 0x19: Boot(Repeat); return;
    case 0x1A: TimeOfDay(); return;
    case 0x33: M.ServeMouse(C); return;
    case 0x67: M.ServeEMS(C); return;
    case 0x7F: M.ServeXMS(C); return;
    // 1Ch: the guest's hook runs through the INT 1Ch caller; the stub itself does nothing.
    default: return;
  }
}

bool tPCBiosCall::Intercept(uint8_t Vector) {
  switch (Vector) {
    case 0x13:
      // A loaded ROM's own disk handler is never reached: the images are served here.
      if (!M.ROMLoaded) return false;
      Disk();
      return true;
    case 0x08:
    case 0x09:
      // A guest that took the mouse vector over gets the built-in driver back.
      if (M.MouseSupport) {
        PokeWord(4 * 0x33, 0x33 * pcbios::StubSize);
        PokeWord(4 * 0x33 + 2, pcbios::StubSegment);
      }
      return false;
    // The "EMMXXXX0" device and the XMS detection answer before DOS sees the call; the
    // expanded memory answers its INT 67h wherever the guest's vector points.
    case 0x21: return M.ServeEMSDevice(C);
    case 0x2F: return M.DetectXMS(C);
    case 0x67: return M.ServeEMS(C);
    default: return false;
  }
}

uint8_t tPCBiosCall::Peek(uint32_t Address) { return M.ReadByte(Address); }
void tPCBiosCall::Poke(uint32_t Address, uint8_t Value) { M.WriteByte(Address, Value); }

// A record without the core's entries (a test's own) reaches memory through the model.
bool tPCBiosCall::ReadES(uint32_t Offset, uint8_t& Value) {
  if (C.SafeReadSegByte) return C.SafeReadSegByte(&C, &R.Seg[SEG_ES], Offset, Value) == 0;
  Value = Peek(R.Seg[SEG_ES].Base + Offset);
  return true;
}

bool tPCBiosCall::WriteES(uint32_t Offset, uint8_t Value) {
  if (C.SafeWriteSegByte) return C.SafeWriteSegByte(&C, &R.Seg[SEG_ES], Offset, Value) == 0;
  Poke(R.Seg[SEG_ES].Base + Offset, Value);
  return true;
}

// Video -------------------------------------------------------------------------------------

void tPCBiosCall::Print(const char* Text) {
  for (; *Text; Text++) {
    SetAH(0x0E);
    SetAL(uint8_t(*Text));
    SetBX(0x0007);  // page 0, grey on the graphics modes
    M.VideoService(C);
  }
}

// Clock tick --------------------------------------------------------------------------------

void tPCBiosCall::Tick() {
  uint32_t count = uint32_t(BDAWord(0x6C)) | uint32_t(BDAWord(0x6E)) << 16;
  if (++count >= TicksPerDay) {
    SetBDA(0x70, uint8_t(BDA(0x70) + 1));
    count = 0;
  }
  SetBDAWord(0x6C, uint16_t(count));
  SetBDAWord(0x6E, uint16_t(count >> 16));
  // The diskette motor's time-out.
  if (uint8_t motor = BDA(0x40)) SetBDA(0x40, uint8_t(motor - 1));
}

// Keyboard ----------------------------------------------------------------------------------

uint8_t tPCBiosCall::ShiftState() {
  const uint8_t f17 = BDA(0x17), f18 = BDA(0x18);
  uint8_t s = 0;
  if ((f17 & 0x04) || (f18 & 0x01)) s |= 0x01;  // Ctrl
  if ((f17 & 0x08) || (f18 & 0x02)) s |= 0x02;  // Alt
  if (f17 & 0x03) s |= 0x04;                     // either Shift
  if (f17 & 0x40) s |= 0x08;                     // Caps Lock
  if (f17 & 0x20) s |= 0x10;                     // Num Lock
  if (f17 & 0x10) s |= 0x20;                     // Scroll Lock
  return s;
}

void tPCBiosCall::KeyboardInterrupt() {
  M.PortOut(0x20, 0x20);  // the stub has no end of interrupt of its own
  tKorvetKeyboard* keyboard = M.Owner ? M.Owner->Keyboard : nullptr;
  uint16_t key = 0;
  if (M.IsATClass) {
    tKBD_I8042& kbd = M.Controller();
    if (!kbd.HasData()) return;
    kbd.ShiftState = ShiftState();
    // After the prefix of a grey key its scan byte comes with the next interrupt.
    if (kbd.ReadData() == 0xE0 || kbd.KeyWord < 0) return;
    key = uint16_t(kbd.KeyWord);
  } else {
    if (!keyboard || !keyboard->HasEvents()) return;
    M.KBD->ClearOutput();
    if (!keyboard->GetPCKey(ShiftState(), key, false)) return;
  }
  TakeKey(key);
}

void tPCBiosCall::TakeKey(uint16_t Key) {
  const bool release = (Key & 0x8000) != 0;
  Key &= 0x7FFF;
  const uint8_t old17 = BDA(0x17), old18 = BDA(0x18);
  uint8_t f17 = old17, f18 = old18;
  bool modifier = false;
  for (const tShiftKey& k : ShiftKeys) {
    if (k.Word != Key) continue;
    modifier = k.Modifier;
    const uint8_t held18 = uint8_t(k.Held18 | k.Toggle);
    if (!release) {
      f17 |= k.Held17;
      f18 |= held18;
    } else {
      f17 = uint8_t((f17 & ~k.Held17) ^ k.Toggle);
      f18 &= uint8_t(~held18);
    }
  }
  if (Key == PauseWord && release) f18 ^= HoldBit;
  if (f17 != old17) SetBDA(0x17, f17);
  if (f18 != old18) SetBDA(0x18, f18);
  if (modifier || release) return;
  // A full buffer (the next tail would meet the head) drops the key: 15 words fit.
  const uint16_t tail = BDAWord(0x1C), next = NextInBuffer(tail);
  if (next == BDAWord(0x1A)) return;
  SetBDAWord(tail, Key);
  SetBDAWord(0x1C, next);
}

void tPCBiosCall::KeyboardService(bool* Repeat) {
  const uint16_t head = BDAWord(0x1A);
  const bool empty = head == BDAWord(0x1C);
  switch (AH()) {
    case 0x00:
    case 0x10:
      if (empty) {
        // The guest waits on the trap, with interrupts on, until INT 09h brings a key.
        if (Repeat) *Repeat = true;
        return;
      }
      SetAX(BDAWord(head));
      SetBDAWord(0x1A, NextInBuffer(head));
      return;
    case 0x01:
    case 0x11:
      SetZF(empty);
      if (!empty) SetAX(BDAWord(head));
      return;
    case 0x02: SetAL(BDA(0x17)); return;
    default: return;
  }
}

// System services ---------------------------------------------------------------------------

void tPCBiosCall::System() {
  const bool at = M.IsATClass;
  const uint32_t ext = M.XMSSize ? uint32_t(M.XMSSize) * 1024 - 1024 : 0;  // KB above 1 MB
  SetCF(true);
  switch (AH()) {
    case 0x84:  // joystick
      SetAH(at ? 0x80 : 0x86);
      return;
    case 0x87:
      if (!at) {
        SetAH(0x86);
        return;
      }
      MoveBlock();
      return;
    case 0x88:
      if (!at) {
        SetAH(0x86);
        return;
      }
      SetAX(uint16_t(std::min<uint32_t>(ext, 0xFFFF)));
      SetCF(false);
      return;
    case 0xC0:  // the configuration table
      R.LoadRealSegment(SEG_ES, pcbios::StubSegment);
      SetBX(uint16_t(pcbios::ConfigTable - pcbios::StubBase));
      SetAH(0);
      SetCF(false);
      return;
    case 0xC3: SetAH(0x86); return;
    case 0xE8: {
      if (AL() != 0x01 || !at) return;
      // Up to 15 MB in KB below 16 MB, the rest in 64 KB blocks.
      const uint32_t low = std::min<uint32_t>(ext, 15360), high = ext > 15360 ? (ext - 15360) / 64 : 0;
      SetAX(uint16_t(low));
      SetCX(uint16_t(low));
      SetBX(uint16_t(high));
      SetDX(uint16_t(high));
      SetCF(false);
      return;
    }
    default: return;
  }
}

void tPCBiosCall::MoveBlock() {
  // The source and destination descriptors of the caller's table at ES:SI hold 24-bit bases.
  uint32_t base[2] = {0, 0};
  const uint32_t at[2] = {0x12, 0x1A};
  for (int d = 0; d < 2; d++)
    for (uint32_t k = 0; k < 3; k++) {
      uint8_t b = 0;
      if (!ReadES(uint32_t(SI()) + at[d] + k, b)) {
        SetAH(0x02);
        SetZF(false);
        return;
      }
      base[d] |= uint32_t(b) << (8 * k);
    }
  uint8_t status = 0;
  const uint32_t ram = uint32_t(M.RAMSize), count = uint32_t(CX()) * 2;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t from = base[0] + i, to = base[1] + i;
    if (from >= ram || to >= ram) {
      status = 0x02;
      break;
    }
    M.RAM[to] = M.RAM[from];
    if (C.InvalidateCodeAt) C.InvalidateCodeAt(&C, nullptr, to);
  }
  SetAH(status);
  SetCF(status != 0);
  SetZF(status == 0);
}

// Boot --------------------------------------------------------------------------------------

void tMemory_PCXT::GetBiosBanner(std::string& Text) {
  const std::string ems = EMSSize ? "EMS " + std::to_string(EMSSize) + "Mb, " : "";
  const std::string cpu = std::string("CPU ") + ProcessorText(CPUKind());
  Text = std::string("Quorvane/") + (IsATClass ? "AT" : "XT") + " BIOS v.0.18 (02/10/2007)\r\n\r\n";
  if (IsATClass) Text += cpu + ", RAM " + std::to_string(XMSSize) + "Mb, " + ems + "FDD, HDD, Speaker";
  else Text += cpu + ", RAM 640Kb, " + ems + "FDD, HDD, Speaker";
  const std::string video = VideoBIOS ? VideoBIOS->GetBanner() : std::string();
  if (!video.empty()) Text += "\r\n\r\n" + video;
}

bool tPCBiosCall::BootFrom(uint8_t Drive) {
  SetAX(0x0201);  // read one sector
  SetDL(Drive);
  SetDH(0);
  SetCX(0x0001);  // cylinder 0, sector 1
  R.LoadRealSegment(SEG_ES, 0);
  SetBX(0x7C00);
  Disk();
  if (AH() != 0 || CF()) return false;
  R.LoadRealSegment(SEG_CS, 0);
  R.Set32(X86_EIP, 0x7C00);
  return true;
}

void tPCBiosCall::Boot(bool* Repeat) {
  tFDC* fdc = M.FDC.get();
  auto bootable = [&](uint8_t Drive) {
    const tFDC_Drive* d = fdc ? fdc->GetDrive(Drive) : nullptr;
    return d && d->Closed && d->GeometryKnown;
  };
  const int64_t now = C.TotalCycles;
  // Where a window shows the machine, the banner stays on the screen for half a second of the
  // guest's time: the trap runs again, with the clock ticking, until it has passed. Headless
  // runs go on at once.
  const int64_t pause = M.Owner && M.Owner->Host ? M.Owner->CPUClock / 2 : 0;
  // A pause that began in this run: its end lies no further ahead than a pause, and it ended
  // less than a pause ago (one left by a run that was stopped meanwhile lies elsewhere).
  const int64_t end = M.BootPauseEnd;
  const bool paused = end != 0 && end - pause <= now && now < end + pause;
  if (paused && now < end) {
    if (Repeat) *Repeat = true;
    return;
  }
  if (!paused) {
    SetAX(0x0003);
    M.VideoService(C);
    std::string text;
    M.GetBiosBanner(text);
    text += "\r\n\r\n";
    if (bootable(0)) text += "Loading OS from bootable floppy disk A...";
    else if (bootable(2)) text += "Loading OS from bootable hard disk C...";
    else text += "Insert bootable floppy disk to drive A and \"reset\"...";
    text += "\r\n\r\n";
    Print(text.c_str());
    if (pause > 0 && Repeat) {
      M.BootPauseEnd = now + pause;
      *Repeat = true;
      return;
    }
  }
  M.BootPauseEnd = 0;
  if (bootable(0) && BootFrom(0x00)) return;
  if (bootable(2) && BootFrom(0x80)) return;
  // Nothing to boot: the guest halts with interrupts off.
  R.LoadRealSegment(SEG_CS, 0);
  R.Set32(X86_EIP, 0x7C00);
  Poke(0x7C00, 0xFA);
  Poke(0x7C01, 0xF4);
}

// Time of day -------------------------------------------------------------------------------

void tPCBiosCall::TimeOfDay() {
  switch (AH()) {
    case 0x00:
      SetDX(BDAWord(0x6C));
      SetCX(BDAWord(0x6E));
      SetAL(BDA(0x70));
      // Read once: DOS adds a day for every read that finds it set.
      SetBDA(0x70, 0);
      return;
    case 0x01:
      SetAH(0);
      if ((uint32_t(CX()) << 16 | DX()) >= TicksPerDay) {
        SetCF(true);
        return;
      }
      SetCF(false);
      SetBDAWord(0x6C, DX());
      SetBDAWord(0x6E, CX());
      SetBDA(0x70, 0);
      return;
    default: SetCF(true); return;
  }
}
