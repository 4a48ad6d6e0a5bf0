// The headless runner as the end-to-end tests use it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "host/Files.h"

namespace {
std::string Qrun() { return QRUN_PATH; }
}  // namespace

TEST(Qrun, RunsAMachineAndWritesItsScreen) {
  testsupport::TempDir dir;
  std::string png = dir.file("screen.png");
  int rc = testsupport::RunCommand(Qrun() + " --machine 0 --frames 20 --keys 'a1\\n' --png '" + png + "' 2>&1");
  EXPECT_EQ(rc, 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(host::ReadWholeFile(png, bytes));
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  if (testsupport::HaveTool("identify")) {
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("identify -format '%w %h' '" + png + "'", &out), 0);
    EXPECT_EQ(out, "512 256");
  }
}

TEST(Qrun, RefusesWhatItCannotRun) {
  for (const char* args : {"", "--machine", "--machine 0 --frames 0", "--machine 0 --cpu 17",
                           "--machine 0 --drive E=/x", "--machine 0 --drive A=/nonexistent/disk.kdi",
                           "--machine 0 --bogus"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_NE(testsupport::RunCommand(Qrun() + " " + args + " 2>&1", &out), 0);
    EXPECT_NE(out.find("qrun:"), std::string::npos);
  }
}
