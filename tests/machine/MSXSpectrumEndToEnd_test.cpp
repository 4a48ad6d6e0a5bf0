// The MSX 1 and the Spectrum 48K on the Z80, driven through the headless runner: a program of
// our own loaded into the cleared RAM draws the screen (the MSX's through the video chip's
// ports, the Spectrum's by copying a screen dump to 4000h), and the state file of each machine
// type saved, loaded and saved again gives the same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Golden.h"
#include "ScriptUI.h"
#include "TestSupport.h"
#include "host/Clock.h"
#include "host/Files.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/Keyboard.h"
#include "machine/Memory_MSX1.h"
#include "machine/Memory_Spectrum48K.h"
#include "runner/QRun.h"

namespace {

struct tProgram {
  int Machine;
  const char* File;  // in tests/golden, made by the scripts in tools/
  uint32_t LoadAddress;
  const char* Golden;
};

const tProgram Programs[] = {
    {3, "msx_show_graphics1.bin", 0xA000, "tms9918_graphics1.png"},
    {4, "spectrum_show.bin", 0x8000, "spectrum_screen.png"},
};

void PrintTo(const tProgram& P, std::ostream* Out) { *Out << "type " << P.Machine; }

class Z80Machines : public ::testing::TestWithParam<tProgram> {};

// The program is put into RAM after the first frame; the processor, running through the
// cleared RAM from 0000h, has not reached it yet and meets its first instruction later.
TEST_P(Z80Machines, ProgramDrawsTheScreen) {
  const tProgram& P = GetParam();
  qrun::tOptions o;
  o.Machine = P.Machine;
  o.CPU = 1;
  o.Frames = 40;
  o.KeysAt = 0;
  o.LoadAddress = P.LoadAddress;
  ASSERT_TRUE(host::ReadWholeFile(testsupport::GoldenPath(P.File), o.LoadBytes, 65536)) << P.File;
  qrun::tRunner runner;
  ASSERT_EQ(runner.Run(o), "");
  tMemory* m = runner.Computer()->GetMachine();
  EXPECT_EQ(m->MachineType, P.Machine);
  EXPECT_EQ(runner.Computer()->CPUType, 1);
  if (P.Machine == 3) {
    EXPECT_NE(dynamic_cast<tMemory_MSX1*>(m), nullptr);
  } else {
    EXPECT_NE(dynamic_cast<tMemory_Spectrum48K*>(m), nullptr);
  }
  ASSERT_NE(runner.Screen(), nullptr);
  EXPECT_EQ(runner.Screen()->Width, 256);
  EXPECT_EQ(runner.Screen()->Height, 192);
  EXPECT_EQ(testsupport::CheckGolden(P.Golden, *runner.Screen()), "");
}

// Saved while the program runs, loaded into a fresh computer and saved again: the same file
// but for the loop's timing values at its end. The video chip is not in the file.
TEST_P(Z80Machines, StateSavedLoadedAndSavedAgainIsTheSame) {
  const tProgram& P = GetParam();
  testsupport::TempDir dir;
  const std::string oldFolder = ProgramFolder;
  ProgramFolder = dir.str() + "/";
  tFlags flags;
  flags.Overclocking = 100;
  flags.CPUKind = 1;
  flags.ROMIndex = uint8_t(P.Machine);
  tFlags* oldFlags = Flags;
  Flags = &flags;
  testsupport::tScriptUI ui;
  host::tUserInterface* oldUI = &host::UI();
  host::SetUI(&ui);
  std::vector<uint8_t> program;
  ASSERT_TRUE(host::ReadWholeFile(testsupport::GoldenPath(P.File), program, 65536));

  auto run = [&](const std::function<void(tComputer_I8080_Korvet&, int)>& Script) {
    auto pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->SetCPUKind(1);
    pc->SetMachineType(uint8_t(P.Machine));
    pc->Synchronise = false;
    ui.Pumps = 0;
    ui.OnPump = [&](int Pump) { Script(*pc, Pump); };
    pc->RunSync(nullptr, uint8_t(P.Machine), false);
    std::vector<uint8_t> file;
    EXPECT_TRUE(host::ReadWholeFile(pc->StateFileName(), file));
    EXPECT_EQ(pc->StateFileName(), ProgramFolder + ProgramName + ".sav" + std::to_string(P.Machine));
    return file;
  };
  std::vector<uint8_t> first = run([&](tComputer_I8080_Korvet& PC, int Pump) {
    if (Pump == 1)
      for (size_t i = 0; i < program.size(); i++) PC.GetMachine()->RAM[P.LoadAddress + i] = program[i];
    if (Pump == 8) PC.SetRequest(0, true);
    if (Pump == 9) PC.Stop();
  });
  // Loaded and saved while paused, so that no instruction runs between the two.
  std::vector<uint8_t> second = run([&](tComputer_I8080_Korvet& PC, int Pump) {
    if (Pump == 1) {
      PC.Pause();
      PC.SetRequest(1, true);
    }
    if (Pump == 2) PC.SetRequest(0, true);
    if (Pump == 3) PC.Stop();
  });
  host::SetUI(oldUI);
  Flags = oldFlags;
  ProgramFolder = oldFolder;
  EXPECT_TRUE(ui.Messages.empty());
  ASSERT_GT(first.size(), 65536u);
  ASSERT_EQ(second.size(), first.size());
  const size_t body = first.size() - 60;  // the trailer's timing depends on when each save ran
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + long(body), second.begin()));
  EXPECT_EQ(first[0], 1) << "the Z80's kind";
}

// Types 3 and 4 get their own models, which stay while the type stays and carry the disk
// images over when the type changes, as every model does.
TEST(Z80MachineTypes, ChooseTheirModels) {
  tComputer_I8080_Korvet pc;
  std::vector<uint8_t> disk(819200, 0xE5);
  pc.GetMachine()->FDC->GetDrive(1)->LoadImage(disk.data(), uint32_t(disk.size()), "b.kdi");
  struct {
    uint8_t Type;
    bool MSX, Spectrum, Kept;
    const char* ROMName;
  } const Steps[] = {{3, true, false, false, "msx1"}, {3, true, false, true, "msx1"},
                     {4, false, true, false, "spec48"}, {0, false, false, false, "korvet20"},
                     {1, false, false, true, "korvet11"}, {4, false, true, false, "spec48"}};
  for (const auto& s : Steps) {
    SCOPED_TRACE(int(s.Type));
    const tMemory* before = pc.GetMachine();
    pc.SetMachineType(s.Type);
    tMemory* m = pc.GetMachine();
    EXPECT_EQ(m == before, s.Kept);
    EXPECT_EQ(dynamic_cast<tMemory_MSX1*>(m) != nullptr, s.MSX);
    EXPECT_EQ(dynamic_cast<tMemory_Spectrum48K*>(m) != nullptr, s.Spectrum);
    EXPECT_EQ(pc.GetMachineType(), s.Type);
    std::string name;
    pc.GetROMName(name);
    EXPECT_EQ(name, s.ROMName);
    EXPECT_EQ(m->FDC->GetDrive(1)->GetSize(), disk.size()) << "the disk image came along";
    EXPECT_EQ(pc.Keyboard->IrqLine, 255) << "no keyboard interrupt on an 8-bit machine";
  }
}

INSTANTIATE_TEST_SUITE_P(MSXAndSpectrum, Z80Machines, ::testing::ValuesIn(Programs),
                         [](const auto& Info) { return Info.param.Machine == 3 ? "MSX1" : "Spectrum48K"; });

}  // namespace
