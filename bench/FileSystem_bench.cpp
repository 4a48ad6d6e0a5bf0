// The disk manager's listing of very large FAT directories: every row's name, size and
// attributes, as the window's table asks for them.
#include <benchmark/benchmark.h>

#include <vector>

#include "FatDisks.h"
#include "shell/FileSystem.h"

namespace {

using namespace benchfat;

// Opens the image, enters its first item when asked and asks for every item, as the window does.
int64_t ListAll(std::vector<uint8_t>& Image, bool EnterFirst) {
  auto fs = OpenFileSystem(Image.data(), int64_t(Image.size()));
  if (EnterFirst) {
    fs->Select(0);
    fs->EnterDirectory(false);
  }
  int64_t bytes = 0;
  for (int32_t i = 0; i < fs->Count(); i++) {
    tFileSystemItemInfo it;
    fs->GetItem(i, it);
    bytes += it.Size;
  }
  return bytes;
}

// The root of 65,535 files.
void BM_ListFat12Root65535(benchmark::State& state) {
  tDisk d = FullFat12Root();
  for (auto _ : state) benchmark::DoNotOptimize(ListAll(d.Image, false));
  state.counters["entries"] = 65535;
}
BENCHMARK(BM_ListFat12Root65535)->Unit(benchmark::kMillisecond);

// A 32 MB FAT16 disk with a subdirectory of 65,535 entries in a 4,096-cluster chain, the
// files each one cluster long.
void BM_ListFat16Subdirectory65535(benchmark::State& state) {
  tDisk d(65536, 512, 256, true);
  PutEntry(d.Image.data() + d.Root, 0, 0x10, 2, 0);
  const uint32_t dirClusters = 4096;
  for (uint32_t c = 2; c < 2 + dirClusters; c++) d.SetFat(c, c + 1 < 2 + dirClusters ? c + 1 : 0xFFFF);
  for (uint32_t i = 0; i < 65535; i++) {
    const uint32_t file = 2 + dirClusters + i % 50000;
    uint8_t* e = d.Cluster(2 + i / 16) + 32 * (i % 16);
    PutEntry(e, i, 0x20, uint16_t(file), 1 + i % 512);
    d.SetFat(file, 0xFFFF);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ListAll(d.Image, true));
  state.counters["entries"] = 65535;
}
BENCHMARK(BM_ListFat16Subdirectory65535)->Unit(benchmark::kMillisecond);

}  // namespace
