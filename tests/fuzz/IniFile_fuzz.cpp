// The settings file: parsed, every key read back as string, integer and Boolean, written out
// and parsed again; then read as the program's settings through tFlags::LoadFromIni.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "host/Files.h"
#include "host/IniFile.h"
#include "machine/Common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string text(reinterpret_cast<const char*>(Data), Size);
  host::tIniFile ini;
  ini.Parse(text);
  for (const char* sec : {"Main", "Korvet", "PC", "Disks", ""})
    for (const char* key : {"Overclocking", "Model", "A", "x", ""}) {
      ini.ReadString(sec, key, "");
      ini.ReadInteger(sec, key, 7);
      ini.ReadBool(sec, key, true);
    }
  int32_t v;
  host::tIniFile::ParseInteger(text, v);
  host::tIniFile again;
  again.Parse(ini.Text());

  static const std::string name = "/tmp/quorvane-fuzz-ini-" + std::to_string(getpid()) + ".ini";
  host::WriteFileAtomic(name, Data, Size);
  tFlags flags;
  flags.LoadFromIni(name);
  return 0;
}
