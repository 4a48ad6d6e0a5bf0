// The built-in Korvet firmware running on the i8080 core. The bench around it is a small
// stand-in for the Korvet: the memory maps the firmware uses, the registers and devices
// pages, the text screen, the graphics window in colour mode, the keyboard matrix, the
// frame interrupt through the interrupt controller's mask and end of interrupt, and a disk
// controller that serves sectors from a buffer. It shows what the firmware does
// with the machine, independent of the full machine model.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpu8/CPU_I8080.h"
#include "machine/EmuKorvetData.h"

namespace {

// Each test builds a fresh bench from one firmware image, runs it for some frames, presses keys
// and then checks the text cells, pixels, registers and RAM left behind. Every memory access of
// the core goes through the bus table to Read or Write, which choose a device by the type of the
// address's 256-byte page. A write to the map register rebuilds that page table, so the next
// access already sees the new layout. RunFrames only counts interrupt requests; the core collects
// them through Acknowledge while it runs.
constexpr int64_t FrameCycles = 50000;  // 2.5 MHz, 50 frames a second

enum : uint8_t { RAMPAGE, ROMPAGE, REGSPAGE, DEVPAGE, KBDPAGE, TEXTPAGE, GFXPAGE };

class tFirmwareBench {
public:
  struct tMap {
    int Number;
    // ROMEnd is the last ROM address, inclusive; the others are the first address of their area.
    // All are used by high byte, so areas must start on a 256-byte boundary.
    int ROMEnd, Text, Gfx, Dev, Regs, Kbd;  // -1 absent
  };
  // The rows of the Korvet's map table the firmware uses.
  static constexpr tMap Maps[] = {
      {0, 0x37FF, 0x3C00, -1, 0x3B00, 0x3A00, 0x3800},
      {4, 0x1FFF, 0xFC00, -1, 0xFB00, 0xFA00, 0xF800},
      {16, 0x5FFF, 0xFC00, -1, 0xFB00, 0xFA00, 0xF800},
      {24, 0x5FFF, -1, 0xC000, -1, 0xBF00, -1},
      {25, 0x1FFF, -1, 0xC000, -1, 0xBF00, -1},
  };

  // Inside the body ROM means the pointer parameter, which hides the member vector of the same
  // name.
  tFirmwareBench(const uint8_t* ROM, std::size_t Size) : ROM(ROM, ROM + Size) {
    // The bus functions capture nothing and find the bench through this static pointer, so only
    // the bench constructed last is served. Two benches must not run in turn.
    Self = this;
    std::memcpy(RAM.data(), ROM, std::min<std::size_t>(Size, RAM.size()));
    for (auto& Page : Pages) Page.fill(0);
    SetMap(0);
    Bus.ReadByte = [](tCPURecord*, int32_t A, uint8_t& V) { V = Self->Read(uint16_t(A)); };
    Bus.FetchByte = [](tCPURecord*, int32_t A, uint8_t& V) { V = Self->Read(uint16_t(A)); };
    Bus.WriteByte = [](tCPURecord*, int32_t A, uint8_t V) { Self->Write(uint16_t(A), V); };
    Bus.PortIn = [](tCPURecord*, uint16_t, uint8_t& V) { V = 0xFF; };
    Bus.PortOut = [](tCPURecord*, uint16_t, uint8_t) {};
    Bus.AckInterrupt = [](tCPURecord*, int32_t& Address, uint8_t& Line) { return Self->Acknowledge(Address, Line); };
    CPU = static_cast<tI8080Record*>(CPU_I8080::SelectCPU());
    CPU->Bus = &Bus;
    CPU->Init(CPU);
  }

  // May run past the requested count. The excess is not taken off the next call, as End starts
  // from the total actually reached.
  void Run(int64_t Cycles) {
    const int64_t End = CPU->TotalCycles + Cycles;
    while (CPU->TotalCycles < End) CPU->Run(CPU, 0);
  }
  // Each frame ends with the frame interrupt's request (line 4, as the Korvet's run loop
  // raises it); requests wait as counts while the line is masked or in service.
  void RunFrames(int Frames) {
    for (int F = 0; F < Frames; F++) {
      Run(FrameCycles);
      // Raised after the frame's cycles, so the core can take this request only during the next
      // Run.
      FrameRequests++;
    }
  }

  // Holds the keys (row, column) for 3 frames, then releases them for 3 frames.
  void Press(std::initializer_list<std::pair<int, int>> Keys) {
    for (auto [Row, Column] : Keys) Matrix[Row] |= uint8_t(1 << Column);
    RunFrames(3);
    // Releases the whole matrix, not just the keys of this call.
    Matrix.fill(0);
    RunFrames(3);
  }
  // Each character costs 6 frames. A small letter is its key alone; a capital adds the key at row
  // 7, column 0.
  void Type(const std::string& Text) {
    for (char Ch : Text) {
      if (Ch >= 'a' && Ch <= 'z') Press({Key(char(Ch - 32))});
      else if (Ch >= 'A' && Ch <= 'Z') Press({Key(Ch), {7, 0}});
      else Press({Key(Ch)});
    }
  }
  static std::pair<int, int> Key(char Ch) {
    // Letters lie in code order, eight to a row from '@': 'Q' is 17 places on, so row 2, column 1.
    // Digits go on the same way from row 4: '8' is row 5, column 0.
    if (Ch >= '@' && Ch <= '_') return {(Ch - '@') / 8, (Ch - '@') % 8};
    if (Ch >= '0' && Ch <= '9') return {4 + (Ch - '0') / 8, (Ch - '0') % 8};
    switch (Ch) {
      case '\r': return {6, 0};
      case '\b': return {6, 5};
      case ' ': return {6, 7};
      case ',': return {5, 4};
      case '.': return {5, 6};
      default: return {6, 2};  // no key there
    }
  }

  std::string TextRow(int Row) const {
    std::string S;
    for (int C = 0; C < 64; C++) S += char(Cells[Row * 64 + C].second);
    // For a row of spaces find_last_not_of gives npos, and adding 1 wraps to 0, so the result is
    // empty. Cells start as zeros, not spaces, so a row never written comes back as 64 NULs.
    return S.substr(0, S.find_last_not_of(' ') + 1);
  }
  bool Inverted(int Row, int Column) const { return Cells[Row * 64 + Column].first & 0x80; }
  uint8_t Pixel(int Page, int X, int Y) const { return Pages[Page][Y * 512 + X]; }
  uint8_t InterruptMask() const { return PICMask; }

  tI8080Record* CPU = nullptr;
  std::vector<uint8_t> ROM;
  std::array<uint8_t, 0x10000> RAM{};
  std::array<std::pair<uint8_t, uint8_t>, 1024> Cells{};  // attribute, character
  // One byte per pixel, 512 by 256. It has no initialiser, so the constructor clears it.
  std::array<std::array<uint8_t, 512 * 256>, 4> Pages;
  std::array<uint8_t, 16> Palette{};
  std::array<uint8_t, 8> Matrix{};
  // Every map number ever selected, including the 0 set by the constructor and numbers missing
  // from Maps.
  std::set<int> MapsUsed;
  // AttrLatch is the inverse bit stored with each text write; while LatchCopies is on, each text
  // read reloads it from the cell read.
  uint8_t VideoRegister = 0, ColourRegister = 0, AttrLatch = 0;
  bool LatchCopies = false;
  int MapNumber = 0;
  // The disk in drive A: nullptr = no disk. Sector size 1024, 5 sectors per track.
  std::vector<uint8_t>* Disk = nullptr;

private:
  static inline tFirmwareBench* Self = nullptr;
  tBusTable Bus{};
  std::array<uint8_t, 256> Types{};
  const tMap* Map = nullptr;
  int FDCBytesLeft = 0, FDCTrack = 0, FDCSector = 1, FDCSide = 0, FDCData = 0, FDCPos = 0;
  int FrameRequests = 0;
  uint8_t PICMask = 0xFF;
  bool FrameInService = false, ICW2Next = false;

  // Offers the frame interrupt to the core. A request is used up only when it is accepted; while
  // bit 4 of the mask is set or the last one has had no end of interrupt, it stays counted. The
  // address comes to 0060h.
  bool Acknowledge(int32_t& Address, uint8_t& Line) {
    if (FrameRequests == 0 || (PICMask & 0x10) || FrameInService) return false;
    FrameRequests--;
    FrameInService = true;
    Line = 4;
    Address = 0x0040 + 8 * 4;  // 8080 mode, vectors at 0040h
    return true;
  }

  void SetMap(int Number) {
    MapNumber = Number;
    MapsUsed.insert(Number);
    Map = nullptr;
    for (const tMap& M : Maps)
      if (M.Number == Number) Map = &M;
    Types.fill(RAMPAGE);
    // With no registers page left, a later write to the map register lands in RAM, so the bench
    // stays in this map.
    if (!Map) return;  // a map the bench does not know: all RAM, and the test sees it
    // ROM goes in first and the device areas over it. In map 0 they just meet: ROM pages 00h-37h,
    // keyboard 38h-39h, registers 3Ah, devices 3Bh, text 3Ch-3Fh.
    for (int P = 0; P <= Map->ROMEnd >> 8; P++) Types[P] = ROMPAGE;
    auto Mark = [&](int Base, int Count, uint8_t Type) {
      if (Base >= 0)
        for (int P = 0; P < Count; P++) Types[(Base >> 8) + P] = Type;
    };
    Mark(Map->Regs, 1, REGSPAGE);
    Mark(Map->Dev, 1, DEVPAGE);
    Mark(Map->Kbd, 2, KBDPAGE);
    Mark(Map->Text, 4, TEXTPAGE);
    Mark(Map->Gfx, 64, GFXPAGE);
  }

  // 80h is not ready, 03h is busy with a byte waiting, 00h is finished. Data never has to be
  // waited for.
  uint8_t FDCStatus() const {
    if (!Disk) return 0x80;
    return FDCBytesLeft > 0 ? 0x03 : 0x00;
  }

  uint8_t Read(uint16_t A) {
    switch (Types[A >> 8]) {
      // Addresses in the ROM area beyond the end of the image fall through to RAM.
      case ROMPAGE: return A < ROM.size() ? ROM[A] : RAM[A];
      case REGSPAGE: return (A & 0xFF) == 0x7F ? uint8_t(MapNumber) : RAM[A];
      case DEVPAGE:
        switch (A & 0xFF) {
          case 24: return FDCStatus();
          case 27:
            if (FDCBytesLeft <= 0 || !Disk) return 0;
            FDCBytesLeft--;
            // A read past the end of the image gives 0 but still counts down, so the transfer
            // always ends after 1024 bytes.
            return FDCPos < int(Disk->size()) ? (*Disk)[FDCPos++] : 0;
          case 58: return VideoRegister;
          default: return RAM[A];
        }
      case KBDPAGE: {
        // Each of the low eight address bits selects one row, and selected rows are ORed: offset
        // 80h reads row 7 alone, FFh tells whether any key is down. Offset 0 and the second page
        // read 0.
        const int Offset = A - Map->Kbd;
        uint8_t V = 0;
        if (Offset < 256)
          for (int Row = 0; Row < 8; Row++)
            if (Offset & (1 << Row)) V |= Matrix[Row];
        return V;
      }
      case TEXTPAGE: {
        auto& Cell = Cells[A - Map->Text];
        // Reading a cell and then writing it elsewhere thus carries its inversion along, as a
        // scroll needs.
        if (LatchCopies) AttrLatch = Cell.first & 0x80;
        return Cell.second;
      }
      case GFXPAGE: return 0;
      default: return RAM[A];
    }
  }

  void Write(uint16_t A, uint8_t V) {
    switch (Types[A >> 8]) {
      case REGSPAGE:
        // The map number sits in bits 2-6: 40h selects map 16, 64h map 25.
        if ((A & 0xFF) == 0x7F) SetMap((V & 0x7C) >> 2);
        else if ((A & 0xFF) == 0xBF) ColourRegister = V;
        else if ((A & 0xFF) == 0xFB) Palette[V & 15] = V >> 4;
        else RAM[A] = V;
        return;
      case DEVPAGE:
        switch (A & 0xFF) {
          case 24:
            // Commands 80h-9Fh start a one-sector read, 00h-0Fh return to track 0, and 10h-1Fh go
            // to the track in the data register. Other commands, and reads without a disk, change
            // nothing.
            if (V >= 0x80 && V < 0xA0 && Disk) {
              FDCBytesLeft = 1024;
              // Sectors count from 1 and the sides of a track follow each other: track 3, side 1,
              // sector 3 starts at 1024 * (5 * 7 + 2) = 37888.
              FDCPos = 1024 * (5 * (FDCTrack * 2 + FDCSide) + FDCSector - 1);
            } else if (V < 0x10) {
              FDCTrack = 0;
            } else if (V < 0x20) {
              FDCTrack = FDCData;
            }
            return;
          case 40:
            if (V & 0x10) {  // ICW1: the vector page follows
              ICW2Next = true;
              FrameInService = false;
            } else if (V == 0x20) {  // end of interrupt
              FrameInService = false;
            }
            return;
          case 41:
            // The byte after ICW1 is swallowed, or it would be taken for the mask. Its value is
            // not used, as Acknowledge has a fixed vector.
            if (ICW2Next) ICW2Next = false;
            else PICMask = V;
            return;
          case 26: FDCSector = V; return;
          case 27: FDCData = V; return;
          case 57: FDCSide = (V >> 4) & 1; return;
          case 58:
            VideoRegister = V;
            // Value 0 has no case: it leaves the latch and the copying mode as they were, so the
            // page can change without touching them.
            switch ((V >> 4) & 3) {
              case 1: AttrLatch = 0x80; LatchCopies = false; break;
              case 2: AttrLatch = 0; LatchCopies = false; break;
              case 3: LatchCopies = true; break;
            }
            return;
          default:
            if ((A & 0xFF) > 59) RAM[A] = V;
            return;
        }
      case KBDPAGE: return;
      case TEXTPAGE: {
        auto& Cell = Cells[A - Map->Text];
        Cell = {uint8_t((Cell.first & 0x7F) | AttrLatch), V};
        return;
      }
      case GFXPAGE: {
        // On failure this returns from Write alone: the byte is not drawn, and the core runs on.
        ASSERT_TRUE(ColourRegister & 0x80) << "the firmware draws in colour mode";
        // 64 bytes make a line: offset 2001h is row 128, X 8.
        const int D = A - Map->Gfx, Row = D >> 6, X = (D & 63) * 8;
        auto& Page = Pages[VideoRegister >> 6];
        for (int K = 0; K < 8; K++)
          if (V & (0x80 >> K)) {
            uint8_t& P = Page[Row * 512 + X + K];
            // Only pixels whose bit is set in V change. They take their colour from bits 1-3 of
            // the register, so 8Ah draws colour 5, and bit 3 of the pixel is kept.
            P = uint8_t((P & 8) | ((ColourRegister & 0x0F) >> 1));
          }
        return;
      }
      // Also takes writes to ROM pages: they land in the RAM beneath, and the ROM image stays as
      // it was.
      default: RAM[A] = V; return;
    }
  }
};

struct tModel {
  const char* Name;
  const uint8_t* ROM;
  std::size_t Size;
  const char* Banner;
  int MapSys, MapGfx;
  uint8_t Model;
};

const tModel Models[] = {
    {"Korvet20", ROMKorvet20, sizeof(ROMKorvet20), "Quorvane Korvet 2.0 (\xEB\xCF\xD2\xD7\xC5\xD4) monitor", 16, 24, 0},
    {"Korvet11", ROMKorvet11, sizeof(ROMKorvet11), "Quorvane Korvet 1.1 (\xEB\xCF\xD2\xD7\xC5\xD4) monitor", 16, 24, 1},
    {"Kontur20", ROMKontur20, sizeof(ROMKontur20), "Quorvane Kontur 2.0 (\xEB\xCF\xCE\xD4\xD5\xD2) monitor", 4, 25, 2},
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the
// bytes of the struct.
void PrintTo(const tModel& M, std::ostream* Out) { *Out << M.Name; }

class KorvetFirmware : public ::testing::TestWithParam<tModel> {};

TEST_P(KorvetFirmware, ReachesThePromptWithTheBanner) {
  const tModel& M = GetParam();
  tFirmwareBench Bench(M.ROM, M.Size);
  Bench.RunFrames(15);
  EXPECT_EQ(Bench.TextRow(0), M.Banner);
  EXPECT_EQ(Bench.TextRow(1), "Type ? for help");
  EXPECT_EQ(Bench.TextRow(2), ">");
  EXPECT_TRUE(Bench.Inverted(2, 2)) << "cursor after the prompt";
  EXPECT_FALSE(Bench.Inverted(2, 0));
  EXPECT_EQ(Bench.MapNumber, M.MapSys);
  // An exact match, so a visit to any further map fails the test.
  EXPECT_EQ(Bench.MapsUsed, (std::set<int>{0, M.MapSys, M.MapGfx}));
  const std::array<uint8_t, 16> Palette = {0, 1, 2, 3, 4, 5, 6, 7, 15, 15, 15, 15, 15, 15, 15, 0};
  EXPECT_EQ(Bench.Palette, Palette);
  for (int Page = 0; Page < 4; Page++) EXPECT_EQ(Bench.Pixel(Page, 300, 200), 0);
}

TEST_P(KorvetFirmware, EchoesLatinAndCyrillicAndShowsMemory) {
  const tModel& M = GetParam();
  tFirmwareBench Bench(M.ROM, M.Size);
  Bench.RunFrames(15);
  Bench.Type("d 10\r");
  Bench.RunFrames(10);
  EXPECT_EQ(Bench.TextRow(2), "> d 10");
  char Expected[80];
  // Five bytes come from the image, the sixth, at 0015h, is the model number, and ten FFh fill the
  // line. Eight such lines reach 0080h in row 10, which puts the prompt in row 11.
  std::snprintf(Expected, sizeof Expected, "0010: %02X %02X %02X %02X %02X %02X FF FF FF FF FF FF FF FF FF FF",
                M.ROM[0x10], M.ROM[0x11], M.ROM[0x12], M.ROM[0x13], M.ROM[0x14], M.Model);
  EXPECT_EQ(Bench.TextRow(3), Expected);
  EXPECT_EQ(Bench.TextRow(10).substr(0, 5), "0080:");
  EXPECT_EQ(Bench.TextRow(11), ">");
  // The Latin/Cyrillic switch (row 7, column 6), then a, Shift+W, b, and back with Backspace.
  Bench.Type("xY");
  Bench.Press({{7, 6}});
  Bench.Type("aWb\b");
  Bench.Press({{7, 6}});
  Bench.Type("q");
  // The b was erased by the Backspace. A hex escape takes in every hex digit after it; q is none,
  // so it stays a character of its own.
  EXPECT_EQ(Bench.TextRow(11), "> xY\xC1\xF7q");
}

TEST_P(KorvetFirmware, ColourTestFillsTheGraphicsPages) {
  const tModel& M = GetParam();
  tFirmwareBench Bench(M.ROM, M.Size);
  Bench.RunFrames(15);
  Bench.Type("c\r");
  Bench.RunFrames(30);
  EXPECT_EQ(Bench.TextRow(3), "Colour test in pages 0-3");
  EXPECT_EQ(Bench.TextRow(4), ">");
  for (int Page = 0; Page < 4; Page++)
    for (int Bar = 0; Bar < 8; Bar++) {
      SCOPED_TRACE("page " + std::to_string(Page) + " bar " + std::to_string(Bar));
      EXPECT_EQ(Bench.Pixel(Page, Bar * 64, 128), (Bar + Page) & 7);
      EXPECT_EQ(Bench.Pixel(Page, Bar * 64 + 63, 255), (Bar + Page) & 7);
      EXPECT_EQ(Bench.Pixel(Page, Bar * 64 + 32, 127), 0);
    }
  EXPECT_EQ(Bench.VideoRegister & 0xC3, 0) << "page 0 shown and in the window";
  EXPECT_EQ(Bench.MapNumber, M.MapSys);
}

TEST_P(KorvetFirmware, KeysTypedWhileACommandRunsAreTakenAfterIt) {
  const tModel& M = GetParam();
  tFirmwareBench Bench(M.ROM, M.Size);
  Bench.RunFrames(15);
  // The colour test draws for about 30 frames; the keys come and go while it runs, the
  // Latin/Cyrillic switch among them.
  Bench.Type("c\r");
  Bench.Press({{7, 6}});
  Bench.Type("a");
  Bench.Press({{7, 6}});
  Bench.Type("h");
  // The heading is still missing at this point, which proves the command was running while the
  // keys came. Without this check a faster run would pass without testing the waiting keys.
  ASSERT_EQ(Bench.TextRow(3), "") << "the colour test was over before the keys came";
  Bench.Type("\r");
  Bench.RunFrames(30);
  EXPECT_EQ(Bench.TextRow(3), "Colour test in pages 0-3");
  // The a came out Cyrillic and the h Latin, so both presses of the switch were taken in their
  // order among the keys.
  EXPECT_EQ(Bench.TextRow(4), "> \xC1h");
  EXPECT_EQ(Bench.TextRow(5), "?");
  EXPECT_EQ(Bench.MapNumber, M.MapSys);
}

TEST_P(KorvetFirmware, BootsTheFirstSectorOfDriveA) {
  const tModel& M = GetParam();
  struct {
    const char* What;
    bool HasDisk;
    uint8_t FirstByte;
    const char* Message;  // empty: the boot sector runs
  } const Cases[] = {
      {"boot sector", true, 0xC3, ""},
      {"no disk", false, 0, "Drive A not ready"},
      {"formatted, empty", true, 0xE5, "No system on disk"},
      {"blank", true, 0x00, "No system on disk"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    tFirmwareBench Bench(M.ROM, M.Size);
    std::vector<uint8_t> Disk(80 * 2 * 5 * 1024, 0xE5);
    // Track 0, side 0, sector 1: JMP 8000h (a loop), then a pattern; sector 2 differs.
    Disk[0] = Case.FirstByte;
    Disk[1] = 0x00;
    Disk[2] = 0x80;
    // Differs from the E5h fill of the other sectors, so loading the wrong sector shows in the
    // final comparison.
    for (int i = 3; i < 1024; i++) Disk[i] = uint8_t(i);
    if (Case.HasDisk) Bench.Disk = &Disk;
    Bench.RunFrames(15);
    Bench.Type("b\r");
    Bench.RunFrames(5);
    EXPECT_EQ(Bench.TextRow(3), "Booting from drive A");
    if (*Case.Message) {
      EXPECT_EQ(Bench.TextRow(4), Case.Message);
      EXPECT_EQ(Bench.TextRow(5), ">");
      continue;
    }
    tI8080Record* R = Bench.CPU;
    // The loaded jump goes to itself and alters no other register, so the values the firmware
    // handed over can still be read frames later.
    EXPECT_EQ(R->PC, 0x8000);
    EXPECT_EQ(R->SP, 0x8000);
    EXPECT_EQ(R->A, 0);
    EXPECT_EQ(R->B, M.Model);
    // The map number in the form the map register takes: 40h for map 16, 10h for map 4.
    EXPECT_EQ(R->C, M.MapSys << 2);
    EXPECT_EQ(R->DE(), 1024);
    EXPECT_EQ(R->HL(), 0x8000);
    EXPECT_EQ(R->INTE, 0);
    EXPECT_EQ(Bench.InterruptMask(), 0xFF) << "every line masked";
    EXPECT_EQ(Bench.MapNumber, M.MapSys);
    EXPECT_EQ(0, std::memcmp(&Bench.RAM[0x8000], Disk.data(), 1024));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KorvetFirmware, ::testing::ValuesIn(Models),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
