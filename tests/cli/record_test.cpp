// kelmctl's JSON and CSV writing: escaping, the order of fields, and one
// field list giving both formats.
#include "cli/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cli {
namespace {

// The input is a std::string because cases hold NUL bytes and broken UTF-8. The second member is
// JSON text whose parsed value is expected, not the exact bytes to be written.
struct EscapeCase {
  std::string in;
  std::string json;
};

TEST(RecordTest, JsonStringsEscapeWhatJsonRequires) {
  // The NUL case passes its length of 3, since a plain literal would end at the first NUL. Broken
  // UTF-8 gives one U+FFFD for each byte that fits no character: two for the overlong pair, three
  // for the surrogate.
  const std::vector<EscapeCase> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"宋体 °C", "\"宋体 °C\""},                             // UTF-8 stays as it is
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},           // four bytes
      {"a\xFFz", R"("a\ufffdz")"},                            // not UTF-8 at all
      {"\xC3", R"("\ufffd")"},                                // cut short
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string written = JsonString(c.in);
    // The value is what counts: U+FFFD may be written as itself or escaped.
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(c.json)) << written;
    EXPECT_EQ(written.find('\n'), std::string::npos) << "one line";
  }
}

// One field of each kind of value, shared by the JSON and CSV tests so that both formats are
// checked from the same list.
Record Sample() {
  Record r{"poll", {}};
  r.Add("time", Value::Text("2026-12-22T06:40:12.345Z"))
      .Add("address", Value::Int(7))
      .Add("values", Value::Ints({1, -2, 65535}))
      .Add("round_trip_ms", Value::Real(12.3456))
      .Add("good", Value::Bool(true))
      .Add("exception_code", Value::Null())
      .Add("nested", Value::Object({{"min", Value::Int(1)}}))
      .Add("detail", Value::Text("no reply, \"late\""));
  return r;
}

TEST(RecordTest, JsonObjectHasTheTypeFirstThenTheFieldsInOrder) {
  EXPECT_EQ(JsonObject(Sample()),
            R"({"type":"poll","time":"2026-12-22T06:40:12.345Z","address":7,)"
            R"("values":[1,-2,65535],"round_trip_ms":12.346,"good":true,)"
            R"("exception_code":null,"nested":{"min":1},"detail":"no reply, \"late\""})");
}

// JSON has no form for NaN or infinity, so they become null. An empty list is still a list and
// stays [].
TEST(RecordTest, ValuesThatAreNotFiniteAreNull) {
  Record r{"x", {}};
  r.Add("a", Value::Real(std::numeric_limits<double>::quiet_NaN()))
      .Add("b", Value::Real(std::numeric_limits<double>::infinity()))
      .Add("c", Value::Ints({}));
  EXPECT_EQ(JsonObject(r), R"({"type":"x","a":null,"b":null,"c":[]})");
}

// The nested field is missing from header and row alike, so the columns stay aligned. Null is an
// empty cell, a list is joined with spaces, and quotes inside a quoted cell are doubled.
TEST(RecordTest, CsvCarriesTheSameFieldsWithoutNestedOnes) {
  const Record r = Sample();
  EXPECT_EQ(CsvHeader(r), "time,address,values,round_trip_ms,good,exception_code,detail\n");
  EXPECT_EQ(CsvRow(r),
            "2026-12-22T06:40:12.345Z,7,1 -2 65535,12.346,true,,\"no reply, \"\"late\"\"\"\n");
}

// The line break becomes a space instead of being kept inside quotes, so a reader that goes line
// by line gets one record per line.
TEST(RecordTest, CsvRowsStayOnOneLine) {
  Record r{"x", {}};
  r.Add("a", Value::Text("one\ntwo")).Add("b", Value::Text("plain"));
  EXPECT_EQ(CsvRow(r), "one two,plain\n");
}

}  // namespace
}  // namespace cli
