// The headless runner: builds a computer without a window, runs it for a number of frames at
// full speed, types keys, and writes the screen as the user would see it to a PNG file.
//
//   qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--frames N] [--png FILE]
//
// TYPE and KIND are the machine type and processor kind numbers. The keys are typed after the
// first half of the frames, one key every few frames; "\n" (or a real newline) is Enter, an
// upper-case letter is typed with Shift and a Cyrillic letter (UTF-8) with the Latin/Cyrillic
// switch on (runner/QRun.h says how). Exit status 0 when the run completed, non-zero with a
// message otherwise.
#include <cstdio>
#include <string>

#include "runner/QRun.h"

int main(int argc, char** argv) {
  qrun::tOptions options;
  std::string error = qrun::ParseArguments(argc, argv, options);
  if (error.empty()) {
    qrun::tRunner runner;
    error = runner.Run(options);
  }
  if (error.empty()) return 0;
  std::fprintf(stderr, "qrun: %s\n", error.c_str());
  return 2;
}
