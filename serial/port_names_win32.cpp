// Port names on Windows: COMn is the system's own \\.\COMn, and an operator
// types a port as Windows names it: COM7, or \\.\COM12 (any name in the
// device namespace, as virtual port drivers give them).
#include "serial/port_names.h"

#include <cctype>

#include "serial/win32_ports.h"

namespace serial {

std::string SystemDeviceForPort(int port) {
  return port < 1 ? "" : "\\\\.\\COM" + std::to_string(port);
}

bool IsTypedDevice(const std::string& text) {
  if (ComNumber(text) > 0) return true;
  return text.rfind("\\\\.\\", 0) == 0 && text.size() > 4 &&
         text.find_first_of("\\/", 4) == std::string::npos;
}

const PortWords& SystemPortWords() {
  static const PortWords words{
      TOLVANE_NOOP("port words", "a port name (COM7, \\\\.\\COM12)"),
      TOLVANE_NOOP("port words", "a port name such as COM7"),
      "COM7",
      "COM7?echo",
      TOLVANE_NOOP(
          "port words",
          "check the name; the Device Manager lists the COM ports under Ports (COM & LPT)"),
      "",
      TOLVANE_NOOP("port words",
                   "close it in the program that has it open (a terminal program, another "
                   "Tolvane) and try again"),
  };
  return words;
}

}  // namespace serial
