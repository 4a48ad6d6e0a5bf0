/*
 * Lets the user edit a disk image through a private copy, listing its files and running load,
 * save, import, export, erase and clear commands on it. Execute copies the caller's image into
 * Copy, OpenCopy puts a file system over those bytes, and the result goes back only when the
 * dialog is accepted. The file system works inside Copy's buffer, so it must be closed before Copy
 * is replaced or emptied. After a change the commands call RefreshList, which takes a new snapshot
 * into Shown; a table row, an index in Shown and a file system index are the same number.
 */
#include "shell/FormDisk.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstring>

#include "host/Files.h"
#include "host/UI.h"
#include "machine/Common.h"
#include "machine/FDC.h"
#include "shell/FileDialogs.h"
#include "machine/Texts.h"

TDiskForm* DiskForm = nullptr;

namespace disktexts {

namespace {
// Button is the object name given to the button in the TDiskForm constructor, and the lookup
// compares it exactly; Hint is UTF-8.
struct tResourceHint {
  const char* Button;
  const char* Hint;
};
// The window's own hints, in Russian as its resource holds them; the English routine replaces
// them, the Russian one leaves them as they are.
const tResourceHint ResourceHints[] = {
    {"btnOk", "Применить изменения к диску в дисководе"},
    {"btnCancel", "Отменить изменения и выйти"},
    {"btnLoadDisk", "Загрузить диск из файла"},
    {"btnSaveDisk", "Сохранить диск в файл"},
    {"btnClearDisk", "Удалить все файлы"},
    {"btnImportFiles", "Импортировать файлы на диск (папки пока не поддерживаются, используйте архивы!)"},
    {"btnExportFiles", "Экспортировать файлы с диска"},
    {"btnEraseFiles", "Удалить выбранные файлы"},
    {"btnRestoreFile", "Попытаться восстановить удалённые и скрытые файлы"},
    {"btnDiskInfo", "Информация о диске"},
};
}  // namespace

// Linear search by object name. An unknown name gives an empty string, never null, so the result
// can go straight into a tooltip.
const char* ResourceHint(const char* Button) {
  for (const tResourceHint& h : ResourceHints)
    if (std::strcmp(h.Button, Button) == 0) return h.Hint;
  return "";
}

std::string CannotWriteFile() { return texts::EnglishActive() ? "Cann't write file" : "Не удаётся записать файл"; }

}  // namespace disktexts

namespace {

QString U(const std::string& S) { return QString::fromStdString(S); }

// Names inside an image are bytes of the guest's code page: shown as UTF-8 when they are,
// byte for byte otherwise; the E5h that marks a deleted entry shows as '?'.
QString ItemName(const tFileSystemItemInfo& It) {
  // The deleted mark is replaced before decoding, because E5h followed by plain letters is not
  // valid UTF-8 and would push the whole name into the Latin-1 branch. A deleted entry with the
  // bytes E5h "ILE" and ".TXT" shows as "?ILE.TXT". Invalid UTF-8 shows up as the replacement
  // character, and Latin-1 then maps each byte to one character.
  std::string n = It.Name + It.Ext;
  if ((It.Attributes & fsaDeleted) && !n.empty() && uint8_t(n[0]) == 0xE5) n[0] = '?';
  QString u = QString::fromUtf8(n);
  if (u.contains(QChar::ReplacementCharacter)) return QString::fromLatin1(n);
  return u;
}

// Item data role under which RefreshList stores the attributes in each cell, so the delegate can
// colour a row without reaching the form.
constexpr int AttrRole = Qt::UserRole + 1;

// Returns a reference, so the commands both read the last folder and assign the new one through
// it. Without Flags the folder lasts in a static until the program ends.
std::string& DiskFolder() {
  static std::string Fallback;
  return Flags ? Flags->OpenDiskFolder : Fallback;
}
std::string& FilesFolder() {
  static std::string Fallback;
  return Flags ? Flags->FilesFolder : Fallback;
}

// The cells as the window draws them: yellow for the selected row, white otherwise, the
// number column as a raised button face; deleted entries in red.
class tCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints the whole cell itself and does not call the base class, so the style's own selection
  // colours and focus frame do not appear.
  void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QRect r = Option.rect;
    P->save();
    if (Index.column() == 0) {
      P->fillRect(r, Option.palette.color(QPalette::Button));
      // White along the top and left and black along the bottom and right give the raised look.
      P->setPen(Qt::white);
      P->drawLine(r.topLeft(), r.topRight());
      P->drawLine(r.topLeft(), r.bottomLeft());
      P->setPen(Qt::black);
      P->drawLine(r.bottomLeft(), r.bottomRight());
      P->drawLine(r.topRight(), r.bottomRight());
    } else {
      const bool selected = (Option.state & QStyle::State_Selected) != 0;
      P->fillRect(r, selected ? QColor(Qt::yellow) : QColor(Qt::white));
    }
    const bool deleted = (Index.data(AttrRole).toInt() & fsaDeleted) != 0;
    P->setPen(deleted && Index.column() != 0 ? QColor(Qt::red) : QColor(Qt::black));
    P->setFont(Option.font);
    // Trimming affects the drawing alone; the item's text keeps its spaces.
    const QString text = Index.data(Qt::DisplayRole).toString().trimmed();
    if (Index.column() == 1) P->drawText(r.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    else P->drawText(r, Qt::AlignCenter, text);
    P->restore();
  }
};

}  // namespace

// Builds the table and the buttons, then sets captions and connects signals. The buttons must be
// made and named before the caption loop, which finds them by object name. No image is open yet;
// that waits for Execute.
TDiskForm::TDiskForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DiskForm");
  resize(470, 400);
  auto* row = new QHBoxLayout(this);
  FilesTable = new QTableWidget(this);
  FilesTable->setObjectName("FilesTable");
  FilesTable->setColumnCount(4);
  FilesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FilesTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FilesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FilesTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FilesTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FilesTable->verticalHeader()->setVisible(false);
  FilesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FilesTable->horizontalHeader()->setHighlightSections(false);
  FilesTable->horizontalHeader()->setStretchLastSection(true);
  FilesTable->setShowGrid(true);
  FilesTable->setWordWrap(false);
  QFont mono("Courier New");
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(12);
  FilesTable->setFont(mono);
  FilesTable->verticalHeader()->setDefaultSectionSize(QFontMetrics(mono).height() + 4);
  FilesTable->setItemDelegate(new tCellDelegate(FilesTable));
  const int widths[4] = {25, 100, 100, 70};
  for (int c = 0; c < 4; c++) FilesTable->setColumnWidth(c, widths[c]);
  // The columns add up to 295 pixels. The always visible scroll bar and 4 pixels more are added,
  // so the four columns keep their widths in the narrowest window.
  FilesTable->setMinimumWidth(25 + 100 + 100 + 70 + FilesTable->verticalScrollBar()->sizeHint().width() + 4);
  row->addWidget(FilesTable, 1);

  auto* buttons = new QVBoxLayout;
  auto make = [&](QPushButton*& B, const char* Name) {
    B = new QPushButton(this);
    B->setObjectName(Name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in the
    // table would then click one of them.
    B->setAutoDefault(false);
    B->setMinimumWidth(110);
    buttons->addWidget(B);
  };
  make(btnLoadDisk, "btnLoadDisk");
  make(btnSaveDisk, "btnSaveDisk");
  buttons->addSpacing(8);
  make(btnImportFiles, "btnImportFiles");
  make(btnExportFiles, "btnExportFiles");
  make(btnEraseFiles, "btnEraseFiles");
  make(btnRestoreFile, "btnRestoreFile");
  buttons->addSpacing(8);
  make(btnClearDisk, "btnClearDisk");
  make(btnDiskInfo, "btnDiskInfo");
  buttons->addStretch(1);
  make(btnOk, "btnOk");
  make(btnCancel, "btnCancel");
  row->addLayout(buttons);
  btnRestoreFile->setVisible(false);
  btnRestoreFile->setEnabled(false);
  btnDiskInfo->setVisible(false);
  btnDiskInfo->setEnabled(false);

  // The resource's captions and hints (Russian); the language routines assign theirs on top.
  for (size_t i = 0; i < texts::DiskManagerButtonCount(); i++) {
    const texts::tButtonTexts& t = texts::DiskManagerButtons()[i];
    if (QPushButton* b = Button(t.Name)) {
      // A null caption in the table stands for "OK". ApplyTexts skips null captions, so this text
      // stays through language switches.
      b->setText(QString::fromUtf8(t.RussianCaption ? t.RussianCaption : "OK"));
      b->setToolTip(QString::fromUtf8(disktexts::ResourceHint(t.Name)));
    }
  }

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnLoadDisk, &QPushButton::clicked, this, [this] { btnLoadDiskClick(); });
  connect(btnSaveDisk, &QPushButton::clicked, this, [this] { btnSaveDiskClick(); });
  connect(btnClearDisk, &QPushButton::clicked, this, [this] { btnClearDiskClick(); });
  connect(btnImportFiles, &QPushButton::clicked, this, [this] { btnImportFilesClick(); });
  connect(btnExportFiles, &QPushButton::clicked, this, [this] { btnExportFilesClick(); });
  connect(btnEraseFiles, &QPushButton::clicked, this, [this] { btnEraseFilesClick(); });
  connect(btnRestoreFile, &QPushButton::clicked, this, [this] { btnRestoreFileClick(); });
  // Keeps the file system's selected item on the table's current row. Row is -1 when the table has
  // lost its current cell; there is nothing to select then, but the buttons still need updating.
  connect(FilesTable, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
    if (FileSystem && Row >= 0) FileSystem->Select(Row);
    UpdateButtons();
  });
  connect(FilesTable, &QTableWidget::cellDoubleClicked, this, [this](int, int) { FilesTableDblClick(); });

  LanguageListener = texts::AddLanguageListener([this] { ApplyTexts(); });
}

// The listener goes first because its lambda holds this. The file system is closed while Copy
// still has its bytes, since closing may write to them.
TDiskForm::~TDiskForm() {
  texts::RemoveLanguageListener(LanguageListener);
  CloseFileSystem();
  Copy.clear();
}

// Finds a child button by object name; null when there is none, which callers check.
QPushButton* TDiskForm::Button(const char* Name) const { return findChild<QPushButton*>(QString(Name)); }

// Runs on a language switch. A button missing from the window is skipped, and a null caption or
// hint leaves the present text alone.
void TDiskForm::ApplyTexts() {
  const bool english = texts::EnglishActive();
  setWindowTitle(QString::fromUtf8(texts::WindowTexts(english).DiskManagerCaption));
  for (size_t i = 0; i < texts::DiskManagerButtonCount(); i++) {
    const texts::tButtonTexts& t = texts::DiskManagerButtons()[i];
    QPushButton* b = Button(t.Name);
    if (!b) continue;
    const char* caption = english ? t.EnglishCaption : t.RussianCaption;
    if (caption) b->setText(QString::fromUtf8(caption));
    if (english && t.EnglishHint) b->setToolTip(QString::fromUtf8(t.EnglishHint));
  }
}

// ---------------------------------------------------------------------------------------

void TDiskForm::SetHeaders() {
  FilesTable->setHorizontalHeaderLabels({"#", U(msgFileName), U(msgSizeBytes), U(msgAttributes)});
}

// Does nothing when no file system is open, so it may be called twice in a row, as loading a disk
// does through OpenCopy. The result of Close is dropped because the form tracks changes in its own
// Modified.
void TDiskForm::CloseFileSystem() {
  // Closing brings the FAT copies in line, so it comes before the image is handed on.
  if (FileSystem) FileSystem->Close();
  FileSystem.reset();
}

// Puts a new file system over Copy. If no file system recognises the image, Copy is emptied while
// the FileSystem object stays, not valid; an empty Copy is what disables the disk commands and
// makes Execute return false.
void TDiskForm::OpenCopy() {
  CloseFileSystem();
  // The file system receives a bare pointer into Copy, so Copy must not be resized or assigned
  // until CloseFileSystem has run.
  FileSystem = OpenFileSystem(Copy.empty() ? nullptr : Copy.data(), int64_t(Copy.size()));
  if (!FileSystem->Valid) {
    FileSystem->Close();
    Copy.clear();
  }
}

// Runs the window modally. Image, AModified and FileName are written only when it returns true, so
// cancelling, or accepting with no usable disk, leaves the caller's values as they were.
bool TDiskForm::Execute(std::vector<uint8_t>& Image, bool& AModified, std::string& FileName) {
  SetHeaders();
  Modified = AModified;
  DiskFileName = FileName;
  Copy = Image;
  BaseCaption = windowTitle();
  OpenCopy();
  RefreshList();
  SelectRow(0);
  const int rc = exec();
  // Comes before Image is assigned, so that whatever closing writes into Copy reaches the caller
  // too.
  CloseFileSystem();
  bool result = false;
  if (rc == QDialog::Accepted && !Copy.empty()) {
    Image = Copy;
    FileName = DiskFileName;
    AModified = Modified;
    result = true;
  }
  Copy.clear();
  Shown.clear();
  return result;
}

// Rebuilds Shown, the table and the title from the file system. Cells that already exist are
// reused, and the current row is restored if it still exists. Selecting another row is left to the
// caller through SelectRow.
void TDiskForm::RefreshList() {
  Shown.clear();
  const int count = FileSystem ? FileSystem->Count() : 0;
  for (int i = 0; i < count; i++) {
    tFileSystemItemInfo info;
    FileSystem->GetItem(i, info);
    Shown.push_back(info);
  }
  const int current = FilesTable->currentRow();
  // Changing the row count or the current cell would emit currentCellChanged, whose handler moves
  // the file system's selection and updates the buttons while the table is half filled.
  FilesTable->blockSignals(true);
  FilesTable->setRowCount(count);
  for (int i = 0; i < count; i++) {
    const tFileSystemItemInfo& it = Shown[size_t(i)];
    const bool dir = (it.Attributes & fsaDirectory) != 0;
    const QString cells[4] = {QString::number(i + 1),
                              dir ? "[" + ItemName(it) + "]" : ItemName(it),
                              dir ? QString("-") : QString::number(it.Size), U(it.AttrText)};
    for (int c = 0; c < 4; c++) {
      QTableWidgetItem* cell = FilesTable->item(i, c);
      const bool fresh = !cell;
      if (fresh) cell = new QTableWidgetItem;
      cell->setText(cells[c]);
      cell->setData(AttrRole, int(it.Attributes));
      if (fresh) FilesTable->setItem(i, c, cell);
    }
  }
  if (current >= 0 && current < count) FilesTable->setCurrentCell(current, FilesTable->currentColumn() < 0 ? 1 : FilesTable->currentColumn());
  FilesTable->blockSignals(false);

  // Built from BaseCaption each time, so repeated refreshes do not pile up file names. A long path
  // loses its middle to fit 250 pixels, which keeps the drive and the file name readable.
  QString title = BaseCaption;
  if (!DiskFileName.empty()) {
    const QString shortName = QFontMetrics(font()).elidedText(U(DiskFileName), Qt::ElideMiddle, 250);
    title += "  (" + shortName + ")";
  }
  if (windowTitle() != title) setWindowTitle(title);
  UpdateButtons();
}

// A row outside the table, such as row 0 of an empty directory, only updates the buttons.
void TDiskForm::SelectRow(int Row) {
  if (Row < 0 || Row >= FilesTable->rowCount()) {
    UpdateButtons();
    return;
  }
  FilesTable->setCurrentCell(Row, 1);
  FilesTable->selectRow(Row);
  // Needed although the signal handler also selects: when the row is already current, as after a
  // refresh that restored it with signals blocked, no signal comes.
  if (FileSystem) FileSystem->Select(Row);
  UpdateButtons();
}

// Checked against Shown and not just the table, because the two can differ for a while: Execute
// clears Shown at its end but leaves the table's rows in place.
int TDiskForm::CurrentItem() const {
  const int row = FilesTable->currentRow();
  return row >= 0 && row < int(Shown.size()) ? row : -1;
}

bool TDiskForm::RowItem(int Row, tFileSystemItemInfo& Info) const {
  if (Row < 0 || Row >= int(Shown.size())) return false;
  Info = Shown[size_t(Row)];
  return true;
}

// Derives the buttons' state from Copy, the file system and the current row, so it must run after
// any of them changes. Export refuses directories, erase refuses the ".." entry, and clear is
// disabled on FAT images. OK, Cancel and Load are not touched here and stay available with no disk
// open.
void TDiskForm::UpdateButtons() {
  const bool save = !Copy.empty();
  const bool valid = FileSystem && FileSystem->Valid;
  const int cur = CurrentItem();
  tFileSystemItemInfo it;
  const bool row = RowItem(cur, it);
  btnSaveDisk->setEnabled(save);
  btnImportFiles->setEnabled(save && valid);
  btnExportFiles->setEnabled(save && row && valid && !(it.Attributes & fsaDirectory));
  btnEraseFiles->setEnabled(save && row && valid && !(it.Attributes & fsaNotListed));
  btnClearDisk->setEnabled(save && !Shown.empty() && valid &&
                           dynamic_cast<tFileSystem_FAT12*>(FileSystem.get()) == nullptr);
}

// ---------------------------------------------------------------------------------------
// Commands

void TDiskForm::FilesTableDblClick() {
  tFileSystemItemInfo it;
  const int cur = CurrentItem();
  if (!FileSystem || !RowItem(cur, it)) return;
  // Files and deleted directories do not react to a double click.
  if (!(it.Attributes & fsaDirectory) || (it.Attributes & fsaDeleted)) return;
  // A directory with fsaNotListed is the way up. LeaveDirectory hands back the row that was
  // selected in the parent, so the user returns to the directory just left.
  if (it.Attributes & fsaNotListed) {
    int32_t back = 0;
    if (FileSystem->LeaveDirectory(back)) {
      RefreshList();
      SelectRow(back);
    }
    return;
  }
  // EnterDirectory takes no index, so the row is made the selected item first.
  FileSystem->Select(cur);
  FileSystem->EnterDirectory(false);
  RefreshList();
  SelectRow(0);
}

// True means the caller may write: either no such file exists, in which case nothing is asked, or
// the user agreed.
bool TDiskForm::ConfirmOverwrite(const std::string& Name, const std::string& Caption) {
  if (!host::FileExists(Name)) return true;
  return host::UI().AskYesNo(Caption, msgFile + " \"" + Name + "\" " + msgAlreadyExists + ". " + msgRewrite + "?",
                             host::tMsgIcon::Question);
}

void TDiskForm::btnLoadDiskClick() {
  dialogs::tFileRequest r;
  r.Title = msgLoadDiskFromFile;
  r.DefaultExt = ".kdi";
  r.Filter = dialogs::DiskImageFilter();
  r.Folder = DiskFolder();
  r.FileName = host::ExtractFileName(DiskFileName);
  const std::vector<std::string> chosen = dialogs::Choose(r, this);
  if (chosen.empty()) return;
  const std::string file = chosen.front();
  // Closed here, before Copy is replaced below, as the file system still points into the old
  // bytes. Cancelling the file dialog has returned by now with the current disk untouched.
  CloseFileSystem();
  DiskFolder() = host::ExtractFilePath(file);
  DiskFileName = file;
  // Modified ends up false only when the file was both read and recognised, because Copy then
  // matches the file named in DiskFileName. A failed read or an unknown format leaves it true.
  Modified = true;
  std::vector<uint8_t> bytes;
  if (host::ReadWholeFile(file, bytes, uint64_t(MaxDiskImageBytes))) {
    Copy = std::move(bytes);
    Modified = false;
  } else {
    Copy.clear();
    host::UI().ShowMessage(msgLoadDiskFromFile, msgCannotReadFile + " \"" + file + "\"!", host::tMsgIcon::Error);
  }
  OpenCopy();
  if (!FileSystem->Valid) Modified = true;
  // Drops the old disk's current row, so RefreshList has no position to carry over to the new one.
  FilesTable->setRowCount(0);
  RefreshList();
  SelectRow(0);
}

void TDiskForm::btnSaveDiskClick() {
  if (Copy.empty()) return;
  dialogs::tFileRequest r;
  r.Save = true;
  r.Title = msgSaveDiskToFile;
  r.DefaultExt = ".img";
  r.Filter = dialogs::DiskImageFilter();
  r.Folder = DiskFolder();
  r.FileName = host::ExtractFileName(DiskFileName);
  const std::vector<std::string> chosen = dialogs::Choose(r, this);
  if (chosen.empty()) return;
  const std::string file = chosen.front();
  // Remembered as soon as a file is chosen, even if the overwrite is then declined.
  DiskFolder() = host::ExtractFilePath(file);
  // A declined overwrite keeps the window's file name.
  if (!ConfirmOverwrite(file, msgSaveDiskToFileCaption)) return;
  // The FAT copies are brought in line in what goes to the file, as they are at the end.
  std::vector<uint8_t> out = Copy;
  // Works on the outgoing copy while the open image keeps its FATs as they are. FAT2 is -1 when
  // there is no second table, and both ranges must end inside the buffer. With FAT1 at 512, FAT2
  // at 1536 and FATBytes 1024, bytes 512 to 1535 are copied over 1536 to 2559.
  if (auto* fat = dynamic_cast<tFileSystem_FAT12*>(FileSystem.get()); fat && fat->FAT2 >= 0 &&
      fat->FAT2 + fat->FATBytes <= int64_t(out.size()) && fat->FAT1 + fat->FATBytes <= int64_t(out.size()))
    std::copy(out.begin() + fat->FAT1, out.begin() + fat->FAT1 + fat->FATBytes, out.begin() + fat->FAT2);
  // The window takes the new file name only after a successful write.
  if (host::WriteFileAtomic(file, out.data(), out.size())) DiskFileName = file;
  else
    host::UI().ShowMessage(msgSaveDiskToFileCaption, disktexts::CannotWriteFile() + " \"" + file + "\"!",
                           host::tMsgIcon::Warning);
  RefreshList();
}

void TDiskForm::btnExportFilesClick() {
  tFileSystemItemInfo it;
  const int cur = CurrentItem();
  if (!FileSystem || !RowItem(cur, it) || it.Size <= 0) return;
  const std::string name = it.Name + it.Ext;
  dialogs::tFileRequest r;
  r.Save = true;
  r.Title = msgExportFileFromDisk;
  r.FileName = ItemName(it).toStdString();
  r.Filter = dialogs::AllFilesFilter();
  r.Folder = FilesFolder();
  const std::vector<std::string> chosen = dialogs::Choose(r, this);
  if (chosen.empty()) return;
  const std::string file = chosen.front();
  FilesFolder() = host::ExtractFilePath(file);
  if (!ConfirmOverwrite(file, msgExportFileFromDisk)) return;
  std::vector<uint8_t> data;
  // The data is read in full before the target is opened, so an unreadable item leaves an existing
  // file alone.
  if (!FileSystem->ReadFile(data, cur)) {
    host::UI().ShowMessage(msgExportFileFromDisk,
                           msgCannotReadFile + " \"" + name + "\" " + msgFromDiskImage + "!",
                           host::tMsgIcon::Warning);
    return;
  }
  if (!host::WriteFileAtomic(file, data.data(), data.size()))
    host::UI().ShowMessage(msgExportFileFromDisk, disktexts::CannotWriteFile() + " \"" + file + "\"!",
                           host::tMsgIcon::Warning);
}

void TDiskForm::btnRestoreFileClick() {
  tFileSystemItemInfo it;
  if (!RowItem(CurrentItem(), it) || it.Size <= 0) return;
  Modified = true;
  RefreshList();
}

void TDiskForm::btnEraseFilesClick() {
  tFileSystemItemInfo it;
  const int cur = CurrentItem();
  if (!FileSystem || !RowItem(cur, it) || it.Size <= 0) return;
  const std::string text =
      msgFile + " \"" + it.Name + it.Ext + "\" " + msgWillBeErased + ". " + msgAreYouSure;
  if (!host::UI().AskYesNo(msgDeleteFileFromDisk, text, host::tMsgIcon::Question)) return;
  Modified = true;
  FileSystem->EraseFile(true, cur);
  RefreshList();
  // The file system decides what is selected after the erase; with nothing selected the first row
  // is taken.
  SelectRow(FileSystem->Selected >= 0 ? FileSystem->Selected : 0);
}

void TDiskForm::btnClearDiskClick() {
  if (!FileSystem) return;
  if (!host::UI().AskYesNo(msgClearDisk, msgAllDiskDataErased + " " + msgAreYouSure, host::tMsgIcon::Question))
    return;
  Modified = true;
  // Clears with wiping on, without asking for the root. UpdateButtons keeps this command disabled
  // for FAT images.
  FileSystem->ClearDisk(false, true);
  RefreshList();
  SelectRow(0);
}

// Adds the chosen files one by one. One that cannot be read or added does not stop the rest; it is
// just not counted, and the closing message reports the shortfall, for example 2 of 3.
void TDiskForm::btnImportFilesClick() {
  if (!FileSystem || !FileSystem->Valid) return;
  dialogs::tFileRequest r;
  r.Multiple = true;
  r.Title = msgImportFilesToDisk;
  r.DefaultExt = ".*";
  r.Filter = dialogs::AllFilesFilter();
  r.Folder = FilesFolder();
  const std::vector<std::string> chosen = dialogs::Choose(r, this);
  if (chosen.empty()) return;
  size_t added = 0;
  for (const std::string& file : chosen) {
    std::vector<uint8_t> bytes;
    // Nothing larger than the disk itself can fit on it.
    if (!host::ReadWholeFile(file, bytes, uint64_t(Copy.size()))) continue;
    Modified = true;
    const std::string base = host::ExtractFileName(file);
    // Splits at the last dot and keeps the dot in Ext, so Name + Ext gives the whole name again:
    // "a.tar.gz" becomes "a.tar" and ".gz", and a name without a dot gets an empty Ext.
    const size_t dot = base.rfind('.');
    tFileSystemItemInfo info;
    info.Name = dot == std::string::npos ? base : base.substr(0, dot);
    info.Ext = dot == std::string::npos ? std::string() : base.substr(dot);
    info.Size = int64_t(bytes.size());
    info.AttrText.clear();
    // An empty vector's data() may be null; an empty file passes the address of this byte instead,
    // with Size 0.
    static const uint8_t Nothing = 0;
    if (FileSystem->AddFile(info, bytes.empty() ? &Nothing : bytes.data())) added++;
  }
  FilesFolder() = host::ExtractFilePath(chosen.front());
  RefreshList();
  if (FileSystem->Selected >= 0) SelectRow(FileSystem->Selected);
  if (added < chosen.size())
    host::UI().ShowMessage(msgImportFilesToDiskCaption,
                           msgImported + " " + std::to_string(added) + " " + msgFilesFrom + " " +
                               std::to_string(chosen.size()) + ". " + msgRestFilesNotImported,
                           host::tMsgIcon::Information);
}
