// Our CP/M code against cpmtools on the Korvet formats: files cpmcp wrote read back whole,
// files we write are listed by cpmls, copied out identical by cpmcp, and fsck.cpm is happy.
#include "machine/CPM_Disk.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "DiskImages.h"
#include "TestSupport.h"
#include "host/Files.h"

using testsupport::Pattern;
using testsupport::tKorvetFormat;

namespace {

// Each test runs once per disk format, on an image file in a folder of its own. The tools change
// that file while our code changes a copy in memory, so a test must load after the tools have
// written and save before they read.
class CPMPeer : public ::testing::TestWithParam<const tKorvetFormat*> {
protected:
  testsupport::TempDir Dir;
  // Must stay below Dir: members are initialised in order of declaration, and this one uses it.
  std::string Image = Dir.file("disk.kdi");

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without cpmtools reports
    // skipped tests and not failures.
    for (const char* t : {"mkfs.cpm", "cpmcp", "cpmls", "fsck.cpm"})
      if (!testsupport::HaveTool(t)) GTEST_SKIP() << "tool '" << t << "' is not installed";
    testsupport::WriteFileText(Dir.file("diskdefs"), GetParam()->DiskDef());
  }

  // Runs a cpmtools command in the folder that holds our diskdefs.
  int Cpm(const std::string& Cmd, std::string* Out = nullptr) {
    // Error output is joined to the normal output, so Out also holds the tool's complaint when a
    // command fails.
    return testsupport::RunCommand("cd '" + Dir.str() + "' && " + Cmd + " 2>&1", Out);
  }

  // The blanks at both ends let callers join it directly between a command and the image name.
  std::string F() const { return std::string(" -f ") + GetParam()->Name + " "; }

  // mkfs.cpm writes only the reserved tracks and the directory; the disk gets its full size
  // and our header in the boot sector, which cpmtools never reads.
  void Format() {
    ASSERT_EQ(Cpm("mkfs.cpm" + F() + "disk.kdi"), 0);
    ASSERT_EQ(Cpm("truncate -s " + std::to_string(GetParam()->Bytes()) + " disk.kdi"), 0);
    std::vector<uint8_t> img;
    ASSERT_TRUE(host::ReadWholeFile(Image, img));
    GetParam()->WriteHeader(img.data());
    ASSERT_TRUE(host::WriteFileAtomic(Image, img.data(), img.size()));
  }

  std::vector<uint8_t> Load() {
    std::vector<uint8_t> img;
    EXPECT_TRUE(host::ReadWholeFile(Image, img));
    return img;
  }

  // Names come back as cpmls prints them, in lower case; the set makes the directory order
  // irrelevant.
  std::set<std::string> CpmLs() {
    std::string out;
    EXPECT_EQ(Cpm("cpmls" + F() + "disk.kdi", &out), 0) << out;
    std::set<std::string> names;
    std::istringstream in(out);
    // Lines ending in a colon are headings for a user number, not files.
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line.back() != ':') names.insert(line);
    return names;
  }
};

// Whole records, padded with whatever the disk held.
void ExpectSameRecords(const std::vector<uint8_t>& Ours, const std::vector<uint8_t>& Want) {
  // CP/M counts length in records of 128 bytes, so 300 bytes come back as (300 + 127) / 128 = 3
  // records, or 384 bytes. Only the first 300 are compared.
  ASSERT_EQ(Ours.size(), (Want.size() + 127) / 128 * 128);
  EXPECT_TRUE(std::equal(Want.begin(), Want.end(), Ours.begin()));
}

// Chosen around the record and extent limits: 1 byte still takes a whole record, 16384 bytes are
// exactly the 128 records of one extent, and the larger sizes need several extents.
const std::vector<size_t> Sizes = {1, 300, 16384, 20000, 70000, 180000};

}  // namespace

TEST_P(CPMPeer, FilesCopiedInByCpmcpReadBackWhole) {
  Format();
  for (size_t i = 0; i < Sizes.size(); i++) {
    // The index also seeds the pattern, so contents mixed up between two files would show.
    auto data = Pattern(Sizes[i], uint32_t(i));
    std::string host = Dir.file("in" + std::to_string(i) + ".bin");
    ASSERT_TRUE(host::WriteFileAtomic(host, data.data(), data.size()));
    std::string out;
    ASSERT_EQ(Cpm("cpmcp" + F() + "disk.kdi '" + host + "' 0:f" + std::to_string(i) + ".bin", &out),
              0)
        << out;
  }
  auto img = Load();
  const int64_t n = int64_t(img.size());
  int32_t count = 0;
  ASSERT_TRUE(CPMDiskFileCount(img.data(), n, count));
  ASSERT_EQ(count, int32_t(Sizes.size()));
  for (int32_t k = 0; k < count; k++) {
    std::string name;
    int64_t size;
    uint32_t flags;
    ASSERT_TRUE(CPMDiskFileInfo(img.data(), n, k, name, size, flags));
    SCOPED_TRACE(name);
    ASSERT_EQ(name.substr(0, 1), "F");
    // Gets the index back from the name: for F3.BIN, stoi reads the 3 and stops at the dot. The
    // loop thus does not depend on the order of the listing.
    size_t i = size_t(std::stoi(name.substr(1)));
    ASSERT_LT(i, Sizes.size());
    EXPECT_EQ(size, int64_t((Sizes[i] + 127) / 128 * 128));
    std::vector<uint8_t> back;
    ASSERT_TRUE(CPMDiskReadFile(img.data(), n, name, back, false));
    ExpectSameRecords(back, Pattern(Sizes[i], uint32_t(i)));
  }
}

TEST_P(CPMPeer, FilesWeWriteAreWhatCpmtoolsReads) {
  Format();
  auto img = Load();
  const int64_t n = int64_t(img.size());
  for (size_t i = 0; i < Sizes.size(); i++) {
    // Seeds from 100 on keep these contents apart from those of the test above.
    auto data = Pattern(Sizes[i], uint32_t(100 + i));
    ASSERT_TRUE(CPMDiskWriteFile(img.data(), n, "w" + std::to_string(i) + ".dat", data.data(),
                                 int64_t(data.size())));
  }
  ASSERT_TRUE(host::WriteFileAtomic(Image, img.data(), img.size()));

  std::string out;
  // With -n the checker only looks and repairs nothing, so the files read below are still as we
  // wrote them.
  EXPECT_EQ(Cpm("fsck.cpm -n" + F() + "disk.kdi", &out), 0) << out;
  std::set<std::string> want;
  for (size_t i = 0; i < Sizes.size(); i++) want.insert("w" + std::to_string(i) + ".dat");
  EXPECT_EQ(CpmLs(), want);
  for (size_t i = 0; i < Sizes.size(); i++) {
    SCOPED_TRACE(i);
    std::string host = Dir.file("out" + std::to_string(i));
    ASSERT_EQ(Cpm("cpmcp" + F() + "disk.kdi 0:w" + std::to_string(i) + ".dat '" + host + "'", &out), 0)
        << out;
    std::vector<uint8_t> got;
    ASSERT_TRUE(host::ReadWholeFile(host, got));
    ExpectSameRecords(got, Pattern(Sizes[i], uint32_t(100 + i)));
  }

  // Erasing one file leaves the others to cpmtools, and the disk clean.
  ASSERT_TRUE(CPMDiskDeleteFile(img.data(), n, "W4.DAT", false));
  // The deletion changed only the copy in memory; cpmtools sees it after this save.
  ASSERT_TRUE(host::WriteFileAtomic(Image, img.data(), img.size()));
  want.erase("w4.dat");
  EXPECT_EQ(CpmLs(), want);
  EXPECT_EQ(Cpm("fsck.cpm -n" + F() + "disk.kdi", &out), 0) << out;
}

// The tools, our code and the tools again each add a file. Each writer must see the blocks the
// other has taken, or a later file would overwrite an earlier one.
TEST_P(CPMPeer, MixedWritersShareTheDisk) {
  Format();
  auto first = Pattern(40000, 1);
  ASSERT_TRUE(host::WriteFileAtomic(Dir.file("a"), first.data(), first.size()));
  ASSERT_EQ(Cpm("cpmcp" + F() + "disk.kdi a 0:a.bin"), 0);
  // Has to come after cpmcp: saving an image loaded earlier would wipe out A.BIN.
  auto img = Load();
  auto second = Pattern(50000, 2);
  ASSERT_TRUE(CPMDiskWriteFile(img.data(), int64_t(img.size()), "B.BIN", second.data(), 50000));
  ASSERT_TRUE(host::WriteFileAtomic(Image, img.data(), img.size()));
  auto third = Pattern(30000, 3);
  ASSERT_TRUE(host::WriteFileAtomic(Dir.file("c"), third.data(), third.size()));
  ASSERT_EQ(Cpm("cpmcp" + F() + "disk.kdi c 0:c.bin"), 0);
  std::string out;
  EXPECT_EQ(Cpm("fsck.cpm -n" + F() + "disk.kdi", &out), 0) << out;
  img = Load();
  std::vector<uint8_t> back;
  ASSERT_TRUE(CPMDiskReadFile(img.data(), int64_t(img.size()), "A.BIN", back, false));
  ExpectSameRecords(back, first);
  ASSERT_TRUE(CPMDiskReadFile(img.data(), int64_t(img.size()), "B.BIN", back, false));
  ExpectSameRecords(back, second);
  ASSERT_TRUE(CPMDiskReadFile(img.data(), int64_t(img.size()), "C.BIN", back, false));
  ExpectSameRecords(back, third);
}

// The format name becomes part of the test name, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(KorvetFormats, CPMPeer,
                         ::testing::Values(&testsupport::Korvet800, &testsupport::Korvet500),
                         [](const auto& Info) { return std::string(Info.param->Name); });
