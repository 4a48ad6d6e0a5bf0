// The headless runner: builds a computer without a window, runs it for a number of frames at
// full speed, types keys, and writes the screen as the user would see it to a PNG file.
//
//   qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] [--frames N] [--png FILE]
//
// TYPE and KIND are the machine type and processor kind numbers. The keys are typed after the
// first half of the frames, one key every few frames; "\n" (or a real newline) is Enter.
// Exit status 0 when the run completed, non-zero with a message otherwise.
#include <zlib.h>

#include <cctype>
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

// Counts frames (the run loop pumps once per frame), types the keys and ends the run.
class tRunnerUI : public host::tUserInterface {
public:
  tComputer_I8080_Korvet* PC = nullptr;
  int Frames = 0, Limit = 250;
  std::vector<int32_t> Keys;
  static constexpr int FramesPerKey = 6;

  void PumpEvents() override {
    ++Frames;
    int start = Limit / 2;
    if (Frames > start && !Keys.empty()) {
      int t = Frames - start - 1;
      size_t k = size_t(t / FramesPerKey);
      if (k < Keys.size()) {
        if (t % FramesPerKey == 0) PC->Keyboard->KeyDown(Keys[k], nullptr, 0, 0);
        if (t % FramesPerKey == 2) PC->Keyboard->KeyUp(Keys[k], nullptr, 0, 0);
      }
    }
    if (Frames >= Limit) PC->Stop();
  }
};

}  // namespace

int main(int argc, char** argv) {
  int machine = -1, cpu = 0, frames = 250;
  std::string keys, png;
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
    else if (a == "--drive" && (v = value())) {
      std::string d = v;
      if (d.size() < 3 || d[1] != '=' || std::toupper(d[0]) < 'A' || std::toupper(d[0]) > 'D')
        return Fail("--drive takes LETTER=PATH with a letter from A to D");
      drives.emplace_back(std::toupper(d[0]) - 'A', d.substr(2));
    } else {
      return Fail("usage: qrun --machine TYPE [--cpu KIND] [--drive A=PATH]... [--keys TEXT] "
                  "[--frames N] [--png FILE]");
    }
  }
  if (machine < 0 || machine > 255) return Fail("--machine TYPE is required");
  if (frames < 1) return Fail("--frames must be at least 1");

  tFlags flags;
  flags.Overclocking = 100;  // the fixed-speed loop, run flat out without synchronisation
  flags.CPUKind = uint8_t(cpu);
  flags.ROMIndex = uint8_t(machine);
  Flags = &flags;

  tComputer_I8080_Korvet pc;
  pc.SetCPUKind(uint8_t(cpu));
  if (pc.CPUType != cpu) return Fail("unknown processor kind " + std::to_string(cpu));
  pc.SetMachineType(uint8_t(machine));
  for (auto& [d, path] : drives)
    if (!pc.InsertDisk(d, path)) return Fail("cannot load " + path + " into drive " + char('A' + d));
  pc.Synchronise = false;

  tRunnerUI ui;
  ui.PC = &pc;
  ui.Limit = frames;
  ui.Keys = KeysOf(keys);
  host::SetUI(&ui);
  pc.RunSync(nullptr, uint8_t(machine), flags.GZUPagesCount == 1);
  host::SetUI(nullptr);
  Flags = nullptr;

  if (ui.Frames < frames) return Fail("the run stopped after " + std::to_string(ui.Frames) + " frames");
  if (!png.empty()) {
    auto* bmp = dynamic_cast<tPlxGDI32Bitmap*>(pc.GetScreenBitmap());
    if (!bmp || bmp->Empty) return Fail("the machine has no screen to write");
    if (!WritePNG(png, *bmp)) return Fail("cannot write " + png);
  }
  return 0;
}
