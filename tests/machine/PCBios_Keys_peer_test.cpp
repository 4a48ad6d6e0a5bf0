// The key words of INT 16h against SeaBIOS: the boot sector tests/machine/peer/bios_keys.asm
// reports every word INT 16h AH=00h gives on the debug port; qemu's were taken with its
// monitor's sendkey (tools/bios_keys_qemu_golden.py, tests/golden/bios/qemu_keys.txt). Here the
// same keys are pressed on the keyboard model of a PC/XT (the keyboard model read by INT 09h)
// and a PC/AT (the i8042 between them) running the same boot sector, one key at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "host/Files.h"
#include "machine/Keyboard.h"
#include "runner/QRun.h"

namespace {

struct tKey {
  const char* Name;  // as qemu's sendkey names it
  qrun::tStroke Keys;
};
const tKey Keys[] = {
    {"a", {'A'}},
    {"shift-a", {VK_LSHIFT, 'A'}},
    {"ctrl-a", {VK_LCONTROL, 'A'}},
    {"alt-a", {VK_LMENU, 'A'}},
    {"f1", {VK_F1}},
    {"shift-f1", {VK_LSHIFT, VK_F1}},
    {"f12", {VK_F12}},
    {"kp_7", {VK_NUMPAD7}},
    {"num_lock", {VK_NUMLOCK}},
    {"kp_7", {VK_NUMPAD7}},
    {"num_lock", {VK_NUMLOCK}},
    {"up", {VK_UP}},
    {"down", {VK_DOWN}},
    {"left", {VK_LEFT}},
    {"right", {VK_RIGHT}},
    {"home", {VK_HOME}},
    {"backspace", {VK_BACK}},
    {"ret", {VK_RETURN}},
    {"esc", {VK_ESCAPE}},
    {"tab", {VK_TAB}},
    {"shift-tab", {VK_LSHIFT, VK_TAB}},
};

// Where ours differs on purpose: the window keeps F12 (and F11) for the state file, so the
// keyboard model gives it no PC code and no key word comes.
const std::pair<const char*, std::vector<std::string>> Differences[] = {{"f12", {}}};

using tWords = std::vector<std::pair<std::string, std::vector<std::string>>>;

tWords ReadGolden() {
  tWords words;
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/bios/qemu_keys.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, w;
    fields >> key;
    std::vector<std::string> got;
    while (fields >> w) got.push_back(w);
    words.emplace_back(key, got);
  }
  return words;
}

// Runs the boot sector on a machine type and presses the keys, each after the guest has taken
// the one before; the words of each key are those reported while it was typed and a few frames
// after.
tWords RunOurs(int Machine, const std::string& Image) {
  qrun::tOptions o;
  o.Machine = Machine;
  o.CPU = qrun::OwnProcessor(Machine);
  o.Frames = 3000;
  o.KeysAt = 0;
  o.Drives = {{0, Image}};
  qrun::tRunner r;
  tWords words;
  size_t next = 0, mark = 0;
  int settle = 0;
  r.OnFrame = [&](qrun::tRunner& R, int) {
    const std::string& out = R.Debugcon();
    if (out.find("R\n") == std::string::npos || R.Typing() || settle-- > 0) return true;
    if (!words.empty() && words.back().second.empty() && mark < out.size()) {
      std::istringstream lines(out.substr(mark));
      for (std::string w; std::getline(lines, w);) words.back().second.push_back(w);
    }
    if (next == std::size(Keys)) return false;
    mark = out.size();
    words.emplace_back(Keys[next].Name, std::vector<std::string>{});
    R.Type({Keys[next++].Keys});
    settle = 4;
    return true;
  };
  EXPECT_EQ(r.Run(o), "");
  EXPECT_EQ(next, std::size(Keys)) << "every key was pressed";
  return words;
}

TEST(BiosKeysPeer, KeyWordsAsSeaBIOSGivesThemOnTheXTAndTheAT) {
  if (!testsupport::HaveTool("nasm")) GTEST_SKIP() << "nasm is not installed";
  testsupport::TempDir dir;
  const std::string bin = dir.file("keys.bin"), img = dir.file("keys.img");
  ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o " + bin + " " + std::string(QUORVANE_SOURCE_DIR) +
                                    "/tests/machine/peer/bios_keys.asm"),
            0);
  std::vector<uint8_t> sector;
  ASSERT_TRUE(host::ReadWholeFile(bin, sector));
  ASSERT_EQ(sector.size(), 512u);
  sector.resize(1474560, 0);
  ASSERT_TRUE(host::WriteFileAtomic(img, sector.data(), sector.size()));

  tWords want = ReadGolden();
  ASSERT_EQ(want.size(), std::size(Keys)) << "the golden file has a line for every key";
  for (auto& [key, words] : want)
    for (const auto& [differing, ours] : Differences)
      if (key == differing) words = ours;
  for (int machine : {5, 6}) {
    SCOPED_TRACE(machine == 5 ? "PC/XT" : "PC/AT");
    const tWords got = RunOurs(machine, img);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].first, want[i].first);
      EXPECT_EQ(got[i].second, want[i].second) << want[i].first;
    }
  }
}

}  // namespace
