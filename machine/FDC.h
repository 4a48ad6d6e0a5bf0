#pragma once
// Disk drives holding whole images in memory, and the disk controllers on top of them.
// The built-in PC BIOS reads and writes whole sectors through tFDC; the register-level
// controllers move the bytes one at a time through their data register. Every position an
// image or a guest supplies is checked against the image.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class tFDC_Drive {
public:
  tFDC_Drive();
  virtual ~tFDC_Drive();
  tFDC_Drive(const tFDC_Drive&) = delete;
  tFDC_Drive& operator=(const tFDC_Drive&) = delete;

  // Empties the drive.
  virtual void Reset();

  // With Data null or Size 0 the file FileName is read whole. False when there is nothing
  // to load (LastError says why); True also when the geometry stays unknown (such a disk
  // never becomes ready).
  bool LoadImage(const uint8_t* Data, int64_t Size, const std::string& FileName);
  // Writes the image to FileName (empty: the drive's own file) through a temporary file
  // renamed over the old one, so that a failure leaves the old file as it was.
  // LastError says why a save failed.
  bool SaveImage(const std::string& FileName);
  void Eject();

  int64_t GetSize() const { return int64_t(Image.size()); }
  uint8_t* GetData() { return Image.empty() ? nullptr : Image.data(); }
  const uint8_t* GetData() const { return Image.empty() ? nullptr : Image.data(); }

  // 0 beyond the image.
  uint8_t ReadByte(int64_t Position) const;
  // Dropped beyond the image and while the image is write-protected.
  void WriteByte(int64_t Position, uint8_t Value);

  void SetClosed(bool Value);
  void SetReady(bool Value) { Ready = Value; }
  bool IsReady() const { return !Image.empty() && Closed && GeometryKnown; }

  void DetectGeometry();

  // Offset of byte 0 of a 0-based sector, or -1 when the geometry does not have it.
  int64_t SectorPosition(int32_t Head, int32_t Track, int32_t Sector) const;
  // Sector 0-based. Return the bytes moved: 0 on any failure; with Buffer null the sector
  // size (a size query).
  int32_t ReadSector(int32_t Head, int32_t Track, uint8_t* Buffer, int32_t Sector);
  int32_t WriteSector(int32_t Head, int32_t Track, const uint8_t* Buffer, int32_t Sector);

  std::vector<uint8_t> Image;
  bool Closed = false;
  bool Modified = false;
  std::string FileName;
  // Writes through a controller's data port reach the image only while this is set; it
  // follows whether the image file may be written.
  bool WriteEnabled = false;
  bool Ready = false;
  bool GeometryKnown = false;
  int32_t ImageOffset = 0;
  int32_t Heads = 0;
  int32_t Tracks = 0;
  int32_t SectorsPerTrack = 0;
  int32_t SectorSize = 0;
  bool SidesInterleaved = false;
  bool HardDisk = false;
  std::string LastError;
};

// Images larger than this are refused at load: no geometry the drives know is bigger.
constexpr int64_t MaxDiskImageBytes = int64_t(128) << 20;

class tFDC {
public:
  tFDC();
  virtual ~tFDC();
  tFDC(const tFDC&) = delete;
  tFDC& operator=(const tFDC&) = delete;

  virtual bool CheckDrive(uint8_t Index);
  // Empties the drives; the machine reset does not call it, so disks stay in.
  virtual void Reset();
  // Called by the run loop on poll slices with the processor's cycle counter.
  virtual void Update(int32_t Slice, int64_t Now);

  tFDC_Drive* GetDrive(uint32_t Index) { return Index < 4 ? Drives[Index].get() : nullptr; }
  // The first drive holding FileName (compared as canonical paths); 255 when none.
  uint8_t FindDrive(const std::string& FileName) const;
  bool IsDriveReady(uint8_t Index);
  // Sector 1-based, for the BIOS disk service. 0 when the drive is not ready.
  int32_t ReadSector(uint8_t Drive, int32_t Head, uint8_t* Buffer, int32_t Sector, int32_t Track);
  int32_t WriteSector(uint8_t Drive, int32_t Head, const uint8_t* Buffer, int32_t Sector,
                      int32_t Track);

  std::unique_ptr<tFDC_Drive> Drives[4];
  // The controller asks for an interrupt; the run loop raises IrqLine (below 128) in the
  // interrupt controller on a poll slice and clears this.
  bool IrqRequest = false;
  uint8_t IrqLine = 255;
  // Written by the run loop; the controllers keep no time of their own.
  int32_t CPUClock = 0;
  int32_t SlicesPerSecond = 0;
  // 0 idle, 1 reading, 2 writing, 3 type-I command just done.
  uint8_t Phase = 0;

  // The registers both register-level controllers have.
  uint8_t CommandReg = 0;
  uint8_t StatusReg = 0;
  uint8_t TrackReg = 0;
  uint8_t SectorReg = 1;  // 1-based
  uint8_t DataReg = 0;
  uint8_t CurrentDrive = 255;  // 255: none selected yet
  uint8_t Side = 0;
  uint8_t StepDir = 0;  // 1 in, 255 out
  int32_t BytesLeft = 0;

protected:
  // The controllers' registers after their reset (the drives are emptied by Reset).
  void ResetRegisters();
  // Selects drive 0 when none is selected yet, else the first drive whose bit is set among
  // the lowest DriveBits bits of Value, else keeps the drive. A new drive starts at track 0,
  // sector 1, side 0, and its readiness is looked at afresh. True when the drive changed.
  bool SelectDrive(uint8_t Value, int DriveBits);
  // The restore, seek and step commands (00h-7Fh) on the selected drive's tracks; a step out
  // at track 0 leaves StepOutAtZero as the status.
  void StepCommand(uint8_t Value, uint8_t StepOutAtZero);

  // What both register-level controllers share: whether a sector number exists on the
  // selected drive, and the image offset of the next byte of the sector being transferred
  // (-1 outside the image).
  static bool SectorExists(const tFDC_Drive* Drive, uint8_t Sector);
  // Moves the track register to a track the drive has, noting the step direction; False
  // (registers unchanged) for a track it lacks.
  static bool SeekTrack(const tFDC_Drive* Drive, uint8_t Track, uint8_t& TrackReg, uint8_t& StepDir);
  static int64_t TransferOffset(tFDC_Drive* Drive, uint8_t Side, uint8_t Track, uint8_t Sector,
                                int32_t BytesLeft);
};

// The WD279x-style controller of the Korvet models (device page offsets 24-27 and 57).
class tFDC_WD279X : public tFDC {
public:
  explicit tFDC_WD279X(uint8_t AIrqLine = 7);

  bool CheckDrive(uint8_t Index) override;
  void Reset() override;

  void WriteSystem(uint8_t Value);
  uint8_t ReadSystem() const { return SystemReg; }
  void WriteCommand(uint8_t Value);
  void WriteTrackReg(uint8_t Value);
  void WriteSectorReg(uint8_t Value);
  void WriteData(uint8_t Value);
  uint8_t ReadData();
  uint8_t ReadStatus();
  uint8_t ReadTrackReg() const { return TrackReg; }
  uint8_t ReadSectorReg() const { return SectorReg; }

  // The not-ready status flickers; tests seed it.
  void SeedRandom(uint32_t Seed) { Random.seed(Seed); }

  uint8_t SystemReg = 0;
  int32_t SectorsLeft = 0;
  uint8_t IntCondition = 0;

private:
  tFDC_Drive* Selected();
  int64_t TransferPosition();
  // Moves a multi-sector transfer on to its next byte; the byte's image offset, or -1 when the
  // transfer is over or outside the image.
  int64_t NextTransferByte(tFDC_Drive* Drive);
  std::minstd_rand Random;
};

// The controller of the PC models at ports C0h-C6h; it has no interrupt line.
class tFDC_POISK : public tFDC {
public:
  tFDC_POISK();

  bool CheckDrive(uint8_t Index) override;
  void Reset() override;

  uint8_t ReadStatus() const;                 // C0h
  void WriteCommand(uint8_t Value);           // C0h
  uint8_t ReadTrackReg() const { return TrackReg; }    // C1h
  void WriteTrackReg(uint8_t Value);
  uint8_t ReadSectorReg() const { return SectorReg; }  // C2h
  void WriteSectorReg(uint8_t Value);
  uint8_t ReadData();                         // C3h
  void WriteData(uint8_t Value);
  uint8_t ReadDataRequest() const;            // C4h
  void WriteControl(uint8_t Value);
  uint8_t DriveLatchClear() const;            // C6h
  void SetDriveLatch();

  uint8_t ControlReg = 0;
  bool Latch[2] = {false, false};

private:
  tFDC_Drive* Selected();
  int64_t TransferPosition();
};
