// The Poisk-1 boots the FreeDOS diskettes of ../shared/testdata/freedos through our own ROM
// pair (the one the firmware folder assembles): the ROM reads the boot sector through INT 13h,
// which the model serves; the boot sector's own text is the first on the screen, printed
// through INT 10h, which the model hands to the CGA's video BIOS; then the kernel's banner,
// the prompt, and VER typed on the keyboard, read through port 60h by the ROM's INT 09h.
// Without a boot sector the ROM says so. The state file of type 7 saved at the prompt, loaded
// and saved again gives the same bytes but for what a load starts afresh. Every wait is
// counted in frames.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Poisk1Machine.h"
#include "ScriptUI.h"
#include "DOSSession.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "runner/QRun.h"

namespace {

using dos::LastRow;
using dos::Prompt;

bool Blank(const std::vector<std::string>& Rows) {
  for (const std::string& r : Rows)
    if (!r.empty()) return false;
  return true;
}

bool Shows(const std::vector<std::string>& Rows, const std::string& Start) {
  for (const std::string& r : Rows)
    if (r.compare(0, Start.size(), Start) == 0) return true;
  return false;
}

// The program folder is a scratch folder with the built ROM pair in its ROMS folder.
class Poisk1FreeDOS : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::string oldFolder;
  void SetUp() override {
    oldFolder = ProgramFolder;
    ProgramFolder = dir.str() + "/";
    poisktest::InstallBuiltROMs(dir.str());
  }
  void TearDown() override { ProgramFolder = oldFolder; }
};

struct tBoot {
  const char* Image;
  uint8_t CPU;
};
void PrintTo(const tBoot& B, std::ostream* Out) { *Out << B.Image << " on kind " << int(B.CPU); }

class Poisk1FreeDOSBoots : public Poisk1FreeDOS, public ::testing::WithParamInterface<tBoot> {};

TEST_P(Poisk1FreeDOSBoots, BootSectorsTextFirstThenThePromptAndVer) {
  const tBoot& b = GetParam();
  SKIP_UNLESS_TESTDATA(image, std::string("freedos/") + b.Image);
  qrun::tOptions o;
  o.Machine = 7;
  o.CPU = b.CPU;
  o.Frames = 4000;  // at most; the prompt comes after some 500
  o.KeysAt = 0;
  o.Drives = {{0, image}};
  std::vector<std::string> firstText, banner, atPrompt, afterVer;
  qrun::tRunner runner;
  runner.OnFrame = [&](qrun::tRunner& R, int /*Frame*/) {
    if (R.Typing()) return true;
    const std::vector<std::string> rows = qrun::TextScreen(*R.Computer());
    if (firstText.empty() && !Blank(rows)) firstText = rows;
    if (banner.empty() && Shows(rows, "FreeDOS kernel")) banner = rows;
    if (LastRow(rows) != Prompt) return true;
    if (atPrompt.empty()) {
      atPrompt = rows;
      std::vector<qrun::tStroke> strokes;
      EXPECT_EQ(qrun::KeyStrokes("ver\n", strokes, true), "");
      R.Type(strokes);
      return true;
    }
    afterVer = rows;
    return false;
  };
  ASSERT_EQ(runner.Run(o), "");
  EXPECT_EQ(runner.Computer()->GetMachine()->MachineType, 7);
  EXPECT_EQ(runner.Computer()->GetMachine()->GetVideoKind(), 1) << "the CGA it is made with";
  ASSERT_FALSE(firstText.empty()) << "nothing was ever shown";
  EXPECT_EQ(firstText[0], "FreeDOS") << "the boot sector's text, alone in the top row";
  firstText.erase(firstText.begin());
  EXPECT_TRUE(Blank(firstText));
  EXPECT_FALSE(banner.empty()) << "the kernel's banner";
  ASSERT_FALSE(atPrompt.empty()) << "no prompt in " << runner.FramesRun() << " frames";
  ASSERT_FALSE(afterVer.empty()) << "VER never came back to the prompt";
  EXPECT_TRUE(Shows(afterVer, "A:\\>ver"));
  EXPECT_TRUE(Shows(afterVer, "FreeCom version")) << "the shell's answer";
}

// Every diskette size on the translating 8086, the largest also on the interpreting one.
const tBoot Boots[] = {
    {"freedos.boot.disk.160K.img", CPUKIND_X86_8086},  {"freedos.boot.disk.360K.img", CPUKIND_X86_8086},
    {"freedos.boot.disk.720K.img", CPUKIND_X86_8086},  {"freedos.boot.disk.1.4MB.img", CPUKIND_X86_8086},
    {"freedos.boot.disk.1.4MB.img", CPUKIND_I8086_8086},
};
INSTANTIATE_TEST_SUITE_P(Diskettes, Poisk1FreeDOSBoots, ::testing::ValuesIn(Boots));

// Without a disk, or with one whose first sector lacks the signature, the ROM says so and
// starts nothing.
TEST_F(Poisk1FreeDOS, WithoutABootSectorTheROMSaysSo) {
  std::vector<uint8_t> blank(1474560, 0);
  blank[0] = 0xEB;  // a jump, as a boot sector begins, but no 55h AAh at its end
  const std::string image = dir.file("blank.img");
  ASSERT_TRUE(host::WriteFileAtomic(image, blank.data(), blank.size()));
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "unsigned disk" : "no disk");
    qrun::tOptions o;
    o.Machine = 7;
    o.CPU = CPUKIND_X86_8086;
    o.Frames = 50;
    if (disk) o.Drives = {{0, image}};
    qrun::tRunner runner;
    ASSERT_EQ(runner.Run(o), "");
    const std::vector<std::string> rows = qrun::TextScreen(*runner.Computer());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "No boot disk in drive A");
    EXPECT_EQ(LastRow(rows), rows[0]) << "and nothing more";
    EXPECT_EQ(runner.Computer()->GetMachine()->RAM[0x7C00], disk ? 0xEB : 0x00) << "the sector was read";
  }
}

// Saved at the prompt, loaded into a fresh computer while paused and saved again, twice. The
// translating core starts its clock and its pending interrupt afresh at a load, and the load
// gives the adapter a slice rate of 0 until the run goes on, so the first file differs from the
// second there and nowhere else; the second and the third are the same but for the loop's
// timing values at the end.
TEST_F(Poisk1FreeDOS, StateSavedLoadedAndSavedAgainIsTheSame) {
  SKIP_UNLESS_TESTDATA(path, "freedos/freedos.boot.disk.1.4MB.img");
  std::vector<uint8_t> image;
  ASSERT_TRUE(host::ReadWholeFile(path, image, 2 << 20));
  tFlags flags;
  flags.Overclocking = 100;
  flags.CPUKind = CPUKIND_X86_8086;
  flags.ROMIndex = 7;
  tFlags* oldFlags = Flags;
  Flags = &flags;
  testsupport::tScriptUI ui;
  host::tUserInterface* oldUI = &host::UI();
  host::SetUI(&ui);

  auto run = [&](const std::function<void(tComputer_I8080_Korvet&, int)>& Script) {
    auto pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->SetCPUKind(CPUKIND_X86_8086);
    pc->SetMachineType(7);
    pc->Synchronise = false;
    pc->SleepInWaits = false;
    EXPECT_TRUE(pc->GetMachine()->FDC->GetDrive(0)->LoadImage(image.data(), int64_t(image.size()), path));
    ui.Pumps = 0;
    ui.OnPump = [&](int Pump) { Script(*pc, Pump); };
    pc->RunSync(nullptr, 7, false);
    std::vector<uint8_t> file;
    EXPECT_TRUE(host::ReadWholeFile(pc->StateFileName(), file));
    EXPECT_EQ(pc->StateFileName(), ProgramFolder + ProgramName + ".sav7");
    return file;
  };
  int saved = 0;
  const std::vector<uint8_t> first = run([&](tComputer_I8080_Korvet& PC, int Pump) {
    if (saved) {
      PC.Stop();
    } else if (LastRow(qrun::TextScreen(PC)) == Prompt) {
      PC.SetRequest(0, true);
      saved = Pump;
    } else if (Pump > 4000) {
      PC.Stop();
    }
  });
  ASSERT_GT(saved, 0) << "no prompt";
  auto reload = [&] {
    return run([&](tComputer_I8080_Korvet& PC, int Pump) {
      if (Pump == 1) {
        PC.Pause();
        PC.SetRequest(1, true);
      }
      if (Pump == 2) {
        EXPECT_EQ(PC.GetMachine()->MachineType, 7);
        EXPECT_EQ(LastRow(qrun::TextScreen(PC)), Prompt) << "the loaded screen";
        PC.SetRequest(0, true);
      }
      if (Pump == 3) PC.Stop();
    });
  };
  const std::vector<uint8_t> second = reload(), third = reload();
  host::SetUI(oldUI);
  Flags = oldFlags;
  EXPECT_TRUE(ui.Messages.empty());

  // The processor kind, the core's block (its signature and length first), the machine type,
  // the model's record, the loop's trailer.
  ASSERT_GT(first.size(), 0x110000u) << "the RAM is in it";
  ASSERT_EQ(second.size(), first.size());
  ASSERT_EQ(third.size(), first.size());
  EXPECT_EQ(first[0], CPUKIND_X86_8086) << "the processor kind";
  const size_t block = first[17] | first[18] << 8 | first[19] << 16 | size_t(first[20]) << 24;
  const size_t model = 1 + 20 + block + 1, body = first.size() - 60;
  ASSERT_LT(model, body);
  EXPECT_EQ(first[model - 1], 7) << "the machine type";
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 21, second.begin())) << "the kind and the block's header";
  std::vector<size_t> differ;
  for (size_t i = model; i < body; i++)
    if (first[i] != second[i]) differ.push_back(i);
  ASSERT_FALSE(differ.empty()) << "the slice rate is in the record";
  EXPECT_LT(differ.back() - differ.front(), 4u) << "only the adapter's 32-bit slice rate differs";
  for (size_t i : differ) EXPECT_EQ(second[i], 0) << i;

  const auto diff = std::mismatch(second.begin(), second.begin() + long(body), third.begin());
  EXPECT_EQ(diff.first - second.begin(), long(body)) << "the first difference between the loaded saves";
}

}  // namespace
