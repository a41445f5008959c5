// The profile's JSON, read and written with nlohmann-json. Reading checks
// every key against what the window and kelmctl would take when typed, so a
// profile that loads is one both can use; the first problem in the file's
// order is the one reported.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "profile/profile.h"
#include "serial/discovery.h"
#include "session/session.h"
#include "text/printable.h"
#include "text/quote.h"

namespace profile {
namespace {

using Json = nlohmann::ordered_json;  // the file's order, for messages and for writing

constexpr const char* kTopKeys =
    "port, baud, address, options, ao_in_units, AI-1..AI-4, AO-1..AO-4";
constexpr const char* kChannelKeys = "raw, eu, unit, decimals";

// A value as the file has it, for a message: "\"19200\"", "[1,2,3]", "true".
std::string Shown(const Json& value) {
  return text::Shortened(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<double> Number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// A whole number in lowest..highest: 7 and 7.0 are the same number.
std::optional<int64_t> Whole(const Json& value, int64_t lowest, int64_t highest) {
  const std::optional<double> n = Number(value);
  if (!n || *n != std::floor(*n) || *n < static_cast<double>(lowest) ||
      *n > static_cast<double>(highest))
    return std::nullopt;
  return static_cast<int64_t>(*n);
}

// The kind of value the file holds instead of a profile's object, named as
// the library names it, so that the window can translate the name.
text::Words KindWords(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return TOLVANE_WORDS("profile", "null");
    case Json::value_t::array:
      return TOLVANE_WORDS("profile", "array");
    case Json::value_t::string:
      return TOLVANE_WORDS("profile", "string");
    case Json::value_t::boolean:
      return TOLVANE_WORDS("profile", "boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return TOLVANE_WORDS("profile", "number");
    default:
      return std::string(value.type_name());
  }
}

std::string RatesText() {
  std::string rates;
  for (const char* r : session::kRateTexts) rates += (rates.empty() ? "" : " ") + std::string(r);
  return rates;
}

// Finds the first key given twice in an object, which nlohmann-json would
// otherwise let the last one win silently: a profile must not say two things.
class DuplicateKeys {
 public:
  bool Take(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys_.emplace_back();
        path_.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        keys_.pop_back();
        path_.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string key = parsed.get<std::string>();
        path_.back() = key;
        if (!keys_.back().insert(key).second && first_.empty()) first_ = Path();
        break;
      }
      default:
        break;
    }
    return true;
  }
  // "AI-1.unit"; empty when every key was given once.
  const std::string& First() const { return first_; }

 private:
  std::string Path() const {
    std::string path;
    for (const std::string& k : path_) path += (path.empty() ? "" : ".") + k;
    return path;
  }

  std::vector<std::set<std::string>> keys_;
  std::vector<std::string> path_;
  std::string first_;
};

// nlohmann-json's "[json.exception.parse_error.101] parse error at line 2,
// column 5: ..." without the bracketed tag, which names nothing for people.
std::string ParseMessage(const std::exception& e) {
  std::string message = e.what();
  if (message.starts_with("[json.exception.")) {
    const size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  Loaded Read(std::string_view text) {
    DuplicateKeys duplicates;
    Json root;
    try {
      root =
          Json::parse(text.begin(), text.end(), [&](int, Json::parse_event_t event, Json& parsed) {
            return duplicates.Take(event, parsed);
          });
    } catch (const Json::exception& e) {  // parse_error, and out_of_range for 1e999
      // The library's own reason stays as it words it, as the system's do.
      return Failed(TOLVANE_WORDS("profile", "not JSON: %1").Arg(ParseMessage(e)));
    }
    if (!duplicates.First().empty())
      return Failed(text::Joined(duplicates.First(), TOLVANE_WORDS("profile", "given twice")));
    if (!root.is_object())
      return Failed(
          TOLVANE_WORDS("profile", "not a profile: the file holds %1, not an object of keys (%2)")
              .Arg(KindWords(root))
              .Arg(kTopKeys));
    Profile p;
    for (const auto& [key, value] : root.items())
      if (!ReadTop(key, value, p)) return Failed(problem_);
    if (!OptionsFitPort(p)) return Failed(problem_);
    return {std::move(p), {}, {}};
  }

 private:
  Loaded Failed(text::Words what) const { return Refused(text::Joined(file_, std::move(what))); }

  bool Refuse(const std::string& key, text::Words what) {
    problem_ = text::Joined(key, std::move(what));
    return false;
  }

  static text::Words NotAText(const Json& value) {
    return TOLVANE_WORDS("profile", "%1 is not a text").Arg(Shown(value));
  }

  bool ReadTop(const std::string& key, const Json& value, Profile& p) {
    if (key == "port") return ReadPort(value, p);
    if (key == "baud") return ReadBaud(value, p);
    if (key == "address") return ReadAddress(value, p);
    if (key == "options") return ReadOptions(value, p);
    if (key == "ao_in_units") {
      if (!value.is_boolean())
        return Refuse(key, TOLVANE_WORDS("profile", "%1 is not true or false").Arg(Shown(value)));
      p.aoInUnits = value.get<bool>();
      return true;
    }
    if (const std::optional<size_t> channel = text::ChannelIndex(key))
      return ReadChannel(key, value, p.maps[*channel]);
    return Refuse(key, TOLVANE_WORDS("profile", "not a key of a profile (%1)").Arg(kTopKeys));
  }

  // Refused as it would be when typed into the port list or given as --port.
  bool ReadPort(const Json& value, Profile& p) {
    if (!value.is_string()) return Refuse("port", NotAText(value));
    const std::string text = value.get<std::string>();
    if (const serial::Error e = serial::CheckPortText(text, ""))
      return Refuse("port", serial::Why(e));
    const std::optional<int> com = serial::ComPosition(text);
    p.port = com ? "COM" + std::to_string(*com + 1) : text;
    return true;
  }

  bool ReadBaud(const Json& value, Profile& p) {
    if (!Number(value))
      return Refuse(
          "baud",
          TOLVANE_WORDS("profile", "%1 is not a number (%2)").Arg(Shown(value)).Arg(RatesText()));
    const std::optional<int64_t> rate = Whole(value, 1, 1'000'000'000);
    const auto known = std::find(session::kRates.begin(), session::kRates.end(), rate.value_or(0));
    if (known == session::kRates.end())
      return Refuse(
          "baud",
          TOLVANE_WORDS("profile", "%1 is not one of %2").Arg(Shown(value)).Arg(RatesText()));
    p.baud = *known;
    return true;
  }

  bool ReadAddress(const Json& value, Profile& p) {
    if (!Number(value))
      return Refuse(
          "address",
          TOLVANE_WORDS("profile", "%1 is not a number (%2)").Arg(Shown(value)).Arg("1..255"));
    const std::optional<int64_t> a = Whole(value, 1, 255);
    if (!a)
      return Refuse("address", TOLVANE_WORDS("profile", "%1 is not a whole number in %2")
                                   .Arg(Shown(value))
                                   .Arg("1..255"));
    p.address = static_cast<uint8_t>(*a);
    return true;
  }

  // The text of a typed port's options, read by the one reader of it.
  bool ReadOptions(const Json& value, Profile& p) {
    if (!value.is_string()) return Refuse("options", NotAText(value));
    options_ = value.get<std::string>();
    if (const serial::Error e = serial::ParsePortOptionsText(options_, p.options))
      return Refuse("options", serial::Why(e));
    return true;
  }

  // The options together with those a typed port carries after its '?', as
  // kelmctl reads --port with its line options and the port control at the
  // open: one given twice, or RS-485 on a network port, is refused here.
  bool OptionsFitPort(const Profile& p) {
    if (!p.port || options_.empty()) return true;
    const serial::TypedPortParts typed = serial::SplitTypedPort(*p.port);
    const std::string all = typed.options.empty() ? options_ : options_ + "&" + typed.options;
    if (const serial::Error e = serial::CheckPortOptionsFor(typed.device, all))
      return Refuse("options", TOLVANE_WORDS("profile", "%1 with the port %2: %3")
                                   .Arg(text::QuoteShortened(options_))
                                   .Arg(text::QuoteShortened(*p.port))
                                   .Arg(serial::Why(e)));
    return true;
  }

  bool ReadChannel(const std::string& name, const Json& value, std::optional<text::UnitMap>& out) {
    if (!value.is_object())
      return Refuse(
          name,
          TOLVANE_WORDS("profile", "%1 is not an object (%2)").Arg(Shown(value)).Arg(kChannelKeys));
    text::UnitMap map;
    bool raw = false;
    bool eu = false;
    for (const auto& [key, member] : value.items()) {
      const std::string at = name + "." + key;
      if (key == "raw") {
        if (!ReadPair(at, member, map.raw)) return false;
        raw = true;
      } else if (key == "eu") {
        if (!ReadPair(at, member, map.eu)) return false;
        eu = true;
      } else if (key == "unit") {
        if (!member.is_string()) return Refuse(at, NotAText(member));
        map.unit = member.get<std::string>();
        if (text::Words problem = text::UnitProblemWords(map.unit); !problem.empty())
          return Refuse(at, std::move(problem));
      } else if (key == "decimals") {
        const std::optional<int64_t> d = Whole(member, 0, text::kMaxDecimals);
        if (!d)
          return Refuse(at, TOLVANE_WORDS("profile", "%1 is not a whole number in %2")
                                .Arg(Shown(member))
                                .Arg("0.." + std::to_string(text::kMaxDecimals)));
        map.decimals = static_cast<int>(*d);
      } else {
        return Refuse(at,
                      TOLVANE_WORDS("profile", "not a key of a channel (%1)").Arg(kChannelKeys));
      }
    }
    if (!raw || !eu)
      return Refuse(name, TOLVANE_WORDS("profile",
                                        "%1 is missing: a map needs raw: [r0, r1] and "
                                        "eu: [e0, e1]")
                              .Arg(raw ? "eu" : "raw"));
    if (text::Words problem = text::RawProblemWords(map); !problem.empty())
      return Refuse(name + ".raw", std::move(problem));
    if (text::Words problem = text::EuProblemWords(map); !problem.empty())
      return Refuse(name + ".eu", std::move(problem));
    out = map;
    return true;
  }

  bool ReadPair(const std::string& at, const Json& value, std::array<double, 2>& out) {
    if (!value.is_array() || value.size() != 2)
      return Refuse(at,
                    TOLVANE_WORDS("profile", "%1 is not a list of two numbers").Arg(Shown(value)));
    for (size_t k = 0; k < 2; ++k) {
      const std::optional<double> n = Number(value[k]);
      // A number too large for a double is read as infinity: no map goes there.
      if (!n || !std::isfinite(*n))
        return Refuse(at + "[" + std::to_string(k) + "]",
                      TOLVANE_WORDS("profile", "%1 is not a number").Arg(Shown(value[k])));
      out[k] = *n;
    }
    return true;
  }

  std::string file_;
  text::Words problem_;
  std::string options_;  // as the file gives them
};

// Whole numbers stay whole in the file: "raw": [0, 4095], not [0.0, 4095.0].
Json NumberJson(double v) {
  if (v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

Json MapJson(const text::UnitMap& map) {
  Json m = Json::object();
  m["raw"] = Json::array({NumberJson(map.raw[0]), NumberJson(map.raw[1])});
  m["eu"] = Json::array({NumberJson(map.eu[0]), NumberJson(map.eu[1])});
  m["unit"] = map.unit;
  m["decimals"] = map.decimals;
  return m;
}

}  // namespace

// One printable line: the file's name and its texts may hold anything. The
// English is escaped whole, as kelmctl has always printed it; the window's
// words have each text from outside escaped.
Loaded Refused(text::Words reason) {
  Loaded l;
  l.error = text::EscapeControls(text::English(reason));
  l.reason = text::EscapeOutside(std::move(reason));
  return l;
}

Loaded ParseProfile(std::string_view text, const std::string& file) {
  return Reader(file).Read(text);
}

// A key a line, each channel's map on its line: the file is read and edited
// by people, and a map spread over twelve lines is hard to read as one.
std::string ProfileText(const Profile& p) {
  Json root = Json::object();
  if (p.port) root["port"] = *p.port;
  if (p.baud) root["baud"] = *p.baud;
  if (p.address) root["address"] = *p.address;
  root["options"] = serial::PortOptionsText(p.options);
  root["ao_in_units"] = p.aoInUnits;
  for (size_t c = 0; c < text::kChannels; ++c)
    if (p.maps[c]) root[text::ChannelName(c)] = MapJson(*p.maps[c]);
  const auto dumped = [](const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string text = "{\n";
  size_t left = root.size();
  for (const auto& [key, value] : root.items())
    text += "  " + dumped(Json(key)) + ": " + dumped(value) + (--left ? ",\n" : "\n");
  return text + "}\n";
}

}  // namespace profile
