#pragma once
// The main menu as data: every item with its parent, Tag, captions (the resource caption, which
// is the Russian one where the language routines assign an English one), initial visibility,
// check mark, shortcut and the handler of its group.
#include <cstddef>
#include <vector>

namespace menu {

enum tKind { kItem, kSubmenu, kSeparator };

enum tHandler {
  hNone, hStart, hStop, hPause, hDebugWindow, hSyncEmu, hSaveState, hLoadState, hExit,
  hMachine, hCPU, hRAM, hEMM, hMouseSupport, hToggle, hCache, hSync, hSpeed, hExternalBIOS,
  hDrive, hKeyDownEx, hHideKeyboard, hGZU, hVideo, hHalftone, hOpenGL, hSoundNone,
  hSoundSpeaker, hSoundWave, hUninstallDriver, hEnglish, hRussian, hWhatsNew, hReadme, hAbout,
};

struct tItemDef {
  const char* Parent;    // nullptr: a menu of the menu bar
  const char* Name;
  tKind Kind;
  int Tag;
  const char* Resource;  // caption of the form resource (UTF-8)
  const char* English;   // caption the English routine assigns; nullptr: not assigned
  bool Visible;
  bool Checkable;
  bool Checked;
  const char* Shortcut;
  tHandler Handler;
};

const tItemDef* Items();
size_t ItemCount();
const tItemDef* Find(const char* Name);

// Names of the processor and machine items (the groups UpdateControls walks).
const std::vector<const char*>& ProcessorItems();
const std::vector<const char*>& MachineItems();

}  // namespace menu
