#pragma once
// The program's settings object and the globals several subsystems share.
#include <cstdint>
#include <string>

// Folder of the program's files (settings, state files, ROMS) with a trailing '/'.
// It is the executable's folder, or $XDG_DATA_HOME/quorvane/ when that folder is not writable.
extern std::string ProgramFolder;
// Base name of the program file without extension ("quorvane"); the settings and state
// files are named after it.
extern std::string ProgramName;
// Slices per 1/50 s frame.
extern uint16_t SyncPerFrame;

// Works out ProgramFolder from the executable's place (and the XDG fallback).
void InitProgramFolder();

// Size of the file, or -1 when it does not exist or cannot be opened.
int64_t GetFileSizeByName(const std::string& FileName);

// Slices per frame for a synchronisation frequency index 0-4.
uint16_t SyncPerFrameFor(uint8_t SyncFreq);

class tFlags {
public:
  std::string OpenDiskFolder;
  std::string FilesFolder;
  std::string DiskImage[4];
  bool DriveClosed[4] = {false, false, false, false};
  bool KeyDownEx = false;
  bool ShowFullscreenKeyboard = false;
  int8_t SoundDevice = 2;
  uint8_t ROMIndex = 9;
  uint8_t GZUPagesCount = 4;
  uint8_t CPUKind = 20;
  bool HalftoneScreen = false;
  bool OpenGLRender = false;
  int32_t Overclocking = 0;
  int32_t VideoKind = 3;
  int32_t VideoKindFlags = 7;
  uint8_t EMMSize = 3;
  uint8_t RAMSize = 16;
  bool HMASupport = true;
  bool MouseSupport = false;
  bool MouseCapture = false;
  bool EnglishLang = true;
  uint8_t SyncFreq = 1;
  uint8_t CacheSize = 3;
  bool ExternalBIOS = false;
  bool RecompileBlocks = true;
  bool AutoSyncFreq = true;
  bool AutoCacheSize = true;
  bool AutoSelectCPUFreq = true;
  bool AutoRAMSize = true;

  // ProgramFolder + ProgramName + ".ini".
  static std::string IniFileName();

  void LoadFromIni();
  void LoadFromIni(const std::string& FileName);
  // False when the file could not be written; the old file is then left as it was
  // and the reason goes to standard error.
  bool SaveToIni();
  bool SaveToIni(const std::string& FileName);
};

extern tFlags* Flags;
