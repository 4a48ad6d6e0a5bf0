/*
 * Holds INI text as sections and entries in their order of appearance, with indexes keyed by
 * lower-case name, so lookups ignore case while the first spelling is kept. Parse and the Write
 * methods add through SectionFor and EntryFor; the Read methods go through Find and fall back to
 * the caller's default. Text rebuilds the file from the stored entries alone, so comments and
 * lines that Parse skips are not written back by Save.
 */
#include "host/IniFile.h"

#include <cctype>
#include <climits>

#include "host/Files.h"
#include "host/Strings.h"

namespace host {
namespace {

// Windows trims spaces and tabs around names and values; a CR is what is left of a CRLF line end.
const char* const Blanks = " \t\r";

}  // namespace

bool tIniFile::Load(const std::string& FileName) {
  // Cleared before the read, so a failed load leaves no settings from an earlier file.
  Sections.clear();
  SectionIndex.clear();
  std::vector<uint8_t> data;
  // A settings file is small; anything huge is not ours.
  if (!ReadWholeFile(FileName, data, 16u << 20)) return false;
  Parse(std::string(data.begin(), data.end()));
  return true;
}

void tIniFile::Parse(const std::string& Text) {
  Sections.clear();
  SectionIndex.clear();
  // Points into Sections, which may move its elements when it grows. It stays usable because
  // Sections grows only in SectionFor, whose result replaces it at once.
  tSection* current = nullptr;
  size_t pos = 0;
  // A UTF-8 byte order mark is not part of the first line.
  if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Trim(Text.substr(pos, end - pos), Blanks);
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name. In "[ab]" the bracket is at 3,
      // so two characters are taken from 1.
      std::string name =
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), Blanks);
      current = &SectionFor(name);
      continue;
    }
    // Entries ahead of the first section header belong nowhere and are dropped.
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq), Blanks);
    std::string value = Trim(line.substr(eq + 1), Blanks);
    // Windows strips one pair of surrounding quotes from a value.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    if (key.empty()) continue;
    bool added;
    EntryFor(*current, key, value, added);  // the first occurrence wins, as on Windows
  }
}

// The result points into the stored entries, so it should be used before anything is added or
// reloaded.
const tIniFile::tEntry* tIniFile::Find(const std::string& Section, const std::string& Key) const {
  auto s = SectionIndex.find(LowerCase(Section));
  if (s == SectionIndex.end()) return nullptr;
  const tSection& sec = Sections[s->second];
  auto e = sec.Index.find(LowerCase(Key));
  return e == sec.Index.end() ? nullptr : &sec.Entries[e->second];
}

tIniFile::tSection& tIniFile::SectionFor(const std::string& Section) {
  // The next free position is offered as the index and is used only if the name is new. A section
  // that appears twice is thus merged into its first occurrence.
  auto [at, added] = SectionIndex.try_emplace(LowerCase(Section), Sections.size());
  if (added) Sections.push_back({Section, {}, {}});
  return Sections[at->second];
}

tIniFile::tEntry& tIniFile::EntryFor(tSection& S, const std::string& Key, const std::string& Value,
                                     bool& Added) {
  auto [at, added] = S.Index.try_emplace(LowerCase(Key), S.Entries.size());
  // An existing entry comes back with its old value; a caller that wants to replace it must
  // assign, as WriteString does.
  Added = added;
  if (added) S.Entries.push_back({Key, Value});
  return S.Entries[at->second];
}

bool tIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
  return Find(Section, Key) != nullptr;
}

std::string tIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const tEntry* e = Find(Section, Key);
  return e ? e->Value : Default;
}

// Accepts a sign, then decimal digits or hex after $ or 0x. Value is written only on success; an
// empty text, a bare prefix or a stray character gives false.
bool tIniFile::ParseInteger(const std::string& Text, int32_t& Value) {
  std::string s = Trim(Text, Blanks);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    i++;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); i++) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // The limit is tested after each digit, so v cannot overflow 64 bits however long the text is.
    v = v * base + d;
    // Hex may spell a negative 32-bit value (FFFFFFFF); decimal must fit.
    if (v > (base == 16 ? int64_t(UINT32_MAX) : int64_t(INT32_MAX) + (neg ? 1 : 0))) return false;
  }
  if (neg) v = -v;
  // The low 32 bits are kept: $FFFFFFFF becomes -1, and -2147483648 passes the decimal limit
  // because of the extra 1 for negatives.
  Value = int32_t(uint32_t(uint64_t(v)));
  return true;
}

int32_t tIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  const tEntry* e = Find(Section, Key);
  int32_t v;
  if (e && ParseInteger(e->Value, v)) return v;
  return Default;
}

bool tIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  // Any nonzero number counts as true; a word such as "true" is no number and yields the default.
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void tIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  bool added;
  // The assignment covers an entry that was already there, which EntryFor leaves alone.
  EntryFor(SectionFor(Section), Key, Value, added).Value = Value;
}

void tIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void tIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

std::string tIniFile::Text() const {
  std::string out;
  for (auto& s : Sections) {
    // A blank line separates sections, with none before the first.
    if (!out.empty()) out += "\r\n";
    out += "[" + s.Name + "]\r\n";
    for (auto& e : s.Entries) out += e.Key + "=" + e.Value + "\r\n";
  }
  return out;
}

bool tIniFile::Save(const std::string& FileName, std::string* Error) const {
  std::string t = Text();
  return WriteFileAtomic(FileName, t.data(), t.size(), Error);
}

}  // namespace host
