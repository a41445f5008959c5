// Port names on Linux: COMn is /dev/ttyS<n-1> unless discovery or
// TOLVANE_COMn says otherwise; a typed device is an absolute path.
#include "serial/port_names.h"

namespace serial {

std::string SystemDeviceForPort(int port) {
  return port < 1 ? "" : "/dev/ttyS" + std::to_string(port - 1);
}

bool IsTypedDevice(const std::string& text) {
  return !text.empty() && text[0] == '/';
}

const PortWords& SystemPortWords() {
  static const PortWords words{
      TOLVANE_NOOP("port words", "a device path (/dev/ttyUSB0, /dev/serial/by-id/...)"),
      TOLVANE_NOOP("port words", "a device path"),
      "/dev/ttyUSB0",
      "/dev/ttyS1?rs485&echo",
      TOLVANE_NOOP("port words",
                   "check the path; ls /dev/serial/by-id/ lists the adapters by name"),
      TOLVANE_NOOP("port words", "see who may open it with ls -l"),
      "",
  };
  return words;
}

}  // namespace serial
