/*
 * Works out where the program keeps its files and moves the settings between tFlags and an ini
 * file there. A static object runs InitProgramFolder before main, and IniFileName builds on the
 * folder and name it finds. LoadFromIni gives every member a value, using a default for a missing
 * key and correcting several numbers that are out of range. SaveToIni writes the members under the
 * same section and key names, so a setting added to one has to be added to the other with the same
 * spelling.
 */
#include "machine/Common.h"

#include <cstdio>
#include <cstdlib>

#include "host/Files.h"
#include "host/IniFile.h"

std::string ProgramFolder;
std::string ProgramName = "quorvane";
uint16_t SyncPerFrame = 882;
tFlags* Flags = nullptr;

namespace {

// The unit sets the folder before anything reads it, as the settings need it first.
struct tProgramFolderInit {
  // This object must stay below ProgramFolder and ProgramName: statics of one file are built from
  // top to bottom, and InitProgramFolder assigns to both strings.
  tProgramFolderInit() { InitProgramFolder(); }
} ProgramFolderInit;

}  // namespace

void InitProgramFolder() {
  std::string exe = host::ExecutableFile();
  std::string folder = host::ExtractFilePath(exe);
  // When the executable's path is unknown, the built-in name stays in use.
  if (!exe.empty()) ProgramName = host::ChangeFileExt(host::ExtractFileName(exe), "");
  if (folder.empty() || !host::IsFolderWritable(folder)) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute XDG_DATA_HOME counts; an unset, empty or relative one falls through to
    // HOME, giving $HOME/.local/share/quorvane/.
    if (xdg && *xdg == '/') base = xdg;
    else if (const char* home = std::getenv("HOME")) base = std::string(home) + "/.local/share";
    if (!base.empty()) {
      std::string alt = base + "/quorvane/";
      // If the fallback folder cannot be made, the executable's folder stays in use even though it
      // is not writable.
      if (host::MakeFolders(alt)) folder = alt;
    }
  }
  // Callers append file names directly, so the slash is needed. An empty folder stays empty, as a
  // lone slash would turn relative names into paths at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  ProgramFolder = folder;
}

int64_t GetFileSizeByName(const std::string& FileName) { return host::FileSizeByName(FileName); }

uint16_t SyncPerFrameFor(uint8_t SyncFreq) {
  static const uint16_t Slices[5] = {49, 147, 294, 441, 882};
  // An index outside the table gives 294 slices. At 50 frames a second the entries run from 2450
  // to 44100 slices a second.
  return SyncFreq < 5 ? Slices[SyncFreq] : Slices[2];
}

std::string tFlags::IniFileName() { return ProgramFolder + ProgramName + ".ini"; }

void tFlags::LoadFromIni() { LoadFromIni(IniFileName()); }

void tFlags::LoadFromIni(const std::string& FileName) {
  host::tIniFile ini;
  ini.Load(FileName);  // a missing file gives every default

  OpenDiskFolder = ini.ReadString("Settings", "OpenDiskFolder", ProgramFolder);
  // The files folder persists under one key; older files only had the key it was saved under.
  FilesFolder = ini.ReadString("Settings", "OpenFilesFolder",
                               ini.ReadString("Settings", "SaveFilesFolder", ProgramFolder));
  for (int d = 0; d < 4; d++) {
    std::string n = std::to_string(d);
    DiskImage[d] = ini.ReadString("Floppy", "DiskImage[" + n + "]", "");
    // An image that has since been moved or deleted leaves the drive empty. The next line then
    // keeps that drive open whatever its DriveClosed key says.
    if (!DiskImage[d].empty() && !host::FileExists(DiskImage[d])) DiskImage[d].clear();
    DriveClosed[d] = !DiskImage[d].empty() && ini.ReadBool("Floppy", "DriveClosed[" + n + "]", false);
  }
  KeyDownEx = ini.ReadBool("Keyboard", "KeyDownEx", false);
  ShowFullscreenKeyboard = ini.ReadBool("Keyboard", "ShowFullscreenKeyboard", false);
  SoundDevice = int8_t(ini.ReadInteger("Sound", "Device", 2));

  ROMIndex = uint8_t(ini.ReadInteger("Computer", "ROMIndex", 9));
  // The cast to a byte comes before this check, so 300 arrives here as 44 and becomes 9.
  switch (ROMIndex) {
    case 0: case 1: case 2: case 5: case 6: case 8: case 9: case 10: break;
    default: ROMIndex = 9;
  }
  GZUPagesCount = uint8_t(ini.ReadInteger("Computer", "GZUPagesCount", 4));
  if (GZUPagesCount != 1 && GZUPagesCount != 4) GZUPagesCount = 4;
  CPUKind = uint8_t(ini.ReadInteger("Computer", "CPUKind", 20));
  // The interpreting x86 kinds 2, 3 and 4 are not accepted from the file; like unknown numbers
  // they turn into 20, the translating 486.
  switch (CPUKind) {
    case 0: case 1: case 16: case 18: case 19: case 20: case 21: break;
    default: CPUKind = 20;
  }
  HalftoneScreen = ini.ReadBool("Video", "HalftoneScreen", false);
  OpenGLRender = ini.ReadBool("Video", "OpenGLRender", false);
  Overclocking = ini.ReadInteger("CPU", "Overclocking", 0);
  VideoKind = ini.ReadInteger("Computer", "VideoKind", 3);
  VideoKindFlags = ini.ReadInteger("Computer", "VideoKindFlags", 7);
  EMMSize = uint8_t(ini.ReadInteger("Computer", "EMMSize", 3));
  // The member is unsigned, so one upper limit is enough: -1 in the file becomes 255 and ends up
  // as 7. RAMSize and CacheSize below are limited the same way.
  if (EMMSize > 7) EMMSize = 7;
  RAMSize = uint8_t(ini.ReadInteger("Computer", "RAMSize", 16));
  if (RAMSize > 64) RAMSize = 64;
  HMASupport = ini.ReadBool("Computer", "HMASupport", true);
  MouseSupport = ini.ReadBool("Computer", "MouseSupport", false);
  MouseCapture = ini.ReadBool("Computer", "MouseCapture", false);
  EnglishLang = ini.ReadBool("Computer", "EnglishLang", true);
  // Not limited here; SyncPerFrameFor copes with an index above 4.
  SyncFreq = uint8_t(ini.ReadInteger("Computer", "SyncFreq", 1));
  CacheSize = uint8_t(ini.ReadInteger("Computer", "CacheSize", 3));
  if (CacheSize > 4) CacheSize = 4;
  RecompileBlocks = ini.ReadBool("Settings", "RecompileBlocks", true);
  AutoSyncFreq = ini.ReadBool("Computer", "AutoSyncFreq", true);
  AutoCacheSize = ini.ReadBool("Computer", "AutoCacheSize", true);
  AutoSelectCPUFreq = ini.ReadBool("Computer", "AutoSelectCPUFreq", true);
  AutoRAMSize = ini.ReadBool("Computer", "AutoRAMSize", true);
  ExternalBIOS = false;
}

bool tFlags::SaveToIni() { return SaveToIni(IniFileName()); }

bool tFlags::SaveToIni(const std::string& FileName) {
  host::tIniFile ini;
  ini.WriteString("Settings", "OpenDiskFolder", OpenDiskFolder);
  ini.WriteString("Settings", "OpenFilesFolder", FilesFolder);
  for (int d = 0; d < 4; d++) {
    // No key is needed for an empty drive, because loading defaults to an empty name. In the same
    // way DriveClosed is written only when true, its default being false.
    if (DiskImage[d].empty()) continue;
    std::string n = std::to_string(d);
    ini.WriteString("Floppy", "DiskImage[" + n + "]", DiskImage[d]);
    if (DriveClosed[d]) ini.WriteBool("Floppy", "DriveClosed[" + n + "]", true);
  }
  ini.WriteBool("Settings", "RecompileBlocks", RecompileBlocks);
  ini.WriteBool("Keyboard", "KeyDownEx", KeyDownEx);
  ini.WriteBool("Keyboard", "ShowFullscreenKeyboard", ShowFullscreenKeyboard);
  ini.WriteBool("Video", "HalftoneScreen", HalftoneScreen);
  ini.WriteBool("Video", "OpenGLRender", OpenGLRender);
  // A negative device number is not stored; loading a file without this key selects device 2.
  if (SoundDevice >= 0) ini.WriteInteger("Sound", "Device", SoundDevice);
  ini.WriteInteger("Computer", "ROMIndex", ROMIndex);
  ini.WriteInteger("CPU", "Overclocking", Overclocking);
  ini.WriteInteger("Computer", "GZUPagesCount", GZUPagesCount);
  ini.WriteInteger("Computer", "CPUKind", CPUKind);
  ini.WriteInteger("Computer", "VideoKind", VideoKind);
  ini.WriteInteger("Computer", "VideoKindFlags", VideoKindFlags);
  ini.WriteInteger("Computer", "EMMSize", EMMSize);
  ini.WriteInteger("Computer", "RAMSize", RAMSize);
  ini.WriteBool("Computer", "HMASupport", HMASupport);
  ini.WriteBool("Computer", "MouseSupport", MouseSupport);
  ini.WriteBool("Computer", "MouseCapture", MouseCapture);
  ini.WriteBool("Computer", "EnglishLang", EnglishLang);
  ini.WriteInteger("Computer", "SyncFreq", SyncFreq);
  ini.WriteInteger("Computer", "CacheSize", CacheSize);
  ini.WriteBool("Computer", "AutoSyncFreq", AutoSyncFreq);
  ini.WriteBool("Computer", "AutoCacheSize", AutoCacheSize);
  ini.WriteBool("Computer", "AutoSelectCPUFreq", AutoSelectCPUFreq);
  ini.WriteBool("Computer", "ExternalBIOS", ExternalBIOS);
  ini.WriteBool("Computer", "AutoRAMSize", AutoRAMSize);

  std::string err;
  if (!ini.Save(FileName, &err)) {
    std::fprintf(stderr, "quorvane: settings not saved: %s\n", err.c_str());
    return false;
  }
  return true;
}
