/*
 * Turns the command line into one checked Options value, or into one line that says what is wrong
 * with it. ParseArguments() looks for a help request, then Scan() splits the arguments into
 * options and words by the table in Rules(), and Apply() reads them: the profile, the options
 * beside it, the line options as one text, and last the command's arguments. The readers return a
 * Problem, empty on success; the first that is not empty ends the parse, so a half-filled Options
 * never gets out. UsageText() joins its own help text with the system's pieces.
 */
#include "cli/options.h"

#include "cli/console.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <set>
#include <string_view>

#include "config/config_commands.h"
#include "serial/discovery.h"
#include "serial/port_options.h"
#include "text/number.h"
#include "text/printable.h"
#include "text/quote.h"

namespace cli {
namespace {

using text::Refusal;
using text::RefusalMessage;

// Serves the message only; RatePosition() decides by session::kRateTexts, so a rate added there
// has to be added here and in UsageText() as well.
constexpr std::string_view kRatesList = "38400 28800 19200 14400 9600 4800";
constexpr std::string_view kNewAddressRange = "1..254";
constexpr std::string_view kProfileOption = "--profile";

// `arguments` is the exact number of words after the command. ReadCommandArguments() compares it
// before it indexes them, so its cases read args[0] or args[0] to args[3] without a test of their
// own.
struct CommandName {
  const char* name;
  Command command;
  size_t arguments;
};

// FindCommand() and CommandWord() both search this table, so a command without a row can be
// neither typed nor named. A new one also needs a place in kLineCommands if it talks to a module,
// in the list Apply() prints when no command is given, and in UsageText().
constexpr CommandName kCommands[] = {
    {"ports", Command::Ports, 0},
    {"read", Command::Read, 0},
    {"watch", Command::Watch, 0},
    {"write-ao", Command::WriteAo, 4},
    {"set-address", Command::SetAddress, 1},
    {"set-baud", Command::SetBaud, 1},
    {"scan", Command::Scan, 0},
    {"wait", Command::Wait, 0},
};

// What went wrong, as the one line the user sees; empty: nothing.
using Problem = std::string;

std::string Quoted(std::string_view text) {
  return text::QuoteShortened(text);
}

// The index into kRateTexts, not the rate itself, is what Options carries. Texts are compared, not
// numbers, so ReadBaud() trims blanks first and ReadProfile() turns its number into text.
std::optional<int> RatePosition(std::string_view text) {
  for (size_t p = 0; p < session::kRateTexts.size(); ++p)
    if (text == session::kRateTexts[p]) return static_cast<int>(p);
  return std::nullopt;
}

// A leading "-" or "+" and what follows it: a number with a sign is still a
// number, so "-1" is refused as out of range, not as not a number.
std::pair<bool, std::string_view> SplitSign(std::string_view text) {
  // "-5" gives {true, "5"}, while "+5" and "5" both give {false, "5"}. Just one sign is taken off:
  // "--5" leaves "-5", which the callers' test for digits refuses.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) return {text[0] == '-', text.substr(1)};
  return {false, text};
}

// A whole decimal number, optionally signed, without blanks, in lowest..highest.
Problem ReadWhole(std::string_view name, std::string_view text, int64_t lowest, int64_t highest,
                  int64_t& out) {
  const std::string range = std::to_string(lowest) + ".." + std::to_string(highest);
  if (text.empty()) return RefusalMessage(name, text, Refusal::kEmpty, range);
  const auto [negative, digits] = SplitSign(text);
  int64_t v = 0;
  // A number too long for int64_t, such as 99999999999999999999, is read to its end but sets ec
  // and leaves v at 0. So ec is tested below together with the range: the text is refused as out
  // of range, and the 0 is not taken for a valid --interval.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars() would accept a minus sign of its own, which SplitSign() has already dealt with,
  // so the digits are checked separately. For "5x" it stops at the x, and the text is not a
  // number.
  const bool digitsOnly =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digitsOnly || end != digits.data() + digits.size())
    return RefusalMessage(name, text, Refusal::kNotANumber, range);
  // Cannot overflow: with digits alone v is 0 or more. "-5" for 0..3600000 becomes -5 here and is
  // out of range in the next test.
  if (negative) v = -v;
  if (ec != std::errc() || v < lowest || v > highest)
    return RefusalMessage(name, text, Refusal::kOutOfRange, range);
  out = v;
  return {};
}

// A decimal number such as "2" or "0.5", optionally signed, in lowest..highest.
Problem ReadDecimal(std::string_view name, std::string_view text, double lowest, double highest,
                    std::string_view range, double& out) {
  if (text.empty()) return RefusalMessage(name, text, Refusal::kEmpty, range);
  const auto [negative, digits] = SplitSign(text);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
  // from_chars() also knows "inf" and "nan", which this test keeps out, and the fixed format takes
  // no exponent. "0.5.1" passes this test but is read only up to the second point, so the
  // comparison with the end refuses it.
  const bool plain =
      !digits.empty() && digits.find_first_not_of("0123456789.") == std::string_view::npos;
  if (!plain || ec != std::errc() || end != digits.data() + digits.size())
    return RefusalMessage(name, text, Refusal::kNotANumber, range);
  if (negative) v = -v;
  if (!(v >= lowest && v <= highest))
    return RefusalMessage(name, text, Refusal::kOutOfRange, range);
  out = v;
  return {};
}

// A text for which ComPosition() has a position is stored as that position with `typed` empty; any
// other keeps its text and takes position 0, that of COM1. Later checks tell the two apart by
// whether `typed` is empty.
Problem ReadPort(std::string_view text, Options& o) {
  const std::string port(text);
  if (const serial::Error e = serial::CheckPortText(port, "--port"))
    return e.osMessage.empty() ? e.Text() : e.osMessage;
  if (const std::optional<int> position = serial::ComPosition(port))
    o.port = session::PortChoice{*position, {}};
  else
    o.port = session::PortChoice{0, port};
  return {};
}

// The profile's keys are the defaults; they were checked as the options
// are when the file was read, so they are taken as they stand.
Problem ReadProfile(std::string_view path, Options& o) {
  if (path.empty()) return "--profile is empty (a profile's file)";
  const profile::Loaded loaded = profile::LoadProfile(std::string(path));
  if (!loaded.profile) return "--profile: " + loaded.error;
  const profile::Profile& p = *loaded.profile;
  if (p.port) ReadPort(*p.port, o);
  // A rate that RatePosition() does not find leaves the position as it was.
  if (p.baud)
    if (const std::optional<int> position = RatePosition(std::to_string(*p.baud)))
      o.baudPosition = *position;
  if (p.address) o.address = *p.address;
  o.lineOptions = p.options;  // the line options given beside it are read over these
  o.profile = p;
  o.profilePath = std::string(path);
  return {};
}

// Blanks around the rate are trimmed, as in the window's boxes.
Problem ReadBaud(std::string_view name, std::string_view text, int& out) {
  // Only the search uses the trimmed text; the message quotes it as it was typed.
  const std::optional<int> p = RatePosition(text::TrimBlanks(text));
  if (!p)
    return std::string(name) + ": " + Quoted(text) + " is not one of " + std::string(kRatesList);
  out = *p;
  return {};
}

Problem ReadFormat(std::string_view text, Format& out) {
  if (text == "text")
    out = Format::Text;
  else if (text == "json")
    out = Format::Json;
  else if (text == "csv")
    out = Format::Csv;
  else
    return "--format: " + Quoted(text) + " is not one of text, json, csv";
  return {};
}

// Unlike ReadNewAddress(), this lets 255 through: a command may talk to the configuration address,
// but no module may be given it.
Problem ReadAddress(std::string_view name, std::string_view text, uint8_t& out) {
  const text::Reading<uint8_t> r = text::BusAddressFromText(text);
  if (!r) return RefusalMessage(name, text, r.refusal, text::kBusAddressRange);
  out = *r.value;
  return {};
}

// A module given address 255 would answer at the configuration address,
// where every module listens: 1..254.
Problem ReadNewAddress(std::string_view text, uint8_t& out) {
  const std::string_view name = "set-address";
  const text::Reading<uint8_t> r = text::BusAddressFromText(text);
  if (!r) return RefusalMessage(name, text, r.refusal, kNewAddressRange);
  if (*r.value == config::kConfigAddress)
    return RefusalMessage(name, text, Refusal::kOutOfRange, kNewAddressRange) +
           " (255 is the configuration address)";
  out = *r.value;
  return {};
}

// What every command that talks to a module takes; `ports` takes none of it.
const std::vector<Command> kLineCommands = {Command::Read,       Command::Watch,   Command::WriteAo,
                                            Command::SetAddress, Command::SetBaud, Command::Scan,
                                            Command::Wait};

// Scan() needs the name and takesValue to split the arguments; Apply() needs onlyFor to refuse an
// option the command does not have, and then either lineKey or `read` to take the value. A rule
// with a lineKey has an empty `read`, and calling that would throw std::bad_function_call, so
// lineKey is tested first.
struct OptionRule {
  const char* name;
  bool takesValue;
  std::function<Problem(std::string_view value, Options& o)> read;
  std::vector<Command> onlyFor;  // empty: every command
  // A line option: the key of the port options' text (serial/port_options.h)
  // it stands for, which `read` leaves to the reading of all of them.
  const char* lineKey = nullptr;
};

// The line options as keys of that text ("rs485", "delay-before=2"), read
// together once every option is in, by the reading a typed port's options
// get: one reading, one set of messages.
using LineKeys = std::vector<std::string>;

// --rs485, --echo, ...: the key of the same name; --delay-before MS: key=MS.
OptionRule LineOption(const char* name, bool takesValue) {
  // name + 2 skips the two dashes and points into the same literal: "--delay-before" has the key
  // "delay-before".
  return {name, takesValue, nullptr, kLineCommands, name + 2};
}

// Built on the first call and not changed afterwards, so the pointers that FindRule() returns and
// Scan() stores stay valid. The order of the entries does not decide the order of reading: Apply()
// follows the arguments.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"--port", true, [](std::string_view v, Options& o) { return ReadPort(v, o); },
       kLineCommands},
      {"--baud", true,
       [](std::string_view v, Options& o) {
         // Set here and not for a profile's rate: FixedRateProblem() refuses a rate typed for a
         // raw TCP port, but lets one pass that a profile brings along.
         o.baudGiven = true;
         return ReadBaud("--baud", v, o.baudPosition);
       },
       kLineCommands},
      {"--address", true,
       [](std::string_view v, Options& o) { return ReadAddress("--address", v, o.address); },
       kLineCommands},
      {"--format",
       true,
       [](std::string_view v, Options& o) { return ReadFormat(v, o.format); },
       {}},
      {"--trace", true,
       [](std::string_view v, Options& o) {
         // RunOnLine() takes an empty text to mean that no trace was asked for, so "--trace="
         // would be ignored without a word if it were not refused here.
         if (v.empty()) return Problem("--trace is empty (a file, or - for standard output)");
         o.trace = std::string(v);
         return Problem();
       },
       kLineCommands},
      {"--quiet",
       false,
       [](std::string_view, Options& o) {
         o.quiet = true;
         return Problem();
       },
       {}},
      {"--count",
       true,
       [](std::string_view v, Options& o) {
         int64_t n = 0;
         Problem p = ReadWhole("--count", v, 1, 1'000'000'000, n);
         if (p.empty()) o.count = n;
         return p;
       },
       {Command::Watch}},
      {"--interval",
       true,
       [](std::string_view v, Options& o) {
         // At most one hour between polls; 0 is accepted as well.
         return ReadWhole("--interval", v, 0, 3'600'000, o.intervalMs);
       },
       {Command::Watch}},
      {"--timeout",
       true,
       [](std::string_view v, Options& o) {
         double s = 0;
         // 86400 seconds are one day. The range is passed a second time as text because the
         // message names the unit, so the bounds and the text have to be changed together; the
         // same goes for --allow-loss.
         Problem p = ReadDecimal("--timeout", v, 0, 86'400, "0..86400 seconds", s);
         if (p.empty()) o.timeoutS = s;
         return p;
       },
       {Command::Wait}},
      {"--allow-loss",
       true,
       [](std::string_view v, Options& o) {
         double percent = 0;
         Problem p = ReadDecimal("--allow-loss", v, 0, 100, "0..100 percent", percent);
         if (p.empty()) o.allowLossPercent = percent;
         return p;
       },
       {Command::Watch}},
      {"--reconnect",
       false,
       [](std::string_view, Options& o) {
         o.reconnect = true;
         return Problem();
       },
       {Command::Watch}},
      LineOption("--rs485", false),
      LineOption("--rts-on-send", false),
      LineOption("--rts-after-send", false),
      LineOption("--delay-before", true),
      LineOption("--delay-after", true),
      LineOption("--rx-during-tx", false),
      LineOption("--echo", false),
      LineOption("--low-latency", false),
      {"--profile", true, [](std::string_view v, Options& o) { return ReadProfile(v, o); },
       kLineCommands},
      {"--eu",
       false,
       [](std::string_view, Options& o) {
         // Only noted here. The values are converted in ReadAoInUnits() once all options are in,
         // so --eu and --profile may come in either order, before or after the values.
         o.aoInUnits = true;
         return Problem();
       },
       {Command::WriteAo}},
  };
  return rules;
}

// {"rs485", "delay-before=2"} becomes "rs485&delay-before=2", the form that follows the '?' of a
// typed port; no keys give an empty text.
std::string Joined(const LineKeys& keys) {
  std::string text;
  for (const std::string& k : keys) text += (text.empty() ? "" : "&") + k;
  return text;
}

// The line options read as a typed port's are, over the profile's, and
// all of them together with the typed port's own, so that one given twice
// or RS-485 on a network port is refused here, before anything is opened
// (also a profile's RS-485 with a --port that names a device server).
Problem ReadLineOptions(const LineKeys& keys, Options& o) {
  const std::string text = Joined(keys);
  if (const serial::Error e = serial::ParsePortOptionsText(text, o.lineOptions))
    return "line options: " + e.osMessage;
  // Written back from the merged set and not taken from `text`, so that the profile's options are
  // part of the check too. A port chosen by its COM position has no typed text to clash with and
  // ends the check on the next line.
  const std::string options = serial::PortOptionsText(o.lineOptions);
  if (o.port.typed.empty() || options.empty()) return {};
  const serial::TypedPortParts typed = serial::SplitTypedPort(o.port.typed);
  // With --rs485 and --port '/dev/ttyS1?rs485' the option stands in both halves of this text,
  // which is how a repetition across the two places is noticed.
  const std::string all = typed.options.empty() ? options : options + "&" + typed.options;
  // An empty `text` means that no line option was typed, so what o.lineOptions holds came from the
  // profile, and the message says so.
  if (const serial::Error e = serial::CheckPortOptionsFor(typed.device, all))
    return std::string(text.empty() ? "the profile's options" : "line options") + " with --port " +
           Quoted(o.port.typed) + ": " + e.osMessage;
  return {};
}

const OptionRule* FindRule(std::string_view name) {
  for (const OptionRule& r : Rules())
    if (name == r.name) return &r;
  return nullptr;
}

const CommandName* FindCommand(std::string_view name) {
  for (const CommandName& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// write-ao --eu: each value through its AO map to the raw value it sends,
// rounded half to even; one outside -32768..65535 refuses the whole write.
Problem ReadAoInUnits(const std::vector<std::string>& args, Options& o) {
  if (!o.profile) return "write-ao --eu needs --profile: the AO maps to units are in a profile";
  // The profile's maps hold the AO channels at 4..7, while args and aoValues count from 0: for
  // AO-3, k is 2, the map is maps[6] and the result goes to aoValues[2].
  for (size_t k = 0; k < 4; ++k) {
    const std::string name = text::ChannelName(4 + k);
    const std::optional<text::UnitMap>& map = o.profile->maps[4 + k];
    if (!map)
      return "write-ao --eu: " + name + " has no map in " + Quoted(o.profilePath) +
             " (raw and eu under \"" + name + "\")";
    const text::Reading<int32_t> r = text::RawFromUnitsText(*map, args[k]);
    if (!r) return "write-ao " + text::UnitsRefusal(name, args[k], r.refusal, *map);
    o.aoValues[k] = *r.value;
  }
  return {};
}

// Apply() calls this last, because write-ao reads its values as raw numbers or, with --eu, through
// the profile's maps, and both options must be known by then.
Problem ReadCommandArguments(const CommandName& c, const std::vector<std::string>& args,
                             Options& o) {
  // "set-address 5 6" is answered with "set-address takes 1 argument, got 2". Commands without
  // arguments need nothing more than this and end in the default case.
  if (args.size() != c.arguments)
    return std::string(c.name) + " takes " + std::to_string(c.arguments) + " argument" +
           (c.arguments == 1 ? "" : "s") + ", got " + std::to_string(args.size());
  switch (c.command) {
    case Command::WriteAo:
      if (o.aoInUnits) return ReadAoInUnits(args, o);
      for (size_t k = 0; k < 4; ++k) {
        const std::string name = "AO-" + std::to_string(k + 1);
        const text::Reading<int32_t> r = text::AoValueFromText(args[k]);
        if (!r) return "write-ao " + RefusalMessage(name, args[k], r.refusal, text::kAoRange);
        o.aoValues[k] = *r.value;
      }
      return {};
    case Command::SetAddress:
      return ReadNewAddress(args[0], o.newAddress);
    case Command::SetBaud:
      return ReadBaud("set-baud", args[0], o.newBaudPosition);
    default:
      return {};
  }
}

// The arguments sorted but not yet interpreted: options in the order typed, each with its rule
// from Rules() and its value, which is empty for an option that takes none.
struct Scanned {
  std::vector<std::pair<const OptionRule*, std::string>> options;
  std::vector<std::string> words;  // the command and its arguments
};

// "-5" and ".5" are values (write-ao takes negatives); "-q" is a mistyped option.
bool LooksLikeOption(std::string_view a) {
  // This includes "--" itself, which Scan() has to see as a mark and not as a word. A lone "-"
  // fails the size test below and is a word.
  if (a.starts_with("--")) return true;
  // The cast is needed because isdigit() is undefined for negative values, which a plain char can
  // have in a non-ASCII argument.
  return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) &&
         a[1] != '.';
}

// Looks at the raw arguments before anything is checked, so help is given even beside an unknown
// option or without a command. Behind "--" the same text is an ordinary word and does not count.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Splits options from words; "--name=value" and "--name value" both work.
Problem Scan(const std::vector<std::string>& args, Scanned& out) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options and words may be mixed: "write-ao 1 -2 --quiet 3 4" gives five words and one option.
    // Behind "--" even a text with leading dashes is a word.
    if (optionsEnded || !LooksLikeOption(a)) {
      out.words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' divides: "--port=/dev/ttyS1?delay-before=2" has the name "--port" and the
    // value "/dev/ttyS1?delay-before=2". Without one, eq is npos and the name is the whole
    // argument.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const OptionRule* rule = FindRule(name);
    if (!rule) return "unknown option " + Quoted(name);
    if (!rule->takesValue) {
      if (eq != std::string::npos) return name + " takes no value";
      out.options.emplace_back(rule, std::string());
    } else if (eq != std::string::npos) {
      out.options.emplace_back(rule, a.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, so "--count --quiet" hands
      // "--quiet" to the reader of --count, which refuses it. Advancing i keeps the loop from
      // seeing the value again as a word.
      out.options.emplace_back(rule, args[++i]);
    } else {
      return name + " needs a value";
    }
  }
  return {};
}

// Checks the command, and that each option is given once and belongs to it, before a value is
// read: a misplaced option is reported ahead of a bad value or a profile that cannot be loaded.
// Rules that span several options wait until all of them are in.
Problem Apply(const Scanned& scanned, Options& o) {
  if (scanned.words.empty())
    return "no command given (ports, read, watch, write-ao, set-address, "
           "set-baud, scan, wait)";
  const CommandName* c = FindCommand(scanned.words[0]);
  if (!c) return "unknown command " + Quoted(scanned.words[0]);
  o.command = c->command;
  // The views point at the names in the rule table, not at the arguments, so "--baud=9600" and
  // "--baud 4800" count as the same option.
  std::set<std::string_view> seen;
  for (const auto& [rule, value] : scanned.options) {
    if (!seen.insert(rule->name).second) return std::string(rule->name) + " is given twice";
    if (!rule->onlyFor.empty() &&
        std::find(rule->onlyFor.begin(), rule->onlyFor.end(), c->command) == rule->onlyFor.end())
      return std::string(rule->name) + " does not apply to " + c->name;
  }
  // The profile's defaults first; then every option given beside it
  // overrides them, the line options through their text over the profile's.
  LineKeys lineKeys;
  // The first pass takes --profile alone, the second all the rest, so "--address 7 --profile FILE"
  // means the same as the reverse. In a single pass a profile typed last would overwrite the
  // address given by hand.
  for (const bool profile : {true, false})
    for (const auto& [rule, value] : scanned.options) {
      if ((rule->name == kProfileOption) != profile) continue;
      if (rule->lineKey) {
        // Only collected here: --rs485 adds "rs485", and --delay-before 2 adds "delay-before=2".
        lineKeys.push_back(std::string(rule->lineKey) + (rule->takesValue ? "=" + value : ""));
      } else if (Problem p = rule->read(value, o); !p.empty()) {
        return p;
      }
    }
  if (Problem p = ReadLineOptions(lineKeys, o); !p.empty()) return p;
  if (o.trace == "-" && o.format == Format::Csv)
    return "--trace -: CSV on standard output cannot hold two tables; give the trace a file";
  // By now the port is final, whether it came from --port or from the profile, and the command is
  // set, which FixedRateProblem() relies on.
  if (o.port.typed.starts_with("tcp://"))
    if (Problem p = FixedRateProblem(o); !p.empty()) return p;
  const std::vector<std::string> rest(scanned.words.begin() + 1, scanned.words.end());
  return ReadCommandArguments(*c, rest, o);
}

}  // namespace

std::string FixedRateProblem(const Options& o) {
  const char* why = "the device server sets the rate of a raw TCP line; use rfc2217://HOST:PORT";
  if (o.command == Command::SetBaud || o.command == Command::Scan)
    return std::string(CommandWord(o.command)) + " changes the line's rate, which a raw TCP " +
           "--port cannot: " + why;
  if (o.baudGiven && o.command != Command::Ports)
    return std::string("--baud: ") + why + ", or leave --baud out";
  return {};
}

// The result holds a help request, an error or the options. The options are moved in only after
// Scan() and Apply() have both succeeded, so a caller that finds them needs no further check of
// the error.
ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  if (AsksForHelp(args)) {
    result.help = true;
    return result;
  }
  Scanned scanned;
  Options o;
  Problem p = Scan(args, scanned);
  if (p.empty()) p = Apply(scanned, o);
  if (!p.empty()) {
    result.error = text::EscapeControls(p);  // one line, no terminal command
    return result;
  }
  result.options = std::move(o);
  return result;
}

// The reverse of FindCommand(). The text is a literal from the table and stays valid; "?" stands
// for a value that has no row there.
const char* CommandWord(Command command) {
  for (const CommandName& c : kCommands)
    if (c.command == command) return c.name;
  return "?";
}

// The pieces are joined without separators, so those that fill whole lines must bring their own
// last newline; typedTiming instead continues a line, after the space that ends the text before
// it. Ranges, defaults and exit codes are written out by hand: a change in Rules(), in a reader or
// in ExitCode has to be repeated here.
std::string UsageText() {
  const PortHelp& help = SystemPortHelp();
  // The first piece is made a std::string because two character pointers cannot be added; from
  // there on each + appends to a string.
  return R"(usage: kelmctl [OPTIONS] COMMAND [ARGS]

Sets up and watches one KELM analog I/O module on a Modbus RTU line.

options:
)" + std::string(help.portOption) +
         R"(  --baud B            38400 28800 19200 14400 9600 4800             (default 19200)
  --address A         the module's bus address 1..255               (default 1)
  --format F          text | json | csv                             (default text)
  --trace FILE|-      every frame out and in: time, direction, hex, what it was,
                      outcome (- for standard output)
  --quiet             results only: no progress or summary on standard error
  --count N           watch: stop after N polls                  (default: Ctrl-C)
  --interval MS       watch: milliseconds from poll to poll         (default 250)
  --timeout S         wait: give up after S seconds              (default: Ctrl-C)
  --allow-loss PCT    watch: exit 0 while at most PCT percent of polls failed
)" + help.reconnectOption +
         help.lineOptions +
         R"(  --profile FILE      a saved profile (JSON): its port, rate, address and port
                      options are the defaults (options given here win); read
                      and watch show the values in units of its maps as well
  --eu                write-ao: V1..V4 are in the units of the profile's AO maps,
                      each converted to its raw value (halves to even)
  --help              this text

)" + help.typedOptions +
         R"(

commands:
)" + help.portsCommand +
         R"(  read                AI-1..AI-4 (function 04) and AO-1..AO-4 (function 03) once
  watch               poll as the window does: AO-1..AO-4 and AI-1..AI-4 in turn
  write-ao V1 V2 V3 V4  function 16 to registers 0..3; -32768..65535, halves to even
  set-address N       give the module address N, 1..254 (to bus address 255), then verify
                      with the address query
  set-baud RATE       move the module and the port to RATE, then verify
  scan                ask for the address at the six rates in the order above
  wait                repeat the address query until a module answers

Timing: every wait is a count scaled by the timing factor of the COMn position
(COM1 1, COM2 2, COM3 3, COM4 4, COM5 6, COM6 12), as in the window: a reply is
awaited about factor x 200 ms, a configuration frame is followed by a pause of
about factor x 100 ms. )" +
         help.typedTiming + R"(

set-address, set-baud, scan and wait talk to bus address 255: only one module
may be on the line.

Bytes that begin with the request's own are named echo_of_request (exit 3): the
line repeats what is sent, and --echo drops it. The address query's echo
FF 22 C0 59 00 is also the answer of a module at address 192: without --echo,
such bytes are named the echo.

A port that is the system console is opened only when --port names it, after a
warning on standard error; no COMn stands for it unless TOLVANE_COMn says so.

exit codes:
  0  success
  1  no answer (also: Ctrl-C before an answer)
  2  usage error: nothing was opened or sent
  3  refused by the module (an exception) or a bad reply
  4  verification failed: the module read back something else
  5  port error: missing, busy, permission denied, lost, connection refused
  6  the results could not be written (standard output or the trace file),
     where the run would otherwise have succeeded
watch exits 0 only if every poll was good, or with --allow-loss while the loss
stays within PCT. A lost port ends a watch with 5, unless --reconnect: then the
poll that found it lost counts as a failed poll, and a watch that ends while the
port is still lost exits 5.
)";
}

}  // namespace cli
