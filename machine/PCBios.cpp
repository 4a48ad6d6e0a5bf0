// Power-on of the PC model and the built-in BIOS image. Without a ROM file the model runs no
// BIOS code of its own: the interrupt vectors lead to stubs that trap to the host with F1 nn,
// and the image carries only what guest software expects to find at the IBM BIOS's places
// (tables, entry points, the font, the data area) and a few small guest routines.
#include "machine/PCBios.h"

#include <cstring>
#include <initializer_list>

#include "machine/EmuKorvet.h"
#include "machine/EmuKorvetData.h"
#include "machine/Memory_PCXT.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/VID_BIOS.h"

using namespace pcbios;

namespace {

// The services the host answers through their stubs.
constexpr uint8_t ServedVectors[] = {0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x15, 0x16,
                                     0x19, 0x1A, 0x1C, 0x40, 0x42, 0x67};

// The IBM entry points and the vector each one leads to.
struct tEntryPoint {
  uint32_t Address;
  uint8_t Vector;
};
constexpr tEntryPoint EntryPoints[] = {
    {0xFE6F2, 0x19}, {0xFE739, 0x14}, {0xFE82E, 0x16}, {0xFE987, 0x09}, {0xFEC59, 0x13},
    {0xFEF57, 0x0E}, {0xFEFD2, 0x17}, {0xFF065, 0x10}, {0xFF841, 0x12}, {0xFF84D, 0x11},
    {0xFF859, 0x15}, {0xFFE6E, 0x1A}, {0xFFEA5, 0x08}, {0xFFF54, 0x05},
};

// Cylinders, heads, sectors of hard-disk types 1, 2 and 3; the images of these sizes are the
// drives' hard disks, and the CMOS reports the same types.
struct tHardDiskType {
  uint16_t Cylinders;
  uint8_t Heads;
  uint8_t Sectors;
};
constexpr tHardDiskType HardDiskTypes[3] = {{615, 6, 17}, {924, 8, 17}, {732, 16, 17}};
constexpr uint16_t Precompensation = 128;

constexpr uint8_t FloppyParameters[11] = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0x6C, 0x00, 0xF6, 0x0F, 0x08};

// The ROM keeps the font with bit 0 as the leftmost pixel (F000:2200). The copies that the
// adapter and guest programs draw from (F000:FA6E, C000:1000) are in the IBM order, bit 7
// leftmost: each is the stored font with its bit order reversed.
uint8_t StoredFontByte(size_t I) { return ReverseBits(PCFont8x8[I]); }

// Writes the guest code of the image; the 66h prefix makes a push or pop 32-bit on the
// processors whose guests may keep 32-bit values in the registers.
class tImageWriter {
public:
  tImageWriter(uint8_t* RAM, bool Prefix32) : Mem(RAM), P32(Prefix32) {}

  uint32_t Bytes(uint32_t At, std::initializer_list<uint8_t> B) {
    for (uint8_t b : B) Mem[At++] = b;
    return At;
  }
  uint32_t Text(uint32_t At, const char* T) {
    for (; *T; T++) Mem[At++] = uint8_t(*T);
    return At;
  }
  void Word(uint32_t At, uint16_t W) {
    Mem[At] = uint8_t(W);
    Mem[At + 1] = uint8_t(W >> 8);
  }
  uint32_t FarPointer(uint32_t At, uint16_t Seg, uint16_t Ofs) {
    Word(At, Ofs);
    Word(At + 2, Seg);
    return At + 4;
  }
  uint32_t FarJump(uint32_t At, uint16_t Seg, uint16_t Ofs) {
    Mem[At] = 0xEA;
    return FarPointer(At + 1, Seg, Ofs);
  }
  void Vector(uint8_t N, uint16_t Seg, uint16_t Ofs) { FarPointer(uint32_t(N) * 4, Seg, Ofs); }
  bool VectorIs(uint8_t N, uint16_t Seg, uint16_t Ofs) const {
    const uint8_t* v = Mem + uint32_t(N) * 4;
    return (v[0] | v[1] << 8) == Ofs && (v[2] | v[3] << 8) == Seg;
  }
  // A push or pop of one of AX, CX, DX, BX, SP, BP, SI, DI (Opcode 50h-5Fh).
  uint32_t Stack(uint32_t At, uint8_t Opcode) {
    if (P32) Mem[At++] = 0x66;
    Mem[At++] = Opcode;
    return At;
  }
  // Push AX, end of interrupt to the master controller, pop AX, IRET.
  uint32_t EOITail(uint32_t At) {
    At = Stack(At, 0x50);
    At = Bytes(At, {0xB0, 0x20, 0xE6, 0x20});
    At = Stack(At, 0x58);
    return Bytes(At, {0xCF});
  }

private:
  uint8_t* Mem;
  bool P32;
};

}  // namespace

void tMemory_PCXT::PowerOn(tCPURecord* CPU) {
  std::memset(PageAttributes, PAGE_RAM, PageAttributeCount());
  AttachCPU(CPU);
  tX86CPURecord* x86 = CPU && Owner && CPU == Owner->CPU && IsX86Kind(Owner->CPUType)
                           ? static_cast<tX86CPURecord*>(CPU)
                           : nullptr;
  if (x86) {
    x86->Regs.LoadRealSegment(SEG_SS, 0);
    x86->Regs.Set32(X86_ESP, 0x03FD);
    x86->Regs.Set32(X86_EFLAGS, x86->Regs.Get32(X86_EFLAGS) & ~0x200u);
  }
  if (!ROMLoaded) {
    std::memset(RAM, 0, size_t(RAMSize));
    BuildBiosImage(x86);
    if (x86) {
      x86->Regs.Set16(X86_EAX, 0x0003);
      VideoService(*x86);
    }
    // Vector base 8, 8086 mode.
    PIC->WriteCommand(0x13);
    PIC->WriteData(0x08);
    PIC->WriteData(0x09);
    // The clock tick at 18.2 Hz, the refresh, and the speaker at about 896 Hz but silent.
    Timer->WriteControl(0x36, 0);
    Timer->Channels[0]->WriteCount(0x00, 0);
    Timer->Channels[0]->WriteCount(0x00, 0);
    Timer->WriteControl(0x76, 0);
    Timer->Channels[1]->WriteCount(0x00, 0);
    Timer->Channels[1]->WriteCount(0x00, 0);
    Timer->WriteControl(0xB6, 0);
    Timer->Channels[2]->WriteCount(0x33, 0);
    Timer->Channels[2]->WriteCount(0x01, 0);
    Timer->Channels[2]->SetGate(false, 0);
    Timer->Channels[2]->SetOutputEnable(false, 0);
  }
  std::memset(PageAttributes + 640, PAGE_ROM, 1024 - 640);
  std::memset(PageAttributes + 640, PAGE_VIDEO, 768 - 640);
  if (EMSSize != 0) std::memset(PageAttributes + 832, PAGE_EMS, 896 - 832);
}

void tMemory_PCXT::BuildBiosImage(tX86CPURecord* CPU) {
  const bool at = IsATClass;
  tImageWriter w(RAM, Uses32BitPushes(CPUKind()));

  // The reset jump to F000:E05B, the BIOS date and the model byte.
  w.FarJump(ResetJump, 0xF000, 0xE05B);
  w.Text(DateText, "15/09/07");
  RAM[ModelByte] = at ? 0xFC : 0xFF;

  const char* banner = at ? "QUORVANE/AT BIOS V0.18 2007 " : "QUORVANE/XT BIOS V0.18 2007 ";
  RAM[w.Text(BannerAddress, banner)] = 0;
  RAM[w.Text(SecondBannerAddress, banner)] = 0;

  // The reset jump's target and the other IBM boot entry start the boot service.
  w.Bytes(0xFE05B, {0xCD, 0x19});
  w.Bytes(0xFE2C3, {0xCD, 0x19});

  // Fixed-disk parameter tables in the IBM layout: cylinders, heads, reduced-write-current
  // cylinder, write precompensation, ECC burst, control, three time-outs, landing zone,
  // sectors per track, a reserved byte.
  for (int t = 0; t < 3; t++) {
    const uint32_t a = HardDiskTables + uint32_t(t) * 16;
    std::memset(RAM + a, 0, 16);
    w.Word(a, HardDiskTypes[t].Cylinders);
    RAM[a + 2] = HardDiskTypes[t].Heads;
    w.Word(a + 5, Precompensation);
    w.Word(a + 12, HardDiskTypes[t].Cylinders);
    RAM[a + 14] = HardDiskTypes[t].Sectors;
  }
  std::memcpy(RAM + FloppyTable, FloppyParameters, sizeof FloppyParameters);
  for (const tEntryPoint& e : EntryPoints) w.FarJump(e.Address, StubSegment, uint16_t(e.Vector * StubSize));
  for (size_t i = 0; i < 1024; i++) RAM[RenderFont + i] = ReverseBits(StoredFontByte(i));
  RAM[0xFFF53] = 0xCF;

  // Every stub traps; the timer's returns at once until its tail is written below.
  for (int n = 0; n < 256; n++) {
    const uint32_t a = StubAddress(uint8_t(n));
    std::memset(RAM + a, 0, StubSize);
    if (n == 8) w.Bytes(a, {0xF1, 0x08, 0xCF, 0x00});
    else w.Bytes(a, {0xF1, uint8_t(n), 0xFB, 0xCA, 0x02, 0x00});  // trap, STI, RETF 2
  }

  std::memset(RAM, 0, 0x400);
  for (uint8_t n : ServedVectors) w.Vector(n, StubSegment, uint16_t(n * StubSize));
  if (MouseSupport) w.Vector(0x33, StubSegment, 0x33 * StubSize);
  w.Vector(0x1E, 0xF000, uint16_t(FloppyTable - 0xF0000));
  w.Vector(0x41, 0xF000, uint16_t(HardDiskTables - 0xF0000));
  // The interrupts nobody serves return at once.
  for (int n = 0; n < 256; n++) {
    const uint8_t v = uint8_t(n);
    if (v == 0x1E || v == 0x41 || w.VectorIs(v, StubSegment, uint16_t(n * StubSize))) continue;
    w.Vector(v, StubSegment, uint16_t(n * StubSize));
    w.Bytes(StubAddress(v), {0xCF, 0x90, 0x90, 0x90});
  }

  // The timer tick: the trap, a far call of the INT 1Ch caller, the end of interrupt.
  uint32_t a = w.Bytes(StubAddress(8), {0xF1, 0x08, 0x9A});
  a = w.FarPointer(a, StubSegment, uint16_t(INT1CCaller - StubBase));
  w.EOITail(a);

  if (at && XMSEnabled) {
    w.Bytes(XMSEntry, {0xF1, 0x7F, 0xCB});  // trap, RETF
    w.Vector(0x7F, StubSegment, 0x07E0);
  }

  // The system configuration table of INT 15h C0h.
  std::memset(RAM + ConfigTable, 0, 10);
  w.Bytes(ConfigTable, {0x08, 0x00, uint8_t(at ? 0xFC : 0xFF), uint8_t(at ? 0x01 : 0x00)});

  if (EMSSize != 0) {
    // A device header DOS programs look for behind vector 67h; its code jumps to the stub.
    w.Vector(0x67, uint16_t(EMSHeader >> 4), 0);
    w.FarJump(EMSHeader, StubSegment, 0x67 * StubSize);
    w.Text(EMSDeviceName, "EMMXXXX0");
  }

  if (MouseSupport) {
    // IRQ 7 runs the mouse routine, rebuilt for every event; until then it only ends the
    // interrupt.
    w.Vector(0x0F, uint16_t(MouseArea >> 4), 0);
    w.FarJump(MouseArea, StubSegment, uint16_t(MouseEOITail - StubBase));
    std::memset(RAM + MouseArea + 5, 0x90, MouseEOITail - MouseArea - 5);
    w.EOITail(MouseEOITail);
  }

  // The INT 1Ch caller keeps every register the guest's hook might change.
  a = INT1CCaller;
  for (uint8_t op : {0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57}) a = w.Stack(a, op);
  a = w.Bytes(a, {0x06, 0x1E, 0xCD, 0x1C, 0x1F, 0x07});
  for (uint8_t op : {0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58}) a = w.Stack(a, op);
  w.Bytes(a, {0xCB});

  for (size_t i = 0; i < PCFont8x8Size; i++) RAM[StoredFont + i] = StoredFontByte(i);

  BuildBiosDataArea();

  VideoBIOS = NewVideoBIOS(GetVideoKind());
  if (GetVideoBIOSKind() != 0)
    for (size_t i = 0; i < PCFont8x8Size; i++) RAM[VideoFont + i] = ReverseBits(StoredFontByte(i));
  // INT 43h: the whole font; INT 1Fh: its upper half, glyphs 128-255.
  w.Vector(0x43, 0xC000, uint16_t(VideoFont - 0xC0000));
  w.Vector(0x1F, 0xC000, uint16_t(VideoFont - 0xC0000 + 0x400));
  // The video BIOS's own tables, vectors, data-area fields and mode 3. It writes through the
  // bus while every page is still RAM, so its option-ROM header lands beneath the ROM kind.
  if (CPU) VideoBIOS->Init(*CPU);

  // The equipment word: diskettes, the coprocessor, the initial video mode.
  uint16_t equipment = HasCoprocessor(CPUKind()) ? 0x03 : 0x01;
  if (GetVideoBIOSKind() == 1) equipment |= 0x20;  // 80 x 25 colour
  equipment |= 0x40;                          // two diskette drives
  w.Word(BiosDataArea + 0x10, equipment);
}

void tMemory_PCXT::BuildBiosDataArea() {
  tImageWriter w(RAM, false);
  const uint32_t bda = BiosDataArea;
  std::memset(RAM + bda, 0, 0xAC);
  RAM[0x500] = 0;
  const uint16_t ports[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3BC, 0x378, 0x278, 0x278};
  for (int i = 0; i < 8; i++) w.Word(bda + uint32_t(i) * 2, ports[i]);
  w.Word(bda + 0x13, 640);
  w.Word(bda + 0x1A, 0x001E);  // the keyboard buffer's head and tail
  w.Word(bda + 0x1C, 0x001E);
  RAM[bda + 0x49] = 3;
  w.Word(bda + 0x4C, 0x4000);
  w.Word(bda + 0x60, 0x0706);
  w.Word(bda + 0x63, 0x03D4);
  if (IsATClass) {
    w.Word(bda + 0x67, 0xFFF0);
    w.Word(bda + 0x69, 0xF000);
  }
  RAM[bda + 0x75] = 2;  // hard disks
  w.Word(bda + 0x85, 8);  // character height
  RAM[bda + 0x89] = GetVideoKind() == 3 || GetVideoKind() == 4 ? 0x81 : 0x00;
}
