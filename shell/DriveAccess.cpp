/*
 * Forwards the shell's drive operations to the computer object. The geometry test goes deeper:
 * Controller takes the current machine's FDC, and Drive picks one of its drives. Both hand a null
 * on, so a caller needs to test the final pointer alone.
 */
#include "shell/DriveAccess.h"

#include "machine/EmuKorvet.h"
#include "machine/FDC.h"

namespace drives {

bool InsertDisk(tComputer& C, int Drive, const std::string& FileName, std::string* Error) {
  return C.InsertDisk(Drive, FileName, Error);
}
bool SaveDisk(tComputer& C, int Drive, const std::string& FileName) { return C.SaveDisk(Drive, FileName); }
void EjectDisk(tComputer& C, int Drive) { C.EjectDisk(Drive); }
bool IsDriveClosed(const tComputer& C, int Drive) { return C.IsDriveClosed(Drive); }
void SetDriveClosed(tComputer& C, int Drive, bool Closed) { C.SetDriveClosed(Drive, Closed); }
bool HasDisk(const tComputer& C, int Drive) { return C.HasDisk(Drive); }

bool GeometryUnknown(const tComputer& C, int Drive) {
  // The qualifier is needed because the parameter Drive hides the function of that name.
  const tFDC_Drive* d = drives::Drive(Controller(C), Drive);
  return d && d->GetSize() > 0 && !d->GeometryKnown;
}

std::string GetDiskFileName(const tComputer& C, int Drive) {
  std::string name;
  C.GetDiskFileName(Drive, name);
  return name;
}

std::string GetDiskInfo(const tComputer& C, int Drive) {
  std::string text;
  C.GetDiskInfo(Drive, text);
  return text;
}

tFDC* Controller(const tComputer& C) {
  tMemory* m = C.GetMachine();
  return m ? m->FDC.get() : nullptr;
}

tFDC_Drive* Drive(tFDC* FDC, int Drive) {
  // The range test comes before the cast, which would turn -1 into 4294967295.
  return FDC && Drive >= 0 && Drive < 4 ? FDC->GetDrive(uint32_t(Drive)) : nullptr;
}

}  // namespace drives
