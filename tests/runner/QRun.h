#pragma once
// The headless runner's work, shared by build/bin/qrun and the end-to-end tests that drive a
// machine in-process: reading the command line, turning the text to type into key strokes,
// running the computer for a number of frames and writing its screen as a PNG.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/Common.h"

class tComputer_I8080_Korvet;
class tPlxBitmap;
struct tCPURecord;
class tPlxGDI32Bitmap;

namespace qrun {

// A host mouse event at the end of a frame: a move to a point in emulated-screen pixels (the
// adapter's picture pixels on a PC), or a button pressed or let go where the mouse last went.
struct tMouseEvent {
  enum tKind : uint8_t { Move, Down, Up };
  int Frame = 0;
  tKind Kind = Move;
  int32_t X = 0, Y = 0;
  uint8_t Button = 0;  // 0 left, 1 right, 2 middle
  bool operator==(const tMouseEvent&) const = default;
};

// One --mouse value, FRAME:move:X,Y or FRAME:down:BUTTON or FRAME:up:BUTTON with the button
// left, right or middle. Empty on success, else what is wrong.
std::string ParseMouseEvent(const std::string& Text, tMouseEvent& Event);

struct tOptions {
  int Machine = -1;  // machine type; required
  // Processor kind; without --cpu the machine's own, as choosing it in the Computer menu
  // picks it: the Z80 for the MSX 1 and the Spectrum 48K, else (until the PC models exist)
  // the i8080.
  int CPU = 0;
  int Frames = 250;
  std::string Keys;  // the text to type
  std::string PNG;   // where the screen goes; empty: nowhere
  std::vector<std::pair<int, std::string>> Drives;  // drive 0-3, image path
  int KeysAt = -1;   // frame after which the typing starts; -1: half of the frames
  // Bytes put into RAM at LoadAddress when the typing starts (the firmware is at its prompt
  // by then), for a typed command to run.
  uint32_t LoadAddress = 0;
  std::vector<uint8_t> LoadBytes;
  int8_t Sound = 0;  // the settings' sound device: 0 none, 1 host speaker, 2 wave-out
  bool Sync = false;  // at the machine's own speed in real time instead of flat out
  int PauseAt = 0;    // pause after this frame and stop once the frames left have passed
  bool SoundReport = false;
  bool Text = false;      // print the PC's text screen at the end
  bool Debugcon = false;  // copy the guest's writes to port E9h to standard output
  int UntilPort = -1;     // the run ends when the guest writes this port; -1: none
  std::string ROM;        // a PC machine starts from this ROM image (as an external BIOS)
  int PortLog = -1;       // every byte the guest writes to this port is printed; -1: none
  double MaxSeconds = 0;  // the run ends after this much host time; 0: no limit
  bool Help = false;      // --help: print the help text, run nothing
  std::vector<tMouseEvent> Mouse;  // in the order given; several may share a frame
};

// The PC machine types (PC/XT, PC/AT, PC/386, PC/486, PC/586) and the processor kind each
// one's menu item picks.
bool IsPCMachine(int Machine);
int OwnProcessor(int Machine);

// The wave-out queue's bookkeeping of a run, taken before the end of the run resets it.
struct tSoundFigures {
  int Output = 0;  // the output kind the run played through
  int Queued = 0, Dropped = 0, Underruns = 0;
  size_t MaxQueuedSamples = 0;
};

// Applies the settings' sound device as the main window does at start: the first usable
// output (speaker, else wave-out), then the saved choice where the channel accepts it.
void SelectSoundOutput(tComputer_I8080_Korvet& PC, int8_t SoundDevice);

extern const char* const Usage;
// Usage, then what the options take, the machine types and the processor kinds.
std::string HelpText();

// Reads argv[1..argc-1] into Options. Empty on success, else what is wrong.
std::string ParseArguments(int argc, const char* const* argv, tOptions& Options);

// One key stroke: host keys pressed together (modifiers first) and let go together.
using tStroke = std::vector<int32_t>;

// The strokes that type Text (UTF-8) on the Korvet keyboard. "\n" (the two characters) or a
// real newline is Enter. Letters, digits, space, Enter, Backspace (\b) and the punctuation
// keys are typed as their host keys; an upper-case Latin letter holds Shift; a Cyrillic
// letter is typed with the Latin/Cyrillic switch (the host's Caps Lock) on, on the key of
// the Latin letter whose KOI-7 code it shares (a on A, ve on W), with Shift for upper
// case; the switch goes back to Latin before the next character that is not Cyrillic.
// Empty on success, else the character that has no key.
// On a PC (PC set) the keys are those of a US keyboard: Shift types the upper case and the
// shifted punctuation (!, :, >, ...), and there are no Cyrillic letters.
std::string KeyStrokes(const std::string& Text, std::vector<tStroke>& Strokes, bool PC = false);

// The PC's text screen as its rows, trailing blanks cut; characters outside printable ASCII
// are shown as '.', and NUL as a blank. Empty in a graphics mode and on other machines.
std::vector<std::string> TextScreen(tComputer_I8080_Korvet& PC);

// An 8-bit RGB PNG of the bitmap, top row first.
bool EncodePNG(const tPlxGDI32Bitmap& Bitmap, std::vector<uint8_t>& PNG);

// A screen of any format as 32-bit pixels of the same size (an indexed screen through its
// colour table, as the raster canvas draws it). False when it has no pixels.
bool ScreenToGDI32(tPlxBitmap& Screen, tPlxGDI32Bitmap& Out);

// One run of one computer. The computer stays for inspection after Run.
class tRunner {
public:
  tRunner();
  ~tRunner();
  tRunner(const tRunner&) = delete;
  tRunner& operator=(const tRunner&) = delete;

  // Builds the computer, loads the drives, selects the sound output, runs Frames frames
  // (flat out unless Sync) typing the keys (after KeysAt frames, one stroke every
  // FramesPerKey frames or, while the guest is slow to read its keys, as it reads them) and
  // writes the PNG when asked. Empty on success, else the message.
  std::string Run(const tOptions& Options);
  const tSoundFigures& Sound() const { return SoundFigures; }
  // What the guest wrote to port E9h.
  const std::string& Debugcon() const { return DebugconText; }

  // Called in-process at the end of every frame the run counts, after that frame's typing;
  // False ends the run there, as one that completed.
  std::function<bool(tRunner& Runner, int Frame)> OnFrame;
  // Strokes to type after those still waiting (from OnFrame, they go on at the next frame).
  void Type(const std::vector<tStroke>& Strokes);
  // Strokes wait to be typed, or the last one is still held.
  bool Typing() const;

  tComputer_I8080_Korvet* Computer() const { return PC.get(); }
  // The screen as the user sees it after the run; nullptr when there is none.
  tPlxGDI32Bitmap* Screen() const;
  int FramesRun() const { return Frames; }

  // The shortest stroke: held HoldFrames, then up until FramesPerKey frames have passed.
  static constexpr int FramesPerKey = 6, HoldFrames = 2;

private:
  tFlags Settings;
  std::unique_ptr<tComputer_I8080_Korvet> PC;
  // An indexed screen (the MSX's, the Spectrum's) converted for Screen.
  mutable std::unique_ptr<tPlxGDI32Bitmap> Converted;
  // The picture alone, where the bitmap is larger than it.
  mutable std::unique_ptr<tPlxGDI32Bitmap> Cropped;
  int Frames = 0;
  tSoundFigures SoundFigures;
  std::string DebugconText;
  std::vector<tStroke> Strokes;
  size_t NextStroke = 0;  // the stroke to press next
  bool Pressed = false;   // its keys are held
  int Wait = 0;           // frames before the next change may come
  void TypeStep();
  // The port writes the runner watches go through here on their way to the machine.
  static void WatchPortOut(tCPURecord* CPU, uint16_t Port, uint8_t Value);
  static tRunner* Watching;
  void (*MachinePortOut)(tCPURecord*, uint16_t, uint8_t) = nullptr;
  const tOptions* Running = nullptr;
  bool PortSeen = false;
};

}  // namespace qrun
