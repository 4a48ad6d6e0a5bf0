/*
 * Holds the window's menu as one flat constant table and answers lookups on it. A row names its
 * parent by string, with nullptr for a top-level menu, and carries a numeric tag, Russian and
 * English captions, the starting visibility and check state, an optional shortcut and a handler
 * code. Short macros write most of the rows and are undefined right after the table. Readers walk
 * the rows with Items and ItemCount or fetch one by name with Find. Two further lists name the
 * processor and the machine rows and have to be kept in step with the table by hand.
 */
#include "shell/MenuTable.h"

#include <cstring>

namespace menu {

namespace {

// Shorthands: I item, C checkable item, S submenu, P separator.
#define I(parent, name, tag, ru, en, vis, h) {parent, name, kItem, tag, ru, en, vis, false, false, nullptr, h}
// The two booleans after vis tell whether the row can be checked and whether it starts checked;
// the null after them is the shortcut. Rows with a shortcut are therefore written out in full, as
// mnuSaveState with F11 and mnuLoadState with F12. The AutoSelect rows start checked, while the
// values beside them start unchecked. The macros are defined after the includes because a header
// read later would have its own uses of such names rewritten.
#define C(parent, name, tag, ru, en, vis, checked, h) {parent, name, kItem, tag, ru, en, vis, true, checked, nullptr, h}
// A submenu row carries hNone, and other rows attach to it by giving its name as their parent.
// With nullptr as its own parent it is a top-level menu, as mnuVideo is. The English caption may
// be null here and in item rows, as for mnuRAMSize, so code that shows captions must test it
// before using it as a string.
#define S(parent, name, tag, ru, en, vis) {parent, name, kSubmenu, tag, ru, en, vis, false, false, nullptr, hNone}
// The same as S but checkable and initially unchecked, for mnuEMM, whose own row can carry a check
// while its children list the sizes.
#define SC(parent, name, tag, ru, en, vis) {parent, name, kSubmenu, tag, ru, en, vis, true, false, nullptr, hNone}
// A separator has an empty caption and no handler, yet it has a name of its own, so Find returns
// it like any other row.
#define P(parent, name) {parent, name, kSeparator, 0, "", nullptr, true, false, false, nullptr, hNone}

// Expands to eight rows: the drive's submenu, six items and a separator. L must be a string
// literal, because names and captions are built by joining adjacent literals: DRIVE("B", 1) yields
// mnuFloppyB, mnuFloppyBLoad and the caption Drive B. The rows share one tag, the drive number
// from 0 for A to 3 for D, and the six items share hDrive. Tag and handler thus give the drive but
// not the command; that is told by the name, so a suffix such as Load cannot be changed freely.
// The last row has no comma, since the table supplies it.
#define DRIVE(L, tag)                                                                               \
  S("mnuFloppyMenu", "mnuFloppy" L, tag, "Дисковод " L, "Drive " L, true),                          \
  I("mnuFloppy" L, "mnuFloppy" L "Load", tag, "Загрузить из файла", "Load From File", true, hDrive), \
  I("mnuFloppy" L, "mnuFloppy" L "Save", tag, "Сохранить в файл", "Save To File", true, hDrive),     \
  I("mnuFloppy" L, "mnuFloppy" L "Unload", tag, "Выгрузить", "Unload", true, hDrive),               \
  P("mnuFloppy" L, "mnuFloppy" L "Separator"),                                                      \
  I("mnuFloppy" L, "mnuFloppy" L "Info", tag, "Информация о диске", "Disk Info", false, hDrive),    \
  I("mnuFloppy" L, "mnuFloppy" L "Files", tag, "Менеджер диска", "Drive Manager", true, hDrive),    \
  C("mnuFloppy" L, "mnuFloppy" L "Close", tag, "Защёлка", "Latch", true, false, hDrive)

// The # operator turns the bare number into text, so SPEED(150) gives the name mnuCPUOverlock150,
// the caption 150% and the tag 150. The argument must be a plain number, as an expression would
// end up spelled out in the name. Tag 0 under hSpeed already belongs to mnuAutoEmu, so SPEED(0)
// would clash with it.
#define SPEED(pct) C("mnuCPUOverlocking", "mnuCPUOverlock" #pct, pct, #pct "%", nullptr, true, false, hSpeed)

// A tag has meaning only together with its handler: 1 is mnuKorvet11 under hMachine, mnuCPUZ80
// under hCPU and one megabyte under hRAM. Even that pair is not always unique: mnuCGA,
// mnuVIDComposite and mnuVIDTandy share hVideo and tag 1, so they must be told apart by name. A
// parent row stands before its children, which lets one forward pass build the menus; keep that
// order when adding rows. Rows with vis false stay in the table and are found like the others.
const tItemDef Table[] = {
    // Emulation
    S(nullptr, "mnuEmulationMenu", 0, "Эмуляция", "Emulation", true),
    I("mnuEmulationMenu", "mnuStart", 0, "Пуск", nullptr, true, hStart),
    I("mnuEmulationMenu", "mnuStop", 0, "Стоп", "Stop", true, hStop),
    C("mnuEmulationMenu", "mnuPause", 0, "Пауза", "Pause", true, false, hPause),
    C("mnuEmulationMenu", "mnuDebugWindow", 0, "Отладчик", "Debugger", false, false, hDebugWindow),
    P("mnuEmulationMenu", "mnuEmulationSeparator1"),
    C("mnuEmulationMenu", "mnuSyncEmu", 0, "Синхронизация", "Synchronization", true, true, hSyncEmu),
    P("mnuEmulationMenu", "mnuEmulationSeparator2"),
    {"mnuEmulationMenu", "mnuSaveState", kItem, 0, "Сохранить состояние", "Save State", true, false, false, "F11", hSaveState},
    {"mnuEmulationMenu", "mnuLoadState", kItem, 0, "Загрузить состояние", "Load State", true, false, false, "F12", hLoadState},
    P("mnuEmulationMenu", "mnuEmulationSeparator3"),
    I("mnuEmulationMenu", "mnuExit", 0, "Выход", "Exit", true, hExit),

    // Computer
    S(nullptr, "mnuComputer", 0, "Компьютер", "Computer", true),
    C("mnuComputer", "mnuPCXT", 5, "PC/XT-совместимый (8086)              (80%)", "PC/XT-clone (8086)              (80%)", true, false, hMachine),
    C("mnuComputer", "mnuPCAT", 6, "PC/AT-совместимый (80286)            (50%)", "PC/AT-clone (80286)            (50%)", true, false, hMachine),
    C("mnuComputer", "mnuPC386", 8, "PC/386-совместимый (80386)          (30%)", "PC/386-clone (80386)          (30%)", true, false, hMachine),
    C("mnuComputer", "mnuPC486", 9, "PC/486-совместимый (80486)          (20%)", "PC/486-clone (80486)          (20%)", true, false, hMachine),
    C("mnuComputer", "mnuPC586", 10, "PC/586-совместимый (P5/86)           (5%)", "PC/586-clone (P5/86)           (5%)", true, false, hMachine),
    C("mnuComputer", "mnuPoisk1", 7, "Настоящий PC (внешний BIOS)       (30%)", "Real PC (external BIOS)       (30%)", false, false, hMachine),
    P("mnuComputer", "mnuComputerSeparator1"),
    C("mnuComputer", "mnuKorvet20", 0, "Корвет 2.0 +Бейсик (8080)       (90%)", "Korvet 2.0 +BAS (8080)       (90%)", true, false, hMachine),
    C("mnuComputer", "mnuKorvet11", 1, "Корвет 1.1 +Бейсик (8080)       (90%)", "Korvet 1.1 +BAS (8080)       (90%)", true, false, hMachine),
    C("mnuComputer", "mnuKontur20", 2, "Контур 2.0 (8080)                 (90%)", "Kontur 2.0 (8080)                 (90%)", true, false, hMachine),
    C("mnuComputer", "mnuSpectrum48K", 4, "Спектрум 48K +Бейсик (Z80)      (1%)", "Spectrum 48K +BAS (Z80)      (1%)", false, false, hMachine),
    C("mnuComputer", "mnuMSX1", 3, "MSX 1 +Бейсик (Z80)                  (1%)", "MSX 1 +BAS (Z80)                  (1%)", false, false, hMachine),
    P("mnuComputer", "mnuComputerSeparator2"),
    C("mnuComputer", "mnuCPUZ80", 1, "CPU Z80", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPUI8080", 0, "CPU i8080", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPU_i86", 16, "CPU i8086 / No FPU", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPU_i286", 18, "CPU i286 / FPU 287XL", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPU_i386", 19, "CPU i386 / FPU 387", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPU_i486", 20, "CPU i486 / FPU 487", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPU_iP5", 21, "CPU P5/86 / FPU 587", nullptr, true, false, hCPU),
    C("mnuComputer", "mnuCPUI86", 2, "xCPU i8086", nullptr, false, false, hCPU),
    C("mnuComputer", "mnuCPUI286", 3, "xCPU i286 (RM) / FPU 287XL (Old)", nullptr, false, false, hCPU),
    C("mnuComputer", "mnuCPUI386", 4, "xCPU i386 (RM) / FPU 387 (Old)", nullptr, false, false, hCPU),
    P("mnuComputer", "mnuComputerSeparator3"),
    S("mnuComputer", "mnuRAMSize", 0, "Объём памяти", nullptr, true),
    C("mnuRAMSize", "mnuRAMSize1", 1, "1 Мб", "1 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize2", 2, "2 Мб", "2 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize4", 4, "4 Мб", "4 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize8", 8, "8 Мб", "8 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize16", 16, "16 Мб", "16 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize32", 32, "32 Мб", "32 Mb", true, false, hRAM),
    C("mnuRAMSize", "mnuRAMSize64", 64, "64 Мб", "64 Mb", true, false, hRAM),
    P("mnuRAMSize", "mnuRAMSizeSeparator"),
    C("mnuRAMSize", "mnuRAMSizeAuto", 0, "Автовыбор", "AutoSelect", true, true, hToggle),
    SC("mnuComputer", "mnuEMM", 0, "Expanded Memory (EMS)", nullptr, true),
    C("mnuEMM", "mnuEMM0", 0, "(нет)", "(none)", true, false, hEMM),
    C("mnuEMM", "mnuEMM1", 1, "1 Мб", "1 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM2", 2, "2 Мб", "2 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM3", 3, "3 Мб", "3 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM4", 4, "4 Мб", "4 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM5", 5, "5 Мб", "5 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM6", 6, "6 Мб", "6 Mb", true, false, hEMM),
    C("mnuEMM", "mnuEMM7", 7, "7 Мб", "7 Mb", true, false, hEMM),
    C("mnuComputer", "mnuMouseSupport", 0, "Эмуляция мыши", "Mouse Emulation", true, false, hMouseSupport),
    C("mnuComputer", "mnuCaptureMouse", 0, "Захват мыши (по двойному щелчку)", "Mouse Capture (on DblClick)", true, false, hToggle),
    P("mnuComputer", "mnuRecompileSeparator"),
    C("mnuComputer", "mnuRecompileBlocks", 0, "Блочная перекомпиляция (быстро!)", "Block-Mode Recompilation (fast!)", true, true, hToggle),
    S("mnuComputer", "mnuCacheSize", 0, "Кэш перекомпиляции", nullptr, true),
    C("mnuCacheSize", "mnuCacheSize0", 0, "64 Кб = 8 Мб", "64 Kb = 8 Mb", true, false, hCache),
    C("mnuCacheSize", "mnuCacheSize1", 1, "128 Кб = 16 Мб", "128 Kb = 16 Mb", true, false, hCache),
    C("mnuCacheSize", "mnuCacheSize2", 2, "256 Кб = 32 Мб", "256 Kb = 32 Mb", true, false, hCache),
    C("mnuCacheSize", "mnuCacheSize3", 3, "512 Кб = 50 Мб", "512 Kb = 50 Mb", true, false, hCache),
    C("mnuCacheSize", "mnuCacheSize4", 4, "1024 Кб = 64 Мб", "1024 Kb = 64 Mb", true, false, hCache),
    P("mnuCacheSize", "mnuCacheSizeSeparator"),
    C("mnuCacheSize", "mnuAutoCacheSize", 0, "Автовыбор", "AutoSelect", true, true, hToggle),
    P("mnuComputer", "mnuComputerSeparator4"),
    S("mnuComputer", "mnuEmuSyncFreq", 0, "Частота синхронизации", nullptr, true),
    C("mnuEmuSyncFreq", "mnuEmuSyncFreq0", 0, "2450 Гц (самая быстрая эмуляция)", "2450 Hz (fastest emulation)", true, false, hSync),
    C("mnuEmuSyncFreq", "mnuEmuSyncFreq1", 1, "7350 Гц (быстрая эмуляция)", "7350 Hz (fast emulation)", true, false, hSync),
    C("mnuEmuSyncFreq", "mnuEmuSyncFreq2", 2, "14700 Гц (обычная эмуляция)*", "14700 Hz (normal emulation)*", true, false, hSync),
    C("mnuEmuSyncFreq", "mnuEmuSyncFreq3", 3, "22050 Гц (медленная эмуляция)", "22050 Hz (slow emulation)", true, false, hSync),
    C("mnuEmuSyncFreq", "mnuEmuSyncFreq4", 4, "44100 Гц (самая медленная эмуляция)", "44100 Hz (slowest emulation)", true, false, hSync),
    P("mnuEmuSyncFreq", "mnuEmuSyncFreqSeparator"),
    C("mnuEmuSyncFreq", "mnuAutoSyncFreq", 0, "Автовыбор", "AutoSelect", true, true, hToggle),
    S("mnuComputer", "mnuCPUOverlocking", 0, "Скорость процессора", nullptr, true),
    C("mnuCPUOverlocking", "mnuAutoEmu", 0, "Авто*", "Auto*", true, false, hSpeed),
    SPEED(25), SPEED(50), SPEED(75), SPEED(100), SPEED(125), SPEED(150), SPEED(200), SPEED(250),
    SPEED(300), SPEED(350), SPEED(400), SPEED(450), SPEED(500), SPEED(600), SPEED(700), SPEED(800),
    SPEED(900), SPEED(1000),
    P("mnuCPUOverlocking", "mnuCPUOverlockingSeparator"),
    C("mnuCPUOverlocking", "mnuAutoSelectCPUFreq", 0, "Автовыбор", "AutoSelect", true, true, hToggle),
    C("mnuComputer", "mnuExternalBIOS", 0, "Внешний BIOS", nullptr, false, false, hExternalBIOS),

    // Drives
    S(nullptr, "mnuFloppyMenu", 0, "Дисководы", "Drives", true),
    DRIVE("A", 0),
    DRIVE("B", 1),
    P("mnuFloppyMenu", "mnuFloppySeparator"),
    DRIVE("C", 2),
    DRIVE("D", 3),

    // Keyboard
    S(nullptr, "mnuKeyboardMenu", 0, "Клавиатура", "Keyboard", true),
    C("mnuKeyboardMenu", "mnuKeyDownWithDig5", 0, "Комбинированная клавиша «вниз»*", "Combined Down Key*", true, false, hKeyDownEx),
    C("mnuKeyboardMenu", "mnuXTKeyboard", 0, "XT-клавиатура (83 клавиши)", "XT-keyboard (83 keys)", true, true, hNone),
    C("mnuKeyboardMenu", "mnuHideKeyboard", 0, "Скрывать в полноэкранном режиме", "Hide in fullscreen mode", false, false, hHideKeyboard),

    // Video
    S(nullptr, "mnuVideo", 0, "Видео", "Video", true),
    C("mnuVideo", "mnuGZUPage4", 4, "ГЗУ 4*48Кб=192Кб", "VideoRAM 4*48Kb=192Kb", true, false, hGZU),
    C("mnuVideo", "mnuGZUPage1", 1, "ГЗУ 1*48Кб=48Кб", "VideoRAM 1*48Kb=48Kb", true, false, hGZU),
    C("mnuVideo", "mnuCGA", 1, "CGA (Color Graphic Adapter)", nullptr, true, false, hVideo),
    C("mnuVideo", "mnuVIDComposite", 1, "+ Composite 160x200x16", nullptr, true, false, hVideo),
    C("mnuVideo", "mnuVIDTandy", 1, "+ режимы Tandy / PCjr x16", "+ Tandy / PCjr modes x16", true, false, hVideo),
    C("mnuVideo", "mnuEGA", 2, "EGA (Enchanced Graphic Adapter)", nullptr, false, false, hVideo),
    C("mnuVideo", "mnuVGA", 3, "EGA/VGA (Video Graphics Array)", nullptr, true, false, hVideo),
    C("mnuVideo", "mnuVGAEx", 4, "VGA (Video Graphics Array)", nullptr, false, false, hVideo),
    P("mnuVideo", "mnuVideoSeparator"),
    C("mnuVideo", "mnuHalftoneScreen", 0, "Оттенки серого", "Halftone Colors", true, false, hHalftone),
    C("mnuVideo", "mnuOpenGLRender", 0, "Вывод через OpenGL (быстро!)", "OpenGL-rendering (fast!)", true, false, hOpenGL),

    // Sound
    S(nullptr, "mnuSoundMenu", 0, "Звук", "Sound", true),
    C("mnuSoundMenu", "mnuSoundNone", 0, "Выключен", "Disabled", true, false, hSoundNone),
    C("mnuSoundMenu", "mnuSoundSpeaker", 0, "PC Speaker", nullptr, true, false, hSoundSpeaker),
    C("mnuSoundMenu", "mnuSoundWave", 0, "Wave Out", nullptr, true, false, hSoundWave),
    P("mnuSoundMenu", "mnuSoundSeparator"),
    I("mnuSoundMenu", "mnuUninstallSpeakerDriver", 0, "Удалить драйвер PC Speaker", "Uninstall PC Speaker Driver", true, hUninstallDriver),

    // Settings
    S(nullptr, "mnuSettings", 0, "Настройки", "Settings", true),
    C("mnuSettings", "mnuEnglish", 0, "Английский (English)", "English", true, false, hEnglish),
    C("mnuSettings", "mnuRussian", 0, "Русский (Russian)", "Russian", true, false, hRussian),

    // Help
    S(nullptr, "mnuHelpMenu", 0, "Помощь", "Help", true),
    I("mnuHelpMenu", "mnuWhatsNew", 0, "Что нового ?", "What's New ?", true, hWhatsNew),
    P("mnuHelpMenu", "mnuHelpSeparator1"),
    I("mnuHelpMenu", "mnuReadme", 0, "!!!README!!!", nullptr, true, hReadme),
    P("mnuHelpMenu", "mnuHelpSeparator2"),
    I("mnuHelpMenu", "mnuAboutProgram", 0, "О программе...", "About...", true, hAbout),
};

#undef I
#undef C
#undef S
#undef SC
#undef P
#undef DRIVE
#undef SPEED

}  // namespace

// The rows have no end marker, so a walk must stop at ItemCount. The array is static and constant,
// so pointers into it stay valid for the whole run.
const tItemDef* Items() { return Table; }
// Computed from the array itself, so an added row is counted without further change. The same
// division on the pointer from Items would be wrong, because it would use the size of a pointer.
size_t ItemCount() { return sizeof(Table) / sizeof(Table[0]); }

// Scans from the top and compares names exactly, case included: mnuCPUI86 and mnuCPU_i86 are
// different rows. The first match wins, so a second row with the same name could not be reached
// here. Name must not be null, because strcmp reads it.
const tItemDef* Find(const char* Name) {
  // The loop variable is a reference, so the returned address is that of the row in the table; the
  // address of a copy would dangle after the return.
  for (const tItemDef& d : Table)
    if (std::strcmp(d.Name, Name) == 0) return &d;
  // An unknown name gives null, which the caller has to test for before reading the row.
  return nullptr;
}

// Names the rows whose handler is hCPU, in table order. A position in this list is not the tag:
// mnuCPUZ80 is at 0 with tag 1 and mnuCPUI8080 at 1 with tag 0, so the tag has to be read from the
// row that Find returns.
const std::vector<const char*>& ProcessorItems() {
  // Built on the first call and shared afterwards, which keeps the returned reference valid.
  // Compare the entries by content, since equal text elsewhere need not have the same address. A
  // misspelt name still compiles and shows up only as a null from Find.
  static const std::vector<const char*> N = {"mnuCPUZ80", "mnuCPUI8080", "mnuCPU_i86", "mnuCPU_i286",
                                             "mnuCPU_i386", "mnuCPU_i486", "mnuCPU_iP5", "mnuCPUI86",
                                             "mnuCPUI286", "mnuCPUI386"};
  return N;
}

// Names the rows whose handler is hMachine, again by position and not by tag: mnuPCXT is at 0 with
// tag 5, mnuKorvet20 at 6 with tag 0. A machine added to the table has to be added here too, or
// code that walks this list passes it over.
const std::vector<const char*>& MachineItems() {
  // mnuPoisk1, mnuSpectrum48K and mnuMSX1 are listed although their rows start hidden, so a walker
  // must not take a listed machine for a visible one.
  static const std::vector<const char*> N = {"mnuPCXT", "mnuPCAT", "mnuPC386", "mnuPC486", "mnuPC586", "mnuPoisk1",
                                             "mnuKorvet20", "mnuKorvet11", "mnuKontur20", "mnuSpectrum48K", "mnuMSX1"};
  return N;
}

}  // namespace menu
