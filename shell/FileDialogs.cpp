/*
 * Runs the file dialogs and builds their filter strings. Choose gives the request to the installed
 * chooser, of which the program has one, or else lets QtDialog set up a QFileDialog from it. On
 * that second way QtFilter rewrites the request's filter into the form Qt expects.
 */
#include "shell/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "host/Strings.h"
#include "machine/Texts.h"

namespace dialogs {

namespace {

tChooser& Custom() {
  static tChooser C;
  return C;
}

// Empty parts are kept, so "a||b" gives three parts and an empty string gives one. QtFilter relies
// on this to keep descriptions and patterns paired.
std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = S.find(Sep, from);
    parts.push_back(S.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

std::vector<std::string> QtDialog(const tFileRequest& R, QWidget* Parent) {
  QFileDialog d(Parent, QString::fromStdString(R.Title), QString::fromStdString(R.Folder));
  d.setAcceptMode(R.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(R.Save       ? QFileDialog::AnyFile
                : R.Multiple ? QFileDialog::ExistingFiles
                             : QFileDialog::ExistingFile);
  // The disk manager asks about an existing file itself.
  d.setOption(QFileDialog::DontConfirmOverwrite, !R.ConfirmOverwrite);
  d.setNameFilters(QString::fromStdString(QtFilter(R.Filter)).split(";;"));
  // Qt takes the suffix without its dot, so ".kdi" is passed on as "kdi".
  if (R.DefaultExt.size() > 1 && R.DefaultExt != ".*") d.setDefaultSuffix(QString::fromStdString(R.DefaultExt.substr(1)));
  if (!R.FileName.empty()) d.selectFile(QString::fromStdString(R.FileName));
  std::vector<std::string> chosen;
  if (d.exec() != QDialog::Accepted) return chosen;
  for (const QString& f : d.selectedFiles()) chosen.push_back(f.toStdString());
  return chosen;
}

}  // namespace

std::vector<std::string> Choose(const tFileRequest& Request, QWidget* Parent) {
  // An empty std::function tests false, which leads to the Qt dialog.
  if (Custom()) return Custom()(Request);
  return QtDialog(Request, Parent);
}

void SetChooser(tChooser Chooser) { Custom() = std::move(Chooser); }

std::string QtFilter(const std::string& Filter) {
  std::vector<std::string> parts = Split(Filter, '|');
  std::string out;
  // Steps over whole pairs, so a last description without patterns is left out. "All Files
  // (*.*)|*.*" becomes "All Files (*)": the description loses its bracketed part and gets the
  // cleaned patterns instead.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string desc = parts[i];
    size_t paren = desc.find(" (");
    if (paren != std::string::npos) desc = desc.substr(0, paren);
    std::string patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      std::string t = host::Trim(p, " ");
      if (t.empty()) continue;
      if (t == "*.*") t = "*";  // every file, with or without a dot in its name
      patterns += (patterns.empty() ? "" : " ") + t;
    }
    if (!out.empty()) out += ";;";
    out += desc + " (" + patterns + ")";
  }
  return out;
}

std::string DiskImageFilter() {
  return msgDiskImages + " (*.img; *.ima; *.kdi)|*.kdi; *.ima; *.img|" + AllFilesFilter();
}

std::string AllFilesFilter() { return msgAllFiles + " (*.*)|*.*"; }

}  // namespace dialogs
