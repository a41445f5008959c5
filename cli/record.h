// One result of kelmctl as named fields in a fixed order, written as a JSON
// object or a CSV row from the same list, so the two formats cannot drift.
// A small writer of our own: JSON needs only objects, strings, numbers,
// null, booleans and arrays of whole numbers here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

struct Value {
  enum class Kind { Null, Bool, Int, Real, Text, Ints, Json };
  Kind kind = Kind::Null;
  bool flag = false;
  int64_t whole = 0;
  double real = 0;
  std::string text;  // Text; Json: an already written JSON value
  std::vector<int64_t> ints;

  static Value Null() { return {}; }
  static Value Bool(bool b);
  static Value Int(int64_t i);
  // Written with three decimals; a value that is not finite is written as null.
  static Value Real(double r);
  static Value Text(std::string_view s);
  static Value Ints(std::vector<int64_t> list);
  // Nested JSON (an object or array written by JsonObject); CSV leaves it out.
  static Value Json(std::string json);
  template <typename T>
  static Value Maybe(const std::optional<T>& v) {
    return v ? Int(*v) : Null();
  }
};

struct Record {
  std::string type;  // "poll", "write", "summary", ...
  std::vector<std::pair<std::string, Value>> fields;

  Record& Add(std::string name, Value value) {
    fields.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// A JSON string with its quotes: '"' and '\' escaped, control characters as
// \n, \t, ... or \u00XX, other characters left as UTF-8; a byte that is not
// part of valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view s);
// {"type":"poll","time":...}: the type first, then the fields in order.
std::string JsonObject(const Record& record);
// The fields alone as an object, for nesting.
std::string JsonFields(const std::vector<std::pair<std::string, Value>>& fields);

// The names of the fields that CSV carries (Json fields are left out), with "\n".
std::string CsvHeader(const Record& record);
// The values in the same order, with "\n": null empty, lists joined by
// blanks, texts as the poll log writes them (session::CsvField: one line,
// quoted when they hold a comma or a quote).
std::string CsvRow(const Record& record);

}  // namespace cli
