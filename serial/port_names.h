// Which device stands behind COMn, and how this system names its serial
// ports in the words of its own users.
//
// The portable part (port_names.cpp) reads TOLVANE_COMn; the system's own
// names and words come from the OS part chosen by the build:
// port_names_linux.cpp (/dev/ttyS<n-1>, device paths) and
// port_names_win32.cpp (\\.\COMn, COM7 and \\.\COM12 typed).
#pragma once

#include <functional>
#include <string>

#include "text/words.h"

namespace serial {

// Looks up an environment variable; returns nullptr when unset.
using EnvLookup = std::function<const char*(const char* name)>;
// Maps a COM number (1..) to a device path.
using PortResolver = std::function<std::string(int port)>;

// COMn is the device named by TOLVANE_COM<n> when that is set and not empty,
// otherwise the system's own device for COMn (SystemDeviceForPort).
std::string DevicePathForPort(int port, const EnvLookup& env);
// The same with the process environment.
std::string DevicePathForPort(int port);
// DevicePathForPort as a resolver: what the program uses unless told otherwise.
inline PortResolver DefaultPortResolver() {
  return [](int port) { return DevicePathForPort(port); };
}

// ---- the OS part ----

// The system's own device for COMn (n >= 1): /dev/ttyS<n-1> on Linux,
// \\.\COMn on Windows.
std::string SystemDeviceForPort(int port);

// Whether `text` names a device the way an operator of this system types one:
// an absolute path on Linux (/dev/ttyUSB0, /dev/serial/by-id/...); COM7 or
// \\.\COM12 on Windows. Network forms are not judged here.
bool IsTypedDevice(const std::string& text);

// The words messages use for this system's ports.
struct PortWords {
  // What may be typed for a device: "a device path (/dev/ttyUSB0,
  // /dev/serial/by-id/...)" on Linux.
  const char* typedDevices;
  // The same in short: "a device path".
  const char* typedDevicesShort;
  // A device to give TOLVANE_COMn, for an example: "/dev/ttyUSB0".
  const char* exampleDevice;
  // A typed port with line options: "/dev/ttyS1?rs485&echo".
  const char* optionsExample;
  // What to do about a typed device that is not there.
  const char* typedNotFoundHint;
  // What to do about a port this user may not open when nobody could tell
  // who owns it; followed by the device on Linux ("ls -l /dev/ttyUSB0"),
  // empty where the system has no such fix.
  const char* permissionHint;
  // What to do about a port another program holds when nobody could tell
  // which program; empty where nothing more can be said.
  const char* busyHint;
};
const PortWords& SystemPortWords();
// One of those phrases as words the window translates (they are marked with
// TOLVANE_NOOP where each system writes them); empty for an empty phrase.
text::Words PortPhrase(const char* phrase);

}  // namespace serial
