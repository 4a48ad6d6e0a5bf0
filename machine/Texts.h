/*
 * One macro list holds each message as a variable name with its English and Russian strings;
 * expanding it yields the extern declarations here and, in Texts.cpp, the definitions and the
 * table behind MsgTable. Code that shows a message reads the global string directly, and a
 * language switch overwrites those strings in place through the table. Fixed window and button
 * captions take another path: they sit in constant tables that a switch never changes, and a
 * listener can fetch the ones it needs once EnglishActive() gives the new language.
 */
#pragma once
// The interface texts in English and Russian. Every text the program composes at run time
// (messages, questions, dialog titles, composed menu captions) comes from the msg variables;
// SetEnglishTexts and SetRussianTexts assign the whole set in one language and then let the
// open windows re-apply their fixed captions.
#include <cstddef>
#include <functional>
#include <string>

// QV_MSG(variable, English text, Russian text). The English texts are kept exactly as the
// program has always shown them, spelling included: users and their scripts know them.
#define QV_MSG_LIST(QV_MSG)                                                                      \
  /* composed menu captions */                                                                   \
  QV_MSG(msgRAM, "RAM", "ОЗУ")                                                                   \
  QV_MSG(msgMemorySize, "Memory Size", "Объём памяти")                                           \
  QV_MSG(msgKb, "Kb", "Кб")                                                                      \
  QV_MSG(msgMb, "Mb", "Мб")                                                                      \
  QV_MSG(msgHz, "Hz", "Гц")                                                                      \
  QV_MSG(msgRecompiledCache, "Recompiled Cache", "Кэш перекомпиляции")                           \
  QV_MSG(msgSyncFrequency, "Sync Frequency", "Частота синхронизации")                            \
  QV_MSG(msgAuto, "Auto", "Авто")                                                                \
  QV_MSG(msgCPUSpeed, "CPU Speed", "Скорость процессора")                                        \
  QV_MSG(msgExternalBIOS, "External BIOS", "Внешний BIOS")                                       \
  QV_MSG(msgSpeakerInstallAndActivate, "PC Speaker (install driver and activate)",               \
         "PC Speaker (установить драйвер и включить)")                                           \
  QV_MSG(msgStart, "Start", "Пуск")                                                              \
  QV_MSG(msgReset, "Reset", "Сброс")                                                             \
  /* state file */                                                                               \
  QV_MSG(msgErrorWhileSaving, "Error while saving", "Ошибка при сохранении")                     \
  QV_MSG(msgNoSavedState, "Saved state not exists for this machine",                             \
         "Для этой машины нет сохранённого состояния")                                           \
  QV_MSG(msgErrorWhileLoading, "Error while loading", "Ошибка при загрузке")                     \
  QV_MSG(msgCannotDeleteOldFile, "Cann't delete old file", "Не удаётся удалить старый файл")     \
  /* disk insertion */                                                                           \
  QV_MSG(msgDiskAlreadyInDrive, "This disk image already used in drive ",                        \
         "Этот образ диска уже используется в дисководе ")                                       \
  QV_MSG(msgOpenItAgain, "Really need to open it again?", "Действительно открыть его ещё раз?")  \
  QV_MSG(msgLoadDiskToDrive, "Load Disk to Drive", "Загрузка диска в дисковод")                  \
  QV_MSG(msgDiskGeometryUnknown,                                                                 \
         "Not ready: neither the image's size nor a Korvet CP/M header or FAT boot sector gives its geometry", \
         "Не готов: ни размер образа, ни заголовок CP/M Корвета или загрузочный сектор FAT не дают его геометрии") \
  /* disk manager */                                                                             \
  QV_MSG(msgDrive, "Drive", "Дисковод")                                                          \
  QV_MSG(msgFileName, "File Name", "Имя файла")                                                  \
  QV_MSG(msgSizeBytes, "Size, bytes", "Размер, байт")                                            \
  QV_MSG(msgAttributes, "Attributes", "Атрибуты")                                                \
  QV_MSG(msgLoadDiskFromFile, "Load Disk From File", "Загрузить диск из файла")                  \
  QV_MSG(msgSaveDiskToFile, "Save Disk To File", "Сохранить диск в файл")                        \
  QV_MSG(msgFile, "File", "Файл")                                                                \
  QV_MSG(msgAlreadyExists, "already exists", "уже существует")                                   \
  QV_MSG(msgRewrite, "Rewrite", "Перезаписать")                                                  \
  QV_MSG(msgSaveDiskToFileCaption, "Save Disk To File", "Сохранение диска в файл")               \
  QV_MSG(msgExportFileFromDisk, "Export File From Disk", "Экспорт файла с диска")                \
  QV_MSG(msgCannotReadFile, "Cann't read file", "Не удаётся прочитать файл")                     \
  QV_MSG(msgFromDiskImage, "form disk image", "из образа диска")                                 \
  QV_MSG(msgWillBeErased, "will be completly erased without possibility of restorung",           \
         "будет полностью удалён без возможности восстановления")                                \
  QV_MSG(msgAreYouSure, "Are your sure to do it?", "Вы уверены?")                                \
  QV_MSG(msgDeleteFileFromDisk, "Delete File From Disk", "Удаление файла с диска")               \
  QV_MSG(msgAllDiskDataErased,                                                                   \
         "All disk data will be completly erased without possibility of restoring.",             \
         "Все данные на диске будут полностью удалены без возможности восстановления.")          \
  QV_MSG(msgClearDisk, "Clear Disk", "Очистка диска")                                            \
  QV_MSG(msgImportFilesToDisk, "Import Files To Disk", "Импорт файлов на диск")                  \
  QV_MSG(msgImportFilesToDiskCaption, "Import Files To Disk", "Импорт файлов на диск")           \
  QV_MSG(msgImported, "Imported", "Импортировано")                                               \
  QV_MSG(msgFilesFrom, "files from ", "файлов из ")                                              \
  QV_MSG(msgRestFilesNotImported, "Rest files have dublicated names or too big for this disk!",  \
         "Остальные файлы имеют повторяющиеся имена или слишком велики для этого диска!")        \
  /* file dialogs */                                                                             \
  QV_MSG(msgDiskImages, "Disk Images", "Образы дисков")                                          \
  QV_MSG(msgAllFiles, "All Files", "Все файлы")                                                  \
  QV_MSG(msgLoadDiskToDriveTitle, "Load Disk To Drive", "Загрузить диск в дисковод")             \
  QV_MSG(msgSaveDisk, "Save disk", "Сохранить диск")                                             \
  /* saving changed disks */                                                                     \
  QV_MSG(msgSaveChangesInDisk, "Save changes in disk", "Сохранить произведенные на диске")       \
  QV_MSG(msgChangesToFile, "to file", "изменения в файл")                                        \
  QV_MSG(msgToFile, "to file", "в файл")                                                         \
  QV_MSG(msgSaveChanges, "Save Changes", "Сохранение изменений")                                 \
  QV_MSG(msgCannotSaveChangesOfDisk, "Cann't save changes of disk",                              \
         "Не удаётся сохранить изменения диска")                                                 \
  QV_MSG(msgImageFileInUse, "Maybe disk image file used in other application!",                  \
         "Возможно, файл образа диска занят другой программой!")                                 \
  /* port driver */                                                                              \
  QV_MSG(msgInstallDriverQuestion,                                                               \
         "Are your sure you want to install driver for direct work with hardware speaker ports?", \
         "Вы уверены, что хотите установить драйвер для прямой работы с портами динамика?")      \
  QV_MSG(msgDriverInstalledActivated, "Driver succesfully installed and activated!",             \
         "Драйвер успешно установлен и включён!")                                                \
  QV_MSG(msgDriverInstalledNotActivated, "Driver succesfully installed, but cann't be activated!", \
         "Драйвер успешно установлен, но не может быть включён!")                                \
  QV_MSG(msgDriverNoAdminRights,                                                                 \
         "Cann't install driver!  You havn't rights of system administrator on your computer!",  \
         "Не удаётся установить драйвер!  У вас нет прав администратора на этом компьютере!")    \
  QV_MSG(msgDriverFileNotFound, "Cann't install driver! File userport.sys not found!",           \
         "Не удаётся установить драйвер! Файл userport.sys не найден!")                          \
  QV_MSG(msgDriverWrongForOS, "Cann't install driver! Maybe it wrong for your operation system...", \
         "Не удаётся установить драйвер! Возможно, он не подходит для вашей операционной системы...") \
  QV_MSG(msgUninstallDriverQuestion,                                                             \
         "Are your sure you want to uninstall hardware speaker driver (UserPort.sys)?",          \
         "Вы уверены, что хотите удалить драйвер динамика (UserPort.sys)?")                      \
  QV_MSG(msgDriverUninstalled, "Driver succesfully uninstalled!", "Драйвер успешно удалён!")     \
  QV_MSG(msgDriverUninstallError,                                                                \
         "Error while uninstalling hardware speaker driver! Maybe you haven't administrative rights on your system.", \
         "Ошибка при удалении драйвера динамика! Возможно, у вас нет прав администратора.")      \
  /* state commands */                                                                           \
  QV_MSG(msgSaveStateQuestion, "Save current state and remove previously saved?",                \
         "Сохранить текущее состояние вместо сохранённого ранее?")                               \
  QV_MSG(msgSaveCaption, "SAVE", "СОХРАНЕНИЕ")                                                   \
  QV_MSG(msgLoadStateQuestion, "Load state from file?", "Загрузить состояние из файла?")         \
  QV_MSG(msgLoadCaption, "LOAD", "ЗАГРУЗКА")                                                     \
  /* other */                                                                                    \
  QV_MSG(msgInformationOnDisk, "Information on disk", "Информация о диске")                      \
  QV_MSG(msgPaused, "Paused", "Пауза")                                                           \
  QV_MSG(msgQuestion, "Question", "Вопрос")

// QV_MSG_LIST stays defined after this header because Texts.cpp expands it again. Its lines are
// joined by backslashes, so only block comments work inside it; a line comment would swallow every
// entry after it. Entries with the same English text cannot simply be merged, since the Russian
// may differ: msgChangesToFile and msgToFile are both "to file", but in Russian the first is
// "изменения в файл" and the second only "в файл".
#define QV_MSG_DECLARE(name, en, ru) extern std::string name;
// Gives one declaration per entry, such as extern std::string msgRAM, in the global namespace. A
// caption composed from these strings is a snapshot: it keeps the old language after a switch
// until it is composed again, and a c_str() pointer held across a switch may no longer be valid.
// Spacing belongs to the entry, so joining code must check each fragment: msgDiskAlreadyInDrive
// and msgFilesFrom end in a space, while msgDrive does not.
QV_MSG_LIST(QV_MSG_DECLARE)
#undef QV_MSG_DECLARE

namespace texts {

// Filled by position from a list entry: msgRAM gives the name "msgRAM", the address of msgRAM,
// then "RAM" and "ОЗУ". The two text fields have the same type, so reordering them here without
// changing QV_MSG_ENTRY in Texts.cpp would still compile and would exchange the languages.
struct tMsgEntry {
  // Made by the preprocessor from the variable's identifier, so renaming a variable in the list
  // changes this string as well.
  const char* Name;
  // Points to the global string and does not own it. The table is const, but that does not extend
  // to the string behind the pointer, which is how Assign and ClearTexts can write through const
  // entries.
  std::string* Variable;
  // The same literal is the variable's initial value, so before the first switch the string and
  // this field agree.
  const char* English;
  const char* Russian;
};
// Every msg variable with both of its texts, in declaration order.
const tMsgEntry* MsgTable();
// The table has no end mark, so this count is the only bound for a loop over MsgTable(). It is
// computed in Texts.cpp, where the array's size is known, and follows the list: one more QV_MSG
// entry raises it by one.
size_t MsgCount();

// Language of the texts assigned last (true before any assignment, matching the default setting).
bool EnglishActive();

// Windows register a routine that re-applies their fixed captions; the language routines call
// them all after the msg variables are assigned. The returned id unregisters.
int AddLanguageListener(std::function<void()> Apply);
// An unknown or already removed id is ignored. A window whose routine refers to the window itself
// must unregister before it is destroyed, because the stored function would otherwise be called on
// the dead object at the next language switch.
void RemoveLanguageListener(int Id);

// The fixed captions of the windows that the language routines assign.
struct tWindowTexts {
  // The version number is part of the text in both language tables, so a new version means editing
  // two strings.
  const char* AboutVersion;
  const char* AboutAuthor;
  const char* AboutCountry;
  // Reads "README" in both languages, so a switch leaves this caption unchanged.
  const char* ReadmeCaption;
  const char* DiskManagerCaption;
  const char* WhatsNewCaption;
};
// The parameter picks the table, whatever language is active; pass EnglishActive() to follow the
// current one. The reference is to a constant that lives as long as the program, so it need not be
// copied or freed, but one kept across a switch still shows the old language and has to be fetched
// again. ClearTexts does not affect these captions.
const tWindowTexts& WindowTexts(bool English);

// The disk manager's buttons: caption (nullptr keeps the caption of the window's own resource)
// and hint (nullptr: none assigned in that language).
struct tButtonTexts {
  // A plain string key such as "btnLoadDisk"; the row holds no link to an actual control, so
  // whoever applies the table has to match names to buttons.
  const char* Name;
  // Test for nullptr before making a std::string from it, since building one from a null pointer
  // is undefined. The btnOk row has null here and in RussianCaption, so that button keeps its own
  // caption in both languages.
  const char* EnglishCaption;
  // Hints exist in English only: there is no Russian counterpart among the fields. The rows are
  // filled by position and all four fields are C strings, so a misplaced value would compile and
  // land in the wrong column.
  const char* EnglishHint;
  // For btnLoadDisk this is "Загрузить" against the English "Open Disk"; the captions are chosen
  // per language and are not word-for-word translations.
  const char* RussianCaption;
};
// Returns the first row of a constant array that lives for the whole program. Both languages share
// a row, so unlike WindowTexts there is no language parameter: the caller chooses the caption
// field itself.
const tButtonTexts* DiskManagerButtons();
// No null row closes the table, so loops must stop at this count. With the ten rows defined now,
// valid indexes run from 0 to 9.
size_t DiskManagerButtonCount();

// Cleared at program end, as the texts are empty before the first assignment.
void ClearTexts();

}  // namespace texts

// Returns only after every listener has run, so window captions applied by listeners are up to
// date when the caller goes on. Nothing here takes a lock, so a switch must not overlap with
// another thread reading the msg strings.
void SetEnglishTexts();
// Takes the same path as SetEnglishTexts with the other column of the table. Afterwards
// EnglishActive() returns false, and msgQuestion, the default caption of AskYesNo, is "Вопрос".
void SetRussianTexts();

// The Yes/No question of the shell: an empty caption becomes msgQuestion; true only on Yes.
bool AskYesNo(const std::string& Text, const std::string& Caption = std::string());
