// Which Linux device stands behind COMn.
#pragma once

#include <functional>
#include <string>

namespace serial {

// Looks up an environment variable; returns nullptr when unset.
using EnvLookup = std::function<const char*(const char* name)>;
// Maps a COM number (1..) to a device path.
using PortResolver = std::function<std::string(int port)>;

// COMn is the device named by TOLVANE_COM<n> when that is set and not empty
// (a /dev/ttyUSB0 or a /dev/serial/by-id/... link), otherwise /dev/ttyS<n-1>.
std::string DevicePathForPort(int port, const EnvLookup& env);
// The same with the process environment.
std::string DevicePathForPort(int port);
// DevicePathForPort as a resolver: what the program uses unless told otherwise.
inline PortResolver DefaultPortResolver() {
  return [](int port) { return DevicePathForPort(port); };
}

}  // namespace serial
