// The CP/M bench as a user runs it from the shell.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "host/Files.h"

namespace {

std::string Cpmrun() { return CPMRUN_PATH; }

TEST(Cpmrun, CtrlCAndSIGTERMStopAProgramThatLoopsForever) {
  testsupport::TempDir dir;
  // The jump targets its own load address, so the program never reaches 0000h; with no instruction
  // limit given, only the signal ends the run.
  const uint8_t loop[] = {0xC3, 0x00, 0x01};  // JMP 0100h
  ASSERT_TRUE(host::WriteFileAtomic(dir.file("loop.com"), loop, sizeof loop));
  for (const char* cpu : {"i8080", "z80"})
    for (const char* sig : {"INT", "TERM"}) {
      SCOPED_TRACE(std::string(cpu) + " " + sig);
      std::string out;
      const std::string cmd = Cpmrun() + " --cpu " + cpu + " " + dir.file("loop.com");
      ASSERT_EQ(testsupport::RunCommand(testsupport::SignalOnceCaught(cmd, "cpmrun", sig), &out), 0) << out;
      EXPECT_NE(out.find("cpmrun: stopped by signal"), std::string::npos) << out;
      // The status is 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
      // gives 143.
      EXPECT_NE(out.find(std::string("exit: ") + (sig[0] == 'I' ? "130" : "143")), std::string::npos) << out;
    }
}

}  // namespace
