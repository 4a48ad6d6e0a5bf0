// The built-in firmware images and fonts: sizes and fixed places, 8080-only code, and
// glyphs compared with the console fonts they were built from.
#include "machine/EmuKorvetData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

struct tImage {
  const char* Name;
  const uint8_t* Data;
  std::size_t Size;
  std::size_t Visible;  // the part the processor can address
  uint8_t Model;
  const char* ModelName;
};

const tImage Images[] = {
    {"Korvet20", ROMKorvet20, sizeof(ROMKorvet20), 24576, 0, "Korvet 2.0"},
    {"Korvet11", ROMKorvet11, sizeof(ROMKorvet11), 24576, 1, "Korvet 1.1"},
    {"Kontur20", ROMKontur20, sizeof(ROMKontur20), 8192, 2, "Kontur 2.0"},
};

bool Contains(const uint8_t* Data, std::size_t Size, const std::string& Text) {
  return std::search(Data, Data + Size, Text.begin(), Text.end()) != Data + Size;
}

TEST(EmuKorvetData, SizesAreTheMachinesOwn) {
  EXPECT_EQ(sizeof(ROMKorvet20), 24578u);
  EXPECT_EQ(sizeof(ROMKorvet11), 24576u);
  EXPECT_EQ(sizeof(ROMKontur20), 8192u);
  EXPECT_EQ(sizeof(KorvetCharGen), 8192u);
  EXPECT_EQ(sizeof(PCFont8x8), 2048u);
}

TEST(EmuKorvetData, Korvet20CheckWordIsTheSumOfTheImage) {
  uint16_t Sum = 0;
  for (std::size_t i = 0; i < 24576; i++) Sum = uint16_t(Sum + ROMKorvet20[i]);
  EXPECT_EQ(ROMKorvet20[24576], Sum & 0xFF);
  EXPECT_EQ(ROMKorvet20[24577], Sum >> 8);
}

TEST(EmuKorvetData, EntryTableModelByteAndBanner) {
  const uint16_t Entries[] = {KorvetFirmware::EntryColdStart, KorvetFirmware::EntryConOut,
                              KorvetFirmware::EntryConIn,     KorvetFirmware::EntryConStatus,
                              KorvetFirmware::EntryReadSector, KorvetFirmware::EntryMonitor,
                              KorvetFirmware::EntryPrintString};
  for (const tImage& Image : Images) {
    SCOPED_TRACE(Image.Name);
    for (uint16_t Entry : Entries) {
      ASSERT_EQ(Image.Data[Entry], 0xC3) << "entry " << Entry << " is not a JMP";
      const uint16_t Target = uint16_t(Image.Data[Entry + 1] | Image.Data[Entry + 2] << 8);
      EXPECT_GE(Target, 0x80) << "entry " << Entry;
      EXPECT_LT(Target, 0x2000) << "entry " << Entry;
    }
    EXPECT_EQ(Image.Data[KorvetFirmware::ModelByte], Image.Model);
    EXPECT_TRUE(Contains(Image.Data, Image.Size, "Quorvane "));
    EXPECT_TRUE(Contains(Image.Data, Image.Size, Image.ModelName));
    // The cold start disables interrupts and leaves map 0 through its system register.
    const uint16_t Cold = uint16_t(Image.Data[1] | Image.Data[2] << 8);
    EXPECT_EQ(Image.Data[Cold], 0xF3);                                     // DI
    EXPECT_EQ(Image.Data[Cold + 1], 0x3E);                                 // MVI A,map
    EXPECT_EQ(Image.Data[Cold + 3], 0x32);                                 // STA 3A7Fh
    EXPECT_EQ(Image.Data[Cold + 4] | Image.Data[Cold + 5] << 8, 0x3A7F);
  }
}

// 8080 instruction lengths; 0 marks the opcodes an 8080 lacks (Z80 prefixes, JR, DJNZ,
// EX AF and EXX, whose codes the 8080 runs as aliases of NOP, JMP, CALL and RET).
int InstructionLength(uint8_t Op) {
  switch (Op) {
    case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
    case 0xCB: case 0xD9: case 0xDD: case 0xED: case 0xFD:
      return 0;
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x22: case 0x2A: case 0x32: case 0x3A:
    case 0xC3:
      return 3;
    default:
      break;
  }
  if ((Op & 0xC7) == 0x06 || (Op & 0xC7) == 0xC6 || Op == 0xD3 || Op == 0xDB) return 2;
  if ((Op & 0xC7) == 0xC2 || (Op & 0xC7) == 0xC4 || Op == 0xCD) return 3;
  return 1;
}

// Follows every path of the code from the entry points; returns the reached opcodes'
// addresses, or reports the first opcode that is not an 8080 instruction.
std::set<uint16_t> TraceCode(const tImage& Image, std::string& Fault) {
  std::vector<uint16_t> Pending = {0x00, 0x03, 0x06, 0x09, 0x0C, 0x0F, 0x12};
  for (int Line = 0; Line < 8; Line++) Pending.push_back(uint16_t(0x40 + 8 * Line));
  std::set<uint16_t> Seen;
  while (!Pending.empty() && Fault.empty()) {
    uint16_t PC = Pending.back();
    Pending.pop_back();
    while (PC < Image.Visible && !Seen.count(PC)) {
      Seen.insert(PC);
      const uint8_t Op = Image.Data[PC];
      const int Length = InstructionLength(Op);
      if (Length == 0 || std::size_t(PC) + std::size_t(Length) > Image.Visible) {
        Fault = "opcode " + std::to_string(Op) + " at " + std::to_string(PC);
        break;
      }
      const uint16_t Target =
          uint16_t(Image.Data[(PC + 1) % Image.Size] | Image.Data[(PC + 2) % Image.Size] << 8);
      PC = uint16_t(PC + Length);
      if (Op == 0xC3) {  // JMP
        PC = Target;
      } else if ((Op & 0xC7) == 0xC2 || (Op & 0xC7) == 0xC4 || Op == 0xCD) {
        Pending.push_back(Target);
      } else if ((Op & 0xC7) == 0xC7) {  // RST
        Pending.push_back(uint16_t(Op & 0x38));
      } else if (Op == 0xC9 || Op == 0xE9 || Op == 0x76) {  // RET, PCHL, HLT
        break;
      }
    }
  }
  return Seen;
}

TEST(EmuKorvetData, FirmwareHoldsOnly8080Instructions) {
  for (const tImage& Image : Images) {
    SCOPED_TRACE(Image.Name);
    std::string Fault;
    const std::set<uint16_t> Code = TraceCode(Image, Fault);
    EXPECT_EQ(Fault, "");
    // The whole monitor is reached (well over a thousand bytes of code), and all of it
    // lies in the first 8 KB, the part of the ROM that the drawing map still shows.
    EXPECT_GT(Code.size(), 500u);
    ASSERT_FALSE(Code.empty());
    EXPECT_LT(*Code.rbegin(), 0x2000);
  }
}

TEST(EmuKorvetData, TraceFindsAZ80Instruction) {
  // The check itself: an image with a JR behind a CALL is caught.
  uint8_t Bad[0x100] = {};
  const uint8_t Code[] = {0xCD, 0x10, 0x00, 0x76};
  std::memcpy(Bad, Code, sizeof(Code));
  Bad[0x10] = 0x00;  // NOP
  Bad[0x11] = 0x18;  // JR
  const tImage Image{"bad", Bad, sizeof(Bad), sizeof(Bad), 0, ""};
  std::string Fault;
  TraceCode(Image, Fault);
  EXPECT_EQ(Fault, "opcode 24 at 17");
}

// --- Fonts --------------------------------------------------------------------------

// A PSF1 console font with its Unicode table, read independently of the build's tool.
struct tPSF {
  int Height = 0;
  std::vector<uint8_t> Glyphs;
  std::map<uint32_t, int> Unicode;
};

bool LoadPSF(const std::string& GzPath, const std::string& Scratch, tPSF& Font) {
  if (testsupport::RunCommand("gzip -dc '" + GzPath + "' > '" + Scratch + "'") != 0) return false;
  std::ifstream In(Scratch, std::ios::binary);
  std::vector<uint8_t> D((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (D.size() < 4 || D[0] != 0x36 || D[1] != 0x04) return false;
  const int Count = (D[2] & 1) ? 512 : 256;
  Font.Height = D[3];
  const std::size_t End = 4 + std::size_t(Count) * Font.Height;
  if (D.size() < End || !(D[2] & 6)) return false;
  Font.Glyphs.assign(D.begin() + 4, D.begin() + End);
  std::size_t Pos = End;
  for (int Index = 0; Index < Count && Pos + 1 < D.size(); Index++) {
    bool Sequence = false;
    while (Pos + 1 < D.size()) {
      const uint32_t U = D[Pos] | D[Pos + 1] << 8;
      Pos += 2;
      if (U == 0xFFFF) break;
      if (U == 0xFFFE) Sequence = true;
      else if (!Sequence) Font.Unicode.emplace(U, Index);
    }
  }
  return true;
}

struct tGlyphCase {
  const char* What;
  int Code;        // position in the built font
  uint32_t Unicode;  // the character the console font shows
};

void ExpectGlyphs(const uint8_t* Built, int Height, const char* FontName,
                  std::initializer_list<tGlyphCase> Cases) {
  const std::string Path = std::string("/usr/share/consolefonts/") + FontName + ".psf.gz";
  if (!std::ifstream(Path)) GTEST_SKIP() << Path << " is absent (console-setup-linux)";
  testsupport::TempDir Dir;
  tPSF Font;
  ASSERT_TRUE(LoadPSF(Path, Dir.file("font.psf"), Font));
  ASSERT_EQ(Font.Height, Height);
  for (const tGlyphCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    auto It = Font.Unicode.find(Case.Unicode);
    ASSERT_NE(It, Font.Unicode.end());
    const uint8_t* Source = &Font.Glyphs[std::size_t(It->second) * Height];
    EXPECT_EQ(0, std::memcmp(Source, Built + Case.Code * Height, Height));
    int Lit = 0;
    for (int Line = 0; Line < Height; Line++) Lit += Built[Case.Code * Height + Line] != 0;
    EXPECT_GT(Lit, 0) << "blank glyph";
  }
}

TEST(EmuKorvetData, KorvetSet0IsKOI8FromTheConsoleFont) {
  ExpectGlyphs(KorvetCharGen, 16, "FullCyrSlav-VGA16",
               {{"A", 0x41, 0x41},
                {"z", 0x7A, 0x7A},
                {"box line", 0x80, 0x2500},
                {"box double corner", 0xA5, 0x2554},
                {"upper half block", 0x8B, 0x2580},
                {"full block", 0x8D, 0x2588},
                {"Cyrillic a", 0xC1, 0x0430},
                {"Cyrillic zhe", 0xD6, 0x0436},
                {"Cyrillic ZHE", 0xF6, 0x0416},
                {"Cyrillic HARD SIGN", 0xFF, 0x042A},
                {"smiley", 0x01, 0x263A}});
}

TEST(EmuKorvetData, PCFontIsCodePage866FromTheConsoleFont) {
  ExpectGlyphs(PCFont8x8, 8, "FullCyrSlav-VGA8",
               {{"A", 0x41, 0x41},
                {"Cyrillic ZHE", 0x86, 0x0416},
                {"Cyrillic zhe", 0xA6, 0x0436},
                {"Cyrillic ya", 0xEF, 0x044F},
                {"box line", 0xC4, 0x2500},
                {"box double cross", 0xCE, 0x256C},
                {"full block", 0xDB, 0x2588},
                {"Cyrillic IO", 0xF0, 0x0401}});
}

TEST(EmuKorvetData, KorvetSpaceAndNulAreBlank) {
  for (int Code : {0x00, 0x20}) {
    for (int Line = 0; Line < 16; Line++) EXPECT_EQ(KorvetCharGen[Code * 16 + Line], 0) << Code;
  }
}

TEST(EmuKorvetData, KorvetSet1IsBlockMosaics) {
  const uint8_t* Set1 = KorvetCharGen + 4096;
  struct {
    int Code;
    uint8_t Lines[4];  // one byte per block row (4 lines each)
  } const Cases[] = {
      {0x00, {0x00, 0x00, 0x00, 0x00}}, {0x01, {0xF0, 0x00, 0x00, 0x00}},
      {0x02, {0x0F, 0x00, 0x00, 0x00}}, {0x0C, {0x00, 0xFF, 0x00, 0x00}},
      {0x80, {0x00, 0x00, 0x00, 0x0F}}, {0x99, {0xF0, 0x0F, 0xF0, 0x0F}},
      {0xFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& Case : Cases) {
    for (int Line = 0; Line < 16; Line++)
      EXPECT_EQ(Set1[Case.Code * 16 + Line], Case.Lines[Line / 4]) << Case.Code << " line " << Line;
  }
}

}  // namespace
