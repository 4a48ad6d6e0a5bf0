// The disk manager's file systems against mtools, dosfstools and cpmtools: listings equal
// mdir's, files go both ways byte for byte, and fsck finds what we wrote clean.
#include "shell/FileSystem.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "DiskImages.h"
#include "TestSupport.h"
#include "host/Files.h"

using testsupport::Pattern;

namespace {

using tListing = std::map<std::string, int64_t>;  // NAME.EXT -> size, -1 for a directory

// Runs one shell line with its error output joined to the rest. The assignment in front reaches
// only the first command of the line and the redirection only the last, so a chain of mtools
// commands has to export the variable itself.
int Sh(const std::string& Cmd, std::string* Out = nullptr) {
  return testsupport::RunCommand("MTOOLS_SKIP_CHECK=1 " + Cmd + " 2>&1", Out);
}

tListing Mdir(const std::string& Image, const std::string& Dir) {
  std::string out;
  EXPECT_EQ(Sh("mdir -a -i '" + Image + "' '::" + Dir + "'", &out), 0) << out;
  tListing l;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // An entry has its name in columns 0-7, a blank in column 8, the extension in columns 9-11 and
    // the size after that. Headings, totals and empty lines fail one of these tests.
    if (line.size() < 20 || line[0] == ' ' || line[8] != ' ' || line.rfind("Directory for", 0) == 0)
      continue;
    auto trim = [](std::string s) {
      // For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so all of it
      // is erased and a missing extension becomes empty.
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
    if (name == "." || name == "..") continue;
    std::istringstream rest(line.substr(12));
    std::string size;
    rest >> size;
    // Name "KERNEL" with extension "SYS" gives the key KERNEL.SYS, while a name without extension
    // gets no dot. A directory shows <DIR> in place of a size and is stored as -1.
    l[name + (ext.empty() ? "" : "." + ext)] = size == "<DIR>" ? -1 : std::stoll(size);
  }
  return l;
}

// Builds the same map as Mdir, so the two compare with ==. Ext carries its own dot here, so Name +
// Ext is already the key.
tListing Ours(tFileSystem& Fs) {
  tListing l;
  for (int32_t i = 0; i < Fs.Count(); i++) {
    tFileSystemItemInfo it;
    Fs.GetItem(i, it);
    if (it.Attributes & (fsaDeleted | fsaNotListed)) continue;
    l[it.Name + it.Ext] = (it.Attributes & fsaDirectory) ? -1 : it.Size;
  }
  return l;
}

// Looks in the directory Fs is in at the moment and returns -1 when the name is absent. Deleted
// entries are passed over, since they can still show a name. Callers look a name up anew for each
// operation instead of keeping an index across changes.
int32_t Find(tFileSystem& Fs, const std::string& Name) {
  for (int32_t i = 0; i < Fs.Count(); i++) {
    tFileSystemItemInfo it;
    Fs.GetItem(i, it);
    if (it.Name + it.Ext == Name && !(it.Attributes & fsaDeleted)) return i;
  }
  return -1;
}

// Fetches a file with mcopy as the independent reading of it. The bytes are in d before the
// temporary folder goes away with t.
std::vector<uint8_t> Mtype(const std::string& Image, const std::string& Path) {
  testsupport::TempDir t;
  EXPECT_EQ(Sh("mcopy -n -i '" + Image + "' '::" + Path + "' '" + t.file("out") + "'"), 0);
  std::vector<uint8_t> d;
  host::ReadWholeFile(t.file("out"), d);
  return d;
}

// Describes a host file for AddFile. Ext includes the dot; names may be lower case, as "first" and
// ".bin" end up as FIRST.BIN in the image.
tFileSystemItemInfo Host(const std::string& Name, const std::string& Ext, size_t Size) {
  tFileSystemItemInfo i;
  i.Name = Name;
  i.Ext = Ext;
  i.Size = int64_t(Size);
  return i;
}

// Every file and directory of the image against mdir and mcopy, recursively.
void CompareTree(tFileSystem& Fs, const std::string& Image, const std::string& Dir) {
  SCOPED_TRACE("::" + Dir);
  tListing mine = Ours(Fs);
  ASSERT_EQ(mine, Mdir(Image, Dir.empty() ? "/" : Dir));
  // Walks the map taken above, not Fs, because entering a subdirectory changes what Fs lists.
  // Leaving it again puts the next Find back in this directory.
  for (const auto& [name, size] : mine) {
    int32_t i = Find(Fs, name);
    ASSERT_GE(i, 0);
    if (size < 0) {
      Fs.Select(i);
      ASSERT_TRUE(Fs.EnterDirectory(false)) << name;
      CompareTree(Fs, Image, Dir + "/" + name);
      int32_t s;
      ASSERT_TRUE(Fs.LeaveDirectory(s));
    } else {
      std::vector<uint8_t> data;
      ASSERT_TRUE(Fs.ReadFile(data, i)) << name;
      EXPECT_EQ(data, Mtype(Image, Dir + "/" + name)) << name;
    }
  }
}

}  // namespace

TEST(FatPeer, FreeDOSListingsAndFilesEqualMtools) {
  SKIP_UNLESS_TOOL("mdir");
  for (const char* f : {"freedos.boot.disk.160K.img", "freedos.boot.disk.360K.img",
                        "freedos.boot.disk.720K.img", "freedos.boot.disk.1.4MB.img"}) {
    SKIP_UNLESS_TESTDATA(src, std::string("freedos/") + f);
    SCOPED_TRACE(f);
    testsupport::TempDir dir;
    std::string img = dir.file("disk.img");
    // A copy of a read-only source would be read-only too, so write permission is added.
    ASSERT_EQ(Sh("cp '" + src + "' '" + img + "' && chmod u+w '" + img + "'"), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::ReadWholeFile(img, bytes));
    // The file system edits bytes in place. Nothing reaches the disk file until bytes is written
    // out after Close, and the vector must not be resized meanwhile.
    auto fs = OpenFileSystem(bytes.data(), int64_t(bytes.size()));
    ASSERT_TRUE(fs->Valid);
    CompareTree(*fs, img, "");

    // Two imports, then erase one of FreeDOS's files: mtools sees the rest, fsck is content.
    auto a = Pattern(3000, 1), b = Pattern(777, 2);
    ASSERT_TRUE(fs->AddFile(Host("first", ".bin", a.size()), a.data()));
    ASSERT_TRUE(fs->AddFile(Host("SECOND", "", b.size()), b.data()));
    ASSERT_TRUE(fs->EraseFile(true, Find(*fs, "CONFIG.SYS")));
    fs->Close();
    ASSERT_TRUE(host::WriteFileAtomic(img, bytes.data(), bytes.size()));
    std::string out;
    // With -n fsck.fat only checks and repairs nothing, so status 0 means that it found no errors
    // in the image as we left it.
    EXPECT_EQ(Sh("fsck.fat -n '" + img + "'", &out), 0) << out;
    EXPECT_EQ(Mtype(img, "/FIRST.BIN"), a);
    EXPECT_EQ(Mtype(img, "/SECOND"), b);
    tListing l = Mdir(img, "/");
    EXPECT_EQ(l.count("CONFIG.SYS"), 0u);
    for (const char* keep : {"KERNEL.SYS", "COMMAND.COM", "AUTOEXEC.BAT", "FIRST.BIN", "SECOND"})
      EXPECT_EQ(l.count(keep), 1u) << keep;
  }
}

namespace {

// One volume to make: KB is the size given to mkfs.fat, Options may force the FAT width, and FAT16
// is the width our side must then detect.
struct tMkfs {
  const char* Name;
  int KB;
  const char* Options;
  bool FAT16;
};

class FatMkfsPeer : public ::testing::TestWithParam<tMkfs> {};

}  // namespace

TEST_P(FatMkfsPeer, BothWaysAndClean) {
  SKIP_UNLESS_TOOL("mkfs.fat");
  SKIP_UNLESS_TOOL("mcopy");
  SKIP_UNLESS_TOOL("fsck.fat");
  const tMkfs& p = GetParam();
  testsupport::TempDir dir;
  std::string img = dir.file("disk.img");
  ASSERT_EQ(Sh(std::string("mkfs.fat -C ") + p.Options + " '" + img + "' " + std::to_string(p.KB)), 0);
  // Files and a subdirectory big enough to take several clusters, written by mtools.
  ASSERT_EQ(Sh("mmd -i '" + img + "' ::/SUB"), 0);
  std::string cmds;
  for (int i = 0; i < 8; i++) {
    // Sizes run from 1 to 63001 bytes. All are odd, so no file ends exactly on a cluster boundary.
    auto d = Pattern(size_t(i * 9000 + 1), uint32_t(i));
    std::string h = dir.file("h" + std::to_string(i));
    ASSERT_TRUE(host::WriteFileAtomic(h, d.data(), d.size()));
    cmds += "mcopy -i '" + img + "' '" + h + "' ::/M" + std::to_string(i) + ".DAT && ";
  }
  for (int i = 0; i < 8; i++) {
    auto d = Pattern(size_t(i * 300 + 1), uint32_t(20 + i));
    ASSERT_TRUE(host::WriteFileAtomic(dir.file("s" + std::to_string(i)), d.data(), d.size()));
  }
  for (int i = 0; i < 140; i++)
    cmds += "mcopy -i '" + img + "' '" + dir.file("s" + std::to_string(i % 8)) + "' ::/SUB/S" +
            std::to_string(i) + " && ";
  // The copies run as one chain that stops at the first failure. The export makes the setting
  // reach every mcopy, and the final true completes the last "&&".
  ASSERT_EQ(Sh("export MTOOLS_SKIP_CHECK=1; " + cmds + "true"), 0);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(host::ReadWholeFile(img, bytes));
  auto fs = OpenFileSystem(bytes.data(), int64_t(bytes.size()));
  // One class serves both widths, so the cast succeeds for FAT16 as well and IsFAT16 tells them
  // apart.
  auto* fat = dynamic_cast<tFileSystem_FAT12*>(fs.get());
  ASSERT_NE(fat, nullptr);
  ASSERT_TRUE(fat->Valid);
  EXPECT_EQ(fat->IsFAT16, p.FAT16);
  // Reading is checked on the image as mtools wrote it, before our own changes, so a fault here
  // cannot come from our writing.
  CompareTree(*fs, img, "");

  // Our imports, in the root and in the subdirectory (which must grow), then erases.
  std::vector<std::vector<uint8_t>> mine;
  for (int i = 0; i < 5; i++) {
    mine.push_back(Pattern(size_t(i * 20000 + 5), uint32_t(50 + i)));
    ASSERT_TRUE(fs->AddFile(Host("Q" + std::to_string(i), ".imp", mine.back().size()), mine.back().data()));
  }
  fs->Select(Find(*fs, "SUB"));
  ASSERT_TRUE(fs->EnterDirectory(false));
  // With "." and ".." the directory goes from 142 to 342 entries of 32 bytes, that is from 4544 to
  // 10944 bytes.
  for (int i = 0; i < 200; i++) {
    auto d = Pattern(size_t(i * 10 + 1), uint32_t(1000 + i));
    ASSERT_TRUE(fs->AddFile(Host("T" + std::to_string(i), "", d.size()), d.data())) << i;
  }
  ASSERT_TRUE(fs->EraseFile(true, Find(*fs, "S7")));
  ASSERT_TRUE(fs->EraseFile(false, Find(*fs, "T3")));
  int32_t s;
  ASSERT_TRUE(fs->LeaveDirectory(s));
  // Find sees only the current directory, so M2.DAT can be found only after SUB has been left.
  ASSERT_TRUE(fs->EraseFile(false, Find(*fs, "M2.DAT")));
  fs->Close();
  ASSERT_TRUE(host::WriteFileAtomic(img, bytes.data(), bytes.size()));

  std::string out;
  EXPECT_EQ(Sh("fsck.fat -n '" + img + "'", &out), 0) << out;
  for (int i = 0; i < 5; i++) EXPECT_EQ(Mtype(img, "/Q" + std::to_string(i) + ".IMP"), mine[size_t(i)]);
  // For i = 199 the loop above made 199 * 10 + 1 = 1991 bytes with seed 1000 + 199.
  EXPECT_EQ(Mtype(img, "/SUB/T199"), Pattern(199 * 10 + 1, 1199));
  // S139 was copied from s3, as 139 % 8 = 3: 901 bytes with seed 20 + 3.
  EXPECT_EQ(Mtype(img, "/SUB/S139"), Pattern(3 * 300 + 1, 23));
  tListing root = Mdir(img, "/"), sub = Mdir(img, "/SUB");
  // SUB, seven of the eight M files and the five Q files: 13.
  EXPECT_EQ(root.size(), 1u + 7 + 5);
  EXPECT_EQ(root.count("M2.DAT"), 0u);
  // S7 and T3 are gone, which leaves 338. The checks below make sure that their neighbours S8 and
  // T4 were not taken with them.
  EXPECT_EQ(sub.size(), 140u - 1 + 200 - 1);
  EXPECT_EQ(sub.count("S7"), 0u);
  EXPECT_EQ(sub.count("S8"), 1u);
  EXPECT_EQ(sub.count("T4"), 1u);
}

// The 1440K volume leaves the FAT width to mkfs.fat; the others force it with -F, so both widths
// are tried at more than one size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FatMkfsPeer,
    ::testing::Values(tMkfs{"Fat12_1440K", 1440, "", false}, tMkfs{"Fat12_4M", 4096, "-F 12", false},
                      tMkfs{"Fat12_16M", 16384, "-F 12", false},
                      tMkfs{"Fat16_10M", 10240, "-F 16", true},
                      tMkfs{"Fat16_40M", 40960, "-F 16", true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CPMFileSystemPeer, RoundTripWithCpmtools) {
  for (const char* t : {"cpmcp", "cpmls", "fsck.cpm"}) SKIP_UNLESS_TOOL(t);
  const auto& F = testsupport::Korvet500;
  testsupport::TempDir dir;
  // cpmtools takes its format definitions from a diskdefs file in the current directory, which is
  // why cpm below changes to this folder first.
  testsupport::WriteFileText(dir.file("diskdefs"), F.DiskDef());
  auto img = F.Blank();
  std::string name = dir.file("disk.kdi");
  ASSERT_TRUE(host::WriteFileAtomic(name, img.data(), img.size()));
  // 33000 bytes pass two 16K extents (32768), so the file runs into a third. They are also 257
  // records of 128 bytes and 104 bytes over, which tests the rounding below.
  auto in = Pattern(33000, 1);
  ASSERT_TRUE(host::WriteFileAtomic(dir.file("in"), in.data(), in.size()));
  auto cpm = [&](const std::string& c, std::string* out = nullptr) {
    return testsupport::RunCommand("cd '" + dir.str() + "' && " + c + " 2>&1", out);
  };
  ASSERT_EQ(cpm(std::string("cpmcp -f ") + F.Name + " disk.kdi in 0:tool.bin"), 0);
  ASSERT_TRUE(host::ReadWholeFile(name, img));
  // Opened only after img was read again, as the file system works on that buffer.
  auto fs = OpenFileSystem(img.data(), int64_t(img.size()));
  ASSERT_NE(dynamic_cast<tFileSystem_CPM*>(fs.get()), nullptr);
  std::vector<uint8_t> back;
  ASSERT_TRUE(fs->ReadFile(back, Find(*fs, "TOOL.BIN")));
  // CP/M keeps the length in 128-byte records, so 33000 comes back as 258 * 128 = 33024. Only the
  // first 33000 bytes are compared; the filling of the last record is left open.
  ASSERT_EQ(back.size(), (in.size() + 127) / 128 * 128);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
  auto ours = Pattern(40064, 2);  // whole records: cpmtools copies records out
  ASSERT_TRUE(fs->AddFile(Host("ours", ".dat", ours.size()), ours.data()));
  fs->Close();
  ASSERT_TRUE(host::WriteFileAtomic(name, img.data(), img.size()));
  std::string out;
  EXPECT_EQ(cpm(std::string("fsck.cpm -n -f ") + F.Name + " disk.kdi", &out), 0) << out;
  ASSERT_EQ(cpm(std::string("cpmcp -f ") + F.Name + " disk.kdi 0:ours.dat out"), 0);
  std::vector<uint8_t> got;
  ASSERT_TRUE(host::ReadWholeFile(dir.file("out"), got));
  EXPECT_EQ(got, ours);
  ASSERT_EQ(cpm(std::string("cpmls -f ") + F.Name + " disk.kdi", &out), 0);
  // cpmls prints names in lower case, while our side lists the same file as TOOL.BIN.
  EXPECT_NE(out.find("ours.dat"), std::string::npos) << out;
  EXPECT_NE(out.find("tool.bin"), std::string::npos) << out;
}
