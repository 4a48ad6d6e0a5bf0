#pragma once
// What the drive panel and the disk manager ask of the computer's drives. The panel names each
// operation once here, so that the computer's side of it can change in one place.
#include <cstdint>
#include <string>

class tComputer_I8080_Korvet;
class tFDC;
class tFDC_Drive;

namespace drives {

using tComputer = tComputer_I8080_Korvet;

// False with the reason in Error when the image did not load; with an empty one when the
// user chose not to open it again.
bool InsertDisk(tComputer& C, int Drive, const std::string& FileName, std::string* Error = nullptr);
bool SaveDisk(tComputer& C, int Drive, const std::string& FileName);
void EjectDisk(tComputer& C, int Drive);
bool IsDriveClosed(const tComputer& C, int Drive);
void SetDriveClosed(tComputer& C, int Drive, bool Closed);
bool HasDisk(const tComputer& C, int Drive);
// The drive holds a disk whose geometry it could not work out: it never becomes ready.
bool GeometryUnknown(const tComputer& C, int Drive);
std::string GetDiskFileName(const tComputer& C, int Drive);
std::string GetDiskInfo(const tComputer& C, int Drive);

// The current machine model's disk controller and one of its drives; nullptr when there is none.
tFDC* Controller(const tComputer& C);
tFDC_Drive* Drive(tFDC* FDC, int Drive);

}  // namespace drives
