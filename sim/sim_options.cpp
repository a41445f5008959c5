/*
 * Turns the command line into a SimOptions, and that into the ModuleSetup and ServeOptions a run
 * starts from. One table holds the name, value placeholder, help text and handler of each option;
 * the parser and the usage text both read it, so they cannot list different options. A handler
 * checks its value, stores it in the SimOptions and returns the reason when it refuses, to which
 * ParseSimOptions adds the option's name. Arguments are applied in order and the first bad one
 * ends the parse, with the earlier ones already stored.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>

#include "sim/animated_inputs.h"
#include "sim/baud_codes.h"

namespace sim {
namespace {

// Each handler returns an empty text when the value is good, else why not.
using Handler = std::function<std::string(std::string_view value, SimOptions& o)>;

// An empty `apply` marks the help entry; ParseSimOptions tests for it before it would call the
// handler.
struct OptionInfo {
  const char* name;
  const char* value;  // nullptr: a flag without a value
  const char* help;
  Handler apply;
};

// Takes the text only if all of it is a number in range: "12x" stops from_chars early and is
// refused. On false `out` keeps its old value, which Number relies on when it passes an option
// field directly.
template <typename T>
bool ParseNumber(std::string_view text, T low, T high, T& out) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Written so that a NaN ("nan" reads as one) is out of every range.
  if (ec != std::errc{} || end != text.data() + text.size() || !(v >= low && v <= high)) {
    return false;
  }
  out = v;
  return true;
}

// Gives one part more than there are commas, empty ones included: "1,,2" gives three and an empty
// text gives one. The parts are views into `text`.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t begin = 0;;) {
    const size_t comma = text.find(',', begin);
    // After the last comma the count is still huge, and substr cuts it to the end of the text.
    parts.push_back(text.substr(begin, comma - begin));
    if (comma == std::string_view::npos) return parts;
    begin = comma + 1;
  }
}

// Clearing first makes a repeated option replace the earlier list. An empty part is no number, so
// a trailing comma is refused.
std::string ParseRegisterList(std::string_view text, size_t most, std::vector<uint16_t>& out) {
  out.clear();
  for (std::string_view part : SplitCommas(text)) {
    uint16_t v = 0;
    if (!ParseNumber<uint16_t>(part, 0, 65535, v)) {
      return "'" + std::string(part) + "' is not a register value 0..65535";
    }
    out.push_back(v);
  }
  if (out.size() > most) return "at most " + std::to_string(most) + " values";
  return {};
}

// Checks one share by itself; the sum can be judged only when all arguments are in.
Handler Share(double FaultShares::*share) {
  return [share](std::string_view v, SimOptions& o) -> std::string {
    double p = 0;
    if (!ParseNumber(v, 0.0, 1.0, p)) return "a share from 0 to 1 expected";
    o.shares.*share = p;
    return {};
  };
}

template <typename T>
Handler Number(T SimOptions::*field, T low, T high) {
  return [=](std::string_view v, SimOptions& o) -> std::string {
    if (ParseNumber(v, low, high, o.*field)) return {};
    // std::to_string promotes a uint8_t to int, so the limits print as digits and not as
    // characters.
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           " expected";
  };
}

Handler Flag(bool SimOptions::*field) {
  return [=](std::string_view, SimOptions& o) -> std::string {
    o.*field = true;
    return {};
  };
}

Handler Text(std::string SimOptions::*field) {
  return [=](std::string_view v, SimOptions& o) -> std::string {
    if (v.empty()) return "must not be empty";
    o.*field = v;
    return {};
  };
}

std::string ApplyBaud(std::string_view v, SimOptions& o) {
  uint32_t rate = 0;
  // The range merely rules out what is no number; IsModuleRate decides which rates are taken.
  if (!ParseNumber<uint32_t>(v, 1, 1'000'000, rate) || !IsModuleRate(rate)) {
    return "one of 38400, 28800, 19200, 14400, 9600, 4800 expected";
  }
  o.baud = rate;
  return {};
}

std::string ApplyInputs(std::string_view v, SimOptions& o) {
  // A local list, so `inputs` stays as it was until the right number of good values is there.
  std::vector<uint16_t> values;
  if (auto e = ParseRegisterList(v, kAnalogInputs, values); !e.empty()) return e;
  if (values.size() != kAnalogInputs) return "four values A,B,C,D expected";
  o.inputs.emplace();
  std::copy(values.begin(), values.end(), o.inputs->begin());
  return {};
}

std::string ApplySequence(std::string_view v, SimOptions& o) {
  o.sequence.clear();
  for (std::string_view name : SplitCommas(v)) {
    const auto fault = FaultFromName(name);
    if (!fault) {
      return "'" + std::string(name) +
             "' is no fault (ok, drop, late, badcrc, wrongaddr, stray, exception)";
    }
    o.sequence.push_back(*fault);
  }
  return {};
}

// Built on the first call and kept for the program's life, so the pointers Find hands out stay
// valid.
const std::vector<OptionInfo>& Options() {
  static const std::vector<OptionInfo> options{
      {"--link", "PATH", "make PATH a symbolic link to the device (removed on exit)",
       Text(&SimOptions::link)},
      {"--address", "N", "bus address 1..254 (default 1; 255 is the configuration address)",
       [](std::string_view v, SimOptions& o) {
         std::string why = Number<uint8_t>(&SimOptions::address, 1, 254)(v, o);
         if (!why.empty()) why += " (0 is the broadcast, 255 the configuration address)";
         return why;
       }},
      {"--baud", "B", "rate: 38400, 28800, 19200, 14400, 9600 or 4800 (default 19200)", ApplyBaud},
      {"--inputs", "A,B,C,D", "fixed AI-1..AI-4 (default: slowly moving curves 0..4095)",
       ApplyInputs},
      {"--holding", "V,...", "start values of holding registers 0, 1, ... (default 0)",
       [](std::string_view v, SimOptions& o) {
         // The limit matters to SetupFrom, which copies the list into the table without a check of
         // its own.
         return ParseRegisterList(v, ModuleTables::kRegisters, o.holding);
       }},
      {"--turnaround", "MS", "delay from a request's end to the reply (default 3)",
       Number<int>(&SimOptions::turnaroundMs, 0, 10'000)},
      {"--no-wire-time", nullptr, "send replies at once instead of at the line's rate",
       [](std::string_view, SimOptions& o) {
         // Flag can only set a field to true, and this one has to go false.
         o.wireTime = false;
         return std::string{};
       }},
      {"--log", "FILE|-", "log every frame in and out (- for standard output)",
       Text(&SimOptions::log)},
      {"--seed", "N", "seed of the fault draws (default 1)",
       Number<uint32_t>(&SimOptions::seed, 0, UINT32_MAX)},
      {"--drop", "P", "share 0..1 of replies not sent", Share(&FaultShares::drop)},
      {"--late", "P", "share of replies sent late", Share(&FaultShares::late)},
      {"--late-ms", "MS", "extra delay of a late reply (default 500)",
       Number<int>(&SimOptions::lateMs, 0, 60'000)},
      {"--bad-crc", "P", "share of replies with a wrong checksum", Share(&FaultShares::badCrc)},
      {"--wrong-address", "P", "share of replies from another address",
       Share(&FaultShares::wrongAddress)},
      {"--stray", "P", "share of replies followed by extra bytes", Share(&FaultShares::stray)},
      {"--exception", "P", "share of Modbus replies replaced by exception 04",
       Share(&FaultShares::exception)},
      {"--fault-sequence", "LIST",
       "faults for successive replies, cycled: ok, drop, late, badcrc, wrongaddr, stray, "
       "exception",
       ApplySequence},
      {"--ignore-set-address", nullptr, "echo a set-address frame but keep the address",
       Flag(&SimOptions::ignoreSetAddress)},
      {"--ignore-set-baud", nullptr, "echo a set-baud frame but keep the rate",
       Flag(&SimOptions::ignoreSetBaud)},
      {"--echo", nullptr,
       "play an adapter that hands back every byte sent before the reply (local echo)",
       Flag(&SimOptions::echo)},
      {"--help", nullptr, "show this text", nullptr},
  };
  return options;
}

const OptionInfo* Find(std::string_view name) {
  for (const auto& option : Options()) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

ParseOutcome ParseSimOptions(const std::vector<std::string>& args, SimOptions& out,
                             std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> value;
    // Splits at the first '=', so a value may hold more of them: --link=/tmp/a=b gives /tmp/a=b.
    // "--log=" counts as having a value, an empty one, which Text then refuses.
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const OptionInfo* option = Find(arg);
    if (option == nullptr) {
      error = "unknown option '" + std::string(arg) + "' (see --help)";
      return ParseOutcome::Bad;
    }
    // Help ends the parse at once: a mistake further on goes unmentioned, one before it has
    // already returned Bad.
    if (option->apply == nullptr) return ParseOutcome::Help;
    if (option->value == nullptr && value) {
      error = std::string(arg) + " takes no value";
      return ParseOutcome::Bad;
    }
    if (option->value != nullptr && !value) {
      if (i + 1 == args.size()) {
        error = std::string(arg) + " needs a value " + option->value;
        return ParseOutcome::Bad;
      }
      // The next argument is taken as it stands, even with a leading dash, which lets "--log -"
      // work.
      value = args[++i];
    }
    if (auto why = option->apply(value.value_or(""), out); !why.empty()) {
      error = std::string(arg) + " " + std::string(value.value_or("")) + ": " + why;
      return ParseOutcome::Bad;
    }
  }
  // Tested after the loop because the shares come in any order: 0.6 and 0.5 pass one by one but
  // not together.
  if (out.shares.Total() > 1.0) {
    error = "the fault shares add up to more than 1";
    return ParseOutcome::Bad;
  }
  return ParseOutcome::Run;
}

std::string UsageText() {
  std::string text =
      "Usage: kelm-sim [options]\n"
      "A simulated KELM module on a pseudo terminal: prints the device path, then\n"
      "answers Modbus RTU (03, 04, 16, 02, 15) and the configuration frames to\n"
      "address 255 at its rate and 8N2 until a signal such as SIGINT, SIGTERM or\n"
      "SIGHUP ends it; then removes its link and prints what it heard and sent.\n\nOptions:\n";
  for (const auto& option : Options()) {
    std::string head = std::string("  ") + option.name;
    if (option.value != nullptr) head.append(" ").append(option.value);
    // Pads to column 26 and keeps at least one space before the help: "  --inputs A,B,C,D" has 18
    // characters and gets 8 spaces.
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    text += head + option.help + "\n";
  }
  return text;
}

ModuleSetup SetupFrom(const SimOptions& options) {
  ModuleSetup setup;
  setup.address = options.address;
  setup.baud = options.baud;
  std::copy(options.holding.begin(), options.holding.end(), setup.tables.holding.begin());
  if (options.inputs)
    std::copy(options.inputs->begin(), options.inputs->end(), setup.tables.input.begin());
  setup.faults = FaultPlan(options.seed, options.shares, options.sequence);
  setup.ignoreSetAddress = options.ignoreSetAddress;
  setup.ignoreSetBaud = options.ignoreSetBaud;
  return setup;
}

ServeOptions ServeOptionsFrom(const SimOptions& options) {
  ServeOptions serve;
  serve.turnaround = std::chrono::milliseconds{options.turnaroundMs};
  serve.lateBy = std::chrono::milliseconds{options.lateMs};
  serve.wireTime = options.wireTime;
  // The counterpart of SetupFrom: the curves would overwrite fixed inputs, so they run only when
  // none were given.
  serve.animateInputs = !options.inputs.has_value();
  serve.echo = options.echo;
  return serve;
}

}  // namespace sim
