// The drive panel in the main window: pictures by disk and latch, the mouse gestures, the
// menu commands, and the question that offers writing a changed image back.
#include "shell/DrivePanel.h"

#include <QAction>
#include <QMouseEvent>

#include "DiskUITestSupport.h"

using namespace diskuitest;
using testsupport::Pattern;

namespace {

// Works the main window through mouse events and menu clicks, then compares the drives, the flags,
// the menu items and the files on disk. Dialogs answers the file dialogs and UI.Answers the
// questions, so a test queues its answers before the step that needs them and afterwards reads
// Requests, UI.Texts and UI.Messages. The disk manager runs a modal loop, so its steps are posted
// with a zero timer before the command that opens it; they run inside that loop and must end it
// with accept or reject.
class DrivePanel_ : public shelltest::tProgramFixture {
protected:
  // As a member it installs the file chooser before SetUp creates the window, and removes it only
  // after TearDown.
  tDialogScript Dialogs;
  void SetUp() override {
    tProgramFixture::SetUp();
    Create();
    // The tests compare titles and questions with English literals, such as "Load Disk To Drive
    // A".
    SetEnglishTexts();
  }
  // The bytes are a test pattern, not a file system, so tests that list files use a FreeDOS image
  // instead. The seed is the length of the name: "a.img" and "b.img" both get 5 and hold the same
  // bytes.
  std::string Image(const std::string& Name, size_t Size = 737280) {
    std::string f = Dir.file(Name);
    WriteBytes(f, Pattern(Size, uint32_t(Name.size())));
    return f;
  }
  glue::tComputer& C() { return *Form->Computer; }
  void Mouse(int Drive, QEvent::Type Type, Qt::MouseButton Button, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* w = DrivePanel->Drive(Drive);
    QMouseEvent e(Type, QPointF(10, 8), w->mapToGlobal(QPointF(10, 8)), Button, Button, Mods);
    // sendEvent delivers the event before it returns, so a test can check the effect on its next
    // line. A command that opens the disk manager returns only once the manager has closed.
    QApplication::sendEvent(w, &e);
  }
  // A changed image in drive N whose file is Name.
  tFDC_Drive* Changed(int N, const std::string& Name) {
    // Inserted directly, without the file dialog, so Dialogs.Requests stays empty for the test's
    // own checks.
    EXPECT_TRUE(drives::InsertDisk(C(), N, Name));
    tFDC_Drive* d = DriveOf(*Form, N);
    // XOR with FFh changes the byte whatever its value, so the image in memory is sure to differ
    // from the file.
    d->Image[100] ^= 0xFF;
    d->Modified = true;
    Form->UpdateControls();  // as the load command does
    return d;
  }
};

TEST_F(DrivePanel_, PictureFollowsDiskAndLatch) {
  struct {
    bool Disk, Closed;
    int Index;
  } cases[] = {{true, true, 0}, {true, false, 1}, {false, true, 2}, {false, false, 3}};
  // The index is 0 with a disk or 2 without, plus 1 when the latch is open: no disk and open gives
  // 2 + 1 = 3.
  for (auto c : cases) EXPECT_EQ(TDrivePanel::PictureIndex(c.Disk, c.Closed), c.Index);
  // The four pictures differ from each other and have the drive picture's size.
  for (int i = 0; i < 4; i++) {
    QImage a = TDrivePanel::FloppyImage(i);
    EXPECT_EQ(a.size(), QSize(47, 16));
    for (int j = i + 1; j < 4; j++) EXPECT_NE(a, TDrivePanel::FloppyImage(j)) << i << " " << j;
  }
  EXPECT_EQ(DrivePanel->Drive(0)->size(), QSize(47, 16));
  EXPECT_EQ(DrivePanel->Drive(2)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(DrivePanel_, RightClickTogglesTheLatchOfAnEmptyDrive) {
  ASSERT_FALSE(drives::HasDisk(C(), 1));
  // The starting state is read, not assumed, so the test holds whichever way the latch begins.
  const bool was = drives::IsDriveClosed(C(), 1);
  Mouse(1, QEvent::MouseButtonPress, Qt::RightButton);
  EXPECT_EQ(drives::IsDriveClosed(C(), 1), !was);
  // One toggle has to show in three places: the drive itself, the saved flags and the menu's check
  // mark.
  EXPECT_EQ(Flags->DriveClosed[1], !was);
  EXPECT_EQ(Item("mnuFloppyBClose")->isChecked(), !was);
  Mouse(1, QEvent::MouseButtonPress, Qt::LeftButton);  // the left button does nothing
  EXPECT_EQ(drives::IsDriveClosed(C(), 1), !was);
  Click("mnuFloppyBClose");
  EXPECT_EQ(drives::IsDriveClosed(C(), 1), was);
  EXPECT_EQ(Item("mnuFloppyBClose")->isChecked(), was);
  EXPECT_TRUE(Dialogs.Requests.empty());
}

TEST_F(DrivePanel_, DoubleClickLoadsThroughTheDialog) {
  const std::string img = Image("a.img");
  Dialogs.Answers.push_back({img});
  Mouse(0, QEvent::MouseButtonDblClick, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Title, "Load Disk To Drive A");
  EXPECT_EQ(Dialogs.Requests[0].DefaultExt, ".kdi");
  EXPECT_EQ(Dialogs.Requests[0].Filter, "Disk Images (*.img; *.ima; *.kdi)|*.kdi; *.ima; *.img|All Files (*.*)|*.*");
  EXPECT_TRUE(drives::HasDisk(C(), 0));
  EXPECT_EQ(Flags->DiskImage[0], img);
  EXPECT_EQ(Flags->OpenDiskFolder, Dir.str() + "/");
  EXPECT_TRUE(Item("mnuFloppyAClose")->isChecked());
  EXPECT_TRUE(TMainForm::ItemEnabled(Item("mnuFloppyASave")));
  // The picture names the file as its hint; the empty drive beside it has none.
  EXPECT_EQ(DrivePanel->Drive(0)->toolTip().toStdString(), img);
  EXPECT_TRUE(DrivePanel->Drive(1)->toolTip().isEmpty());
  // A cancelled dialog changes nothing.
  Click("mnuFloppyALoad");
  // The script has run out, so the chooser returns an empty list, which stands for Cancel. The
  // request is still recorded, hence 2.
  EXPECT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(drives::GetDiskFileName(C(), 0), img);
  EXPECT_EQ(DrivePanel->Drive(0)->toolTip().toStdString(), img);
  Click("mnuFloppyAUnload");
  EXPECT_TRUE(DrivePanel->Drive(0)->toolTip().isEmpty());
}

TEST_F(DrivePanel_, AnImageThatCannotBeLoadedIsReported) {
  const std::string empty = Dir.file("empty.img");
  WriteBytes(empty, {});
  Dialogs.Answers.push_back({empty});
  Click("mnuFloppyBLoad");
  ASSERT_EQ(UI.Messages.size(), 1u);
  EXPECT_EQ(UI.Messages[0], msgCannotReadFile + " \"" + empty + "\"!");
  EXPECT_FALSE(drives::HasDisk(C(), 1));
  EXPECT_TRUE(DrivePanel->Drive(1)->toolTip().isEmpty());
  // An image the drive cannot find the geometry of loads, and its hint says it is not ready.
  const std::string odd = Image("odd.img", 200000);
  Dialogs.Answers.push_back({odd});
  Click("mnuFloppyBLoad");
  // Still the one message from the empty file: the odd image was loaded without a report.
  EXPECT_EQ(UI.Messages.size(), 1u);
  EXPECT_TRUE(drives::HasDisk(C(), 1));
  EXPECT_EQ(DrivePanel->Drive(1)->toolTip().toStdString(), odd + "\n" + msgDiskGeometryUnknown);
}

TEST_F(DrivePanel_, LoadingAFileOfAnotherDriveAsksFirst) {
  const std::string img = Image("a.img");
  ASSERT_TRUE(drives::InsertDisk(C(), 0, img));
  Dialogs.Answers.push_back({img});
  // The file dialog is answered with the image already in drive A, and the question that follows
  // it with No.
  UI.Answers = {false};
  Click("mnuFloppyBLoad");
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], msgDiskAlreadyInDrive + " A! " + msgOpenItAgain);
  EXPECT_TRUE(UI.Messages.empty()) << "declining is no failure to report";
  EXPECT_FALSE(drives::HasDisk(C(), 1));
  EXPECT_TRUE(Flags->DiskImage[1].empty());
}

TEST_F(DrivePanel_, CtrlDoubleClickOpensTheDiskManagerWithoutAFileDialog) {
  SKIP_UNLESS_TESTDATA(src, "freedos/freedos.boot.disk.1.4MB.img");
  const std::string img = Dir.file("fd.img");
  // The test works on its own copy, so the shared test data is not written to.
  WriteBytes(img, ReadBytes(src));
  ASSERT_TRUE(drives::InsertDisk(C(), 1, img));
  QString caption;
  QTimer::singleShot(0, DiskForm, [&] {
    caption = DiskForm->windowTitle();
    DiskForm->reject();
  });
  // Returns after the posted step has closed the manager, so caption is filled in by then.
  Mouse(1, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(Dialogs.Requests.empty());
  EXPECT_EQ(caption.toStdString(), "Drive B  (" + img + ")");
}

TEST_F(DrivePanel_, DiskManagerOkPutsTheEditIntoTheDriveAndCancelLeavesIt) {
  SKIP_UNLESS_TOOL("mcopy");
  SKIP_UNLESS_TESTDATA(src, "freedos/freedos.boot.disk.1.4MB.img");
  const std::string img = Dir.file("fd.img");
  WriteBytes(img, ReadBytes(src));
  ASSERT_TRUE(drives::InsertDisk(C(), 0, img));
  tFDC_Drive* d = DriveOf(*Form, 0);
  // Taken once, before both passes: the cancelled edit must leave exactly these bytes, the
  // accepted one must not.
  const std::vector<uint8_t> before = d->Image;
  const auto x = Pattern(4000, 1), y = Pattern(900, 2);
  const std::string fx = Dir.file("x.bin"), fy = Dir.file("y.txt");
  WriteBytes(fx, x);
  WriteBytes(fy, y);

  QTimer::singleShot(0, DiskForm, [&] {
    DiskForm->SelectRow(RowOf(*DiskForm, "README.TXT"));
    // Answers the erase question, so the file really is erased in the manager's image before
    // Cancel throws that away.
    UI.Answers = {true};
    DiskForm->btnEraseFilesClick();
    DiskForm->reject();
  });
  Click("mnuFloppyAFiles");
  EXPECT_EQ(d->Image, before);
  EXPECT_FALSE(d->Modified);

  QTimer::singleShot(0, DiskForm, [&] {
    Dialogs.Answers.push_back({fx, fy});
    DiskForm->btnImportFilesClick();
    DiskForm->accept();
  });
  Click("mnuFloppyAFiles");
  EXPECT_TRUE(d->Modified);
  // OK changes only the image in the drive and marks it modified; the file on disk waits for the
  // unload question.
  EXPECT_EQ(d->FileName, img);
  EXPECT_NE(d->Image, before);
  // Written back by the unload question, the file holds both imported files.
  UI.Answers = {true};
  Click("mnuFloppyAUnload");
  EXPECT_FALSE(drives::HasDisk(C(), 0));
  // mcopy reads the file on disk, not the drive's memory, so this proves the write back. With -n
  // it does not stop to ask about overwriting.
  EXPECT_EQ(Sh("mcopy -n -i '" + img + "' ::X.BIN '" + Dir.file("x.out") + "'"), 0);
  EXPECT_EQ(ReadBytes(Dir.file("x.out")), x);
  EXPECT_EQ(Sh("mcopy -n -i '" + img + "' ::Y.TXT '" + Dir.file("y.out") + "'"), 0);
  EXPECT_EQ(ReadBytes(Dir.file("y.out")), y);
}

TEST_F(DrivePanel_, UnloadAsksAboutAChangedImageAndNoDropsTheChanges) {
  const std::string img = Image("a.img");
  const std::vector<uint8_t> old = ReadBytes(img);
  Changed(0, img);
  UI.Answers = {false};
  Click("mnuFloppyAUnload");
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], "Save changes in disk A to file \"" + img + "\"?");
  EXPECT_EQ(UI.Captions[0], "Save Changes");
  // No refuses only the saving: the disk still leaves the drive.
  EXPECT_FALSE(drives::HasDisk(C(), 0));
  EXPECT_EQ(ReadBytes(img), old);
  EXPECT_TRUE(Flags->DiskImage[0].empty());
}

TEST_F(DrivePanel_, AFailedWriteBackIsReportedAndTheChangesStay) {
  const std::string img = Image("a.img");
  tFDC_Drive* d = Changed(2, img);
  // The folder does not exist, so the write must fail.
  d->FileName = Dir.file("missing/folder/a.img");
  UI.Answers = {true};
  SaveDiskChanges(2, nullptr);
  ASSERT_EQ(UI.Messages.size(), 1u);
  EXPECT_EQ(UI.Messages[0], "Cann't save changes of disk C to file! Maybe disk image file used in other application!");
  EXPECT_TRUE(d->Modified);
  // Nameless images are never asked about.
  d->FileName = "  ";
  SaveDiskChanges(2, nullptr);
  // Still the one question of the first call, although the image is still marked modified: a name
  // of blanks counts as none.
  EXPECT_EQ(UI.Texts.size(), 1u);
}

TEST_F(DrivePanel_, MenuSaveWritesTheImageUnderANewName) {
  const std::string img = Image("a.img");
  Changed(3, img);
  const std::string copy = Dir.file("copy.img");
  Dialogs.Answers.push_back({copy});
  Click("mnuFloppyDSave");
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Title, "Save disk D");
  EXPECT_EQ(Dialogs.Requests[0].DefaultExt, ".img");
  EXPECT_EQ(ReadBytes(copy), DriveOf(*Form, 3)->Image);
  EXPECT_EQ(drives::GetDiskFileName(C(), 3), copy);
  EXPECT_FALSE(DriveOf(*Form, 3)->Modified);
}

TEST_F(DrivePanel_, ANewNameFromTheDiskManagerOffersTheOldChangesFirst) {
  SKIP_UNLESS_TESTDATA(src, "freedos/freedos.boot.disk.360K.img");
  const std::string img = Dir.file("fd.img"), other = Dir.file("other.img");
  WriteBytes(img, ReadBytes(src));
  Changed(0, img);
  // The manager saves its image as other.img, and OK then gives the drive that name. The change
  // still owed to fd.img is offered before the old name is lost.
  QTimer::singleShot(0, DiskForm, [&] {
    Dialogs.Answers.push_back({other});
    DiskForm->btnSaveDiskClick();
    DiskForm->accept();
  });
  UI.Answers = {true};
  Click("mnuFloppyAFiles");
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], "Save changes in disk A to file \"" + img + "\"?");
  EXPECT_EQ(drives::GetDiskFileName(C(), 0), other);
  // Both files hold the flipped byte: the manager started from the changed image and edited
  // nothing, and Yes wrote the same bytes to the old file.
  EXPECT_EQ(ReadBytes(img), ReadBytes(other));
}

TEST_F(DrivePanel_, ExitAsksAboutChangedImages) {
  const std::string img = Image("b.img");
  Changed(1, img);
  UI.Answers = {true};
  // Copied before Destroy, as the drive is not to be read once the window is taken down.
  const std::vector<uint8_t> changed = DriveOf(*Form, 1)->Image;
  Destroy();
  ASSERT_EQ(UI.Texts.size(), 1u);
  EXPECT_EQ(UI.Texts[0], "Save changes in disk B to file \"" + img + "\"?");
  EXPECT_EQ(ReadBytes(img), changed);
}

}  // namespace
