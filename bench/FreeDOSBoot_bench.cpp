// Host time from Start to the DOS prompt: the PC/486 boots the 1.44 MB FreeDOS diskette of
// ../shared/testdata/freedos at full speed (unsynchronised), in the headless runner, until the
// text screen's last line is the bare prompt. Each iteration is one whole start: the computer
// made, the image loaded, power-on, the boot. tools/freedos_boot_qemu.py times the same image on
// qemu-system-i386 from its start to its prompt, for the side-by-side figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runner/QRun.h"

namespace {

std::string Image() { return std::string(QUORVANE_SHARED_DIR) + "/testdata/freedos/freedos.boot.disk.1.4MB.img"; }

void BM_FreeDOSToThePromptOnThePC486(benchmark::State& state) {
  if (!std::filesystem::exists(Image())) {
    state.SkipWithError("../shared/testdata/freedos is absent");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    qrun::tOptions o;
    o.Machine = 9;
    o.CPU = qrun::OwnProcessor(9);
    o.Frames = 3000;
    o.Drives = {{0, Image()}};
    qrun::tRunner r;
    int at = 0;
    r.OnFrame = [&](qrun::tRunner& R, int Frame) {
      std::vector<std::string> rows = qrun::TextScreen(*R.Computer());
      while (!rows.empty() && rows.back().empty()) rows.pop_back();
      if (rows.empty() || rows.back() != "A:\\>") return true;
      at = Frame;
      return false;
    };
    const std::string error = r.Run(o);
    if (!error.empty() || at == 0) {
      state.SkipWithError(("no prompt: " + error).c_str());
      return;
    }
    frames = at;
  }
  state.counters["frames"] = frames;
  state.counters["guest_s"] = frames / 50.0;
}
BENCHMARK(BM_FreeDOSToThePromptOnThePC486)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
