/*
 * Gives tests throwaway folders, file access, shell commands, child processes and waits bounded by
 * a deadline. Shell commands and forked children report alike: an exit code, or -1 when the
 * process did not exit normally or could not be started. The signal helper only builds a command
 * line, which does nothing until the caller runs it.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  Path = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken write rights away to provoke a failure; give them back first.
  for (auto& e : std::filesystem::recursive_directory_iterator(Path, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  // The iterator yields only what lies inside, so the folder itself needs its own grant.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Path, ec);
}

std::string SharedTestData(const std::string& rel) {
  std::filesystem::path p = std::filesystem::path(QUORVANE_SHARED_DIR) / "testdata" / rel;
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p.string() : std::string();
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

int RunCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool WaitFor(const std::function<bool()>& Done, double Seconds, double Every) {
  const tDeadline deadline(Seconds);
  while (!deadline.Passed()) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(Every));
  }
  return Done();
}

std::string SignalOnceCaught(const std::string& Command, const std::string& Name, const std::string& Signal) {
  // The script is wrapped in single quotes, so Command must contain none. The name check skips the
  // moment when $P is still the forked shell; the kernel cuts comm to 15 characters, so a longer
  // Name never matches. After 60 seconds the signal goes out regardless, and the outer timeout
  // ends everything at 120.
  const std::string patience = std::to_string(int(Patience));
  // SigCgt is the mask of the caught signals: bits 1 (SIGINT) and 14 (SIGTERM) are 0x4002.
  const std::string script = "(" + Command + " 2>&1 & P=$!; end=$((SECONDS + " + patience + "));" +
                             " until [ \"$(cat /proc/$P/comm 2>/dev/null)\" = " + Name + " ] &&" +
                             " m=$(sed -n \"s/^SigCgt:[[:space:]]*//p\" /proc/$P/status 2>/dev/null) &&" +
                             " [ $((0x$m & 0x4002)) = $((0x4002)) ]; do" +
                             " [ $SECONDS -ge $end ] && break; sleep 0.01; done;" + " kill -" + Signal +
                             " $P; wait $P; echo \"exit: $?\")";
  return "timeout " + std::to_string(2 * int(Patience)) + " bash -c '" + script + "'";
}

int RunUnprivileged(const std::function<int()>& Body) {
  // Output still buffered here would be copied by fork and written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group must change first, since a process that has given up root may not change it. Code
    // 125 reports a failed switch.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    int rc = Body();
    fflush(nullptr);
    // _exit skips the parent's inherited exit handlers and flushes nothing, hence the flush before
    // it.
    _exit(rc);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

}  // namespace testsupport
