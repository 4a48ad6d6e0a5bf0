#pragma once
// The main window's title line: the run state and the emulation statistics.
#include <cstdint>
#include <string>

namespace title {

struct tTitleInfo {
  bool Running = false;
  bool Paused = false;
  std::string PausedText;  // msgPaused
  int32_t FramesPerSecond = 0;
  std::string CPUName;
  int32_t CPUClock = 0;  // Hz
  bool HasVideo = false;
  bool Graphics = false;
  uint8_t ModeKind = 0;
  int32_t Width = 0, Height = 0, Columns = 0, Rows = 0;
  uint8_t BitsPerPixel = 0;
  bool SoundOn = false;
  double CachedShare = 0;
  bool TranslatingCore = false;  // processor kinds 16 to 31
  double RealModeShare = 0, ProtModeShare = 0, VM86Share = 0;
};

// "=0", "=100", ">99.99", "<0.01" or "=" and the percentage with two decimals.
std::string ShareText(double Share);
std::string BuildTitleLine(const tTitleInfo& Info);

}  // namespace title
