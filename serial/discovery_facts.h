// What discovery reads about each tty, and how it turns that into the list
// of ports: apart from the reading, so that the choice, the order and the
// labels can be checked on made-up facts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/discovery.h"

namespace serial {

struct TtyFacts {
  std::string name;                // "ttyUSB0"
  std::string devnode;             // "/dev/ttyUSB0"
  bool isVirtual = false;          // no device behind it (consoles, pseudo terminals)
  bool usb = false;                // on a USB interface (ttyUSB, ttyACM)
  std::string vendor;              // "FTDI"
  std::string model;               // "FT232R USB UART"
  std::string serial;              // "A50285BI"
  std::string vendorId;            // "0403"
  std::string modelId;             // "6001"
  std::optional<int> uartType;     // the serial core's port type; 0 is unknown
  std::vector<std::string> links;  // other names of the node (/dev/serial/by-id/...)
  // The USB serial driver's latency timer in ms (FTDI adapters), where it has one.
  std::optional<int> latencyTimerMs;
};

// Real ports only, on-board UARTs by number, then adapters by by-id name.
// A tty named in `consoles` ("ttyS0") is marked as the system console.
std::vector<FoundPort> PortsFromFacts(const std::vector<TtyFacts>& facts,
                                      const std::vector<std::string>& consoles = {});

// The ttys the kernel writes its console to: the names in
// /sys/class/tty/console/active (blank-separated), and those in
// /proc/consoles (its first column) whose flags say enabled.
std::vector<std::string> ConsoleNamesFromActive(const std::string& active);
std::vector<std::string> ConsoleNamesFromProc(const std::string& procConsoles);
// Read now: the active list, or /proc/consoles where sysfs has none.
std::vector<std::string> ReadConsoleNames();

// "FTDI FT232R USB UART, serial A50285BI (0403:6001)"; the parts not known are left out.
std::string AdapterLabel(const TtyFacts& facts);
text::Words AdapterLabelWords(const TtyFacts& facts);

// udev's *_ENC values ("FT232R\x20USB\x20UART") decoded; a plain value has
// its underscores read as spaces.
std::string DecodeUdevText(const std::string& encoded, bool plain);

// The facts through libudev (udev's properties, else the sysfs attributes
// of the USB device); nullopt where libudev cannot be used.
std::optional<std::vector<TtyFacts>> ReadFactsThroughUdev();
// The facts from /sys/class/tty alone.
std::vector<TtyFacts> ReadFactsFromSysfs();

}  // namespace serial
