/*
 * Draws the four drives, turns mouse presses and menu items into disk operations, and asks whether
 * a changed image should be written back. Mouse events go from a tDrivePicture through the global
 * DrivePanel, menu items through MenuCommand, and both end in the same handlers. A handler that
 * loads, ejects or latches then copies the drive's state to the menu's check mark, to Flags and to
 * the picture. AttachComputer puts the panel's own host in front of the computer's earlier one,
 * and the destructor takes it out again.
 */
#include "shell/DrivePanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "host/Files.h"
#include "host/Strings.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/FDC.h"
#include "shell/DriveAccess.h"
#include "shell/FileDialogs.h"
#include "shell/FormDisk.h"
#include "shell/FormMain.h"
#include "machine/Texts.h"

TDrivePanel* DrivePanel = nullptr;

namespace {

const char Letters[] = "ABCD";

// The mask only keeps the index inside the four letters: drive 5 would give B, so the range has to
// be checked beforehand.
std::string Letter(int Drive) { return std::string(1, Letters[Drive & 3]); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The question about a changed image

void SaveDiskChanges(uint8_t Drive, tFDC* FDC) {
  // Without a main window or a computer there is no controller to fall back on, and nothing is
  // asked.
  if (!FDC) {
    if (!MainForm || !MainForm->Computer) return;
    FDC = drives::Controller(*MainForm->Computer);
  }
  tFDC_Drive* d = drives::Drive(FDC, Drive);
  // An empty image is passed over even when marked as changed, so its file is not overwritten with
  // nothing.
  if (!d || !d->Modified || d->GetSize() <= 0) return;
  const std::string name = d->FileName;
  if (host::Trim(name).empty() || Drive > 3) return;
  const std::string letter = Letter(Drive);
  const std::string text = msgSaveChangesInDisk + " " + letter + " " + msgChangesToFile + " \"" + name + "\"?";
  // A refusal leaves Modified set, so the next call puts the same question again.
  if (!host::UI().AskYesNo(msgSaveChanges, text, host::tMsgIcon::Question)) return;
  // The drive writes a new file and renames it over the old one, so the old file is never
  // deleted first: a failed write leaves it as it was.
  if (d->SaveImage(name)) return;
  host::UI().ShowMessage(msgSaveChanges,
                         msgCannotSaveChangesOfDisk + " " + letter + " " + msgToFile + "! " + msgImageFileInUse,
                         host::tMsgIcon::Warning);
}

// The range is checked before the cast to uint8_t, as 256 would become 0 and mean drive A.
void TDrivePanel::tHost::OfferSaveDisk(int32_t Drive, tFDC* FDC) {
  if (Drive >= 0 && Drive < 4) SaveDiskChanges(uint8_t(Drive), FDC);
}

void TDrivePanel::tHost::RelayoutScreen() {
  if (Previous) Previous->RelayoutScreen();
}

void TDrivePanel::tHost::GetCompositeChecks(bool& Composite, bool& Tandy) {
  // Without an earlier host both outputs are still set, so the caller does not read undefined
  // flags.
  if (Previous) Previous->GetCompositeChecks(Composite, Tandy);
  else Composite = Tandy = false;
}

// ---------------------------------------------------------------------------------------
// Pictures

QImage TDrivePanel::FloppyImage(int Index) {
  const bool disk = Index == 0 || Index == 1;
  const bool closed = Index == 0 || Index == 2;
  // The shapes are painted back to front: plate, slot, disk, latch, lamp. A later one covers an
  // earlier one, which lets the closed latch cross the slot.
  QImage img(47, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  // The drive's front plate.
  QLinearGradient face(0, 0, 0, 16);
  face.setColorAt(0, QColor(0xE8, 0xE8, 0xE4));
  face.setColorAt(1, QColor(0xB4, 0xB4, 0xAE));
  p.setPen(QColor(0x50, 0x50, 0x50));
  p.setBrush(face);
  // With a one-pixel pen drawRect covers one pixel more than the given width and height, so 46 and
  // 15 fill the whole 47 x 16 image.
  p.drawRect(0, 0, 46, 15);
  p.setPen(QColor(0xFF, 0xFF, 0xFF));
  p.drawLine(1, 1, 45, 1);
  p.drawLine(1, 1, 1, 14);
  // The slot, with the disk's edge in it when a disk is inside.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x18, 0x18, 0x18));
  // Without a pen the rectangle is exact: columns 5 to 35, rows 6 to 9. The disk's edge takes
  // columns 6 to 34 and rows 7 and 8, which leaves a dark rim of one pixel.
  p.drawRect(5, 6, 31, 4);
  if (disk) {
    p.setBrush(QColor(0x30, 0x38, 0x60));
    p.drawRect(6, 7, 29, 2);
    p.setBrush(QColor(0xF0, 0xF0, 0xE0));
    p.drawRect(8, 7, 6, 2);  // the label
  }
  // The latch lever: across the slot when closed, along it when open.
  p.setPen(QColor(0x28, 0x28, 0x28));
  p.setBrush(QColor(0x70, 0x70, 0x78));
  // With its outline the closed lever spans rows 2 to 13; the open one spans rows 3 to 5 and ends
  // just above the slot.
  if (closed) p.drawRect(19, 2, 4, 11);
  else p.drawRect(14, 3, 14, 2);
  // The activity lamp: lit green when the drive is ready (a disk behind a closed latch).
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(disk && closed ? QColor(0x20, 0xD0, 0x40) : QColor(0x30, 0x50, 0x30));
  p.drawRect(40, 7, 3, 2);
  return img;
}

QImage TDrivePanel::PairImage(bool CD) {
  QImage img(14, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  QFont f("DejaVu Sans");
  f.setPixelSize(8);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.drawText(QRect(0, 0, 14, 8), Qt::AlignCenter, CD ? "C" : "A");
  p.drawText(QRect(0, 8, 14, 8), Qt::AlignCenter, CD ? "D" : "B");
  return img;
}

namespace {

class tPairLabel : public QWidget {
public:
  tPairLabel(QWidget* Parent, bool ACD) : QWidget(Parent), CD(ACD) { setFixedSize(14, 16); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, TDrivePanel::PairImage(CD));
  }

private:
  bool CD;
};

}  // namespace

tDrivePicture::tDrivePicture(QWidget* Parent, int ATag) : QWidget(Parent), Tag(ATag) {
  setObjectName(QString("Drive") + Letters[ATag & 3]);
  setFixedSize(47, 16);
  setCursor(Qt::PointingHandCursor);
}

void tDrivePicture::paintEvent(QPaintEvent*) {
  // The panel's destructor clears the pointer before Qt deletes the child widgets, hence the test
  // here and in the mouse handlers.
  if (DrivePanel) DrivePanel->DriveAPaint(Tag, *this);
}

void tDrivePicture::mousePressEvent(QMouseEvent* Event) {
  if (DrivePanel) DrivePanel->DriveAMouseDown(Tag, Event->button());
}

void tDrivePicture::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (!DrivePanel) return;
  // The second press of a double click is a press as well.
  DrivePanel->DriveAMouseDown(Tag, Event->button());
  if (Event->button() == Qt::LeftButton)
    DrivePanel->DriveADblClick(Tag, true, (Event->modifiers() & Qt::ControlModifier) != 0);
}

// ---------------------------------------------------------------------------------------
// The panel

TDrivePanel::TDrivePanel(TMainForm& AForm, QWidget* Slot) : QWidget(Slot), Form(AForm) {
  // Set before the pictures exist, since their event handlers reach the panel through this
  // pointer.
  DrivePanel = this;
  setObjectName("DrivePanel");
  auto* outer = new QHBoxLayout(Slot);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  // Widgets created with this as their parent are deleted by Qt along with the panel, so the
  // destructor does not delete them.
  ABImage = new tPairLabel(this, false);
  ABImage->setObjectName("ABImage");
  CDImage = new tPairLabel(this, true);
  CDImage->setObjectName("CDImage");
  for (int d = 0; d < 4; d++) Drives[d] = new tDrivePicture(this, d);
  row->addWidget(ABImage);
  row->addWidget(Drives[0]);
  row->addWidget(Drives[1]);
  row->addSpacing(8);
  row->addWidget(CDImage);
  row->addWidget(Drives[2]);
  row->addWidget(Drives[3]);
  row->addStretch(1);
}

TDrivePanel::~TDrivePanel() {
  // Attached is dereferenced only once it is known to be the main window's present computer, as a
  // replaced one may be gone. The last test leaves alone a host that was put in place after this
  // one.
  if (Attached && Form.Computer && Form.Computer.get() == Attached && Attached->Host == &Host)
    Attached->Host = Host.Previous;
  if (DrivePanel == this) DrivePanel = nullptr;
}

void TDrivePanel::AttachComputer(tComputer_I8080_Korvet& C) {
  // A second call must not store Host as its own Previous: the forwarded questions would then call
  // themselves without end.
  if (C.Host == &Host) return;
  Host.Previous = C.Host;
  C.Host = &Host;
  Attached = &C;
}

void TDrivePanel::DriveAPaint(int Drive, QWidget& Box) {
  // Without a computer these defaults give picture 3, the empty drive with an open latch.
  bool has = false, closed = false;
  if (Form.Computer) {
    has = drives::HasDisk(*Form.Computer, Drive);
    closed = drives::IsDriveClosed(*Form.Computer, Drive);
  }
  QImage pic = FloppyImage(PictureIndex(has, closed));
  QPainter p(&Box);
  p.fillRect(QRect(0, 0, pic.width(), pic.height()), Box.palette().color(QPalette::Button));
  p.drawImage(0, 0, pic);
}

// The item's name is built from the letter, so drive 1 checks mnuFloppyBClose. A menu without that
// item is passed over.
void TDrivePanel::CheckLatchItem(int Drive, bool Closed) {
  if (QAction* a = Form.Item((std::string("mnuFloppy") + Letters[Drive] + "Close").c_str())) a->setChecked(Closed);
}

// Needs a drive from 0 to 3 and an existing computer, as it tests neither. Drive, Flags, menu and
// picture are changed together, since nothing else here would bring them back into step.
void TDrivePanel::ToggleLatch(int Drive) {
  tComputer_I8080_Korvet& C = *Form.Computer;
  const bool closed = !drives::IsDriveClosed(C, Drive);
  drives::SetDriveClosed(C, Drive, closed);
  Flags->DriveClosed[Drive] = closed;
  CheckLatchItem(Drive, closed);
  Drives[Drive]->update();
}

void TDrivePanel::DriveAMouseDown(int Drive, Qt::MouseButton Button) {
  if (Button == Qt::RightButton && Drive >= 0 && Drive < 4 && Form.Computer) ToggleLatch(Drive);
}

void TDrivePanel::mnuFloppyACloseClick(int Drive) { ToggleLatch(Drive); }

void TDrivePanel::DriveADblClick(int Drive, bool FromPicture, bool CtrlHeld) {
  if (Drive < 0 || Drive > 3 || !Form.Computer) return;
  if (FromPicture && CtrlHeld) {
    mnuFloppyAFilesClick(Drive);
    return;
  }
  tComputer_I8080_Korvet& C = *Form.Computer;
  // The object lives until the method returns, so it spans the error message and the updates as
  // well as the dialog.
  TMainForm::tDialogPause pause(Form);
  dialogs::tFileRequest r;
  r.Title = msgLoadDiskToDriveTitle + " " + Letter(Drive);
  r.Folder = Flags->OpenDiskFolder;
  r.DefaultExt = ".kdi";
  r.Filter = dialogs::DiskImageFilter();
  std::vector<std::string> chosen = dialogs::Choose(r, &Form);
  if (chosen.empty()) return;
  const std::string file = chosen.front();
  std::string why;
  const bool loaded = drives::InsertDisk(C, Drive, file, &why);
  if (!loaded && !why.empty())
    host::UI().ShowMessage(msgLoadDiskToDrive + " " + Letter(Drive), msgCannotReadFile + " \"" + file + "\"!",
                           host::tMsgIcon::Error);
  // The latch is read back from the drive instead of being assumed. This runs after a failed load
  // too, so the menu follows the drive either way.
  CheckLatchItem(Drive, drives::IsDriveClosed(C, Drive));
  Flags->OpenDiskFolder = host::ExtractFilePath(file);
  // A failed load keeps the name stored before. After a success the name is stored only if the
  // drive really holds a disk, otherwise it is cleared.
  if (loaded) Flags->DiskImage[Drive] = drives::HasDisk(C, Drive) ? file : std::string();
  Flags->DriveClosed[Drive] = drives::IsDriveClosed(C, Drive);
  Drives[Drive]->update();
  Form.UpdateControls();
}

void TDrivePanel::mnuFloppyASaveClick(int Drive) {
  if (Drive < 0 || Drive > 3 || !Form.Computer) return;
  tComputer_I8080_Korvet& C = *Form.Computer;
  TMainForm::tDialogPause pause(Form);
  dialogs::tFileRequest r;
  r.Save = true;
  r.ConfirmOverwrite = true;
  r.Title = msgSaveDisk + " " + Letter(Drive);
  r.Folder = Flags->OpenDiskFolder;
  r.DefaultExt = ".img";
  r.Filter = dialogs::DiskImageFilter();
  std::vector<std::string> chosen = dialogs::Choose(r, &Form);
  if (chosen.empty()) return;
  const std::string file = chosen.front();
  // The old file stays as it was when the write fails; the user hears about it.
  if (!drives::SaveDisk(C, Drive, file))
    host::UI().ShowMessage(msgSaveDisk + " " + Letter(Drive),
                           msgCannotSaveChangesOfDisk + " " + Letter(Drive) + " " + msgToFile + "! " +
                               msgImageFileInUse,
                           host::tMsgIcon::Warning);
  // The folder is remembered even after a failed write. Flags->DiskImage is not touched, so saving
  // a copy does not change the image name stored for the drive.
  Flags->OpenDiskFolder = host::ExtractFilePath(file);
  Form.UpdateControls();
}

void TDrivePanel::mnuFloppyAUnloadClick(int Drive) {
  if (Drive < 0 || Drive > 3 || !Form.Computer) return;
  tComputer_I8080_Korvet& C = *Form.Computer;
  drives::EjectDisk(C, Drive);
  // Read after the eject, so that the menu and Flags get the state the drive has now.
  const bool closed = drives::IsDriveClosed(C, Drive);
  CheckLatchItem(Drive, closed);
  Drives[Drive]->update();
  Flags->DiskImage[Drive].clear();
  Flags->DriveClosed[Drive] = closed;
  Form.UpdateControls();
}

void TDrivePanel::mnuFloppyAInfoClick(int Drive) {
  if (Drive < 0 || Drive > 3 || !Form.Computer) return;
  const std::string text = drives::GetDiskInfo(*Form.Computer, Drive);
  host::UI().ShowMessage(msgInformationOnDisk + " " + Letter(Drive), text, host::tMsgIcon::Information);
}

void TDrivePanel::mnuFloppyAFilesClick(int Drive) {
  if (Drive < 0 || Drive > 3 || !Form.Computer || !DiskForm) return;
  TMainForm::tDialogPause pause(Form);
  DiskForm->setWindowTitle(QString::fromStdString(msgDrive + " " + Letter(Drive)));
  tFDC* fdc = drives::Controller(*Form.Computer);
  tFDC_Drive* d = drives::Drive(fdc, Drive);
  if (!d) return;
  // The disk manager works on copies, so the drive keeps its own image, flag and name when Execute
  // returns false.
  std::vector<uint8_t> image = d->Image;
  bool modified = d->Modified;
  std::string name = d->FileName;
  if (DiskForm->Execute(image, modified, name)) {
    // A new file name: the old changes may still go to the old file first.
    if (name != d->FileName) SaveDiskChanges(uint8_t(Drive), nullptr);
    // This has to follow the question above, which writes what the drive still holds to the old
    // file.
    d->LoadImage(image.data(), int64_t(image.size()), name);
    // Set after the load, so that the manager's flag is the one that stays and SaveDiskChanges can
    // still offer the edits.
    d->Modified = modified;
  }
  Drives[Drive]->update();
  Form.UpdateControls();
}

void TDrivePanel::MenuCommand(QAction* Sender) {
  if (!Sender) return;
  const int drive = TMainForm::Tag(Sender);
  const QString name = Sender->objectName();
  // The suffix match respects case, so a name ending in Unload does not match Load, whose capital
  // L it lacks. An unknown ending does nothing.
  if (name.endsWith("Load")) DriveADblClick(drive, false, false);
  else if (name.endsWith("Save")) mnuFloppyASaveClick(drive);
  else if (name.endsWith("Unload")) mnuFloppyAUnloadClick(drive);
  else if (name.endsWith("Close")) mnuFloppyACloseClick(drive);
  else if (name.endsWith("Info")) mnuFloppyAInfoClick(drive);
  else if (name.endsWith("Files")) mnuFloppyAFilesClick(drive);
}
