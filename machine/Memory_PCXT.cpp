// The PC model: its memory and page kinds, the memory settings, the screen, the clocks, the
// processor attachment and what a run asks of it. The ports are in Memory_PCXT_Ports.cpp, the
// state record in Memory_PCXT_State.cpp, power-on and the BIOS image in PCBios.cpp.
#include "machine/Memory_PCXT.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/LowWindow.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"
#include "machine/PCBios.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/VID_BIOS.h"
#include "video/VID_CGA.h"
#include "video/VID_EGA.h"
#include "video/VID_VGA.h"
#include "video/VID_VGAEx.h"
#include "video/plx/PlxBitmap.h"

namespace {

// One attribute byte for each KB of the largest RAM, plus 16 spare entries behind its end.
constexpr size_t PageBlockSize = tMemory_PCXT::MaxRAMSize / 1024 + 16;
constexpr uint32_t TimerInputClock = 1190000;

// The adapter kind a video kind setting makes: 1 CGA, 2 EGA, 3 VGA, 4 VGAEx, any other the CGA.
uint8_t AdapterKind(uint8_t Kind) { return Kind >= 1 && Kind <= 4 ? Kind : 1; }

std::unique_ptr<tVID_PC_STD> NewAdapter(uint8_t Kind) {
  switch (AdapterKind(Kind)) {
    case 2: return std::make_unique<tVID_EGA>();
    case 3: return std::make_unique<tVID_VGA>();
    case 4: return std::make_unique<tVID_VGAEx>();
    default: return std::make_unique<tVID_CGA>();
  }
}

}  // namespace

tMemory_PCXT::tMemory_PCXT(tComputer_I8080_Korvet* AOwner) : tMemory_Korvet64Kb(AOwner) {
  RAMBlock = static_cast<uint8_t*>(host::LowAlloc(MaxRAMSize));
  PageBlock = static_cast<uint8_t*>(host::LowAlloc(PageBlockSize));
  // The destructor does not run for an object whose constructor throws, so both blocks are given
  // back here.
  if (!RAMBlock || !PageBlock) {
    host::LowFree(RAMBlock, MaxRAMSize);
    host::LowFree(PageBlock, PageBlockSize);
    throw std::runtime_error("the low window has no room for the PC's memory");
  }
  RAM = RAMBlock;
  PageAttributes = PageBlock;
  // The smallest extended memory, so that RAM and its size setting agree from the start.
  XMSSize = 1;
  RAMSize = int32_t(BaseRAMSize + XMSSize * MB);
  ROMFont8x8 = RAM + pcbios::StoredFont;
  IsPC = true;
  SlavePIC = std::make_unique<tPIC_i8259A>();
  IsATClass = true;
  KBD = std::make_unique<tKBD_I8042>();
  KeyboardIrq = 1;
  if (Owner && Owner->Keyboard) Owner->Keyboard->IrqLine = KeyboardIrq;
  FrameIrq = 255;
  Adapter = NewAdapter(1);
  // A plain alias of the adapter that Adapter owns. The processor record gets a copy of it, so
  // both must follow whenever the adapter is replaced.
  VideoAdapter = Adapter.get();
  auto screen = std::make_unique<tPlxGDI32Bitmap>(this);
  screen->SetSize(640, 200, true, 0);
  ScreenBitmap = std::move(screen);

  // Channel 0 ticks the clock on line 0, channel 1 is the refresh, channel 2 the speaker.
  SpeakerParameter = 0;
  // The channels are replaced before the loop, so that the clock and line settings land on the new
  // ones.
  Timer->SetChannel(0, new tTimer_i8254_Channel());
  Timer->SetChannel(2, new tTimer_i8254_SoundChannel());
  for (int i = 0; i < 3; i++) {
    Timer->Channels[i]->TimerClock = TimerInputClock;
    Timer->Channels[i]->IrqLine = i == 0 ? 0 : 255;
  }
  Timer->Reset();

  FDC = std::make_unique<tFDC_POISK>();
  FDC->GetDrive(2)->HardDisk = true;
  FDC->GetDrive(3)->HardDisk = true;
  StoredROMLimit = 131072;
  InitMemoryMaps();
  // The reset comes last because it uses the second interrupt controller and the keyboard
  // controller without a null test, and sizes the XMS table from XMSSize.
  Reset(true);
}

tMemory_PCXT::~tMemory_PCXT() {
  // The core's record outlives the model; it must not keep pointing into what goes here.
  if (Owner && Owner->CPU) {
    tCPURecord* cpu = Owner->CPU;
    // Each pointer is compared first, so a core that has since been attached to another model
    // keeps that model's memory and adapter.
    if (cpu->RAM == RAM) {
      cpu->RAM = nullptr;
      cpu->RAMSize = 0;
    }
    if (cpu->PageKinds == PageAttributes) cpu->PageKinds = nullptr;
    if (cpu->VideoAdapter == VideoAdapter) cpu->VideoAdapter = nullptr;
  }
  VideoAdapter = nullptr;
  Adapter.reset();
  // Cleared before the blocks are freed, so the base destructors, which run after this one, do not
  // find the freed memory through RAM.
  RAM = nullptr;
  RAMSize = 0;
  host::LowFree(RAMBlock, MaxRAMSize);
  host::LowFree(PageBlock, PageBlockSize);
}

uint8_t tMemory_PCXT::CPUKind() const { return Owner ? Owner->CPUType : 0; }

bool tMemory_PCXT::HasCoprocessor(uint8_t Kind) {
  return Kind == CPUKIND_I8086_286 || Kind == CPUKIND_I8086_386 || (Kind >= CPUKIND_X86_286 && Kind <= CPUKIND_X86_P5);
}

// The range tests here and in HasCoprocessor rely on the numeric order of the CPUKIND constants: a
// kind inserted inside a range is accepted by both without further change.
bool tMemory_PCXT::IsX86Kind(uint8_t Kind) {
  return (Kind >= CPUKIND_I8086_8086 && Kind <= CPUKIND_I8086_386) || Kind == CPUKIND_X86_8086 ||
         (Kind >= CPUKIND_X86_286 && Kind <= CPUKIND_X86_P5);
}

// A core counts as attached only while its RAM pointer is this model's, which AttachCPU sets up.
// Otherwise the result is null and callers must test for it.
tCPURecord* tMemory_PCXT::AttachedCPU() const {
  return Owner && Owner->CPU && Owner->CPU->RAM == RAM ? Owner->CPU : nullptr;
}

tX86CPURecord* tMemory_PCXT::AttachedX86() const {
  tCPURecord* cpu = AttachedCPU();
  // The cast is unchecked, so the kind test alone decides that the record may be read as an x86
  // one.
  return cpu && IsX86Kind(CPUKind()) ? static_cast<tX86CPURecord*>(cpu) : nullptr;
}

tKBD_I8042& tMemory_PCXT::Controller() {
  // The keyboard pointer is refreshed on each call, so the controller follows the owner's present
  // keyboard, or has none without an owner.
  KBD->Keyboard = Owner ? Owner->Keyboard : nullptr;
  return *KBD;
}

void tMemory_PCXT::Reset(bool ASingleGraphicsPage) {
  XMSEnabled = false;
  tMemory_Korvet64Kb::Reset(ASingleGraphicsPage);
  IsPC = true;
  if (Adapter) Adapter->Reset();
  SlavePIC->Reset();
  KBD->Reset();
  // Without a video BIOS object VideoService answers false until another one is put in place.
  VideoBIOS.reset();
  ResetEMS();
  ResetXMS();
  ResetMouse();
  // HMA and mouse support fall back to off, while the EMS and XMS sizes survive. TakeSettings must
  // therefore come after a reset, not before it.
  SetHMASupport(false);
  MouseSupport = false;
  SetScreenDirty(true);
  PortShadow[0x64] = 0;
}

void tMemory_PCXT::ResetEMS() {
  // All expanded memory is emptied and sized afresh from EMSSize. With 16 KB pages, a size of 2 MB
  // leaves 2048 / 16 = 128 free pages.
  EMSStore.assign(size_t(EMSSize) * MB, 0);
  for (int n = 0; n < 4; n++) {
    // A negative page marks a window with nothing mapped; EMSByte then shows the RAM beneath it.
    EMSWindowPage[n] = -1;
    EMSMap[n] = EMSSavedMap[n] = tEMSMapping{};
  }
  for (auto& list : EMSHandlePages) list.clear();
  EMSFreeHandles = EMSHandleCount;
  EMSFreePages = uint16_t(EMSStore.size() / EMSPageSize);
  std::memset(EMSPageBitmap, 0, sizeof EMSPageBitmap);
  std::memset(EMSHandleNames, 0, sizeof EMSHandleNames);
}

void tMemory_PCXT::ResetXMS() {
  XMSFreeHandles = XMSHandleCount;
  std::memset(XMSHandleUsed, 0, sizeof XMSHandleUsed);
  // One owner entry for each KB of extended memory, so 2 MB makes 2048 entries. The free count is
  // taken only once the table has its new size.
  XMSOwner.assign(size_t(XMSSize) * 1024, 0);
  CountXMSFree();
  HMAOwner = 0;
}

void tMemory_PCXT::ResetMouse() {
  MouseEventMask = MouseEvents = 0;
  MouseButtons = 0;
  MouseMickeys = {16, 16};
  MouseScale = {1, 1};
  MouseLimits = {0, 0, 0xFFFF, 0xFFFF};
  MouseAutoScale = MouseAutoLimits = true;
  for (int b = 0; b < 3; b++) {
    MousePressPos[b] = MouseReleasePos[b] = tPoint{};
    MousePressCount[b] = MouseReleaseCount[b] = 0;
  }
  MouseLastReadPos = MousePos = tPoint{};
}

// Memory -------------------------------------------------------------------------------------

uint8_t* tMemory_PCXT::EMSByte(uint32_t Address) {
  // Address bits 14 and 15 give the window, so the frame has to start on a 64 KB boundary. D4123h
  // gives window 1, offset 123h; with page 5 mapped there, the byte is at 5 * 16384 + 291 = 82211
  // in the store.
  uint32_t window = (Address >> 14) & 3, offset = Address & (EMSPageSize - 1);
  int32_t page = EMSWindowPage[window];
  if (page < 0) {
    uint32_t a = EMSFrame + window * EMSPageSize + offset;
    return a < uint32_t(RAMSize) ? RAM + a : nullptr;
  }
  size_t at = size_t(page) * EMSPageSize + offset;
  // A page beyond the store gives null, which ReadByte turns into FFh and WriteByte into a dropped
  // write.
  return at < EMSStore.size() ? EMSStore.data() + at : nullptr;
}

uint8_t tMemory_PCXT::ReadByte(uint32_t Address) {
  uint32_t page = Address >> 10;
  // This test must precede the table lookup, as the page number comes straight from the guest's
  // address: A0000h is page 640.
  if (page >= PageAttributeCount()) return 0xFF;
  switch (PageAttributes[page] & PAGE_KIND_MASK) {
    case PAGE_RAM:
    // The table has spare entries behind the end of RAM, so the page kind alone does not prove
    // that the address lies inside it.
    case PAGE_ROM: return Address < uint32_t(RAMSize) ? RAM[Address] : 0xFF;
    case PAGE_VIDEO: {
      uint8_t v = 0xFF;
      return Adapter && Adapter->ReadMemory(Address, v) ? v : 0xFF;
    }
    case PAGE_EMS: {
      const uint8_t* p = EMSByte(Address);
      return p ? *p : 0xFF;
    }
    default: return 0xFF;
  }
}

void tMemory_PCXT::WriteByte(uint32_t Address, uint8_t Value) {
  uint32_t page = Address >> 10;
  if (page >= PageAttributeCount()) return;
  switch (PageAttributes[page] & PAGE_KIND_MASK) {
    case PAGE_RAM:
      if (Address < uint32_t(RAMSize)) RAM[Address] = Value;
      return;
    case PAGE_VIDEO:
      if (Adapter) Adapter->WriteMemory(Address, Value);
      return;
    case PAGE_EMS:
      if (uint8_t* p = EMSByte(Address)) *p = Value;
      return;
    default: return;  // ROM, and kinds that mean nothing
  }
}

void tMemory_PCXT::InitMemoryMaps() {
  // The PC has no Korvet-style maps.
  std::memset(PageTypes, 0, sizeof PageTypes);
  for (auto& d : MapDescriptors)
    for (uint16_t& w : d) w = 0xFFFF;
  // The current map is selected again because its tables were just rewritten; the mask keeps the
  // index within the 32 maps.
  SelectMap(MapIndex & 31);
}

// All maps are alike here, so map 0 is selected whatever value is given.
void tMemory_PCXT::SetMemoryMap(uint8_t /*Value*/) { tMemory_Korvet64Kb::SetMemoryMap(0); }

void tMemory_PCXT::UpdateShortcuts() {
  // No page is offered for direct access, only the addresses of the controller's request and mask
  // bytes. They point into the present PIC object, so replacing it calls for another update.
  Shortcuts.Clear();
  if (PIC) {
    Shortcuts.Requests = &PIC->IRR;
    Shortcuts.Mask = &PIC->IMR;
  }
}

void tMemory_PCXT::AttachCPU(tCPURecord* CPU) {
  if (!CPU) return;
  // The marks of translated code belong to a core that starts afresh.
  for (uint32_t i = 0, n = PageAttributeCount(); i < n; i++) PageAttributes[i] &= PAGE_KIND_MASK;
  // The core gets plain pointers into this model and owns none of them; the destructor takes them
  // back.
  CPU->PageKinds = PageAttributes;
  CPU->RAMSize = RAMSize;
  CPU->RAM = RAM;
  CPU->VideoAdapter = VideoAdapter;
}

// Settings -----------------------------------------------------------------------------------

void tMemory_PCXT::SetEMSSize(uint8_t MBytes) {
  // An unchanged size returns early, which keeps the guest's handles, mappings and data.
  if (MBytes == EMSSize) return;
  EMSSize = MBytes > MaxEMSSize ? MaxEMSSize : MBytes;
  // The run's start resets the model before it applies the settings: a store of another size
  // starts empty, with all its pages free, or the first run after the change had none.
  ResetEMS();
  // The menu changes the size while a guest runs: its windows now show the RAM beneath, and
  // code translated from the pages they showed must go.
  for (int w = 0; w < 4; w++) InvalidateEMSWindow(w);
}

void tMemory_PCXT::SetXMSSize(uint8_t MBytes) {
  if (MBytes == XMSSize) return;
  if (MBytes < 1) MBytes = 1;
  if (MBytes > MaxXMSSize) MBytes = MaxXMSSize;
  const uint32_t oldSize = uint32_t(RAMSize), newSize = BaseRAMSize + MBytes * MB;
  // Both old values are taken before RAMSize changes, as the page count follows it.
  const uint32_t oldPages = PageAttributeCount();
  // Growing clears the added part, so nothing left from an earlier, larger size shows through.
  if (newSize > oldSize) std::memset(RAM + oldSize, 0, newSize - oldSize);
  RAMSize = int32_t(newSize);
  XMSSize = MBytes;
  // New pages are RAM, the spare entries behind the old end included.
  const uint32_t newPages = PageAttributeCount(), from = oldPages - 16;
  // Going from 1 MB to 2 MB adds 1024 pages, and with the 16 old spare entries 1040 are filled.
  // When the size shrinks, nothing is written.
  if (newPages > from) std::memset(PageAttributes + from, PAGE_RAM, newPages - from);
  // As with the expanded memory: all of the new size is free.
  ResetXMS();
  ROMFont8x8 = RAM + pcbios::StoredFont;
  XMSEnabled = false;
  // An attached core holds its own copy of the size, which would otherwise keep the old limit.
  if (tCPURecord* cpu = AttachedCPU()) cpu->RAMSize = RAMSize;
}

void tMemory_PCXT::SetHMASupport(bool Value) {
  HMASupport = Value;
  XMSEnabled = false;
}

void tMemory_PCXT::TakeSettings(const tFlags& F) {
  SetEMSSize(F.EMMSize);
  SetXMSSize(F.RAMSize);
  SetHMASupport(F.HMASupport);
  MouseSupport = F.MouseSupport;
}

// The sizes go back as they were clamped, so a request above a maximum returns as that maximum.
void tMemory_PCXT::GiveSettings(tFlags& F) {
  F.EMMSize = EMSSize;
  F.RAMSize = XMSSize;
  F.HMASupport = HMASupport;
  F.MouseSupport = MouseSupport;
}

// Machine type, clock, video -----------------------------------------------------------------

bool tMemory_PCXT::FitsMachineType(uint8_t Type) {
  return Type == 5 || Type == 6 || Type == 8 || Type == 9 || Type == 10;
}

void tMemory_PCXT::SelectedFor(uint8_t Type) {
  // Type 5 is the only PC type outside the AT class, and PollKeyboard then declines the keyboard.
  // A type of another model leaves the flag as it was.
  if (FitsMachineType(Type)) IsATClass = Type != 5;
}

int64_t tMemory_PCXT::GetCPUClock() {
  switch (CPUKind()) {
    case CPUKIND_I8080: case CPUKIND_Z80: return 2500000;
    case CPUKIND_I8086_8086: case CPUKIND_X86_8086: return 4770000;
    case CPUKIND_I8086_286: case CPUKIND_X86_286: return 8000000;
    case CPUKIND_I8086_386: case CPUKIND_X86_386: return 16000000;
    case CPUKIND_X86_486: return 33333333;
    case CPUKIND_X86_P5: return 50000000;
    // Also the rate without an owner if kind 0 is not listed above.
    default: return 1000000;
  }
}

uint8_t tMemory_PCXT::GetVideoKind() { return Adapter ? Adapter->GetKind() : 0; }

void tMemory_PCXT::SetVideoKind(uint8_t Kind) {
  // The setting is normalised before the comparison, so 7 counts as 1, the CGA. With no adapter
  // the current kind is 0, which AdapterKind never returns, so one is made.
  if (AdapterKind(Kind) == GetVideoKind()) return;
  // Kept only for the comparison below: the assignment to Adapter destroys the object it points
  // to.
  tVID_PC_STD* old = VideoAdapter;
  Adapter = NewAdapter(Kind);
  VideoAdapter = Adapter.get();
  if (Owner && Owner->CPU && Owner->CPU->VideoAdapter == old) Owner->CPU->VideoAdapter = VideoAdapter;
  SetScreenDirty(true);
}

void tMemory_PCXT::SetVideoTiming(int32_t Clock, int32_t SlicesPerSecond, int64_t Cycles, bool ResetFirst) {
  if (!Adapter) return;
  // Resetting first keeps the reset from undoing the timing that is set next.
  if (ResetFirst) Adapter->Reset();
  Adapter->SetTiming(uint32_t(Clock), SlicesPerSecond, Cycles);
}

uint8_t tMemory_PCXT::GetVideoBIOSKind() const { return VideoBIOS ? VideoBIOS->GetKind() : 0; }

bool tMemory_PCXT::VideoService(tX86CPURecord& CPU) {
  if (!VideoBIOS) return false;
  ROMFont8x8 = RAM + pcbios::RenderFont;
  // RenderFont must lie between F0000h and FFFFFh for its offset from segment F000h to fit in 16
  // bits.
  const tVIDFont lo = tVIDFont::At(0xF000, uint16_t(pcbios::RenderFont - 0xF0000));
  // Vector 1Fh sits at 4 * 1Fh = 7Ch, with the offset word first and the segment word at 7Eh, low
  // bytes first.
  const tVIDFont hi = tVIDFont::At(uint16_t(RAM[0x7E] | RAM[0x7F] << 8), uint16_t(RAM[0x7C] | RAM[0x7D] << 8));
  return VideoBIOS->Int10h(CPU, lo, hi);
}

void tMemory_PCXT::TakeDisplayChecks(bool Composite, bool Tandy) {
  // Other adapters ignore both settings, and a CGA made later by SetVideoKind needs them given
  // again.
  if (auto* cga = dynamic_cast<tVID_CGA*>(Adapter.get())) {
    cga->CompositeMode = Composite;
    cga->TandyModes = Tandy;
  }
}

bool tMemory_PCXT::PollKeyboard(tKorvetKeyboard& Keyboard) {
  if (!IsATClass) return false;
  tKBD_I8042& kbd = *KBD;
  kbd.Keyboard = &Keyboard;
  if (kbd.HasData() && kbd.IrqPending && PIC) {
    uint8_t line = kbd.IrqLine & 7;
    if (!(PIC->ISR & (1 << line))) PIC->SetRequest(line, 1);
  }
  return true;
}

void tMemory_PCXT::PollDevices(int32_t SlicesLeft, int64_t Cycles) {
  PollMouse();
  if (!Adapter) return;
  Adapter->Update(uint32_t(SlicesLeft), Cycles);
  if (Adapter->IrqPending && Adapter->IrqLine < 128) {
    // The count is raised by one rather than set, so a request still waiting is not merged with
    // this one. Clearing IrqPending then makes each event count once.
    if (PIC) PIC->SetRequest(Adapter->IrqLine, PIC->GetRequest(Adapter->IrqLine) + 1);
    Adapter->IrqPending = false;
  }
}

// Screen -------------------------------------------------------------------------------------

bool tMemory_PCXT::GetScreenDirty() { return ScreenDirty || (Adapter && Adapter->Dirty); }

tPlxBitmap* tMemory_PCXT::GetScreenBitmap() {
  // A clean screen returns the last bitmap without drawing.
  if (!GetScreenDirty() || !Adapter) return ScreenBitmap.get();
  Adapter->SetGreyscale(Halftone);
  ROMFont8x8 = RAM + pcbios::RenderFont;
  // The old size is noted first because RenderFrame may replace or resize the bitmap, and the host
  // lays out its screen again only if the size changed.
  const int32_t width = ScreenBitmap ? ScreenBitmap->Width : 0, height = ScreenBitmap ? ScreenBitmap->Height : 0;
  // The upper half of the font is wherever the guest's INT 1Fh vector points.
  uint32_t high = uint32_t(RAM[0x7E] | RAM[0x7F] << 8) * 16 + uint32_t(RAM[0x7C] | RAM[0x7D] << 8);
  // The upper half takes 128 characters of 8 bytes, 1024 in all. If they would run past the end of
  // RAM, the adapter gets null.
  const uint8_t* fontHi = high + 1024 <= uint32_t(RAMSize) ? RAM + high : nullptr;
  Adapter->RenderFrame(ScreenBitmap, ROMFont8x8, fontHi);
  ScreenDirty = false;
  Adapter->Dirty = false;
  if (ScreenBitmap && (ScreenBitmap->Width != width || ScreenBitmap->Height != height) && Owner && Owner->Host)
    Owner->Host->RelayoutScreen();
  return ScreenBitmap.get();
}

void tMemory_PCXT::GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) {
  DisplaySize = {320, 200};
  const tVIDModeInfo* m = Adapter ? &Adapter->ModeInfo : nullptr;
  // Only modes taller than wide leave the 320 by 200 default: 320 by 400 is shown as 480 by 400,
  // since 400 * 1.2 = 480. A height of 200 keeps the default even when the mode is narrower.
  if (m && m->Width < m->Height && m->Height != 200)
    DisplaySize = {int32_t(std::nearbyint(m->Height * 1.2)), m->Height};
  // Callers that need only the display size may pass null.
  if (!BitmapSize) return;
  // An adapter with no mode yet shows nothing, as one that is absent.
  *BitmapSize = m && m->Width > 0 && m->Height > 0 ? tPoint{m->Width, m->Height} : DisplaySize;
}
