/*
 * Keeps disk images in memory and lets two controller models, tFDC_WD279X and tFDC_POISK, serve
 * them byte by byte. Port writes select a drive and set the track, sector and side; a command then
 * sets Phase to 1 for a read, 2 for a write or 3 after a head movement. During a transfer
 * BytesLeft counts down, and together with the registers it gives the position of the next byte in
 * the image. The base class holds the registers, stepping and position arithmetic both models
 * share, besides whole-sector access that bypasses the registers.
 */
#include "machine/FDC.h"

#include <algorithm>
#include <cstring>

#include "host/Files.h"
#include "host/Strings.h"
#include "machine/CPM_Disk.h"
#include "machine/FAT_BootSector.h"

namespace {

struct tSizeGeometry {
  int64_t Bytes;
  int32_t Heads, Tracks, Sectors, SectorSize;
  bool Interleaved;
};

// Bytes is the product of the other numbers, as in 2 * 40 * 9 * 512 = 368,640. The size alone
// picks the entry, so no two entries may share one.
constexpr tSizeGeometry SizeTable[] = {
    {163840, 1, 40, 8, 512, false},     {184320, 1, 40, 9, 512, false},
    {204800, 1, 40, 10, 512, false},    {327680, 2, 40, 8, 512, true},
    {368640, 2, 40, 9, 512, true},      {409600, 2, 40, 10, 512, true},
    {737280, 2, 80, 9, 512, true},      {1228800, 2, 80, 15, 512, true},
    {1474560, 2, 80, 18, 512, true},    {2949120, 2, 80, 36, 512, true},
    {32117760, 6, 615, 17, 512, true},  {64339968, 8, 924, 17, 512, true},
    {101941248, 16, 732, 17, 512, true},
};

// A named file that exists but may not be written makes the disk write-protected.
bool ImageWritable(const std::string& FileName) {
  // A blank name or a file that does not exist yet counts as writable, so an image held only in
  // memory can be changed.
  if (host::Trim(FileName).empty() || !host::FileExists(FileName)) return true;
  return host::IsFileWritable(FileName);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Drive

tFDC_Drive::tFDC_Drive() = default;
tFDC_Drive::~tFDC_Drive() = default;

void tFDC_Drive::Reset() { Eject(); }

// Drops the image without saving it; a caller that wants the changes must use SaveImage first.
// Closed and HardDisk keep their values.
void tFDC_Drive::Eject() {
  Image.clear();
  Image.shrink_to_fit();
  Modified = false;
  FileName.clear();
  Ready = false;
  GeometryKnown = false;
  ImageOffset = 0;
  Heads = Tracks = SectorsPerTrack = SectorSize = 0;
  WriteEnabled = false;
}

// Without Data the image is read from the file. The old disk is ejected first, so a failed load
// leaves the drive empty. An image of unknown geometry still loads and returns true; its sectors
// just cannot be reached.
bool tFDC_Drive::LoadImage(const uint8_t* Data, int64_t Size, const std::string& AFileName) {
  Eject();
  LastError.clear();
  if (!Data || Size <= 0) {
    std::vector<uint8_t> bytes;
    if (!host::ReadWholeFile(AFileName, bytes, uint64_t(MaxDiskImageBytes), &LastError)) return false;
    if (bytes.empty()) {
      LastError = "the file is empty";
      return false;
    }
    Image = std::move(bytes);
  } else {
    if (Size > MaxDiskImageBytes) {
      LastError = "larger than " + std::to_string(MaxDiskImageBytes) + " bytes";
      return false;
    }
    Image.assign(Data, Data + Size);
  }
  Modified = false;
  FileName = AFileName;
  Ready = false;
  Closed = true;
  WriteEnabled = ImageWritable(AFileName);
  DetectGeometry();
  return true;
}

// A blank name means the file the image came from. After a save under another name the drive
// belongs to that file, which is writable since it has just been written.
bool tFDC_Drive::SaveImage(const std::string& AFileName) {
  std::string name = host::Trim(AFileName).empty() ? FileName : AFileName;
  LastError.clear();
  if (host::Trim(name).empty() || Image.empty()) {
    LastError = "nothing to save";
    return false;
  }
  if (!host::WriteFileAtomic(name, Image.data(), Image.size(), &LastError)) return false;
  FileName = name;
  Modified = false;
  WriteEnabled = true;
  return true;
}

uint8_t tFDC_Drive::ReadByte(int64_t Position) const {
  if (Position < 0 || Position >= int64_t(Image.size())) return 0;
  return Image[size_t(Position)];
}

void tFDC_Drive::WriteByte(int64_t Position, uint8_t Value) {
  if (Position < 0 || Position >= int64_t(Image.size()) || !WriteEnabled) return;
  Image[size_t(Position)] = Value;
  Modified = true;
}

// A real change drops the cached Ready, so the next check asks the drive again.
void tFDC_Drive::SetClosed(bool Value) {
  if (Closed == Value) return;
  Closed = Value;
  Ready = false;
}

// Tries the exact size first, then a CP/M header, then a FAT boot sector, and leaves GeometryKnown
// false if none fits. Hard disks need at least 4,000,000 bytes, other drives take at most
// 4,999,999.
void tFDC_Drive::DetectGeometry() {
  const int64_t size = int64_t(Image.size());
  if (GeometryKnown || size == 0) return;
  if (HardDisk && size < 4000000) return;
  if (!HardDisk && size > 4999999) return;
  ImageOffset = 0;

  for (const tSizeGeometry& g : SizeTable)
    if (g.Bytes == size) {
      Heads = g.Heads;
      Tracks = g.Tracks;
      SectorsPerTrack = g.Sectors;
      SectorSize = g.SectorSize;
      SidesInterleaved = g.Interleaved;
      GeometryKnown = true;
      return;
    }

  tCPMDiskHeader h;
  if (CPMDiskCheckHeader(Image.data(), size, false) && CPMDiskParseHeader(Image.data(), size, h) &&
      h.SectorsPerTrack > 0 && h.TracksCount > 0) {
    Heads = h.Sides;
    Tracks = h.TracksCount;
    SectorsPerTrack = h.SectorsPerTrack;
    SectorSize = h.SectorSize;
    SidesInterleaved = Heads > 1;
    GeometryKnown = true;
    return;
  }

  tFATBootSector boot;
  if (!FATParseBootSector(Image.data(), size, 0, boot)) return;
  // 1,440 sectors at 9 a track and 2 heads make 80 tracks, which need 737,280 bytes; a partial
  // last track is dropped. More than 20 MiB is refused, and a shorter image is padded with zeros
  // below so that every sector of the geometry exists.
  const int64_t tracks = boot.TotalSectors / boot.SectorsPerTrack / boot.Heads;
  const int64_t needed = tracks * boot.Heads * boot.SectorsPerTrack * boot.BytesPerSector;
  if (tracks == 0 || needed > 0x1400000) return;
  Heads = boot.Heads;
  SidesInterleaved = Heads > 1;
  SectorsPerTrack = boot.SectorsPerTrack;
  SectorSize = boot.BytesPerSector;
  Tracks = int32_t(tracks);
  if (size < needed) Image.resize(size_t(needed), 0);
  GeometryKnown = true;
}

// Sector counts from 0 here. With 2 heads, 40 tracks and 9 sectors of 512 bytes, head 1 of track 1
// is the fourth track of an interleaved image, at 3 * 9 * 512 = 13,824. With the sides stored one
// after the other it is number 41, at 188,928.
int64_t tFDC_Drive::SectorPosition(int32_t Head, int32_t Track, int32_t Sector) const {
  if (!GeometryKnown || Head < 0 || Track < 0 || Sector < 0 || Head >= Heads || Track >= Tracks ||
      Sector >= SectorsPerTrack)
    return -1;
  int64_t index = SidesInterleaved ? int64_t(Track) * Heads + Head : int64_t(Head) * Tracks + Track;
  return (index * SectorsPerTrack + Sector) * SectorSize + ImageOffset;
}

// Returns the bytes copied, or 0 on failure. A null Buffer only asks for the sector size, and the
// position is then not checked.
int32_t tFDC_Drive::ReadSector(int32_t Head, int32_t Track, uint8_t* Buffer, int32_t Sector) {
  if (!GeometryKnown) return 0;
  if (!Buffer) return SectorSize;
  int64_t at = SectorPosition(Head, Track, Sector);
  if (at < 0 || at + SectorSize > int64_t(Image.size())) return 0;
  std::memcpy(Buffer, Image.data() + at, size_t(SectorSize));
  return SectorSize;
}

int32_t tFDC_Drive::WriteSector(int32_t Head, int32_t Track, const uint8_t* Buffer, int32_t Sector) {
  if (!GeometryKnown) return 0;
  if (!Buffer) return SectorSize;
  int64_t at = SectorPosition(Head, Track, Sector);
  if (at < 0 || at + SectorSize > int64_t(Image.size())) return 0;
  std::memcpy(Image.data() + at, Buffer, size_t(SectorSize));
  Modified = true;
  return SectorSize;
}

// ---------------------------------------------------------------------------------------
// Drives base

tFDC::tFDC() {
  // The four drives exist as long as the controller, so the methods index Drives without testing
  // for null.
  for (auto& d : Drives) d = std::make_unique<tFDC_Drive>();
  tFDC::Reset();
  IrqLine = 255;
}

tFDC::~tFDC() {
  for (auto& d : Drives) d->Reset();
}

// Resetting a drive ejects it, so this also removes the disks.
void tFDC::Reset() {
  for (auto& d : Drives) d->Reset();
  IrqRequest = false;
  Phase = 0;
}

uint8_t tFDC::FindDrive(const std::string& FileName) const {
  if (host::Trim(FileName).empty()) return 255;
  std::string want = host::CanonicalPath(FileName);
  for (uint8_t i = 0; i < 4; i++)
    if (!Drives[i]->FileName.empty() && host::CanonicalPath(Drives[i]->FileName) == want) return i;
  return 255;
}

// A drive once found ready stays so until something clears Ready; only a drive that is not ready
// is asked again.
bool tFDC::IsDriveReady(uint8_t Index) {
  if (Index > 3) return false;
  tFDC_Drive* d = Drives[Index].get();
  if (!d->Ready) d->Ready = d->IsReady();
  return d->Ready;
}

bool tFDC::CheckDrive(uint8_t Index) { return IsDriveReady(Index); }

void tFDC::Update(int32_t /*Slice*/, int64_t /*Now*/) {
  for (uint8_t i = 0; i < 4; i++) CheckDrive(i);
}

// Sector counts from 1 here, as in the registers, and from 0 in the drive.
int32_t tFDC::ReadSector(uint8_t Drive, int32_t Head, uint8_t* Buffer, int32_t Sector, int32_t Track) {
  if (!IsDriveReady(Drive) || Sector == 0) return 0;
  return Drives[Drive]->ReadSector(Head, Track, Buffer, Sector - 1);
}

int32_t tFDC::WriteSector(uint8_t Drive, int32_t Head, const uint8_t* Buffer, int32_t Sector,
                          int32_t Track) {
  if (!IsDriveReady(Drive) || Sector == 0) return 0;
  return Drives[Drive]->WriteSector(Head, Track, Buffer, Sector - 1);
}

// ---------------------------------------------------------------------------------------
// WD279x

namespace {
enum : uint8_t {
  stBusy = 0x01,
  stDataRequest = 0x02,  // also the index pulse after type-I commands
  stTrack0 = 0x04,
  stNotReady = 0x08,
  stSeekError = 0x10,
  stHeadLoaded = 0x20,
  stWriteProtect = 0x40,
  stBit7 = 0x80,
};
}  // namespace

tFDC_WD279X::tFDC_WD279X(uint8_t AIrqLine) : Random(1) {
  tFDC_WD279X::Reset();
  IrqLine = AIrqLine;
}

void tFDC_WD279X::Reset() {
  tFDC::Reset();
  ResetRegisters();
  SystemReg = 0;
  IntCondition = 0;
  SectorsLeft = 0;
}

// 255 stands for no drive selected, and the sector register starts at 1, the first valid sector.
void tFDC::ResetRegisters() {
  CurrentDrive = 255;
  Side = 0;
  StepDir = 0;
  CommandReg = StatusReg = TrackReg = 0;
  SectorReg = 1;
  DataReg = 0;
  BytesLeft = 0;
}

// The lowest set bit wins: 6 selects drive 1, and no bit keeps the current drive. The first call
// after a register reset takes drive 0. False means nothing changed and the registers keep their
// values.
bool tFDC::SelectDrive(uint8_t Value, int DriveBits) {
  uint8_t drive = CurrentDrive == 255 ? 0 : CurrentDrive;
  for (int i = 0; i < DriveBits && CurrentDrive != 255; i++)
    if (Value & (1 << i)) {
      drive = uint8_t(i);
      break;
    }
  if (drive == CurrentDrive) return false;
  CurrentDrive = drive;
  TrackReg = 0;
  SectorReg = 1;
  Side = 0;
  // CurrentDrive must already be set, because the derived CheckDrive refuses any drive but the
  // current one.
  Drives[drive]->Ready = false;
  CheckDrive(drive);
  return true;
}

// TrackReg doubles as the head position. StepDir is 255 towards track 0, 1 away from it and 0
// before any movement. StepOutAtZero is the status for stepping out at track 0, where the two
// models differ.
void tFDC::StepCommand(uint8_t Value, uint8_t StepOutAtZero) {
  const tFDC_Drive* d = GetDrive(CurrentDrive);
  const int32_t tracks = d ? d->Tracks : 0;
  StatusReg &= uint8_t(~stBusy);
  Phase = 3;
  switch (Value & 0xE0) {
    case 0x00:
      if (!(Value & 0x10)) {  // restore
        StepDir = 255;
        TrackReg = 0;
      } else if (!SeekTrack(d, DataReg, TrackReg, StepDir)) {
        StatusReg = stSeekError;
      }
      break;
    // A plain step repeats the last direction. With 40 tracks, a step inwards from track 39 fails
    // and leaves the head there.
    case 0x20:  // step
      if ((TrackReg == 0 && StepDir == 255) || (TrackReg + 1 >= tracks && StepDir == 1))
        StatusReg = stSeekError;
      else
        TrackReg = uint8_t(TrackReg + (StepDir == 255 ? -1 : StepDir == 1 ? 1 : 0));
      break;
    case 0x40:  // step in
      if (TrackReg + 1 >= tracks) {
        StatusReg = stSeekError;
      } else {
        TrackReg++;
        StepDir = 1;
      }
      break;
    default:  // 0x60 step out
      if (TrackReg == 0) {
        StatusReg = StepOutAtZero;
      } else {
        TrackReg--;
        StepDir = 255;
      }
      break;
  }
}

bool tFDC::SectorExists(const tFDC_Drive* Drive, uint8_t Sector) {
  return Drive && Sector >= 1 && Sector <= Drive->SectorsPerTrack;
}

// On failure the track and the direction both stay as they were.
bool tFDC::SeekTrack(const tFDC_Drive* Drive, uint8_t Track, uint8_t& TrackReg, uint8_t& StepDir) {
  if (!Drive || Track >= Drive->Tracks) return false;
  StepDir = Track < TrackReg ? 255 : 1;
  TrackReg = Track;
  return true;
}

// BytesLeft counts down, so the offset within a 512-byte sector is 0 with 512 left and 511 with 1
// left.
int64_t tFDC::TransferOffset(tFDC_Drive* Drive, uint8_t Side, uint8_t Track, uint8_t Sector,
                             int32_t BytesLeft) {
  if (!Drive) return -1;
  int64_t at = Drive->SectorPosition(Side, Track, int32_t(Sector) - 1);
  return at < 0 ? -1 : at + (Drive->SectorSize - BytesLeft);
}

tFDC_Drive* tFDC_WD279X::Selected() { return GetDrive(CurrentDrive); }

// Bit 0 of IntCondition asks for an interrupt when the drive is ready, bit 1 when it is not. Each
// is cleared as it fires, so it interrupts once.
bool tFDC_WD279X::CheckDrive(uint8_t Index) {
  if (Index != CurrentDrive || Index > 3) return false;
  tFDC_Drive* d = Drives[Index].get();
  d->Ready = d->IsReady();
  if (d->Ready && (IntCondition & 0x01)) {
    IrqRequest = true;
    IntCondition &= uint8_t(~0x01);
  } else if (!d->Ready && (IntCondition & 0x02)) {
    IrqRequest = true;
    IntCondition &= uint8_t(~0x02);
  }
  return d->Ready;
}

void tFDC_WD279X::WriteSystem(uint8_t Value) {
  SystemReg = Value;
  Phase = 0;
  if (SelectDrive(Value, 4)) {
    StatusReg &= uint8_t(~stBusy);
    Phase = 3;
  }
  // Comes after SelectDrive, which sets Side to 0 on a change of drive.
  Side = (Value >> 4) & 1;
}

// Reading the status moves the controller on, and the other register methods call this first. It
// ends a transfer once the last byte is through. After a head movement the first call reports
// busy, and the second clears busy and returns Phase to 0, so a guest polling for completion sees
// both states.
uint8_t tFDC_WD279X::ReadStatus() {
  CheckDrive(CurrentDrive);
  switch (Phase) {
    case 1:
    case 2:
      if (SectorsLeft <= 1 && BytesLeft == 0) {
        // The transfer is complete: not busy, no request, no error.
        Phase = 0;
        StatusReg = 0;
        return 0;
      }
      StatusReg = uint8_t((StatusReg & (stBit7 | stWriteProtect | stNotReady)) | stBusy | stDataRequest);
      break;
    case 3:
      StatusReg &= uint8_t(~(stDataRequest | stTrack0));
      if (StatusReg & stBusy) {
        StatusReg = uint8_t((StatusReg & ~stBusy) | stHeadLoaded);
        Phase = 0;
      } else {
        StatusReg = uint8_t((StatusReg | stBusy) & ~stHeadLoaded);
      }
      if (TrackReg == 0) StatusReg |= stTrack0;
      if (SectorReg == 1 && !(StatusReg & stDataRequest)) StatusReg |= stDataRequest;
      break;
    default:
      StatusReg = uint8_t((StatusReg & ~(stBusy | stDataRequest | stTrack0 | stSeekError)) | stHeadLoaded);
      break;
  }
  StatusReg &= uint8_t(~(stNotReady | stBit7));
  tFDC_Drive* d = Selected();
  if (!d || !d->Ready) {
    StatusReg |= stNotReady;
    // Without a ready drive the busy bit changes at random between reads, set for remainders 0 to
    // 4.
    if (Random() % 10 > 4)
      StatusReg &= uint8_t(~stBusy);
    else
      StatusReg |= stBusy;
  }
  // A disk whose file may not be written shows as write-protected.
  StatusReg &= uint8_t(~stWriteProtect);
  if (d && d->Ready && !d->WriteEnabled) StatusReg |= stWriteProtect;
  return StatusReg;
}

void tFDC_WD279X::WriteCommand(uint8_t Value) {
  if (ReadStatus() & (stBusy | stNotReady)) return;
  CommandReg = Value;
  tFDC_Drive* d = Selected();
  if (Value < 0x80) {
    StepCommand(Value, stSeekError);
  } else if (Value < 0xC0) {
    int32_t spt = d ? d->SectorsPerTrack : 0;
    // Bit 0x10 asks for all sectors to the end of the track: from sector 3 of 9 that makes 7.
    SectorsLeft = (Value & 0x10) ? spt - SectorReg + 1 : 1;
    // A sector register beyond the track still makes one (empty) transfer.
    if (SectorsLeft < 1) SectorsLeft = 1;
    BytesLeft = d ? d->SectorSize : 0;
    Phase = (Value & 0x20) ? 2 : 1;
  } else if ((Value & 0xF0) == 0xD0) {
    IntCondition = Value & 0x0F;
    // Bit 3 interrupts at once and is not kept; the lower bits wait for a later event.
    if (Value & 0x08) {
      IrqRequest = true;
      IntCondition = Value & 0x07;
    }
  }
}

void tFDC_WD279X::WriteTrackReg(uint8_t Value) {
  if (ReadStatus() & (stBusy | stNotReady)) return;
  if (!SeekTrack(Selected(), Value, TrackReg, StepDir)) StatusReg = stSeekError;
}

void tFDC_WD279X::WriteSectorReg(uint8_t Value) {
  if (ReadStatus() & (stBusy | stNotReady)) return;
  if (SectorExists(Selected(), Value))
    SectorReg = Value;
  else
    StatusReg = stSeekError;
}

int64_t tFDC_WD279X::TransferPosition() {
  return TransferOffset(Selected(), Side, TrackReg, SectorReg, BytesLeft);
}

// Moves to the next sector only when another byte is wanted, so BytesLeft can rest at 0 between
// sectors. The position is taken before the countdown, or each byte would land one too far. Drive
// must not be null.
int64_t tFDC_WD279X::NextTransferByte(tFDC_Drive* Drive) {
  if (BytesLeft == 0) {
    SectorsLeft--;
    BytesLeft = Drive->SectorSize;
    if (SectorReg < Drive->SectorsPerTrack) SectorReg++;
  }
  if (SectorsLeft <= 0 || BytesLeft <= 0) return -1;
  int64_t at = TransferPosition();
  BytesLeft--;
  return at;
}

uint8_t tFDC_WD279X::ReadData() {
  // No selected drive also reads as not ready, so d below is not null.
  if ((ReadStatus() & stNotReady) || Phase == 0) return 0;
  if (Phase != 1) return DataReg;
  tFDC_Drive* d = Selected();
  int64_t at = NextTransferByte(d);
  return at < 0 ? 0 : d->ReadByte(at);
}

void tFDC_WD279X::WriteData(uint8_t Value) {
  if (ReadStatus() & stNotReady) return;
  // Outside a write transfer the byte is kept in DataReg, where a seek command finds its target
  // track.
  if (Phase != 2) {
    DataReg = Value;
    return;
  }
  tFDC_Drive* d = Selected();
  int64_t at = NextTransferByte(d);
  if (at >= 0) d->WriteByte(at, Value);
}

// ---------------------------------------------------------------------------------------
// Poisk

tFDC_POISK::tFDC_POISK() {
  tFDC_POISK::Reset();
  IrqLine = 255;
}

void tFDC_POISK::Reset() {
  tFDC::Reset();
  ResetRegisters();
  ControlReg = 0;
  Latch[0] = Latch[1] = false;
}

tFDC_Drive* tFDC_POISK::Selected() { return GetDrive(CurrentDrive); }

bool tFDC_POISK::CheckDrive(uint8_t Index) {
  if (Index != CurrentDrive || Index > 3) return false;
  tFDC_Drive* d = Drives[Index].get();
  d->Ready = d->IsReady();
  return d->Ready;
}

uint8_t tFDC_POISK::ReadDataRequest() const {
  return (Phase == 1 || (Phase == 2 && BytesLeft > 0)) ? 1 : 0;
}

// Unlike the other model, a status read changes nothing here; the data request is worked out from
// Phase and BytesLeft.
uint8_t tFDC_POISK::ReadStatus() const {
  return ReadDataRequest() ? uint8_t(StatusReg | 0x02) : StatusReg;
}

// Drops any transfer, then takes the drive from bits 0 and 1, the side from bit 4 and the two
// latches from bits 2 and 3. Bit 6 sends the head to track 0, and the status says so.
void tFDC_POISK::WriteControl(uint8_t Value) {
  ControlReg = Value;
  StatusReg = 0;
  Phase = 0;
  SelectDrive(Value, 2);
  Side = (Value >> 4) & 1;
  Latch[0] = (Value & 0x04) != 0;
  Latch[1] = (Value & 0x08) != 0;
  if (Value & 0x40) {
    TrackReg = 0;
    SectorReg = 1;
    StatusReg = 0x04;
  }
}

void tFDC_POISK::WriteCommand(uint8_t Value) {
  StatusReg = 0;
  if (CurrentDrive == 255) {
    StatusReg = stSeekError;
    return;
  }
  if (CurrentDrive > 1 || !IsDriveReady(CurrentDrive)) return;
  CommandReg = Value;
  tFDC_Drive* d = Selected();
  if (Value >= 0xC0) return;
  // A transfer here is one sector long, whatever bit 0x10 says.
  if (Value >= 0x80) {
    BytesLeft = d->SectorSize;
    Phase = (Value & 0x20) ? 2 : 1;
    return;
  }
  // Stepping out at track 0 is no error here.
  StepCommand(Value, 0);
}

void tFDC_POISK::WriteTrackReg(uint8_t Value) {
  if (!SeekTrack(Selected(), Value, TrackReg, StepDir)) StatusReg = stSeekError;
}

void tFDC_POISK::WriteSectorReg(uint8_t Value) {
  if (SectorExists(Selected(), Value))
    SectorReg = Value;
  else
    StatusReg = stSeekError;
}

int64_t tFDC_POISK::TransferPosition() {
  return TransferOffset(Selected(), Side, TrackReg, SectorReg, BytesLeft);
}

uint8_t tFDC_POISK::ReadData() {
  tFDC_Drive* d = Selected();
  if (!d || Phase == 0) return 0;
  if (Phase != 1) return DataReg;
  // Phase ends before the last byte is handed over, so the data request is gone when the guest
  // looks next. The position still has to be taken before BytesLeft drops.
  if (BytesLeft <= 1) Phase = 0;
  if (BytesLeft <= 0) return 0;
  int64_t at = TransferPosition();
  if (at < 0 || at >= d->GetSize()) return 0;
  BytesLeft--;
  return d->ReadByte(at);
}

void tFDC_POISK::WriteData(uint8_t Value) {
  tFDC_Drive* d = Selected();
  if (!d || Phase == 0) return;
  if (Phase != 2) {
    DataReg = Value;
    return;
  }
  if (BytesLeft <= 1) Phase = 0;
  if (BytesLeft <= 0) return;
  int64_t at = TransferPosition();
  if (at < 0 || at >= d->GetSize()) return;
  BytesLeft--;
  d->WriteByte(at, Value);
}

void tFDC_POISK::SetDriveLatch() {
  if (CurrentDrive <= 1) Latch[CurrentDrive] = true;
}

// The answer is inverted: 0 when the latch is set. Drives without a latch, and no drive at all,
// answer 1.
uint8_t tFDC_POISK::DriveLatchClear() const {
  if (CurrentDrive > 1) return 1;
  return Latch[CurrentDrive] ? 0 : 1;
}
