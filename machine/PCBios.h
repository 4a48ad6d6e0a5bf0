#pragma once
// The fixed places of the built-in PC BIOS image that power-on writes into the top of the
// first megabyte (tMemory_PCXT::PowerOn). Guest software finds the IBM ones at their IBM
// addresses; the BIOS services find their stubs, tables and guest routines here.
#include <cstdint>

namespace pcbios {

// Interrupt n leads to the 16-byte stub at F020:(n x 10h). A served stub traps to the host
// with F1 n and returns with RETF 2, so the service's flags reach the caller.
inline constexpr uint16_t StubSegment = 0xF020;
inline constexpr uint32_t StubBase = 0xF0200;
inline constexpr uint32_t StubSize = 16;
inline constexpr uint32_t StubAddress(uint8_t Vector) { return StubBase + Vector * StubSize; }

inline constexpr uint32_t BannerAddress = 0xF0000, SecondBannerAddress = 0xFE000;
inline constexpr uint32_t XMSEntry = 0xF09F0;        // F09F:0000
inline constexpr uint32_t ConfigTable = 0xF1600;     // F000:1600 (F020:1400)
inline constexpr uint32_t EMSHeader = 0xF1630;       // F163:0000, the "EMMXXXX0" device's
inline constexpr uint32_t EMSDeviceName = 0xF163A;
inline constexpr uint32_t MouseArea = 0xF1700;       // F170:0000, behind vector 0Fh
inline constexpr uint32_t MouseEOITail = 0xF17F0;    // F020:15F0
inline constexpr uint32_t INT1CCaller = 0xF1800;     // F020:1600
inline constexpr uint32_t StoredFont = 0xF2200;      // F000:2200
inline constexpr uint32_t HardDiskTables = 0xFE401;  // types 1, 2, 3, 16 bytes each
inline constexpr uint32_t FloppyTable = 0xFEFC7;
inline constexpr uint32_t RenderFont = 0xFFA6E;      // F000:FA6E, glyphs 0-127
inline constexpr uint32_t ResetJump = 0xFFFF0;
inline constexpr uint32_t DateText = 0xFFFF5;
inline constexpr uint32_t ModelByte = 0xFFFFE;
inline constexpr uint32_t VideoFont = 0xC1000;       // C000:1000, behind vector 43h
inline constexpr uint32_t BiosDataArea = 0x400;      // 0040:0000

// Output bit 7 - i is input bit i.
inline constexpr uint8_t ReverseBits(uint8_t B) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (B & (1 << i)) r |= uint8_t(0x80 >> i);
  return r;
}

}  // namespace pcbios
