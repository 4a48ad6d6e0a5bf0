// The mouse driver and the expanded memory under FreeDOS, headless, on the translating core,
// with DOS programs of our own (tests/machine/peer/*.asm, assembled by nasm and copied onto a
// copy of the 1.44 MB diskette by mcopy) typed at the prompt. The expanded-memory program
// finds the "EMMXXXX0" device, keeps eight pages' data across remaps, restores a saved map and
// runs code from the page frame before and after a remap. The mouse program's handler is
// driven by qrun's mouse events at fixed frames: one call per left press with the position of
// that press, and moves made while a call is still waiting arrive as one. Every wait is
// counted in frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "DOSSession.h"
#include "TestSupport.h"
#include "machine/CPU_Common.h"
#include "runner/QRun.h"

namespace {

using dos::LastRow;
using dos::Prompt;

// One program typed at the first prompt; a key typed once frame KeyAt has passed (none when
// 0); the screen once the prompt shows again.
struct tProgramRun {
  int Machine, CPU;
  std::string Image, Command;
  std::vector<qrun::tMouseEvent> Mouse;
  int KeyAt = 0;
  int Frames = 3000;  // at most

  std::vector<std::string> Screen;
  int ReadyFrame = 0;  // when the program said READY
  std::string Error;

  void Run() {
    qrun::tOptions o;
    o.Machine = Machine;
    o.CPU = CPU;
    o.Frames = Frames;
    o.KeysAt = 0;
    o.Drives = {{0, Image}};
    o.Mouse = Mouse;
    int state = 0;
    qrun::tRunner r;
    r.OnFrame = [&](qrun::tRunner& Runner, int Frame) {
      if (Runner.Typing()) return true;
      std::vector<std::string> rows = qrun::TextScreen(*Runner.Computer());
      if (!ReadyFrame)
        for (const std::string& row : rows)
          if (row == "READY") ReadyFrame = Frame;
      std::vector<qrun::tStroke> strokes;
      if (state == 0 && LastRow(rows) == Prompt) {
        EXPECT_EQ(qrun::KeyStrokes(Command + "\n", strokes, true), "");
        Runner.Type(strokes);
        state = KeyAt ? 1 : 2;
      } else if (state == 1 && Frame > KeyAt) {
        EXPECT_EQ(qrun::KeyStrokes("x", strokes, true), "");
        Runner.Type(strokes);
        state = 2;
      } else if (state == 2 && LastRow(rows) == Prompt && rows[0] != Prompt) {
        Screen = rows;
        return false;
      }
      return true;
    };
    Error = r.Run(o);
  }
};

struct tCall {
  unsigned AX, BX, CX, DX;
  bool operator==(const tCall&) const = default;
};

// The handler calls the mouse program printed; -1 calls when it printed none.
std::vector<tCall> Calls(const std::vector<std::string>& Rows, int& Count) {
  std::vector<tCall> calls;
  Count = -1;
  std::smatch m;
  for (const std::string& row : Rows) {
    if (std::regex_match(row, m, std::regex(R"(CALLS ([0-9A-F]{4}))"))) Count = std::stoi(m[1], nullptr, 16);
    if (std::regex_match(row, m, std::regex(R"(AX=([0-9A-F]{4}) BX=([0-9A-F]{4}) CX=([0-9A-F]{4}) DX=([0-9A-F]{4}) ?)")))
      calls.push_back({unsigned(std::stoi(m[1], nullptr, 16)), unsigned(std::stoi(m[2], nullptr, 16)),
                       unsigned(std::stoi(m[3], nullptr, 16)), unsigned(std::stoi(m[4], nullptr, 16))});
  }
  return calls;
}

qrun::tMouseEvent Event(const std::string& Text) {
  qrun::tMouseEvent e;
  EXPECT_EQ(qrun::ParseMouseEvent(Text, e), "") << Text;
  return e;
}

class FreeDOSServices : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::string image;

  void SetUp() override {
    for (const char* tool : {"nasm", "mcopy"}) SKIP_UNLESS_TOOL(tool);
    const std::string diskette = testsupport::SharedTestData("freedos/freedos.boot.disk.1.4MB.img");
    if (diskette.empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
    image = dir.file("freedos.img");
    std::filesystem::copy_file(diskette, image);
    std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    for (const char* name : {"emstest", "mousetst"}) {
      const std::string src = std::string(QUORVANE_SOURCE_DIR) + "/tests/machine/peer/" + name + ".asm";
      const std::string com = dir.file(std::string(name) + ".com");
      std::string out;
      ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o '" + com + "' '" + src + "' 2>&1", &out), 0) << out;
      ASSERT_EQ(testsupport::RunCommand("mcopy -o -i '" + image + "' '" + com + "' ::" + name + ".com 2>&1", &out), 0)
          << out;
    }
  }
};

TEST_F(FreeDOSServices, TheExpandedMemoryProgramPassesEveryStep) {
  for (auto [machine, cpu] : {std::pair{5, CPUKIND_X86_8086}, {6, CPUKIND_X86_286}, {9, CPUKIND_X86_486}}) {
    SCOPED_TRACE(testing::Message() << "machine " << machine);
    tProgramRun run{machine, cpu, image, "EMSTEST"};
    run.Run();
    EXPECT_EQ(run.Error, "");
    ASSERT_GE(run.Screen.size(), 2u);
    EXPECT_EQ(run.Screen[0], "A:\\>EMSTEST");
    EXPECT_EQ(run.Screen[1], "EMS OK") << "a failure names its step";
  }
}

TEST_F(FreeDOSServices, TheMouseHandlerIsCalledOncePerLeftPressWithItsPosition) {
  for (auto [machine, cpu] : {std::pair{6, CPUKIND_X86_286}, {9, CPUKIND_X86_486}}) {
    SCOPED_TRACE(testing::Message() << "machine " << machine);
    tProgramRun run{machine, cpu, image, "MOUSETST"};
    run.Mouse = {Event("1000:move:100,40"), Event("1000:down:left"),  Event("1003:up:left"),
                 Event("1010:move:300,150"), Event("1011:move:310,160"), Event("1012:down:left"),
                 Event("1014:up:left"),      Event("1020:move:5,5"),   Event("1021:down:right"),
                 Event("1023:up:right")};
    run.KeyAt = 1040;
    run.Run();
    EXPECT_EQ(run.Error, "");
    ASSERT_GT(run.ReadyFrame, 0) << "the program started";
    ASSERT_LT(run.ReadyFrame, 1000) << "the program was ready before the first event";
    int count;
    const std::vector<tCall> calls = Calls(run.Screen, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(calls, (std::vector<tCall>{{0x0002, 0x0001, 100, 40}, {0x0002, 0x0001, 310, 160}}))
        << "the second call carries the second press's place: the rebuilt routine ran";
  }
}

TEST_F(FreeDOSServices, MovesMadeWhileACallWaitsArriveAsOne) {
  tProgramRun run{9, CPUKIND_X86_486, image, "MOUSETST M"};
  run.Mouse = {Event("1000:move:10,10"), Event("1000:move:20,20"), Event("1000:move:30,30"),
               Event("1010:move:40,50")};
  run.KeyAt = 1020;
  run.Run();
  EXPECT_EQ(run.Error, "");
  ASSERT_LT(run.ReadyFrame, 1000);
  int count;
  const std::vector<tCall> calls = Calls(run.Screen, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(calls, (std::vector<tCall>{{0x0001, 0, 10, 10}, {0x0001, 0, 30, 30}, {0x0001, 0, 40, 50}}))
      << "the first move's call, the two behind it in one, the last";
}

}  // namespace
