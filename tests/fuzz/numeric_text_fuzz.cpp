// Arbitrary bytes as the text of a numeric box (the AO values and the bus
// address), and as a raw double, through the window's text and number helpers.
//
// What must hold for every input, besides running without a sanitizer report:
// - ToByte and ToInt32 accept exactly the values whose half-even rounding lies
//   in their range, and return that rounding;
// - the rounding is an integer at most 1/2 away, an even one on a tie;
// - a blank inserted anywhere does not change the value of a text;
// - a plain decimal text reads as the standard library reads it;
// - NumberToText writes plain digits that read back as the same number.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.h"
#include "window/text_number.h"

namespace {

bool SameValue(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void CheckRounding(double v) {
  const double r = window::RoundHalfEven(v);
  if (!std::isfinite(v)) {
    FUZZ_CHECK(SameValue(r, v));
    return;
  }
  FUZZ_CHECK(r == std::floor(r));
  const double distance = std::fabs(r - v);
  FUZZ_CHECK(distance <= 0.5);
  if (distance == 0.5) FUZZ_CHECK(std::fmod(r, 2.0) == 0.0);
}

void CheckConversions(double v) {
  CheckRounding(v);
  const double r = window::RoundHalfEven(v);
  const std::optional<uint8_t> byte = window::ToByte(v);
  const std::optional<int32_t> int32 = window::ToInt32(v);
  FUZZ_CHECK(byte.has_value() == (r >= 0.0 && r <= 255.0));
  FUZZ_CHECK(int32.has_value() == (r >= -2147483648.0 && r <= 2147483647.0));
  if (byte) FUZZ_CHECK(*byte == r);
  if (int32) FUZZ_CHECK(*int32 == r);
}

// Digits, a leading "-" only for negatives, no leading zeros, and the same number back.
void CheckNumberText(int64_t value) {
  const std::string text = window::NumberToText(value);
  const std::string_view digits = std::string_view(text).substr(value < 0 ? 1 : 0);
  FUZZ_CHECK(!digits.empty());
  FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string_view::npos);
  FUZZ_CHECK(digits == "0" || digits[0] != '0');
  int64_t back = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  FUZZ_CHECK(ec == std::errc() && end == text.data() + text.size() && back == value);
  if (value >= -(int64_t{1} << 53) && value <= (int64_t{1} << 53))
    FUZZ_CHECK(window::NumericValue(text) == static_cast<double>(value));
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') out += c;
  return out;
}

// An optional sign, then digits with at most one point: what from_chars reads too.
void CheckPlainDecimal(std::string_view text, double value) {
  std::string plain = WithoutBlanks(text);
  const bool negative = !plain.empty() && plain[0] == '-';
  if (!plain.empty() && (plain[0] == '-' || plain[0] == '+')) plain.erase(0, 1);
  if (plain.find_first_not_of("0123456789.") != std::string::npos) return;
  if (plain.find_first_of("0123456789") == std::string::npos) return;
  if (plain.find('.') != plain.rfind('.')) return;
  double expected = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
  if (ec != std::errc() || end != plain.data() + plain.size()) return;  // out of range
  FUZZ_CHECK(SameValue(value, negative ? -expected : expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = window::NumericValue(text);
  CheckConversions(value);
  CheckPlainDecimal(text, value);

  const size_t at = size == 0 ? 0 : data[0] % (size + 1);
  std::string spaced(text);
  spaced.insert(at, 1, ' ');
  FUZZ_CHECK(SameValue(window::NumericValue(spaced), value));

  if (const std::optional<int32_t> v = window::ToInt32(value)) CheckNumberText(*v);
  if (size >= sizeof(double)) {
    double raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    CheckConversions(raw);
    int64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    CheckNumberText(bits);
  }
  return 0;
}
