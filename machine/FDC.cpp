#include "machine/FDC.h"

#include "host/Files.h"

bool tFDC_Drive::LoadImage(const uint8_t* Data, size_t Size, const std::string& AFileName) {
  Eject();
  std::vector<uint8_t> bytes;
  if (!Data || Size == 0) {
    if (!host::ReadWholeFile(AFileName, bytes, uint64_t(128) << 20) || bytes.empty()) return false;
  } else {
    bytes.assign(Data, Data + Size);
  }
  Image = std::move(bytes);
  Modified = false;
  FileName = AFileName;
  Ready = false;
  Closed = true;
  return true;
}

bool tFDC_Drive::SaveImage(const std::string& AFileName) {
  std::string name = AFileName.empty() ? FileName : AFileName;
  if (Image.empty() || name.empty()) return false;
  if (!host::WriteFileAtomic(name, Image.data(), Image.size())) return false;
  FileName = name;
  Modified = false;
  return true;
}

void tFDC_Drive::Eject() {
  Image.clear();
  Modified = false;
  FileName.clear();
  Ready = false;
}

tFDC::tFDC() {
  for (auto& d : Drives) d = new tFDC_Drive();
  tFDC::Reset();
  IrqLine = 255;
}

tFDC::~tFDC() {
  for (auto& d : Drives) delete d;
}

void tFDC::Reset() {
  for (auto* d : Drives) d->Reset();
  IrqRequest = false;
  Phase = 0;
}

bool tFDC::IsDriveReady(uint8_t Index) {
  if (Index > 3) return false;
  if (!Drives[Index]->Ready) Drives[Index]->Ready = Drives[Index]->IsReady();
  return Drives[Index]->Ready;
}

void tFDC::Update(int32_t, int64_t) {
  for (uint8_t i = 0; i < 4; i++) CheckDrive(i);
}

void tFDC_WD279X::Reset() {
  tFDC::Reset();
  CurrentDrive = 255;
  SystemReg = CommandReg = StatusReg = TrackReg = DataReg = 0;
  SectorReg = 1;
}
