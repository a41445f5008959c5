// Which serial ports this machine has, as a person would recognise them, and
// which of them COM1..COM6 stand for.
//
// Discovery enumerates the ttys through libudev and takes each adapter's
// names from udev's database, or from the USB device's sysfs attributes
// where there is no database (containers); where libudev cannot be used at
// all it reads /sys/class/tty itself. It never fails: nothing found is an
// empty list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/error.h"
#include "serial/port_names.h"

namespace serial {

struct FoundPort {
  std::string device;  // "/dev/ttyUSB0"
  std::string byId;    // "/dev/serial/by-id/usb-FTDI_...-if00-port0", or empty
  // "FTDI FT232R USB UART, serial A50285BI (0403:6001)", or "on-board serial port"
  std::string label;
  bool onBoard = false;  // an on-board UART (ttyS with a known type)
};

// Real ports only: USB and ACM adapters and on-board UARTs whose type is not
// unknown; pseudo terminals and phantom ttyS are left out. On-board UARTs by
// number first, then adapters in the order of their by-id names.
std::vector<FoundPort> DiscoverPorts();

// What COMn (1..6) stands for now.
struct ComPort {
  int number = 0;
  std::string device;  // empty: no port
  std::string label;   // the found port's label, "set by TOLVANE_COMn", or "no port"
  // The found adapter's /dev/serial/by-id/ name; empty for a port set by
  // TOLVANE_COMn and for one without such a name.
  std::string byId;
};

// TOLVANE_COMn wins where set and not empty; otherwise COMn is the n-th found port.
std::vector<ComPort> MapComPorts(const EnvLookup& env, const std::vector<FoundPort>& found);
// The same with the process environment and a fresh discovery.
std::vector<ComPort> CurrentComPorts();
// A resolver over CurrentComPorts(), read again at every open.
PortResolver DiscoveringPortResolver();

// The name a COMn's device is opened by again after a loss. For a port found
// by discovery it is the adapter's by-id name, which goes with the adapter
// (a different adapter that now has the old ttyUSB number never gets it);
// for one set by TOLVANE_COMn, or without a by-id name, the device itself.
using StableNameFinder = std::function<std::string(int port, const std::string& device)>;
// Reads the environment and discovers the ports again at each call.
StableNameFinder DiscoveringStableName();
// The by-id name of `device` among `found`, else `device`.
std::string StableNameAmong(const std::vector<FoundPort>& found, const std::string& device);

// A port typed by the operator: an absolute device path (including
// /dev/serial/by-id/...), tcp://HOST:PORT or rfc2217://HOST:PORT. Anything
// else, a malformed network form or a port outside 1..65535 is an Error of
// kind NoSuchPort whose text lists what may be typed. `what` names the
// source in the message ("the port list", "TOLVANE_COM1", "--port").
Error CheckTypedPort(const std::string& text, const std::string& what);

}  // namespace serial
