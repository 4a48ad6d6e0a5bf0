#pragma once
// Shared helpers for the tests: scratch folders, the path to the shared test data, and waiting
// for what another process or thread does.
#include <chrono>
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

// What a test waits for (a window, a picture, a process's end, a run loop's frames) comes well
// within this however loaded the machine is; only a fault waits it out. Tests wait for the
// thing itself under this one deadline, never for a fixed time.
constexpr double Patience = 60;  // seconds

class tDeadline {
public:
  explicit tDeadline(double Seconds = Patience)
      : End(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(Seconds))) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= End; }

private:
  std::chrono::steady_clock::time_point End;
};

// Asks Done until it holds, resting Every seconds between the questions; false when Seconds
// passed first (Done is asked once more at the end, so a slow question still counts).
bool WaitFor(const std::function<bool()>& Done, double Seconds = Patience, double Every = 0.02);

// A shell command that starts Command (a program whose process name is Name) in the
// background, sends it the signal Signal (a name such as INT) once the program has put its
// own handlers on SIGINT and SIGTERM (sooner, the signal would find the default action or the
// shell's), and prints the program's output and then "exit: STATUS".
std::string SignalOnceCaught(const std::string& Command, const std::string& Name, const std::string& Signal);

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
