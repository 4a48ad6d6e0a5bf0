/*
 * Checks an executable memory block that is sized from a setting, the byte format in which a state
 * block is saved and loaded, and the names given to processor kinds. The cache tests share the
 * global CacheMemory and the geometry variables, so each sets the geometry first, then allocates,
 * and frees the block before it ends. The state tests work on plain buffers and follow the size
 * argument, which carries the space available on the way in and an answer on the way out.
 */
#include "machine/CPU_Common.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/LowWindow.h"

TEST(CacheMemory, GeometryForEverySetting) {
  struct {
    uint8_t setting, regions, kb;
    uint16_t entryBytes;
    size_t block;
  } cases[] = {
      {0, 64, 1, 128, 8u << 20},   {1, 64, 2, 128, 16u << 20},  {2, 64, 4, 128, 32u << 20},
      {3, 128, 4, 100, 52428800},  {4, 255, 2, 128, 66846720},  {5, 24, 1, 266, 6537216},
      {7, 24, 1, 266, 6537216},    {255, 24, 1, 266, 6537216},
  };
  // The block size is regions times entries times entry bytes. Setting 3 gives 4 * 1024 = 4096
  // entries of 100 bytes, 409600 per region, and 128 regions make 52428800. Settings 7 and 255
  // must give the same geometry as 5.
  for (auto& c : cases) {
    SetCacheGeometry(c.setting);
    EXPECT_EQ(CacheRegions, c.regions) << int(c.setting);
    EXPECT_EQ(CacheRegionKB, c.kb);
    EXPECT_EQ(CacheEntryBytes, c.entryBytes);
    EXPECT_EQ(CacheRegionEntries, c.kb * 1024);
    EXPECT_EQ(CacheRegionBytes, uint32_t(c.kb) * 1024 * c.entryBytes);
    EXPECT_EQ(CacheBlockSize(), c.block);
  }
}

// Counts the lines of the Linux memory map that are exactly this long and readable, writable and
// executable. The fourth permission letter, private or shared, is cut off before comparing.
static int CountCacheMappings(size_t bytes) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) {
    unsigned long a, b;
    char perms[5];
    if (sscanf(line.c_str(), "%lx-%lx %4s", &a, &b, perms) == 3 && b - a == bytes &&
        std::string(perms).substr(0, 3) == "rwx")
      n++;
  }
  return n;
}

TEST(CacheMemory, TwoAllocationsLeaveOneBlock) {
  // This setting gives 6537216 bytes, exactly 1596 pages of 4096, so the mapping can be found by
  // its unrounded length.
  SetCacheGeometry(5);
  ASSERT_TRUE(AllocCache());
  ASSERT_TRUE(AllocCache());
  EXPECT_EQ(CountCacheMappings(CacheBlockSize()), 1);
  FreeCache();
  EXPECT_EQ(CacheMemory, nullptr);
  EXPECT_EQ(CountCacheMappings(CacheBlockSize()), 0);
  FreeCache();  // no block: nothing happens
  EXPECT_EQ(CacheMemory, nullptr);
}

TEST(CacheMemory, BlockIsExecutableAndBelow2GB) {
  SetCacheGeometry(0);
  ASSERT_TRUE(AllocCache());
  ASSERT_TRUE(host::IsLow(CacheMemory, CacheBlockSize()));
  // mov eax, 1234h ; ret
  static const uint8_t code[] = {0xB8, 0x34, 0x12, 0x00, 0x00, 0xC3};
  // Needs an x86 host, where an int result comes back in eax. Without execute permission the call
  // would crash the test instead of failing a check.
  std::memcpy(CacheMemory, code, sizeof code);
  auto fn = reinterpret_cast<int (*)()>(CacheMemory);
  EXPECT_EQ(fn(), 0x1234);
  FreeCache();
}

namespace {
const uint8_t SigA[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t SigB[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// The stored length and the real payload size are separate, so a header can lie about what
// follows. The unsigned cast lets a negative length be split into little-endian bytes: -5 becomes
// FB FF FF FF.
std::vector<uint8_t> Block(const uint8_t* sig, int32_t len, int32_t payloadBytes) {
  std::vector<uint8_t> b(sig, sig + 16);
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(len) >> (8 * i)));
  for (int i = 0; i < payloadBytes; i++) b.push_back(uint8_t(0xA0 + i));
  return b;
}
}  // namespace

TEST(CPUStateBlock, SaveAsksForSizeFirst) {
  uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int32_t size = 0;
  EXPECT_FALSE(WriteCPUStateBlock(SigA, payload, 8, nullptr, size));
  // 16 signature bytes, 4 length bytes and 8 of payload. A null buffer and one that is a byte
  // short both get this answer.
  EXPECT_EQ(size, 28);
  std::vector<uint8_t> buf(27);
  size = 27;
  EXPECT_FALSE(WriteCPUStateBlock(SigA, payload, 8, buf.data(), size));
  EXPECT_EQ(size, 28);
  buf.resize(28);
  size = 28;
  ASSERT_TRUE(WriteCPUStateBlock(SigA, payload, 8, buf.data(), size));
  EXPECT_EQ(buf, [&] {
    auto b = Block(SigA, 8, 0);
    b.insert(b.end(), payload, payload + 8);
    return b;
  }());
}

TEST(CPUStateBlock, LoadCases) {
  struct {
    const char* what;
    std::vector<uint8_t> data;
    int32_t size;  // what the stream holds; -1 = data size
    bool nullBuffer;
    bool ok;
    // On success this is 20 plus the stored length, so a caller can step over a longer block. A
    // missing or too small buffer yields the 28 bytes needed, and a bad signature or length yields
    // 0.
    int32_t sizeAfter;
    int copied;
  } cases[] = {
      {"exact", Block(SigA, 8, 8), -1, false, true, 28, 8},
      {"longer stored block, own part copied", Block(SigA, 12, 12), -1, false, true, 32, 8},
      {"shorter stored block", Block(SigA, 4, 4), 28, false, true, 24, 4},
      {"nil buffer", {}, 100, true, false, 28, 0},
      {"stream smaller than own block", Block(SigA, 8, 8), 27, false, false, 28, 0},
      {"foreign signature", Block(SigB, 8, 8), -1, false, false, 0, 0},
      {"negative length", Block(SigA, -5, 8), -1, false, false, 0, 0},
      {"length past the stream", Block(SigA, 1000, 8), -1, false, false, 0, 0},
      {"huge length", Block(SigA, 0x7FFFFFFF, 8), -1, false, false, 0, 0},
  };
  for (auto& c : cases) {
    uint8_t payload[8];
    // Bytes that the load must not touch keep this filler: a stored block of 4 changes payload[0]
    // to payload[3] only.
    std::memset(payload, 0xEE, 8);
    // Taken before the padding below, which would otherwise turn every -1 case into a 64-byte
    // stream. The padding backs the shorter block, which has 24 bytes but claims 28.
    int32_t size = c.size < 0 ? int32_t(c.data.size()) : c.size;
    std::vector<uint8_t> data = c.data;
    data.resize(std::max<size_t>(data.size(), 64));
    bool ok = ReadCPUStateBlock(SigA, payload, 8, c.nullBuffer ? nullptr : data.data(), size);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(size, c.sizeAfter) << c.what;
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(payload[i], i < c.copied ? 0xA0 + i : 0xEE) << c.what << " byte " << i;
  }
}

TEST(CPUKinds, Names) {
  struct {
    uint8_t kind;
    const char* name;
  } cases[] = {{0, "8080"}, {1, "Z80"}, {2, "8086"}, {16, "8086"}, {3, "286"}, {18, "286"},
               {4, "386"},  {19, "386"}, {20, "486"}, {21, "P5/86"}, {17, "Unknown"}, {5, "Unknown"}};
  for (auto& c : cases) EXPECT_STREQ(CPUKindName(c.kind), c.name) << int(c.kind);
}
