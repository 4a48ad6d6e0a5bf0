/*
 * Routes the guest's port accesses by their low byte to the video chip, the interval timer or the
 * keyboard, on top of the flat memory model. A write to AAh is latched, and the latch picks the
 * keyboard row that a later read of A9h returns. Each GetScreenBitmap call draws the chip's
 * present state.
 */
#include "machine/Memory_MSX1.h"

#include <memory>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

tMemory_MSX1::tMemory_MSX1(tComputer_I8080_Korvet* AOwner) : tMemory_Flat64Kb(AOwner) {
  for (int i = 0; i < 3; i++) Timer->Channels[i]->TimerClock = 2000000;
  // The Korvet's constructor reset the model as a Korvet, before the chip was ours.
  tMemory_MSX1::Reset(false);
}

tMemory_MSX1::~tMemory_MSX1() = default;

void tMemory_MSX1::Reset(bool ASingleGraphicsPage) {
  TMS9918_Reset(VDP);
  tMemory_Flat64Kb::Reset(ASingleGraphicsPage);
}

bool tMemory_MSX1::LoadState(host::tStream& Stream) {
  // The Korvet reader resets the model first, which would clear the chip.
  auto kept = std::make_unique<tTMS9918>(VDP);
  bool ok = tMemory_Flat64Kb::LoadState(Stream);
  // The chip is put back after a failed load too, so it comes through either outcome unchanged.
  VDP = *kept;
  return ok;
}

uint8_t tMemory_MSX1::PortIn(uint16_t Port) {
  uint8_t v = 0xFF;
  switch (Port & 0xFF) {
    // Port 85h gives 85h - 84h = 1, so the three ports map to channels 0 to 2.
    case 0x84: case 0x85: case 0x86: return Timer->GetChannel((Port & 0xFF) - 0x84)->ReadCount(Now());
    case 0x87: return 0x00;
    case 0x90: return 0xFD;  // the printer port: not busy
    case 0x98: TMS9918_ReadData(VDP, v); return v;
    case 0x99: TMS9918_ReadStatus(VDP, v); return v;
    // Only the low four bits of the latch choose the row; with no keyboard the read gives 00h.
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
