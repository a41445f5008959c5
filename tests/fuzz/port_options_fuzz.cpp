// Arbitrary text as a typed port with its options (/dev/ttyS1?rs485&...), as
// the port list, TOLVANE_COMn, kelmctl's --port and a profile give them.
//
// What must hold for every input, besides running without a sanitizer report:
// - the device and the options split at the first '?', and put together
//   again they are the text;
// - the options are taken or refused whole: a refusal leaves the options
//   as they were, says why in a short line, and names the unknown keys
//   (every one of up to three);
// - taken options hold only what the keys allow: RS-485 settings only with
//   rs485, RTS high in exactly one of sending and after, delays 0..100 ms;
// - written back, taken options read again to the same options, and the
//   text written is the same the second time;
// - the line settings are never touched.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "serial/port_options.h"

namespace {

const std::vector<std::string> kKnown = {"rs485",        "rts-on-send", "rts-after-send",
                                         "delay-before", "delay-after", "rx-during-tx",
                                         "echo",         "low-latency"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The keys of the text, as a reading written here on its own finds them.
std::vector<std::string> UnknownKeys(const std::string& text) {
  std::vector<std::string> unknown;
  size_t pos = 0;
  for (;;) {
    const size_t amp = text.find('&', pos);
    const std::string item = text.substr(pos, amp == std::string::npos ? amp : amp - pos);
    const std::string key = item.substr(0, item.find('='));
    if (!item.empty() && std::find(kKnown.begin(), kKnown.end(), Lower(key)) == kKnown.end())
      unknown.push_back(key);
    if (amp == std::string::npos) return unknown;
    pos = amp + 1;
  }
}

bool Printable(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const serial::TypedPortParts parts = serial::SplitTypedPort(text);
  FUZZ_CHECK((parts.hasOptions ? parts.device + "?" + parts.options : parts.device) == text);
  FUZZ_CHECK(parts.device.find('?') == std::string::npos);

  serial::PortOptions options = serial::ModuleLine(9600);
  options.lowLatency = true;  // what came before stays unless a key changes it
  const serial::PortOptions before = options;
  const serial::Error e = serial::ParsePortOptionsText(parts.options, options);
  FUZZ_CHECK(options.line == before.line);
  if (e) {
    FUZZ_CHECK(e.kind == serial::ErrorKind::SettingsRefused);
    FUZZ_CHECK(options == before);
    FUZZ_CHECK(!e.osMessage.empty() && e.osMessage.size() < 1200);
    // Every unknown key is named; one that prints in the message prints there whole.
    const std::vector<std::string> unknown = UnknownKeys(parts.options);
    if (!unknown.empty() && unknown.size() <= 3 &&
        e.osMessage.find("unknown port option") != std::string::npos)
      for (const std::string& key : unknown)
        if (key.size() < 20 && Printable(key))
          FUZZ_CHECK(e.osMessage.find("\"" + key + "\"") != std::string::npos);
    return 0;
  }
  const serial::Rs485Settings& r = options.rs485;
  if (!r.enabled) {
    FUZZ_CHECK(r == serial::Rs485Settings{});
  } else {
    FUZZ_CHECK(r.rtsOnSend != r.rtsAfterSend);
    FUZZ_CHECK(r.delayBeforeSendMs <= serial::kMaxRs485DelayMs);
    FUZZ_CHECK(r.delayAfterSendMs <= serial::kMaxRs485DelayMs);
  }
  FUZZ_CHECK(options.lowLatency);

  const std::string written = serial::PortOptionsText(options);
  serial::PortOptions again;
  FUZZ_CHECK(serial::ParsePortOptionsText(written, again).ok());
  FUZZ_CHECK(serial::SameLineOptions(again, options));
  FUZZ_CHECK(serial::PortOptionsText(again) == written);
  return 0;
}
