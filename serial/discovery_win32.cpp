// Reading the ports of a Windows machine: the registry's SERIALCOMM list,
// where every serial driver enters the ports it has made, and SetupAPI's
// friendly names of the Ports class, matched to them by their PortName. The
// list, its order and its labels are made in win32_ports.cpp.
#include <windows.h>
// Before devguid.h, so that it defines the class GUIDs here.
#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <map>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "serial/win32_ports.h"
#include "serial/win32_text.h"

namespace serial {
namespace {

// A REG_SZ value's text; empty for any other type.
std::wstring StringValue(const BYTE* data, DWORD size, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return L"";
  std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::vector<RegistryPort> SerialCommList() {
  std::vector<RegistryPort> entries;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return entries;
  for (DWORD i = 0; i < 1024; ++i) {
    wchar_t name[512];
    DWORD nameSize = static_cast<DWORD>(std::size(name));
    BYTE data[1024];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG r = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;  // a value too long for the buffers: not a port name
    entries.push_back({Utf8FromWide(std::wstring(name, nameSize)),
                       Utf8FromWide(StringValue(data, dataSize, type)), ""});
  }
  RegCloseKey(key);
  return entries;
}

std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return L"";
  BYTE data[512];
  DWORD size = sizeof data;
  DWORD type = 0;
  std::wstring name;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, data, &size) == ERROR_SUCCESS)
    name = StringValue(data, size, type);
  RegCloseKey(key);
  return name;
}

std::wstring FriendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  BYTE data[1024];
  DWORD type = 0;
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type, data, sizeof data,
                                         &size))
    return L"";
  return StringValue(data, size, type);
}

// PortName -> friendly name, for the present devices of the Ports class.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; i < 1024 && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const std::string port = Utf8FromWide(PortNameOf(set, device));
    const std::string friendly = Utf8FromWide(FriendlyNameOf(set, device));
    if (!port.empty() && !friendly.empty()) names[DevicePathOf(port)] = friendly;
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}

}  // namespace

std::vector<FoundPort> DiscoverPorts() {
  std::vector<RegistryPort> entries = SerialCommList();
  const std::map<std::string, std::string> friendly = FriendlyNames();
  for (RegistryPort& e : entries) {
    const auto it = friendly.find(DevicePathOf(e.portName));
    if (it != friendly.end()) e.friendlyName = it->second;
  }
  return PortsFromRegistry(entries);
}

// Windows writes no console of its own to a serial port. (A server's
// Emergency Management Services console, bcdedit /ems, could take one; it
// is not looked for.)
bool IsSystemConsole(const std::string&) {
  return false;
}

}  // namespace serial
