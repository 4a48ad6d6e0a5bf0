// The BMP reader on hostile headers: refusing a picture must not cost its memory first.
#include "video/plx/PlxCommon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<size_t> LargestNew{0};
// Called through a pointer: the compiler would otherwise pair the inlined new and delete
// and warn that malloc's memory reaches free from an operator delete.
void (*volatile FreeMemory)(void*) = std::free;
}  // namespace

// The largest single allocation, so that a test can see a reader allocate before it checks.
void* operator new(size_t N) {
  size_t seen = LargestNew.load();
  while (N > seen && !LargestNew.compare_exchange_weak(seen, N)) {
  }
  if (void* p = std::malloc(N ? N : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { FreeMemory(P); }
void operator delete(void* P, size_t) noexcept { ::operator delete(P); }

namespace {

// A BMP file of the header alone (plus Extra bytes of data).
std::vector<uint8_t> Header(int32_t W, int32_t H, uint16_t Bpp, uint32_t Compression, size_t Extra) {
  std::vector<uint8_t> f(54 + (Bpp <= 8 ? (4u << Bpp) : 0) + Extra, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put(2, uint32_t(f.size()), 4);
  put(10, uint32_t(f.size() - Extra), 4);
  put(14, 40, 4);
  put(18, uint32_t(W), 4);
  put(22, uint32_t(H), 4);
  put(26, 1, 2);
  put(28, Bpp, 2);
  put(30, Compression, 4);
  return f;
}

}  // namespace

TEST(PictureLoader, ShortFilesClaimingHugePicturesAreRefusedBeforeAllocating) {
  struct tCase {
    int32_t W, H;
    uint16_t Bpp;
    uint32_t Compression;
  } cases[] = {
      {8000, 8000, 24, 0}, {8000, -8000, 32, 0}, {16384, 4096, 8, 0}, {8000, 8000, 1, 0}, {8000, 8000, 16, 3},
      // Run-length codes paint at most 255 pixels for two bytes.
      {8000, 8000, 8, 1}, {32768, 2048, 4, 2}, {1025, 1024, 8, 1},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << "x" << c.Bpp);
    std::vector<uint8_t> f = Header(c.W, c.H, c.Bpp, c.Compression, 16);
    LargestNew = 0;
    EXPECT_EQ(DecodeBMP(f.data(), f.size()), nullptr);
    EXPECT_LT(LargestNew.load(), size_t(1) << 20);
  }
  // The same header with all its rows decodes.
  std::vector<uint8_t> ok = Header(3, 2, 24, 0, 24);
  EXPECT_NE(DecodeBMP(ok.data(), ok.size()), nullptr);
  // A screen-sized run-length picture may end at once; a larger one decodes when its codes
  // fill it: 2000 rows of eight runs of 250 pixels and an end of line.
  std::vector<uint8_t> sparse = Header(1024, 1024, 8, 1, 2);
  sparse[sparse.size() - 1] = 1;  // end of picture
  EXPECT_NE(DecodeBMP(sparse.data(), sparse.size()), nullptr);
  std::vector<uint8_t> full = Header(2000, 2000, 8, 1, 2000 * 18 + 2);
  uint8_t* code = full.data() + full.size() - (2000 * 18 + 2);
  for (int row = 0; row < 2000; row++) {
    for (int run = 0; run < 8; run++) *code++ = 250, *code++ = uint8_t(run + 1);
    *code++ = 0, *code++ = 0;
  }
  *code++ = 0, *code++ = 1;
  auto pic = DecodeBMP(full.data(), full.size());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Indices[size_t(1999) * 2000 + 1999], 8);
}
