#include "machine/Memory_MSX1.h"

#include <cstring>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

tMemory_MSX1::tMemory_MSX1(tComputer_I8080_Korvet* AOwner) : tMemory_Korvet64Kb(AOwner) {
  ScreenBitmap = std::make_unique<tPlxGDI4Bitmap>(this);
  for (int i = 0; i < 3; i++) Timer->Channels[i]->TimerClock = 2000000;
  // The Korvet's constructor built its own maps and reset itself as a Korvet.
  tMemory_MSX1::InitMemoryMaps();
  tMemory_MSX1::Reset(false);
}

tMemory_MSX1::~tMemory_MSX1() = default;

void tMemory_MSX1::Reset(bool ASingleGraphicsPage) {
  TMS9918_Reset(VDP);
  tMemory_Korvet64Kb::Reset(ASingleGraphicsPage);
}

bool tMemory_MSX1::LoadState(host::tStream& Stream) {
  // The Korvet reader resets the model first, which would clear the chip.
  auto kept = std::make_unique<tTMS9918>(VDP);
  bool ok = tMemory_Korvet64Kb::LoadState(Stream);
  VDP = *kept;
  return ok;
}

void tMemory_MSX1::InitMemoryMaps() { InitFlatMemoryMaps(); }

void tMemory_MSX1::SetMemoryMap(uint8_t) { tMemory_Korvet64Kb::SetMemoryMap(0); }

uint8_t tMemory_MSX1::ReadByte(uint32_t Address) { return RAM[Address & 0xFFFF]; }

void tMemory_MSX1::WriteByte(uint32_t Address, uint8_t Value) {
  Address &= 0xFFFF;
  if (CurPageTypes[Address >> 8] == KPAGE_RAM) RAM[Address] = Value;
}

void tMemory_MSX1::UpdateShortcuts() { UpdateFlatShortcuts(); }

uint8_t tMemory_MSX1::PortIn(uint16_t Port) {
  uint8_t v = 0xFF;
  switch (Port & 0xFF) {
    case 0x84: case 0x85: case 0x86: return Timer->GetChannel((Port & 0xFF) - 0x84)->ReadCount(Now());
    case 0x87: return 0x00;
    case 0x90: return 0xFD;  // the printer port: not busy
    case 0x98: TMS9918_ReadData(VDP, v); return v;
    case 0x99: TMS9918_ReadStatus(VDP, v); return v;
    case 0xA9: return Owner && Owner->Keyboard ? Owner->Keyboard->ReadMSXRow(PortLatch[0xAA] & 0x0F) : 0x00;
    case 0xAA: return PortLatch[0xAA];
    default: return 0xFF;
  }
}

void tMemory_MSX1::PortOut(uint16_t Port, uint8_t Value) {
  switch (Port & 0xFF) {
    case 0x84: case 0x85: case 0x86: Timer->GetChannel((Port & 0xFF) - 0x84)->WriteCount(Value, Now()); return;
    case 0x87: Timer->WriteControl(Value, Now()); return;
    case 0x98: TMS9918_WriteData(VDP, Value); return;
    case 0x99: TMS9918_WriteControl(VDP, Value); return;
    case 0xAA: PortLatch[0xAA] = Value; return;
    default: return;
  }
}

tPlxBitmap* tMemory_MSX1::GetScreenBitmap() {
  TMS9918_Render(VDP, ScreenBitmap.get());
  return ScreenBitmap.get();
}

void tMemory_MSX1::SetScreenDirty(bool) { ScreenDirty = true; }

void tMemory_MSX1::GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) {
  if (BitmapSize) *BitmapSize = {tTMS9918::Width, tTMS9918::Height};
  DisplaySize = {tTMS9918::Width, tTMS9918::Height};
}
