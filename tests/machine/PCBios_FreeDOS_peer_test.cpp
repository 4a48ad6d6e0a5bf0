// FreeDOS on the PC types, headless, on the translating core: each boot diskette of
// ../shared/testdata/freedos reaches its prompt; DIR lists what mtools' mdir lists; a command
// that writes a file leaves it in the image, where mtype finds it. A hard disk partitioned by
// sfdisk, formatted by mkfs.fat and filled by mcopy is drive C: beside the diskette; a master
// boot record of our own boots from it and gets DL 80h. Every wait is counted in frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DOSSession.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"
#include "runner/QRun.h"

namespace {

using dos::tSession;

std::string Joined(const std::vector<std::string>& Rows) {
  std::string text;
  for (const std::string& r : Rows) text += r + "\n";
  return text;
}

// (name, extension, size) of every file a listing shows; sizes without separators.
using tListing = std::set<std::tuple<std::string, std::string, std::string>>;

tListing Listing(const std::string& Text, const std::regex& Line) {
  tListing files;
  std::smatch m;
  for (std::sregex_iterator it(Text.begin(), Text.end(), Line), end; it != end; ++it) {
    std::string size = (*it)[3];
    size.erase(std::remove(size.begin(), size.end(), ','), size.end());
    files.emplace((*it)[1], (*it)[2], size);
  }
  return files;
}
tListing DOSListing(const std::vector<std::string>& Rows) {
  return Listing(Joined(Rows), std::regex(R"(([A-Z0-9_~$-]+) +([A-Z0-9_~$-]+) +([0-9,]+) +\d\d-\d\d-\d\d)"));
}
tListing MtoolsListing(const std::string& Text) {
  return Listing(Text, std::regex(R"(([A-Z0-9_~$-]+) +([A-Z0-9_~$-]+) +([0-9]+) \d{4}-\d\d-\d\d)"));
}
// The free bytes a listing ends with, digits only (mdir groups them with blanks, DOS with commas).
std::string FreeBytes(const std::string& Text) {
  std::smatch m;
  if (!std::regex_search(Text, m, std::regex(R"(([0-9][0-9 ,]*) bytes free)"))) return "";
  std::string digits;
  for (char ch : std::string(m[1])) if (ch >= '0' && ch <= '9') digits += ch;
  return digits;
}

class FreeDOS : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  void SetUp() override {
    for (const char* tool : {"mdir", "mtype"}) SKIP_UNLESS_TOOL(tool);
    if (testsupport::SharedTestData("freedos").empty()) GTEST_SKIP() << "../shared/testdata/freedos is absent";
  }
  // A writable copy of a FreeDOS diskette.
  std::string Copy(const std::string& Name) {
    const std::string from = testsupport::SharedTestData("freedos/" + Name), to = dir.file(Name);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
  }
  std::string Tool(const std::string& Command) {
    std::string out;
    EXPECT_EQ(testsupport::RunCommand(Command + " 2>&1", &out), 0) << Command << ": " << out;
    return out;
  }
};

TEST_F(FreeDOS, EveryDisketteBootsToThePromptListsItsFilesAndKeepsAFileWritten) {
  struct {
    int Machine;
    const char* Image;
  } const cases[] = {
      {5, "freedos.boot.disk.160K.img"},  {5, "freedos.boot.disk.360K.img"},
      {6, "freedos.boot.disk.720K.img"},  {6, "freedos.boot.disk.1.4MB.img"},
      {8, "freedos.boot.disk.720K.img"},  {8, "freedos.boot.disk.1.4MB.img"},
      {9, "freedos.boot.disk.720K.img"},  {9, "freedos.boot.disk.1.4MB.img"},
      {10, "freedos.boot.disk.720K.img"}, {10, "freedos.boot.disk.1.4MB.img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << c.Machine << ", " << c.Image);
    const std::string image = Copy(c.Image);
    const std::string mdir = Tool("mdir -i '" + image + "' ::");
    tSession s{c.Machine, {{0, image}}, {"DIR", "ECHO hello > A:\\OUT.TXT"}};
    qrun::tRunner r;
    s.Run(r);
    EXPECT_EQ(s.Error, "");
    ASSERT_EQ(s.Screens.size(), 3u) << "the prompt, then the prompt after each command";
    // DIR shows the files mdir shows, with their sizes, and the same free space.
    const tListing files = MtoolsListing(mdir);
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(DOSListing(s.Screens[1]), files);
    EXPECT_NE(FreeBytes(mdir), "");
    EXPECT_EQ(FreeBytes(Joined(s.Screens[1])), FreeBytes(mdir));
    // The file ECHO wrote reaches the image once it is saved.
    ASSERT_TRUE(r.Computer()->SaveDisk(0, image));
    EXPECT_EQ(Tool("mtype -i '" + image + "' ::OUT.TXT"), "hello \r\n");
  }
}

// A hard disk of type 1 (615 cylinders, 6 heads, 17 sectors) with one FAT16 partition from the
// second track on.
class FreeDOSHardDisk : public FreeDOS {
protected:
  static constexpr int64_t Bytes = 32117760;
  static constexpr int FirstSector = 17, Sectors = 62730 - FirstSector;
  std::string Partition(const std::string& Image) { return "'" + Image + "@@" + std::to_string(FirstSector * 512) + "'"; }
  void SetUp() override {
    FreeDOS::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"}) SKIP_UNLESS_TOOL(tool);
  }
  std::string MakeHardDisk() {
    const std::string image = dir.file("hd.img");
    std::vector<uint8_t> zeros(static_cast<size_t>(Bytes), 0);
    EXPECT_TRUE(host::WriteFileAtomic(image, zeros.data(), zeros.size()));
    Tool("printf 'start=" + std::to_string(FirstSector) + ", type=4, bootable\\n' | sfdisk -q '" + image + "'");
    Tool("mkfs.fat -F 16 -g 6/17 -h " + std::to_string(FirstSector) + " --offset=" + std::to_string(FirstSector) +
         " '" + image + "' " + std::to_string(Sectors / 2));
    testsupport::WriteFileText(dir.file("hello.txt"), "Hello from drive C\r\n");
    std::string big;
    for (int i = 0; i < 3000; i++) big += "line " + std::to_string(i) + "\r\n";
    testsupport::WriteFileText(dir.file("big.txt"), big);
    Tool("mcopy -i " + Partition(image) + " '" + dir.file("hello.txt") + "' ::HELLO.TXT");
    Tool("mcopy -i " + Partition(image) + " '" + dir.file("big.txt") + "' ::BIG.TXT");
    Tool("mmd -i " + Partition(image) + " ::GAMES");
    return image;
  }
};

TEST_F(FreeDOSHardDisk, DriveCListsWhatMcopyPutThere) {
  const std::string hd = MakeHardDisk();
  const std::string mdir = Tool("mdir -i " + Partition(hd) + " ::");
  tSession s{9, {{0, Copy("freedos.boot.disk.1.4MB.img")}, {2, hd}}, {"DIR C:", "TYPE C:\\HELLO.TXT"}};
  qrun::tRunner r;
  s.Run(r);
  EXPECT_EQ(s.Error, "");
  ASSERT_EQ(s.Screens.size(), 3u);
  const tListing files = MtoolsListing(mdir);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(DOSListing(s.Screens[1]), files);
  bool games = false;
  for (const std::string& row : s.Screens[1]) games |= row.rfind("GAMES", 0) == 0 && row.find("<DIR>") != std::string::npos;
  EXPECT_TRUE(games) << "the folder mmd made";
  const auto& typed = s.Screens[2];
  EXPECT_NE(std::find(typed.begin(), typed.end(), "Hello from drive C"), typed.end());
}

TEST_F(FreeDOSHardDisk, AMasterBootRecordOfOurOwnBootsFromCWithDL80h) {
  SKIP_UNLESS_TOOL("nasm");
  const std::string mbr = dir.file("mbr.bin"), hd = dir.file("boot.img");
  Tool("nasm -f bin -o '" + mbr + "' '" + std::string(QUORVANE_SOURCE_DIR) + "/tests/machine/peer/bios_hdboot.asm'");
  std::vector<uint8_t> sector, image(static_cast<size_t>(Bytes), 0);
  ASSERT_TRUE(host::ReadWholeFile(mbr, sector));
  ASSERT_EQ(sector.size(), 512u);
  std::copy(sector.begin(), sector.end(), image.begin());
  image[512] = 'C', image[513] = '2';  // what the second sector begins with
  ASSERT_TRUE(host::WriteFileAtomic(hd, image.data(), image.size()));
  for (int machine : {5, 9}) {
    SCOPED_TRACE(machine);
    qrun::tOptions o;
    o.Machine = machine;
    o.CPU = qrun::OwnProcessor(machine);
    o.Frames = 200;
    o.Drives = {{2, hd}};
    qrun::tRunner r;
    r.OnFrame = [](qrun::tRunner& R, int) { return R.Debugcon().find("\n", 3) == std::string::npos; };
    EXPECT_EQ(r.Run(o), "");
    EXPECT_EQ(r.Debugcon(), "80\nC2\n") << "the DL it was given, and a read with it";
  }
}

}  // namespace
