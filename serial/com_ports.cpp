// COM1..COM6 over the ports found, and the ports an operator may type.
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "serial/discovery.h"
#include "serial/net_address.h"
#include "serial/port_options.h"
#include "text/quote.h"

namespace serial {
namespace {

// ComPosition compares one character with '0' + kComPorts, so this count works only as a single
// digit; the refusal in CheckPortText spells out COM1..COM6 itself.
constexpr int kComPorts = 6;

// The common refusal of CheckTypedPort: the text quoted and shortened, the reason, then the forms
// that may be typed. `what` goes in front only when it is not empty.
Error Untypable(const std::string& text, const text::Words& what, text::Words why) {
  text::Words said =
      TOLVANE_WORDS("port list", "%1 %2; type %3, tcp://HOST:PORT or rfc2217://HOST:PORT")
          .Arg(text::QuoteShortened(text, kPortQuoteChars))
          .Arg(std::move(why))
          .Arg(PortPhrase(SystemPortWords().typedDevices));
  if (!what.empty()) said = text::Joined(what, std::move(said));
  return MakeError(ErrorKind::NoSuchPort, "", std::move(said));
}

bool HasControlCharacter(const std::string& text) {
  // Read as unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and count
  // as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// "\"tcp://x\" has no :PORT" -> "has no :PORT": the quoted text is said once.
text::Words ReasonOnly(const Error& e, const std::string& text) {
  const text::Words why = Why(e);
  const std::string quoted = text::QuoteShortened(text, kPortQuoteChars);
  // Two arguments of which the first is the quoted text itself: the second is then the reason,
  // still as translatable words. Any other shape falls back to cutting the quoted prefix off the
  // plain message, or to the whole message where it does not start so.
  if (why.args.size() == 2 && why.args[0].context == nullptr && why.args[0].outside == quoted)
    return why.args[1];
  const std::string prefix = quoted + " ";
  return e.osMessage.rfind(prefix, 0) == 0 ? e.osMessage.substr(prefix.size()) : e.osMessage;
}

}  // namespace

// The result has one entry for each COMn in order, COMn at index n - 1, with or without a port
// behind it; the resolve lookup indexes it on that basis.
std::vector<ComPort> MapComPorts(const EnvLookup& env, const std::vector<FoundPort>& found) {
  std::vector<ComPort> ports;
  for (int n = 1; n <= kComPorts; ++n) {
    ComPort p;
    p.number = n;
    const std::string var = "TOLVANE_COM" + std::to_string(n);
    // `env` may be an empty function, which means no variables at all. A variable set to an empty
    // string counts as unset.
    const char* chosen = env ? env(var.c_str()) : nullptr;
    if (chosen != nullptr && *chosen != '\0') {
      p.device = chosen;
      text::Words label = TOLVANE_WORDS("port label", "set by %1").Arg(var);
      // Compared without its options, while p.device keeps them: "/dev/ttyUSB0?rs485" still picks
      // up the console mark and latency timer found for /dev/ttyUSB0.
      const std::string path = SplitTypedPort(p.device).device;
      for (const FoundPort& f : found)
        if (f.device == path || (!f.byId.empty() && f.byId == path)) {
          p.console = f.console;
          p.latencyTimerMs = f.latencyTimerMs;
          if (f.console)
            label = TOLVANE_WORDS("port label", "%1, the system console").Arg(std::move(label));
        }
      Labelled(p, std::move(label));
    } else {
      p = SystemComPort(n, found);
    }
    ports.push_back(p);
  }
  return ports;
}

// RS-485 and low latency belong to a terminal device of this machine; a
// device server sets them on its own line.
Error CheckPortOptionsFor(const std::string& device, const std::string& options) {
  PortOptions parsed;
  // Parsed before the device is looked at, so options that do not parse are refused for local and
  // network ports alike.
  if (Error e = ParsePortOptionsText(options, parsed)) return e;
  if (!HasScheme(device)) return {};
  const char* which = parsed.rs485.enabled ? "rs485" : parsed.lowLatency ? "low-latency" : nullptr;
  if (which == nullptr) return {};
  return MakeError(
      ErrorKind::SettingsRefused, "",
      TOLVANE_WORDS("port list", "%1 is set on the device server's own line, not on a network port")
          .Arg(which));
}

text::Words LatencyWords(const std::optional<int>& latencyTimerMs, const text::Words& fix) {
  if (!latencyTimerMs) return {};
  const std::string ms = std::to_string(*latencyTimerMs);
  // At 15 ms the timer is only stated; from 16 ms on the wording says what it costs, and only then
  // is `fix` added.
  if (*latencyTimerMs < kSlowLatencyTimerMs)
    return TOLVANE_WORDS("port list", "latency timer %1 ms").Arg(ms);
  text::Words slow =
      TOLVANE_WORDS("port list", "latency timer %1 ms: each reply waits up to %1 ms in the adapter")
          .Arg(ms);
  if (fix.empty()) return slow;
  return TOLVANE_WORDS("port list", "%1; %2").Arg(std::move(slow)).Arg(fix);
}

std::string LatencyText(const std::optional<int>& latencyTimerMs, const std::string& fix) {
  return text::English(LatencyWords(latencyTimerMs, fix));
}

text::Words SystemConsoleWords(const std::string& device) {
  return TOLVANE_WORDS("port list",
                       "%1 is the system console: the kernel writes its messages there and a "
                       "login may run on it, so their bytes would join the replies and the "
                       "module's frames would reach them")
      .Arg(text::Shortened(device, kPortQuoteChars));
}

std::string SystemConsoleWarning(const std::string& device) {
  return text::English(SystemConsoleWords(device));
}

std::vector<ComPort> CurrentComPorts() {
  return MapComPorts([](const char* name) { return std::getenv(name); }, DiscoverPorts());
}

std::string StableNameAmong(const std::vector<FoundPort>& found, const std::string& device) {
  // The device must match exactly; one with options after it, or one not found, comes back
  // unchanged.
  for (const FoundPort& f : found)
    if (f.device == device && !f.byId.empty()) return f.byId;
  return device;
}

namespace {

const char* ChosenByEnvironment(int port) {
  const std::string var = "TOLVANE_COM" + std::to_string(port);
  const char* chosen = std::getenv(var.c_str());
  return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

// The ports the last resolve discovered, handed to the stable-name lookup
// that follows it in the same open, and to that one only.
struct LastDiscovery {
  // Both lookups share this object and may be called from different threads.
  std::mutex lock;
  std::optional<std::vector<FoundPort>> found;

  void Keep(std::vector<FoundPort> ports) {
    std::lock_guard<std::mutex> hold(lock);
    found = std::move(ports);
  }
  std::optional<std::vector<FoundPort>> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::optional<std::vector<FoundPort>> taken = std::move(found);
    // Moving out of an optional leaves it engaged with a moved-from vector; without the reset the
    // next Take would return that instead of nothing.
    found.reset();
    return taken;
  }
};

}  // namespace

DiscoveringLookups DiscoveringPortLookups() {
  // Owned jointly by the two lambdas, so it lives as long as any copy of either.
  auto last = std::make_shared<LastDiscovery>();
  DiscoveringLookups lookups;
  lookups.resolve = [last](int port) -> std::string {
    // Keeps the index port - 1 below within the six entries.
    if (port < 1 || port > kComPorts) return "";
    if (const char* chosen = ChosenByEnvironment(port)) return chosen;
    std::vector<FoundPort> found = DiscoverPorts();
    // No environment is passed because the variable was found unset just above; only the
    // discovered mapping is wanted.
    const std::string device = MapComPorts(nullptr, found)[static_cast<size_t>(port - 1)].device;
    last->Keep(std::move(found));
    return device;
  };
  lookups.stableName = [last](int port, const std::string& device) -> std::string {
    // Taken before the variable is checked, so that a kept list is used up even when it is not
    // needed and cannot serve a later open.
    std::optional<std::vector<FoundPort>> found = last->Take();
    if (ChosenByEnvironment(port) != nullptr) return device;
    return StableNameAmong(found ? *found : DiscoverPorts(), device);
  };
  return lookups;
}

// The device part as before; the options after '?' as the port control
// reads them at the open, so that a typed port it would refuse is refused
// here, before anything is opened.
Error CheckTypedPort(const std::string& text, const text::Words& what) {
  if (text.empty()) return Untypable(text, what, TOLVANE_WORDS("port list", "is empty"));
  if (HasControlCharacter(text))
    return Untypable(text, what, TOLVANE_WORDS("port list", "holds a control character"));
  const TypedPortParts parts = SplitTypedPort(text);
  if (Error e = CheckPortOptionsFor(parts.device, parts.options)) {
    // The error keeps its kind; its words and their English are replaced together so that both say
    // the same.
    text::Words said = text::Joined(text::QuoteShortened(text, kPortQuoteChars), Why(e));
    if (!what.empty()) said = text::Joined(what, std::move(said));
    e.osMessage = text::English(said);
    e.why = std::move(said);
    return e;
  }
  if (HasScheme(parts.device)) {
    // Parsed only for the verdict; the address itself is dropped.
    NetAddress ignored;
    if (Error e = ParseNetAddress(parts.device, ignored))
      return Untypable(text, what, ReasonOnly(e, parts.device));
    return {};
  }
  if (IsTypedDevice(parts.device)) return {};
  return Untypable(text, what, TOLVANE_WORDS("port list", "is not a port"));
}

// "COM", "com", "Com", ... at the start.
bool StartsWithCom(const std::string& text) {
  if (text.size() < 3) return false;
  const auto upper = [&](size_t i) { return static_cast<char>(std::toupper(text[i])); };
  return upper(0) == 'C' && upper(1) == 'O' && upper(2) == 'M';
}

std::optional<int> ComPosition(const std::string& text) {
  // "COM3" gives 2; "COM0", "COM7" and "COM12" give none.
  if (text.size() != 4 || !StartsWithCom(text) || text[3] < '1' || text[3] > '0' + kComPorts)
    return std::nullopt;
  return text[3] - '1';
}

// A COMn beyond the list is a port of its own where the system names its
// ports so, and a slip elsewhere: said as one, not as a path.
Error CheckPortText(const std::string& text, const std::string& what) {
  // Accepted by name alone, whether or not a port stands behind it now.
  if (ComPosition(text)) return {};
  Error e = CheckTypedPort(text, what);
  // Digits only after "COM": "COM12" qualifies, "COM" and "COM1x" do not and keep the general
  // refusal.
  const bool comNumber = text.size() > 3 && StartsWithCom(text) &&
                         text.find_first_not_of("0123456789", 3) == std::string::npos;
  if (e && comNumber) {
    text::Words said =
        TOLVANE_WORDS("port list", "%1 is not one of COM1..COM6").Arg(text::QuoteShortened(text));
    if (!what.empty()) said = text::Joined(what, std::move(said));
    return MakeError(ErrorKind::NoSuchPort, "", std::move(said));
  }
  return e;
}

}  // namespace serial
