// An independent reading of a saved Korvet state file: a Python script that knows only the
// file format walks it and must account for every byte.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_Korvet64Kb.h"

namespace {
const uint8_t Sig[16] = {'P', 'e', 'e', 'r', 'C', 'o', 'r', 'e', 9, 9, 9, 9, 9, 9, 9, 9};
tCPURecord Core;
void CoreRun(tCPURecord* c, int32_t b) {
  c->RunCycles = b > 0 ? b : 4;
  c->TotalCycles += c->RunCycles;
}
// The cycle count goes out lowest byte first, byte by byte, so the script finds the same order
// whatever the host's own is.
bool Save(tCPURecord* c, void* Buffer, int32_t& Size) {
  uint8_t p[8];
  for (int i = 0; i < 8; i++) p[i] = uint8_t(uint64_t(c->TotalCycles) >> (8 * i));
  return WriteCPUStateBlock(Sig, p, 8, Buffer, Size);
}

class tSaveUI : public host::tUserInterface {
public:
  tComputer_I8080_Korvet* PC = nullptr;
  int Pumps = 0;
  void PumpEvents() override {
    // The save is asked for at the second pump and the stop only at the third, which leaves the
    // loop a turn to write the file.
    if (++Pumps == 2) PC->SetRequest(0, true);
    if (Pumps == 3) PC->Stop();
  }
};
}  // namespace

TEST(KorvetStateFileLayout, PythonWalkerAccountsForEveryByte) {
  SKIP_UNLESS_TOOL("python3");
  testsupport::TempDir dir;
  std::string oldFolder = ProgramFolder;
  ProgramFolder = dir.str() + "/";
  std::vector<uint8_t> rom(24578, 0xC9);
  SetBuiltInImage(IMG_ROM_KORVET20, rom.data(), uint32_t(rom.size()));
  tFlags flags;
  flags.Overclocking = 100;
  Flags = &flags;
  Core.Run = CoreRun;
  Core.SaveState = Save;
  {
    // The inner scope destroys the machine while Flags, the ROM bytes and ProgramFolder still
    // hold; they are put back after it.
    tComputer_I8080_Korvet pc;
    pc.CoreFactory = [](uint8_t) { return &Core; };
    pc.SetCPUKind(0);
    pc.Synchronise = false;
    tSaveUI ui;
    ui.PC = &pc;
    host::SetUI(&ui);
    pc.RunSync(nullptr, 0, false);
    host::SetUI(nullptr);
    std::string file = pc.StateFileName();
    ASSERT_TRUE(host::FileExists(file));
    std::string out;
    int rc = testsupport::RunCommand("python3 " QUORVANE_SOURCE_DIR "/tests/machine/korvet_state_layout.py '" + file + "'", &out);
    EXPECT_EQ(rc, 0) << out;
    // An exit code of zero is not enough: the output must also hold "ok" and "end byte", so a
    // script that ends early without a word does not pass.
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
    EXPECT_NE(out.find("end byte"), std::string::npos);
  }
  Flags = nullptr;
  SetBuiltInImage(IMG_ROM_KORVET20, nullptr, 0);
  ProgramFolder = oldFolder;
}
