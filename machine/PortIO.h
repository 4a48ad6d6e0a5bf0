#pragma once
// Access to the host's speaker ports (42h, 43h, 61h). On Linux "installing the driver" means
// asking the kernel for those three ports; nothing is copied or written on the host.
#include <string>

// Whether this process holds the speaker ports.
bool IsPortDriverInstalled();

// Asks the kernel for the ports. AccessDenied: not privileged. FileMissing is always False
// (there is no driver file). Both False on failure: the kernel offers no port access.
bool InstallPortDriver(const std::string& Folder, bool& FileMissing, bool& AccessDenied);

// Gives the ports back.
bool UninstallPortDriver();

// The speaker output's check: the ports were granted (installed), then a probe of port 61h.
bool OpenPortAccess();
