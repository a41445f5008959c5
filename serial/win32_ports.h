// Windows' names of serial ports, and the list discovery makes of what the
// registry says: pure functions of their text (no OS call), so that tests
// check them on any machine that builds the Windows part.
#pragma once

#include <string>
#include <vector>

#include "serial/discovery.h"

namespace serial {

// 7 for "COM7" or "com7"; 0 for anything else ("COM0", "COM07", "COM",
// "\\.\COM7", "COM7 ").
int ComNumber(const std::string& name);
// The name to open a port by: "COM7" -> "\\.\COM7" (COM10 and above open
// only so); a name in the device namespace already as it is.
std::string DevicePathOf(const std::string& name);

// One value of HARDWARE\DEVICEMAP\SERIALCOMM: the driver's device object and
// the port name it made; and SetupAPI's friendly name of the port, where the
// port has a device node with one.
struct RegistryPort {
  std::string deviceObject;  // "\Device\VCP0"
  std::string portName;      // "COM7"
  std::string friendlyName;  // "USB Serial Port (COM7)", or empty
};

// The ports to list: each name that makes a device (COMn, or a name without
// separators or control characters) once, by COM number, then the others by
// name; labelled by the friendly name, else by the driver's device object,
// both made safe to print.
std::vector<FoundPort> PortsFromRegistry(const std::vector<RegistryPort>& entries);

}  // namespace serial
