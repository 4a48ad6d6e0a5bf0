#pragma once
// The computer as the run-loop tests drive it: the settings, a fake clock and a scripted
// window around it, and a core of the test's own for every processor kind. The loop runs at a
// fixed 100 % with 49 slices a frame, unsynchronised, and never sleeps.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptUI.h"
#include "host/Clock.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"

namespace testsupport {

class tComputerTest : public ::testing::Test {
protected:
  tFlags flags;
  host::tFakeClock clock;
  tScriptUI ui;
  std::unique_ptr<tComputer_I8080_Korvet> pc;

  void SetUp() override {
    Flags = &flags;
    flags.Overclocking = 100;
    SyncPerFrame = 49;
    clock.Now = 1000000000;
    clock.Step = 1;
    host::SetClockSource(&clock);
    host::SetUI(&ui);
    ui.Pumps = 0;
    ui.OnPump = nullptr;
  }
  void TearDown() override {
    pc.reset();
    host::SetClockSource(nullptr);
    host::SetUI(nullptr);
    Flags = nullptr;
    SyncPerFrame = 882;
  }
  // A new computer whose every processor kind is Core.
  void NewComputer(tCPURecord* Core) {
    pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->CoreFactory = [Core](uint8_t) { return Core; };
    pc->SetCPUKind(0);
    pc->SleepInWaits = false;
    pc->Synchronise = false;
  }
  // The run stops at the n-th frame end.
  void StopAfterFrames(int n) {
    ui.OnPump = [this, n](int p) {
      if (p >= n) pc->Stop();
    };
  }
};

}  // namespace testsupport
