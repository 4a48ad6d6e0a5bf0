// FreeDOS on the interpreting core, headless: the 8086 model on the PC/XT, the 286 and 386
// models on the PC/AT and the 386 model on the PC/386 boot a FreeDOS diskette to its prompt
// and answer DIR, an ECHO into a new file and a TYPE of it. Each screen from the first prompt
// on is the one the translating core shows as the same processor on the same machine, and the
// file holds what ECHO wrote. Every wait is counted in frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DOSSession.h"
#include "TestSupport.h"
#include "machine/CPU_Common.h"
#include "machine/EmuKorvet.h"
#include "runner/QRun.h"

namespace {

const std::vector<std::string> Commands = {"DIR", "ECHO hello> A:\\OUT.TXT", "TYPE A:\\OUT.TXT"};

// The screen at the first prompt, then the screen once the prompt is back after each
// command, as text with the empty rows at the end cut. Fewer than 1 + Commands when the run
// ended first.
std::vector<std::string> Session(int Machine, int CPU, const std::string& Image, std::string& Error) {
  dos::tSession s{Machine, {{0, Image}}, Commands, CPU, 3000};
  s.Run();
  Error = s.Error;
  std::vector<std::string> screens;
  for (std::vector<std::string> rows : s.Screens) {
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    screens.push_back(text);
  }
  return screens;
}

TEST(CPU_I8086_FreeDOS, BootsToThePromptAndRunsCommandsAsTheTranslatingCoreDoes) {
  if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
  struct {
    int Machine, Kind, Peer;
    const char* Image;
  } const cases[] = {
      {5, CPUKIND_I8086_8086, CPUKIND_X86_8086, "freedos.boot.disk.360K.img"},
      {6, CPUKIND_I8086_286, CPUKIND_X86_286, "freedos.boot.disk.1.4MB.img"},
      {6, CPUKIND_I8086_386, CPUKIND_X86_386, "freedos.boot.disk.1.4MB.img"},
      {8, CPUKIND_I8086_386, CPUKIND_X86_386, "freedos.boot.disk.720K.img"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << c.Machine << ", kind " << c.Kind << ", " << c.Image);
    // A copy each run may write into.
    auto copy = [&](const char* Name) {
      const std::string to = dir.file(Name);
      std::filesystem::copy_file(testsupport::SharedTestData(std::string("freedos/") + c.Image), to,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      return to;
    };
    std::string error, peerError;
    const std::vector<std::string> screens = Session(c.Machine, c.Kind, copy("mine.img"), error);
    const std::vector<std::string> peer = Session(c.Machine, c.Peer, copy("peer.img"), peerError);
    EXPECT_EQ(error, "");
    EXPECT_EQ(peerError, "");
    ASSERT_EQ(screens.size(), 1 + Commands.size()) << "the prompt, then the prompt after each command; at the end:\n"
                                                   << (screens.empty() ? "" : screens.back());
    ASSERT_EQ(peer.size(), screens.size());
    EXPECT_NE(screens[1].find("KERNEL   SYS"), std::string::npos) << screens[1];
    EXPECT_NE(screens[3].find("A:\\>TYPE A:\\OUT.TXT\nhello\n"), std::string::npos) << screens[3];
    for (size_t k = 0; k < screens.size(); k++) EXPECT_EQ(screens[k], peer[k]) << "screen " << k;
  }
}

}  // namespace
