#include "cli/record.h"

#include <cmath>
#include <cstdio>

#include "session/poll_log.h"

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\\ufffd";

// Length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (overlong forms, surrogates and values beyond U+10FFFF are not valid).
size_t Utf8Length(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

void AppendEscaped(unsigned char c, std::string& out) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
  }
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

std::string RealText(double r) {
  if (!std::isfinite(r)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", r);
  return text;
}

std::string JsonValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.flag ? "true" : "false";
    case Value::Kind::Int:
      return std::to_string(v.whole);
    case Value::Kind::Real:
      return RealText(v.real);
    case Value::Kind::Text:
      return JsonString(v.text);
    case Value::Kind::Json:
      return v.text;
    case Value::Kind::Ints: {
      std::string out = "[";
      for (size_t k = 0; k < v.ints.size(); ++k) out += (k ? "," : "") + std::to_string(v.ints[k]);
      return out + "]";
    }
  }
  return "null";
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
    case Value::Kind::Null:
      return "";
    default:
      return JsonValue(v);
  }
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

Value Value::Real(double r) {
  Value v;
  v.kind = Kind::Real;
  v.real = r;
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

Value Value::Json(std::string json) {
  Value v;
  v.kind = Kind::Json;
  v.text = std::move(json);
  return v;
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\')
        AppendEscaped(c, out);
      else
        out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = Utf8Length(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out + "\"";
}

std::string JsonFields(const std::vector<std::pair<std::string, Value>>& fields) {
  std::string out = "{";
  for (size_t k = 0; k < fields.size(); ++k)
    out += (k ? "," : "") + JsonString(fields[k].first) + ":" + JsonValue(fields[k].second);
  return out + "}";
}

std::string JsonObject(const Record& record) {
  std::vector<std::pair<std::string, Value>> all;
  all.reserve(record.fields.size() + 1);
  all.emplace_back("type", Value::Text(record.type));
  all.insert(all.end(), record.fields.begin(), record.fields.end());
  return JsonFields(all);
}

std::string CsvHeader(const Record& record) {
  std::string out;
  for (const auto& [name, value] : record.fields) {
    if (value.kind == Value::Kind::Json) continue;
    out += (out.empty() ? "" : ",") + name;
  }
  return out + "\n";
}

std::string CsvRow(const Record& record) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : record.fields) {
    if (value.kind == Value::Kind::Json) continue;
    out += (first ? "" : ",") + CsvValue(value);
    first = false;
  }
  return out + "\n";
}

}  // namespace cli
