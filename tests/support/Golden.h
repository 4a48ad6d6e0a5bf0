#pragma once
// Screens compared with the golden PNGs in tests/golden/, pixel by pixel.
//
// To regenerate the goldens after a deliberate change of what the screen shows, run the
// tests that use them with QUORVANE_UPDATE_GOLDEN=1 in the environment (they then write
// the files instead of comparing), look at every changed file, and commit them:
//   QUORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R 'KorvetEndToEnd|KorvetDiskBoot'
// tests/golden/README.md lists the files and the qrun command line that gives each.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PngImage.h"
#include "host/Files.h"
#include "runner/QRun.h"
#include "video/plx/PlxBitmap.h"

namespace testsupport {

inline std::string GoldenPath(const std::string& Name) {
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/" + Name;
}

// The bytes of a hex dump in tests/golden/Name (lines of hexadecimal bytes; lines starting
// with '#' are comments); empty when the file is absent.
inline std::vector<uint8_t> ReadGoldenHex(const std::string& Name) {
  std::vector<uint8_t> bytes;
  std::ifstream f(GoldenPath(Name));
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w) bytes.push_back(uint8_t(std::stoul(w, nullptr, 16)));
  }
  return bytes;
}

// Empty when the screen equals tests/golden/Name, else why not. The screen goes through
// the runner's PNG writer and this reader, so the comparison also covers the file format.
inline std::string CheckGolden(const std::string& Name, const tPlxGDI32Bitmap& Screen) {
  std::vector<uint8_t> png;
  if (!qrun::EncodePNG(Screen, png)) return "the screen cannot be encoded";
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    if (!host::WriteFileAtomic(GoldenPath(Name), png.data(), png.size())) return "cannot write the golden " + Name;
    return "";
  }
  tPngImage got, want;
  std::string error = DecodePng(png, got);
  if (!error.empty()) return "the runner's PNG does not read back: " + error;
  error = ReadPng(GoldenPath(Name), want);
  if (!error.empty()) return "golden " + Name + ": " + error;
  error = ComparePng(want, got);
  if (error.empty()) return "";
  const std::string kept = (std::filesystem::temp_directory_path() / ("quorvane-actual-" + Name)).string();
  host::WriteFileAtomic(kept, png.data(), png.size());
  return "screen differs from golden " + Name + ": " + error + " (this run's screen: " + kept + ")";
}

}  // namespace testsupport
