// The main menu: Tags, captions in both languages, the automatic choices of the processor
// items and UpdateControls' captions, checks, enabled and visible states.
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include "ShellTestSupport.h"
#include "shell/MenuTable.h"

using shelltest::tProgramFixture;

namespace {

// Adds nothing to the fixture but a suite name of its own. In the tests below, settings are
// written with WriteIni before Create, because the expected captions and states are those the form
// takes from them as it is built.
class Menus : public tProgramFixture {};

TEST_F(Menus, ItemsCarryTheirValuesInTags) {
  Create();
  // A Tag doubles as the setting's value: mnuPC486 carries 9, the ROMIndex it selects, and
  // mnuCPU_i486 carries 20, its CPUKind. Tags are unique only within a group of items, so
  // mnuKontur20 and mnuEGA can both hold 2.
  struct {
    const char* Name;
    int Tag;
  } tags[] = {
      {"mnuPCXT", 5}, {"mnuPCAT", 6}, {"mnuPC386", 8}, {"mnuPC486", 9}, {"mnuPC586", 10}, {"mnuPoisk1", -7},
      {"mnuKorvet20", 0}, {"mnuKorvet11", 1}, {"mnuKontur20", 2}, {"mnuSpectrum48K", 4}, {"mnuMSX1", 3},
      {"mnuCPUZ80", 1}, {"mnuCPUI8080", 0}, {"mnuCPU_i86", 16}, {"mnuCPU_i286", 18}, {"mnuCPU_i386", 19},
      {"mnuCPU_i486", 20}, {"mnuCPU_iP5", 21}, {"mnuCPUI86", 2}, {"mnuCPUI286", 3}, {"mnuCPUI386", 4},
      {"mnuRAMSize1", 1}, {"mnuRAMSize8", 8}, {"mnuRAMSize64", 64}, {"mnuEMM0", 0}, {"mnuEMM7", 7},
      {"mnuCacheSize0", 0}, {"mnuCacheSize4", 4}, {"mnuEmuSyncFreq3", 3}, {"mnuAutoEmu", 0},
      {"mnuCPUOverlock25", 25}, {"mnuCPUOverlock1000", 1000}, {"mnuFloppyALoad", 0}, {"mnuFloppyCClose", 2},
      {"mnuFloppyDFiles", 3}, {"mnuGZUPage4", 4}, {"mnuGZUPage1", 1}, {"mnuCGA", 1}, {"mnuVIDComposite", 1},
      {"mnuVIDTandy", 1}, {"mnuEGA", 2}, {"mnuVGA", 3}, {"mnuVGAEx", 4},
  };
  for (auto& t : tags) EXPECT_EQ(Form->Tag(Item(t.Name)), t.Tag) << t.Name;
  // The speed menu: Auto, 18 percentages, separator, AutoSelect.
  QList<QAction*> speed = Form->Submenu("mnuCPUOverlocking")->actions();
  // An ASSERT, since a shorter list would make the indexing below run past its end. Auto and the
  // 18 percentages take 0 to 18, which puts the separator at 19 and AutoSelect at 20.
  ASSERT_EQ(speed.size(), 21);
  EXPECT_TRUE(speed[19]->isSeparator());
  EXPECT_EQ(speed[20]->objectName(), "mnuAutoSelectCPUFreq");
  EXPECT_EQ(Item("mnuSaveState")->shortcut(), QKeySequence("F11"));
  EXPECT_EQ(Item("mnuLoadState")->shortcut(), QKeySequence("F12"));
}

TEST_F(Menus, SwitchingTheLanguageChangesEveryAssignedCaption) {
  Create();
  Click("mnuRussian");
  EXPECT_FALSE(Flags->EnglishLang);
  for (size_t i = 0; i < menu::ItemCount(); i++) {
    const menu::tItemDef& d = menu::Items()[i];
    // An item without an English text has no translation to switch, so only the others are
    // compared here; the second loop covers the rest.
    if (!d.English) continue;
    EXPECT_EQ(Item(d.Name)->text(), QString::fromUtf8(d.Resource)) << d.Name;
    // Guards the test itself: if the two texts were equal, the check above would pass even when
    // the switch did nothing.
    EXPECT_NE(QString::fromUtf8(d.Resource), QString::fromUtf8(d.English)) << d.Name;
  }
  // This caption is composed from the current speed, so it is checked by its full text, with the
  // two spaces before the bracket.
  EXPECT_EQ(Item("mnuCPUOverlocking")->text(), QString::fromUtf8("Скорость процессора  (Авто)"));
  EXPECT_EQ(Item("mnuStart")->text(), QString::fromUtf8("Пуск"));
  Click("mnuEnglish");
  for (size_t i = 0; i < menu::ItemCount(); i++) {
    const menu::tItemDef& d = menu::Items()[i];
    // Untranslated items must still show their Resource text after both switches. Separators,
    // submenus and the three named items are left out; mnuStart, for one, turns from "Start" to
    // "Reset" while the machine runs.
    if (d.English) {
      EXPECT_EQ(Item(d.Name)->text(), QString::fromUtf8(d.English)) << d.Name;
    } else if (d.Kind != menu::kSeparator && d.Kind != menu::kSubmenu && std::string(d.Name) != "mnuStart" &&
               std::string(d.Name) != "mnuSoundSpeaker" && std::string(d.Name) != "mnuExternalBIOS") {
      EXPECT_EQ(Item(d.Name)->text(), QString::fromUtf8(d.Resource)) << d.Name << " keeps its caption";
    }
  }
  EXPECT_EQ(Item("mnuRussian")->text(), "Russian");
  EXPECT_EQ(Item("mnuReadme")->text(), "!!!README!!!");
}

TEST_F(Menus, TheWindowShowsEveryMenuTitleInEitherLanguage) {
  Create();
  Form->show();
  // Russian comes twice so that the window is also checked when it returns from the English
  // captions, not only on the first switch.
  for (const char* language : {"mnuRussian", "mnuEnglish", "mnuRussian"}) {
    SCOPED_TRACE(language);
    Click(language);
    // Lets Qt handle the layout events the new captions have queued; without it the geometry read
    // below could belong to the previous language.
    QCoreApplication::processEvents();
    QMenuBar* bar = Form->menuBar();
    EXPECT_GE(Form->width(), Form->MenuBarWidth());
    int shown = 0;
    for (QAction* a : bar->actions()) {
      if (!a->isVisible()) continue;
      const QRect r = bar->actionGeometry(a);
      EXPECT_FALSE(r.isEmpty()) << a->text().toStdString();
      // QRect::right() is left + width - 1, so the last pixel inside a bar 1030 wide is 1029,
      // hence the - 1 here too.
      EXPECT_LE(r.right(), bar->width() - 1) << a->text().toStdString();
      shown++;
    }
    // The count keeps the loop from passing on a bar whose titles are hidden, as hidden ones are
    // skipped above.
    EXPECT_EQ(shown, 8);
  }
}

TEST_F(Menus, ComposedCaptionsInTheCurrentLanguage) {
  // Overclocking and RAMSize are plain amounts (150 %, 16 Mb), while CacheSize and SyncFreq are
  // indexes: 0 reads as "64Kb, 8Mb" and 3 as 22050Hz. No ROMIndex is given, so the pc486.rom
  // caption below rests on the default machine.
  WriteIni("[CPU]\nOverclocking=150\n[Computer]\nCacheSize=0\nSyncFreq=3\nRAMSize=16\n");
  Create();
  EXPECT_EQ(Item("mnuCPUOverlocking")->text(), "CPU Speed  (150%)");
  EXPECT_EQ(Item("mnuCacheSize")->text(), "Recompiled Cache (64Kb, 8Mb)");
  EXPECT_EQ(Item("mnuEmuSyncFreq")->text(), "Sync Frequency (22050Hz)");
  EXPECT_EQ(Item("mnuRAMSize")->text(), "Memory Size (RAM 16 Mb)");
  EXPECT_EQ(Item("mnuExternalBIOS")->text(), "External BIOS (pc486.rom,ext)");
  // A language switch must compose these captions again with the values kept, not fall back to a
  // fixed text.
  Click("mnuRussian");
  EXPECT_EQ(Item("mnuCacheSize")->text(), QString::fromUtf8("Кэш перекомпиляции (64Кб, 8Мб)"));
  EXPECT_EQ(Item("mnuRAMSize")->text(), QString::fromUtf8("Объём памяти (ОЗУ 16 Мб)"));
}

// Visible, enabled, checked for each state: '1', '0' or '-' (no fixed value in that state).
struct tRow {
  const char* Item;
  const char* K;   // Korvet 2.0, stopped, speed 100 %
  const char* KR;  // the same, running
  const char* X;   // PC/XT, stopped, speed Auto
  const char* P;   // PC/486, stopped
  const char* PR;  // PC/486, running
};

// For example, mnuKorvet20 is "111" on a stopped Korvet, "101" once it runs, because the machine
// cannot be changed then, and "110" on a PC/XT. A hidden item can still count as enabled, as "010"
// for mnuCPUI86 shows. A new row needs exactly three characters in each column, since ExpectState
// reads all three.
const tRow Rows[] = {
    {"mnuKorvet20", "111", "101", "110", "110", "100"},
    {"mnuKontur20", "110", "100", "110", "110", "100"},
    {"mnuPCXT", "110", "100", "111", "110", "100"},
    {"mnuPC486", "110", "100", "110", "111", "101"},
    {"mnuPoisk1", "000", "000", "000", "000", "000"},
    {"mnuMSX1", "0-0", "0-0", "0-0", "0-0", "0-0"},
    {"mnuSpectrum48K", "0-0", "0-0", "0-0", "0-0", "0-0"},
    {"mnuCPUI8080", "111", "101", "110", "110", "100"},
    {"mnuCPU_i86", "110", "100", "111", "110", "100"},
    {"mnuCPU_i486", "110", "100", "110", "111", "101"},
    {"mnuCPUI86", "010", "000", "010", "010", "000"},
    {"mnuCPUI386", "010", "000", "010", "010", "000"},
    {"mnuRAMSize", "01-", "00-", "11-", "11-", "10-"},
    {"mnuRAMSize16", "---", "---", "--1", "--1", "--1"},
    {"mnuEMM", "0--", "0--", "111", "111", "101"},
    {"mnuEMM3", "---", "---", "--1", "--1", "--1"},
    {"mnuMouseSupport", "0-0", "0-0", "110", "110", "100"},
    {"mnuCaptureMouse", "0-0", "0-0", "100", "100", "100"},
    {"mnuRecompileBlocks", "01-", "00-", "111", "111", "101"},
    {"mnuRecompileSeparator", "0--", "0--", "1--", "1--", "1--"},
    {"mnuCacheSize", "01-", "00-", "11-", "11-", "10-"},
    {"mnuEmuSyncFreq", "11-", "10-", "11-", "11-", "10-"},
    {"mnuCPUOverlocking", "11-", "10-", "11-", "11-", "10-"},
    {"mnuExternalBIOS", "000", "000", "010", "010", "000"},
    {"mnuGZUPage4", "111", "101", "011", "011", "001"},
    {"mnuGZUPage1", "110", "100", "010", "010", "000"},
    {"mnuCGA", "010", "000", "110", "110", "100"},
    {"mnuVGA", "010", "000", "111", "111", "101"},
    {"mnuVGAEx", "010", "000", "010", "010", "000"},
    {"mnuEGA", "0--", "0--", "0--", "0--", "0--"},
    {"mnuVIDComposite", "001", "001", "101", "101", "101"},
    {"mnuVIDTandy", "001", "001", "101", "101", "101"},
    {"mnuKeyDownWithDig5", "1-0", "1-0", "0-0", "0-0", "0-0"},
    {"mnuXTKeyboard", "0-1", "0-1", "1-1", "1-1", "1-1"},
    {"mnuHideKeyboard", "0--", "0--", "0--", "0--", "0--"},
    {"mnuSaveState", "10-", "11-", "10-", "10-", "11-"},
    {"mnuLoadState", "10-", "11-", "10-", "10-", "11-"},
    {"mnuStart", "11-", "11-", "11-", "11-", "11-"},
    {"mnuStop", "10-", "11-", "10-", "10-", "11-"},
    {"mnuPause", "100", "110", "100", "100", "110"},
    {"mnuDebugWindow", "0-0", "0-0", "0-0", "0-0", "0-0"},
    {"mnuSyncEmu", "111", "111", "101", "101", "101"},
    {"mnuAutoEmu", "1-0", "1-0", "1-1", "1-1", "1-1"},
    {"mnuOpenGLRender", "110", "100", "110", "110", "100"},
    {"mnuHalftoneScreen", "1-0", "1-0", "1-0", "1-0", "1-0"},
    {"mnuFloppyAInfo", "00-", "00-", "00-", "00-", "00-"},
    {"mnuFloppyASave", "10-", "10-", "10-", "10-", "10-"},
    {"mnuSoundNone", "111", "101", "111", "111", "101"},
    {"mnuSoundWave", "100", "100", "100", "100", "100"},
    {"mnuEnglish", "1-1", "1-1", "1-1", "1-1", "1-1"},
    {"mnuRussian", "1-0", "1-0", "1-0", "1-0", "1-0"},
};

// Column is a pointer to a member of tRow, so one table and one loop serve all five states. State
// only labels the failure messages.
void ExpectState(TMainForm& F, const char* State, const char* tRow::*Column) {
  for (const tRow& r : Rows) {
    const char* want = r.*Column;
    QAction* a = F.Item(r.Item);
    // The enabled state is asked of ItemEnabled rather than of the action directly, and the table
    // relies on its answer for hidden items too.
    bool got[3] = {a->isVisible(), TMainForm::ItemEnabled(a), a->isChecked()};
    static const char* What[3] = {"visible", "enabled", "checked"};
    for (int i = 0; i < 3; i++)
      if (want[i] != '-') {
        EXPECT_EQ(got[i], want[i] == '1') << State << ": " << r.Item << " " << What[i];
      }
  }
}

TEST_F(Menus, UpdateControlsKorvetStoppedAndRunning) {
  WriteIni("[Computer]\nROMIndex=0\nCPUKind=0\n[CPU]\nOverclocking=100\n");
  Create();
  ExpectState(*Form, "Korvet stopped", &tRow::K);
  EXPECT_EQ(Item("mnuStart")->text(), "Start");
  WhileRunning([&] {
    ExpectState(*Form, "Korvet running", &tRow::KR);
    EXPECT_EQ(Item("mnuStart")->text(), "Reset");
    // ControlWrites is noted after the state has settled, so any rise during the extra
    // UpdateControls means a control was written although its value had not changed.
    int writes = Form->ControlWrites;
    Form->UpdateControls();
    EXPECT_EQ(Form->ControlWrites, writes) << "a second update rewrites nothing";
  });
}

TEST_F(Menus, UpdateControlsPCXTStopped) {
  // No speed is given, so it stays Auto, as column X requires: that is why mnuSyncEmu is expected
  // greyed and mnuAutoEmu checked.
  WriteIni("[Computer]\nROMIndex=5\nCPUKind=16\n");
  Create();
  ExpectState(*Form, "PC/XT stopped", &tRow::X);
}

TEST_F(Menus, UpdateControlsPC486StoppedAndRunning) {
  WriteIni("[Computer]\nROMIndex=9\nCPUKind=20\n");
  Create();
  ExpectState(*Form, "PC/486 stopped", &tRow::P);
  int writes = Form->ControlWrites;
  Form->UpdateControls();
  EXPECT_EQ(Form->ControlWrites, writes) << "a second update rewrites nothing";
  WhileRunning([&] { ExpectState(*Form, "PC/486 running", &tRow::PR); });
}

struct tAuto {
  const char* Item;
  int Kind, SyncFreq, Speed, Cache, RAM;
  bool Recompile;
};

TEST_F(Menus, ProcessorItemsMakeTheAutomaticChoices) {
  WriteIni("[Computer]\nROMIndex=9\nCPUKind=20\nRAMSize=32\n");
  Create();
  const tAuto cases[] = {
      {"mnuCPUI8080", 0, 4, 100, 0, 32, false}, {"mnuCPUZ80", 1, 4, 100, 0, 32, false},
      {"mnuCPU_i86", 16, 4, 100, 0, 1, false},  {"mnuCPU_i286", 18, 3, 100, 1, 2, false},
      {"mnuCPU_i386", 19, 2, 100, 2, 4, true},  {"mnuCPU_i486", 20, 1, 0, 3, 8, true},
      {"mnuCPU_iP5", 21, 0, 0, 4, 16, true},
  };
  for (const tAuto& c : cases) {
    // Each case starts from 32 Mb again, in the flags and in the computer, because the case before
    // may have lowered it. Otherwise a wrong result could pass: the first two rows expect 32 to
    // stay, while mnuCPU_i286 must bring it down to 2.
    Flags->RAMSize = 32;
    glue::SetXMSSize(*Form->Computer, 32);
    Click(c.Item);
    EXPECT_EQ(Flags->CPUKind, c.Kind) << c.Item;
    EXPECT_EQ(Flags->SyncFreq, c.SyncFreq) << c.Item;
    // The global derived from the frequency must follow the flag; a handler that set only
    // Flags->SyncFreq would fail here.
    EXPECT_EQ(SyncPerFrame, SyncPerFrameFor(uint8_t(c.SyncFreq))) << c.Item;
    // 0 stands for Auto, which only the last two processors get; the others are put at 100 %.
    EXPECT_EQ(Flags->Overclocking, c.Speed) << c.Item;
    EXPECT_EQ(Flags->CacheSize, c.Cache) << c.Item;
    EXPECT_EQ(int(Flags->RAMSize), c.RAM) << c.Item;
    EXPECT_EQ(Flags->RecompileBlocks, c.Recompile) << c.Item;
    EXPECT_TRUE(Item(c.Item)->isChecked()) << c.Item;
  }
}

TEST_F(Menus, ChoosingPC486FromKorvetSelectsItsProcessorAdapterAndAutomatics) {
  WriteIni("[Computer]\nROMIndex=0\nCPUKind=0\n");
  Create();
  // Makes sure the click below is a real change of machine and not a choice of the one already
  // set.
  ASSERT_EQ(glue::GetMachineType(*Form->Computer), 0);
  Click("mnuPC486");
  EXPECT_EQ(glue::GetMachineType(*Form->Computer), 9);
  EXPECT_EQ(Flags->ROMIndex, 9);
  // One click on the machine also picks its processor, and the values that follow are those of the
  // mnuCPU_i486 row in the test above: 1, 0, 3, 8 and true. VideoKind 3 is the Tag of mnuVGA.
  EXPECT_EQ(Flags->CPUKind, 20);
  EXPECT_EQ(Flags->VideoKind, 3);
  EXPECT_EQ(Flags->SyncFreq, 1);
  EXPECT_EQ(Flags->Overclocking, 0);
  EXPECT_EQ(Flags->CacheSize, 3);
  EXPECT_EQ(Flags->RAMSize, 8);
  EXPECT_TRUE(Flags->RecompileBlocks);
  EXPECT_TRUE(Item("mnuRAMSize")->isVisible());
  EXPECT_TRUE(Item("mnuRecompileBlocks")->isVisible());
  EXPECT_FALSE(Item("mnuGZUPage4")->isVisible());
  EXPECT_FALSE(Item("mnuKeyDownWithDig5")->isVisible());
  EXPECT_FALSE(Item("mnuSyncEmu")->isEnabled()) << "speed Auto greys Synchronization";
  // The way back must undo the automatics as well: frequency 4 and speed 100, as in the
  // mnuCPUI8080 row. With the speed no longer Auto, Synchronization can be chosen again.
  Click("mnuKorvet11");
  EXPECT_EQ(Flags->ROMIndex, 1);
  EXPECT_EQ(Flags->SyncFreq, 4);
  EXPECT_EQ(Flags->Overclocking, 100);
  EXPECT_TRUE(Item("mnuSyncEmu")->isEnabled());
}

TEST_F(Menus, CheckedSpeedOrCacheItemChangesNothing) {
  WriteIni("[CPU]\nOverclocking=200\n[Computer]\nCacheSize=2\n");
  Create();
  int writes = Form->ControlWrites;
  Click("mnuCPUOverlock200");
  Click("mnuCacheSize2");
  EXPECT_EQ(Form->ControlWrites, writes);
  // Qt flips the mark of a checkable action when it is triggered outside an exclusive group, so
  // the mark is checked as well as the write count.
  EXPECT_TRUE(Item("mnuCPUOverlock200")->isChecked());
  // The counterpart: an unchecked speed does take effect, and the mark moves from 200 to 50.
  Click("mnuCPUOverlock50");
  EXPECT_EQ(Flags->Overclocking, 50);
  EXPECT_FALSE(Item("mnuCPUOverlock200")->isChecked());
  EXPECT_TRUE(Item("mnuCPUOverlock50")->isChecked());
}

TEST_F(Menus, CompositeOnVGASelectsCGAAndTurnsCompositeOn) {
  WriteIni("[Computer]\nROMIndex=6\nCPUKind=18\nVideoKind=3\nVideoKindFlags=0\n");
  Create();
  EXPECT_FALSE(TMainForm::ItemEnabled(Item("mnuVIDComposite")));
  Form->mnuCGAClick(Item("mnuVIDComposite"));  // the handler, as the greyed item cannot be clicked
  EXPECT_EQ(Flags->VideoKind, 1);
  // Both video values start elsewhere, 3 and 0, so the one call has to change the adapter to CGA
  // and set the composite flag.
  EXPECT_EQ(Flags->VideoKindFlags, 1);
  EXPECT_TRUE(Item("mnuVIDComposite")->isChecked());
  EXPECT_TRUE(Item("mnuCGA")->isChecked());
  EXPECT_TRUE(Item("mnuVIDComposite")->isEnabled());
}

TEST_F(Menus, TogglesAndSettingsItems) {
  // A PC is needed because the mouse and EMM items are hidden on a Korvet, and a fixed speed
  // because Auto would grey mnuSyncEmu, which is clicked at the end.
  WriteIni("[Computer]\nROMIndex=9\nCPUKind=20\n[CPU]\nOverclocking=100\n");
  Create();
  Click("mnuOpenGLRender");
  EXPECT_TRUE(Flags->OpenGLRender);
  EXPECT_TRUE(Item("mnuOpenGLRender")->isChecked());
  Click("mnuHalftoneScreen");
  EXPECT_TRUE(Flags->HalftoneScreen);
  EXPECT_TRUE(Item("mnuHalftoneScreen")->isChecked());
  Click("mnuMouseSupport");
  EXPECT_TRUE(Flags->MouseSupport);
  // Capture is greyed until mouse support is on, as its "100" in the table shows.
  EXPECT_TRUE(Item("mnuCaptureMouse")->isEnabled());
  Click("mnuEMM5");
  EXPECT_EQ(Flags->EMMSize, 5);
  EXPECT_TRUE(Item("mnuEMM5")->isChecked());
  EXPECT_FALSE(Item("mnuEMM3")->isChecked());
  Click("mnuEMM0");
  // The mark on the submenu's own entry tells whether there is any EMM at all, so size 0 clears
  // it.
  EXPECT_FALSE(Item("mnuEMM")->isChecked());
  Click("mnuRAMSizeAuto");
  EXPECT_FALSE(Flags->AutoRAMSize);
  EXPECT_FALSE(Item("mnuRAMSizeAuto")->isChecked());
  // This item is hidden on a PC/486, yet its handler is expected to store the page count all the
  // same.
  Click("mnuGZUPage1");
  EXPECT_EQ(Flags->GZUPagesCount, 1);
  Click("mnuSyncEmu");
  // Synchronization is read from the computer itself, which shows that the click reached it and
  // not just the menu.
  EXPECT_FALSE(glue::Synchronise(*Form->Computer));
  EXPECT_FALSE(Item("mnuSyncEmu")->isChecked());
}

TEST_F(Menus, SpeakerWithoutPortsOffersTheDriverAndReportsTheOutcome) {
  struct {
    bool Ok, Missing, Denied;
    // The message expected for the outcome. A failed install is told apart by its flags: Denied
    // gives the rights message, Missing the file message, and neither of them the wrong system
    // message.
    const std::string* Message;
  } cases[] = {
      {false, false, true, &msgDriverNoAdminRights},
      {false, true, false, &msgDriverFileNotFound},
      {false, false, false, &msgDriverWrongForOS},
      {true, false, false, &msgDriverInstalledNotActivated},
  };
  Create();
  for (auto& c : cases) {
    int installs = 0;
    // The first function reports false throughout, even after a successful install, so every case
    // takes the path that offers the driver. The lambdas hold references to c and installs, so the
    // fake is good only within this pass of the loop.
    glue::tPortBackend fake{[] { return false; },
                            [&](const std::string&, bool& Missing, bool& Denied) {
                              installs++;
                              Missing = c.Missing;
                              Denied = c.Denied;
                              return c.Ok;
                            },
                            [] { return true; }, [] { return false; }};
    glue::SetPortBackend(&fake);
    // One yes for the question each click asks. Messages is emptied for each case so that index 0
    // is its own report, while Texts is left to grow to four questions over the loop.
    UI.Answers = {true};
    UI.Messages.clear();
    Click("mnuSoundSpeaker");
    // Must come before the checks: the ASSERT below can leave the test at once, and the global
    // pointer would then refer to a destroyed fake.
    glue::SetPortBackend(nullptr);
    EXPECT_EQ(installs, 1);
    ASSERT_EQ(UI.Messages.size(), 1u);
    EXPECT_EQ(UI.Messages[0], *c.Message);
  }
  ASSERT_EQ(UI.Texts.size(), 4u);
  EXPECT_EQ(UI.Texts[0], msgInstallDriverQuestion);
  EXPECT_EQ(UI.Captions[0], "Question");
  // Even the last case, where the install succeeds, leaves sound at None, and the caption goes on
  // offering the driver.
  EXPECT_EQ(Flags->SoundDevice, 0);
  EXPECT_TRUE(Item("mnuSoundNone")->isChecked());
  EXPECT_EQ(Item("mnuSoundSpeaker")->text(), "PC Speaker (install driver and activate)");
}

}  // namespace
