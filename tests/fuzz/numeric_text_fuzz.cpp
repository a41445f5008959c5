// Arbitrary bytes as the text of a numeric box (the AO values and the bus
// address), and as a raw double, through the window's text and number helpers.
//
// What must hold for every input, besides running without a sanitizer report:
// - ToByte and ToInt32 accept exactly the values whose half-even rounding lies
//   in their range, and return that rounding;
// - the rounding is an integer at most 1/2 away, an even one on a tie;
// - a blank inserted anywhere does not change the value of a text;
// - a plain decimal text reads as the standard library reads it;
// - NumberToText writes plain digits that read back as the same number;
// - the strict reading takes only one blank-free token of number characters,
//   reads it as NumericValue does, and refuses it with a character added
//   after it or a blank put inside it;
// - an AO value or bus address is taken exactly when its rule says so;
// - a quote holds the whole text or a prefix of it and an ellipsis, never
//   more characters than asked for.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.h"
#include "text/number.h"
#include "text/quote.h"

namespace {

bool SameValue(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

void CheckRounding(double v) {
  const double r = text::RoundHalfEven(v);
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
  const double r = text::RoundHalfEven(v);
  const std::optional<uint8_t> byte = text::ToByte(v);
  const std::optional<int32_t> int32 = text::ToInt32(v);
  FUZZ_CHECK(byte.has_value() == (r >= 0.0 && r <= 255.0));
  FUZZ_CHECK(int32.has_value() == (r >= -2147483648.0 && r <= 2147483647.0));
  if (byte) FUZZ_CHECK(*byte == r);
  if (int32) FUZZ_CHECK(*int32 == r);
}

// Digits, a leading "-" only for negatives, no leading zeros, and the same number back.
void CheckNumberText(int64_t value) {
  const std::string text = text::NumberToText(value);
  const std::string_view digits = std::string_view(text).substr(value < 0 ? 1 : 0);
  FUZZ_CHECK(!digits.empty());
  FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string_view::npos);
  FUZZ_CHECK(digits == "0" || digits[0] != '0');
  int64_t back = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  FUZZ_CHECK(ec == std::errc() && end == text.data() + text.size() && back == value);
  if (value >= -(int64_t{1} << 53) && value <= (int64_t{1} << 53))
    FUZZ_CHECK(text::NumericValue(text) == static_cast<double>(value));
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

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

void CheckStrictNumber(std::string_view text) {
  const std::optional<double> strict = text::StrictNumber(text);
  FUZZ_CHECK(text::StrictNumber(std::string(text) + "x") == std::nullopt);
  if (!strict) return;
  FUZZ_CHECK(std::isfinite(*strict));
  FUZZ_CHECK(SameValue(*strict, text::NumericValue(text)));
  const std::string_view token = Trimmed(text);
  FUZZ_CHECK(token.find_first_not_of("0123456789+-.eEdD&hHoOabcfABCF") == std::string_view::npos);
  if (token.size() >= 2) {
    std::string split(token);
    split.insert(1 + token.size() / 2 % (token.size() - 1), 1, ' ');
    FUZZ_CHECK(text::StrictNumber(split) == std::nullopt);
  }
}

void CheckBoxes(std::string_view text) {
  const std::optional<double> strict = text::StrictNumber(text);
  const text::Reading<int32_t> ao = text::AoValueFromText(text);
  if (Trimmed(text).empty()) {
    FUZZ_CHECK(ao.value == 0);
  } else {
    const double r = strict ? text::RoundHalfEven(*strict) : 0.0;
    FUZZ_CHECK(ao.value.has_value() == (strict && r >= -32768.0 && r <= 65535.0));
    if (ao) FUZZ_CHECK(*ao.value == r);
  }
  const text::Reading<uint8_t> address = text::BusAddressFromText(text);
  FUZZ_CHECK(address.value.has_value() ==
             (strict && *strict >= 1.0 && *strict <= 255.0 && *strict == std::floor(*strict)));
  if (address) FUZZ_CHECK(*address.value == *strict);
  if (!address) {
    const std::string message =
        text::RefusalMessage("RTU ADDR", text, address.refusal, text::kBusAddressRange);
    FUZZ_CHECK(message.rfind("RTU ADDR", 0) == 0);
  }
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The characters of a text whose every lead byte is followed by as many
// continuation bytes as it announces; nothing for any other text.
std::optional<std::size_t> Utf8Chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size(); ++chars) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i)
      if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return std::nullopt;
    pos += length;
  }
  return chars;
}

void CheckQuote(std::string_view text, std::size_t maxChars) {
  const std::string quoted = text::QuoteShortened(text, maxChars);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
  if (inner == text) {
    FUZZ_CHECK(text.size() <= 4 * std::max<std::size_t>(maxChars, 1));
    return;
  }
  constexpr std::string_view kEllipsis = "\u2026";
  FUZZ_CHECK(inner.size() >= kEllipsis.size() && inner.ends_with(kEllipsis));
  const std::string_view kept = inner.substr(0, inner.size() - kEllipsis.size());
  FUZZ_CHECK(text.starts_with(kept) && kept.size() < text.size());
  FUZZ_CHECK(kept.size() <= 4 * (std::max<std::size_t>(maxChars, 1) - 1));
  // In well-formed text a character is never cut and exactly maxChars - 1 are kept.
  if (const std::optional<std::size_t> chars = Utf8Chars(text)) {
    FUZZ_CHECK(!IsContinuation(static_cast<unsigned char>(text[kept.size()])));
    FUZZ_CHECK(Utf8Chars(kept) == std::max<std::size_t>(maxChars, 1) - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = text::NumericValue(text);
  CheckConversions(value);
  CheckPlainDecimal(text, value);

  const size_t at = size == 0 ? 0 : data[0] % (size + 1);
  std::string spaced(text);
  spaced.insert(at, 1, ' ');
  FUZZ_CHECK(SameValue(text::NumericValue(spaced), value));

  if (const std::optional<int32_t> v = text::ToInt32(value)) CheckNumberText(*v);
  CheckStrictNumber(text);
  CheckBoxes(text);
  CheckQuote(text, size == 0 ? 0 : data[size - 1] % 64);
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
