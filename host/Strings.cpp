/*
 * Trims text and changes its case byte by byte, without the locale, and resolves paths without
 * throwing for file system errors.
 */
#include "host/Strings.h"

#include <filesystem>
#include <system_error>

namespace host {

std::string Trim(const std::string& S, const char* Chars) {
  size_t b = S.find_first_not_of(Chars);
  if (b == std::string::npos) return std::string();
  // For "  ab " b is 2 and the last kept index 3, so 2 characters are taken.
  return S.substr(b, S.find_last_not_of(Chars) - b + 1);
}

std::string UpperCase(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return S;
}

std::string LowerCase(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return S;
}

std::string CanonicalPath(const std::string& Name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(Name), ec);
  return ec ? Name : p.string();
}

}  // namespace host
