/*
 * Passes the window's requests on to the computer, its machine model, the drives, the port layer
 * and the screen canvas. Settings that belong to the PC model go through a cast that gives null
 * for other models; the setters then do nothing and the getters return a fixed value. The sound
 * choice and the host hooks live in a map keyed by the computer's address, so Forget has to run
 * once a computer is freed. The keyboard wrapper remembers the picture's canvas and offset and
 * hands them to the key model with its calls, while an optional watcher hears of the keys.
 */
#include "shell/MachineGlue.h"

#include <map>
#include <set>

#include <QWidget>

#include "machine/CPU_Common.h"
#include "machine/Common.h"
#include "machine/KeyboardPicture.h"
#include "machine/Memory_PCXT.h"
#include "machine/PortIO.h"
#include "machine/TIMER_I8253.h"
#include "shell/GLScreenSurface.h"
#include "shell/ScreenSurface.h"
#include "shell/DriveAccess.h"
#include "video/VID.h"

// The computer, its run loops, statistics, drives and mouse, and the PC model's memory, video
// and mouse settings are the machine's own. STAND-IN: the sound outputs do not exist yet; until
// they do, this file keeps them per computer here, and each function below is the one place
// to switch to the machine's own operation of the same name.

namespace glue {

namespace {

// What the computer asks of the window, through the hooks the window installed.
class tHooksHost : public tComputerHost {
public:
  // Either function may be empty; it is tested before the call because calling an empty
  // std::function throws.
  tHostHooks Hooks;
  void RelayoutScreen() override {
    if (Hooks.RelayoutScreen) Hooks.RelayoutScreen();
  }
  void GetCompositeChecks(bool& Composite, bool& Tandy) override {
    // Both answers are set first, so the caller gets defined values even when no hook is
    // installed.
    Composite = Tandy = false;
    if (Hooks.CompositeChecks) Hooks.CompositeChecks(Composite, Tandy);
  }
};

// The entry owns the hooks object, while the computer holds a plain pointer to it.
struct tStandIn {
  int OutputKind = 0;
  bool SpeakerAvailable = false, WaveOutAvailable = false;
  std::unique_ptr<tHooksHost> Host;
};

// Map nodes do not move when others are added, so a reference from St stays valid until Forget
// erases that entry.
std::map<const tComputer*, tStandIn>& States() {
  static std::map<const tComputer*, tStandIn> S;
  return S;
}
// Looking up a computer creates its entry with the defaults, even from a getter such as
// OutputKind. A new computer at a freed one's address would inherit the old entry without Forget.
tStandIn& St(const tComputer& C) { return States()[&C]; }

// The PC model, when the computer has one.
tMemory_PCXT* PCModel(const tComputer& C) { return dynamic_cast<tMemory_PCXT*>(C.Machine.get()); }

}  // namespace

// ---- run control

bool Running(const tComputer& C) { return C.Running; }
void Stop(tComputer& C) { C.Stop(); }
void Pause(tComputer& C) { C.Pause(); }
void Resume(tComputer& C) { C.Resume(); }
void SetRequest(tComputer& C, int Kind, bool Value) { C.SetRequest(Kind, Value); }
bool GetRequest(const tComputer& C, int Kind) { return C.GetRequest(Kind); }

void SetOnStateChange(tComputer& C, std::function<void()> Handler) {
  // The wrapper drops the computer argument. An empty handler is stored as null instead, because a
  // wrapper around it would look installed and throw when called.
  if (Handler) C.OnStateChange = [h = std::move(Handler)](tComputer*) { h(); };
  else C.OnStateChange = nullptr;
}
void SetOnDebugBreak(tComputer& C, std::function<void()> Handler) {
  if (Handler) C.OnDebugBreak = [h = std::move(Handler)](tComputer*) { h(); };
  else C.OnDebugBreak = nullptr;
}

void SetHostHooks(tComputer& C, tHostHooks Hooks) {
  tStandIn& s = St(C);
  // The object is made once and reused, so a later call swaps the hooks while the pointer held by
  // the computer stays the same.
  if (!s.Host) s.Host = std::make_unique<tHooksHost>();
  s.Host->Hooks = std::move(Hooks);
  C.Host = s.Host.get();
}

bool Synchronise(const tComputer& C) { return C.Synchronise; }
void SetSynchronise(tComputer& C, bool Value) { C.Synchronise = Value; }

void RunSync(tComputer& C, tCanvas* Canvas, uint8_t MachineType, bool SingleGraphicsPage) {
  // The fixed-speed loop hands over to the Auto loop itself when the speed setting is Auto.
  C.RunSync(Canvas ? Canvas->Plx() : nullptr, MachineType, SingleGraphicsPage);
}

// ---- statistics

int32_t CPUClock(const tComputer& C) { return C.CPUClock; }
int32_t FramesPerSecond(const tComputer& C) { return C.FramesPerSecond; }
double CachedShare(const tComputer& C) { return C.CachedShare; }
double RealModeShare(const tComputer& C) { return C.RealModeShare; }
double ProtModeShare(const tComputer& C) { return C.ProtModeShare; }
double VM86Share(const tComputer& C) { return C.VM86Share; }
// On false, Mode is left as the caller passed it.
bool GetVideoMode(const tComputer& C, tVideoMode& Mode) {
  const tVID* adapter = C.Machine ? C.Machine->VideoAdapter : nullptr;
  if (!adapter) return false;
  const tVIDModeInfo& m = adapter->ModeInfo;
  Mode.Graphics = m.IsGraphics;
  Mode.ModeKind = m.ModeKind;
  Mode.Width = m.Width;
  Mode.Height = m.Height;
  Mode.Columns = m.Columns;
  Mode.Rows = m.Rows;
  Mode.BitsPerPixel = m.BitsPerPixel;
  return true;
}
// A computer without a timer, or a timer without a sound channel, counts as sound off.
bool SoundEnabledByGuest(const tComputer& C) {
  tTimer_i8254* t = C.GetTimer();
  tTimer_i8254_Channel* ch = t ? t->GetSoundChannel() : nullptr;
  return ch && ch->OutputEnable;
}

// ---- machine and processor

void SetCPUKind(tComputer& C, uint8_t Kind) { C.SetCPUKind(Kind); }
uint8_t CPUType(const tComputer& C) { return C.CPUType; }
std::string CPUName(const tComputer& C) {
  std::string n;
  C.GetCPUName(n);
  return n;
}

void SetMachineType(tComputer& C, uint8_t Type) {
  // Kept for comparison and not dereferenced, since the call below may replace the model.
  const tMemory* before = C.Machine.get();
  C.SetMachineType(Type);
  // A PC model new to the computer shows the memory and mouse settings the next run gives it.
  tMemory_PCXT* pc = PCModel(C);
  // If the same model object is still there, its settings are left alone. Flags is a pointer and
  // may be null.
  if (pc && pc != before && Flags) pc->TakeSettings(*Flags);
}

uint8_t GetMachineType(const tComputer& C) { return C.GetMachineType(); }

std::string GetROMName(const tComputer& C) {
  std::string n;
  C.GetROMName(n);
  return n;
}

bool HasModel(const tComputer& C) { return C.Machine != nullptr; }

void SetVideoKind(tComputer& C, uint8_t Kind) {
  if (C.Machine) C.Machine->SetVideoKind(Kind);
}
// 0 is also the answer without a model; HasModel tells the two cases apart.
uint8_t GetVideoKind(const tComputer& C) { return C.Machine ? C.Machine->GetVideoKind() : 0; }
void SetCGAOptions(tComputer& C, bool Composite, bool Tandy) {
  if (C.Machine) C.Machine->TakeDisplayChecks(Composite, Tandy);
}
void SetEMSSize(tComputer& C, uint8_t Mb) {
  if (tMemory_PCXT* pc = PCModel(C)) pc->SetEMSSize(Mb);
}
uint8_t GetEMSSize(const tComputer& C) {
  const tMemory_PCXT* pc = PCModel(C);
  return pc ? pc->EMSSize : 0;
}
void SetXMSSize(tComputer& C, uint8_t Mb) {
  if (tMemory_PCXT* pc = PCModel(C)) pc->SetXMSSize(Mb);
}
uint8_t GetXMSSize(const tComputer& C) {
  const tMemory_PCXT* pc = PCModel(C);
  // Without a PC model this gives 1, the smallest size in the memory menu, whereas GetEMSSize
  // gives 0, meaning none.
  return pc ? pc->XMSSize : 1;
}
void SetHMASupport(tComputer& C, bool Value) {
  if (tMemory_PCXT* pc = PCModel(C)) pc->SetHMASupport(Value);
}
void SetMouseSupport(tComputer& C, bool Value) {
  if (tMemory_PCXT* pc = PCModel(C)) pc->MouseSupport = Value;
}
bool GetMouseSupport(const tComputer& C) {
  const tMemory_PCXT* pc = PCModel(C);
  return pc && pc->MouseSupport;
}
void SetHalftone(tComputer& C, bool Value) {
  if (C.Machine) C.Machine->SetHalftone(Value);
}
bool GuestMouseActive(const tComputer& C) { return C.Machine && C.Machine->GuestMouseActive; }

void GetScreenSize(const tComputer& C, int32_t& BitmapW, int32_t& BitmapH, int32_t& DisplayW,
                   int32_t& DisplayH) {
  // These sizes are the answer when there is no model, so the four outputs are written in either
  // case.
  tPoint bmp{512, 256}, disp{512, 256};
  if (C.Machine) C.Machine->GetScreenSize(&bmp, disp);
  BitmapW = bmp.X;
  BitmapH = bmp.Y;
  DisplayW = disp.X;
  DisplayH = disp.Y;
}

void FreeTranslationCache() { FreeCache(); }

// ---- sound

bool HasSoundChannel(const tComputer&) { return true; }
int OutputKind(const tComputer& C) { return St(C).OutputKind; }
void SelectOutput(tComputer& C, int Kind) {
  tStandIn& s = St(C);
  // Kind 0 is accepted unconditionally, 1 needs the speaker and 2 needs Wave Out; anything else
  // becomes 0. After SetSpeakerAvailable(true), Kind 1 is stored as 1, while Kind 3 is stored as
  // 0. The refusal is silent, so a caller learns the result from OutputKind.
  bool ok = Kind == 0 || (Kind == 1 && s.SpeakerAvailable) || (Kind == 2 && s.WaveOutAvailable);
  s.OutputKind = ok ? Kind : 0;
}
bool SpeakerAvailable(const tComputer& C) { return St(C).SpeakerAvailable; }
void SetSpeakerAvailable(tComputer& C, bool Value) { St(C).SpeakerAvailable = Value; }
bool WaveOutAvailable(const tComputer& C) { return St(C).WaveOutAvailable; }

// ---- port driver

namespace {
tPortBackend& Ports() {
  // The leading :: picks the global functions; without it the names would mean the wrappers of
  // this namespace, which call back into this very object.
  static tPortBackend P{::IsPortDriverInstalled, ::InstallPortDriver, ::UninstallPortDriver, ::OpenPortAccess};
  return P;
}
}  // namespace

void SetPortBackend(const tPortBackend* Backend) {
  // A second copy of the real functions, needed because a fake overwrites the active set and
  // nullptr must be able to bring the real one back.
  static const tPortBackend Real{::IsPortDriverInstalled, ::InstallPortDriver, ::UninstallPortDriver,
                                 ::OpenPortAccess};
  // The backend is copied, so the caller's structure need not outlive the call.
  Ports() = Backend ? *Backend : Real;
}

bool IsWinNT() { return true; }  // the port grant exists on every Linux host
bool IsPortDriverInstalled() { return Ports().IsInstalled(); }
bool InstallPortDriver(const std::string& Folder, bool& FileMissing, bool& AccessDenied) {
  return Ports().Install(Folder, FileMissing, AccessDenied);
}
bool UninstallPortDriver() { return Ports().Uninstall(); }
bool OpenPortAccess() { return Ports().Open(); }

// ---- drives

// The computer's own drive operations; the drive panel reaches them through shell/DriveAccess.
bool InsertDisk(tComputer& C, int Drive, const std::string& FileName) { return drives::InsertDisk(C, Drive, FileName); }
bool HasDisk(const tComputer& C, int Drive) { return drives::HasDisk(C, Drive); }
std::string GetDiskFileName(const tComputer& C, int Drive) { return drives::GetDiskFileName(C, Drive); }
bool IsDriveClosed(const tComputer& C, int Drive) { return drives::IsDriveClosed(C, Drive); }
void SetDriveClosed(tComputer& C, int Drive, bool Closed) { drives::SetDriveClosed(C, Drive, Closed); }

// ---- mouse

bool MouseMove(tComputer& C, int32_t X, int32_t Y) { return C.MouseMove(X, Y); }
void MouseButton(tComputer& C, uint8_t Button, int32_t X, int32_t Y, bool Down) {
  C.MouseButton(Button, X, Y, Down);
}

// ---- canvas

namespace {
// A raster canvas on the screen panel's pixels.
class tRasterCanvas : public tCanvas {
public:
  explicit tRasterCanvas(std::unique_ptr<TPlxCanvas2D> P) : Canvas(std::move(P)) {}
  uint8_t Kind() const override { return Canvas->Kind; }
  int32_t Width() const override { return Canvas->Width; }
  int32_t Height() const override { return Canvas->Height; }
  TPlxCanvas2D* Plx() override { return Canvas.get(); }

private:
  std::unique_ptr<TPlxCanvas2D> Canvas;
};
}  // namespace

std::unique_ptr<tCanvas> CreateCanvas(uint8_t Kind, QWidget* Panel) {
  // A null panel gives null here too, so it ends in the same nullptr return as a panel of another
  // class.
  auto* surface = dynamic_cast<ScreenSurface*>(Panel);
  if (!surface) return nullptr;
  if (Kind == TPlxCanvas2D::KindGL) return CreateGLCanvas(surface);
  std::unique_ptr<TPlxCanvas2D> c;
  // A kind other than OpenGL or bitmap gets the plain canvas, unknown values included.
  if (Kind == TPlxCanvas2D::KindBMP) c = std::make_unique<TPlxBMPCanvas2D>();
  else c = std::make_unique<TPlxGDICanvas2D>();
  // On failure the unique_ptr frees the canvas, and the caller gets no half-attached object.
  if (!c->Attach(surface)) return nullptr;
  c->SetBackgroundColor(0);
  return std::make_unique<tRasterCanvas>(std::move(c));
}

bool OpenGLAvailable() { return GLAvailable(); }

void PresentScreen(tComputer& C, tCanvas& Canvas) {
  TPlxCanvas2D* c = Canvas.Plx();
  // When BeginDraw refuses, EndDraw is not called. Once it succeeds, EndDraw below runs even if
  // there is no bitmap, so the two stay paired.
  if (!c || !c->BeginDraw(false)) return;
  if (tPlxBitmap* bmp = C.GetScreenBitmap()) {
    int32_t bw, bh, dw, dh;
    GetScreenSize(C, bw, bh, dw, dh);
    // The rectangles name their last pixel: a 512 by 256 bitmap is passed as 0, 0, 511, 255.
    c->DrawBitmapRect(bmp, TRect{0, 0, bw - 1, bh - 1}, TRect{0, 0, c->Width - 1, c->Height - 1});
  }
  c->EndDraw();
}

// ---- keyboard

namespace {
// One watcher serves every tKeyboard; it is empty until SetKeyWatcher fills it.
std::function<void(bool, uint8_t)>& Watcher() {
  static std::function<void(bool, uint8_t)> W;
  return W;
}
}  // namespace

struct tKeyboard::tImpl {
  // Remembers which keys the watcher still believes are down; a repeated press adds nothing to the
  // set.
  std::set<uint8_t> Held;
  TPlxCanvas2D* Canvas = nullptr;
  int32_t OffsetX = 0, OffsetY = 0;
};

tKeyboard::tKeyboard() : Impl(std::make_unique<tImpl>()) {
  // Host keys come in bursts of one event pump; quick taps must still reach the guest.
  Model.HoldUntilSeen = true;
  std::unique_ptr<tPlxGDI32Bitmap> up, down;
  // The model takes over both pictures only when they were made; otherwise the local pointers free
  // whatever they hold.
  if (MakeKorvetKeyboardPictures(Model, up, down)) Model.SetPictures(std::move(up), std::move(down));
}
tKeyboard::~tKeyboard() = default;

// The canvas is borrowed and used by later key, mouse and draw calls, so replace it here before
// destroying it.
void tKeyboard::SetPictureCanvas(TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY) {
  Impl->Canvas = Canvas;
  Impl->OffsetX = OffsetX;
  Impl->OffsetY = OffsetY;
}

void tKeyboard::KeyDown(uint8_t VK) {
  Impl->Held.insert(VK);
  Model.KeyDown(VK, Impl->Canvas, Impl->OffsetX, Impl->OffsetY);
  if (Watcher()) Watcher()(true, VK);
}
void tKeyboard::KeyUp(uint8_t VK) {
  Impl->Held.erase(VK);
  Model.KeyUp(VK, Impl->Canvas, Impl->OffsetX, Impl->OffsetY);
  if (Watcher()) Watcher()(false, VK);
}
void tKeyboard::ReleaseAll() {
  Model.ReleaseAll(Impl->Canvas, Impl->OffsetX, Impl->OffsetY);
  // The set is taken out before the watcher runs, so a watcher that presses or releases keys does
  // not alter the set being walked. The walk is in ascending order: held 65 and 16 are reported as
  // 16, then 65.
  auto held = std::move(Impl->Held);
  Impl->Held.clear();
  if (Watcher())
    for (uint8_t vk : held) Watcher()(false, vk);
}
void tKeyboard::MouseDown(int32_t X, int32_t Y) {
  // The model takes picture coordinates for the point but the offset for drawing. With the offset
  // 10, 300, a click at 25, 320 becomes 15, 20.
  Model.MouseDown(X - Impl->OffsetX, Y - Impl->OffsetY, Impl->Canvas, Impl->OffsetX, Impl->OffsetY);
}
void tKeyboard::MouseUp(int32_t X, int32_t Y) {
  Model.MouseUp(X - Impl->OffsetX, Y - Impl->OffsetY, Impl->Canvas, Impl->OffsetX, Impl->OffsetY);
}
void tKeyboard::Draw() { Model.Draw(Impl->Canvas, Impl->OffsetX, Impl->OffsetY); }

// The computer receives the address of Model, so the keyboard must live as long as the computer
// uses it.
void AttachKeyboard(tComputer& C, tKeyboard& Keyboard) { C.SetKeyboard(&Keyboard.Model); }
// Passing an empty function removes the watcher.
void SetKeyWatcher(std::function<void(bool, uint8_t)> W) { Watcher() = std::move(W); }

}  // namespace glue

namespace glue {
// The pointer serves only as a key, so it may already be freed, and an unknown one is ignored. The
// hooks object goes with the entry, so the computer must not call its host afterwards.
void Forget(const tComputer* C) { States().erase(C); }
// STAND-IN until the debugger view reaches the core's disassembler.
int InstructionLength(const tComputer&, uint16_t) { return 1; }
uint16_t DisasmOrigin(const tComputer&) { return 0; }
}  // namespace glue
