#pragma once
// The Poisk-1 as its tests drive it: the program folder is a scratch folder whose ROMS folder
// holds a ROM pair (ours, as the firmware folder assembles it, unless a test writes its own),
// and the computer is made and powered up as a run's start does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PCMachine.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/Common.h"
#include "machine/Memory_Poisk1.h"

namespace poisktest {

// Where the build puts our ROM pair.
inline std::string BuiltROM(const char* Name) { return std::string(QUORVANE_POISK1_ROMS) + "/" + Name; }

// Puts Bytes into Folder/ROMS/Name.
inline void WriteROM(const std::string& Folder, const char* Name, const std::vector<uint8_t>& Bytes) {
  std::filesystem::create_directories(Folder + "/ROMS");
  ASSERT_TRUE(host::WriteFileAtomic(Folder + "/ROMS/" + Name, Bytes.data(), Bytes.size()));
}

inline void InstallBuiltROMs(const std::string& Folder) {
  for (const char* name : {"poisk1.rom", "poisk1.ext"}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::ReadWholeFile(BuiltROM(name), bytes)) << BuiltROM(name);
    WriteROM(Folder, name, bytes);
  }
}

class tPoiskTest : public pctest::tPCTest {
protected:
  testsupport::TempDir dir;
  std::string oldFolder;
  tMemory_Poisk1* p = nullptr;

  void SetUp() override {
    tPCTest::SetUp();
    oldFolder = ProgramFolder;
    ProgramFolder = dir.str() + "/";
  }
  void TearDown() override {
    tPCTest::TearDown();
    ProgramFolder = oldFolder;
  }
  // A Poisk-1 on the idle 8086 core, its ROM files loaded and powered on.
  void MakePoisk(bool WithROMs = true) {
    if (WithROMs) InstallBuiltROMs(dir.str());
    Make(7, CPUKIND_X86_8086);
    p = dynamic_cast<tMemory_Poisk1*>(m);
    ASSERT_NE(p, nullptr);
    PowerUp(0, 1, false, 1);
  }
};

}  // namespace poisktest
