// A machine family of its own joins the computer through the model's operations: the model
// says which machine types it serves, the run loops ask it for the steps only it has, and the
// state file carries its own record behind the Korvet's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComputerTest.h"
#include "TestSupport.h"
#include "cpu8/CPU_I8080.h"
#include "host/Files.h"
#include "host/Stream.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/Texts.h"

namespace {

constexpr uint8_t FamilyType = 5;

// Derived from the Korvet as the PC models are, serving one machine type, with a record of its
// own behind the Korvet's and a field the settings reach.
class tFamilyModel : public tMemory_Korvet64Kb {
public:
  explicit tFamilyModel(tComputer_I8080_Korvet* O) : tMemory_Korvet64Kb(O) { KeyboardIrq = 1; }
  std::vector<std::string> Log;
  int KeyboardPolls = 0, DevicePolls = 0;
  uint8_t Own = 0;

  bool FitsMachineType(uint8_t Type) override { return Type == FamilyType; }
  void TakeDisplayChecks(bool Composite, bool Tandy) override {
    Log.push_back(std::string("checks ") + (Composite ? "1" : "0") + (Tandy ? "1" : "0"));
  }
  void SetVideoTiming(int32_t Clock, int32_t SlicesPerSecond, int64_t, bool Reset) override {
    Log.push_back("video " + std::to_string(Clock) + " " + std::to_string(SlicesPerSecond) + (Reset ? " reset" : ""));
  }
  void TakeSettings(const tFlags& F) override {
    Log.push_back("settings");
    Own = F.EMMSize;
  }
  void GiveSettings(tFlags& F) override {
    Log.push_back("give");
    F.EMMSize = Own;
  }
  void PowerOn(tCPURecord*) override { Log.push_back("power on"); }
  void AttachCPU(tCPURecord*) override { Log.push_back("attach"); }
  bool PollKeyboard(tKorvetKeyboard&) override {
    KeyboardPolls++;
    return true;
  }
  void PollDevices(int32_t, int64_t) override { DevicePolls++; }
  bool SaveState(host::tStream& S) override {
    if (!tMemory_Korvet64Kb::SaveState(S)) return false;
    S.WriteU8(Own);
    S.WriteU8(0x55);
    return true;
  }
  bool LoadState(host::tStream& S) override {
    uint8_t own, end;
    if (!tMemory_Korvet64Kb::LoadState(S) || !S.ReadU8(own) || !S.ReadU8(end) || end != 0x55) return false;
    Own = own;
    return true;
  }
};

class tChecksHost : public tComputerHost {
public:
  void GetCompositeChecks(bool& Composite, bool& Tandy) override {
    Composite = true;
    Tandy = false;
  }
};

struct FamilyRun : testsupport::tComputerTest {
  tChecksHost host;
  tFamilyModel* family = nullptr;
  void SetUp() override {
    tComputerTest::SetUp();
    NewComputer(CPU_I8080::SelectCPU());
    pc->Host = &host;
    auto m = std::make_unique<tFamilyModel>(pc.get());
    family = m.get();
    pc->SetMachine(std::move(m));
  }
};

}  // namespace

TEST_F(FamilyRun, TheModelSaysWhichTypesItServes) {
  tKorvetKeyboard keyboard;
  pc->SetKeyboard(&keyboard);
  EXPECT_EQ(keyboard.IrqLine, 1) << "the keyboard takes the model's line";
  pc->SetMachineType(FamilyType);
  EXPECT_EQ(pc->GetMachine(), family) << "a type the model serves keeps it";
  pc->SetMachineType(0);
  EXPECT_NE(pc->GetMachine(), family);
  EXPECT_TRUE(pc->GetMachine()->FitsMachineType(0));
  EXPECT_EQ(keyboard.IrqLine, 255) << "the Korvet's keyboard raises no interrupt";
}

TEST_F(FamilyRun, ARunAsksTheModelForItsOwnSteps) {
  flags.EMMSize = 6;
  bool keptKey = false;
  ui.OnPump = [&](int p) {
    if (p == 1) pc->Keyboard->KeyDown('A', nullptr, 0, 0);
    if (p == 2) {
      keptKey = pc->Keyboard->HasEvents();
      pc->Stop();
    }
  };
  pc->RunSync(nullptr, FamilyType, false);
  ASSERT_EQ(pc->GetMachine(), family);
  // The start of a run, in its order; nothing more is asked while it runs.
  EXPECT_EQ(family->Log, (std::vector<std::string>{"checks 10", "video 2500000 2450 reset", "settings", "power on"}));
  EXPECT_EQ(family->Own, 6);
  // 49 slices a frame are all poll slices; the keyboard is the model's, so its queue stays.
  EXPECT_EQ(family->KeyboardPolls, 2 * 49);
  EXPECT_EQ(family->DevicePolls, 2 * 49);
  EXPECT_TRUE(keptKey);
}

TEST_F(FamilyRun, TheStateFileCarriesTheModelsOwnRecord) {
  testsupport::TempDir dir;
  const std::string oldFolder = ProgramFolder;
  ProgramFolder = dir.str() + "/";
  flags.EMMSize = 7;
  ui.OnPump = [&](int p) {
    if (p == 1) pc->SetRequest(0, true);
    if (p == 2) pc->Stop();
  };
  pc->RunSync(nullptr, FamilyType, false);
  ASSERT_TRUE(host::FileExists(pc->StateFileName()));
  EXPECT_EQ(pc->StateFileName(), ProgramFolder + ProgramName + ".sav5");

  flags.EMMSize = 2;
  ui.Pumps = 0;
  ui.OnPump = [&](int p) {
    if (p == 1) {
      family->Log.clear();
      pc->SetRequest(1, true);
    }
    if (p == 2) pc->Stop();
  };
  pc->RunSync(nullptr, FamilyType, false);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(family->Own, 7);
  EXPECT_EQ(flags.EMMSize, 7) << "the loaded machine gives its settings back";
  // Loading resets the model and reads the record; then the adapter's timing and the core.
  EXPECT_EQ(family->Log, (std::vector<std::string>{"give", "video 2500000 0", "attach"}));
  ProgramFolder = oldFolder;
}
