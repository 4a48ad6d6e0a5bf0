/*
 * Runs the file helpers against real files in fresh temporary folders, and the path helpers on
 * plain strings. Much of it concerns the atomic write: it must replace the old contents whole or
 * leave them as they were, tidy up after itself, and report both a message and the step that
 * failed. The tests share no state, so they can run in any order.
 */
#include "host/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"

TEST(Files, SizeByName) {
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.file("a"), "12345");
  EXPECT_EQ(host::FileSizeByName(dir.file("a")), 5);
  EXPECT_EQ(host::FileSizeByName(dir.file("none")), -1);
  EXPECT_EQ(host::FileSizeByName(dir.str()), -1);  // a folder is not a file
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  testsupport::TempDir dir;
  std::string f = dir.file("data.bin");
  testsupport::WriteFileText(f, "old");
  ASSERT_TRUE(host::WriteFileAtomic(f, "new!", 4));
  EXPECT_EQ(testsupport::ReadFileText(f), "new!");
  // Counting entries, not looking for a certain name, catches a leftover temporary whatever it is
  // called.
  int count = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, count++;
  EXPECT_EQ(count, 1);
}

TEST(Files, AtomicWriteFailureKeepsOldFile) {
  testsupport::TempDir dir;
  std::string f = dir.file("data.bin");
  testsupport::WriteFileText(f, "old");
  // Mode 0555 forbids creating or renaming entries in the folder. Root ignores such bits, so the
  // write runs unprivileged; its result is 0 for a failure with a message, 1 for an unexpected
  // success, 2 for a failure without one.
  chmod(dir.str().c_str(), 0555);
  int rc = testsupport::RunUnprivileged([&] {
    std::string err;
    bool ok = host::WriteFileAtomic(f, "new", 3, &err);
    return ok ? 1 : err.empty() ? 2 : 0;
  });
  // Without the write permission an ordinary user could not remove the folder's contents
  // afterwards.
  chmod(dir.str().c_str(), 0755);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testsupport::ReadFileText(f), "old");
}

TEST(Files, AtomicWriteIntoMissingFolderFails) {
  testsupport::TempDir dir;
  std::string err;
  EXPECT_FALSE(host::WriteFileAtomic(dir.file("no/such/file"), "x", 1, &err));
  EXPECT_FALSE(err.empty());
}

TEST(Files, AtomicWriteSaysWhichStepFailed) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / "taken" / "inside");
  struct {
    const char* what;
    std::string file;
    bool ok;
    host::tWriteFailure failure;
  } cases[] = {
      {"a new file", dir.file("new.bin"), true, host::tWriteFailure::None},
      {"a folder that is not there", dir.file("no/such/file"), false, host::tWriteFailure::Write},
      {"a folder where the file should go", dir.file("taken"), false, host::tWriteFailure::Replace},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at something other than None, so the successful case passes only if the call stores
    // None itself.
    host::tWriteFailure failure = host::tWriteFailure::Write;
    EXPECT_EQ(host::WriteFileAtomic(c.file, "x", 1, nullptr, &failure), c.ok);
    EXPECT_EQ(failure, c.failure);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken" / "inside"));
}

TEST(Files, ReadWholeFileHonoursLimit) {
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.file("a"), "abcdef");
  std::vector<uint8_t> d;
  EXPECT_TRUE(host::ReadWholeFile(dir.file("a"), d));
  EXPECT_EQ(d.size(), 6u);
  // The limit of 5 is one less than the file's 6 bytes. The vector still holds the earlier read,
  // so the next check proves that a refused read empties it.
  EXPECT_FALSE(host::ReadWholeFile(dir.file("a"), d, 5));
  EXPECT_TRUE(d.empty());
}

TEST(Files, NameParts) {
  EXPECT_EQ(host::ExtractFilePath("/a/b/c.kdi"), "/a/b/");
  EXPECT_EQ(host::ExtractFileName("/a/b/c.kdi"), "c.kdi");
  // The dot in the folder name must not be taken for the start of an extension.
  EXPECT_EQ(host::ChangeFileExt("/a/b.c/prog", ".ini"), "/a/b.c/prog.ini");
  EXPECT_EQ(host::ChangeFileExt("/a/prog.exe", ".ini"), "/a/prog.ini");
}

TEST(Files, MakeFoldersCreatesEveryMissingLevel) {
  testsupport::TempDir dir;
  EXPECT_TRUE(host::MakeFolders(dir.file("a/b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(host::MakeFolders(dir.file("a/b/d")));  // without the trailing '/' as well
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "d"));
  testsupport::WriteFileText(dir.file("f"), "x");
  EXPECT_FALSE(host::MakeFolders(dir.file("f/g/")));  // a file stands in the way
}
