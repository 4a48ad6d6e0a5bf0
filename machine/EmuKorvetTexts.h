#pragma once
// The texts the machine core shows. They are defined with the rest of the interface texts
// (which the core library carries) and hold the English texts until the shell assigns the
// language the user chose.
#include <string>

extern std::string msgErrorWhileSaving;
extern std::string msgNoSavedState;
extern std::string msgErrorWhileLoading;
extern std::string msgCannotDeleteOldFile;
extern std::string msgDiskAlreadyInDrive;
extern std::string msgOpenItAgain;
extern std::string msgLoadDiskToDrive;
