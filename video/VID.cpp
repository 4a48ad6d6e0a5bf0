// The adapter root and the cursor blink clock: memory, colour resolution, the bitmap, the
// mode description and the first two records of the state chain.
#include "video/VID.h"

#include <cmath>
#include <cstring>

#include "video/plx/PlxBitmap.h"

// Each signature opens the part of the record that its class writes, and loading stops when the
// bytes differ. Changing one makes every state saved with it unreadable.
const uint8_t tVID::StateSignature[16] = {0xBB, 0xB6, 0xDD, 0xA8, 0xD2, 0x3C, 0x43, 0x78,
                                          0x93, 0xDA, 0x9E, 0xA0, 0x40, 0xA9, 0x56, 0xA9};
const uint8_t tVID::PCStateSignature[16] = {0xFD, 0x3A, 0xCC, 0xD5, 0x75, 0x9E, 0x41, 0x62,
                                            0x85, 0x9C, 0x59, 0x23, 0xAD, 0x31, 0xB4, 0xBB};
const uint8_t tVID::PCSTDStateSignature[16] = {0xA7, 0x8B, 0xE8, 0x45, 0x8F, 0x2F, 0x4A, 0x70,
                                               0x83, 0x2E, 0x2A, 0x6E, 0x0A, 0xB1, 0xDD, 0xA8};
const uint8_t tVID::CGAStateSignature[16] = {0x83, 0x29, 0xD7, 0x5F, 0xB6, 0x62, 0x48, 0x3F,
                                             0x8A, 0x25, 0xF3, 0x02, 0x6F, 0x75, 0x20, 0x9F};
const uint8_t tVID::EGAStateSignature[16] = {0xC6, 0x2F, 0xC3, 0x72, 0xA9, 0xC4, 0x46, 0x12,
                                             0x8A, 0x01, 0x58, 0xFC, 0xE3, 0xA9, 0x5C, 0xD4};
const uint8_t tVID::VGAStateSignature[16] = {0x3B, 0x17, 0xDF, 0xA5, 0x4C, 0xC0, 0x43, 0xBA,
                                             0x86, 0x3A, 0x85, 0xA3, 0x7F, 0x52, 0x90, 0x98};
const uint8_t tVID::VGAExStateSignature[16] = {0x32, 0xF7, 0xA8, 0x02, 0x29, 0x19, 0x46, 0x20,
                                               0xBD, 0xA6, 0xD3, 0x24, 0x7A, 0x79, 0xE4, 0x37};

// tVIDModeInfo ----------------------------------------------------------------------------

namespace {

// Low byte first, whatever the host's order. Bits above 15 are dropped, which Put32 relies on when
// it passes its whole value for the lower half.
void Put16(uint8_t* P, uint32_t V) { P[0] = uint8_t(V); P[1] = uint8_t(V >> 8); }
void Put32(uint8_t* P, uint32_t V) { Put16(P, V); Put16(P + 2, V >> 16); }
uint16_t Get16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
// The upper half is widened to unsigned before the shift; as an int, 8000h << 16 would not fit.
uint32_t Get32(const uint8_t* P) { return Get16(P) | uint32_t(Get16(P + 2)) << 16; }

}  // namespace

// The offsets are the stored format and independent of the compiler's padding. A new or moved
// field changes what older records mean to Unpack.
void tVIDModeInfo::Pack(uint8_t (&B)[PackedSize]) const {
  B[0] = ModeKind;
  B[1] = IsGraphics;
  Put16(B + 2, Columns);
  Put16(B + 4, Rows);
  Put16(B + 6, Width);
  Put16(B + 8, Height);
  Put32(B + 10, BytesPerRow);
  Put32(B + 14, uint32_t(BytesPerCell));
  Put32(B + 18, LineGroupStride);
  B[22] = CharWidth;
  B[23] = CharHeight;
  B[24] = BitsPerPixel;
  B[25] = HasCursor;
  B[26] = CursorVisible;
  B[27] = CursorBlinks;
}

// The four Boolean bytes are tested before the first assignment, which is what keeps a refused
// record from altering the description. The numbers are taken as they are; AcceptsModeInfo judges
// them.
bool tVIDModeInfo::Unpack(const uint8_t (&B)[PackedSize]) {
  for (int i : {1, 25, 26, 27})
    if (B[i] > 1) return false;
  ModeKind = B[0];
  IsGraphics = B[1];
  Columns = Get16(B + 2);
  Rows = Get16(B + 4);
  Width = Get16(B + 6);
  Height = Get16(B + 8);
  BytesPerRow = Get32(B + 10);
  BytesPerCell = int32_t(Get32(B + 14));
  LineGroupStride = Get32(B + 18);
  CharWidth = B[22];
  CharHeight = B[23];
  BitsPerPixel = B[24];
  HasCursor = B[25];
  CursorVisible = B[26];
  CursorBlinks = B[27];
  return true;
}

// tVID ------------------------------------------------------------------------------------

tVID::tVID() {
  // Every index maps to colour 1 until SetPaletteEntry or a loaded state changes it.
  std::memset(PaletteMap, 1, sizeof PaletteMap);
  // The first 256 bytes of the colour table hold 04h: the first 64 entries are 04040404h.
  for (int i = 0; i < 256; i++) Colors[i] = i < 64 ? 0x04040404u : 0;
}

// In a destructor the virtual call reaches this class's FreeMemory, not an override; a derived
// class has to release its own resources itself.
tVID::~tVID() { FreeMemory(); }

// With the vector empty, MemorySize() is 0 and ReadMemory and WriteMemory refuse every address;
// the null pointer makes RenderFrame refuse as well. Reset allocates again.
void tVID::FreeMemory() {
  VideoMemory.clear();
  VideoMemory.shrink_to_fit();
  VideoData = nullptr;
}

// Sizes and zeroes the memory from the adapter's own GetMemoryLayout. The palette, the colours,
// the timing and the mode description keep their values.
void tVID::Reset() {
  uint32_t size, windowSize, windowBase;
  GetMemoryLayout(size, windowSize, windowBase);
  if (VideoMemory.size() != size) {
    VideoMemory.assign(size, 0);
    VideoMemory.shrink_to_fit();
  } else {
    std::fill(VideoMemory.begin(), VideoMemory.end(), 0);
  }
  // Taken anew each time because assign and shrink_to_fit may move the buffer. An empty vector's
  // data() need not be null, so that case is spelled out.
  VideoData = VideoMemory.empty() ? nullptr : VideoMemory.data();
  IrqPending = false;
  Dirty = true;
}

// The base adapter has no memory and no window, so it serves no address and draws nothing.
void tVID::GetMemoryLayout(uint32_t& MemorySize, uint32_t& WindowSize, uint32_t& WindowBase) {
  MemorySize = WindowSize = WindowBase = 0;
}

bool tVID::ReadMemory(uint32_t Address, uint8_t& Value) {
  uint32_t size, windowSize, windowBase;
  GetMemoryLayout(size, windowSize, windowBase);
  // Below the base the unsigned subtraction wraps, hence the separate address test. With a base of
  // B8000h, B8010h gives offset 10h. The offset is checked against the memory as well as the
  // window, since the window may be larger or the memory freed.
  const uint32_t offset = Address - windowBase;
  if (Address < windowBase || offset >= windowSize || offset >= MemorySize()) return false;
  Value = VideoMemory[offset];
  return true;
}

bool tVID::WriteMemory(uint32_t Address, uint8_t Value) {
  uint32_t size, windowSize, windowBase;
  GetMemoryLayout(size, windowSize, windowBase);
  const uint32_t offset = Address - windowBase;
  if (Address < windowBase || offset >= windowSize || offset >= MemorySize()) return false;
  VideoMemory[offset] = Value;
  // Set even when the byte already held this value.
  Dirty = true;
  return true;
}

int64_t tVID::Update(uint32_t /*Slice*/, int64_t /*Now*/) { return tVID_PC::Never; }

void tVID::SetTiming(uint32_t ACPUClock, int32_t ASyncFreq, int64_t /*Now*/) {
  CPUClock = ACPUClock;
  SyncFreq = ASyncFreq;
  Dirty = true;
}

bool tVID::GetPaletteEntry(uint8_t Index, uint8_t& Map, uint32_t& Color) {
  Map = PaletteMap[Index];
  Color = Colors[Index];
  return true;
}

bool tVID::SetPaletteEntry(uint8_t Index, uint8_t Map, uint32_t Color) {
  PaletteMap[Index] = Map;
  Colors[Index] = Color;
  Dirty = true;
  return true;
}

void tVID::SetGreyscale(bool Value) {
  // Setting the same value again must not cause a redraw.
  if (Value == Greyscale) return;
  Greyscale = Value;
  Dirty = true;
}

namespace {

// The smallest power of two at least N (1 for 0 and 1).
int32_t PowerOfTwoAbove(uint32_t N) {
  // 320 gives 512, 200 gives 256 and 512 stays 512. The callers pass 16-bit sizes, so p ends at
  // 65536 at the latest and the shift cannot overflow.
  int32_t p = 1;
  while (uint32_t(p) < N) p <<= 1;
  return p;
}

}  // namespace

// Prepares a frame without drawing a pixel: it resolves the 256 colours and sizes the bitmap.
// Drawing into the bitmap comes after this call and only makes sense when it gave true.
bool tVID::RenderFrame(std::unique_ptr<tPlxBitmap>& Bitmap, const uint8_t* /*FontLo*/,
                       const uint8_t* /*FontHi*/) {
  if (!VideoData || ModeInfo.Width == 0 || ModeInfo.Height == 0 || ModeInfo.BitsPerPixel == 0) return false;
  // The cast below depends on this: after it the bitmap is of the 32-bit kind.
  if (!Bitmap || Bitmap->Kind != tPlxBitmap::KindGDI32) Bitmap = std::make_unique<tPlxGDI32Bitmap>();
  auto& B = static_cast<tPlxGDI32Bitmap&>(*Bitmap);
  B.Changed = false;
  for (int i = 0; i < 256; i++) {
    // Two steps: the map picks an entry of the colour table. In greyscale the low luminance byte
    // is copied into all three components, so 80h becomes 808080h.
    uint32_t c = Colors[PaletteMap[i]];
    if (Greyscale) {
      const uint32_t l = uint32_t(GetLuminance(int32_t(c))) & 0xFF;
      c = l << 16 | l << 8 | l;
    }
    // Compared with the colours of the last frame, so a palette or greyscale change marks the
    // bitmap as changed even if the video memory is the same.
    if (c != ResolvedColors[i]) {
      ResolvedColors[i] = c;
      B.Changed = true;
    }
  }
  // The bitmap is usually larger than the picture: 640 x 200 gets 1024 x 256.
  const int32_t w = PowerOfTwoAbove(ModeInfo.Width), h = PowerOfTwoAbove(ModeInfo.Height);
  if (B.Width != w || B.Height != h) {
    B.SetSize(w, h, false, 0);
    B.Changed = true;
  }
  // A bitmap that could not take the size gets no picture.
  if (B.Width != w || B.Height != h || B.RowTable.size() != size_t(h)) return false;
  // Cleared only on success, so a frame that could not be prepared stays due.
  Dirty = false;
  return true;
}

bool tVID::AcceptsMemoryLength(uint32_t Length) {
  uint32_t size, windowSize, windowBase;
  GetMemoryLayout(size, windowSize, windowBase);
  return Length == size;
}

// Guards the renderers against a description from a state file. Incomplete modes pass because
// RenderFrame refuses them before anything is drawn.
bool tVID::AcceptsModeInfo(const tVIDModeInfo& M) {
  if (M.Width == 0 || M.Height == 0 || M.BitsPerPixel == 0) return true;
  const uint8_t bpp = M.BitsPerPixel;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return false;
  if (M.CharWidth != 8 || M.CharHeight != 8 || M.Columns == 0) return false;
  // Rejecting oversized pictures here also bounds the bitmap to 2048 x 1024.
  if (M.Width > MaxWidth || M.Height > MaxHeight) return false;
  // The cells (text) and 8-pixel groups (graphics) lie inside the picture.
  return uint32_t(M.Columns) * M.CharWidth <= M.Width && uint32_t(M.Rows) * M.CharHeight <= M.Height;
}

// The order of the writes is the format, and LoadState has to read in the same order. The two
// lengths come before their data so that the loader can check them first.
bool tVID::SaveState(host::tStream& S) {
  S.WriteSignature(StateSignature);
  S.WriteU8(GetKind());
  S.WriteU8(IrqLine);
  S.WriteBool(IrqPending);
  S.WriteU32(CPUClock);
  S.WriteI32(SyncFreq);
  S.WriteBool(Dirty);
  S.WriteU32(MemorySize());
  S.Write(VideoMemory.data(), VideoMemory.size());
  S.Write(PaletteMap, sizeof PaletteMap);
  for (uint32_t c : Colors) S.WriteU32(c);
  for (uint32_t c : ResolvedColors) S.WriteU32(c);
  S.WriteBool(Greyscale);
  uint8_t info[tVIDModeInfo::PackedSize];
  ModeInfo.Pack(info);
  S.WriteU32(sizeof info);
  S.Write(info, sizeof info);
  return true;
}

// Reset is virtual, so a derived adapter's registers are reset too before the first byte is read.
bool tVID::LoadState(host::tStream& S) {
  Reset();
  uint8_t kind;
  uint32_t clock, length;
  int32_t sync;
  bool irqPending, dirty, grey;
  if (!S.ReadSignature(StateSignature) || !S.ReadU8(kind) || kind != GetKind()) return false;
  if (!S.ReadU8(IrqLine) || !S.ReadStrictBool(irqPending) || !S.ReadU32(clock) || !S.ReadI32(sync) ||
      !S.ReadStrictBool(dirty) || !S.ReadU32(length))
    return false;
  IrqPending = irqPending;
  CPUClock = clock;
  SyncFreq = sync;
  Dirty = dirty;
  // The memory is the adapter's own size: a record of another size is not this adapter's.
  if (!AcceptsMemoryLength(length) || length > S.Remaining()) return false;
  // Needed only when an override of AcceptsMemoryLength takes a length other than the one Reset
  // allocated. The length was checked against the remaining stream first, so a damaged record
  // cannot cause a huge allocation.
  if (VideoMemory.size() != length) VideoMemory.assign(length, 0);
  if (!S.Read(VideoMemory.data(), length)) return false;
  VideoData = VideoMemory.empty() ? nullptr : VideoMemory.data();
  if (!S.Read(PaletteMap, sizeof PaletteMap)) return false;
  for (uint32_t& c : Colors)
    if (!S.ReadU32(c)) return false;
  for (uint32_t& c : ResolvedColors)
    if (!S.ReadU32(c)) return false;
  uint32_t infoLength;
  if (!S.ReadStrictBool(grey) || !S.ReadU32(infoLength) || infoLength > tVIDModeInfo::PackedSize) return false;
  Greyscale = grey;
  // A shorter description overwrites only the start of the present one.
  uint8_t info[tVIDModeInfo::PackedSize];
  // Starts from the present description, so a record of 22 bytes keeps the current cell size,
  // depth and cursor flags in bytes 22 to 27. The result goes into a separate object and replaces
  // ModeInfo only after both checks.
  ModeInfo.Pack(info);
  tVIDModeInfo loaded;
  if (!S.Read(info, infoLength) || !loaded.Unpack(info) || !AcceptsModeInfo(loaded)) return false;
  ModeInfo = loaded;
  return true;
}

// tVID_PC ---------------------------------------------------------------------------------

tVID_PC::tVID_PC() = default;

// With NextToggle at -1 the first Update flips the phase to 1, so a blinking cursor starts out
// drawn.
void tVID_PC::Reset() {
  tVID::Reset();
  NextToggle = -1;
  BlinkPhase = 0;
}

void tVID_PC::SetTiming(uint32_t ACPUClock, int32_t ASyncFreq, int64_t Now) {
  tVID::SetTiming(ACPUClock, ASyncFreq, Now);
  // The pending time was worked out with the old clock, so it is dropped and the next Update makes
  // a new one.
  NextToggle = -1;
}

int64_t tVID_PC::Update(uint32_t Slice, int64_t Now) {
  // Flips the phase once however late the call comes; missed toggles are not caught up, and the
  // next interval counts from Now.
  if (Now >= NextToggle) return ScheduleBlink(Slice, uint8_t(BlinkPhase ^ 1), Now);
  return NextToggle;
}

int64_t tVID_PC::ScheduleBlink(uint32_t /*Slice*/, uint8_t Phase, int64_t Now) {
  // No visible cursor holds the phase at 0 and a steady one holds it at 1; only a blinking cursor
  // takes the requested phase. The next time is computed in all three cases, so a later change of
  // the cursor's mode is picked up by a following Update.
  if (!ModeInfo.HasCursor || !ModeInfo.CursorVisible) {
    BlinkPhase = 0;
  } else if (!ModeInfo.CursorBlinks) {
    BlinkPhase = 1;
  } else {
    if (Phase != BlinkPhase) Dirty = true;
    BlinkPhase = Phase;
  }
  // The times come from state files too: a time that is not a number, negative, or too long
  // to count in cycles means the cursor never toggles again.
  const double d = double(CPUClock) * double(BlinkPhase == 1 ? CursorOnTime : CursorOffTime);
  // Written as a negation because comparisons with NaN are false. The limit lies below 2^63, about
  // 9.22e18, so the rounding fits an int64_t.
  if (!(d >= 0) || d >= 9.0e18) {
    NextToggle = Never;
  } else {
    const int64_t cycles = std::llrint(d);  // the default rounding: nearest, halves to even
    // Compares by subtraction because Now + cycles could overflow; cycles is not negative here, so
    // Never - cycles cannot. A clock of 4772727 and 0.25 s give 1193181.75, rounded to 1193182
    // cycles.
    NextToggle = Now > Never - cycles ? Never : Now + cycles;
  }
  return NextToggle;
}

namespace {

// Copies the bits instead of converting, so a time comes back exactly as it was saved.
uint32_t FloatBits(float F) {
  uint32_t u;
  std::memcpy(&u, &F, 4);
  return u;
}

float BitsFloat(uint32_t U) {
  float f;
  std::memcpy(&f, &U, 4);
  return f;
}

}  // namespace

// The base part must come first, as LoadState reads it first. NextToggle is not stored.
bool tVID_PC::SaveState(host::tStream& S) {
  if (!tVID::SaveState(S)) return false;
  S.WriteSignature(PCStateSignature);
  S.WriteU32(FloatBits(CursorOnTime));
  S.WriteU32(FloatBits(CursorOffTime));
  S.WriteU8(BlinkPhase);
  return true;
}

bool tVID_PC::LoadState(host::tStream& S) {
  if (!tVID::LoadState(S)) return false;
  uint32_t on, off;
  if (!S.ReadSignature(PCStateSignature) || !S.ReadU32(on) || !S.ReadU32(off) || !S.ReadU8(BlinkPhase))
    return false;
  CursorOnTime = BitsFloat(on);
  CursorOffTime = BitsFloat(off);
  // The record holds no toggle time, so the next Update flips the loaded phase at once and
  // schedules from there.
  NextToggle = -1;
  return true;
}
