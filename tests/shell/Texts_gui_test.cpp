// The interface texts: both languages complete, the English ones as they stand, AskYesNo.
#include <set>

#include "ShellTestSupport.h"

namespace {

// Switches the interface language back and forth and checks what the message variables, AskYesNo
// and the window text tables then give. SetEnglishTexts and SetRussianTexts overwrite the same
// global strings, so a check on them depends on the last switch before it. WindowTexts takes the
// language as an argument instead and needs no switch.
TEST(Texts, EveryMessageIsSetInBothLanguagesAndRussianDiffers) {
  ASSERT_EQ(texts::MsgCount(), 70u);
  std::set<std::string> names;
  SetEnglishTexts();
  for (size_t i = 0; i < texts::MsgCount(); i++) {
    const texts::tMsgEntry& e = texts::MsgTable()[i];
    // insert reports false for a name already in the set, so a repeated table entry fails here.
    EXPECT_TRUE(names.insert(e.Name).second) << e.Name;
    EXPECT_FALSE(e.Variable->empty()) << e.Name;
    EXPECT_EQ(*e.Variable, e.English) << e.Name;
  }
  SetRussianTexts();
  for (size_t i = 0; i < texts::MsgCount(); i++) {
    const texts::tMsgEntry& e = texts::MsgTable()[i];
    EXPECT_FALSE(e.Variable->empty()) << e.Name;
    // A variable the Russian switch skipped would still hold its English text from the first loop
    // and fail here.
    EXPECT_NE(*e.Variable, e.English) << e.Name;
  }
  texts::ClearTexts();
  EXPECT_TRUE(msgPaused.empty());
}

TEST(Texts, EnglishTextsStandAsTheProgramShowsThem) {
  SetEnglishTexts();
  // Compared letter for letter, spelling and trailing spaces included, so an edit to the program's
  // text must be repeated here.
  EXPECT_EQ(msgCannotDeleteOldFile, "Cann't delete old file");
  EXPECT_EQ(msgDiskAlreadyInDrive, "This disk image already used in drive ");
  EXPECT_EQ(msgFilesFrom, "files from ");
  EXPECT_EQ(msgFromDiskImage, "form disk image");
  EXPECT_EQ(msgDriverNoAdminRights,
            "Cann't install driver!  You havn't rights of system administrator on your computer!");
  EXPECT_EQ(msgWillBeErased, "will be completly erased without possibility of restorung");
  SetRussianTexts();
  EXPECT_EQ(msgSaveChangesInDisk, "Сохранить произведенные на диске");
  EXPECT_EQ(msgChangesToFile, "изменения в файл");
  EXPECT_EQ(msgToFile, "в файл");
  SetEnglishTexts();
}

TEST(Texts, AskYesNoWithoutCaptionAsksAQuestionInTheLanguage) {
  shelltest::App();
  shelltest::tScriptedUI ui;
  host::SetUI(&ui);
  ui.Answers = {true, false, true};
  SetEnglishTexts();
  EXPECT_TRUE(AskYesNo("Go?"));
  SetRussianTexts();
  EXPECT_FALSE(AskYesNo("Go?"));
  EXPECT_TRUE(AskYesNo("Go?", "LOAD"));
  // ui is local to this test, so the host must drop its pointer before the test returns.
  host::SetUI(nullptr);
  // The third call runs under Russian too, yet its explicit caption wins.
  std::vector<std::string> want = {"Question", "Вопрос", "LOAD"};
  EXPECT_EQ(ui.Captions, want);
  SetEnglishTexts();
}

TEST(Texts, WindowCaptionsFollowTheLanguage) {
  EXPECT_STREQ(texts::WindowTexts(true).AboutVersion, "Technical Version 0.18.2");
  EXPECT_STREQ(texts::WindowTexts(false).AboutVersion, "Техническая версия 0.18.2");
  EXPECT_STREQ(texts::WindowTexts(true).ReadmeCaption, "README");
  EXPECT_STREQ(texts::WindowTexts(false).DiskManagerCaption, "Редактор дисков");
  // The disk manager's OK keeps its own caption in both languages; only its hint is assigned.
  const texts::tButtonTexts& ok = texts::DiskManagerButtons()[0];
  EXPECT_STREQ(ok.Name, "btnOk");
  EXPECT_EQ(ok.EnglishCaption, nullptr);
  EXPECT_EQ(ok.RussianCaption, nullptr);
  EXPECT_STREQ(ok.EnglishHint, "Apply changes to disk in drive");
  EXPECT_EQ(texts::DiskManagerButtonCount(), 10u);
}

}  // namespace
