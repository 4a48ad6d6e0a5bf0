// The headless runner: builds a computer without a window, runs it for a number of frames at
// full speed, types keys, and writes the screen as the user would see it to a PNG file.
//
//   qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--keys-at N]
//        [--load ADDR=FILE] [--frames N] [--png FILE] [--sound none|speaker|wave] [--sync]
//        [--pause-at N] [--sound-report] [--text] [--debugcon] [--until-port P] [--max-seconds S]
//        [--mouse FRAME:EVENT]... [--rom FILE] [--port-log P]
//
// TYPE is a machine type number and KIND a processor kind number or name (qrun --help lists
// them); without --cpu the machine runs on its own processor, as its menu item picks it (the
// Z80 for types 3 and 4, the x86 of each PC type 5, 6, 8, 9 and 10, the i8080 for the others).
// The keys are typed from frame N of --keys-at (after the first half of the frames by default),
// one key every few frames; "\n" (or a real newline) is Enter, an upper-case letter is typed
// with Shift and a Cyrillic letter (UTF-8) with the Latin/Cyrillic switch on (runner/QRun.h
// says how). --load puts a file's bytes into RAM at the hexadecimal address ADDR when the
// typing starts, so that a typed command (the monitor's G) can run them. --sound selects the
// sound output as the settings' sound device does at start (none by default; one that cannot be
// had leaves none). --sync runs at the machine's own speed in real time instead of flat out.
// --pause-at pauses the machine after N frames and stops it once the time of the frames left
// has passed. --sound-report prints the wave-out queue's bookkeeping at the end:
//   sound: output K queued Q dropped D underruns U max-queued-samples M
// For PC guests: a hard disk image goes into drive C or D (--drive C=IMAGE); the keys are
// those of a US keyboard; --text prints the text screen at the end (also after a run that
// failed); --debugcon copies what the guest writes to port E9h to standard output as it comes;
// --until-port ends the run when the guest writes port P (decimal or 0x hexadecimal), within
// the frames given; --max-seconds ends it after S seconds of host time, as a failure.
// --mouse moves the mouse or presses or lets go one of its buttons at the end of frame FRAME:
// FRAME:move:X,Y goes to the point X,Y of the emulated screen, FRAME:down:BUTTON and
// FRAME:up:BUTTON act on left, right or middle where the mouse last went; with any of them the
// PC's mouse emulation is on. --rom starts a PC type from a ROM image of our choice (up to
// 128 KB, ending at 1 MB, as an external BIOS); --port-log prints every byte the guest writes
// to port P in hex, one a line (a ROM test's progress codes).
// Exit status 0 when the run completed; 128 + the signal's number when Ctrl+C or SIGTERM stopped
// it; 2 with a message otherwise.
#include <cstdio>
#include <string>

#include "host/StopSignals.h"
#include "runner/QRun.h"

int main(int argc, char** argv) {
  qrun::tOptions options;
  std::string error = qrun::ParseArguments(argc, argv, options);
  if (error.empty() && options.Help) {
    std::printf("%s\n", qrun::HelpText().c_str());
    return 0;
  }
  host::CatchStopSignals();
  if (error.empty()) {
    qrun::tRunner runner;
    error = runner.Run(options);
    if (options.Text && runner.Computer())
      for (const std::string& row : qrun::TextScreen(*runner.Computer())) std::printf("%s\n", row.c_str());
    const qrun::tSoundFigures& f = runner.Sound();
    if (error.empty() && options.SoundReport)
      std::printf("sound: output %d queued %d dropped %d underruns %d max-queued-samples %zu\n", f.Output, f.Queued,
                  f.Dropped, f.Underruns, f.MaxQueuedSamples);
  }
  if (error.empty()) return 0;
  std::fprintf(stderr, "qrun: %s\n", error.c_str());
  if (int sig = host::StopSignal()) return 128 + sig;
  return 2;
}
