// Which serial ports this machine has, as a person would recognise them, and
// which of them COM1..COM6 stand for.
//
// The reading is the OS part's. On Linux (discovery_linux.cpp,
// discovery_udev.cpp) it lists the tty class, leaves out the virtual ttys by
// their link alone, and takes each remaining tty's names from udev's
// database, or from the USB device's sysfs attributes where there is no
// database (containers); where libudev cannot be used at all it reads
// /sys/class/tty itself. On Windows (discovery_win32.cpp) it reads the
// registry's SERIALCOMM list, the ports the drivers have made, with
// SetupAPI's friendly names. It never fails: nothing found is an empty list.
// It reads the machine each time it is called, so the callers below call it
// only when an answer needs the ports: a COMn that TOLVANE_COMn does not set,
// the list of ports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/error.h"
#include "serial/port_names.h"
#include "text/words.h"

namespace serial {

struct FoundPort {
  std::string device;  // "/dev/ttyUSB0"; "\\.\COM7" on Windows
  // "/dev/serial/by-id/usb-FTDI_...-if00-port0", or empty (always on Windows,
  // whose COM names stay with the adapter anyway)
  std::string byId;
  // "FTDI FT232R USB UART, serial A50285BI (0403:6001)", "on-board serial
  // port"; on Windows the friendly name, "USB Serial Port (COM7)"
  std::string label;
  bool onBoard = false;  // an on-board UART (ttyS with a known type)
  // The kernel writes its console here (and a login may run on it): its
  // label says "system console", and no COMn stands for it unless
  // TOLVANE_COMn names it.
  bool console = false;
  // The adapter's latency timer (FTDI): how long it keeps bytes before it
  // hands them over; 16 ms unless set lower.
  std::optional<int> latencyTimerMs;
  // The label as words the window translates (Labelled); last, so that a
  // port is still written as {device, byId, label, ...}.
  text::Words labelWords{};
};

// Real ports only. On Linux USB and ACM adapters and on-board UARTs whose
// type is not unknown (pseudo terminals and phantom ttyS are left out),
// on-board UARTs by number first, then adapters in the order of their by-id
// names; on Windows the ports the registry lists, by COM number.
std::vector<FoundPort> DiscoverPorts();

// A latency timer at which replies come late and in pieces: the adapter's
// default, which a module line notices in every round trip.
inline constexpr int kSlowLatencyTimerMs = 16;
// "latency timer 16 ms: each reply waits up to 16 ms in the adapter", or
// "latency timer 1 ms"; empty without a timer. `fix` is added to a slow one.
std::string LatencyText(const std::optional<int>& latencyTimerMs, const std::string& fix);
text::Words LatencyWords(const std::optional<int>& latencyTimerMs, const text::Words& fix);

// Whether `device` (a path, a by-id link, with options after '?' or not) is
// the system console; false for a network port or a path that is not there.
bool IsSystemConsole(const std::string& device);
// The warning before such a port is opened, for the window and kelmctl alike.
std::string SystemConsoleWarning(const std::string& device);
text::Words SystemConsoleWords(const std::string& device);

// What COMn (1..6) stands for now.
struct ComPort {
  int number = 0;
  std::string device;  // empty: no port
  std::string label;   // the found port's label, "set by TOLVANE_COMn", or "no port"
  // The found adapter's /dev/serial/by-id/ name; empty for a port set by
  // TOLVANE_COMn and for one without such a name.
  std::string byId;
  // The found port's, also for a TOLVANE_COMn that names a found port.
  bool console = false;
  std::optional<int> latencyTimerMs;
  text::Words labelWords{};  // the label as words (Labelled)
};

// Gives a FoundPort or a ComPort its label: the words, and their English,
// which kelmctl and its JSON show.
template <class Port>
void Labelled(Port& port, text::Words words) {
  port.label = text::English(words);
  port.labelWords = std::move(words);
}
// The label as words: the port's own where they still say its label (a
// label set as plain text stays as it is).
template <class Port>
text::Words LabelWords(const Port& port) {
  if (text::English(port.labelWords) == port.label) return port.labelWords;
  return port.label;
}

// TOLVANE_COMn wins where set and not empty; otherwise SystemComPort.
std::vector<ComPort> MapComPorts(const EnvLookup& env, const std::vector<FoundPort>& found);
// What COMn is without a variable, by the system's rule (the OS part): on
// Linux the n-th found port that is not the system console, or no port; on
// Windows the system's own \\.\COMn,
// whether the registry lists it or not (wine's ports, some drivers' are not
// listed), labelled by the found port of that name.
ComPort SystemComPort(int number, const std::vector<FoundPort>& found);
// The same with the process environment and a fresh discovery.
std::vector<ComPort> CurrentComPorts();

// The name a COMn's device is opened by again after a loss. For a port found
// by discovery it is the adapter's by-id name, which goes with the adapter
// (a different adapter that now has the old ttyUSB number never gets it);
// for one set by TOLVANE_COMn, or without a by-id name, the device itself.
using StableNameFinder = std::function<std::string(int port, const std::string& device)>;

// What an open needs of the machine's ports, looked up only when it is
// needed. `resolve` maps COMn to TOLVANE_COMn where that is set, without
// looking at the machine, and otherwise to the n-th port of a fresh
// discovery, read again at every open (an adapter may come or go between
// two). `stableName` finds the stable name of the port just opened among the
// ports that open's `resolve` discovered, so that an open reads the machine
// once at most; without such a discovery it discovers.
struct DiscoveringLookups {
  PortResolver resolve;
  StableNameFinder stableName;
};
DiscoveringLookups DiscoveringPortLookups();
// The by-id name of `device` among `found`, else `device`.
std::string StableNameAmong(const std::vector<FoundPort>& found, const std::string& device);

// A port typed by the operator: a device as the system names one
// (IsTypedDevice: an absolute path on Linux, including /dev/serial/by-id/...;
// COM7 or \\.\COM12 on Windows), tcp://HOST:PORT or rfc2217://HOST:PORT.
// Anything else, a malformed network form or a port outside 1..65535 is an
// Error of kind NoSuchPort whose text lists what may be typed. `what` names
// the source in the message ("the port list", "TOLVANE_COM1", "--port").
// Options may follow after '?' (serial/port_options.h: /dev/ttyS1?rs485);
// options that do not parse, or RS-485 or low latency on a network port,
// are SettingsRefused, the message naming them.
Error CheckTypedPort(const std::string& text, const text::Words& what);
// The options part alone, for `device`: its reading, and no RS-485 or low
// latency on a network port. SettingsRefused with the reason otherwise.
Error CheckPortOptionsFor(const std::string& device, const std::string& options);

// "COM1".."COM6", in either case: the list position 0..5; none for any other text.
std::optional<int> ComPosition(const std::string& text);
// A port as it may be given outside the list (kelmctl's --port, a profile):
// COM1..COM6 in either case, or a typed port as CheckTypedPort takes it.
// "COM7" and the like, where the system takes no such port, are refused
// naming the six, not as a path.
Error CheckPortText(const std::string& text, const std::string& what);

}  // namespace serial
