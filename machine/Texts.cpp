/*
 * Keeps the interface texts of the current language in global strings and switches them as one
 * set. The message list is expanded twice here, first into the string definitions and then into a
 * table of pointers to them, so an entry added to the list reaches both. A language switch goes
 * through Assign, which rewrites the strings, records the language and then calls the registered
 * listeners.
 */
#include "machine/Texts.h"

#include <map>

#include "host/UI.h"

// English until a language is chosen, so a headless core reports readable texts too.
#define QV_MSG_DEFINE(name, en, ru) std::string name = en;
QV_MSG_LIST(QV_MSG_DEFINE)
#undef QV_MSG_DEFINE

namespace texts {

namespace {

#define QV_MSG_ENTRY(name, en, ru) {#name, &name, en, ru},
const tMsgEntry Entries[] = {QV_MSG_LIST(QV_MSG_ENTRY)};
#undef QV_MSG_ENTRY

bool English = true;
int NextListenerId = 1;

// The function-local static is built on first use, so a listener registered from another file's
// static initialiser still finds a constructed map.
std::map<int, std::function<void()>>& Listeners() {
  static std::map<int, std::function<void()>> L;
  return L;
}

const tWindowTexts EnglishWindows = {
    "Technical Version 0.18.2",
    "Quorvane developers",
    "Written on Linux, 2024-2025",
    "README",
    "Disk Manager",
    "What's New ?",
};
const tWindowTexts RussianWindows = {
    "Техническая версия 0.18.2",
    "Разработчики Quorvane",
    "Написано под Linux, 2024-2025",
    "README",
    "Редактор дисков",
    "Что нового ?",
};

const tButtonTexts Buttons[] = {
    {"btnOk", nullptr, "Apply changes to disk in drive", nullptr},
    {"btnCancel", "Cancel", "Discard changes and exit", "Отменить"},
    {"btnLoadDisk", "Open Disk", "Open disk from file", "Загрузить"},
    {"btnSaveDisk", "Save Disk", "Save disk to file", "Сохранить"},
    {"btnClearDisk", "Clear Disk", "Delete all files", "Очистить"},
    {"btnImportFiles", "Import Files", "Import files to disk (folders unsupported yet, use archves!)",
     "Импорт"},
    {"btnExportFiles", "Export Files", "Export files from disk", "Экспорт"},
    {"btnEraseFiles", "Delete Files", "Delete selected files", "Удалить"},
    {"btnRestoreFile", "Restore Files", "Try to restore deleted and hidden files", "Восстановить"},
    {"btnDiskInfo", "Disk Info", "Disk information", "Информация"},
};

// Listeners come last so that they read the new strings and get the new language from
// EnglishActive(). Choosing the language already in use still rewrites every string and calls them
// again.
void Assign(bool InEnglish) {
  for (const tMsgEntry& e : Entries) *e.Variable = InEnglish ? e.English : e.Russian;
  English = InEnglish;
  // A listener may unregister another while the texts are applied; walk a copy.
  auto copy = Listeners();
  // The map is ordered by id, so listeners run in order of registration; one added during the walk
  // waits for the next switch.
  for (auto& [id, fn] : copy)
    if (fn) fn();
}

}  // namespace

const tMsgEntry* MsgTable() { return Entries; }
size_t MsgCount() { return sizeof(Entries) / sizeof(Entries[0]); }
bool EnglishActive() { return English; }

// Apply is stored but not called here, so a new window must set its first captions itself. Ids
// count up from 1, and removal does not free an id for reuse.
int AddLanguageListener(std::function<void()> Apply) {
  int id = NextListenerId++;
  Listeners()[id] = std::move(Apply);
  return id;
}

void RemoveLanguageListener(int Id) { Listeners().erase(Id); }

const tWindowTexts& WindowTexts(bool InEnglish) { return InEnglish ? EnglishWindows : RussianWindows; }
const tButtonTexts* DiskManagerButtons() { return Buttons; }
size_t DiskManagerButtonCount() { return sizeof(Buttons) / sizeof(Buttons[0]); }

// Empties the strings only: the language flag and the listeners stay as they are, and no listener
// is called.
void ClearTexts() {
  for (const tMsgEntry& e : Entries) e.Variable->clear();
}

}  // namespace texts

void SetEnglishTexts() { texts::Assign(true); }
void SetRussianTexts() { texts::Assign(false); }

// The host call takes the caption first and the text second, the reverse of this function's
// parameters.
bool AskYesNo(const std::string& Text, const std::string& Caption) {
  return host::UI().AskYesNo(Caption.empty() ? msgQuestion : Caption, Text, host::tMsgIcon::Question);
}
