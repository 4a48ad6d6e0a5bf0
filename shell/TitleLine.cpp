/*
 * Builds the window title as text from a snapshot of the machine's state. A stopped or paused
 * machine returns early with a short title. A running one appends its parts in a fixed order, and
 * the parenthesis opened before FPS is closed by the final return.
 */
#include "shell/TitleLine.h"

#include <cstdio>

namespace title {

namespace {
std::string Fixed2(double V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", V);
  std::string s = buf;
  for (char& c : s)
    if (c == ',') c = '.';  // whatever the locale did, the title uses a point
  return s;
}
std::string Hex2(uint8_t V) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", V);
  return buf;
}
}  // namespace

std::string ShareText(double Share) {
  if (Share == 0) return "=0";
  if (Share >= 1) return "=100";
  std::string t = Fixed2(Share * 100);
  // Rounding can reach either end before the share does: 0.99996 formats as 100.00 and becomes
  // >99.99, while 0.00004 formats as 0.00 and becomes <0.01.
  if (t == "100.00") return ">99.99";
  if (t == "0.00") return "<0.01";
  return "=" + t;
}

std::string BuildTitleLine(const tTitleInfo& I) {
  if (!I.Running) return "Quorvane";
  if (I.Paused) return "Quorvane (" + I.PausedText + ")";
  std::string s = "Quorvane (FPS=" + std::to_string(I.FramesPerSecond);
  s += ", CPU " + I.CPUName + "=" + Fixed2(I.CPUClock * 0.000001) + " Mhz";
  if (I.HasVideo) {
    // A depth of 8 gives 256 colours; 63 or more falls back to a shift by 0, which keeps the shift
    // within 64 bits.
    std::string colours = std::to_string(1ull << (I.BitsPerPixel < 63 ? I.BitsPerPixel : 0));
    if (I.Graphics)
      s += ", GRAPH " + Hex2(I.ModeKind) + "=" + std::to_string(I.Width) + "x" +
           std::to_string(I.Height) + "x" + colours;
    else
      s += ", TEXT " + Hex2(I.ModeKind) + "=" + std::to_string(I.Columns) + "x" +
           std::to_string(I.Rows) + "x" + colours;
  }
  s += I.SoundOn ? ", SOUND=On" : ", SOUND=Off";
  s += ", CACHED" + ShareText(I.CachedShare) + "%";
  if (I.TranslatingCore) {
    if (I.RealModeShare > 0) s += ", REAL" + ShareText(I.RealModeShare) + "%";
    if (I.ProtModeShare > 0) s += ", PROT" + ShareText(I.ProtModeShare) + "%";
    if (I.VM86Share > 0) s += ", VM86" + ShareText(I.VM86Share) + "%";
  }
  return s + ")";
}

}  // namespace title
