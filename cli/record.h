// One result of kelmctl as named fields in a fixed order, written as a JSON
// object or a CSV row from the same list, so the two formats cannot drift.
// The JSON is written by nlohmann-json (escaping, UTF-8, numbers); the CSV
// by the poll log's rules, so that kelmctl's rows and the window's log agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

struct Field;  // a name and its value, below
using Fields = std::vector<Field>;

struct Value {
  enum class Kind { Null, Bool, Int, Real, Text, Ints, Object, List };
  Kind kind = Kind::Null;
  bool flag = false;
  int64_t whole = 0;
  double real = 0;
  int decimals = 3;  // Real: written with this many after the point
  std::string text;
  std::vector<int64_t> ints;
  Fields members;            // Object
  std::vector<Value> items;  // List
  bool jsonOnly = false;     // CSV leaves the field out (nested values always)

  static Value Null();
  static Value Bool(bool b);
  static Value Int(int64_t i);
  // Written with `decimals` after the point (JSON: rounded to them); a value
  // that is not finite is written as null.
  static Value Real(double r, int decimals = 3);
  static Value Text(std::string_view s);
  static Value Ints(std::vector<int64_t> list);
  // Nested values: an object with its fields in order, a list. CSV leaves them out.
  static Value Object(Fields fields);
  static Value List(std::vector<Value> items);
  // `v` in JSON only: a field that is nested when it has a value, null otherwise.
  static Value JsonOnly(Value v);
  template <typename T>
  static Value Maybe(const std::optional<T>& v);
};

struct Field {
  std::string name;
  Value value;
};

// Defined once Field is complete: building a Value destroys its Fields.
inline Value Value::Null() {
  return {};
}
template <typename T>
Value Value::Maybe(const std::optional<T>& v) {
  return v ? Int(*v) : Null();
}

struct Record {
  std::string type;  // "poll", "write", "summary", ...
  Fields fields;

  Record& Add(std::string name, Value value) {
    fields.push_back({std::move(name), std::move(value)});
    return *this;
  }
};

// A JSON string with its quotes: '"' and '\' escaped, control characters as
// \n, \t, ... or \u00XX, other characters left as UTF-8; a byte that is not
// part of valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view s);
// {"type":"poll","time":...} on one line: the type first, then the fields in order.
std::string JsonObject(const Record& record);

// The names of the fields that CSV carries (nested ones are left out), with "\n".
std::string CsvHeader(const Record& record);
// The values in the same order, with "\n": null empty, lists joined by
// blanks, texts as the poll log writes them (session::CsvField: one line,
// quoted when they hold a comma or a quote).
std::string CsvRow(const Record& record);

}  // namespace cli
