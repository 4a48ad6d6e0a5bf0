#pragma once
// The headless runner's work, shared by build/bin/qrun and the end-to-end tests that drive a
// machine in-process: reading the command line, turning the text to type into key strokes,
// running the computer for a number of frames and writing its screen as a PNG.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/Common.h"

class tComputer_I8080_Korvet;
class tPlxGDI32Bitmap;

namespace qrun {

struct tOptions {
  int Machine = -1;  // machine type; required
  int CPU = 0;       // processor kind
  int Frames = 250;
  std::string Keys;  // the text to type
  std::string PNG;   // where the screen goes; empty: nowhere
  std::vector<std::pair<int, std::string>> Drives;  // drive 0-3, image path
};

extern const char* const Usage;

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
std::string KeyStrokes(const std::string& Text, std::vector<tStroke>& Strokes);

// An 8-bit RGB PNG of the bitmap, top row first.
bool EncodePNG(const tPlxGDI32Bitmap& Bitmap, std::vector<uint8_t>& PNG);

// One run of one computer. The computer stays for inspection after Run.
class tRunner {
public:
  tRunner();
  ~tRunner();
  tRunner(const tRunner&) = delete;
  tRunner& operator=(const tRunner&) = delete;

  // Builds the computer, loads the drives, runs Frames frames at full speed typing the keys
  // (after the first half of the frames, one stroke every FramesPerKey frames) and writes
  // the PNG when asked. Empty on success, else the message.
  std::string Run(const tOptions& Options);

  tComputer_I8080_Korvet* Computer() const { return PC.get(); }
  // The screen as the user sees it after the run; nullptr when there is none.
  tPlxGDI32Bitmap* Screen() const;
  int FramesRun() const { return Frames; }

  static constexpr int FramesPerKey = 6;

private:
  tFlags Settings;
  std::unique_ptr<tComputer_I8080_Korvet> PC;
  int Frames = 0;
};

}  // namespace qrun
