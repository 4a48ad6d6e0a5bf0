#pragma once
// Disk drives holding whole images in memory, and the disk controllers above them.
// (A reduced set: drives load and keep images; the WD279x keeps its registers.)
#include <cstdint>
#include <string>
#include <vector>

class tFDC_Drive {
public:
  tFDC_Drive() = default;
  virtual ~tFDC_Drive() = default;
  virtual void Reset() { Eject(); }

  // With Data nil or Size 0 the file is read whole.
  bool LoadImage(const uint8_t* Data, size_t Size, const std::string& AFileName);
  bool SaveImage(const std::string& AFileName);
  void Eject();
  size_t GetSize() const { return Image.size(); }
  const uint8_t* GetData() const { return Image.empty() ? nullptr : Image.data(); }
  void SetClosed(bool Value) {
    if (Value != Closed) {
      Closed = Value;
      Ready = false;
    }
  }
  bool IsReady() const { return !Image.empty() && Closed; }

  std::vector<uint8_t> Image;
  bool Closed = false;
  bool Modified = false;
  std::string FileName;
  bool WriteEnabled = false;
  bool Ready = false;
};

class tFDC {
public:
  tFDC();
  virtual ~tFDC();
  tFDC(const tFDC&) = delete;
  tFDC& operator=(const tFDC&) = delete;

  virtual bool CheckDrive(uint8_t Index) { return IsDriveReady(Index); }
  virtual void Reset();
  virtual void Update(int32_t Slice, int64_t Now);
  tFDC_Drive* GetDrive(uint32_t Index) const { return Index < 4 ? Drives[Index] : nullptr; }
  bool IsDriveReady(uint8_t Index);

  tFDC_Drive* Drives[4] = {};
  bool IrqRequest = false;
  uint8_t IrqLine = 255;
  int32_t CPUClock = 0;
  int32_t SlicesPerSecond = 0;
  uint8_t Phase = 0;
};

class tFDC_WD279X : public tFDC {
public:
  tFDC_WD279X() { Reset(); }
  void Reset() override;
  void WriteSystem(uint8_t Value) { SystemReg = Value; }
  void WriteCommand(uint8_t Value) { CommandReg = Value; }
  void WriteTrackReg(uint8_t Value) { TrackReg = Value; }
  void WriteSectorReg(uint8_t Value) { SectorReg = Value; }
  void WriteData(uint8_t Value) { DataReg = Value; }
  uint8_t ReadData() { return DataReg; }
  uint8_t ReadStatus() { return StatusReg; }

  uint8_t SystemReg = 0, CommandReg = 0, StatusReg = 0, TrackReg = 0, SectorReg = 1, DataReg = 0;
  uint8_t CurrentDrive = 255;
};
