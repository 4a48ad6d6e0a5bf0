/*
 * Gives the message strings their starting values during static initialisation, so a static
 * initialiser elsewhere can't count on finding them filled in.
 */
#include "machine/EmuKorvetTexts.h"

std::string msgErrorWhileSaving = "Error while saving";
std::string msgNoSavedState = "Saved state not exists for this machine";
std::string msgErrorWhileLoading = "Error while loading";
std::string msgCannotDeleteOldFile = "Cann't delete old file";
std::string msgDiskAlreadyInDrive = "This disk image already used in drive ";
std::string msgOpenItAgain = "Really need to open it again?";
std::string msgLoadDiskToDrive = "Load Disk to Drive";
