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
      return Failed("not JSON: " + ParseMessage(e));
    }
    if (!duplicates.First().empty()) return Failed(duplicates.First() + ": given twice");
    if (!root.is_object())
      return Failed("not a profile: the file holds " + std::string(root.type_name()) +
                    ", not an object of keys (" + kTopKeys + ")");
    Profile p;
    for (const auto& [key, value] : root.items())
      if (!ReadTop(key, value, p)) return Failed(problem_);
    if (!OptionsFitPort(p)) return Failed(problem_);
    return {std::move(p), {}};
  }

 private:
  // One printable line: the file's name and its texts may hold anything.
  Loaded Failed(const std::string& what) const {
    return {std::nullopt, text::EscapeControls(file_ + ": " + what)};
  }

  bool Refuse(const std::string& key, const std::string& what) {
    problem_ = key + ": " + what;
    return false;
  }

  bool ReadTop(const std::string& key, const Json& value, Profile& p) {
    if (key == "port") return ReadPort(value, p);
    if (key == "baud") return ReadBaud(value, p);
    if (key == "address") return ReadAddress(value, p);
    if (key == "options") return ReadOptions(value, p);
    if (key == "ao_in_units") {
      if (!value.is_boolean()) return Refuse(key, Shown(value) + " is not true or false");
      p.aoInUnits = value.get<bool>();
      return true;
    }
    if (const std::optional<size_t> channel = text::ChannelIndex(key))
      return ReadChannel(key, value, p.maps[*channel]);
    return Refuse(key, "not a key of a profile (" + std::string(kTopKeys) + ")");
  }

  // Refused as it would be when typed into the port list or given as --port.
  bool ReadPort(const Json& value, Profile& p) {
    if (!value.is_string()) return Refuse("port", Shown(value) + " is not a text");
    const std::string text = value.get<std::string>();
    if (const serial::Error e = serial::CheckPortText(text, "")) return Refuse("port", e.osMessage);
    const std::optional<int> com = serial::ComPosition(text);
    p.port = com ? "COM" + std::to_string(*com + 1) : text;
    return true;
  }

  bool ReadBaud(const Json& value, Profile& p) {
    if (!Number(value))
      return Refuse("baud", Shown(value) + " is not a number (" + RatesText() + ")");
    const std::optional<int64_t> rate = Whole(value, 1, 1'000'000'000);
    const auto known = std::find(session::kRates.begin(), session::kRates.end(), rate.value_or(0));
    if (known == session::kRates.end())
      return Refuse("baud", Shown(value) + " is not one of " + RatesText());
    p.baud = *known;
    return true;
  }

  bool ReadAddress(const Json& value, Profile& p) {
    if (!Number(value)) return Refuse("address", Shown(value) + " is not a number (1..255)");
    const std::optional<int64_t> a = Whole(value, 1, 255);
    if (!a) return Refuse("address", Shown(value) + " is not a whole number in 1..255");
    p.address = static_cast<uint8_t>(*a);
    return true;
  }

  // The text of a typed port's options, read by the one reader of it.
  bool ReadOptions(const Json& value, Profile& p) {
    if (!value.is_string()) return Refuse("options", Shown(value) + " is not a text");
    options_ = value.get<std::string>();
    if (const serial::Error e = serial::ParsePortOptionsText(options_, p.options))
      return Refuse("options", e.osMessage);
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
      return Refuse("options", text::QuoteShortened(options_) + " with the port " +
                                   text::QuoteShortened(*p.port) + ": " + e.osMessage);
    return true;
  }

  bool ReadChannel(const std::string& name, const Json& value, std::optional<text::UnitMap>& out) {
    if (!value.is_object())
      return Refuse(name, Shown(value) + " is not an object (" + kChannelKeys + ")");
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
        if (!member.is_string()) return Refuse(at, Shown(member) + " is not a text");
        map.unit = member.get<std::string>();
        if (const std::string problem = text::UnitProblem(map.unit); !problem.empty())
          return Refuse(at, problem);
      } else if (key == "decimals") {
        const std::optional<int64_t> d = Whole(member, 0, text::kMaxDecimals);
        if (!d)
          return Refuse(at, Shown(member) + " is not a whole number in 0.." +
                                std::to_string(text::kMaxDecimals));
        map.decimals = static_cast<int>(*d);
      } else {
        return Refuse(at, "not a key of a channel (" + std::string(kChannelKeys) + ")");
      }
    }
    if (!raw || !eu)
      return Refuse(name, std::string(raw ? "eu" : "raw") + " is missing: a map needs raw: [r0, " +
                              "r1] and eu: [e0, e1]");
    if (const std::string problem = text::RawProblem(map); !problem.empty())
      return Refuse(name + ".raw", problem);
    if (const std::string problem = text::EuProblem(map); !problem.empty())
      return Refuse(name + ".eu", problem);
    out = map;
    return true;
  }

  bool ReadPair(const std::string& at, const Json& value, std::array<double, 2>& out) {
    if (!value.is_array() || value.size() != 2)
      return Refuse(at, Shown(value) + " is not a list of two numbers");
    for (size_t k = 0; k < 2; ++k) {
      const std::optional<double> n = Number(value[k]);
      // A number too large for a double is read as infinity: no map goes there.
      if (!n || !std::isfinite(*n))
        return Refuse(at + "[" + std::to_string(k) + "]", Shown(value[k]) + " is not a number");
      out[k] = *n;
    }
    return true;
  }

  std::string file_;
  std::string problem_;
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
