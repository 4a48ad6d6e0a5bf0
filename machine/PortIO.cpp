#include "machine/PortIO.h"

#include "host/PortAccess.h"

bool IsPortDriverInstalled() { return host::Ports().Granted(); }

bool InstallPortDriver(const std::string& /*Folder*/, bool& FileMissing, bool& AccessDenied) {
  FileMissing = false;
  AccessDenied = false;
  host::tPortGrant g = host::Ports().Request();
  if (g == host::tPortGrant::NotPrivileged) AccessDenied = true;
  return g == host::tPortGrant::Granted;
}

bool UninstallPortDriver() {
  host::Ports().Release();
  return !host::Ports().Granted();
}

bool OpenPortAccess() {
  // As with a driver that must be installed first: only a process that asked for the ports
  // (the install command) uses them.
  if (!host::Ports().Granted()) return false;
  host::Ports().In(0x61);  // the probe: with the grant held, the read cannot fault
  return true;
}
