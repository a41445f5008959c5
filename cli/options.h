// kelmctl's command line, read into what a run needs before anything is
// opened: a bad argument is found here, so a refused run sends nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "session/session.h"

namespace cli {

enum class Command { Ports, Read, Watch, WriteAo, SetAddress, SetBaud, Scan, Wait };
enum class Format { Text, Json, Csv };

struct Options {
  Command command = Command::Read;
  session::PortChoice port;  // COM1 unless --port says otherwise
  // --rs485 and its options, --echo, --low-latency: the line options of the
  // port (its line settings are --baud's); a typed port's own options after
  // '?' are added at the open.
  serial::PortOptions lineOptions;
  int baudPosition = 2;    // in session::kRateTexts: 19200
  bool baudGiven = false;  // --baud was on the command line
  uint8_t address = 1;
  Format format = Format::Text;
  std::string trace;  // empty: no trace; "-": standard output
  bool quiet = false;
  std::optional<int64_t> count;            // watch: polls; none: until Ctrl-C
  int64_t intervalMs = 250;                // watch
  std::optional<double> timeoutS;          // wait; none: until Ctrl-C
  std::optional<double> allowLossPercent;  // watch
  bool reconnect = false;                  // watch: open a lost port again
  std::array<int32_t, 4> aoValues{};       // write-ao, as the registers take them
  bool aoInUnits = false;                  // write-ao --eu: the arguments were in units
  // --profile: the defaults it gave (options on the command line win) and
  // the channels' maps to units that the results show.
  std::optional<profile::Profile> profile;
  std::string profilePath;
  uint8_t newAddress = 0;   // set-address
  int newBaudPosition = 0;  // set-baud
};

// The maps the results show in units: the profile's; null without --profile.
inline const text::ChannelMaps* MapsOf(const Options& o) {
  return o.profile ? &o.profile->maps : nullptr;
}

struct ParseResult {
  std::optional<Options> options;  // set when the run may go ahead
  bool help = false;               // --help: print UsageText(), exit 0
  std::string error;               // otherwise: one line naming the argument
};

// The arguments after the program name. Options may stand before or after
// the command; "--" ends them, so that a negative output value can follow.
// --profile is read first, so that every option given beside it wins.
ParseResult ParseArguments(const std::vector<std::string>& args);

// Why the run cannot go ahead on a line whose rate the device server sets
// (raw TCP): a rate change, or a --baud the line would silently not take.
// Empty when it can. Checked on a typed tcp:// port while parsing, and on a
// COMn that turns out to be one once it is open.
std::string FixedRateProblem(const Options& o);

std::string UsageText();
// "read", "set-address", ...: the command as typed.
const char* CommandWord(Command command);

}  // namespace cli
