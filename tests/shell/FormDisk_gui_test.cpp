// The disk manager window driven as a user would: on FAT images made by mkfs.fat and mcopy, on
// a FreeDOS floppy, and on a CP/M image filled by cpmcp. What it writes is checked with the
// same tools.
#include "shell/FormDisk.h"

#include <QPushButton>
#include <QTableWidget>

#include "DiskUITestSupport.h"

using namespace diskuitest;
using testsupport::Pattern;

namespace {

class DiskForm_ : public shelltest::tProgramFixture {
protected:
  // File dialogs are answered from here: each takes the next list of paths in Answers and records
  // what it was asked for in Requests. An answer must be queued before the click that opens the
  // dialog.
  tDialogScript Dialogs;
  void SetUp() override {
    tProgramFixture::SetUp();
    Create();
    SetEnglishTexts();
    // This has to come after SetEnglishTexts, which sets the title to "Disk Manager" itself.
    DiskForm->setWindowTitle("Drive A");
  }
  // Returns the full path, ready to be put into a shell command or a dialog answer. An existing
  // file of that name is overwritten.
  std::string HostFile(const std::string& Name, const std::vector<uint8_t>& Data) {
    std::string f = Dir.file(Name);
    WriteBytes(f, Data);
    return f;
  }
  // A 1.44 MB FAT12 image with two files copied in by mcopy.
  std::vector<uint8_t> FatImage(std::vector<uint8_t>& One, std::vector<uint8_t>& Two) {
    std::string img = Dir.file("made.img");
    EXPECT_EQ(Sh("mkfs.fat -C '" + img + "' 1440"), 0);
    One = Pattern(5000, 1);
    Two = Pattern(700, 2);
    EXPECT_EQ(Sh("mcopy -i '" + img + "' '" + HostFile("one.bin", One) + "' ::ONE.BIN"), 0);
    EXPECT_EQ(Sh("mcopy -i '" + img + "' '" + HostFile("two.txt", Two) + "' ::TWO.TXT"), 0);
    return ReadBytes(img);
  }
};

TEST_F(DiskForm_, FatImportExportEraseThenOkHandsBackAnImageMtoolsReads) {
  for (const char* t : {"mkfs.fat", "mcopy", "mdir", "fsck.fat"}) SKIP_UNLESS_TOOL(t);
  std::vector<uint8_t> one, two;
  std::vector<uint8_t> image = FatImage(one, two);
  const auto a = Pattern(3000, 3), b = Pattern(12345, 4);
  const std::string fa = HostFile("alpha.dat", a), fb = HostFile("beta.bin", b);
  bool modified = false;
  std::string name = Dir.file("made.img");
  std::vector<uint8_t> exported;
  // The lambda runs with the window open, and the last argument chooses how it is closed: true for
  // OK, false for Cancel. Only OK writes back to image, modified and name.
  bool ok = RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    EXPECT_FALSE(F.btnClearDisk->isEnabled());  // never offered on FAT
    Dialogs.Answers.push_back({fa, fb});
    F.btnImportFilesClick();
    EXPECT_TRUE(F.Modified);
    EXPECT_GE(RowOf(F, "ALPHA.DAT"), 0);
    EXPECT_GE(RowOf(F, "BETA.BIN"), 0);
    // Export what mcopy put there.
    F.SelectRow(RowOf(F, "ONE.BIN"));
    Dialogs.Answers.push_back({Dir.file("one.out")});
    F.btnExportFilesClick();
    exported = ReadBytes(Dir.file("one.out"));
    // Erase one file, answering Yes.
    F.SelectRow(RowOf(F, "TWO.TXT"));
    // The answer to the confirmation is set before the click, as the question is asked while the
    // click is being handled.
    UI.Answers = {true};
    F.btnEraseFilesClick();
    EXPECT_EQ(RowOf(F, "TWO.TXT"), -1);
  }, true);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(modified);
  EXPECT_EQ(exported, one);
  // Exactly one question was asked, the one before the erase. Import and export went through
  // without any.
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], msgFile + " \"TWO.TXT\" " + msgWillBeErased + ". " + msgAreYouSure);
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_TRUE(Dialogs.Requests[0].Multiple);
  EXPECT_EQ(Dialogs.Requests[0].Title, "Import Files To Disk");
  EXPECT_EQ(Dialogs.Requests[1].Title, "Export File From Disk");
  // The export dialog proposes the name the file has on the disk.
  EXPECT_EQ(Dialogs.Requests[1].FileName, "ONE.BIN");

  const std::string back = Dir.file("back.img");
  // The image handed back is written to a new file, so the tools judge the window's result and not
  // the disk mkfs.fat made.
  WriteBytes(back, image);
  const std::string listing = Mdir(back);
  EXPECT_NE(listing.find("ONE.BIN"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ALPHA.DAT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("BETA.BIN"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("TWO.TXT"), std::string::npos) << listing;
  EXPECT_EQ(Sh("mcopy -n -i '" + back + "' ::ALPHA.DAT '" + Dir.file("a.out") + "'"), 0);
  EXPECT_EQ(ReadBytes(Dir.file("a.out")), a);
  EXPECT_EQ(Sh("mcopy -n -i '" + back + "' ::BETA.BIN '" + Dir.file("b.out") + "'"), 0);
  EXPECT_EQ(ReadBytes(Dir.file("b.out")), b);
  std::string fsck;
  // With -n fsck.fat only checks and changes nothing. Its exit code is zero only if it finds no
  // errors, so FAT copies that differ or clusters lost by the erase would show here.
  EXPECT_EQ(Sh("fsck.fat -n '" + back + "'", &fsck), 0) << fsck;
}

TEST_F(DiskForm_, CancelDropsTheEditedCopy) {
  for (const char* t : {"mkfs.fat", "mcopy"}) SKIP_UNLESS_TOOL(t);
  std::vector<uint8_t> one, two;
  std::vector<uint8_t> image = FatImage(one, two);
  const std::vector<uint8_t> before = image;
  bool modified = false;
  std::string name = "disk.img";
  bool ok = RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    F.SelectRow(RowOf(F, "ONE.BIN"));
    UI.Answers = {true};
    F.btnEraseFilesClick();
    // The erase did take place in the window, so the unchanged image below shows that the window
    // edits a copy.
    EXPECT_TRUE(F.Modified);
  }, false);
  EXPECT_FALSE(ok);
  EXPECT_EQ(image, before);
  EXPECT_FALSE(modified);
  EXPECT_EQ(name, "disk.img");
}

TEST_F(DiskForm_, ImportReportsFilesThatDidNotFit) {
  for (const char* t : {"mkfs.fat", "mcopy"}) SKIP_UNLESS_TOOL(t);
  std::vector<uint8_t> one, two;
  std::vector<uint8_t> image = FatImage(one, two);
  bool modified = false;
  std::string name;
  // The disk has plenty of room; the second file is refused because ONE.BIN is already there. The
  // third is still imported, so one refusal does not end the run, and the message counts 2 of 3.
  std::vector<std::string> files = {HostFile("new1.bin", Pattern(10, 5)), HostFile("one.bin", Pattern(20, 6)),
                                    HostFile("new2.bin", Pattern(30, 7))};
  RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    Dialogs.Answers.push_back(files);
    F.btnImportFilesClick();
  }, true);
  ASSERT_EQ(UI.Messages.size(), 1u);
  EXPECT_EQ(UI.Messages[0], "Imported 2 files from  3. " + msgRestFilesNotImported);
}

TEST_F(DiskForm_, FreeDOSFloppyListsItsFilesAndExportsThemAsMtoolsDoes) {
  SKIP_UNLESS_TOOL("mcopy");
  SKIP_UNLESS_TESTDATA(src, "freedos/freedos.boot.disk.720K.img");
  std::vector<uint8_t> image = ReadBytes(src);
  bool modified = false;
  std::string name = src;
  std::vector<uint8_t> kernel;
  RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    // A search from position 0 only makes this a test of the beginning: the window keeps the title
    // it was given and appends to it in brackets.
    EXPECT_EQ(F.windowTitle().toStdString().rfind("Drive A  (", 0), 0u) << F.windowTitle().toStdString();
    EXPECT_EQ(F.FilesTable->horizontalHeaderItem(1)->text(), "File Name");
    int k = RowOf(F, "KERNEL.SYS");
    ASSERT_GE(k, 0);
    F.SelectRow(k);
    EXPECT_TRUE(F.btnExportFiles->isEnabled());
    Dialogs.Answers.push_back({Dir.file("kernel.sys")});
    F.btnExportFilesClick();
    kernel = ReadBytes(Dir.file("kernel.sys"));
  }, false);
  // The reference copy is taken by mcopy from the same image, so the kernel's content need not be
  // known here.
  ASSERT_EQ(Sh("mcopy -n -i '" + src + "' ::KERNEL.SYS '" + Dir.file("k.ref") + "'"), 0);
  EXPECT_EQ(kernel, ReadBytes(Dir.file("k.ref")));
}

TEST_F(DiskForm_, CPMImportExportEraseAgainstCpmtools) {
  for (const char* t : {"cpmcp", "cpmls"}) SKIP_UNLESS_TOOL(t);
  const auto& F = testsupport::Korvet500;
  // The cpmtools look for diskdefs in the current directory, which is why each command first
  // changes to Dir.
  testsupport::WriteFileText(Dir.file("diskdefs"), F.DiskDef());
  auto cpm = [&](const std::string& c, std::string* out = nullptr) {
    return testsupport::RunCommand("cd '" + Dir.str() + "' && " + c + " 2>&1", out);
  };
  const std::string img = Dir.file("disk.kdi");
  WriteBytes(img, F.Blank());
  // All lengths are multiples of the 128-byte CP/M record. The format keeps no exact byte count,
  // so other lengths would come back padded and fail the plain comparison.
  const auto keep = Pattern(4096, 8), gone = Pattern(1024, 9);
  HostFile("keep.bin", keep);
  HostFile("gone.bin", gone);
  // The prefix "0:" names user 0 on the image and tells cpmcp that the copy goes from the host to
  // the disk.
  ASSERT_EQ(cpm(std::string("cpmcp -f ") + F.Name + " disk.kdi keep.bin gone.bin 0:"), 0);
  std::vector<uint8_t> image = ReadBytes(img);
  const auto mine = Pattern(2048, 10);
  const std::string fm = HostFile("mine.dat", mine);
  bool modified = false;
  std::string name = img;
  std::vector<uint8_t> exported;
  ASSERT_TRUE(RunDiskForm(image, modified, name, [&](TDiskForm& D) {
    EXPECT_TRUE(D.btnClearDisk->isEnabled());  // CP/M disks may be cleared
    Dialogs.Answers.push_back({fm});
    D.btnImportFilesClick();
    int r = RowOf(D, "MINE.DAT");
    ASSERT_GE(r, 0);
    D.SelectRow(r);
    Dialogs.Answers.push_back({Dir.file("mine.out")});
    D.btnExportFilesClick();
    exported = ReadBytes(Dir.file("mine.out"));
    D.SelectRow(RowOf(D, "GONE.BIN"));
    UI.Answers = {true};
    D.btnEraseFilesClick();
    EXPECT_EQ(RowOf(D, "GONE.BIN"), -1);
  }, true));
  EXPECT_TRUE(modified);
  EXPECT_EQ(exported, mine);
  WriteBytes(img, image);
  std::string out;
  ASSERT_EQ(cpm(std::string("cpmls -f ") + F.Name + " disk.kdi", &out), 0);
  // cpmls prints names in lower case, unlike the window.
  EXPECT_NE(out.find("keep.bin"), std::string::npos) << out;
  EXPECT_NE(out.find("mine.dat"), std::string::npos) << out;
  EXPECT_EQ(out.find("gone.bin"), std::string::npos) << out;
  ASSERT_EQ(cpm(std::string("cpmcp -f ") + F.Name + " disk.kdi 0:mine.dat back.dat"), 0);
  EXPECT_EQ(ReadBytes(Dir.file("back.dat")), mine);
}

TEST_F(DiskForm_, AnUnknownImageLeavesOnlyLoadAndOkGivesNothing) {
  std::vector<uint8_t> image(1000, 0x11);
  bool modified = false;
  std::string name = "junk.bin";
  // Even closing with OK returns false here, as there is no valid disk to hand back.
  bool ok = RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    EXPECT_EQ(F.FilesTable->rowCount(), 0);
    EXPECT_TRUE(F.btnLoadDisk->isEnabled());
    for (QPushButton* b : {F.btnSaveDisk, F.btnImportFiles, F.btnExportFiles, F.btnEraseFiles, F.btnClearDisk})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  }, true);
  EXPECT_FALSE(ok);
}

TEST_F(DiskForm_, LoadAndSaveTheWholeImage) {
  SKIP_UNLESS_TESTDATA(src, "freedos/freedos.boot.disk.360K.img");
  std::vector<uint8_t> image;
  bool modified = false;
  std::string name;
  const std::string saved = Dir.file("copy.img"), taken = Dir.file("taken.img");
  // The file exists beforehand, so saving to it has to raise the overwrite question.
  testsupport::WriteFileText(taken, "old contents");
  ASSERT_TRUE(RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    Dialogs.Answers.push_back({src});
    F.btnLoadDiskClick();
    // Loading replaces the whole disk but does not count as a change. Neither does saving, so
    // modified is still false at the end, although OK hands back the new file name.
    EXPECT_FALSE(F.Modified);
    EXPECT_GE(RowOf(F, "KERNEL.SYS"), 0);
    Dialogs.Answers.push_back({saved});
    F.btnSaveDiskClick();
    EXPECT_EQ(F.DiskFileName, saved);
    // Declining to overwrite keeps both the old file and the window's file name.
    Dialogs.Answers.push_back({taken});
    UI.Answers = {false};
    F.btnSaveDiskClick();
    EXPECT_EQ(F.DiskFileName, saved);
  }, true));
  EXPECT_EQ(ReadBytes(saved), ReadBytes(src));
  EXPECT_EQ(testsupport::ReadFileText(taken), "old contents");
  EXPECT_EQ(name, saved);
  EXPECT_FALSE(modified);
  // The first save went to a new path and asked nothing; only the one onto the existing file did.
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], "File \"" + taken + "\" already exists. Rewrite?");
  EXPECT_EQ(Dialogs.Requests[0].Title, "Load Disk From File");
  // With no disk file named yet the load dialog defaults to .kdi. After an .img file was loaded,
  // the save dialog defaults to .img.
  EXPECT_EQ(Dialogs.Requests[0].DefaultExt, ".kdi");
  EXPECT_EQ(Dialogs.Requests[0].Filter, "Disk Images (*.img; *.ima; *.kdi)|*.kdi; *.ima; *.img|All Files (*.*)|*.*");
  EXPECT_EQ(Dialogs.Requests[1].DefaultExt, ".img");
}

TEST_F(DiskForm_, SubdirectoryListsParentFirstAndNeverOffersToEraseIt) {
  for (const char* t : {"mkfs.fat", "mcopy", "mmd"}) SKIP_UNLESS_TOOL(t);
  std::string img = Dir.file("sub.img");
  ASSERT_EQ(Sh("mkfs.fat -C '" + img + "' 1440"), 0);
  ASSERT_EQ(Sh("mmd -i '" + img + "' ::SUB"), 0);
  ASSERT_EQ(Sh("mcopy -i '" + img + "' '" + HostFile("in.txt", Pattern(99, 11)) + "' ::SUB/IN.TXT"), 0);
  std::vector<uint8_t> image = ReadBytes(img);
  bool modified = false;
  std::string name;
  RunDiskForm(image, modified, name, [&](TDiskForm& F) {
    int sub = RowOf(F, "SUB");
    ASSERT_GE(sub, 0);
    // Directories appear in brackets and with a dash for the size, while RowOf finds them by the
    // bare name.
    EXPECT_EQ(F.FilesTable->item(sub, 1)->text(), "[SUB]");
    EXPECT_EQ(F.FilesTable->item(sub, 2)->text(), "-");
    F.SelectRow(sub);
    EXPECT_FALSE(F.btnExportFiles->isEnabled());
    F.FilesTableDblClick();
    EXPECT_EQ(F.FilesTable->item(0, 1)->text(), "[..]");
    // After entering, the current row is the parent entry, which is no file of this directory and
    // must not be erasable.
    EXPECT_FALSE(F.btnEraseFiles->isEnabled());
    EXPECT_GE(RowOf(F, "IN.TXT"), 0);
    F.FilesTableDblClick();  // ".." leads back, to the directory that was left
    // The row comes back to SUB, so the user continues where the directory was entered.
    EXPECT_EQ(F.FilesTable->currentRow(), sub);
  }, false);
}

// Captions and hints: the English routine assigns both, the Russian one only captions; OK
// keeps its own caption.
TEST_F(DiskForm_, CaptionsAndHintsInBothLanguages) {
  struct tCase {
    const char* Button;
    const char* English;
    const char* EnglishHint;
    const char* Russian;
  };
  const tCase cases[] = {
      {"btnOk", "OK", "Apply changes to disk in drive", "OK"},
      {"btnCancel", "Cancel", "Discard changes and exit", "Отменить"},
      {"btnLoadDisk", "Open Disk", "Open disk from file", "Загрузить"},
      {"btnSaveDisk", "Save Disk", "Save disk to file", "Сохранить"},
      {"btnClearDisk", "Clear Disk", "Delete all files", "Очистить"},
      {"btnImportFiles", "Import Files", "Import files to disk (folders unsupported yet, use archves!)", "Импорт"},
      {"btnExportFiles", "Export Files", "Export files from disk", "Экспорт"},
      {"btnEraseFiles", "Delete Files", "Delete selected files", "Удалить"},
      {"btnRestoreFile", "Restore Files", "Try to restore deleted and hidden files", "Восстановить"},
      {"btnDiskInfo", "Disk Info", "Disk information", "Информация"},
  };
  // The fixture put its own title on the window, so the texts are assigned again before the
  // default title is checked.
  SetEnglishTexts();
  EXPECT_EQ(DiskForm->windowTitle(), "Disk Manager");
  for (const tCase& c : cases) {
    // Buttons are looked up by object name, so a renamed button stops the test here instead of
    // crashing on a null pointer.
    QPushButton* b = DiskForm->Button(c.Button);
    ASSERT_NE(b, nullptr) << c.Button;
    EXPECT_EQ(b->text(), QString::fromUtf8(c.English)) << c.Button;
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.EnglishHint)) << c.Button;
  }
  SetRussianTexts();
  EXPECT_EQ(DiskForm->windowTitle(), QString::fromUtf8("Редактор дисков"));
  for (const tCase& c : cases) {
    QPushButton* b = DiskForm->Button(c.Button);
    EXPECT_EQ(b->text(), QString::fromUtf8(c.Russian)) << c.Button;
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.EnglishHint)) << c.Button;  // hints stay as they were
  }
  // A fresh window in Russian shows its own Russian hints.
  TDiskForm fresh;
  EXPECT_EQ(fresh.btnOk->toolTip(), QString::fromUtf8(disktexts::ResourceHint("btnOk")));
  // isVisibleTo asks whether the button would be seen if the window were shown. The window never
  // is, so isVisible would be false for every button and prove nothing.
  EXPECT_FALSE(fresh.btnRestoreFile->isVisibleTo(&fresh));
  EXPECT_FALSE(fresh.btnDiskInfo->isEnabled());
  SetEnglishTexts();
}

}  // namespace
