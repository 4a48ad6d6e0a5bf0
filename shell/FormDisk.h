#pragma once
// The disk manager: a modal window that edits a copy of one drive's disk image through the
// CP/M or FAT file system found in it. It lists the files, enters and leaves FAT
// subdirectories, imports host files, exports, erases and clears, and loads or saves the whole
// image; OK hands the edited copy back to the caller, Cancel drops it.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/FileSystem.h"

class QPushButton;
class QTableWidget;

class TDiskForm : public QDialog {
  Q_OBJECT
public:
  explicit TDiskForm(QWidget* Parent = nullptr);
  ~TDiskForm() override;

  // Edits a copy of Image. True when the window closed with OK and holds an image: Image,
  // Modified and FileName then receive the edited copy, its changed mark and its file.
  bool Execute(std::vector<uint8_t>& Image, bool& AModified, std::string& FileName);

  // The fixed captions and hints of the language assigned last.
  void ApplyTexts();

  QTableWidget* FilesTable;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnLoadDisk;
  QPushButton* btnSaveDisk;
  QPushButton* btnClearDisk;
  QPushButton* btnImportFiles;
  QPushButton* btnExportFiles;
  QPushButton* btnEraseFiles;
  QPushButton* btnRestoreFile;
  QPushButton* btnDiskInfo;
  QPushButton* Button(const char* Name) const;

  std::vector<uint8_t> Copy;  // the image being edited
  std::string DiskFileName;
  QString BaseCaption;
  bool Modified = false;
  std::unique_ptr<tFileSystem> FileSystem;

  void RefreshList();
  void UpdateButtons();
  // Data rows count from 0 (the first item); -1 when no data row is current.
  void SelectRow(int Row);
  int CurrentItem() const;
  // The item shown in a data row (attributes and size included), as the list draws it.
  bool RowItem(int Row, tFileSystemItemInfo& Info) const;

  void FilesTableDblClick();
  void btnLoadDiskClick();
  void btnSaveDiskClick();
  void btnExportFilesClick();
  void btnRestoreFileClick();
  void btnEraseFilesClick();
  void btnClearDiskClick();
  void btnImportFilesClick();

private:
  void SetHeaders();
  void OpenCopy();
  void CloseFileSystem();
  bool ConfirmOverwrite(const std::string& Name, const std::string& Caption);

  std::vector<tFileSystemItemInfo> Shown;  // the items of the rows, as the list was filled
  int LanguageListener = 0;
};

extern TDiskForm* DiskForm;

// Texts of the window that the language routines do not assign: the Russian hints of the
// window's own resource and the report of a failed write.
namespace disktexts {
const char* ResourceHint(const char* Button);
std::string CannotWriteFile();
}  // namespace disktexts
