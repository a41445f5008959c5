// Which ports there are on Linux and how they are listed, and COMn as the
// n-th of them; the reading of the facts is in discovery_udev.cpp.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <tuple>

#include "serial/discovery_facts.h"
#include "text/printable.h"

namespace serial {
namespace {

constexpr const char* kByIdDir = "/dev/serial/by-id/";

// "ttyS12" -> ("ttyS", 12), so that ttyS2 comes before ttyS10.
std::tuple<std::string, long> NameAndNumber(const std::string& name) {
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const long number = digits < name.size() ? std::strtol(name.c_str() + digits, nullptr, 10) : -1;
  return {name.substr(0, digits), number};
}

std::string ByIdLink(const TtyFacts& facts) {
  for (const std::string& link : facts.links)
    if (link.rfind(kByIdDir, 0) == 0) return link;
  return "";
}

bool IsRealPort(const TtyFacts& facts) {
  if (facts.isVirtual || facts.devnode.empty()) return false;
  if (facts.usb) return true;
  return facts.uartType.has_value() && *facts.uartType != 0;
}

bool ListedBefore(const FoundPort& a, const FoundPort& b) {
  if (a.onBoard != b.onBoard) return a.onBoard;
  const auto nameA = NameAndNumber(a.device.substr(a.device.rfind('/') + 1));
  const auto nameB = NameAndNumber(b.device.substr(b.device.rfind('/') + 1));
  if (a.onBoard) return nameA < nameB;
  // Adapters by their stable names; one without such a name after them.
  if (a.byId.empty() != b.byId.empty()) return !a.byId.empty();
  if (a.byId != b.byId) return a.byId < b.byId;
  return nameA < nameB;
}

std::string Trimmed(std::string s) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && space(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  return s.substr(start);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// /dev/serial/by-id links of each device node, for facts that came without.
void AddByIdLinks(std::vector<TtyFacts>& facts) {
  DirHandle dir(opendir(kByIdDir), closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string(kByIdDir) + entry->d_name;
    char* target = realpath(link.c_str(), nullptr);
    if (target == nullptr) continue;
    for (TtyFacts& f : facts)
      if (f.devnode == target && ByIdLink(f).empty()) f.links.push_back(link);
    free(target);
  }
}

}  // namespace

std::string DecodeUdevText(const std::string& encoded, bool plain) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (plain) {
      out += c == '_' ? ' ' : c;
    } else if (c == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x' &&
               HexValue(encoded[i + 2]) >= 0 && HexValue(encoded[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(encoded[i + 2]) * 16 + HexValue(encoded[i + 3]));
      i += 3;
    } else {
      out += c;
    }
  }
  return Trimmed(out);
}

namespace {

text::Words RawAdapterLabel(const TtyFacts& facts) {
  std::string name = facts.vendor;
  if (!facts.model.empty()) name += (name.empty() ? "" : " ") + facts.model;
  text::Words label =
      name.empty() ? TOLVANE_WORDS("port label", "USB serial adapter") : text::Words(name);
  if (!facts.serial.empty())
    label = TOLVANE_WORDS("port label", "%1, serial %2").Arg(std::move(label)).Arg(facts.serial);
  if (!facts.vendorId.empty() && !facts.modelId.empty())
    label = TOLVANE_WORDS("port label", "%1 (%2)")
                .Arg(std::move(label))
                .Arg(facts.vendorId + ":" + facts.modelId);
  return label;
}

}  // namespace

// The names come from the device itself: a label is escaped before anyone
// prints it, so that a name cannot move a terminal's cursor or break a line.
text::Words AdapterLabelWords(const TtyFacts& facts) {
  return text::EscapeOutside(RawAdapterLabel(facts));
}

std::string AdapterLabel(const TtyFacts& facts) {
  return text::English(AdapterLabelWords(facts));
}

std::vector<FoundPort> PortsFromFacts(const std::vector<TtyFacts>& facts,
                                      const std::vector<std::string>& consoles) {
  std::vector<FoundPort> ports;
  for (const TtyFacts& f : facts) {
    if (!IsRealPort(f)) continue;
    FoundPort p;
    p.device = f.devnode;
    p.onBoard = !f.usb;
    p.byId = f.usb ? ByIdLink(f) : "";
    text::Words label =
        f.usb ? AdapterLabelWords(f) : TOLVANE_WORDS("port label", "on-board serial port");
    p.console = std::find(consoles.begin(), consoles.end(), f.name) != consoles.end();
    if (p.console) label = TOLVANE_WORDS("port label", "system console (%1)").Arg(std::move(label));
    Labelled(p, std::move(label));
    p.latencyTimerMs = f.latencyTimerMs;
    ports.push_back(p);
  }
  std::sort(ports.begin(), ports.end(), ListedBefore);
  return ports;
}

// The system console is not counted: a COMn opened on it by default would
// send frames into the kernel's messages, or to a login prompt.
ComPort SystemComPort(int number, const std::vector<FoundPort>& found) {
  std::vector<const FoundPort*> mappable;
  for (const FoundPort& f : found)
    if (!f.console) mappable.push_back(&f);
  ComPort p;
  p.number = number;
  if (number < 1 || static_cast<size_t>(number) > mappable.size()) {
    Labelled(p, TOLVANE_WORDS("port label", "no port"));
    return p;
  }
  const FoundPort& f = *mappable[static_cast<size_t>(number - 1)];
  p.device = f.device;
  p.label = f.label;
  p.labelWords = f.labelWords;
  p.byId = f.byId;
  p.latencyTimerMs = f.latencyTimerMs;
  return p;
}

std::vector<FoundPort> DiscoverPorts() {
  std::vector<TtyFacts> facts;
  if (auto udev = ReadFactsThroughUdev()) {
    facts = std::move(*udev);
  } else {
    facts = ReadFactsFromSysfs();
  }
  AddByIdLinks(facts);
  return PortsFromFacts(facts, ReadConsoleNames());
}

// "ttyS0                -W- (EC p a)    4:64": the name, and E among the
// flags in brackets when the console is enabled; a line without brackets
// counts, as the safer reading.
std::vector<std::string> ConsoleNamesFromProc(const std::string& procConsoles) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < procConsoles.size()) {
    size_t end = procConsoles.find('\n', pos);
    if (end == std::string::npos) end = procConsoles.size();
    const std::string line = procConsoles.substr(pos, end - pos);
    pos = end + 1;
    const std::string name = line.substr(0, line.find_first_of(" \t"));
    const size_t open = line.find('(');
    const size_t close = line.find(')', open == std::string::npos ? 0 : open);
    const bool enabled = open == std::string::npos || close == std::string::npos ||
                         line.substr(open, close - open).find('E') != std::string::npos;
    if (!name.empty() && enabled) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ConsoleNamesFromActive(const std::string& active) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : active + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

}  // namespace serial
