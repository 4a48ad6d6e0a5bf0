#pragma once
// Helpers of the tests that drive the real program in a virtual X display: screenshots read
// back as pixels, and a session with an X server and the program of its own, driven step by
// step with xdotool, so that a test can look at the screen before it decides where to click.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "host/Files.h"
#include "shell/FormMain.h"

namespace wintest {

inline std::string ProgramPath() { return std::string(QUORVANE_SOURCE_DIR) + "/build/quorvane"; }
inline std::string RunnerPath() { return std::string(QUORVANE_SOURCE_DIR) + "/build/bin/qrun"; }

struct tImage {
  int W = 0, H = 0;
  std::vector<uint8_t> RGB;
  const uint8_t* At(int X, int Y) const { return &RGB[(size_t(Y) * W + X) * 3]; }
  uint32_t Colour(int X, int Y) const {
    const uint8_t* p = At(X, Y);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  int Luma(int X, int Y) const {
    const uint8_t* p = At(X, Y);
    return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
  }
};

// The top-left W x H of a PNG as 8-bit RGB.
inline bool LoadImage(const std::string& Png, int W, int H, tImage& Out) {
  std::string raw = Png + ".rgb";
  std::string cmd = "convert '" + Png + "' -crop " + std::to_string(W) + "x" + std::to_string(H) +
                    "+0+0 +repage -depth 8 'rgb:" + raw + "'";
  if (testsupport::RunCommand(cmd) != 0) return false;
  if (!host::ReadWholeFile(raw, Out.RGB) || Out.RGB.size() != size_t(W) * H * 3) return false;
  Out.W = W;
  Out.H = H;
  return true;
}

// Runs of the values (ascending) whose neighbours are at most Gap apart, as (first, last).
inline std::vector<std::pair<int, int>> Runs(const std::vector<int>& Values, int Gap) {
  std::vector<std::pair<int, int>> r;
  for (int v : Values) {
    if (r.empty() || v - r.back().second > Gap) r.push_back({v, v});
    else r.back().second = v;
  }
  return r;
}

// The screen as the headless runner draws it for the machine type after the keys.
inline bool Expected(int Machine, const std::string& Keys, const std::string& Png, tImage& Out) {
  std::string cmd = RunnerPath() + " --machine " + std::to_string(Machine) + " --cpu 0 --frames 300 --keys '" + Keys +
                    "' --png '" + Png + "'";
  return testsupport::RunCommand(cmd + " 2>&1") == 0 && LoadImage(Png, 512, 256, Out);
}

// Share of emulated pixels whose brightness differs between the runner's screen and the
// window's picture of it, and how many of them are lit at all.
struct tComparison {
  double Mismatch = 1;
  int Lit = 0;
  std::string Where;
};

inline tComparison Compare(const tImage& Screen, const tImage& Shot) {
  tComparison r;
  // The client panel is black from its top row to the window's bottom; above it are the menu
  // and the button bar.
  int top = -1;
  for (int y = Shot.H - 1; y >= 0 && Shot.Luma(1, y) < 16; --y) top = y;
  if (top < 0) {
    r.Where = "no black client panel";
    return r;
  }
  tScreenPlace p = ScreenPlacement(512, 256, Shot.W, Shot.H - top);
  std::ostringstream w;
  w << "panel top " << top << ", screen " << p.Width << "x" << p.Height << " at " << p.Left << "," << p.Top;
  r.Where = w.str();
  int bad = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      int sx = p.Left + int((x + 0.5) * p.Width / 512);
      int sy = top + p.Top + int((y + 0.5) * p.Height / 256);
      if (sx < 0 || sy < 0 || sx >= Shot.W || sy >= Shot.H) {
        ++bad;
        continue;
      }
      bool want = Screen.Luma(x, y) >= 128, got = Shot.Luma(sx, sy) >= 128;
      r.Lit += want;
      bad += want != got;
    }
  r.Mismatch = bad / double(512 * 256);
  return r;
}

struct tRect {
  int X = 0, Y = 0, W = 0, H = 0;
};

// An X server on a display of its own and the program, run from a copy in a scratch folder
// (it keeps its settings beside itself). Everything is stopped when the session ends.
class tXSession {
public:
  explicit tXSession(const testsupport::TempDir& Dir, int ScreenW = 1280, int ScreenH = 1024)
      : Folder(Dir.str()), ScreenW(ScreenW), ScreenH(ScreenH) {}
  ~tXSession() {
    Kill(Program);
    Kill(Server);
  }
  tXSession(const tXSession&) = delete;
  tXSession& operator=(const tXSession&) = delete;

  // Starts the X server; empty on success, else what failed.
  std::string StartServer() {
    for (int n = 100 + int(getpid() % 300), tries = 0; tries < 50; n++, tries++) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      Display = ":" + std::to_string(n);
      std::string screen = std::to_string(ScreenW) + "x" + std::to_string(ScreenH) + "x24";
      Server = Spawn({"Xvfb", Display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "");
      for (int i = 0; i < 100; i++) {
        if (X("xdpyinfo >/dev/null 2>&1") == 0) return "";
        int status = 0;
        if (waitpid(Server, &status, WNOHANG) == Server) break;  // taken after all: try the next
        Sleep(0.05);
      }
      Kill(Server);
    }
    return "no X server started";
  }

  // Copies the program beside the settings file and starts it; waits for its window.
  std::string StartProgram() {
    std::filesystem::copy_file(ProgramPath(), Folder + "/quorvane",
                               std::filesystem::copy_options::overwrite_existing);
    Program = Spawn({"./quorvane"}, Folder);
    for (int i = 0; i < 100; i++) {
      std::string id;
      if (X("xdotool search --onlyvisible --name '^Quorvane' 2>/dev/null | head -1", &id) == 0 && !id.empty()) {
        Window = Trim(id);
        Sleep(0.5);
        return "";
      }
      Sleep(0.1);
    }
    return "the program's window did not appear";
  }

  // A shell command with the session's display.
  int X(const std::string& Cmd, std::string* Out = nullptr) const {
    return testsupport::RunCommand("DISPLAY=" + Display + " " + Cmd, Out);
  }
  void Do(const std::string& XdotoolArgs, double Seconds = 0.3) const {
    X("xdotool " + XdotoolArgs);
    Sleep(Seconds);
  }
  void Click(int AtX, int AtY, double Seconds = 0.4) const {
    Do("mousemove " + std::to_string(AtX) + " " + std::to_string(AtY) + " click 1", Seconds);
  }
  // A key held a moment, as fingers do.
  void Key(const std::string& Name) const {
    Do("keydown " + Name, 0.08);
    Do("keyup " + Name, 0.08);
  }
  std::string Title() const {
    std::string t;
    X("xdotool getwindowname " + TopWindow(), &t);
    return Trim(t);
  }
  // The main window as it is now (Qt makes it anew when an OpenGL widget joins it).
  std::string TopWindow() const {
    std::string ids;
    X("xdotool search --onlyvisible --name '^Quorvane' 2>/dev/null", &ids);
    std::istringstream in(ids);
    std::string id, best = Window;
    int area = 0;
    while (in >> id) {
      tRect g = Geometry(id);
      if (g.X == 0 && g.Y == 0 && g.W * g.H > area) {
        best = id;
        area = g.W * g.H;
      }
    }
    return best;
  }
  tRect Geometry(const std::string& Id) const {
    std::string out;
    tRect r;
    if (X("xdotool getwindowgeometry --shell " + Id + " 2>/dev/null", &out) != 0) return r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq);
      int v = std::atoi(line.c_str() + eq + 1);
      if (k == "X") r.X = v;
      if (k == "Y") r.Y = v;
      if (k == "WIDTH") r.W = v;
      if (k == "HEIGHT") r.H = v;
    }
    return r;
  }
  // The open popup menu: a visible window of the program other than the main window.
  tRect Popup() const {
    std::string ids;
    X("xdotool search --onlyvisible --name '.*' 2>/dev/null", &ids);
    std::istringstream in(ids);
    std::string id;
    while (in >> id) {
      tRect g = Geometry(id);
      if (g.W > 0 && g.W < ScreenW && !(g.X == 0 && g.Y == 0)) return g;
    }
    return {};
  }
  // The screen's top-left W x H (the whole screen when 0).
  bool Shot(const std::string& Name, tImage& Out, int W = 0, int H = 0) const {
    const std::string png = Folder + "/" + Name;
    return X("import -window root '" + png + "'") == 0 && LoadImage(png, W ? W : ScreenW, H ? H : ScreenH, Out);
  }
  // Waits for the program to end; its exit status, or -1 when it still runs.
  int WaitExit(double Seconds) {
    for (int i = 0; i < int(Seconds * 10); i++) {
      int status = 0;
      if (Program > 0 && waitpid(Program, &status, WNOHANG) == Program) {
        Program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Sleep(0.1);
    }
    return -1;
  }
  pid_t ProgramPid() const { return Program; }

  static void Sleep(double Seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(Seconds)); }
  static std::string Trim(std::string S) {
    while (!S.empty() && (S.back() == '\n' || S.back() == ' ')) S.pop_back();
    return S;
  }

  // The menu bar's titles, left to right, as the columns their dark text spans in the
  // window's top rows (no menu open; the window at the screen's corner).
  std::vector<std::pair<int, int>> MenuTitles(int WindowW) const {
    tImage shot;
    if (!Shot("bar.png", shot, WindowW, 20)) return {};
    std::vector<int> xs;
    for (int x = 0; x < shot.W; x++)
      for (int y = 3; y < 16; y++)
        if (shot.Luma(x, y) < 110) {
          xs.push_back(x);
          break;
        }
    return Runs(xs, 6);
  }
  // The rows of the open popup's items, top to bottom: bands of text (disabled items' grey
  // text included) between the check boxes and the submenu arrows; separators are thinner.
  std::vector<std::pair<int, int>> PopupRows(const tRect& P) const {
    tImage shot;
    if (P.W <= 60 || !Shot("popup.png", shot)) return {};
    std::vector<int> ys;
    for (int y = P.Y; y < P.Y + P.H && y < shot.H; y++)
      for (int x = P.X + 26; x < P.X + P.W - 24 && x < shot.W; x++)
        if (shot.Luma(x, y) < 200) {
          ys.push_back(y);
          break;
        }
    std::vector<std::pair<int, int>> rows;
    for (auto r : Runs(ys, 1))
      if (r.second - r.first >= 4) rows.push_back(r);
    return rows;
  }
  // Opens the menu bar's title Title (from 0) with a click and clicks its item Item (from 0
  // among the shown items, separators not counted; -1 the last). Empty on success.
  std::string Choose(int Title, int Item) const {
    const tRect main = Geometry(TopWindow());
    auto titles = MenuTitles(main.W);
    if (Title >= int(titles.size()))
      return "the menu bar shows " + std::to_string(titles.size()) + " titles";
    Click((titles[size_t(Title)].first + titles[size_t(Title)].second) / 2, 9, 0.5);
    const tRect p = Popup();
    auto rows = PopupRows(p);
    if (Item < 0) Item = int(rows.size()) - 1;
    if (Item < 0 || Item >= int(rows.size())) {
      Do("key Escape");
      return "the menu at " + std::to_string(p.X) + "," + std::to_string(p.Y) + " size " + std::to_string(p.W) + "x" +
             std::to_string(p.H) + " shows " + std::to_string(rows.size()) + " items";
    }
    Click(p.X + p.W / 2, (rows[size_t(Item)].first + rows[size_t(Item)].second) / 2, 0.6);
    return "";
  }

  const std::string Folder;
  const int ScreenW, ScreenH;
  std::string Display, Window;

private:
  pid_t Spawn(const std::vector<std::string>& Args, const std::string& Dir) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!Dir.empty() && chdir(Dir.c_str()) != 0) _exit(127);
      setenv("DISPLAY", Display.c_str(), 1);
      unsetenv("QT_QPA_PLATFORM");
      FILE* null = std::fopen("/dev/null", "w");
      if (null) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
      std::vector<char*> argv;
      for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  static void Kill(pid_t& Pid) {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 30 && waitpid(Pid, &status, WNOHANG) != Pid; i++) Sleep(0.1);
    if (waitpid(Pid, &status, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    Pid = -1;
  }

  pid_t Server = -1, Program = -1;
};

}  // namespace wintest
