#pragma once
// Helpers of the tests that drive the real program in a virtual X display: screenshots read
// back as pixels, and a session with an X server and the program of its own, driven step by
// step with xdotool, so that a test can look at the screen before it decides where to click.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
// Nothing here sleeps for a fixed time to let the program catch up: each step waits for what
// it needs to see (a window, a painted menu, a title, a picture) under the tests' one
// deadline, so a loaded machine makes the steps slower, never wrong.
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

  // The process that holds display N, from its lock file; -1 when there is none.
  static pid_t LockHolder(int N) {
    std::ifstream lock("/tmp/.X" + std::to_string(N) + "-lock");
    long pid = -1;
    if (!(lock >> pid)) return -1;
    return pid_t(pid);
  }

  // Starts the X server; empty on success, else what failed.
  std::string StartServer() {
    for (int n = 100 + int(getpid() % 300), tries = 0; tries < 50; n++, tries++) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      Display = ":" + std::to_string(n);
      std::string screen = std::to_string(ScreenW) + "x" + std::to_string(ScreenH) + "x24";
      Server = Spawn({"Xvfb", Display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "");
      bool gone = false;
      const bool up = testsupport::WaitFor([&] {
        if (X("xdpyinfo >/dev/null 2>&1") == 0) return true;
        int status = 0;
        gone = waitpid(Server, &status, WNOHANG) == Server;
        if (gone) Server = -1;
        return gone;
      });
      // Two sessions may pick the same free display at once: the one whose server lost the
      // race would talk to the other's server until its own gave up. The lock file names the
      // server that holds the display.
      if (up && !gone && LockHolder(n) == Server) return "";
      Kill(Server);
      if (up && !gone) continue;
      if (!gone) break;  // it runs but never answers: another display will not do better
      // Another server took the display after all: try the next.
    }
    return "no X server started";
  }

  // Copies the program beside the settings file and starts it; waits for its window and
  // its menu bar drawn.
  std::string StartProgram() {
    std::filesystem::copy_file(ProgramPath(), Folder + "/quorvane",
                               std::filesystem::copy_options::overwrite_existing);
    Program = Spawn({"./quorvane"}, Folder);
    if (!testsupport::WaitFor([&] {
          std::string id;
          if (X("xdotool search --onlyvisible --name '^Quorvane' 2>/dev/null | head -1", &id) != 0) return false;
          Window = Trim(id);
          return !Window.empty();
        }))
      return "the program's window did not appear";
    if (!testsupport::WaitFor([&] { return !MenuTitles(Geometry(TopWindow()).W).empty(); }))
      return "the program's window shows no menu bar";
    return "";
  }

  // Gives the main window this size and waits until it has it.
  std::string Resize(int W, int H) {
    Do("windowsize " + TopWindow() + " " + std::to_string(W) + " " + std::to_string(H));
    if (testsupport::WaitFor([&] {
          const tRect g = Geometry(TopWindow());
          return g.W == W && g.H == H;
        }))
      return "";
    const tRect g = Geometry(TopWindow());
    return "the window stays " + std::to_string(g.W) + "x" + std::to_string(g.H);
  }

  // A shell command with the session's display.
  int X(const std::string& Cmd, std::string* Out = nullptr) const {
    return testsupport::RunCommand("DISPLAY=" + Display + " " + Cmd, Out);
  }
  void Do(const std::string& XdotoolArgs) const { X("xdotool " + XdotoolArgs); }
  void Click(int AtX, int AtY) const {
    Do("mousemove " + std::to_string(AtX) + " " + std::to_string(AtY) + " click 1");
  }
  // A key held a moment, as fingers do. Each xdotool ends only once the X server has taken
  // its event, and the rest after the release gives the next press a later time stamp: a
  // release and a press of one key at the same time are what Qt reads as auto-repeat.
  void Key(const std::string& Name, double Hold = 0.08) const {
    Do("keydown " + Name);
    Sleep(Hold);
    Do("keyup " + Name);
    Sleep(0.02);
  }
  // Text typed at xdotool's own pace (a key every 12 ms), split where a key follows itself:
  // the parts are typed apart (see Key), so that the X server cannot stamp the release and
  // the press again with the same time when it gets to them late.
  void Type(const std::string& Text) const {
    size_t from = 0;
    for (size_t i = 1; i <= Text.size(); i++)
      if (i == Text.size() || Text[i] == Text[i - 1]) {
        Do("type '" + Text.substr(from, i - from) + "'");
        Sleep(0.02);
        from = i;
      }
  }
  std::string Title() const {
    std::string t;
    X("xdotool getwindowname " + TopWindow() + " 2>/dev/null", &t);
    return Trim(t);
  }
  // Whether the title line begins with Prefix, waited for.
  bool WaitTitle(const std::string& Prefix) const {
    return testsupport::WaitFor([&] { return Title().rfind(Prefix, 0) == 0; });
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
  bool WaitPopupClosed() const {
    return testsupport::WaitFor([&] { return Popup().W == 0; });
  }
  // The name of the window that has the keyboard focus, empty when none has it (the focus
  // follows the pointer until the program gives it to a window).
  std::string FocusedName() const {
    std::string name;
    if (X("xdotool getwindowfocus -f getwindowname 2>/dev/null", &name) != 0) return "";
    return Trim(name);
  }
  // A message box or question of the program with this caption, up and holding the focus (so
  // that keys reach it), waited for.
  bool WaitBox(const std::string& Caption) const {
    return testsupport::WaitFor([&] { return FocusedName() == Caption; });
  }
  bool WaitBoxClosed(const std::string& Caption) const {
    return testsupport::WaitFor([&] {
      std::string ids;
      X("xdotool search --onlyvisible --name '^" + Caption + "$' 2>/dev/null", &ids);
      return Trim(ids).empty();
    });
  }
  // The screen's top-left W x H (the whole screen when 0), read from the X server.
  bool Grab(tImage& Out, int W = 0, int H = 0) const {
    W = W ? W : ScreenW;
    H = H ? H : ScreenH;
    const std::string raw = Folder + "/grab.rgb";
    if (X("import -window root -crop " + std::to_string(W) + "x" + std::to_string(H) + "+0+0 -depth 8 'rgb:" + raw +
          "'") != 0)
      return false;
    if (!host::ReadWholeFile(raw, Out.RGB) || Out.RGB.size() != size_t(W) * H * 3) return false;
    Out.W = W;
    Out.H = H;
    return true;
  }
  // Grab, kept as the PNG Name in the session's folder (QUORVANE_SHOTS=folder keeps a copy
  // there too, to look at).
  bool Shot(const std::string& Name, tImage& Out, int W = 0, int H = 0) const {
    return Grab(Out, W, H) && Keep(Name, Out);
  }
  // Shots until Shows accepts one or the deadline passes; the last is kept as Name, for the
  // test's own assertions to judge. Whether a picture was taken.
  bool ShotWhen(const std::string& Name, tImage& Out, const std::function<bool(const tImage&)>& Shows, int W = 0,
                int H = 0) const {
    bool taken = false;
    testsupport::WaitFor([&] {
      taken = Grab(Out, W, H);
      return taken && Shows(Out);
    });
    return taken && Keep(Name, Out);
  }
  // Waits for the program to end; its exit status, or -1 when it still runs.
  int WaitExit(double Seconds = testsupport::Patience) {
    int status = 0;
    if (Program <= 0 || !testsupport::WaitFor([&] { return waitpid(Program, &status, WNOHANG) == Program; },
                                              Seconds, 0.05))
      return -1;
    Program = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    if (WindowW <= 0 || !Grab(shot, WindowW, 20)) return {};
    std::vector<int> xs;
    for (int x = 0; x < shot.W; x++)
      for (int y = 3; y < 16; y++)
        if (shot.Luma(x, y) < 110) {
          xs.push_back(x);
          break;
        }
    return Runs(xs, 6);
  }
  // Whether the menu bar shows no title picked out in the highlight's colour: the bar is all
  // greys once a menu has closed and the bar has been drawn again.
  bool MenuBarAtRest(int WindowW) const {
    tImage shot;
    if (WindowW <= 0 || !Grab(shot, WindowW, 20)) return false;
    for (int y = 0; y < shot.H; y++)
      for (int x = 0; x < shot.W; x++) {
        const uint8_t* p = shot.At(x, y);
        if (p[0] != p[1] || p[1] != p[2]) return false;
      }
    return true;
  }
  // The rows of the open popup's items, top to bottom: bands of text (disabled items' grey
  // text included) between the check boxes and the submenu arrows; separators are thinner.
  // None until the popup has been drawn: its margins inside the frame are then light.
  std::vector<std::pair<int, int>> PopupRows(const tRect& P) const {
    tImage shot;
    if (P.W <= 60 || P.H <= 8 || !Grab(shot, std::min(P.X + P.W, ScreenW), std::min(P.Y + P.H, ScreenH))) return {};
    for (int y = P.Y + 3; y < P.Y + P.H - 3; y++)
      if (shot.Luma(P.X + 3, y) < 200 || shot.Luma(P.X + P.W - 4, y) < 200) return {};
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
  // Waits for a menu popup drawn with its items; its place and its items' rows.
  bool WaitMenu(tRect& P, std::vector<std::pair<int, int>>& Rows) const {
    return testsupport::WaitFor([&] {
      P = Popup();
      Rows = PopupRows(P);
      return !Rows.empty();
    });
  }
  bool WaitMenu() const {
    tRect p;
    std::vector<std::pair<int, int>> rows;
    return WaitMenu(p, rows);
  }
  // Opens the menu bar's title Title (from 0) with a click; the popup's place and its items'
  // rows once it is drawn. Empty on success.
  std::string Open(int Title, tRect& P, std::vector<std::pair<int, int>>& Rows) const {
    auto titles = MenuTitles(Geometry(TopWindow()).W);
    if (Title >= int(titles.size()))
      return "the menu bar shows " + std::to_string(titles.size()) + " titles";
    Click((titles[size_t(Title)].first + titles[size_t(Title)].second) / 2, 9);
    if (WaitMenu(P, Rows)) return "";
    Do("key Escape");
    return "the menu at " + std::to_string(P.X) + "," + std::to_string(P.Y) + " size " + std::to_string(P.W) + "x" +
           std::to_string(P.H) + " shows no items";
  }
  // Closes the open menu with Escape and waits for the bar at rest.
  std::string Close() const {
    Do("key Escape");
    return Settled() ? "" : "the menu stays open";
  }
  // Opens the menu bar's title Title (from 0) with a click and clicks its item Item (from 0
  // among the shown items, separators not counted; -1 the last); returns once the menu has
  // closed and the bar is drawn at rest. Empty on success.
  std::string Choose(int Title, int Item) const {
    tRect p;
    std::vector<std::pair<int, int>> rows;
    if (std::string e = Open(Title, p, rows); !e.empty()) return e;
    if (Item < 0) Item = int(rows.size()) - 1;
    if (Item < 0 || Item >= int(rows.size())) {
      Close();
      return "the menu at " + std::to_string(p.X) + "," + std::to_string(p.Y) + " size " + std::to_string(p.W) + "x" +
             std::to_string(p.H) + " shows " + std::to_string(rows.size()) + " items";
    }
    Click(p.X + p.W / 2, (rows[size_t(Item)].first + rows[size_t(Item)].second) / 2);
    return Settled() ? "" : "the menu stays open after the click";
  }

  const std::string Folder;
  const int ScreenW, ScreenH;
  std::string Display, Window;

private:
  // No popup open and the bar drawn at rest; an Exit that ended the program counts too.
  bool Settled() const {
    return testsupport::WaitFor([&] {
      siginfo_t ended{};
      if (Program > 0 && waitid(P_PID, id_t(Program), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
        return true;
      return Popup().W == 0 && MenuBarAtRest(Geometry(TopWindow()).W);
    });
  }
  bool Keep(const std::string& Name, const tImage& Image) const {
    const std::string raw = Folder + "/" + Name + ".rgb", png = Folder + "/" + Name;
    if (!host::WriteFileAtomic(raw, Image.RGB.data(), Image.RGB.size())) return false;
    if (testsupport::RunCommand("convert -size " + std::to_string(Image.W) + "x" + std::to_string(Image.H) +
                                " -depth 8 'rgb:" + raw + "' '" + png + "'") != 0)
      return false;
    if (const char* keep = std::getenv("QUORVANE_SHOTS"))
      std::filesystem::copy_file(png, std::string(keep) + "/" + Name, std::filesystem::copy_options::overwrite_existing);
    return true;
  }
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
    if (!testsupport::WaitFor([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, testsupport::Patience, 0.05)) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    Pid = -1;
  }

  pid_t Server = -1, Program = -1;
};

}  // namespace wintest
