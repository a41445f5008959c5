// How numbers typed by the operator (the window's boxes, kelmctl's
// arguments) are read and how numbers are written back. Pure functions, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/words.h"

namespace text {

// The numeric value of a text: blanks, tabs and line feeds are removed, then
// an optional sign, digits with at most one decimal point and an optional
// exponent are read up to the first character that cannot continue the
// number; "&H" (hexadecimal) and "&O" (octal) prefixes are recognised. A text
// with no leading number gives 0. Too large a value gives +/-infinity.
double NumericValue(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

// The value rounded half to even, if it then lies in 0..255.
std::optional<uint8_t> ToByte(double value);
// The value rounded half to even, if it then lies in the signed 32-bit range.
std::optional<int32_t> ToInt32(double value);

// Plain decimal digits, a leading "-" for negatives, no leading blank.
std::string NumberToText(int64_t value);

// --- Strict reading: what may go on the wire ---------------------------------
//
// NumericValue reads whatever leads a text and gives 0 for anything else, so
// "abc" would be written as 0 and "12abc" as 12. Before a value or an address
// goes on the line it is read strictly instead: blanks, tabs and line feeds
// around the text are trimmed, and what is left must be one number, all of it,
// in one of the forms NumericValue reads:
//   decimal  [+|-] digits [. [digits]] | [+|-] . digits, then optionally an
//            exponent E, e, D or d with an optional sign and at least one digit
//            ("7", "-2.5", ".5", "1.", "1e3", "2.5D-1");
//   radix    &H or &O (either case) and at least one hexadecimal or octal digit,
//            no sign ("&HFF", "&o17"), with NumericValue's 16/32-bit meaning.
// Refused: an empty text, a blank inside the number ("1 2", "- 5"), any other
// character (a decimal comma, "0x10", "inf", "nan", letters, non-ASCII digits
// such as a fullwidth "５"), an exponent marker without digits ("1e"), a sign
// in front of a radix prefix, and a value too large for a double ("1e999",
// "&H100000000"). The value is then exactly NumericValue(text).
std::optional<double> StrictNumber(std::string_view text);

// The text without the blanks, tabs and line feeds around it: what every
// reading of a typed text (a number, a rate of the list) looks at.
std::string_view TrimBlanks(std::string_view text);

// Why a text was not taken.
enum class Refusal {
  kEmpty,       // nothing but blanks
  kNotANumber,  // not one number in the forms above
  kNotWhole,    // a number with a fraction where only a whole number will do
  kOutOfRange,  // a number outside the allowed range
};

// A text read for the line: the value taken, or why not.
template <typename T>
struct Reading {
  std::optional<T> value;
  Refusal refusal = Refusal::kNotANumber;  // meaningful only without a value

  explicit operator bool() const { return value.has_value(); }
};

// The ranges named in refusal messages.
inline constexpr std::string_view kAoRange = "-32768..65535";
inline constexpr std::string_view kBusAddressRange = "1..255";

// The one wording of the rule that keeps frames off bus address 0, for the
// layers that meet an address already read: "bus address 0 reaches every
// module; use 1..255".
std::string BusAddressZeroRefusal();
Words BusAddressZeroWords();

// An analog output value: an empty (or all-blank) text is 0; otherwise the
// strict number rounded half to even, which must lie in -32768..65535 (the
// signed and the unsigned reading of a 16-bit register). "2.5" gives 2.
Reading<int32_t> AoValueFromText(std::string_view text);

// A module's bus address: the strict number, which must be a whole number in
// 1..255; a fraction is refused, not rounded ("1.5"), while "1.0", "1e0" and
// "&H0A" name whole numbers and are taken. 0, which every module on the line
// obeys as a broadcast, is refused.
Reading<uint8_t> BusAddressFromText(std::string_view text);

// One line for the operator naming what was refused and why, with the text
// quoted (shortened when long):
//   kEmpty       RTU ADDR is empty (allowed: 1..255)
//   kNotANumber  AO-1: "abc" is not a number (allowed: -32768..65535)
//   kNotWhole    RTU ADDR: "1.5" is not a whole number (allowed: 1..255)
//   kOutOfRange  AO-1: "70000" is outside -32768..65535
// `name` is the box or argument ("AO-1", "RTU ADDR", "--address"), `range` one
// of the ranges above.
std::string RefusalMessage(std::string_view name, std::string_view text, Refusal refusal,
                           std::string_view range);
// The same as words the window translates.
Words RefusalWords(std::string_view name, std::string_view text, Refusal refusal,
                   std::string_view range);

}  // namespace text
