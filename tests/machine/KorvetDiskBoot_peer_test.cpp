// The Korvet 2.0 booting a disk that cpmtools made: mkfs.cpm writes a boot sector of the
// test's own (an 8080 program assembled here with z80asm) into the reserved tracks, cpmcp
// copies a text file in, and the firmware's B command reads the boot sector through the
// WD279x and runs it. The program prints through the firmware's entry table, then reads the
// CP/M directory and the file's first sector with the firmware's READSEC and prints the
// file's name and text, so the screen shows that the controller reached the right sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DiskImages.h"
#include "Golden.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/CPM_Disk.h"
#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/Memory_Korvet64Kb.h"
#include "runner/QRun.h"

namespace {

const testsupport::tKorvetFormat& Format = testsupport::Korvet800;

// Loaded at 8000h by the monitor (see the boot protocol in firmware/monitor.inc). Bytes
// 00h-1Fh are also the disk's CP/M header: the jump is in its uninterpreted identification
// words and the test fills in the rest. 8080 instructions only.
const char* const BootSource = R"(
PRINTS:  equ 0012h
CONOUT:  equ 0003h
READSEC: equ 000Ch
MONITOR: equ 000Fh
DIRBUF:  equ 9000h
FILEBUF: equ 9400h
BOOTSECTORS: equ 20          ; the four reserved tracks of 5 sectors
DIRCYL:  equ 2               ; the directory: reserved track 4 = cylinder 2, side 0

        org 8000h
        jp start
        defs 20h - 3, 0      ; the CP/M header
start:
        ld hl,hello
        call PRINTS
        ld b,0
        ld d,DIRCYL
        ld e,1
        ld hl,DIRBUF
        call READSEC
        jp c,failed
        ld hl,DIRBUF + 1     ; the first entry's name and extension
        ld b,11
name:
        ld a,(hl)
        call CONOUT
        inc hl
        dec b
        jp nz,name
        ld a,0Dh
        call CONOUT
        ld hl,(DIRBUF + 16)  ; its first block: two sectors each, after the reserved ones
        add hl,hl
        ld de,BOOTSECTORS
        add hl,de
        ld d,0               ; HL / 5: D the track counted over both sides, L the sector
divide:
        ld a,l
        sub 5
        ld c,a
        ld a,h
        sbc a,0
        jp c,divided
        ld h,a
        ld l,c
        inc d
        jp divide
divided:
        ld a,d
        and 1
        ld b,a               ; side
        ld a,d
        or a
        rra
        ld d,a               ; cylinder
        ld a,l
        inc a
        ld e,a               ; sector, from 1
        ld hl,FILEBUF
        call READSEC
        jp c,failed
        ld hl,FILEBUF        ; the file's text ends with a zero byte
        call PRINTS
        jp MONITOR
failed:
        ld hl,failtext
        call PRINTS
        jp MONITOR
hello:
        defm "Hello from the boot sector", 0Dh, 0
failtext:
        defm "Cannot read the disk", 0Dh, 0
)";

class KorvetDiskBoot : public ::testing::Test {
protected:
  testsupport::TempDir Dir;
  std::string Image = Dir.file("boot disk.kdi");

  void SetUp() override {
    for (const char* t : {"mkfs.cpm", "cpmcp", "fsck.cpm", "z80asm"})
      if (!testsupport::HaveTool(t)) GTEST_SKIP() << "tool '" << t << "' is not installed";
    testsupport::WriteFileText(Dir.file("diskdefs"), Format.DiskDef());
  }

  int Sh(const std::string& Cmd, std::string* Out = nullptr) {
    return testsupport::RunCommand("cd '" + Dir.str() + "' && " + Cmd + " 2>&1", Out);
  }

  // The boot sector: the program with the disk's header around its jump.
  std::vector<uint8_t> BootSector() {
    testsupport::WriteFileText(Dir.file("boot.asm"), BootSource);
    std::string out;
    EXPECT_EQ(Sh("z80asm -o boot.bin boot.asm", &out), 0) << out;
    std::vector<uint8_t> code;
    EXPECT_TRUE(host::ReadWholeFile(Dir.file("boot.bin"), code));
    EXPECT_GT(code.size(), 32u);
    EXPECT_LE(code.size(), size_t(Format.SectorSize));
    if (code.size() < 32) return {};
    std::vector<uint8_t> sector(size_t(Format.SectorSize), 0);
    std::copy(code.begin(), code.end(), sector.begin());
    Format.WriteHeader(sector.data());
    std::copy(code.begin(), code.begin() + 3, sector.begin());  // JP start
    sector[0x1F] = CPMDiskHeaderChecksum(sector.data());
    return sector;
  }

  // mkfs.cpm with the boot sector, the file copied in with cpmcp, the image at full size.
  void MakeDisk(const std::string& FileText) {
    std::vector<uint8_t> boot = BootSector();
    ASSERT_FALSE(boot.empty());
    ASSERT_TRUE(host::WriteFileAtomic(Dir.file("bootsec.bin"), boot.data(), boot.size()));
    std::string out;
    ASSERT_EQ(Sh("mkfs.cpm -f " + std::string(Format.Name) + " -b bootsec.bin 'boot disk.kdi'", &out), 0) << out;
    ASSERT_EQ(Sh("truncate -s " + std::to_string(Format.Bytes()) + " 'boot disk.kdi'", &out), 0) << out;
    std::string text = FileText;
    text.push_back('\0');
    testsupport::WriteFileText(Dir.file("hello.txt"), text);
    ASSERT_EQ(Sh("cpmcp -f " + std::string(Format.Name) + " 'boot disk.kdi' hello.txt 0:HELLO.TXT", &out), 0) << out;
    ASSERT_EQ(Sh("fsck.cpm -n -f " + std::string(Format.Name) + " 'boot disk.kdi'", &out), 0) << out;
    std::vector<uint8_t> img;
    ASSERT_TRUE(host::ReadWholeFile(Image, img));
    ASSERT_EQ(img.size(), size_t(Format.Bytes()));
    ASSERT_TRUE(std::equal(boot.begin(), boot.end(), img.begin())) << "the boot sector is where the monitor reads it";
    ASSERT_TRUE(CPMDiskCheckHeader(img.data(), int64_t(img.size()), false));
  }

  std::string TextRow(tMemory_Korvet64Kb* M, int Row) {
    std::string s;
    for (int c = 0; c < 64; c++) s += char(M->TextScreen[2 * (Row * 64 + c) + 1]);
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
  }
};

}  // namespace

TEST_F(KorvetDiskBoot, TheMonitorBootsACpmtoolsDiskThroughTheController) {
  MakeDisk("Greetings from a file cpmcp wrote\r");
  std::vector<uint8_t> before;
  ASSERT_TRUE(host::ReadWholeFile(Image, before));

  qrun::tOptions o;
  o.Machine = 0;
  o.CPU = 0;
  o.Frames = 2 * (2 * qrun::tRunner::FramesPerKey + 30);
  o.Keys = "b\\n";
  o.Drives = {{0, Image}};
  qrun::tRunner runner;
  ASSERT_EQ(runner.Run(o), "");
  auto* m = dynamic_cast<tMemory_Korvet64Kb*>(runner.Computer()->GetMachine());
  ASSERT_NE(m, nullptr);

  tFDC_Drive* a = m->FDC->GetDrive(0);
  EXPECT_EQ(a->Heads, 2);
  EXPECT_EQ(a->Tracks, 80);
  EXPECT_EQ(a->SectorsPerTrack, 5);
  EXPECT_EQ(a->SectorSize, 1024);

  EXPECT_EQ(TextRow(m, 2), "> b");
  EXPECT_EQ(TextRow(m, 3), "Booting from drive A");
  EXPECT_EQ(TextRow(m, 4), "Hello from the boot sector");
  EXPECT_EQ(TextRow(m, 5), "HELLO   TXT");
  EXPECT_EQ(TextRow(m, 6), "Greetings from a file cpmcp wrote");
  EXPECT_EQ(TextRow(m, 7), ">") << "the boot program went back to the monitor";
  EXPECT_EQ(0, std::memcmp(&m->RAM[0x8000], before.data(), 1024)) << "the boot sector at 8000h";

  EXPECT_FALSE(a->Modified) << "booting writes nothing";
  EXPECT_EQ(a->Image, before);
  ASSERT_NE(runner.Screen(), nullptr);
  EXPECT_EQ(testsupport::CheckGolden("korvet_diskboot_0.png", *runner.Screen()), "");
}
