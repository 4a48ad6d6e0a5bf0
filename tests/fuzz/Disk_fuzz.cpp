// A disk image as a drive loads it (geometry from the size, the CP/M header or the FAT boot
// sector), then as the disk manager walks it: open the file system, list every directory,
// read every file, import one and erase one; and the CP/M procedures on the same image.
// QUORVANE_FUZZ_SEEDS=<dir> writes a few small CP/M and FAT images made here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Files.h"
#include "machine/CPM_Disk.h"
#include "machine/FDC.h"
#include "shell/FileSystem.h"
#include "support/DiskImages.h"

namespace {

// Lists the current directory and recurses into its subdirectories. The 64-entry cap and the depth
// limit bound the work when a damaged image reports a huge count or a directory that leads back to
// itself: calls at Depth 0 to 3 may descend, one at Depth 4 only reads files.
void Walk(tFileSystem& Fs, int Depth) {
  for (int32_t i = 0; i < Fs.Count() && i < 64; i++) {
    tFileSystemItemInfo it;
    if (!Fs.GetItem(i, it)) continue;
    std::vector<uint8_t> data;
    // Deleted files are still read; only directories are skipped when deleted or when EntryIndex
    // is -1.
    if (!(it.Attributes & fsaDirectory)) {
      Fs.ReadFile(data, i);
    } else if (!(it.Attributes & fsaDeleted) && it.EntryIndex != -1 && Depth < 4) {
      Fs.Select(i);
      if (Fs.EnterDirectory(false)) {
        Walk(Fs, Depth + 1);
        int32_t back = -1;
        // Pairs with the successful EnterDirectory, so the loop goes on with index i in the
        // parent's listing.
        Fs.LeaveDirectory(back);
      }
    }
  }
}

// Takes the image by value, so edits made here never reach the copy that CPM gets.
void FileSystems(std::vector<uint8_t> Image) {
  auto fs = OpenFileSystem(Image.empty() ? nullptr : Image.data(), int64_t(Image.size()));
  if (!fs->Valid) {
    fs->Close();
    return;
  }
  Walk(*fs, 0);
  tFileSystemItemInfo add;
  add.Name = "FUZZ";
  add.Ext = "TXT";
  // Must match the length of the pattern below, because AddFile receives a bare pointer.
  add.Size = 3000;
  std::vector<uint8_t> data = testsupport::Pattern(3000, 7);
  fs->AddFile(add, data.data());
  // The count check keeps the index from becoming -1 on an empty listing.
  if (fs->Count() > 0) fs->EraseFile(true, fs->Count() - 1);
  Walk(*fs, 0);
  fs->ClearDisk(true, true);
  fs->Close();
}

void CPM(std::vector<uint8_t> Image) {
  const uint8_t* img = Image.empty() ? nullptr : Image.data();
  int64_t size = int64_t(Image.size());
  tCPMDiskHeader h;
  // Runs before the header check, so the parser also meets images that the check rejects.
  CPMDiskParseHeader(img, size, h);
  if (!CPMDiskCheckHeader(img, size, true)) return;
  int32_t count = 0;
  if (!CPMDiskFileCount(img, size, count)) return;
  std::vector<std::string> names;
  // The count is derived from the image, hence the cap.
  for (int32_t i = 0; i < count && i < 256; i++) {
    std::string name;
    int64_t fileSize = 0;
    uint32_t flags = 0;
    if (CPMDiskFileInfo(img, size, i, name, fileSize, flags)) names.push_back(name);
  }
  for (auto& n : names) {
    std::vector<uint8_t> buf;
    int64_t s = 0;
    CPMDiskReadFile(img, size, n, buf, false);
    CPMDiskReadFile(img, size, n, buf, true);
    CPMDiskFileSize(img, size, n, false, s);
    CPMDiskMarkErased(img, size, n);
  }
  std::vector<uint8_t> data = testsupport::Pattern(5000, 3);
  CPMDiskWriteFile(Image.data(), size, "FUZZ.TXT", data.data(), int64_t(data.size()));
  if (!names.empty()) {
    CPMDiskDeleteFile(Image.data(), size, names[0], false);
    // Same name again with the other flag, on the image as the first delete left it.
    CPMDiskDeleteFile(Image.data(), size, names[0], true);
  }
}

void Drive(const uint8_t* Data, size_t Size) {
  tFDC_Drive d;
  if (!d.LoadImage(Data, int64_t(Size), "fuzz.img")) return;
  d.SetClosed(true);
  // ReadSector is given no buffer length, so 64 KB leaves room for large sectors.
  std::vector<uint8_t> sector(1 << 16);
  for (int32_t head = 0; head < 2; head++)
    for (int32_t track : {0, 1, 79, 255})
      for (int32_t s : {0, 1, 2, 9, 18, 255}) {
        d.SectorPosition(head, track, s);
        d.ReadSector(head, track, sector.data(), s);
        d.WriteSector(head, track, sector.data(), s);
      }
  // Probes both sides of the end: for 512 bytes, offsets 511 and 512; for empty input, -1 and 0.
  d.ReadByte(int64_t(Size) - 1);
  d.ReadByte(int64_t(Size));
}

void WriteSeeds(const std::string& Dir) {
  const testsupport::tKorvetFormat small{"small", 256, 1, 20, 8, 1024, 32, 1};
  for (int wide = 0; wide < 2; wide++) {
    std::vector<uint8_t> img = (wide ? testsupport::Korvet500 : small).Blank();
    for (int f = 0; f < 4; f++) {
      // Lengths are 700, 3700, 6700 and 9700 bytes.
      auto data = testsupport::Pattern(size_t(700 + f * 3000), uint32_t(f));
      std::string name = "FILE" + std::to_string(f) + ".DAT";
      CPMDiskWriteFile(img.data(), int64_t(img.size()), name, data.data(), int64_t(data.size()));
    }
    // Deleted after all four writes, so no later file can reuse its space.
    CPMDiskDeleteFile(img.data(), int64_t(img.size()), "FILE1.DAT", false);
    host::WriteFileAtomic(Dir + "/cpm" + std::to_string(wide) + ".img", img.data(), img.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("QUORVANE_FUZZ_SEEDS")) {
    WriteSeeds(dir);
    // Exits before any fuzzing starts.
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Drive(Data, Size);
  // libFuzzer's input must not be modified, so the writing steps work on copies.
  std::vector<uint8_t> image(Data, Data + Size);
  FileSystems(image);
  CPM(image);
  return 0;
}
