// How the window reads numbers typed by the operator and writes numbers back.
// Pure functions, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace window {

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

}  // namespace window
