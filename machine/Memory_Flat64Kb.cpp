/*
 * Turns the Korvet model into plain 64 KB of RAM: every page of every map is RAM, no area has an
 * address, and any map request selects map 0. Reads and writes wrap at 16 bits, and the shortcut
 * table gives the cores the same bytes directly.
 */
#include "machine/Memory_Flat64Kb.h"

#include <cstring>

#include "machine/PIC_I8259A.h"
#include "video/plx/PlxBitmap.h"

// Virtual calls in the base constructor do not reach this class, so its maps are built again here.
tMemory_Flat64Kb::tMemory_Flat64Kb(tComputer_I8080_Korvet* AOwner) : tMemory_Korvet64Kb(AOwner) {
  ScreenBitmap = std::make_unique<tPlxGDI4Bitmap>(this);
  // The Korvet's constructor built the Korvet's maps.
  tMemory_Flat64Kb::InitMemoryMaps();
}

tMemory_Flat64Kb::~tMemory_Flat64Kb() = default;

void tMemory_Flat64Kb::InitMemoryMaps() {
  std::memset(PageTypes, KPAGE_RAM, sizeof PageTypes);
  for (auto& d : MapDescriptors)
    for (uint16_t& w : d) w = 0xFFFF;
  SelectMap(0);
}

void tMemory_Flat64Kb::SetMemoryMap(uint8_t) { tMemory_Korvet64Kb::SetMemoryMap(0); }

uint8_t tMemory_Flat64Kb::ReadByte(uint32_t Address) { return RAM[Address & 0xFFFF]; }

void tMemory_Flat64Kb::WriteByte(uint32_t Address, uint8_t Value) {
  Address &= 0xFFFF;
  if (CurPageTypes[Address >> 8] == KPAGE_RAM) RAM[Address] = Value;
}

// Ignores the argument, so clearing the flag has no effect.
void tMemory_Flat64Kb::SetScreenDirty(bool) { ScreenDirty = true; }

void tMemory_Flat64Kb::GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) {
  if (BitmapSize) *BitmapSize = {ScreenWidth, ScreenHeight};
  DisplaySize = {ScreenWidth, ScreenHeight};
}

void tMemory_Flat64Kb::UpdateShortcuts() {
  Shortcuts.Clear();
  for (uint32_t p = 0; p < 256; p++) {
    Shortcuts.Read[p] = RAM + (p << 8);
    Shortcuts.Write[p] = RAM + (p << 8);
  }
  if (PIC) {
    Shortcuts.Requests = &PIC->IRR;
    Shortcuts.Mask = &PIC->IMR;
  }
}
