// INT 13h: the sectors of the four drives' images read and written in host code, with no
// controller between them and the guest. Every failure is AH = 01h with the carry set.
#include <vector>

#include "machine/FDC.h"
#include "machine/Memory_PCXT.h"
#include "machine/PCBios_Services.h"

namespace {

// The drive a DL names: 00h and 01h the diskettes A and B, 80h and 81h the hard disks C and D.
int DriveOf(uint8_t DL) {
  switch (DL) {
    case 0x00: return 0;
    case 0x01: return 1;
    case 0x80: return 2;
    case 0x81: return 3;
    default: return -1;
  }
}

bool IsHardDisk(uint8_t Drive) { return Drive >= 2; }

// The drive type INT 13h 08h gives for a diskette of this geometry, as the CMOS numbers them.
uint8_t DisketteType(const tFDC_Drive& D) {
  if (D.Tracks <= 40) return 1;  // 160 KB to 400 KB, 5.25"
  if (D.SectorsPerTrack >= 36) return 5;
  if (D.SectorsPerTrack >= 18) return 4;
  if (D.SectorsPerTrack >= 15) return 2;
  return 3;  // 720 KB
}

}  // namespace

void tPCBiosCall::Disk() {
  // DL stays as the guest passed it: boot sectors hand it on to their next request.
  const int drive = DriveOf(DL());
  bool answer = false;  // a reply that is no error, whatever AH holds
  uint8_t status = 0x01;
  if (drive >= 0 && M.FDC && M.FDC->IsDriveReady(uint8_t(drive))) status = DiskFunction(uint8_t(drive), answer);
  SetAH(status);
  M.LastDiskStatus = answer ? 0 : status;
  SetCF(!answer && status != 0);
}

uint8_t tPCBiosCall::DiskFunction(uint8_t Drive, bool& Answer) {
  const tFDC_Drive& d = *M.FDC->GetDrive(Drive);
  const bool hard = IsHardDisk(Drive);
  const uint8_t fn = AH();
  switch (fn) {
    case 0x00: case 0x04: case 0x05: return 0x00;  // reset, verify, format
    case 0x01: return M.LastDiskStatus;
    case 0x02: case 0x03: case 0x0A: case 0x0B:
      if (AL() == 0 || (!hard && (fn == 0x0A || fn == 0x0B))) return 0x01;
      return Transfer(Drive, fn == 0x03 || fn == 0x0B);
    case 0x08: {
      const uint32_t last = uint32_t(d.Tracks - 1);
      SetBX(0);
      SetCH(uint8_t(last));
      SetCL(uint8_t((last & 0x300) >> 2 | (uint32_t(d.SectorsPerTrack) & 0x3F)));
      SetDH(uint8_t(d.Heads - 1));
      SetDL(0x02);
      if (hard) {
        SetBL(0x01);
      } else {
        // The drive type, and ES:DI at the diskette parameter table vector 1Eh points at.
        SetBL(DisketteType(d));
        SetDI(PeekWord(4 * 0x1E));
        R.LoadRealSegment(SEG_ES, PeekWord(4 * 0x1E + 2));
      }
      return 0x00;
    }
    case 0x09: case 0x0D: case 0x10: case 0x11: case 0x14: return hard ? 0x00 : 0x01;
    case 0x0C: {  // seek
      if (!hard) return 0x01;
      const int32_t cylinder = (CL() & 0xC0) << 2 | CH(), sector = CL() & 0x3F;
      return cylinder < d.Tracks && sector >= 1 && sector <= d.SectorsPerTrack ? 0x00 : 0x01;
    }
    case 0x15:  // disk type: an answer, not an error
      Answer = true;
      if (!hard) return 0x01;  // a diskette drive without change detection
      {
        const uint32_t sectors = uint32_t(d.Heads) * uint32_t(d.Tracks) * uint32_t(d.SectorsPerTrack);
        SetAL(0);
        SetCX(uint16_t(sectors >> 16));
        SetDX(uint16_t(sectors));
      }
      return 0x03;
    default: return 0x01;
  }
}

uint8_t tPCBiosCall::Transfer(uint8_t Drive, bool Write) {
  tFDC& fdc = *M.FDC;
  const tFDC_Drive& d = *fdc.GetDrive(Drive);
  const bool hard = IsHardDisk(Drive);
  int32_t cylinder = (CL() & 0xC0) << 2 | CH(), sector = CL() & 0x3F, head = DH();
  const uint8_t count = AL();
  uint16_t offset = BX();  // wraps inside ES, as the guest's own string moves would
  std::vector<uint8_t> buffer;
  for (uint8_t n = 0; n < count; n++) {
    // A hard disk goes on to the next head and cylinder; a diskette stays on its track, so a
    // sector past its end fails.
    if (hard && sector > d.SectorsPerTrack) {
      sector = 1;
      if (++head >= d.Heads) {
        head = 0;
        cylinder++;
      }
    }
    const int32_t size = Write ? fdc.WriteSector(Drive, head, nullptr, sector, cylinder)
                               : fdc.ReadSector(Drive, head, nullptr, sector, cylinder);
    if (size <= 0) return 0x01;
    buffer.resize(size_t(size));
    if (Write) {
      for (uint8_t& b : buffer)
        if (!ReadES(offset++, b)) return 0x01;
      if (fdc.WriteSector(Drive, head, buffer.data(), sector, cylinder) < size) return 0x01;
    } else {
      if (fdc.ReadSector(Drive, head, buffer.data(), sector, cylinder) < size) return 0x01;
      for (uint8_t b : buffer)
        if (!WriteES(offset++, b)) return 0x01;
    }
    sector++;
  }
  return 0x00;
}
