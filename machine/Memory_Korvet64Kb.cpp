/*
 * Emulates the Korvet's address space, in which 32 maps divide 64 KB into pages of RAM, ROM,
 * registers, devices, keyboard, text and graphics. SelectMap puts the chosen map's page types and
 * area addresses into the Cur fields, by which ReadByte and WriteByte decode each access, and
 * UpdateShortcuts mirrors that decoding for direct access, so it must run after a change of map or
 * ROM image. Screen writes mostly store data and mark what is stale; GetScreenBitmap later draws
 * the stale text rows into the 4-bit page and converts that page to 32 bits.
 */
#include "machine/Memory_Korvet64Kb.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/Files.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/EmuKorvetData.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

namespace {

// Stays unchanged so that SetBuiltInImage can go back to it. LoadROM looks up entries 0 to 2 by
// machine type.
const tBuiltInImage Firmware[4] = {{ROMKorvet20, uint32_t(ROMKorvet20Size)},
                                   {ROMKorvet11, uint32_t(ROMKorvet11Size)},
                                   {ROMKontur20, uint32_t(ROMKontur20Size)},
                                   {KorvetCharGen, uint32_t(KorvetCharGenSize)}};
tBuiltInImage BuiltIn[4] = {Firmware[0], Firmware[1], Firmware[2], Firmware[3]};

// In the ROM column it means a map without ROM, in the others a map without that area.
constexpr uint16_t NONE = 0xFFFF;

// Per map: ROM end, text, graphics window, devices, registers, keyboard.
const uint16_t MapTable[32][6] = {
    {0x37FF, 0x3C00, NONE, 0x3B00, 0x3A00, 0x3800},   // 0
    {0x1FFF, NONE, NONE, NONE, NONE, NONE},           // 1
    {0x3FFF, NONE, NONE, NONE, NONE, NONE},           // 2
    {NONE, NONE, NONE, NONE, NONE, NONE},             // 3
    {0x1FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 4
    {0x1FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 5
    {0x3FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 6
    {NONE, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},     // 7
    {0x37FF, 0x3C00, 0xC000, 0x3B00, 0x3A00, 0x3800}, // 8
    {0x1FFF, NONE, 0xC000, NONE, NONE, NONE},         // 9
    {0x3FFF, NONE, 0xC000, NONE, NONE, NONE},         // 10
    {NONE, NONE, 0xC000, NONE, NONE, NONE},           // 11
    {0x1FFF, NONE, 0x4000, 0xFE00, 0xFF00, NONE},     // 12
    {0x1FFF, NONE, 0x4000, 0xFE00, 0xFF00, NONE},     // 13
    {0x3FFF, NONE, 0x4000, 0xFE00, 0xFF00, NONE},     // 14
    {NONE, NONE, 0x4000, 0xFE00, 0xFF00, NONE},       // 15
    {0x5FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 16
    {0x1FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 17
    {0x3FFF, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},   // 18
    {NONE, 0xFC00, NONE, 0xFB00, 0xFA00, 0xF800},     // 19
    {0x5FFF, NONE, NONE, 0xFE00, 0xFF00, NONE},       // 20
    {0x1FFF, NONE, NONE, 0xFE00, 0xFF00, NONE},       // 21
    {0x3FFF, NONE, NONE, 0xFE00, 0xFF00, NONE},       // 22
    {NONE, NONE, NONE, 0xFE00, 0xFF00, NONE},         // 23
    {0x5FFF, NONE, 0xC000, NONE, 0xBF00, NONE},       // 24
    {0x1FFF, NONE, 0xC000, NONE, 0xBF00, NONE},       // 25
    {0x3FFF, NONE, 0xC000, NONE, 0xBF00, NONE},       // 26
    {NONE, NONE, 0xC000, NONE, 0xBF00, NONE},         // 27
    {0x5FFF, NONE, 0xC000, NONE, NONE, NONE},         // 28
    {0x1FFF, NONE, 0xC000, NONE, NONE, NONE},         // 29
    {0x3FFF, NONE, 0xC000, NONE, NONE, NONE},         // 30
    {NONE, NONE, 0xC000, NONE, NONE, NONE},           // 31
};

// Red, green, blue of the 16 fixed colours.
const uint8_t FixedColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAD}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAD},
    {0xAD, 0x00, 0x00}, {0xAD, 0x00, 0xAD}, {0xAD, 0xAA, 0x00}, {0xAD, 0xAA, 0xAD},
    {0x52, 0x55, 0x52}, {0x52, 0x55, 0xFF}, {0x52, 0xFF, 0x52}, {0x52, 0xFF, 0xFF},
    {0xFF, 0x55, 0x52}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x52}, {0xFF, 0xFF, 0xFF},
};

// Pixel values 8 to 15 have the text bit set, so after a reset text shows in colour 15 over any
// graphics colour.
const uint8_t InitialPalette[16] = {0, 1, 2, 3, 4, 5, 6, 7, 15, 15, 15, 15, 15, 15, 15, 15};

}  // namespace

tBuiltInImage GetBuiltInImage(int Which) { return Which >= 0 && Which < 4 ? BuiltIn[Which] : tBuiltInImage{}; }

// The image is not copied, so Data must stay alive while it is installed. Null brings the
// firmware's own image back, and the change reaches a model only at its next LoadROM or
// LoadCharGen.
void SetBuiltInImage(int Which, const uint8_t* Data, uint32_t Size) {
  if (Which >= 0 && Which < 4) BuiltIn[Which] = Data ? tBuiltInImage{Data, Size} : Firmware[Which];
}

// The order matters: RAM must exist before InitMemoryMaps, which builds shortcuts into it, and the
// pages before Reset, which sizes them. The first shortcuts are built before there is a PIC; the
// Reset at the end selects map 0 again and so adds its request and mask pointers.
tMemory_Korvet64Kb::tMemory_Korvet64Kb(tComputer_I8080_Korvet* AOwner) : tMemory(AOwner) {
  RAMStore.assign(size_t(KorvetRAMSize), 0);
  RAM = RAMStore.data();
  RAMSize = KorvetRAMSize;
  FrameIrq = 4;
  SetScreenDirty(true);
  if (Owner && Owner->Keyboard) Owner->Keyboard->IrqLine = KeyboardIrq;
  InitMemoryMaps();
  std::memset(CharGen, 0, sizeof CharGen);

  auto fdc = std::make_unique<tFDC_WD279X>();
  fdc->IrqLine = 7;
  FDC = std::move(fdc);
  PIC = std::make_unique<tPIC_i8259A>();

  // Channel 0 makes the sound; the host speaker gets its counts halved.
  Timer = std::make_unique<tTimer_i8254>(true);
  auto* sound = new tTimer_i8254_SoundChannel();
  sound->Gate = true;
  Timer->SetChannel(0, sound);
  sound->SetSpeakerParameter(SpeakerParameter);
  // Channel 2 runs on a far slower clock than the other two, and it is the one given an interrupt
  // line here.
  for (int i = 0; i < 3; i++) Timer->Channels[i]->TimerClock = i < 2 ? 2000000 : 50;
  Timer->Channels[2]->IrqLine = 5;
  Timer->Reset();

  // Red goes into the low byte and blue into bits 16 to 23, so entry 12 becomes 0x5255FF.
  // GetScreenBitmap swaps them for the bitmap.
  for (int i = 0; i < 16; i++)
    ColourTable[i] = uint32_t(FixedColours[i][0]) | uint32_t(FixedColours[i][1]) << 8 |
                     uint32_t(FixedColours[i][2]) << 16;
  for (auto& page : GraphicsPages) {
    page = std::make_unique<tPlxGDI4Bitmap>(this);
    page->SetSize(PageWidth, PageHeight, true, 0);
  }
  RebuildPageRows();
  tMemory_Korvet64Kb::Reset(false);
}

tMemory_Korvet64Kb::~tMemory_Korvet64Kb() = default;

// The time base handed to the timer channels; it stands at 0 while no processor is attached.
int64_t tMemory_Korvet64Kb::Now() const {
  return Owner && Owner->CPU ? Owner->CPU->TotalCycles : 0;
}

// RowTable counts from the bottom, PageRows from the top. These are raw pointers into the pages,
// so they must be taken again when a page's pixel memory is replaced.
void tMemory_Korvet64Kb::RebuildPageRows() {
  for (int p = 0; p < 4; p++)
    for (int y = 0; y < PageHeight; y++) PageRows[p][y] = GraphicsPages[p]->RowTable[size_t(PageHeight - 1 - y)];
}

// PageColours caches the colour behind each palette register and must follow any change of the
// registers or of ColourTable.
void tMemory_Korvet64Kb::RebuildPageColours() {
  for (int i = 0; i < 16; i++) PageColours[i] = ColourTable[PaletteRegisters[i] & 15];
}

void tMemory_Korvet64Kb::InitMemoryMaps() {
  for (int m = 0; m < 32; m++) {
    const uint16_t* row = MapTable[m];
    uint8_t* types = PageTypes[m];
    uint16_t* d = MapDescriptors[m];
    std::memset(types, KPAGE_RAM, 256);
    if (row[0] != NONE) {
      // An end of 0x37FF makes pages 0 to 55 ROM and gives a size of 0x3800.
      for (int p = 0; p <= row[0] / 256; p++) types[p] = KPAGE_ROM;
      d[MD_ROMSIZE] = uint16_t(row[0] + 1);
      d[MD_ROMBASE] = 0;
    } else {
      d[MD_ROMSIZE] = 0;
      d[MD_ROMBASE] = NONE;
    }
    d[MD_TEXT] = row[1];
    d[MD_GRAPHICS] = row[2];
    d[MD_DEVICES] = row[3];
    d[MD_REGISTERS] = row[4];
    d[MD_KEYBOARD] = row[5];
    auto mark = [&](uint16_t base, int pages, uint8_t type) {
      if (base == NONE) return;
      for (int p = 0; p < pages; p++) types[(base / 256 + p) & 255] = type;
    };
    // In map 0 this puts the keyboard at pages 0x38 and 0x39, registers at 0x3A, devices at 0x3B
    // and text at 0x3C to 0x3F, directly above the ROM.
    mark(row[4], 1, KPAGE_REGISTERS);
    mark(row[3], 1, KPAGE_DEVICES);
    mark(row[5], 2, KPAGE_KEYBOARD);
    mark(row[1], 4, KPAGE_TEXT);
    mark(row[2], 64, KPAGE_GRAPHICS);
  }
  SelectMap(MapIndex & 31);
}

// The index, page types and area addresses have to change together, because an access finds its
// area by type and its offset by address. Setting MapIndex alone would leave the old map in force.
void tMemory_Korvet64Kb::SelectMap(uint16_t Index) {
  MapIndex = Index & 31;
  CurPageTypes = PageTypes[MapIndex];
  const uint16_t* d = MapDescriptors[MapIndex];
  CurROMBase = d[MD_ROMBASE];
  CurRegisters = d[MD_REGISTERS];
  CurDevices = d[MD_DEVICES];
  CurKeyboard = d[MD_KEYBOARD];
  CurText = d[MD_TEXT];
  CurGraphics = d[MD_GRAPHICS];
  UpdateShortcuts();
}

// Every machine type that no other model class takes.
bool tMemory_Korvet64Kb::FitsMachineType(uint8_t Type) {
  switch (Type) {
    case 3: case 4: return false;                           // the MSX 1 and the Spectrum 48K
    case 5: case 6: case 8: case 9: case 10: return false;  // the PC model's
    case 7: return false;                                   // the Poisk-1's
    default: return true;
  }
}

// A page left empty by Clear goes through ReadByte and WriteByte. Whatever is filled in here must
// give the same result as those two.
void tMemory_Korvet64Kb::UpdateShortcuts() {
  Shortcuts.Clear();
  for (uint32_t p = 0; p < 256; p++) {
    uint32_t a = p << 8;
    switch (CurPageTypes[p]) {
      case KPAGE_RAM:
        Shortcuts.Read[p] = RAM + a;
        Shortcuts.Write[p] = RAM + a;
        break;
      case KPAGE_ROM: {
        Shortcuts.Write[p] = RAM + a;
        // As ReadByte: the image where it reaches, the RAM behind where it ends. A page
        // the image's end cuts in two stays on the bus.
        if (CurROMBase & 0xFF) break;
        // With an image of 0x2000 bytes in map 0, pages 0x00 to 0x1F read the image and pages 0x20
        // to 0x37 the RAM.
        uint32_t d = uint16_t(a - CurROMBase);
        if (d + 256 <= ROMImage.size()) Shortcuts.Read[p] = ROMImage.data() + d;
        else if (d >= ROMImage.size()) Shortcuts.Read[p] = RAM + d;
        break;
      }
      default: break;  // registers, devices, keyboard, text and graphics have side effects
    }
  }
  // The first call comes from the constructor before the controller exists.
  if (PIC) {
    // The controller acknowledges nothing while every requesting line is masked.
    Shortcuts.Requests = &PIC->IRR;
    Shortcuts.Mask = &PIC->IMR;
  }
}

// Bits 2 to 6 hold the map number, so 0x1C selects map 7.
void tMemory_Korvet64Kb::SetMemoryMap(uint8_t Value) {
  SetScreenDirty(true);
  SelectMap(uint16_t((Value & 0x7C) >> 2));
}

bool tMemory_Korvet64Kb::AckInterrupt(int32_t& Address, uint8_t& Vector) {
  return PIC && PIC->Acknowledge(Address, Vector);
}

uint8_t tMemory_Korvet64Kb::ReadByte(uint32_t Address) {
  Address &= 0xFFFF;
  switch (CurPageTypes[Address >> 8]) {
    case KPAGE_RAM: return RAM[Address];
    case KPAGE_ROM: {
      uint32_t d = uint16_t(Address - CurROMBase);
      // ROM pages beyond the end of the loaded image show RAM, which also covers the case of no
      // image at all.
      return d < ROMImage.size() ? ROMImage[d] : RAM[d];
    }
    case KPAGE_REGISTERS: {
      uint8_t off = uint8_t(Address - CurRegisters);
      // Reads back the bare number, not the value written: after 0x1C this gives 7.
      if (off == 127) return uint8_t(MapIndex);
      if (off == 191) return uint8_t(ColourRegister);
      return RAM[Address];
    }
    case KPAGE_DEVICES: return DeviceRead(uint8_t(Address - CurDevices), Address);
    case KPAGE_KEYBOARD:
      return Owner && Owner->Keyboard ? Owner->Keyboard->ReadKorvetMatrix(uint16_t(Address - CurKeyboard)) : 0;
    case KPAGE_TEXT: {
      uint32_t c = uint16_t(Address - CurText) & 1023;
      // With the latch enabled, reading a cell picks up its inverse bit and the next text write
      // puts it down again, so copying a character carries its attribute along. This needs the
      // read to go through the bus.
      if (AttrLatchEnabled) AttrLatch = TextScreen[2 * c] & 0x80;
      return TextScreen[2 * c + 1];
    }
    case KPAGE_GRAPHICS: {
      uint32_t d = uint16_t(Address - CurGraphics) & 0x3FFF;
      // One window byte stands for 8 pixels, held in 4 bytes of the page, and 64 window bytes make
      // a row. Offset 130 is row 2, byte 8, which is pixel 16.
      const uint8_t* p = PageRows[WindowPage & 3][d >> 6] + (d & 63) * 4;
      uint8_t r = 0;
      for (int k = 0; k < 8; k++) {
        // Even pixels sit in the high half of the byte. The mask 7 drops the text bit, so the
        // processor never reads text as graphics.
        uint8_t pix = (k & 1) ? p[k >> 1] & 7 : (p[k >> 1] >> 4) & 7;
        // In colour mode a bit is set where the pixel differs from ReadColour; otherwise where it
        // has any of the chosen planes. With ReadColour 5, pixel 5 gives 0 in the first and 1 in
        // the second.
        bool bit = ColourMode ? pix != ReadColour : (pix & ReadColour) != 0;
        if (bit) r |= uint8_t(0x80 >> k);
      }
      return r;
    }
    default: return RAM[Address];
  }
}

uint8_t tMemory_Korvet64Kb::DeviceRead(uint8_t Offset, uint32_t Address) {
  // The cast relies on the constructor, which puts a tFDC_WD279X here.
  auto* fdc = static_cast<tFDC_WD279X*>(FDC.get());
  switch (Offset) {
    case 0: case 1: case 2: {
      tTimer_i8254_Channel* ch = Timer ? Timer->GetChannel(Offset) : nullptr;
      return ch ? ch->ReadCount(Now()) : 0xFF;
    }
    case 3: return 0;
    case 24: return fdc->ReadStatus();
    case 25: return fdc->TrackReg;
    case 26: return fdc->SectorReg;
    case 27: return fdc->ReadData();
    case 33: return 0x81;
    case 40: return PIC->ReadCommand();
    case 41: return PIC->ReadData();
    case 50: return uint8_t(ControlPort);
    // The attribute latch shows in bit 3: with Status 2 the result is 0xF6 when it is clear and
    // 0xFE when it is set.
    case 56: return uint8_t((0xF4 ^ (AttrLatch >> 4)) | Status);
    case 57: return fdc->SystemReg;
    case 58: return uint8_t(VideoRegister);
    default: return RAM[Address];
  }
}

void tMemory_Korvet64Kb::WriteByte(uint32_t Address, uint8_t Value) {
  Address &= 0xFFFF;
  switch (CurPageTypes[Address >> 8]) {
    case KPAGE_RAM:
    // A write to a ROM page lands in the RAM beneath it and shows only once a map uncovers that
    // RAM.
    case KPAGE_ROM: RAM[Address] = Value; return;
    case KPAGE_REGISTERS: RegisterWrite(uint8_t(Address - CurRegisters), Address, Value); return;
    case KPAGE_DEVICES: DeviceWrite(uint8_t(Address - CurDevices), Address, Value); return;
    case KPAGE_KEYBOARD: return;
    case KPAGE_TEXT: {
      SetScreenDirty(true);
      uint32_t c = uint16_t(Address - CurText) & 1023;
      // Only bit 7 of the attribute comes from the latch; the other seven are kept.
      TextScreen[2 * c] = uint8_t((TextScreen[2 * c] & 0x7F) | AttrLatch);
      TextScreen[2 * c + 1] = Value;
      // The text is shared by the four graphics pages, so each of them owes a redraw of this row,
      // one bit per page.
      TextRowRedraw[c >> 6] = 0x0F;
      return;
    }
    case KPAGE_GRAPHICS: {
      SetScreenDirty(true);
      uint32_t d = uint16_t(Address - CurGraphics) & 0x3FFF;
      uint8_t* p = PageRows[WindowPage & 3][d >> 6] + (d & 63) * 4;
      bool orMode = ColourRegister & 1;
      for (int k = 0; k < 8; k++) {
        // Clear bits leave their pixels alone; the byte is a mask, not pixel data.
        if (!(Value & (0x80 >> k))) continue;
        uint8_t& b = p[k >> 1];
        bool high = !(k & 1);
        // The masks 0x8F and 0xF8 keep the text bit of the pixel and the whole of its neighbour.
        if (ColourMode) b = high ? uint8_t((b & 0x8F) | WriteColourHigh) : uint8_t((b & 0xF8) | WriteColour);
        else if (orMode) b = high ? uint8_t(b | WriteColourHigh) : uint8_t(b | WriteColour);
        else b = high ? uint8_t(b & WriteColourHigh) : uint8_t(b & WriteColour);
      }
      return;
    }
    default: RAM[Address] = Value; return;
  }
}

void tMemory_Korvet64Kb::RegisterWrite(uint8_t Offset, uint32_t Address, uint8_t Value) {
  switch (Offset) {
    case 127:
      // Writing the current map number again is common to skip, as selecting it would rebuild all
      // the shortcuts for nothing.
      if (((Value & 0x7C) >> 2) != MapIndex) SetMemoryMap(Value);
      return;
    case 191:
      SetScreenDirty(true);
      ColourRegister = Value;
      // Bits 1 to 3 are the colour or the plane selection. In colour mode 0x8A gives WriteColour 5
      // and WriteColourHigh 0x50.
      WriteColour = uint8_t((Value & 0x0F) >> 1);
      ColourMode = Value & 0x80;
      if (ColourMode) {
        WriteColourHigh = uint8_t(WriteColour << 4);
      } else if (!(Value & 1)) {
        // Builds masks for clearing, with ones in the neighbouring pixel: 0x0A gives 0xFD and
        // 0xDF, which clear plane bit 2 and nothing else.
        WriteColour = uint8_t(WriteColour | 0xF8);
        WriteColourHigh = uint8_t((WriteColour << 4) | 0x0F);
      } else {
        // Planes are selected by zero bits, hence the inversion: 0x0B gives 2 and 0x20, so it sets
        // the very plane that 0x0A clears.
        WriteColour = uint8_t(~WriteColour & 7);
        WriteColourHigh = uint8_t(WriteColour << 4);
      }
      ReadColourHigh = Value & 0x70;
      ReadColour = uint8_t((Value & 0x70) >> 4);
      return;
    case 251:
      SetScreenDirty(true);
      // The low half names the register and the high half the colour: 0xF3 gives register 3 colour
      // 15.
      PaletteRegisters[Value & 15] = Value >> 4;
      PageColours[Value & 15] = ColourTable[Value >> 4];
      // Each page has its own palette, so all four must take up the new colour when they are next
      // shown.
      for (auto& r : PageRedraw) r = 1;
      return;
    default: RAM[Address] = Value; return;
  }
}

void tMemory_Korvet64Kb::DeviceWrite(uint8_t Offset, uint32_t Address, uint8_t Value) {
  auto* fdc = static_cast<tFDC_WD279X*>(FDC.get());
  switch (Offset) {
    case 0: case 1: case 2:
      if (tTimer_i8254_Channel* ch = Timer->GetChannel(Offset)) ch->WriteCount(Value, Now());
      return;
    case 3: Timer->WriteControl(Value, Now()); return;
    case 24: fdc->WriteCommand(Value); return;
    case 25: fdc->WriteTrackReg(Value); return;
    case 26: fdc->WriteSectorReg(Value); return;
    case 27: fdc->WriteData(Value); return;
    case 32: case 33: return;
    case 40: PIC->WriteCommand(Value); return;
    case 41: PIC->WriteData(Value); return;
    case 50:
      // Bit 3 of the control port switches the sound channel's output; the cycle count tells the
      // channel when.
      if (tTimer_i8254_Channel* ch = Timer->GetChannel(0)) ch->SetOutputEnable(Value & 8, Now());
      ControlPort = Value;
      return;
    case 51: {
      if (Value & 0x80) return;
      // Sets or clears a single bit of port 50: 0x07 means bit 3 to 1, which turns the sound on.
      // It goes through DeviceWrite so that the effects of a full write follow.
      uint8_t bit = uint8_t(1 << ((Value >> 1) & 7));
      uint8_t v = DeviceRead(50, Address);
      DeviceWrite(50, Address, (Value & 1) ? uint8_t(v | bit) : uint8_t(v & ~bit));
      return;
    }
    case 57: fdc->WriteSystem(Value); return;
    case 58: WriteVideoRegister(Value); return;
    // The same single-bit form for the video register, but only bits 4 and 5 can be changed: 9
    // sets 0x10 and 8 clears it. Other codes do nothing.
    case 59: {
      uint8_t v = DeviceRead(58, Address);
      switch (Value & 0x0F) {
        case 8: v &= uint8_t(~0x10); break;
        case 9: v |= 0x10; break;
        case 10: v &= uint8_t(~0x20); break;
        case 11: v |= 0x20; break;
        default: return;
      }
      DeviceWrite(58, Address, v);
      return;
    }
    default: RAM[Address] = Value; return;
  }
}

void tMemory_Korvet64Kb::WriteVideoRegister(uint8_t Value) {
  SetScreenDirty(true);
  // Bit 3 switches between 64 and 32 columns, which changes every row on every page. The test must
  // come before the register takes its new value.
  if ((Value ^ VideoRegister) & 8)
    for (auto& r : TextRowRedraw) r = 0x0F;
  VideoRegister = Value;
  // Bits 4 and 5 rule the inverse attribute of later text writes: 1 forces it on, 2 forces it off,
  // 3 takes it from the cell last read, and 0 leaves things as they were.
  switch ((Value >> 4) & 3) {
    case 1: AttrLatch = 0x80; AttrLatchEnabled = false; break;
    case 2: AttrLatch = 0; AttrLatchEnabled = false; break;
    case 3: AttrLatchEnabled = true; break;
    default: break;
  }
  // Bits 6 and 7 choose the page the processor reaches through the graphics window, separately
  // from bits 0 and 1, which choose the page shown.
  WindowPage = SingleGraphicsPage ? 0 : uint8_t((Value >> 6) & 3);
}

// Clears the RAM, including the copy of the ROM that LoadROM put there, but keeps ROMImage and
// CharGen, so ROM pages still read their image afterwards.
void tMemory_Korvet64Kb::Reset(bool ASingleGraphicsPage) {
  IsPC = false;
  SetScreenDirty(true);
  SingleGraphicsPage = ASingleGraphicsPage;
  MapIndex = VideoRegister = ColourRegister = ControlPort = 0;
  std::memset(RAM, 0, size_t(RAMSize));
  std::memset(TextScreen, 0, sizeof TextScreen);
  SetMemoryMap(0);
  WriteColour = WriteColourHigh = ReadColour = ReadColourHigh = 0;
  std::memcpy(PaletteRegisters, InitialPalette, 16);
  for (auto& page : GraphicsPages) page->SetSize(PageWidth, PageHeight, true, 0);
  WindowPage = 0;
  RebuildPageColours();
  for (auto& r : PageRedraw) r = 1;
  std::memset(TextRowRedraw, 0, sizeof TextRowRedraw);
  AttrLatch = 0;
  AttrLatchEnabled = false;
  Status = 2;
  ColourMode = false;
  if (Timer) Timer->Reset();
  if (PIC) PIC->Reset();
  GuestMouseActive = false;
}

void tMemory_Korvet64Kb::SetHalftone(bool Value) {
  Halftone = Value;
  SetScreenDirty(true);
  // The grey or coloured palette is computed when a page is shown, so each page must be made to
  // compute it again.
  for (auto& r : PageRedraw) r = 1;
}

void tMemory_Korvet64Kb::LoadCharGen() {
  tBuiltInImage img = GetBuiltInImage(IMG_CHARGEN);
  std::memset(CharGen, 0, sizeof CharGen);
  // A short image leaves the remaining glyphs blank and a long one is cut to the table's size.
  if (img.Data) std::memcpy(CharGen, img.Data, img.Size < sizeof CharGen ? img.Size : sizeof CharGen);
  SetScreenDirty(true);
}

void tMemory_Korvet64Kb::LoadROM(uint8_t AMachineType, bool UseROMFile) {
  MachineType = AMachineType > 10 ? 0 : AMachineType;
  ROMLoaded = ExtROMLoaded = false;
  std::vector<uint8_t> source;
  uint32_t place = 0;
  // Bytes that would fall beyond the end of the model's RAM are dropped, so an address above a
  // small RAM copies nothing.
  auto copyToRAM = [&](const std::vector<uint8_t>& Bytes, uint32_t At) {
    if (At >= uint32_t(RAMSize)) return;
    size_t n = std::min(Bytes.size(), size_t(uint32_t(RAMSize) - At));
    if (n) std::memcpy(RAM + At, Bytes.data(), n);
  };
  const std::string roms = ProgramFolder + "ROMS/";
  switch (MachineType) {
    case 0: case 1: case 2: {
      tBuiltInImage img = GetBuiltInImage(MachineType);
      uint32_t size = std::min(img.Size, MaxROMSize);
      if (img.Data) source.assign(img.Data, img.Data + size);
      ROMLoaded = true;
      break;
    }
    case 5: case 6: case 8: case 9: case 10: {
      std::string name;
      if (UseROMFile && Owner) Owner->GetROMName(name);
      // Leaving the switch early keeps source empty, which empties ROMImage below and leaves
      // ROMLoaded false.
      if (name.empty()) break;
      int64_t romSize = GetFileSizeByName(roms + name + ".rom");
      if (romSize < 1 || romSize > 131072) break;
      ROMLoaded = true;
      int64_t extSize = GetFileSizeByName(roms + name + ".ext");
      ExtROMLoaded = extSize >= 1 && extSize <= 65536;
      if (ExtROMLoaded) {
        std::vector<uint8_t> ext;
        if (host::ReadWholeFile(roms + name + ".ext", ext, 65536)) copyToRAM(ext, 0xC0000);
        else ExtROMLoaded = false;
      }
      // The size was already found acceptable, so a failed read here is raised as an error and not
      // treated as a missing ROM.
      if (!host::ReadWholeFile(roms + name + ".rom", source, 131072))
        throw std::runtime_error("cannot read " + roms + name + ".rom");
      // The image ends at the top of the first megabyte, where the x86 reset address 0xFFFF0 lies:
      // 8 KB go to 0xFE000.
      place = uint32_t(0x100000 - source.size());
      break;
    }
    case 7: {
      std::vector<uint8_t> ext, rom;
      // A missing file is no error here; the machine is then left without a ROM image.
      if (!host::ReadWholeFile(roms + "poisk1.ext", ext, 65536)) break;
      copyToRAM(ext, 0xC0000);
      if (!host::ReadWholeFile(roms + "poisk1.rom", rom, 131072) || rom.empty()) break;
      source = std::move(rom);
      place = uint32_t(0x100000 - source.size());
      break;
    }
    default: break;
  }
  ROMImage = std::move(source);
  copyToRAM(ROMImage, place);
  // Replacing ROMImage freed the buffer the read shortcuts pointed into, so they are rebuilt even
  // though the map stays the same.
  SelectMap(MapIndex);
  SetScreenDirty(true);
}

// Screen ------------------------------------------------------------------------------------

void tMemory_Korvet64Kb::RenderTextRow(uint8_t Page, uint8_t Row) {
  // Text lives in the top bit of each 4-bit pixel, so drawing a row leaves the graphics colours
  // beneath it untouched.
  Page &= 3;
  Row &= 15;
  // A font is 256 characters of 16 bytes, 4096 in all; bit 2 picks the second one.
  const uint8_t* font = CharGen + ((VideoRegister & 4) ? 4096 : 0);
  bool wide = VideoRegister & 8;
  for (int cell = 0; cell < 64; cell++) {
    // With 32 columns only the even cells are used, each drawn 16 pixels wide over the place of
    // its odd neighbour.
    if (wide && (cell & 1)) continue;
    int c = Row * 64 + cell;
    uint8_t attr = TextScreen[2 * c], ch = TextScreen[2 * c + 1];
    int x = cell * 8;
    for (int j = 0; j < 16; j++) {
      uint8_t g = font[ch * 16 + j];
      if (attr & 0x80) g = uint8_t(~g);
      uint8_t* row = PageRows[Page][Row * 16 + j];
      for (int k = 0; k < 8; k++) {
        bool on = g & (0x80 >> k);
        for (int w = 0; w < (wide ? 2 : 1); w++) {
          // In wide mode cell 2 with k = 3 and w = 1 gives pixel 23, the low half of byte 11.
          int px = x + (wide ? 2 * k + w : k);
          uint8_t& b = row[px >> 1];
          uint8_t bit = (px & 1) ? 0x08 : 0x80;
          // Clearing matters as much as setting, for it wipes the character that stood here
          // before.
          b = on ? uint8_t(b | bit) : uint8_t(b & ~bit);
        }
      }
    }
  }
  SetScreenDirty(true);
}

// The result belongs to the model and is painted over by the next call.
tPlxBitmap* tMemory_Korvet64Kb::GetScreenBitmap() {
  int p = SingleGraphicsPage ? 0 : (VideoRegister & 3);
  uint8_t bit = uint8_t(1 << p);
  // Only the page on show is brought up to date. The others keep their redraw bits until they are
  // displayed, so text changes cost nothing for hidden pages.
  for (uint8_t r = 0; r < 16; r++)
    if (TextRowRedraw[r] & bit) {
      RenderTextRow(uint8_t(p), r);
      TextRowRedraw[r] &= uint8_t(~bit);
    }
  tPlxGDI4Bitmap* page = GraphicsPages[p].get();
  if (PageRedraw[p]) {
    for (uint8_t i = 0; i < 16; i++) {
      uint32_t c = PageColours[i];
      uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      if (Halftone) {
        // The weights add up to 256, so white stays 255 after the shift.
        uint32_t l = (77 * r + 150 * g + 29 * b) >> 8;
        page->SetPaletteColor(i, int32_t(l << 16 | l << 8 | l));
      } else {
        page->SetPaletteColor(i, int32_t(r << 16 | g << 8 | b));
      }
    }
    PageRedraw[p] = 0;
  }
  if (!Screen) Screen = std::make_unique<tPlxGDI32Bitmap>(this);
  Screen->SetSize(PageWidth, PageHeight, false, 0);
  // Both nibbles of a byte at once: 256 entries of two pixels.
  uint64_t pair[256];
  for (int v = 0; v < 256; v++)
    pair[v] = uint64_t(page->ColorTable[v >> 4]) | uint64_t(page->ColorTable[v & 15]) << 32;
  for (int y = 0; y < PageHeight; y++) {
    const uint8_t* src = PageRows[p][y];
    // Screen rows are also counted from the bottom, hence the reversed index.
    uint32_t* dst = Screen->RowTable[size_t(PageHeight - 1 - y)];
    for (int x = 0; x < PageWidth / 2; x++) std::memcpy(dst + 2 * x, &pair[src[x]], 8);
  }
  Screen->Changed = true;
  return Screen.get();
}

// State record --------------------------------------------------------------------------------

bool tMemory_Korvet64Kb::SaveState(host::tStream& S) {
  // LoadState reads the fields back in exactly this order, so a change here needs the same change
  // there.
  S.WriteI32(RAMSize);
  S.Write(RAM, size_t(RAMSize));
  S.Write(PageTypes, sizeof PageTypes);
  for (auto& d : MapDescriptors)
    for (uint16_t w : d) S.WriteU16(w);
  // The length goes first, so the loader can check it before it makes room for the image.
  S.WriteI32(int32_t(ROMImage.size()));
  S.Write(ROMImage.data(), ROMImage.size());
  S.Write(PaletteRegisters, 16);
  for (uint32_t c : ColourTable) S.WriteU32(c);
  S.Write(TextScreen, sizeof TextScreen);
  for (auto& page : GraphicsPages)
    if (!page->SaveToStream(&S, {})) return false;
  S.Write(PageRedraw, 4);
  S.Write(TextRowRedraw, 16);
  for (uint32_t c : PageColours) S.WriteU32(c);
  S.Write(CharGen, sizeof CharGen);
  for (uint16_t w : {MapIndex, VideoRegister, ColourRegister, ControlPort}) S.WriteU16(w);
  if (!Timer->SaveState(S) || !PIC->SaveState(S)) return false;
  for (uint16_t w : {CurROMBase, CurRegisters, CurDevices, CurKeyboard, CurText, CurGraphics}) S.WriteU16(w);
  for (uint8_t b : {Status, AttrLatch, uint8_t(AttrLatchEnabled), WriteColour, WriteColourHigh, ReadColour,
                    ReadColourHigh, uint8_t(ColourMode), uint8_t(SingleGraphicsPage), MachineType, FrameIrq})
    S.WriteU8(b);
  // Stored ahead of the adapter's own data, because LoadVideoAdapter is given the kind to know
  // what it is about to read.
  S.WriteU8(GetVideoKind());
  if (!SaveVideoAdapter(S)) return false;
  for (bool b : {GuestMouseActive, ROMLoaded, ExtROMLoaded}) S.WriteBool(b);
  S.WriteU8(0x55);
  return true;
}

// The Korvet's RAM has one size.
bool tMemory_Korvet64Kb::LoadRAMImage(host::tStream& S, int32_t Size) {
  return Size == RAMSize && S.Read(RAM, size_t(Size));
}

bool tMemory_Korvet64Kb::LoadState(host::tStream& S) {
  // Loading works on the live machine: it starts from a reset, and a failure further down returns
  // False with the fields read so far already replaced.
  Reset(false);
  int32_t n;
  if (!S.ReadI32(n) || !LoadRAMImage(S, n)) return false;
  // The map tables are ours: the stored ones are read past and rebuilt from the map number.
  uint8_t skip[8192 + 448];
  if (!S.Read(skip, sizeof skip)) return false;
  int32_t m;
  // The length is checked before any memory is asked for.
  if (!S.ReadI32(m) || m < 0 || uint32_t(m) > StoredROMLimit) return false;
  // A stored length of 0 leaves the ROM image already loaded in place.
  if (m > 0) {
    std::vector<uint8_t> rom(static_cast<size_t>(m));
    if (!S.Read(rom.data(), rom.size())) return false;
    ROMImage = std::move(rom);
    UpdateShortcuts();  // the old image is gone; a failure below must not leave pointers into it
  }
  if (!S.Read(PaletteRegisters, 16)) return false;
  // Each register selects one of 16 colours, so a larger value marks the record as bad.
  for (uint8_t p : PaletteRegisters)
    if (p > 15) return false;
  for (uint32_t& c : ColourTable)
    if (!S.ReadU32(c)) return false;
  if (!S.Read(TextScreen, sizeof TextScreen)) return false;
  for (auto& page : GraphicsPages) {
    bool ok = page->LoadFromStream(&S, {});
    // The window arithmetic depends on the fixed page size, so a page of another size is refused
    // and a proper one put back before the row pointers are taken.
    if (!ok || page->Width != PageWidth || page->Height != PageHeight) {
      page->SetSize(PageWidth, PageHeight, true, 0);
      RebuildPageRows();
      return false;
    }
  }
  // Loading may have given the pages new pixel memory.
  RebuildPageRows();
  // The stored page colours are read only to get past them; RebuildPageColours derives them from
  // the palette and colour table just loaded.
  uint32_t stored[16];
  if (!S.Read(PageRedraw, 4) || !S.Read(TextRowRedraw, 16)) return false;
  for (uint32_t& c : stored)
    if (!S.ReadU32(c)) return false;
  RebuildPageColours();
  if (!S.Read(CharGen, sizeof CharGen)) return false;
  uint16_t words[4];
  for (uint16_t& w : words)
    if (!S.ReadU16(w)) return false;
  // Set directly and not through WriteVideoRegister, which would mark text rows and change the
  // attribute latch.
  VideoRegister = words[1];
  ColourRegister = words[2];
  ControlPort = words[3];
  SelectMap(words[0] & 31);
  // The result is held back so that the sound channel gets its speaker setting even when the load
  // failed.
  bool timerOK = Timer->LoadState(S);
  // A record may have put a new sound channel in place, which knows nothing of this machine.
  if (tTimer_i8254_SoundChannel* sound = Timer->GetSoundChannel()) sound->SetSpeakerParameter(SpeakerParameter);
  if (!timerOK || !PIC->LoadState(S)) return false;
  // These words are read past, since SelectMap has already set the same addresses from the map
  // number.
  uint16_t addresses[6];
  for (uint16_t& w : addresses)
    if (!S.ReadU16(w)) return false;
  uint8_t b[11];
  if (!S.Read(b, sizeof b)) return false;
  uint8_t machineType = b[9], frameIrq = b[10];
  // A record loads only into the machine type it was saved from. The frame interrupt is a line
  // from 0 to 7, or 255 for none.
  if (machineType != MachineType || (frameIrq > 7 && frameIrq != 255)) return false;
  Status = b[0] & 2;
  AttrLatch = b[1] & 0x80;
  AttrLatchEnabled = b[2] != 0;
  WriteColour = b[3];
  WriteColourHigh = b[4];
  ReadColour = b[5] & 7;
  ReadColourHigh = b[6] & 0x70;
  ColourMode = b[7] != 0;
  SingleGraphicsPage = b[8] != 0;
  FrameIrq = frameIrq;
  // Not part of the record, so it is derived again, after both values it depends on are in place.
  WindowPage = SingleGraphicsPage ? 0 : uint8_t((VideoRegister >> 6) & 3);
  uint8_t videoKind;
  if (!S.ReadU8(videoKind) || !LoadVideoAdapter(S, videoKind)) return false;
  uint8_t flags[3], end;
  // The closing 0x55 shows that the reader is still in step with the record at its end.
  if (!S.Read(flags, 3) || !S.ReadU8(end) || end != 0x55) return false;
  GuestMouseActive = flags[0] != 0;
  ROMLoaded = flags[1] != 0;
  ExtROMLoaded = flags[2] != 0;
  SetScreenDirty(true);
  return true;
}
