#pragma once
// The four disk drives A to D as small pictures in the main window's top panel, their menu
// commands (load, save, unload, latch, information, disk manager), and the question that
// offers writing a changed disk image back to its file.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>

#include "machine/EmuKorvet.h"

class QAction;
class TMainForm;
class tFDC;

// Offers to write the drive's changed image back to its file; FDC nullptr means the current
// machine model's controller. Nothing is asked for an unchanged or nameless image.
void SaveDiskChanges(uint8_t Drive, tFDC* FDC);

// One drive's picture: 47 x 16 pixels, hand cursor, Tag = drive number.
class tDrivePicture : public QWidget {
  Q_OBJECT
public:
  tDrivePicture(QWidget* Parent, int ATag);
  int Tag;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
};

class TDrivePanel : public QWidget {
  Q_OBJECT
public:
  // Sits in the main window's drive panel slot.
  TDrivePanel(TMainForm& AForm, QWidget* Slot);
  ~TDrivePanel() override;

  // Becomes the computer's host for the disk questions (other questions go on to the host
  // that was there before).
  void AttachComputer(tComputer_I8080_Korvet& C);

  // ImagesFloppy: 0 disk in and latch closed, 1 disk in and latch open, 2 no disk and latch
  // closed, 3 no disk and latch open.
  static QImage FloppyImage(int Index);
  static int PictureIndex(bool HasDisk, bool Closed) { return (HasDisk ? 1 : 3) - (Closed ? 1 : 0); }
  // The label pictures of the pairs A/B and C/D.
  static QImage PairImage(bool CD);

  tDrivePicture* Drive(int N) const { return N >= 0 && N < 4 ? Drives[N] : nullptr; }
  QWidget* ABImage;
  QWidget* CDImage;

  // The main menu's drive items come here (their Tag is the drive).
  void MenuCommand(QAction* Sender);

  // Handlers; Drive is 0-3.
  void DriveAPaint(int Drive, QWidget& Box);
  void DriveAMouseDown(int Drive, Qt::MouseButton Button);
  // FromPicture: the sender is a drive picture (Ctrl then opens the disk manager).
  void DriveADblClick(int Drive, bool FromPicture, bool CtrlHeld);
  void mnuFloppyASaveClick(int Drive);
  void mnuFloppyAUnloadClick(int Drive);
  void mnuFloppyACloseClick(int Drive);
  void mnuFloppyAInfoClick(int Drive);
  void mnuFloppyAFilesClick(int Drive);

private:
  class tHost : public tComputerHost {
  public:
    tComputerHost* Previous = nullptr;
    void OfferSaveDisk(int32_t Drive, tFDC* FDC) override;
    void RelayoutScreen() override;
    void GetCompositeChecks(bool& Composite, bool& Tandy) override;
  };

  void ToggleLatch(int Drive);
  void CheckLatchItem(int Drive, bool Closed);

  TMainForm& Form;
  tDrivePicture* Drives[4];
  tHost Host;
  tComputer_I8080_Korvet* Attached = nullptr;
};

extern TDrivePanel* DrivePanel;
