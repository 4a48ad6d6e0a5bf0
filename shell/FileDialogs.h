#pragma once
// The open and save dialogs of the drive panel and the disk manager. A request carries what the
// dialog is set up with at each use; tests put a chooser of their own in place of the dialogs.
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace dialogs {

struct tFileRequest {
  bool Save = false;
  bool Multiple = false;
  bool ConfirmOverwrite = false;  // the dialog asks itself before a save over an existing file
  std::string Title;
  std::string Folder;      // initial folder
  std::string FileName;    // initial file name
  std::string DefaultExt;  // with its dot, e.g. ".kdi"; "" or ".*" for none
  // Pairs of description and patterns, separated by '|':
  // "Disk Images (*.img; *.ima; *.kdi)|*.kdi; *.ima; *.img|All Files (*.*)|*.*".
  std::string Filter;
};

// The chosen files; empty when the dialog was cancelled.
using tChooser = std::function<std::vector<std::string>(const tFileRequest&)>;

std::vector<std::string> Choose(const tFileRequest& Request, QWidget* Parent = nullptr);
// nullptr restores the Qt dialogs.
void SetChooser(tChooser Chooser);

// The filter in Qt's form: "Disk Images (*.kdi *.ima *.img);;All Files (*)".
std::string QtFilter(const std::string& Filter);

// The filters of both windows.
std::string DiskImageFilter();
std::string AllFilesFilter();

}  // namespace dialogs
