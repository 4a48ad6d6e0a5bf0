// What the window tests of a PC running FreeDOS share: the window's size, the tools they need,
// and the screen panel read as bands of text lines.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestSupport.h"

namespace wintest {

// A band of rows with lit pixels, from Top to Bottom, and the width from its leftmost to its
// rightmost lit column.
struct tTextBand {
  int Top, Bottom, Width;
};

class tPCDOSOnX : public ::testing::Test {
protected:
  enum { mEmulation = 0 };
  static constexpr int iStart = 0, iExit = -1;
  static constexpr int WindowW = 1030, WindowH = 640;
  static constexpr int PanelTop = 50;  // below the menu bar and the buttons

  testsupport::TempDir Dir;
  std::unique_ptr<tXSession> X;

  // Skips unless the X tools, the given ones, the program and the FreeDOS diskettes are there.
  void SkipUnlessReady(std::initializer_list<const char*> MoreTools) {
    std::vector<const char*> tools = {"Xvfb", "xdpyinfo", "xdotool", "import", "convert"};
    tools.insert(tools.end(), MoreTools);
    for (const char* tool : tools)
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "tool '" << tool << "' is not installed";
    if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << "the program is not built in build/";
    if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
  }

  // The text lines the screen panel shows; false when no picture could be taken. The picture
  // is kept in $QUORVANE_SHOTS when that is set.
  bool Bands(const std::string& Name, std::vector<tTextBand>& Out) {
    Out.clear();
    tImage shot;
    if (!X->Shot(Name, shot, WindowW, WindowH)) return false;
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(Dir.file(Name), std::string(keep) + "/" + Name,
                                 std::filesystem::copy_options::overwrite_existing);
    std::vector<int> ys;
    std::vector<std::pair<int, int>> extent(size_t(std::max(shot.H, 0)), {shot.W, -1});
    for (int y = PanelTop; y < shot.H; y++)
      for (int x = 0; x < shot.W; x++)
        if (shot.Luma(x, y) > 96) {
          if (ys.empty() || ys.back() != y) ys.push_back(y);
          extent[size_t(y)].first = std::min(extent[size_t(y)].first, x);
          extent[size_t(y)].second = std::max(extent[size_t(y)].second, x);
        }
    for (auto [first, last] : Runs(ys, 2)) {
      std::pair<int, int> e{shot.W, -1};
      for (int y = first; y <= last; y++)
        e = {std::min(e.first, extent[size_t(y)].first), std::max(e.second, extent[size_t(y)].second)};
      Out.push_back({first, last, e.second - e.first + 1});
    }
    return true;
  }

  // Looks at the screen every half second until Done says yes of what Read makes of it, for
  // as long as the window tests' shared patience lasts.
  template <typename Read, typename F>
  auto WaitFor(const std::string& Name, Read R, F Done) {
    auto seen = R(Name);
    for (int i = 1; i < int(testsupport::Patience * 2) && !Done(seen); i++) {
      tXSession::Sleep(0.5);
      seen = R(Name);
    }
    return seen;
  }
};

}  // namespace wintest
