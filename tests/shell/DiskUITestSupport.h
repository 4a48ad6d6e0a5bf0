#pragma once
// Helpers of the drive panel and disk manager tests: scripted file dialogs, the drive's image,
// the disk manager driven inside its modal loop, and images made with mtools and cpmtools.
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DiskImages.h"
#include "ShellTestSupport.h"
#include "host/Files.h"
#include "machine/FDC.h"
#include "shell/DriveAccess.h"
#include "shell/DrivePanel.h"
#include "shell/FileDialogs.h"
#include "shell/FormDisk.h"

namespace diskuitest {

// Answers the file dialogs in order (cancelled when the script runs out) and keeps the requests.
struct tDialogScript {
  std::deque<std::vector<std::string>> Answers;
  std::vector<dialogs::tFileRequest> Requests;
  tDialogScript() {
    dialogs::SetChooser([this](const dialogs::tFileRequest& R) {
      Requests.push_back(R);
      if (Answers.empty()) return std::vector<std::string>();
      auto a = Answers.front();
      Answers.pop_front();
      return a;
    });
  }
  ~tDialogScript() { dialogs::SetChooser(nullptr); }
};

inline int Sh(const std::string& Cmd, std::string* Out = nullptr) {
  return testsupport::RunCommand("MTOOLS_SKIP_CHECK=1 " + Cmd + " 2>&1", Out);
}

inline std::vector<uint8_t> ReadBytes(const std::string& Name) {
  std::vector<uint8_t> d;
  host::ReadWholeFile(Name, d);
  return d;
}

inline void WriteBytes(const std::string& Name, const std::vector<uint8_t>& Data) {
  ASSERT_TRUE(host::WriteFileAtomic(Name, Data.data(), Data.size()));
}

// The row of a listed name (as the list shows it), -1 when absent.
inline int RowOf(TDiskForm& F, const std::string& Name) {
  for (int r = 0;; r++) {
    tFileSystemItemInfo it;
    if (!F.RowItem(r, it)) return -1;
    if (it.Name + it.Ext == Name && !(it.Attributes & fsaDeleted)) return r;
  }
}

// Runs the disk manager on Image; Body acts inside the window, which then closes with OK or
// Cancel. Returns what Execute returned.
inline bool RunDiskForm(std::vector<uint8_t>& Image, bool& Modified, std::string& FileName,
                        const std::function<void(TDiskForm&)>& Body, bool Ok) {
  TDiskForm& f = *DiskForm;
  QTimer::singleShot(0, &f, [&f, &Body, Ok] {
    Body(f);
    if (Ok) f.accept();
    else f.reject();
  });
  return f.Execute(Image, Modified, FileName);
}

// mdir's names (NAME.EXT) of a folder of an image.
inline std::string Mdir(const std::string& Image, const std::string& Dir = "/") {
  std::string out;
  Sh("mdir -b -i '" + Image + "' '::" + Dir + "'", &out);
  return out;
}

inline tFDC_Drive* DriveOf(TMainForm& Form, int N) {
  return drives::Drive(drives::Controller(*Form.Computer), N);
}

}  // namespace diskuitest
