// A profile: a setup the operator saved, to start from again. The tool keeps
// nothing between runs by itself; a profile is read only when asked for
// (`tolvane --profile`, "Load profile…", `kelmctl --profile`) and written only
// by "Save profile…". Both the window and kelmctl use this model; no Qt.
//
// The file is JSON, every key optional:
//
//   {
//     "port": "COM2",            COM1..COM6, a device path, a by-id path, a URL
//     "baud": 19200,             one of the six rates
//     "address": 7,              1..255
//     "options": "rs485&echo",   the port's options, as after the "?" of a typed port
//     "ao_in_units": true,       AO SET reads the AO boxes in units
//     "AI-1": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA", "decimals": 2},
//     "AO-1": {"raw": [0, 10000], "eu": [0, 10], "unit": "V", "decimals": 3}
//   }
//
// A file that holds anything else (an unknown key, a key given twice, a
// value of the wrong kind, a raw range of zero width, a port that would be
// refused when typed) is refused whole, with a message naming the file and
// the key; nothing of it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serial/port_options.h"
#include "text/unit_map.h"
#include "text/words.h"

namespace profile {

struct Profile {
  std::optional<std::string> port;  // "COM1".."COM6" (upper case) or a typed port
  std::optional<uint32_t> baud;     // one of the six rates
  std::optional<uint8_t> address;   // 1..255
  // How the port runs beyond its rate and framing: those are `baud` and the
  // module's own (8 data bits, no parity, 2 stop bits), so `options.line`
  // is not the profile's.
  serial::PortOptions options;
  bool aoInUnits = false;
  text::ChannelMaps maps;  // AI-1..AI-4, AO-1..AO-4; empty: raw values only

  bool operator==(const Profile&) const = default;
};

// A profile read, or why not: "<file>: <key>: <what is wrong>".
struct Loaded {
  std::optional<Profile> profile;
  std::string error;  // the reason in English, for kelmctl and the tests
  // The same reason as words the window translates (text/words.h).
  text::Words reason;
};

// A refusal: `reason` and its English, which kelmctl prints.
Loaded Refused(text::Words reason);

// Reads and checks the file at `path`. Only a regular file of at most
// kMaxFileBytes is read.
Loaded LoadProfile(const std::string& path);
inline constexpr size_t kMaxFileBytes = 1 << 20;

// The same for text already read; `file` names it in the messages.
Loaded ParseProfile(std::string_view text, const std::string& file);

// The profile as the file holds it: the keys in the order above, one a
// line (a channel's map on its line), a line feed at the end.
std::string ProfileText(const Profile& profile);

// Writes the profile to `path` safely: into a new file in the same folder,
// synced, then renamed over `path` (a symbolic link is followed, so the file
// it names is replaced). A save that fails leaves `path` as it was and no
// file behind. Empty on success, otherwise the system's reason ("Permission
// denied", "No space left on device").
std::string SaveProfile(const std::string& path, const Profile& profile);

}  // namespace profile
