#pragma once
// Shared helpers for the tests: scratch folders and the path to the shared test data.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return Path; }
  std::string str() const { return Path.string(); }
  // Path of a file inside the folder.
  std::string file(const std::string& name) const { return (Path / name).string(); }

private:
  std::filesystem::path Path;
};

// ../shared/testdata/<rel> seen from the project root, or empty when absent.
std::string SharedTestData(const std::string& rel);

// Whether a program is on PATH.
bool HaveTool(const std::string& name);

// Runs a shell command, returns its exit status; stdout goes to *out when given.
int RunCommand(const std::string& cmd, std::string* out = nullptr);

// Runs Body in a child process without root rights (as 'nobody' when the tests run as
// root, so that file permissions bite), returns its exit code or -1.
int RunUnprivileged(const std::function<int()>& Body);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace testsupport

#define SKIP_UNLESS_TOOL(tool)                                              \
  do {                                                                      \
    if (!testsupport::HaveTool(tool))                                       \
      GTEST_SKIP() << "tool '" << tool << "' is not installed";             \
  } while (0)

#define SKIP_UNLESS_TESTDATA(var, rel)                                      \
  std::string var = testsupport::SharedTestData(rel);                       \
  do {                                                                      \
    if (var.empty())                                                        \
      GTEST_SKIP() << "test data '" << rel << "' is absent (../shared)";    \
  } while (0)
