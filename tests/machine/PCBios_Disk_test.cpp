// INT 13h on a register record, over synthetic images whose every sector holds its own number
// (its position in the image, counted from 0, in each of its 32-bit words): transfers across a
// head and a cylinder, a diskette's track end, faults of the processor's byte entries, the
// buffer offset wrapping in its segment, the sector size the drive gives, and the register
// conventions of status, parameters, disk type and bad drives.
#include <gtest/gtest.h>

#include <vector>

#include "PCBiosCall.h"
#include "machine/FDC.h"
#include "machine/Memory_PCXT.h"

namespace {

using pctest::SafeEntries;

constexpr int64_t HardDiskBytes = 32117760;  // type 1: 615 cylinders, 6 heads, 17 sectors

std::vector<uint8_t> NumberedImage(int64_t Bytes, int32_t SectorSize = 512) {
  std::vector<uint8_t> img(static_cast<size_t>(Bytes));
  for (size_t at = 0; at + 4 <= img.size(); at += 4) {
    const uint32_t n = uint32_t(at / size_t(SectorSize));
    img[at] = uint8_t(n), img[at + 1] = uint8_t(n >> 8), img[at + 2] = uint8_t(n >> 16), img[at + 3] = uint8_t(n >> 24);
  }
  return img;
}

class BiosDisk : public pctest::tBiosCallTest {
protected:
  void SetUp() override {
    tBiosCallTest::SetUp();
    Boot(9);
  }
  tFDC_Drive& Drive(int D) { return *m->FDC->GetDrive(uint32_t(D)); }
  void Insert(int D, const std::vector<uint8_t>& Image) {
    ASSERT_TRUE(Drive(D).LoadImage(Image.data(), int64_t(Image.size()), "disk.img"));
    ASSERT_TRUE(Drive(D).IsReady());
  }
  // INT 13h with the function, the drive and CHS; the buffer at ES:BX = 3000:Offset.
  void Call(uint8_t AH, uint8_t AL, uint8_t DL, int Cylinder = 0, int Head = 0, int Sector = 1,
            uint16_t Offset = 0x0000) {
    AX(uint16_t(AH << 8 | AL));
    CX(uint16_t((Cylinder & 0xFF) << 8 | (Cylinder >> 2 & 0xC0) | (Sector & 0x3F)));
    DX(uint16_t(Head << 8 | DL));
    ES(0x3000);
    BX(Offset);
    Trap(0x13);
  }
  // The sector number the 512 bytes at linear Address begin with.
  uint32_t NumberAt(uint32_t Address) {
    return uint32_t(m->RAM[Address] | m->RAM[Address + 1] << 8 | m->RAM[Address + 2] << 16) |
           uint32_t(m->RAM[Address + 3]) << 24;
  }
  bool Filled(uint32_t Address, uint32_t Bytes, uint32_t Number) {
    for (uint32_t i = 0; i < Bytes; i += 4)
      if (NumberAt(Address + i) != Number) return false;
    return true;
  }
};

TEST_F(BiosDisk, HardDiskReadsGoOnToTheNextHeadAndCylinder) {
  Insert(2, NumberedImage(HardDiskBytes));
  struct {
    const char* What;
    int Cylinder, Head, Sector, Count;
    std::vector<uint32_t> Numbers;  // of the sectors read, in order
  } const cases[] = {
      {"one sector", 0, 0, 1, 1, {0}},
      {"across a head", 0, 0, 17, 2, {16, 17}},
      {"across a cylinder", 2, 5, 16, 3, {2 * 102 + 5 * 17 + 15, 2 * 102 + 5 * 17 + 16, 3 * 102}},
      {"a high cylinder", 614, 5, 17, 1, {614 * 102 + 5 * 17 + 16}},
      {"a sector number past the track starts on the next head", 1, 0, 18, 1, {102 + 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::fill(m->RAM + 0x30000, m->RAM + 0x40000, 0xEE);
    Call(0x02, uint8_t(c.Count), 0x80, c.Cylinder, c.Head, c.Sector);
    EXPECT_EQ(AH(), 0);
    EXPECT_FALSE(CF());
    EXPECT_EQ(AL(), c.Count) << "AL is left as it was";
    EXPECT_EQ(DL(), 0x80) << "DL is left as the guest passed it";
    for (size_t i = 0; i < c.Numbers.size(); i++)
      EXPECT_TRUE(Filled(0x30000 + uint32_t(i) * 512, 512, c.Numbers[i])) << i;
    EXPECT_EQ(m->RAM[0x30000 + c.Numbers.size() * 512], 0xEE) << "nothing more";
  }
  // Beyond the last cylinder the read fails where it gets there.
  Call(0x02, 2, 0x80, 614, 5, 17);
  EXPECT_EQ(AH(), 0x01);
  EXPECT_TRUE(CF());
  EXPECT_TRUE(Filled(0x30000, 512, 614 * 102 + 101)) << "the sector before the end is in memory";
}

TEST_F(BiosDisk, ADisketteReadStaysOnItsTrackAndLeavesWhatItReadInMemory) {
  Insert(0, NumberedImage(1474560));
  std::fill(m->RAM + 0x30000, m->RAM + 0x30400, 0xEE);
  Call(0x02, 2, 0x00, 0, 0, 18);
  EXPECT_EQ(AH(), 0x01);
  EXPECT_TRUE(CF());
  EXPECT_EQ(m->LastDiskStatus, 0x01);
  EXPECT_TRUE(Filled(0x30000, 512, 17)) << "sector 18 arrived";
  EXPECT_EQ(m->RAM[0x30200], 0xEE) << "sector 19 does not exist";
  // Two sides of one cylinder interleaved: head 1 sector 1 of cylinder 1 is image sector 54.
  Call(0x02, 1, 0x00, 1, 1, 1);
  EXPECT_EQ(AH(), 0);
  EXPECT_TRUE(Filled(0x30000, 512, 54));
}

TEST_F(BiosDisk, TheBufferOffsetWrapsInsideES) {
  Insert(0, NumberedImage(737280));
  Call(0x02, 1, 0x00, 0, 0, 3, 0xFF00);
  EXPECT_EQ(AH(), 0);
  EXPECT_TRUE(Filled(0x3FF00, 256, 2));
  EXPECT_TRUE(Filled(0x30000, 256, 2)) << "the second half at ES:0000";
  EXPECT_EQ(m->RAM[0x40000], 0);
}

TEST_F(BiosDisk, AFaultOfTheProcessorsByteAccessEndsTheTransfer) {
  Insert(2, NumberedImage(HardDiskBytes));
  std::fill(m->RAM + 0x30000, m->RAM + 0x30800, 0xEE);
  SafeEntries.FaultWrite = 0x0300;  // in the second sector
  Call(0x02, 3, 0x80, 0, 0, 1);
  EXPECT_EQ(AH(), 0x01);
  EXPECT_TRUE(CF());
  EXPECT_TRUE(Filled(0x30000, 512, 0));
  EXPECT_TRUE(Filled(0x30200, 256, 1)) << "up to the byte that faulted";
  EXPECT_EQ(m->RAM[0x30300], 0xEE);
  EXPECT_EQ(m->RAM[0x30400], 0xEE);

  // A write whose source faults writes none of that sector.
  SafeEntries.FaultWrite = -1;
  SafeEntries.FaultRead = 0x0201;
  std::fill(m->RAM + 0x30000, m->RAM + 0x30400, 0x5A);
  Call(0x03, 2, 0x80, 0, 0, 1);
  EXPECT_EQ(AH(), 0x01);
  EXPECT_TRUE(CF());
  EXPECT_EQ(Drive(2).Image[0], 0x5A);
  EXPECT_EQ(Drive(2).Image[511], 0x5A);
  EXPECT_EQ(Drive(2).Image[512], 1) << "the second sector stayed as it was";
}

TEST_F(BiosDisk, WritesReachTheImageAndMarkItChanged) {
  Insert(0, NumberedImage(368640));
  EXPECT_FALSE(Drive(0).Modified);
  for (uint32_t i = 0; i < 1024; i++) m->RAM[0x30000 + i] = uint8_t(i * 7);
  Call(0x03, 2, 0x00, 39, 1, 8);  // the last two sectors of the disk
  EXPECT_EQ(AH(), 0);
  EXPECT_FALSE(CF());
  EXPECT_TRUE(Drive(0).Modified);
  const size_t at = 368640 - 1024;
  for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(Drive(0).Image[at + i], uint8_t(i * 7)) << i;
  // The long form is for hard disks; a diskette refuses it.
  Call(0x0B, 1, 0x00, 0, 0, 1);
  EXPECT_EQ(AH(), 0x01);
}

TEST_F(BiosDisk, TheSectorSizeComesFromTheDrive) {
  // 800 KB of 1024-byte sectors, 5 a track, known from its FAT boot sector.
  std::vector<uint8_t> img = NumberedImage(819200, 1024);
  img[0x0B] = 0x00, img[0x0C] = 0x04;  // bytes per sector
  img[0x0D] = 2;                       // sectors per cluster
  img[0x0E] = 1, img[0x0F] = 0;        // reserved sectors
  img[0x10] = 2;                       // FATs
  img[0x16] = 2, img[0x17] = 0;        // sectors per FAT
  img[0x13] = 0x20, img[0x14] = 0x03;  // 800 sectors
  img[0x15] = 0xF9;                    // two sides
  img[0x18] = 5, img[0x19] = 0;        // sectors per track
  Insert(1, img);
  ASSERT_EQ(Drive(1).SectorSize, 1024);
  std::fill(m->RAM + 0x30000, m->RAM + 0x30C00, 0xEE);
  Call(0x02, 2, 0x01, 1, 0, 4);
  EXPECT_EQ(AH(), 0);
  EXPECT_TRUE(Filled(0x30000, 1024, 13));
  EXPECT_TRUE(Filled(0x30400, 1024, 14));
  EXPECT_EQ(m->RAM[0x30800], 0xEE);
}

TEST_F(BiosDisk, StatusIsTheLastRequestsAndBadRequestsFail) {
  Insert(0, NumberedImage(1474560));
  Call(0x02, 1, 0x00, 0, 0, 1);
  Call(0x01, 0, 0x00);
  EXPECT_EQ(AH(), 0x00);
  EXPECT_FALSE(CF());
  struct {
    const char* What;
    uint8_t AH, AL, DL;
  } const failures[] = {
      {"a drive that is not there", 0x00, 0, 0x82},
      {"a DL between the kinds", 0x02, 1, 0x02},
      {"an empty drive", 0x02, 1, 0x01},
      {"an empty hard disk", 0x08, 0, 0x80},
      {"no sectors", 0x02, 0, 0x00},
      {"a read long on a diskette", 0x0A, 1, 0x00},
      {"a seek on a diskette", 0x0C, 0, 0x00},
      {"a function nobody serves", 0x41, 0, 0x00},
      {"the drive change line", 0x16, 0, 0x00},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.What);
    Call(f.AH, f.AL, f.DL);
    EXPECT_EQ(AH(), 0x01);
    EXPECT_TRUE(CF());
    EXPECT_EQ(DL(), f.DL) << "DL is not rewritten";
    Call(0x01, 0, 0x00);
    EXPECT_EQ(AH(), 0x01) << "the status of the failed request";
    EXPECT_TRUE(CF());
  }
  // A door opened makes the drive not ready.
  m->FDC->GetDrive(0)->SetClosed(false);
  Call(0x00, 0, 0x00);
  EXPECT_EQ(AH(), 0x01);
}

TEST_F(BiosDisk, FunctionsWithoutATransferAnswerByTheKindOfDrive) {
  Insert(0, NumberedImage(1474560));
  Insert(2, NumberedImage(HardDiskBytes));
  struct {
    uint8_t AH;
    uint8_t Floppy, Hard;  // the status
  } const cases[] = {{0x00, 0, 0}, {0x04, 0, 0}, {0x05, 0, 0}, {0x09, 1, 0}, {0x0D, 1, 0},
                     {0x10, 1, 0}, {0x11, 1, 0}, {0x14, 1, 0}, {0x17, 1, 1}, {0x18, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.AH));
    Call(c.AH, 1, 0x00);
    EXPECT_EQ(AH(), c.Floppy);
    EXPECT_EQ(CF(), c.Floppy != 0);
    Call(c.AH, 1, 0x80);
    EXPECT_EQ(AH(), c.Hard);
    EXPECT_EQ(CF(), c.Hard != 0);
  }
  // A seek checks its cylinder and sector against the disk.
  for (auto [cyl, sector, ok] : {std::tuple{614, 17, true}, {615, 1, false}, {0, 0, false}, {0, 18, false}}) {
    Call(0x0C, 0, 0x80, cyl, 0, sector);
    EXPECT_EQ(AH(), ok ? 0 : 1) << cyl << " " << sector;
  }
}

TEST_F(BiosDisk, ParametersOfAHardDiskAndOfDisketteTypes) {
  Insert(2, NumberedImage(HardDiskBytes));
  Flags(0x0003);
  Call(0x08, 0, 0x80);
  EXPECT_EQ(AH(), 0);
  EXPECT_FALSE(CF());
  EXPECT_EQ(CX(), 0x6691);
  EXPECT_EQ(DX(), 0x0502);
  EXPECT_EQ(BX(), 0x0001);

  struct {
    int64_t Bytes;
    uint8_t Type;
    uint16_t CX, DH;
  } const diskettes[] = {{163840, 1, 0x2708, 0}, {368640, 1, 0x2709, 1}, {737280, 3, 0x4F09, 1},
                         {1228800, 2, 0x4F0F, 1}, {1474560, 4, 0x4F12, 1}, {2949120, 5, 0x4F24, 1}};
  for (const auto& d : diskettes) {
    SCOPED_TRACE(d.Bytes);
    Insert(1, std::vector<uint8_t>(size_t(d.Bytes), 0));
    BX(0xFFFF);
    ES(0x1234);
    R().Set16(X86_EDI, 0x5678);
    Call(0x08, 0, 0x01);
    EXPECT_EQ(AH(), 0);
    EXPECT_FALSE(CF());
    EXPECT_EQ(BX(), d.Type);
    EXPECT_EQ(CX(), d.CX);
    EXPECT_EQ(DX(), uint16_t(d.DH << 8 | 0x02));
    // ES:DI is the diskette parameter table vector 1Eh points at.
    EXPECT_EQ(R().Seg[SEG_ES].Selector, 0xF000);
    EXPECT_EQ(R().Seg[SEG_ES].Base, 0xF0000u);
    EXPECT_EQ(DI(), 0xEFC7);
  }
}

TEST_F(BiosDisk, DiskTypeIsAnAnswerAndNoError) {
  Insert(0, NumberedImage(1474560));
  Insert(2, NumberedImage(HardDiskBytes));
  Call(0x02, 1, 0x00, 0, 0, 19);  // fails first
  Flags(0x0003);
  Call(0x15, 0x55, 0x80);
  EXPECT_EQ(AH(), 0x03) << "a hard disk";
  EXPECT_EQ(AL(), 0x00);
  EXPECT_FALSE(CF());
  EXPECT_EQ(uint32_t(CX()) << 16 | DX(), 615u * 6 * 17);
  EXPECT_EQ(m->LastDiskStatus, 0);
  Call(0x01, 0, 0x80);
  EXPECT_EQ(AH(), 0x00);
  Flags(0x0003);
  Call(0x15, 0, 0x00);
  EXPECT_EQ(AH(), 0x01) << "a diskette drive that cannot tell a change";
  EXPECT_FALSE(CF());
  EXPECT_EQ(m->LastDiskStatus, 0);
}

TEST_F(BiosDisk, TheDiskTrapOfVector40hServesTheSameDrives) {
  Insert(0, NumberedImage(1474560));
  AX(0x0201);
  CX(0x0002);
  DX(0x0100);
  ES(0x3000);
  BX(0);
  Trap(0x40);
  EXPECT_EQ(AH(), 0);
  EXPECT_TRUE(Filled(0x30000, 512, 19));
}

}  // namespace
