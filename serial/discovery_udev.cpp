// Reading the facts of each tty: through libudev, or from sysfs directly.
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <limits.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "serial/discovery_facts.h"
#include "serial/retry_eintr.h"

namespace serial {
namespace {

bool IsVirtualPath(const std::string& syspath) {
  return syspath.find("/devices/virtual/") != std::string::npos;
}

std::optional<int> ParseType(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return std::nullopt;
  return static_cast<int>(value);
}

// The UART's type from the driver, for a node whose sysfs has no type
// attribute. Opening may fail (no permission): then the type stays unknown.
std::optional<int> TypeFromIoctl(const std::string& devnode) {
  const int fd = RetryEintr(
      [&] { return ::open(devnode.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  serial_struct info{};
  const bool ok = ioctl(fd, TIOCGSERIAL, &info) == 0;
  ::close(fd);
  return ok ? std::optional<int>(info.type) : std::nullopt;
}

bool IsUartName(const std::string& name) {
  return name.rfind("ttyS", 0) == 0;
}

// The names the USB serial and CDC-ACM drivers give, whatever udev knows.
bool IsUsbSerialName(const std::string& name) {
  return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
}

std::vector<std::string> SplitSpaces(const char* text) {
  std::vector<std::string> parts;
  if (text == nullptr) return parts;
  std::istringstream in(text);
  for (std::string part; in >> part;) parts.push_back(part);
  return parts;
}

// ---- libudev ----

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Text(const char* value) {
  return value != nullptr ? value : "";
}

// A property's *_ENC form when udev has it, else its plain form.
std::string Named(udev_device* dev, const char* encName, const char* plainName) {
  if (const char* enc = udev_device_get_property_value(dev, encName))
    return DecodeUdevText(enc, false);
  return DecodeUdevText(Text(udev_device_get_property_value(dev, plainName)), true);
}

std::string Attribute(udev_device* dev, const char* name) {
  return dev != nullptr ? DecodeUdevText(Text(udev_device_get_sysattr_value(dev, name)), false)
                        : "";
}

std::optional<int> ParseMs(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || value < 0 || value > 1000) return std::nullopt;
  return static_cast<int>(value);
}

void ReadUsbFacts(udev_device* dev, TtyFacts& f) {
  // The USB serial driver's own device (ftdi_sio's ttyUSB0 above the tty)
  // carries its latency timer; udev finds it in a mocked tree as well.
  udev_device* serialDev =
      udev_device_get_parent_with_subsystem_devtype(dev, "usb-serial", nullptr);
  f.latencyTimerMs = ParseMs(Attribute(serialDev, "latency_timer"));
  udev_device* usbDev = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
  f.usb = usbDev != nullptr || Text(udev_device_get_property_value(dev, "ID_BUS")) == "usb" ||
          IsUsbSerialName(f.name);
  if (!f.usb) return;
  // udev's database first; without one (a container) the USB device's own attributes.
  f.vendor = Named(dev, "ID_VENDOR_ENC", "ID_VENDOR");
  f.model = Named(dev, "ID_MODEL_ENC", "ID_MODEL");
  f.serial = Text(udev_device_get_property_value(dev, "ID_SERIAL_SHORT"));
  f.vendorId = Text(udev_device_get_property_value(dev, "ID_VENDOR_ID"));
  f.modelId = Text(udev_device_get_property_value(dev, "ID_MODEL_ID"));
  if (f.vendor.empty()) f.vendor = Attribute(usbDev, "manufacturer");
  if (f.model.empty()) f.model = Attribute(usbDev, "product");
  if (f.serial.empty()) f.serial = Attribute(usbDev, "serial");
  if (f.vendorId.empty()) f.vendorId = Attribute(usbDev, "idVendor");
  if (f.modelId.empty()) f.modelId = Attribute(usbDev, "idProduct");
}

// Device links as udev lists them, and as the DEVLINKS property, which is
// all there is where the links were never made (a mocked device).
std::vector<std::string> Links(udev_device* dev) {
  std::vector<std::string> links;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(dev)) {
    links.push_back(udev_list_entry_get_name(entry));
  }
  for (std::string& link : SplitSpaces(udev_device_get_property_value(dev, "DEVLINKS")))
    links.push_back(std::move(link));
  return links;
}

TtyFacts FactsOf(udev_device* dev) {
  TtyFacts f;
  f.name = Text(udev_device_get_sysname(dev));
  f.devnode = Text(udev_device_get_devnode(dev));
  if (f.devnode.empty() && !f.name.empty()) f.devnode = "/dev/" + f.name;
  f.isVirtual = IsVirtualPath(Text(udev_device_get_syspath(dev)));
  if (f.isVirtual) return f;
  ReadUsbFacts(dev, f);
  f.uartType = ParseType(udev_device_get_sysattr_value(dev, "type"));
  if (!f.usb && !f.uartType && IsUartName(f.name)) f.uartType = TypeFromIoctl(f.devnode);
  f.links = Links(dev);
  return f;
}

// ---- sysfs ----

constexpr const char* kClassTty = "/sys/class/tty/";

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return DecodeUdevText(line, false);
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  free(real);
  return out;
}

// The device a tty belongs to: its "device" link, or the folder above the
// ".../tty/NAME" the class entry points to, where the link was not made.
std::string DeviceFolder(const std::string& base, const std::string& self) {
  std::string device = RealPath(base + "/device");
  if (!device.empty()) return device;
  const size_t tty = self.rfind("/tty/");
  return tty == std::string::npos || tty == 0 ? "" : self.substr(0, tty);
}

// The USB device above a tty's device: the first folder upwards with an idVendor.
std::string UsbDeviceFolder(const std::string& deviceFolder) {
  std::string folder = deviceFolder;
  for (int up = 0; up < 6 && folder.size() > 1; ++up) {
    if (std::ifstream(folder + "/idVendor").good()) return folder;
    folder = folder.substr(0, folder.rfind('/'));
  }
  return "";
}

TtyFacts SysfsFactsOf(const std::string& name) {
  TtyFacts f;
  f.name = name;
  f.devnode = "/dev/" + name;
  const std::string base = kClassTty + name;
  const std::string self = RealPath(base);
  f.isVirtual = IsVirtualPath(self);
  const std::string device = DeviceFolder(base, self);
  if (f.isVirtual || device.empty()) {
    f.isVirtual = true;
    return f;
  }
  const std::string usb = UsbDeviceFolder(device);
  f.usb = !usb.empty() || IsUsbSerialName(name);
  if (f.usb) f.latencyTimerMs = ParseMs(ReadLine(device + "/latency_timer"));
  if (!usb.empty()) {
    f.vendor = ReadLine(usb + "/manufacturer");
    f.model = ReadLine(usb + "/product");
    f.serial = ReadLine(usb + "/serial");
    f.vendorId = ReadLine(usb + "/idVendor");
    f.modelId = ReadLine(usb + "/idProduct");
  } else if (!f.usb) {
    f.uartType = ParseType(ReadLine(base + "/type").c_str());
    if (!f.uartType && IsUartName(name)) f.uartType = TypeFromIoctl(f.devnode);
  }
  return f;
}

std::string WholeFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ttys worth asking udev about: every entry of the tty class but those
// whose link points into /devices/virtual/ (consoles, pseudo terminals),
// told apart by the link's text alone. udev's own enumeration of the
// subsystem builds a device for every tty, some 60 of them virtual on a
// usual machine, at about 25 file opens each; this costs one directory read
// and a readlink per entry. An entry that is no link (a sysfs of old) is
// kept, and FactsOf decides.
std::vector<std::string> CandidateTtys() {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(kClassTty), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string(kClassTty) + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0 && IsVirtualPath(std::string(target, static_cast<size_t>(n)))) continue;
    names.push_back(path);
  }
  return names;
}

}  // namespace

// The active list is what the kernel writes to now; /proc/consoles, where
// sysfs does not have it, says the same of its enabled consoles.
std::vector<std::string> ReadConsoleNames() {
  std::ifstream active("/sys/class/tty/console/active");
  if (active.good()) {
    std::stringstream text;
    text << active.rdbuf();
    return ConsoleNamesFromActive(text.str());
  }
  return ConsoleNamesFromProc(WholeFile("/proc/consoles"));
}

// Where a link (a by-id name, a --link of the simulator) leads: followed
// until a name right in /dev, the tty's own, or a path that is no link.
std::string TtyNodeOf(std::string path) {
  for (int hop = 0; hop < 8; ++hop) {
    if (path.rfind("/dev/", 0) == 0 && path.find('/', 5) == std::string::npos) return path;
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : path.substr(0, path.rfind('/') + 1) + target;
  }
  return path;
}

bool IsSystemConsole(const std::string& device) {
  const std::string path = device.substr(0, device.find('?'));
  if (path.empty() || path[0] != '/') return false;
  const std::string node = TtyNodeOf(path);
  const std::string name = node.substr(node.rfind('/') + 1);
  const std::vector<std::string> consoles = ReadConsoleNames();
  return std::find(consoles.begin(), consoles.end(), name) != consoles.end();
}

std::optional<std::vector<TtyFacts>> ReadFactsThroughUdev() {
  UdevPtr<udev> context(udev_new());
  if (!context) return std::nullopt;
  std::vector<TtyFacts> facts;
  for (const std::string& path : CandidateTtys()) {
    UdevPtr<udev_device> dev(udev_device_new_from_syspath(context.get(), path.c_str()));
    if (dev) facts.push_back(FactsOf(dev.get()));
  }
  return facts;
}

std::vector<TtyFacts> ReadFactsFromSysfs() {
  std::vector<TtyFacts> facts;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(kClassTty), closedir);
  if (!dir) return facts;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    facts.push_back(SysfsFactsOf(entry->d_name));
  }
  return facts;
}

}  // namespace serial
