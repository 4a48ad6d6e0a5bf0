/*
 * Decodes the little-endian parameter block straight from the image bytes. The checks come before
 * the record is filled, so a false result leaves Boot at its zero defaults. The sector size is
 * settled before the total, because it is the divisor when both stored counts are zero.
 */
#include "machine/FAT_BootSector.h"

#include "host/Strings.h"
namespace {

// The last field read is the 32-bit total at 20h.
constexpr int64_t ParameterBlockEnd = 0x24;

}  // namespace

bool FATParseBootSector(const uint8_t* Image, int64_t Size, int64_t At, tFATBootSector& Boot) {
  Boot = tFATBootSector{};
  // Comparing At with Size - 36 instead of adding to At keeps a huge offset from overflowing.
  if (!Image || At < 0 || Size < ParameterBlockEnd || At > Size - ParameterBlockEnd) return false;
  const uint8_t* b = Image + At;
  const int32_t fats = b[0x10];
  const uint8_t media = b[0x15];
  if (fats != 1 && fats != 2) return false;
  int32_t heads;
  switch (media) {
    // For these two media bytes the head count comes from the block itself; the others fix it.
    case 0xF0: case 0xF8: heads = host::GetLE16(b + 0x1A); break;
    case 0xF9: case 0xFD: case 0xFF: heads = 2; break;
    case 0xFC: case 0xFE: heads = 1; break;
    default: return false;
  }
  // Every division by these that follows is by a field of the image.
  const int32_t bps = host::GetLE16(b + 0x0B);
  if (bps < 128 || bps > 4096 || (bps & (bps - 1))) return false;
  int64_t total = host::GetLE16(b + 0x13);
  if (total == 0) total = host::GetLE32(b + 0x20);
  if (total == 0) total = (Size - At) / bps;
  const int32_t spt = host::GetLE16(b + 0x18);
  const int32_t spc = b[0x0D], reserved = host::GetLE16(b + 0x0E), spf = host::GetLE16(b + 0x16);
  if (heads == 0 || spt == 0 || spt >= total || spc == 0 || spf == 0 || reserved == 0) return false;

  Boot.BytesPerSector = bps;
  Boot.SectorsPerCluster = spc;
  Boot.ReservedSectors = reserved;
  Boot.FATCount = fats;
  Boot.RootEntries = host::GetLE16(b + 0x11);
  Boot.TotalSectors = total;
  Boot.Media = media;
  Boot.SectorsPerFAT = spf;
  Boot.SectorsPerTrack = spt;
  Boot.Heads = heads;
  return true;
}
