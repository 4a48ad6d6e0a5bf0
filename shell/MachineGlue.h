#pragma once
// Everything the window asks of the computer, its machine model, the sound channel, the port
// driver, the keyboard model and the screen canvas goes through these small functions, so the
// window code names each operation once and the places that reach into the machine stay in
// one file. Where an operation does not exist in the machine yet (the sound outputs), the
// function keeps a stand-in state of its own (marked in the .cpp) so that the window works and
// tests run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"

class QWidget;
class TPlxCanvas2D;

namespace glue {

using tComputer = tComputer_I8080_Korvet;

// ---- run control
bool Running(const tComputer& C);
void Stop(tComputer& C);
void Pause(tComputer& C);
void Resume(tComputer& C);
// Kind 0 save, 1 load, 2 paused, 3 resume.
void SetRequest(tComputer& C, int Kind, bool Value);
bool GetRequest(const tComputer& C, int Kind);
inline bool Paused(const tComputer& C) { return GetRequest(C, 2); }
void SetOnStateChange(tComputer& C, std::function<void()> Handler);
void SetOnDebugBreak(tComputer& C, std::function<void()> Handler);
// What the computer asks of the window (any may be left empty); the drive panel answers the
// questions about changed disks itself, in front of these.
struct tHostHooks {
  std::function<void()> RelayoutScreen;
  std::function<void(bool& Composite, bool& Tandy)> CompositeChecks;
};
void SetHostHooks(tComputer& C, tHostHooks Hooks);
bool Synchronise(const tComputer& C);
void SetSynchronise(tComputer& C, bool Value);

class tCanvas;
// The run loop; returns when the emulation ends. Pumps the window's events itself.
void RunSync(tComputer& C, tCanvas* Canvas, uint8_t MachineType, bool SingleGraphicsPage);

// ---- statistics of the title line
int32_t CPUClock(const tComputer& C);
int32_t FramesPerSecond(const tComputer& C);
double CachedShare(const tComputer& C);
double RealModeShare(const tComputer& C);
double ProtModeShare(const tComputer& C);
double VM86Share(const tComputer& C);
struct tVideoMode {
  bool Graphics = false;
  uint8_t ModeKind = 0;
  int32_t Width = 0, Height = 0, Columns = 0, Rows = 0;
  uint8_t BitsPerPixel = 0;
};
// False when the model has no video adapter.
bool GetVideoMode(const tComputer& C, tVideoMode& Mode);
// The timer has a sound channel whose output enable the guest set.
bool SoundEnabledByGuest(const tComputer& C);

// ---- machine and processor
void SetCPUKind(tComputer& C, uint8_t Kind);
uint8_t CPUType(const tComputer& C);
std::string CPUName(const tComputer& C);
void SetMachineType(tComputer& C, uint8_t Type);
uint8_t GetMachineType(const tComputer& C);
std::string GetROMName(const tComputer& C);
bool HasModel(const tComputer& C);
void SetVideoKind(tComputer& C, uint8_t Kind);
uint8_t GetVideoKind(const tComputer& C);
void SetCGAOptions(tComputer& C, bool Composite, bool Tandy);
void SetEMSSize(tComputer& C, uint8_t Mb);
uint8_t GetEMSSize(const tComputer& C);
void SetXMSSize(tComputer& C, uint8_t Mb);
uint8_t GetXMSSize(const tComputer& C);
void SetHMASupport(tComputer& C, bool Value);
void SetMouseSupport(tComputer& C, bool Value);
bool GetMouseSupport(const tComputer& C);
void SetHalftone(tComputer& C, bool Value);
bool GuestMouseActive(const tComputer& C);
// First the bitmap's size, then the shown part.
void GetScreenSize(const tComputer& C, int32_t& BitmapW, int32_t& BitmapH, int32_t& DisplayW,
                   int32_t& DisplayH);
// Releases the translation cache reserved at start.
void FreeTranslationCache();

// ---- sound
bool HasSoundChannel(const tComputer& C);
int OutputKind(const tComputer& C);
void SelectOutput(tComputer& C, int Kind);
bool SpeakerAvailable(const tComputer& C);
void SetSpeakerAvailable(tComputer& C, bool Value);
bool WaveOutAvailable(const tComputer& C);

// ---- port driver for the speaker
bool IsWinNT();
bool IsPortDriverInstalled();
bool InstallPortDriver(const std::string& Folder, bool& FileMissing, bool& AccessDenied);
bool UninstallPortDriver();
bool OpenPortAccess();
// The port layer behind the four calls above; tests put a fake in (nullptr: the real one).
struct tPortBackend {
  std::function<bool()> IsInstalled;
  std::function<bool(const std::string&, bool&, bool&)> Install;
  std::function<bool()> Uninstall;
  std::function<bool()> Open;
};
void SetPortBackend(const tPortBackend* Backend);

// ---- drives
bool InsertDisk(tComputer& C, int Drive, const std::string& FileName);
bool HasDisk(const tComputer& C, int Drive);
std::string GetDiskFileName(const tComputer& C, int Drive);
bool IsDriveClosed(const tComputer& C, int Drive);
void SetDriveClosed(tComputer& C, int Drive, bool Closed);

// ---- mouse (canvas coordinates)
bool MouseMove(tComputer& C, int32_t X, int32_t Y);
void MouseButton(tComputer& C, uint8_t Button, int32_t X, int32_t Y, bool Down);

// ---- the screen canvas bound to the screen panel
class tCanvas {
public:
  virtual ~tCanvas() = default;
  virtual uint8_t Kind() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The graphics library's canvas the run loop draws through.
  virtual TPlxCanvas2D* Plx() = 0;
};
// Kind 0 plain, 1 off-screen bitmap, 2 OpenGL; nullptr when it cannot attach to the panel.
// The panel must be a ScreenSurface (the raster canvases draw into its pixels); the OpenGL
// canvas lays a GL widget of its own over it.
std::unique_ptr<tCanvas> CreateCanvas(uint8_t Kind, QWidget* Panel);
// Draws the model's screen bitmap over the whole canvas (BeginDraw, DrawBitmapRect, EndDraw).
void PresentScreen(tComputer& C, tCanvas& Canvas);
// Whether OpenGL can start on this display (the offscreen platform and a display without
// GLX cannot); asked once, the answer kept.
bool OpenGLAvailable();

// ---- the keyboard model
// The window's keyboard model with its on-screen picture. Keys are drawn pressed on the
// picture's canvas at the picture's offset when one is set.
class tKeyboard {
public:
  tKeyboard();
  ~tKeyboard();
  tKeyboard(const tKeyboard&) = delete;
  tKeyboard& operator=(const tKeyboard&) = delete;
  void KeyDown(uint8_t VK);
  void KeyUp(uint8_t VK);
  void ReleaseAll();
  // Points on the picture's canvas (the offset is taken off here).
  void MouseDown(int32_t X, int32_t Y);
  void MouseUp(int32_t X, int32_t Y);
  // The whole picture onto its canvas.
  void Draw();
  void SetPictureCanvas(TPlxCanvas2D* Canvas, int32_t OffsetX, int32_t OffsetY);

  tKorvetKeyboard Model;

  struct tImpl;
  std::unique_ptr<tImpl> Impl;
};
// Hands the window's keyboard model to the computer (the machine models read it).
void AttachKeyboard(tComputer& C, tKeyboard& Keyboard);
// Tests watch what reaches the keyboard model: (press, virtual-key code).
void SetKeyWatcher(std::function<void(bool, uint8_t)> Watcher);

}  // namespace glue

namespace glue {
// Drops what the stand-ins kept for a computer that has been freed.
void Forget(const tComputer* C);
// Debugger view: length of the instruction at an address and the start of the disassembly.
int InstructionLength(const tComputer& C, uint16_t Address);
uint16_t DisasmOrigin(const tComputer& C);
}  // namespace glue
