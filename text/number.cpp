#include "text/number.h"

#include "text/quote.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

// Operator texts are read the way BASIC's Val reads them, because that is what
// users of the module's set-up tools expect to type. Where Val would raise an
// error instead of giving a number, a defined value is chosen, so that no text,
// however long or odd, can stop the window:
//  - "E", "e", "D" or "d" starts the exponent ("1D3" = 1000); an exponent
//    marker with no digits after it, even after a sign, is not part of the
//    number ("1e" = 1, "1e+" = 1).
//  - A sign is only taken in front of decimal digits; "-&H10" gives 0.
//  - "&H" / "&O" values keep Val's integer types: a value up to FFFF (hex)
//    or 177777 (octal) is a 16-bit two's complement number ("&HFFFF" = -1,
//    "&H7FFF" = 32767), a value up to FFFFFFFF is a 32-bit one ("&H10000" =
//    65536, "&HFFFFFFFF" = -1). Leading zeros do not count. A larger value,
//    where Val overflows, gives +infinity, which no conversion accepts.
//    "&" followed by anything else gives 0.
//  - A decimal value too large for a double gives +/-infinity, one too small
//    gives 0 (with the sign of the text).

namespace text {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Walks a text as if its blanks, tabs and line feeds had been removed first.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) { SkipBlanks(); }

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() {
    ++pos_;
    SkipBlanks();
  }
  // Takes `c` (or, for a letter, either case of it) if it comes next.
  bool Take(char c) {
    const bool upper_match = c >= 'a' && c <= 'z' && Peek() == c - 'a' + 'A';
    if (Peek() != c && !upper_match) return false;
    Advance();
    return true;
  }

 private:
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double RadixValue(Cursor& cursor, int base) {
  constexpr uint64_t kMax32 = 0xFFFFFFFFu;
  uint64_t value = 0;
  for (int digit; (digit = DigitValue(cursor.Peek(), base)) >= 0; cursor.Advance()) {
    if (value <= kMax32) value = value * base + digit;
  }
  if (value <= 0xFFFFu) return static_cast<int16_t>(value);
  if (value <= kMax32) return static_cast<int32_t>(value);
  return kInfinity;
}

// Beyond this decimal exponent every value is out of a double's range, so
// larger exponents need not be told apart.
constexpr int64_t kExponentLimit = 100000;

int64_t Clamp(int64_t value) {
  return value > kExponentLimit    ? kExponentLimit
         : value < -kExponentLimit ? -kExponentLimit
                                   : value;
}

// A decimal number as 0.<digits> x 10^place, without leading zeros: "0.05"
// has digits "5" and place -1.
struct Mantissa {
  std::string digits;
  int64_t place = 0;
  bool any_digit = false;
};

Mantissa ReadMantissa(Cursor& cursor) {
  Mantissa m;
  bool after_point = false;
  for (;; cursor.Advance()) {
    const char c = cursor.Peek();
    if (c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    m.any_digit = true;
    const bool leading_zero = c == '0' && m.digits.empty();
    if (!leading_zero) m.digits.push_back(c);
    if (after_point && leading_zero) --m.place;
    if (!after_point && !leading_zero) ++m.place;
  }
  return m;
}

// An exponent marker without digits adds nothing: "1e+" reads as "1e+0".
int64_t ReadExponent(Cursor& cursor) {
  if (!cursor.Take('e') && !cursor.Take('d')) return 0;
  const bool negative = cursor.Peek() == '-';
  if (negative || cursor.Peek() == '+') cursor.Advance();
  int64_t exponent = 0;
  for (; IsDigit(cursor.Peek()); cursor.Advance()) {
    exponent = Clamp(exponent * 10 + (cursor.Peek() - '0'));
  }
  return negative ? -exponent : exponent;
}

double DecimalValue(Cursor& cursor) {
  Mantissa m = ReadMantissa(cursor);
  if (!m.any_digit) return 0.0;
  const int64_t place = Clamp(Clamp(m.place) + ReadExponent(cursor));
  if (m.digits.empty()) return 0.0;
  // The digits as an integer times a power of ten: "<digits>e<place - count>".
  const int64_t count = static_cast<int64_t>(m.digits.size());
  m.digits.push_back('e');
  m.digits += std::to_string(place - count);
  double value = 0.0;
  const char* first = m.digits.data();
  const std::from_chars_result read = std::from_chars(first, first + m.digits.size(), value);
  // Out of range leaves `value` untouched; the place tells overflow from underflow.
  if (read.ec == std::errc::result_out_of_range) return place > 0 ? kInfinity : 0.0;
  return value;
}

}  // namespace

double NumericValue(std::string_view text) {
  Cursor cursor(text);
  if (cursor.Take('&')) {
    if (cursor.Take('h')) return RadixValue(cursor, 16);
    if (cursor.Take('o')) return RadixValue(cursor, 8);
    return 0.0;
  }
  const bool negative = cursor.Peek() == '-';
  if (negative || cursor.Peek() == '+') cursor.Advance();
  const double magnitude = DecimalValue(cursor);
  return negative ? -magnitude : magnitude;
}

// Does not use the floating-point environment's rounding mode, which any
// library in the process could have changed.
double RoundHalfEven(double value) {
  constexpr double kAllIntegers = 4503599627370496.0;  // 2^52: no fractions from here on
  const double magnitude = std::fabs(value);
  if (!(magnitude < kAllIntegers)) return value;  // also infinity and NaN
  const double below = std::floor(magnitude);
  const double fraction = magnitude - below;  // exact: below <= magnitude < 2 * below or below = 0
  double rounded = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  return std::copysign(rounded, value);
}

std::optional<uint8_t> ToByte(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= 0.0 && rounded <= 255.0)) return std::nullopt;
  return static_cast<uint8_t>(rounded);
}

std::optional<int32_t> ToInt32(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
  return static_cast<int32_t>(rounded);
}

std::string NumberToText(int64_t value) {
  return std::to_string(value);
}

}  // namespace text

// --- Strict reading ----------------------------------------------------------

namespace text {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// Reads the digits of `base` from `pos` on; returns how many there were.
std::size_t SkipDigits(std::string_view text, std::size_t& pos, int base) {
  const std::size_t start = pos;
  while (pos < text.size() && DigitValue(text[pos], base) >= 0) ++pos;
  return pos - start;
}

bool IsOneOf(std::string_view text, std::size_t pos, std::string_view chars) {
  return pos < text.size() && chars.find(text[pos]) != std::string_view::npos;
}

bool IsDecimalForm(std::string_view text) {
  std::size_t pos = 0;
  if (IsOneOf(text, pos, "+-")) ++pos;
  std::size_t digits = SkipDigits(text, pos, 10);
  if (IsOneOf(text, pos, ".")) {
    ++pos;
    digits += SkipDigits(text, pos, 10);
  }
  if (digits == 0) return false;
  if (IsOneOf(text, pos, "eEdD")) {
    ++pos;
    if (IsOneOf(text, pos, "+-")) ++pos;
    if (SkipDigits(text, pos, 10) == 0) return false;
  }
  return pos == text.size();
}

bool IsRadixForm(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return false;
  const int base = IsOneOf(text, 1, "hH") ? 16 : IsOneOf(text, 1, "oO") ? 8 : 0;
  if (base == 0) return false;
  std::size_t pos = 2;
  SkipDigits(text, pos, base);
  return pos == text.size();
}

}  // namespace

std::optional<double> StrictNumber(std::string_view text) {
  const std::string_view number = TrimBlanks(text);
  if (!IsDecimalForm(number) && !IsRadixForm(number)) return std::nullopt;
  const double value = NumericValue(number);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Reading<int32_t> AoValueFromText(std::string_view text) {
  if (TrimBlanks(text).empty()) return {0};
  const std::optional<double> number = StrictNumber(text);
  if (!number) return {std::nullopt, Refusal::kNotANumber};
  const double rounded = RoundHalfEven(*number);
  if (!(rounded >= -32768.0 && rounded <= 65535.0)) return {std::nullopt, Refusal::kOutOfRange};
  return {static_cast<int32_t>(rounded)};
}

Reading<uint8_t> BusAddressFromText(std::string_view text) {
  if (TrimBlanks(text).empty()) return {std::nullopt, Refusal::kEmpty};
  const std::optional<double> number = StrictNumber(text);
  if (!number) return {std::nullopt, Refusal::kNotANumber};
  if (!(*number >= 1.0 && *number <= 255.0)) return {std::nullopt, Refusal::kOutOfRange};
  if (*number != std::floor(*number)) return {std::nullopt, Refusal::kNotWhole};
  return {static_cast<uint8_t>(*number)};
}

Words RefusalWords(std::string_view name, std::string_view text, Refusal refusal,
                   std::string_view range) {
  const std::string quoted = text::QuoteShortened(text);
  switch (refusal) {
    case Refusal::kEmpty:
      return TOLVANE_WORDS("refusal", "%1 is empty (allowed: %2)")
          .Arg(std::string(name))
          .Arg(std::string(range));
    case Refusal::kNotANumber:
      return TOLVANE_WORDS("refusal", "%1: %2 is not a number (allowed: %3)")
          .Arg(std::string(name))
          .Arg(quoted)
          .Arg(std::string(range));
    case Refusal::kNotWhole:
      return TOLVANE_WORDS("refusal", "%1: %2 is not a whole number (allowed: %3)")
          .Arg(std::string(name))
          .Arg(quoted)
          .Arg(std::string(range));
    case Refusal::kOutOfRange:
      break;
  }
  return TOLVANE_WORDS("refusal", "%1: %2 is outside %3")
      .Arg(std::string(name))
      .Arg(quoted)
      .Arg(std::string(range));
}

std::string RefusalMessage(std::string_view name, std::string_view text, Refusal refusal,
                           std::string_view range) {
  return English(RefusalWords(name, text, refusal, range));
}

Words BusAddressZeroWords() {
  return TOLVANE_WORDS("refusal", "bus address 0 reaches every module; use %1")
      .Arg(std::string(kBusAddressRange));
}

std::string BusAddressZeroRefusal() {
  return English(BusAddressZeroWords());
}

}  // namespace text
