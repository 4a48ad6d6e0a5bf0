// The picture readers: the BMP decoder (and the JPEG one) on bytes in memory, each picture
// converted to the bitmaps' formats; and the bitmap stream as state files carry it, read into
// each bitmap kind. The first byte picks the reader. QUORVANE_FUZZ_SEEDS=<dir> writes seeds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/Files.h"
#include "host/Stream.h"
#include "video/plx/PlxBitmap.h"
#include "video/plx/PlxCommon.h"

namespace {

void Picture(std::unique_ptr<tPlxPicture> P) {
  if (!P) return;
  // Converting the largest pictures the reader allows takes seconds; the reader is what is
  // tested here.
  if (int64_t(P->Width) * P->Height > (1 << 20)) return;
  for (tPixelFormat f : {tPixelFormat::Bits32, tPixelFormat::Bits8, tPixelFormat::Bits4}) {
    tPlxPicture copy = *P;
    copy.ConvertTo(f);
  }
  tPlxGDI32Bitmap b;
  b.TakeBitmap(std::move(P));
}

std::unique_ptr<tPlxBitmap> NewBitmap(int Kind) {
  switch (Kind) {
    case 0: return std::make_unique<tPlxGDI32Bitmap>();
    case 1: return std::make_unique<tPlxGDI8Bitmap>();
    default: return std::make_unique<tPlxGDI4Bitmap>();
  }
}

void Stream(int Kind, const uint8_t* Data, size_t Size) {
  auto b = NewBitmap(Kind);
  host::tStream s(std::vector<uint8_t>(Data, Data + Size));
  if (b->LoadFromStream(&s, tProgressEvent())) {
    host::tStream again;
    b->SaveToStream(&again, tProgressEvent());
  }
}

void WriteSeeds(const std::string& Dir) {
  for (int kind = 0; kind < 3; kind++) {
    auto b = NewBitmap(kind);
    b->SetSize(13, 7, true, 3);
    host::tStream s;
    b->SaveToStream(&s, tProgressEvent());
    std::vector<uint8_t> f = s.Bytes();
    f.insert(f.begin(), uint8_t(1 + kind));
    host::WriteFileAtomic(Dir + "/stream" + std::to_string(kind), f.data(), f.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("QUORVANE_FUZZ_SEEDS")) {
    WriteSeeds(dir);
    std::exit(0);
  }
  return 0;
}

// 'B' and anything else: a BMP file; 1-3: a bitmap stream for the 32, 8 and 4-bit bitmaps;
// 'J': a JPEG file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size >= 1 && Data[0] >= 1 && Data[0] <= 3) {
    Stream(Data[0] - 1, Data + 1, Size - 1);
  } else if (Size >= 1 && Data[0] == 'J') {
    Picture(DecodeJPEG(Data + 1, Size - 1));
  } else {
    Picture(DecodeBMP(Data, Size));
  }
  return 0;
}
