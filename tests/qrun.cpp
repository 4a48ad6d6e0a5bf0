// The headless runner: builds a computer without a window, runs it for a number of frames at
// full speed, types keys, and writes the screen as the user would see it to a PNG file.
//
//   qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--keys-at N]
//        [--load ADDR=FILE] [--frames N] [--png FILE] [--sound none|speaker|wave] [--sync]
//        [--pause-at N] [--sound-report]
//
// TYPE and KIND are the machine type and processor kind numbers. The keys are typed from frame
// N of --keys-at (the first half of the frames by default), one key every few frames; "\n" (or
// a real newline) is Enter. --load puts a file's bytes into RAM at the hexadecimal address ADDR
// when the typing starts (the firmware is at its prompt by then), so that a typed command can
// run them. --sound selects the sound output as the settings' sound device does at start (none
// by default). --sync runs at the machine's own speed in real time instead of flat out.
// --pause-at pauses the machine after N frames and stops it once the time of the remaining
// frames has passed. --sound-report prints the wave-out queue's bookkeeping at the end:
//   sound: output K queued Q dropped D underruns U max-queued-samples M
// Exit status 0 when the run completed, non-zero with a message otherwise.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/TIMER_I8253.h"
#include "video/plx/PlxBitmap.h"

namespace {

int Fail(const std::string& Text) {
  std::fprintf(stderr, "qrun: %s\n", Text.c_str());
  return 2;
}

// Host key code of a typed character, 0 for none.
int32_t KeyCode(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  switch (c) {
    case '\n': return 13;
    case ' ': return 32;
    case ';': return 186;
    case '=': return 187;
    case ',': return 188;
    case '-': return 189;
    case '.': return 190;
    case '/': return 191;
    case '`': return 192;
    case '[': return 219;
    case '\\': return 220;
    case ']': return 221;
    case '\'': return 222;
    default: return 0;
  }
}

std::vector<int32_t> KeysOf(const std::string& Text) {
  std::vector<int32_t> keys;
  for (size_t i = 0; i < Text.size(); i++) {
    char c = Text[i];
    if (c == '\\' && i + 1 < Text.size() && Text[i + 1] == 'n') {
      c = '\n';
      i++;
    }
    if (int32_t k = KeyCode(c)) keys.push_back(k);
  }
  return keys;
}

void PutU32BE(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* Type, const std::vector<uint8_t>& Data) {
  PutU32BE(out, uint32_t(Data.size()));
  std::vector<uint8_t> body(Type, Type + 4);
  body.insert(body.end(), Data.begin(), Data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32BE(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit RGB PNG of the bitmap, top row first.
bool WritePNG(const std::string& FileName, tPlxGDI32Bitmap& B) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(B.Height) * (size_t(B.Width) * 3 + 1));
  for (int32_t y = 0; y < B.Height; y++) {
    raw.push_back(0);
    const uint32_t* row = B.RowTable[size_t(B.Height - 1 - y)];
    for (int32_t x = 0; x < B.Width; x++) {
      raw.push_back(uint8_t(row[x] >> 16));
      raw.push_back(uint8_t(row[x] >> 8));
      raw.push_back(uint8_t(row[x]));
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutU32BE(ihdr, uint32_t(B.Width));
  PutU32BE(ihdr, uint32_t(B.Height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return host::WriteFileAtomic(FileName, png.data(), png.size());
}

tTimer_i8254_SoundChannel* SoundChannel(tComputer_I8080_Korvet& PC) {
  tTimer_i8254* t = PC.GetTimer();
  return t ? t->GetSoundChannel() : nullptr;
}

// The wave-out queue's figures, taken before the end of the run resets the output.
struct tSoundFigures {
  int Output = 0, Queued = 0, Dropped = 0, Underruns = 0;
  size_t MaxQueued = 0;
  void Take(tComputer_I8080_Korvet& PC) {
    tTimer_i8254_SoundChannel* ch = SoundChannel(PC);
    Output = ch ? ch->OutputKind : 0;
    if (auto* w = ch ? dynamic_cast<tSoundOutputDevice_WaveOut*>(ch->Device.get()) : nullptr) {
      Queued = w->QueuedTotal;
      Dropped = w->DroppedFrames;
      Underruns = w->Underruns;
      MaxQueued = w->MaxQueuedSamples;
    }
  }
};

// Counts frames (the run loop pumps once per frame, and all the time while paused), types the
// keys, pauses and ends the run.
class tRunnerUI : public host::tUserInterface {
public:
  tComputer_I8080_Korvet* PC = nullptr;
  int Frames = 0, Limit = 250, KeysAt = -1, PauseAt = 0;
  std::vector<int32_t> Keys;
  uint32_t LoadAddress = 0;
  std::vector<uint8_t> LoadBytes;
  tSoundFigures Sound;
  static constexpr int FramesPerKey = 6;

  void PumpEvents() override {
    if (PC->Paused) {
      // Paused: the frames left pass as real time.
      if (std::chrono::steady_clock::now() >= PauseEnd) End();
      return;
    }
    ++Frames;
    int start = KeysAt >= 0 ? KeysAt : Limit / 2;
    if (Frames == start + 1 && !LoadBytes.empty()) {
      tMemory* m = PC->GetMachine();
      for (size_t i = 0; i < LoadBytes.size() && LoadAddress + i < uint32_t(m->RAMSize); i++)
        m->RAM[LoadAddress + i] = LoadBytes[i];
    }
    if (Frames > start && !Keys.empty()) {
      int t = Frames - start - 1;
      size_t k = size_t(t / FramesPerKey);
      if (k < Keys.size()) {
        if (t % FramesPerKey == 0) PC->Keyboard->KeyDown(Keys[k], nullptr, 0, 0);
        if (t % FramesPerKey == 2) PC->Keyboard->KeyUp(Keys[k], nullptr, 0, 0);
      }
    }
    if (PauseAt > 0 && Frames == PauseAt && Frames < Limit) {
      PauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 * (Limit - Frames));
      PC->Pause();
      return;
    }
    if (Frames >= Limit) End();
  }

private:
  std::chrono::steady_clock::time_point PauseEnd;
  void End() {
    Sound.Take(*PC);
    Frames = std::max(Frames, Limit);
    PC->Stop();
  }
};

// The settings' sound device applied as the main window does at start: the first usable
// output, then the saved choice where the channel accepts it.
void SelectSoundOutput(tComputer_I8080_Korvet& PC, int8_t SoundDevice) {
  tTimer_i8254_SoundChannel* ch = SoundChannel(PC);
  if (!ch) return;
  if (ch->SpeakerAvailable) ch->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_SPEAKER);
  else if (ch->WaveOutAvailable) ch->SelectOutput(tTimer_i8254_SoundChannel::OUTPUT_WAVEOUT);
  if (SoundDevice >= 0 && SoundDevice <= 2 && SoundDevice != ch->OutputKind) ch->SelectOutput(uint8_t(SoundDevice));
}

}  // namespace

int main(int argc, char** argv) {
  int machine = -1, cpu = 0, frames = 250, keysAt = -1, pauseAt = 0;
  int8_t sound = 0;
  bool sync = false, soundReport = false;
  std::string keys, png, load;
  std::vector<std::pair<int, std::string>> drives;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--machine" && (v = value())) machine = std::atoi(v);
    else if (a == "--cpu" && (v = value())) cpu = std::atoi(v);
    else if (a == "--frames" && (v = value())) frames = std::atoi(v);
    else if (a == "--keys" && (v = value())) keys = v;
    else if (a == "--png" && (v = value())) png = v;
    else if (a == "--keys-at" && (v = value())) keysAt = std::atoi(v);
    else if (a == "--load" && (v = value())) load = v;
    else if (a == "--pause-at" && (v = value())) pauseAt = std::atoi(v);
    else if (a == "--sync") sync = true;
    else if (a == "--sound-report") soundReport = true;
    else if (a == "--sound" && (v = value())) {
      std::string k = v;
      if (k == "none") sound = 0;
      else if (k == "speaker") sound = 1;
      else if (k == "wave") sound = 2;
      else return Fail("--sound takes none, speaker or wave");
    }
    else if (a == "--drive" && (v = value())) {
      std::string d = v;
      if (d.size() < 3 || d[1] != '=' || std::toupper(d[0]) < 'A' || std::toupper(d[0]) > 'D')
        return Fail("--drive takes LETTER=PATH with a letter from A to D");
      drives.emplace_back(std::toupper(d[0]) - 'A', d.substr(2));
    } else {
      return Fail("usage: qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--keys-at N] "
                  "[--load ADDR=FILE] [--frames N] [--png FILE] [--sound none|speaker|wave] [--sync] "
                  "[--pause-at N] [--sound-report]");
    }
  }
  if (machine < 0 || machine > 255) return Fail("--machine TYPE is required");
  if (frames < 1) return Fail("--frames must be at least 1");
  if (pauseAt < 0) return Fail("--pause-at must not be negative");
  uint32_t loadAddress = 0;
  std::vector<uint8_t> loadBytes;
  if (!load.empty()) {
    size_t eq = load.find('=');
    char* end = nullptr;
    unsigned long a = eq == std::string::npos ? 0 : std::strtoul(load.substr(0, eq).c_str(), &end, 16);
    if (eq == 0 || eq == std::string::npos || *end || a > 0xFFFF)
      return Fail("--load takes ADDR=FILE with a hexadecimal address up to FFFF");
    if (!host::ReadWholeFile(load.substr(eq + 1), loadBytes, 65536) || loadBytes.empty())
      return Fail("cannot read " + load.substr(eq + 1));
    loadAddress = uint32_t(a);
  }

  tFlags flags;
  flags.Overclocking = 100;  // the fixed-speed loop, run flat out without synchronisation
  flags.CPUKind = uint8_t(cpu);
  flags.ROMIndex = uint8_t(machine);
  flags.SoundDevice = sound;
  Flags = &flags;

  tComputer_I8080_Korvet pc;
  pc.SetCPUKind(uint8_t(cpu));
  if (pc.CPUType != cpu) return Fail("unknown processor kind " + std::to_string(cpu));
  pc.SetMachineType(uint8_t(machine));
  for (auto& [d, path] : drives)
    if (!pc.InsertDisk(d, path)) return Fail("cannot load " + path + " into drive " + char('A' + d));
  pc.Synchronise = sync;
  SelectSoundOutput(pc, flags.SoundDevice);

  tRunnerUI ui;
  ui.PC = &pc;
  ui.Limit = frames;
  ui.KeysAt = keysAt;
  ui.PauseAt = pauseAt;
  ui.Keys = KeysOf(keys);
  ui.LoadAddress = loadAddress;
  ui.LoadBytes = std::move(loadBytes);
  host::SetUI(&ui);
  pc.RunSync(nullptr, uint8_t(machine), flags.GZUPagesCount == 1);
  host::SetUI(nullptr);
  Flags = nullptr;

  if (ui.Frames < frames) return Fail("the run stopped after " + std::to_string(ui.Frames) + " frames");
  if (soundReport) {
    const tSoundFigures& f = ui.Sound;
    std::printf("sound: output %d queued %d dropped %d underruns %d max-queued-samples %zu\n", f.Output, f.Queued,
                f.Dropped, f.Underruns, f.MaxQueued);
  }
  if (!png.empty()) {
    auto* bmp = dynamic_cast<tPlxGDI32Bitmap*>(pc.GetScreenBitmap());
    if (!bmp || bmp->Empty) return Fail("the machine has no screen to write");
    if (!WritePNG(png, *bmp)) return Fail("cannot write " + png);
  }
  return 0;
}
