#pragma once
// The settings file: sections of "key=value" lines, as Windows INI files have them.
// Sections and keys compare without regard to case; CR LF and LF line ends are read alike.
// Integers are read in decimal or in hex written "$1F" or "0x1F"; Booleans as integers (0 false).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class tIniFile {
public:
  tIniFile() = default;
  explicit tIniFile(const std::string& FileName) { Load(FileName); }

  // Reads the file; a missing or unreadable file leaves it empty and gives False.
  bool Load(const std::string& FileName);
  void Parse(const std::string& Text);

  bool ValueExists(const std::string& Section, const std::string& Key) const;
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Key, bool Value);

  // The file's text, CR LF line ends, sections and keys in the order first written.
  std::string Text() const;
  // Atomic save (temporary file and rename); Error says why it failed.
  bool Save(const std::string& FileName, std::string* Error = nullptr) const;

  // Parses an integer as the settings reader does; False for anything else.
  static bool ParseInteger(const std::string& Text, int32_t& Value);

private:
  struct tEntry {
    std::string Key, Value;
  };
  // Sections and keys are also indexed by their lower-case text, so that a file with very
  // many of them is read in linear time.
  struct tSection {
    std::string Name;
    std::vector<tEntry> Entries;
    std::unordered_map<std::string, size_t> Index;
  };
  std::vector<tSection> Sections;
  std::unordered_map<std::string, size_t> SectionIndex;

  const tEntry* Find(const std::string& Section, const std::string& Key) const;
  tSection& SectionFor(const std::string& Section);
  // The entry for Key, added with Value when the section has none.
  static tEntry& EntryFor(tSection& S, const std::string& Key, const std::string& Value, bool& Added);
};

}  // namespace host
