// The disk manager window filling its table from a 65,535-entry FAT directory, on the
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <memory>
#include <vector>

#include "FatDisks.h"
#include "shell/FileSystem.h"
#include "shell/FormDisk.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "FormDisk_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// A fresh window and file system each time, as opening the disk manager gives them.
void BM_DiskWindowListsFullRoot(benchmark::State& state) {
  App();
  const std::vector<uint8_t> image = benchfat::FullFat12Root().Image;
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TDiskForm>();
    form->Copy = image;
    state.ResumeTiming();
    form->FileSystem = OpenFileSystem(form->Copy.data(), int64_t(form->Copy.size()));
    form->RefreshList();
    benchmark::DoNotOptimize(form->FilesTable->rowCount());
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DiskWindowListsFullRoot)->Unit(benchmark::kMillisecond);

}  // namespace
