/*
 * Takes a command line to a finished picture of an emulated machine, with no window.
 * ParseArguments fills a tOptions, and tRunner::Run turns it into settings, a computer and a queue
 * of key strokes, then hands control to the machine's own loop. That loop calls back in two ways:
 * tRunnerUI::PumpEvents once a frame, for typing, mouse, pause and the end of the run, and
 * WatchPortOut on the guest's port writes. Both report an end by stopping the computer, after
 * which Run works out the result and writes the PNG. Functions that return a string give an empty
 * one for success and a message otherwise.
 */
#include "QRun.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string.h>
#include <unistd.h>

#include "host/Files.h"
#include "host/StopSignals.h"
#include "host/UI.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/Memory_PCXT.h"
#include "machine/TIMER_I8253.h"
#include "video/VID.h"
#include "video/plx/PlxBitmap.h"

namespace qrun {

const char* const Usage =
    "usage: qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--keys-at N] "
    "[--load ADDR=FILE] [--frames N] [--png FILE] [--sound none|speaker|wave] [--sync] [--pause-at N] "
    "[--sound-report] [--text] [--debugcon] [--until-port P] [--max-seconds S] [--mouse FRAME:EVENT]... "
    "[--rom FILE] [--port-log P] [--help]";

// Type 7 is left out although it has a PC keyboard: Run adds it by hand for typing, while --rom
// and the choice of video adapter stay with the types listed here.
bool IsPCMachine(int Machine) { return Machine == 5 || Machine == 6 || (Machine >= 8 && Machine <= 10); }

// ParseArguments falls back on this when no --cpu was given. An unlisted type gets the i8080, so a
// new machine type with another processor needs a case here.
int OwnProcessor(int Machine) {
  switch (Machine) {
    case 3: case 4: return CPUKIND_Z80;
    case 5: case 7: return CPUKIND_X86_8086;
    case 6: return CPUKIND_X86_286;
    case 8: return CPUKIND_X86_386;
    case 9: return CPUKIND_X86_486;
    case 10: return CPUKIND_X86_P5;
    default: return CPUKIND_I8080;
  }
}

std::string HelpText() {
  return std::string(Usage) +
         "\n"
         "Runs a machine without a window for a number of frames (250 by default) and writes its screen.\n"
         "  TYPE  machine type: 0 Korvet 2.0, 1 Korvet 1.1, 2 Kontur 2.0, 3 MSX 1, 4 Spectrum 48K,\n"
         "        5 PC/XT, 6 PC/AT, 7 Poisk-1 (boots ROMS/poisk1.rom and poisk1.ext beside qrun),\n"
         "        8 PC/386, 9 PC/486, 10 PC/586\n"
         "  KIND  processor kind: 0 (or i8080, 8080) the i8080, 1 (or z80) the Z80; 2, 3, 4 the\n"
         "        interpreting x86 core as 8086, 286, 386; 16, 18, 19, 20, 21 the translating x86\n"
         "        core as 8086, 286, 386, 486, P5. Without --cpu: the machine's own (the Z80 for\n"
         "        types 3 and 4, 16, 18, 19, 20, 21 for the PC types 5, 6, 8, 9, 10, 16 for type 7, else 0)\n"
         "  --drive A=PATH  a disk image in drive A to D   --keys TEXT  types TEXT (\\n is Enter)\n"
         "  --keys-at N     typing starts after frame N    --load ADDR=FILE  FILE into RAM at hex ADDR\n"
         "  --png FILE      the screen at the end          --sound none|speaker|wave  the output (none)\n"
         "  --sync          at the machine's own speed     --pause-at N  pauses after frame N\n"
         "  --sound-report  the wave-out queue's figures   --text  the PC's text screen at the end\n"
         "  --debugcon      the guest's port E9h output    --until-port P  ends when the guest writes P\n"
         "  --rom FILE      a PC type starts from this ROM image (up to 128 KB, ending at 1 MB)\n"
         "  --port-log P    prints every byte the guest writes to port P, one a line in hex\n"
         "  --max-seconds S ends the run, failed, after S seconds\n"
         "  --mouse FRAME:move:X,Y, FRAME:down:BUTTON, FRAME:up:BUTTON  the mouse at the end of frame\n"
         "                  FRAME: a move to X,Y on the screen, or left, right or middle pressed or let go";
}

namespace {

// The machine types and processor kinds the program runs; the settings know no others.
bool KnownMachineType(int T) { return T >= 0 && T <= 10; }
// The gaps matter: 5 to 15 and 17 are refused, although they lie between valid kinds.
bool KnownCPUKind(int K) { return (K >= 0 && K <= 4) || K == 16 || (K >= 18 && K <= 21); }

// A whole decimal number, nothing else.
bool ParseNumber(const char* Text, int& Value) {
  // Value is written only on success, so a caller's default survives a bad text. A null Text
  // counts as a failure, which lets ParseArguments pass the missing value after the last argument
  // straight in.
  if (!Text || !*Text) return false;
  char* end = nullptr;
  long v = std::strtol(Text, &end, 10);
  // A leftover character fails the text: "12x" stops at x. The limits fit an int, so the cast
  // below loses nothing, and a text too long for a long fails here too because strtol then returns
  // its extreme value.
  if (*end || v < -1000000000L || v > 1000000000L) return false;
  Value = int(v);
  return true;
}

// Host key of a character typed without Shift, 0 for none.
int32_t PlainKey(char c) {
  // Letter and digit key codes equal the ASCII codes of the capital letter and the digit, so 'a'
  // gives 41h. Capitals get 0 here; KeyStrokes adds the Shift for them itself.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= '0' && c <= '9') return c;
  switch (c) {
    case '\n': return VK_RETURN;
    case ' ': return VK_SPACE;
    case ';': return VK_OEM_1;
    case '=': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    case '/': return VK_OEM_2;
    case '`': return VK_OEM_3;
    case '[': return VK_OEM_4;
    case '\\': return VK_OEM_5;
    case ']': return VK_OEM_6;
    case '\'': return VK_OEM_7;
    default: return 0;
  }
}

// The key a US keyboard types a character on with Shift held, 0 for none.
int32_t ShiftedPCKey(char c) {
  // The position in the string is the digit of the key: '@' stands at 2, so it is typed on the '2'
  // key.
  static const char Shifted[] = ")!@#$%^&*(";
  for (int d = 0; d < 10; d++)
    if (c == Shifted[d]) return '0' + d;
  switch (c) {
    case '_': return VK_OEM_MINUS;
    case '+': return VK_OEM_PLUS;
    case '{': return VK_OEM_4;
    case '}': return VK_OEM_6;
    case '|': return VK_OEM_5;
    case ':': return VK_OEM_1;
    case '"': return VK_OEM_7;
    case '<': return VK_OEM_COMMA;
    case '>': return VK_OEM_PERIOD;
    case '?': return VK_OEM_2;
    case '~': return VK_OEM_3;
    default: return 0;
  }
}

// KOI-8 order of the Cyrillic letters from C0h (lower case; E0h upper case).
const char16_t Koi8Letters[33] = u"юабцдефгхийклмнопярстужвьызшэщчъ";

// The host key of the Latin code 40h-5Fh a Cyrillic letter shares, 0 for none.
int32_t KeyOfLatinCode(int Code) {
  // The Latin code is 40h plus the letter's place in Koi8Letters. The letter я is at 17, giving
  // 51h, the Q key; ш, э and щ at 27 to 29 give 5Bh to 5Dh, which map to three consecutive OEM key
  // codes.
  if (Code == 0x40) return VK_OEM_7;
  if (Code >= 'A' && Code <= 'Z') return Code;
  if (Code >= 0x5B && Code <= 0x5D) return VK_OEM_4 + (Code - 0x5B);
  if (Code == 0x5F) return VK_OEM_PLUS;
  return 0;  // 5Eh: no host key reaches its place in the matrix
}

// The next UTF-8 character of Text at I; I moves past it. -1 for a malformed sequence.
int32_t NextCodePoint(const std::string& Text, size_t& I) {
  uint8_t b = uint8_t(Text[I++]);
  if (b < 0x80) return b;
  // The lead byte tells how many continuation bytes follow. A stray continuation byte such as 80h
  // matches no pattern and is malformed.
  int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0) return -1;
  // The mask keeps the payload bits of the lead byte: 1Fh, 0Fh or 07h for one, two or three more
  // bytes. For D0h 9Fh, D0h & 1Fh is 10h, and 10h << 6 | 1Fh gives 41Fh, the letter П.
  int32_t cp = b & (0x3F >> more);
  for (int k = 0; k < more; k++) {
    if (I >= Text.size() || (uint8_t(Text[I]) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (uint8_t(Text[I++]) & 0x3F);
  }
  return cp;
}

// Most significant byte first, the order PNG uses for lengths, sizes and checksums.
void PutU32BE(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// The length field counts the data alone, while the CRC covers the four type letters and the data.
// That is why type and data are joined in body first. Empty data is valid and gives the length 0,
// as IEND needs.
void Chunk(std::vector<uint8_t>& out, const char* Type, const std::vector<uint8_t>& Data) {
  PutU32BE(out, uint32_t(Data.size()));
  std::vector<uint8_t> body(Type, Type + 4);
  body.insert(body.end(), Data.begin(), Data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32BE(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// Null when the machine has no timer or the timer has no sound channel; both callers check for it.
tTimer_i8254_SoundChannel* SoundChannel(tComputer_I8080_Korvet& PC) {
  tTimer_i8254* t = PC.GetTimer();
  return t ? t->GetSoundChannel() : nullptr;
}

// The queue figures are filled in only when the channel's device is a wave-out one. In other cases
// they keep the defaults of tSoundFigures.
tSoundFigures TakeSoundFigures(tComputer_I8080_Korvet& PC) {
  tSoundFigures f;
  tTimer_i8254_SoundChannel* ch = SoundChannel(PC);
  f.Output = ch ? ch->OutputKind : 0;
  if (auto* w = ch ? dynamic_cast<tSoundOutputDevice_WaveOut*>(ch->Device.get()) : nullptr) {
    f.Queued = w->QueuedTotal;
    f.Dropped = w->DroppedFrames;
    f.Underruns = w->Underruns;
    f.MaxQueuedSamples = w->MaxQueuedSamples;
  }
  return f;
}

// Counts frames (the run loop pumps once per frame, and all the time while paused), types the
// strokes, pauses and ends the run.
class tRunnerUI : public host::tUserInterface {
public:
  // PC and O are borrowed, and PumpEvents uses them and Type without a check. Run sets them before
  // it installs this object, and replaces Limit with the number of frames asked for.
  tComputer_I8080_Korvet* PC = nullptr;
  const tOptions* O = nullptr;
  int Frames = 0, Limit = 250;
  tSoundFigures Sound;
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  bool TimedOut = false, EndedByHook = false;
  // The runner's typing, one step a frame, and its caller's look at every frame.
  std::function<void()> Type;
  // Returning false ends the run at this frame. An empty hook lets it go on.
  std::function<bool(int Frame)> FrameHook;

  void PumpEvents() override {
    // The stop signal and the time limit are tested before the pause, because a paused machine
    // still pumps and its branch returns early. Placed after it, they could not end a paused run.
    if (host::StopSignal()) return PC->Stop();
    if (O->MaxSeconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count() >= O->MaxSeconds) {
      TimedOut = true;
      Sound = TakeSoundFigures(*PC);
      PC->Stop();
      return;
    }
    if (PC->Paused) {
      // Paused: the frames left pass as real time.
      if (std::chrono::steady_clock::now() >= PauseEnd) End();
      return;
    }
    // Only frames that really ran are counted, since the paused branch has returned by now.
    ++Frames;
    // Without --keys-at typing starts halfway: with a limit of 250, start is 125 and the first
    // stroke comes in frame 126.
    int start = O->KeysAt >= 0 ? O->KeysAt : Limit / 2;
    // The file goes into RAM once, in the first typing frame and before its stroke, so typed
    // commands find the bytes in place. Bytes past the end of RAM are dropped.
    if (Frames == start + 1 && !O->LoadBytes.empty()) {
      tMemory* m = PC->GetMachine();
      for (size_t i = 0; i < O->LoadBytes.size() && O->LoadAddress + i < size_t(m->RAMSize); i++)
        m->RAM[O->LoadAddress + i] = O->LoadBytes[i];
    }
    if (Frames > start) Type();
    Mouse();
    // The hook comes after this frame's typing and mouse events, so it sees them done. EndedByHook
    // keeps Run from reporting such an end as a run that stopped too early.
    if (FrameHook && !FrameHook(Frames)) {
      EndedByHook = true;
      Sound = TakeSoundFigures(*PC);
      PC->Stop();
      return;
    }
    if (O->PauseAt > 0 && Frames == O->PauseAt && Frames < Limit) {
      // The remaining frames are turned into real time at 20 ms each: a pause at frame 100 of 250
      // lasts 150 * 20 = 3000 ms. The run does not resume afterwards; the paused branch above ends
      // it.
      PauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 * (Limit - Frames));
      PC->Pause();
      return;
    }
    if (Frames >= Limit) End();
  }

private:
  std::chrono::steady_clock::time_point PauseEnd;
  // Where the last move went: the buttons act there, as the window passes them.
  int32_t MouseX = 0, MouseY = 0;
  void Mouse() {
    tMemory* m = PC->GetMachine();
    // The whole list is searched in each frame, so events need not be sorted by frame. Those of
    // one frame act in the order they were given.
    for (const tMouseEvent& e : O->Mouse) {
      if (e.Frame != Frames || !m) continue;
      if (e.Kind == tMouseEvent::Move) {
        MouseX = e.X;
        MouseY = e.Y;
        m->MouseMove(e.X, e.Y);
      } else {
        // A button event has no position of its own and uses that of the last move, or 0,0 when
        // there was none.
        m->MouseButton(e.Button, MouseX, MouseY, e.Kind == tMouseEvent::Down);
      }
    }
  }
  void End() {
    Sound = TakeSoundFigures(*PC);
    // After a pause Frames is still at the pause frame. Raising it to Limit makes the run count as
    // complete when Run compares it with the frames asked for.
    Frames = std::max(Frames, Limit);
    PC->Stop();
  }
};

}  // namespace

// For "10:move:5,7" the colons are at 2 and 7, which gives frame 10, the kind "move" and the
// argument "5,7". The move branch sets no Kind, so it relies on Move being the default of
// tMouseEvent.
std::string ParseMouseEvent(const std::string& Text, tMouseEvent& E) {
  E = tMouseEvent{};
  const size_t first = Text.find(':'), second = first == std::string::npos ? first : Text.find(':', first + 1);
  if (second == std::string::npos || !ParseNumber(Text.substr(0, first).c_str(), E.Frame) || E.Frame < 1)
    return "takes FRAME:move:X,Y or FRAME:down:BUTTON or FRAME:up:BUTTON with a frame from 1";
  const std::string kind = Text.substr(first + 1, second - first - 1), arg = Text.substr(second + 1);
  if (kind == "move") {
    const size_t comma = arg.find(',');
    if (comma == std::string::npos || !ParseNumber(arg.substr(0, comma).c_str(), E.X) ||
        !ParseNumber(arg.substr(comma + 1).c_str(), E.Y))
      return "a move takes X,Y";
    return "";
  }
  if (kind != "down" && kind != "up") return "the event is move, down or up";
  E.Kind = kind == "down" ? tMouseEvent::Down : tMouseEvent::Up;
  if (arg == "left") E.Button = 0;
  else if (arg == "right") E.Button = 1;
  else if (arg == "middle") E.Button = 2;
  else return "the button is left, right or middle";
  return "";
}

// Stops at the first error, leaving O partly filled. --help returns at once, so the checks after
// the loop, such as the one for a missing --machine, do not apply to it.
std::string ParseArguments(int argc, const char* const* argv, tOptions& O) {
  O = tOptions{};
  bool cpuGiven = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Reads the value after the option and steps over it only when it is a number. On failure i
    // stays, and the caller returns its message.
    auto number = [&](int& Into) {
      if (!ParseNumber(v, Into)) return false;
      i++;
      return true;
    };
    // A port: decimal, or hexadecimal with 0x.
    auto port = [&](int& Into) {
      char* end = nullptr;
      long p = v ? std::strtol(v, &end, 0) : -1;
      // The test for a missing value must come before *end, because end is still null when strtol
      // was not called.
      if (!v || !*v || *end || p < 0 || p > 0xFFFF) return false;
      Into = int(p);
      i++;
      return true;
    };
    if (a == "--help" || a == "-h") {
      O.Help = true;
      return "";
    } else if (a == "--machine") {
      if (!number(O.Machine)) return "--machine takes a machine type number (qrun --help lists them)";
      if (!KnownMachineType(O.Machine))
        return "--machine: unknown machine type " + std::to_string(O.Machine) + " (qrun --help lists them)";
    } else if (a == "--cpu") {
      // The names cpmrun takes, "8080" among them, before the numbers.
      const std::string name = v ? v : "";
      // As a number "8080" would be read and then refused as an unknown kind, so the names have to
      // be tried first. This branch steps over the value itself, as number() is not called.
      if (name == "i8080" || name == "8080" || name == "z80" || name == "Z80") {
        O.CPU = name == "z80" || name == "Z80" ? CPUKIND_Z80 : CPUKIND_I8080;
        i++;
      } else if (!number(O.CPU)) {
        return "--cpu takes a processor kind: a number, i8080 or z80";
      }
      if (!KnownCPUKind(O.CPU))
        return "--cpu: unknown processor kind " + std::to_string(O.CPU) + " (qrun --help lists them)";
      cpuGiven = true;
    } else if (a == "--frames") {
      if (!number(O.Frames)) return "--frames takes a number of frames";
    } else if (a == "--keys" && v) {
      O.Keys = argv[++i];
    } else if (a == "--png" && v) {
      O.PNG = argv[++i];
      if (O.PNG.empty()) return "--png takes a file name";
    } else if (a == "--keys-at") {
      if (!number(O.KeysAt) || O.KeysAt < 0) return "--keys-at takes a frame number";
    } else if (a == "--pause-at") {
      if (!number(O.PauseAt) || O.PauseAt < 0) return "--pause-at takes a frame number";
    } else if (a == "--sync") {
      O.Sync = true;
    } else if (a == "--sound-report") {
      O.SoundReport = true;
    } else if (a == "--text") {
      O.Text = true;
    } else if (a == "--debugcon") {
      O.Debugcon = true;
    } else if (a == "--until-port") {
      if (!port(O.UntilPort)) return "--until-port takes a port number from 0 to 0xFFFF";
    } else if (a == "--rom" && v) {
      O.ROM = argv[++i];
      if (O.ROM.empty()) return "--rom takes a file name";
    } else if (a == "--port-log") {
      if (!port(O.PortLog)) return "--port-log takes a port number from 0 to 0xFFFF";
    } else if (a == "--max-seconds") {
      char* end = nullptr;
      double sec = v ? std::strtod(v, &end) : 0;
      // Written as !(sec > 0) so that "nan", which strtod accepts, is refused as well; the upper
      // limit shuts out "inf".
      if (!v || !*v || *end || !(sec > 0) || sec > 1e9) return "--max-seconds takes a number of seconds above 0";
      O.MaxSeconds = sec;
      i++;
    } else if (a == "--sound" && v) {
      std::string k = argv[++i];
      if (k == "none") O.Sound = 0;
      else if (k == "speaker") O.Sound = 1;
      else if (k == "wave") O.Sound = 2;
      else return "--sound takes none, speaker or wave";
    } else if (a == "--load" && v) {
      std::string l = argv[++i];
      size_t eq = l.find('=');
      // The address text must outlive the end pointer strtoul hands back.
      std::string addr = eq == std::string::npos ? std::string() : l.substr(0, eq);
      char* end = nullptr;
      // "100=a.bin" loads at 100h, which is 256. Without '=' or with nothing before it addr is
      // empty, strtoul is skipped and end stays null, so the test below must look at addr.empty()
      // before *end.
      unsigned long at = addr.empty() ? 0 : std::strtoul(addr.c_str(), &end, 16);
      if (addr.empty() || *end || at > 0xFFFF)
        return "--load takes ADDR=FILE with a hexadecimal address up to FFFF";
      if (!host::ReadWholeFile(l.substr(eq + 1), O.LoadBytes, 65536) || O.LoadBytes.empty())
        return "cannot read " + l.substr(eq + 1);
      O.LoadAddress = uint32_t(at);
    } else if (a == "--drive" && v) {
      std::string d = argv[++i];
      // At least three characters are needed, so "A=" with no path is refused. The cast to uint8_t
      // keeps toupper defined for bytes above 7Fh.
      if (d.size() < 3 || d[1] != '=' || std::toupper(uint8_t(d[0])) < 'A' || std::toupper(uint8_t(d[0])) > 'D')
        return "--drive takes LETTER=PATH with a letter from A to D";
      O.Drives.emplace_back(std::toupper(uint8_t(d[0])) - 'A', d.substr(2));
    } else if (a == "--mouse" && v) {
      tMouseEvent e;
      if (std::string why = ParseMouseEvent(argv[++i], e); !why.empty()) return "--mouse: " + why;
      O.Mouse.push_back(e);
    } else if (a == "--keys" || a == "--png" || a == "--sound" || a == "--load" || a == "--drive" || a == "--mouse" ||
               a == "--rom") {
      // The branches above that test v fall through to here when the option is the last argument,
      // so that it is not reported as unknown. A new option of that form must be added to this
      // list.
      return a + " needs a value\n" + Usage;
    } else {
      return "unknown option '" + a + "'\n" + Usage;
    }
  }
  // KnownMachineType has refused negative values, so one found here means that the option was not
  // given.
  if (O.Machine < 0) return std::string("--machine TYPE is required\n") + Usage;
  // This waits until the loop is over because the options may come in any order. The flag is
  // needed as 0 is itself a valid processor kind.
  if (!cpuGiven) O.CPU = OwnProcessor(O.Machine);
  if (O.Frames < 1) return "--frames must be at least 1";
  if (!O.ROM.empty() && !IsPCMachine(O.Machine)) return "--rom needs a PC machine type (5, 6, 8, 9 or 10)";
  return "";
}

// First picks an output that is available, the speaker before wave-out, and then switches to the
// one asked for if that differs. A SoundDevice outside 0 to 2 keeps the first choice, and a
// machine without a sound channel is left alone.
void SelectSoundOutput(tComputer_I8080_Korvet& PC, int8_t SoundDevice) {
  tTimer_i8254_SoundChannel* ch = SoundChannel(PC);
  if (!ch) return;
  if (ch->SpeakerAvailable) ch->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
  else if (ch->WaveOutAvailable) ch->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_WAVEOUT);
  if (SoundDevice >= 0 && SoundDevice <= 2 && SoundDevice != ch->OutputKind) ch->SelectOutput(uint8_t(SoundDevice));
}

// Each stroke is the set of keys held together, in the order they go down. With PC false, Caps
// Lock switches between Latin and Cyrillic, and symbols that need Shift have no stroke. On an
// error Strokes holds what came before the bad character.
std::string KeyStrokes(const std::string& Text, std::vector<tStroke>& Strokes, bool PC) {
  Strokes.clear();
  bool cyrillic = false;
  // A switch is typed only when the mode changes. Spaces and digits count as Latin, so "а б"
  // becomes seven strokes: Caps, A, Caps, Space, Caps, B, Caps.
  auto mode = [&](bool On) {
    if (cyrillic != On) Strokes.push_back({VK_CAPITAL});
    cyrillic = On;
  };
  for (size_t i = 0; i < Text.size();) {
    const size_t at = i;
    // Backslash and n, two characters, mean Enter. A backslash before anything else, or at the
    // end, is typed as itself; a real newline also gives Enter, through PlainKey.
    if (Text[i] == '\\' && i + 1 < Text.size() && Text[i + 1] == 'n') {
      i += 2;
      mode(false);
      Strokes.push_back({VK_RETURN});
      continue;
    }
    int32_t cp = NextCodePoint(Text, i);
    const std::string shown = Text.substr(at, i - at);
    if (cp < 0) return "the text to type is not UTF-8";
    if (PC) {
      const int32_t plain = cp < 0x80 ? PlainKey(char(cp)) : 0, shifted = cp < 0x80 ? ShiftedPCKey(char(cp)) : 0;
      if (cp >= 'A' && cp <= 'Z') Strokes.push_back({VK_LSHIFT, cp});
      else if (plain) Strokes.push_back({plain});
      else if (shifted) Strokes.push_back({VK_LSHIFT, shifted});
      else return "no key types '" + shown + "'";
      continue;
    }
    bool upper = cp >= 0x410 && cp <= 0x42F;
    // In Unicode the capitals А to Я lie 20h below their small letters, so one table of small
    // letters serves both.
    int32_t lower = upper ? cp + 0x20 : cp;
    if (lower >= 0x430 && lower <= 0x44F) {
      int index = 0;
      while (index < 32 && Koi8Letters[index] != char16_t(lower)) index++;
      int32_t vk = index < 32 ? KeyOfLatinCode(0x40 + index) : 0;
      // The letter ч fails here: its index 30 gives 5Eh, for which KeyOfLatinCode has no key. The
      // letter ё lies outside the range tested above and fails further down.
      if (!vk) return "no key types '" + shown + "'";
      mode(true);
      if (upper) Strokes.push_back({VK_LSHIFT, vk});
      else Strokes.push_back({vk});
      continue;
    }
    mode(false);
    if (cp >= 'A' && cp <= 'Z') {
      Strokes.push_back({VK_LSHIFT, cp});
      continue;
    }
    int32_t vk = cp < 0x80 ? PlainKey(char(cp)) : 0;
    if (!vk) return "no key types '" + shown + "'";
    Strokes.push_back({vk});
  }
  // Leaves the guest in Latin mode, the state that this function assumes at its start.
  mode(false);
  return "";
}

// Both ways to fail come before png is assigned, so on false the caller's vector is unchanged.
bool EncodePNG(const tPlxGDI32Bitmap& B, std::vector<uint8_t>& png) {
  if (B.Width <= 0 || B.Height <= 0 || B.RowTable.size() < size_t(B.Height)) return false;
  std::vector<uint8_t> raw;
  // Three bytes a pixel and one filter byte a row: 320 by 200 takes 200 * 961 = 192200 bytes.
  raw.reserve(size_t(B.Height) * (size_t(B.Width) * 3 + 1));
  for (int32_t y = 0; y < B.Height; y++) {
    raw.push_back(0);
    // RowTable starts with the lowest row of the picture and PNG with the top one, so the rows are
    // taken in reverse. The 0 pushed before each row is PNG's filter type "none".
    const uint32_t* row = B.RowTable[size_t(B.Height - 1 - y)];
    for (int32_t x = 0; x < B.Width; x++) {
      raw.push_back(uint8_t(row[x] >> 16));
      raw.push_back(uint8_t(row[x] >> 8));
      raw.push_back(uint8_t(row[x]));
    }
  }
  // packedSize goes into compress2 as the room available and comes back as the size used. The
  // resize below cuts off the unused tail, which would otherwise end up in the IDAT chunk.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);
  png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutU32BE(ihdr, uint32_t(B.Width));
  PutU32BE(ihdr, uint32_t(B.Height));
  // Eight bits a sample, colour type 2 (RGB without a palette), then the standard compression and
  // filter methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return true;
}

// A bitmap already of the target type is copied; another drawable kind is drawn through a device
// context at its own size, so nothing is scaled.
bool ScreenToGDI32(tPlxBitmap& Screen, tPlxGDI32Bitmap& Out) {
  if (auto* same = dynamic_cast<tPlxGDI32Bitmap*>(&Screen)) return Out.AssignFrom(same, false) && !Out.Empty;
  auto* drawable = dynamic_cast<tPlxDrawableBitmap*>(&Screen);
  if (!drawable || Screen.Empty || !Out.SetSize(Screen.Width, Screen.Height, true, 0)) return false;
  tPlxDC dc = Out.GetDC();
  // The right and bottom edges are inclusive, hence the - 1.
  const TRect whole{0, 0, Screen.Width - 1, Screen.Height - 1};
  return drawable->StretchDraw(&dc, Screen.Width, Screen.Height, whole, whole);
}

// Returns no rows when the machine is not of the tMemory_PCXT kind, has no adapter, or is in a
// graphics mode. Otherwise there is one string for each row, blank rows included.
std::vector<std::string> TextScreen(tComputer_I8080_Korvet& PC) {
  auto* m = dynamic_cast<tMemory_PCXT*>(PC.GetMachine());
  if (!m || !m->VideoAdapter) return {};
  const tVIDModeInfo& mode = m->VideoAdapter->ModeInfo;
  if (mode.IsGraphics || mode.Columns == 0 || mode.Rows == 0) return {};
  // The shown page as the video BIOS keeps it; the monochrome mode lies at B000h.
  const uint32_t base = (m->RAM[0x449] == 7 ? 0xB0000 : 0xB8000) + uint32_t(m->RAM[0x44E] | m->RAM[0x44F] << 8);
  // A text cell is a character byte followed by an attribute byte, so 80 columns take 160 bytes.
  // The loop reads the character bytes only: row 1, column 3 is at base + 166.
  const uint32_t stride = mode.BytesPerRow ? mode.BytesPerRow : 2u * mode.Columns;
  std::vector<std::string> rows;
  for (uint32_t r = 0; r < mode.Rows; r++) {
    std::string line;
    for (uint32_t c = 0; c < mode.Columns; c++) {
      const uint8_t ch = m->ReadByte(base + r * stride + 2 * c);
      line += ch == 0 ? ' ' : ch >= 0x20 && ch < 0x7F ? char(ch) : '.';
    }
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

// The bus callback has no argument that names a runner, so the one at work is kept here. Only one
// runner can therefore watch a port at a time.
tRunner* tRunner::Watching = nullptr;

// The machine's own handler gets the write first, so watching a port does not take it from the
// guest's hardware. The rest applies only while Run has Running set.
void tRunner::WatchPortOut(tCPURecord* CPU, uint16_t Port, uint8_t Value) {
  tRunner* r = Watching;
  if (r && r->MachinePortOut) r->MachinePortOut(CPU, Port, Value);
  if (!r || !r->Running) return;
  if (Port == 0xE9) {
    // The text is collected whether or not --debugcon was given; the option only adds the copy on
    // stdout. Each byte is flushed at once, so a reader on a pipe can follow the run.
    r->DebugconText.push_back(char(Value));
    if (r->Running->Debugcon) {
      std::fputc(Value, stdout);
      std::fflush(stdout);
    }
  }
  if (int(Port) == r->Running->PortLog) {
    std::printf("%02X\n", Value);
    std::fflush(stdout);
  }
  // The comparison is made as int, so a negative UntilPort matches no port. PortSeen lets Stop be
  // called once, even if the guest writes the port again.
  if (int(Port) == r->Running->UntilPort && !r->PortSeen) {
    r->PortSeen = true;
    r->PC->Stop();
  }
}

namespace {

// The computer of a run with --rom: its external BIOS is the image the run names, which
// the machine finds as ROMS/qrun.rom in a folder of the run's own.
class tROMComputer : public tComputer_I8080_Korvet {
public:
  void GetROMName(std::string& Name) const override { Name = "qrun"; }
};

// Puts FILE where the machine looks for the external BIOS; ProgramFolder points there while
// the object lives.
class tROMFolder {
public:
  // Empty when the image is in place. The constructor reports through this field instead of
  // throwing, so the destructor also runs after a failure and clears up.
  std::string Error;
  explicit tROMFolder(const std::string& File) {
    std::vector<uint8_t> image;
    if (!host::ReadWholeFile(File, image, 131072) || image.empty()) {
      Error = "--rom: cannot read " + File + " (a ROM image of 1 byte to 128 KB)";
      return;
    }
    // mkdtemp writes the name it chose over the X characters, so this must be an array that can be
    // changed.
    char pattern[] = "/tmp/qrun-rom-XXXXXX";
    if (!mkdtemp(pattern)) {
      Error = "--rom: cannot make a temporary folder";
      return;
    }
    // Set as soon as the folder exists, so that it is removed even if the writing below fails.
    Folder = pattern;
    if (!host::MakeFolders(Folder + "/ROMS") ||
        !host::WriteFileAtomic(Folder + "/ROMS/qrun.rom", image.data(), image.size())) {
      Error = "--rom: cannot write into " + Folder;
      return;
    }
    Saved = ProgramFolder;
    ProgramFolder = Folder + "/";
    // Set last: the destructor restores ProgramFolder only if it was really replaced.
    Active = true;
  }
  ~tROMFolder() {
    if (Active) ProgramFolder = Saved;
    if (Folder.empty()) return;
    // The file goes first, then ROMS, then the folder around it, as rmdir removes only empty
    // folders.
    std::remove((Folder + "/ROMS/qrun.rom").c_str());
    rmdir((Folder + "/ROMS").c_str());
    rmdir(Folder.c_str());
  }

private:
  std::string Folder, Saved;
  bool Active = false;
};

}  // namespace

tRunner::tRunner() = default;

// Adds to the queue of the current run, for instance from OnFrame. Run replaces the queue when it
// starts, so strokes added before that are lost.
void tRunner::Type(const std::vector<tStroke>& More) { Strokes.insert(Strokes.end(), More.begin(), More.end()); }

// Turns false with the release of the last stroke, while the pause that follows it may still be
// counting down in Wait.
bool tRunner::Typing() const { return NextStroke < Strokes.size() || Pressed; }

// Called once a frame when typing is due. A Wait of 3 goes to 2 and 1 and acts on the third call,
// so the delay is exactly the number of frames set.
void tRunner::TypeStep() {
  // Each stroke is held for at least HoldFrames and followed by at least FramesPerKey -
  // HoldFrames up; a change waits further until the guest has read the one before, as a
  // typist waits for a busy machine (on a machine without a keyboard line; the matrix holds
  // a change back for a few frames at most).
  if (Wait > 0 && --Wait > 0) return;
  // When the guest has not read the last change, Wait stays 0 and the same step is tried again in
  // the next frame.
  if (NextStroke >= Strokes.size() || !PC->Keyboard->ChangesSeen()) return;
  const tStroke& keys = Strokes[NextStroke];
  // One stroke takes two steps, down and up. NextStroke moves on only at the release, so both
  // steps use the same keys.
  if (!Pressed) {
    for (int32_t vk : keys) PC->Keyboard->KeyDown(vk, nullptr, 0, 0);
    Wait = HoldFrames;
  } else {
    // Released in reverse order, so that Shift goes up after the key it was held for.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) PC->Keyboard->KeyUp(*it, nullptr, 0, 0);
    Wait = FramesPerKey - HoldFrames;
    NextStroke++;
  }
  Pressed = !Pressed;
}

// The computer goes first, while Flags still points at live settings. Flags is cleared only if it
// points at this runner's own, since another runner may have set it since.
tRunner::~tRunner() {
  PC.reset();
  if (Flags == &Settings) Flags = nullptr;
}

// The bitmap belongs to the computer or to this runner, so the caller must not free it, and a
// later call may draw over it. Null means that there is no computer yet, no picture, or a failed
// conversion.
tPlxGDI32Bitmap* tRunner::Screen() const {
  tPlxBitmap* screen = PC ? PC->GetScreenBitmap() : nullptr;
  if (!screen || screen->Empty) return nullptr;
  auto* bmp = dynamic_cast<tPlxGDI32Bitmap*>(screen);
  if (!bmp) {
    if (!Converted) Converted = std::make_unique<tPlxGDI32Bitmap>();
    if (!ScreenToGDI32(*screen, *Converted)) return nullptr;
    bmp = Converted.get();
  }
  // A PC adapter draws its picture into the lowest rows of a bitmap sized up to powers of
  // two; the canvas shows only the picture, and so does the runner.
  const tPoint shown = PC->ScreenSize();
  if (shown.X <= 0 || shown.Y <= 0 || (shown.X >= bmp->Width && shown.Y >= bmp->Height)) return bmp;
  if (!Cropped) Cropped = std::make_unique<tPlxGDI32Bitmap>();
  // Row 0 is the lowest, so the first h rows are the picture: for 640 by 400 shown in a 1024 by
  // 512 bitmap, rows 0 to 399 and the first 640 pixels of each are copied.
  const int32_t w = std::min(shown.X, bmp->Width), h = std::min(shown.Y, bmp->Height);
  if (!Cropped->SetSize(w, h, true, 0)) return nullptr;
  for (int32_t y = 0; y < h; y++) std::copy_n(bmp->RowTable[size_t(y)], w, Cropped->RowTable[size_t(y)]);
  return Cropped.get();
}

// O must live until this returns, as the port watcher and the UI point to it. The computer is kept
// afterwards, so Screen and TextScreen can still be used on it.
std::string tRunner::Run(const tOptions& O) {
  std::vector<tStroke> strokes;
  // The Poisk-1 has a PC's keyboard too.
  std::string error = KeyStrokes(O.Keys, strokes, IsPCMachine(O.Machine) || O.Machine == 7);
  // The text is checked before any state is reset, so a bad one leaves the results of an earlier
  // run as they were.
  if (!error.empty()) return "--keys: " + error;

  Settings = tFlags{};
  Settings.Overclocking = 100;  // the fixed-speed loop, flat out unless synchronised
  Settings.CPUKind = uint8_t(O.CPU);
  Settings.ROMIndex = uint8_t(O.Machine);
  Settings.SoundDevice = O.Sound;
  // As the processor's menu item sets it.
  Settings.RecompileBlocks = O.CPU == CPUKIND_X86_386 || O.CPU == CPUKIND_X86_486 || O.CPU == CPUKIND_X86_P5;
  // The mouse emulation is on for a run that uses the mouse.
  Settings.MouseSupport = !O.Mouse.empty();
  // Set before the computer is built, so that code reading the global meanwhile finds this run's
  // settings.
  Flags = &Settings;
  Frames = 0;
  SoundFigures = tSoundFigures{};
  DebugconText.clear();
  PortSeen = false;
  Strokes = std::move(strokes);
  NextStroke = 0;
  Pressed = false;
  Wait = 0;

  // Lives until Run returns, by whichever return, and then puts ProgramFolder back and deletes the
  // temporary folder. The computer outlives it.
  std::unique_ptr<tROMFolder> rom;
  if (!O.ROM.empty()) {
    rom = std::make_unique<tROMFolder>(O.ROM);
    if (!rom->Error.empty()) return rom->Error;
    Settings.ExternalBIOS = true;
    PC = std::make_unique<tROMComputer>();
  } else {
    PC = std::make_unique<tComputer_I8080_Korvet>();
  }
  // Typed keys reach the matrix as the guest reads them, as in the window.
  if (PC->Keyboard) PC->Keyboard->HoldUntilSeen = true;
  PC->SetCPUKind(uint8_t(O.CPU));
  // SetCPUKind's outcome is read from CPUType: if it differs from the kind asked for, the kind was
  // not accepted.
  if (PC->CPUType != O.CPU) return "unknown processor kind " + std::to_string(O.CPU);
  PC->SetMachineType(uint8_t(O.Machine));
  // The adapter the window starts a PC with: the settings' default.
  if (IsPCMachine(O.Machine) && PC->Machine) PC->Machine->SetVideoKind(uint8_t(Settings.VideoKind));
  for (auto& [d, path] : O.Drives)
    if (std::string why; !PC->InsertDisk(d, path, &why))
      return "cannot load " + path + " into drive " + char('A' + d) + (why.empty() ? "" : ": " + why);
  PC->Synchronise = O.Sync;
  SelectSoundOutput(*PC, Settings.SoundDevice);
  // The guest's port writes pass the runner on their way: the report channel E9h and the
  // port that ends the run.
  MachinePortOut = PC->Bus.PortOut;
  // The old handler must be saved before this line, since WatchPortOut calls the saved one. Saved
  // afterwards, it would be WatchPortOut itself, calling itself without end.
  PC->Bus.PortOut = WatchPortOut;
  Watching = this;
  Running = &O;

  tRunnerUI ui;
  ui.PC = PC.get();
  ui.O = &O;
  ui.Limit = O.Frames;
  ui.Type = [this] { TypeStep(); };
  // Without an OnFrame the result is true and the run goes on. The callback gets the runner, so it
  // can type more or look at the screen between frames.
  ui.FrameHook = [this](int Frame) { return !OnFrame || OnFrame(*this, Frame); };
  // The UI object lives on this function's stack, so the one before it must be put back before Run
  // returns.
  host::tUserInterface* before = &host::UI();
  host::SetUI(&ui);
  PC->RunSync(nullptr, uint8_t(O.Machine), Settings.GZUPagesCount == 1);
  host::SetUI(before);
  Watching = nullptr;
  Running = nullptr;
  // The computer stays alive after the run, so it gets its own handler back.
  PC->Bus.PortOut = MachinePortOut;
  Frames = ui.Frames;
  SoundFigures = ui.Sound;
  // Tested before the other outcomes, and it returns ahead of the PNG step, so a run ended by a
  // signal writes no picture.
  if (int sig = host::StopSignal())
    return "stopped by signal " + std::to_string(sig) + " (" + strsignal(sig) + ") after " + std::to_string(Frames) +
           " frames";

  // The screen is written however the run ended: it shows where a run that failed got to.
  if (ui.TimedOut) {
    char limit[32];
    // %g prints 2.5 as "2.5" and 10 as "10", where std::to_string would add zeros.
    std::snprintf(limit, sizeof limit, "%g", O.MaxSeconds);
    error = "the time limit of " + std::string(limit) + " seconds ran out after " + std::to_string(Frames) + " frames";
  } else if (O.UntilPort >= 0 && !PortSeen) {
    // Reaching the frame limit is a failure too when a port was waited for and not written.
    error = "the guest did not write port " + std::to_string(O.UntilPort) + " in " + std::to_string(Frames) + " frames";
  } else if (Frames < O.Frames && !PortSeen && !ui.EndedByHook) {
    // The machine stopped on its own. The ends that are meant to come early, the awaited port and
    // the hook, are excluded by the condition.
    error = "the run stopped after " + std::to_string(Frames) + " frames";
  }
  if (!O.PNG.empty()) {
    tPlxGDI32Bitmap* bmp = Screen();
    std::vector<uint8_t> png;
    // An error from the run itself takes precedence: a missing screen or a failed write is
    // reported only if the run went well.
    if (!bmp) return error.empty() ? "the machine has no screen to write" : error;
    if (!EncodePNG(*bmp, png) || !host::WriteFileAtomic(O.PNG, png.data(), png.size()))
      return error.empty() ? "cannot write " + O.PNG : error;
  }
  return error;
}

}  // namespace qrun
