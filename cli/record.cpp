#include "cli/record.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "session/poll_log.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;  // keeps the fields in the order they were added

// Times in milliseconds to the microsecond, values in units to their map's
// decimals; a value that is not finite has no JSON number and is null.
Json RealJson(double r, int decimals) {
  if (!std::isfinite(r)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(r * scale) / scale;
  return std::isfinite(rounded) ? rounded : r;  // r * scale may overflow; r is near enough then
}

Json ToJson(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return v.flag;
    case Value::Kind::Int:
      return v.whole;
    case Value::Kind::Real:
      return RealJson(v.real, v.decimals);
    case Value::Kind::Text:
      return v.text;
    case Value::Kind::Ints:
      return Json(v.ints);
    case Value::Kind::Object: {
      Json object = Json::object();
      for (const auto& [name, member] : v.members) object[name] = ToJson(member);
      return object;
    }
    case Value::Kind::List: {
      Json list = Json::array();
      for (const Value& item : v.items) list.push_back(ToJson(item));
      return list;
    }
  }
  return nullptr;
}

// One line; UTF-8 kept as it is, and a byte that is no part of valid UTF-8
// (a device's label, an OS message in another encoding) replaced, never a throw.
std::string Dumped(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// CSV keeps the decimals as text: 12.500, as the records always had.
std::string RealText(double r, int decimals) {
  if (!std::isfinite(r)) return "";
  char text[400];  // a double's widest fixed form
  std::snprintf(text, sizeof text, "%.*f", decimals, r);
  return text;
}

bool Nested(const Value& v) {
  return v.jsonOnly || v.kind == Value::Kind::Object || v.kind == Value::Kind::List;
}

std::string CsvValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Text:
      return session::CsvField(v.text);
    case Value::Kind::Ints: {
      std::string out;
      for (size_t k = 0; k < v.ints.size(); ++k) out += (k ? " " : "") + std::to_string(v.ints[k]);
      return out;
    }
    case Value::Kind::Bool:
      return v.flag ? "true" : "false";
    case Value::Kind::Int:
      return std::to_string(v.whole);
    case Value::Kind::Real:
      return RealText(v.real, v.decimals);
    case Value::Kind::Null:
    case Value::Kind::Object:
    case Value::Kind::List:
      return "";
  }
  return "";
}

}  // namespace

Value Value::Bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.flag = b;
  return v;
}

Value Value::Int(int64_t i) {
  Value v;
  v.kind = Kind::Int;
  v.whole = i;
  return v;
}

Value Value::Real(double r, int decimals) {
  Value v;
  v.kind = Kind::Real;
  v.real = r;
  v.decimals = decimals;
  return v;
}

Value Value::Text(std::string_view s) {
  Value v;
  v.kind = Kind::Text;
  v.text = std::string(s);
  return v;
}

Value Value::Ints(std::vector<int64_t> list) {
  Value v;
  v.kind = Kind::Ints;
  v.ints = std::move(list);
  return v;
}

Value Value::Object(Fields fields) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(fields);
  return v;
}

Value Value::List(std::vector<Value> items) {
  Value v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}

Value Value::JsonOnly(Value v) {
  v.jsonOnly = true;
  return v;
}

std::string JsonString(std::string_view s) {
  return Dumped(Json(std::string(s)));
}

std::string JsonObject(const Record& record) {
  Json object = Json::object();
  object["type"] = record.type;
  for (const auto& [name, value] : record.fields) object[name] = ToJson(value);
  return Dumped(object);
}

std::string CsvHeader(const Record& record) {
  std::string out;
  for (const auto& [name, value] : record.fields) {
    if (Nested(value)) continue;
    out += (out.empty() ? "" : ",") + name;
  }
  return out + "\n";
}

std::string CsvRow(const Record& record) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : record.fields) {
    if (Nested(value)) continue;
    out += (first ? "" : ",") + CsvValue(value);
    first = false;
  }
  return out + "\n";
}

}  // namespace cli
