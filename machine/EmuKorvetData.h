#pragma once
// The firmware and fonts the program carries. The ROM images are our own 8080 monitor
// (firmware/), assembled at build time; the fonts are built at build time from Debian's
// public-domain console fonts (tools/make_fonts.py). The definitions are generated into
// the build tree and live in the library quorvane_firmware.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ROMKorvet20Size = 24578;  // 24 KB and a 16-bit sum of them
inline constexpr std::size_t ROMKorvet11Size = 24576;
inline constexpr std::size_t ROMKontur20Size = 8192;
inline constexpr std::size_t KorvetCharGenSize = 8192;  // 2 sets x 256 characters x 16 lines
inline constexpr std::size_t PCFont8x8Size = 2048;      // 256 characters x 8 lines

// Machine types 0, 1 and 2.
extern const uint8_t ROMKorvet20[ROMKorvet20Size];
extern const uint8_t ROMKorvet11[ROMKorvet11Size];
extern const uint8_t ROMKontur20[ROMKontur20Size];

// Set 0: the KOI-8 code page (Latin below 80h, pseudo-graphics at 80h-BFh, Cyrillic at
// C0h-FFh); set 1: 2 x 4 block mosaics, bit n of the code lighting block (n and 1, n shr 1).
// One byte per glyph line, bit 7 the leftmost pixel.
extern const uint8_t KorvetCharGen[KorvetCharGenSize];

// Code page 866, 8 x 8, bit 7 the leftmost pixel.
extern const uint8_t PCFont8x8[PCFont8x8Size];

// The firmware's fixed entry points and boot protocol (documented in firmware/monitor.inc).
namespace KorvetFirmware {
inline constexpr uint16_t EntryColdStart = 0x0000;
inline constexpr uint16_t EntryConOut = 0x0003;     // A = character
inline constexpr uint16_t EntryConIn = 0x0006;      // waits; A = character
inline constexpr uint16_t EntryConStatus = 0x0009;  // A = character or 0 (Z set when none)
inline constexpr uint16_t EntryReadSector = 0x000C; // B side, D track, E sector, HL buffer
inline constexpr uint16_t EntryMonitor = 0x000F;    // back to the prompt
inline constexpr uint16_t EntryPrintString = 0x0012; // HL = zero-terminated text
inline constexpr uint16_t ModelByte = 0x0015;       // 0 Korvet 2.0, 1 Korvet 1.1, 2 Kontur 2.0
inline constexpr uint16_t BootLoadAddress = 0x8000;
}  // namespace KorvetFirmware
