/*
 * Converts between a register value and its value in units along the line through a map's two
 * points, and words the results and refusals. A shown value goes through ToUnits, then
 * UnitsNumber; a typed one through StrictNumber, ToRaw, Snapped and RoundHalfEven to the range
 * check. The conversions divide by the difference of two points without testing it, so the map
 * must have passed the problem checks first. Messages are built as Words, and the string functions
 * beside them give their English.
 */
#include "text/unit_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/quote.h"

namespace text {
namespace {

bool Finite(const std::array<double, 2>& points) {
  return std::isfinite(points[0]) && std::isfinite(points[1]);
}

std::string Shown(double v) {
  // Fifteen significant digits write 0.1 as "0.1", without the binary rounding that seventeen
  // would show.
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// The raw value computed through the points carries the rounding of the
// division: 0.35 on 0..3 -> 0..0.7 comes out as 1.4999999999999998. Within
// a billionth of a whole or a half it is that whole or half, so that the
// rounding below decides on the value the operator meant.
double Snapped(double raw) {
  // Doubling makes every half a whole number, so round() finds the nearest multiple of 0.5:
  // 1.4999999999999998 doubles to just under 3, rounds to 3 and gives 1.5, which half to even then
  // takes to 2 instead of 1.
  const double halves = std::round(raw * 2.0) / 2.0;
  // The tolerance grows with the value, since a double's rounding does: at 40000 it is 0.00004. An
  // infinity or NaN fails the comparison and comes back unchanged.
  return std::fabs(raw - halves) <= 1e-9 * std::max(1.0, std::fabs(raw)) ? halves : raw;
}

// y at x on the line through (x[0], y[0]) and (x[1], y[1]). Multiplying
// before dividing keeps whole numbers whole (8 mA x 4095 / 16 mA is 2047.5
// exactly); points near the ends of a double's range would overflow that
// product, and are divided first.
double Along(double at, const std::array<double, 2>& x, const std::array<double, 2>& y) {
  const double product = (at - x[0]) * (y[1] - y[0]);
  if (std::isfinite(product)) return y[0] + product / (x[1] - x[0]);
  return y[0] + (at - x[0]) / (x[1] - x[0]) * (y[1] - y[0]);
}

std::string WithUnit(const std::string& number, const std::string& unit) {
  return unit.empty() ? number : number + " " + unit;
}

Words InUnit(const UnitMap& map) {
  if (map.unit.empty()) return TOLVANE_WORDS("units", "a value in units");
  return TOLVANE_WORDS("units", "a value in %1").Arg(map.unit);
}

}  // namespace

Words RawProblemWords(const UnitMap& map) {
  if (!Finite(map.raw)) return TOLVANE_WORDS("units", "the raw values must be finite numbers");
  if (map.raw[0] == map.raw[1])
    return TOLVANE_WORDS("units",
                         "both raw values are %1: a range of zero width maps no value (give two "
                         "different raw values)")
        .Arg(Shown(map.raw[0]));
  return {};
}

Words EuProblemWords(const UnitMap& map) {
  if (!Finite(map.eu)) return TOLVANE_WORDS("units", "the values in units must be finite numbers");
  if (map.eu[0] == map.eu[1])
    return TOLVANE_WORDS("units",
                         "both values in units are %1: every raw value would show the same (give "
                         "two different values)")
        .Arg(Shown(map.eu[0]));
  // Points at the ends of a double's range: the line's slope itself overflows.
  const double slope = (map.eu[1] - map.eu[0]) / (map.raw[1] - map.raw[0]);
  // ToUnits needs the slope and ToRaw its inverse, so both must be finite. Zero comes up although
  // the values differ: raw -1e308..1e308 has an infinite width, and 1 divided by it is 0. Equal
  // raw values would also end here, with the wrong message, hence RawProblemWords first.
  if (!std::isfinite(slope) || slope == 0 || !std::isfinite(1 / slope))
    return TOLVANE_WORDS("units",
                         "the line through these points is too steep or too flat to compute");
  return {};
}

Words UnitProblemWords(std::string_view unit) {
  if (unit.size() > kMaxUnitBytes)
    return TOLVANE_WORDS("units",
                         "%1 is longer than %2 bytes: a unit is a short name such as mA or °C")
        .Arg(QuoteShortened(unit))
        .Arg(std::to_string(kMaxUnitBytes));
  // Unsigned, because the bytes of "°" in UTF-8 are above 0x7F and as a signed char would be
  // negative, below 0x20, and refused.
  for (const unsigned char c : unit)
    if (c < 0x20 || c == 0x7F)
      return TOLVANE_WORDS("units", "%1 holds a control character").Arg(QuoteShortened(unit));
  return {};
}

Words DecimalsProblemWords(int decimals) {
  if (decimals < 0 || decimals > kMaxDecimals)
    return TOLVANE_WORDS("units", "%1 decimals: 0 to %2 are possible")
        .Arg(std::to_string(decimals))
        .Arg(std::to_string(kMaxDecimals));
  return {};
}

std::string RawProblem(const UnitMap& map) {
  return English(RawProblemWords(map));
}

std::string EuProblem(const UnitMap& map) {
  return English(EuProblemWords(map));
}

std::string UnitProblem(std::string_view unit) {
  return English(UnitProblemWords(unit));
}

std::string DecimalsProblem(int decimals) {
  return English(DecimalsProblemWords(decimals));
}

double ToUnits(const UnitMap& map, double raw) {
  return Along(raw, map.raw, map.eu);
}

double ToRaw(const UnitMap& map, double eu) {
  return Along(eu, map.eu, map.raw);
}

std::string UnitsNumber(const UnitMap& map, double eu) {
  char text[400];  // a double's widest fixed form
  std::snprintf(text, sizeof text, "%.*f", map.decimals, eu);
  std::string number = text;
  // -0.001 with two decimals is written "-0.00"; a zero has no sign.
  if (number.front() == '-' && number.find_first_not_of("-0.") == std::string::npos)
    number.erase(0, 1);
  return number;
}

std::string UnitsText(const UnitMap& map, double raw) {
  return WithUnit(UnitsNumber(map, ToUnits(map, raw)), map.unit);
}

Words MapWords(const UnitMap& map) {
  return TOLVANE_WORDS("units", "raw %1 is %2")
      .Arg(Shown(map.raw[0]) + ".." + Shown(map.raw[1]))
      .Arg(WithUnit(Shown(map.eu[0]) + ".." + Shown(map.eu[1]), map.unit));
}

std::string MapText(const UnitMap& map) {
  return English(MapWords(map));
}

Reading<int32_t> RawFromUnits(const UnitMap& map, double eu) {
  const double rounded = RoundHalfEven(Snapped(ToRaw(map, eu)));
  // Written as a negated "inside" so that NaN, which fails both comparisons, is refused too and
  // never reaches the cast. The rounded value is what counts: 65535.4 passes as 65535, while
  // 65535.5 rounds to 65536 and is refused.
  if (!(rounded >= -32768.0 && rounded <= 65535.0)) return {std::nullopt, Refusal::kOutOfRange};
  return {static_cast<int32_t>(rounded)};
}

Reading<int32_t> RawFromUnitsText(const UnitMap& map, std::string_view text) {
  // Blank text is sorted out before parsing so that the operator reads "is empty" and not "is not
  // a number".
  if (TrimBlanks(text).empty()) return {std::nullopt, Refusal::kEmpty};
  const std::optional<double> eu = StrictNumber(text);
  if (!eu) return {std::nullopt, Refusal::kNotANumber};
  return RawFromUnits(map, *eu);
}

Words UnitsRefusalWords(std::string_view name, std::string_view text, Refusal refusal,
                        const UnitMap& map) {
  const std::string what = std::string(name);
  switch (refusal) {
    case Refusal::kEmpty:
      return TOLVANE_WORDS("units", "%1 is empty (%2)").Arg(what).Arg(InUnit(map));
    case Refusal::kNotANumber:
    case Refusal::kNotWhole:
      return TOLVANE_WORDS("units", "%1: %2 is not a number (%3)")
          .Arg(what)
          .Arg(QuoteShortened(text))
          .Arg(InUnit(map));
    case Refusal::kOutOfRange:
      break;
  }
  // A Refusal carries no number, so the raw value is worked out again; `text` and `map` must be
  // those that were refused. For "400" on 0..4095 -> 4..20 mA: 396 * 4095 / 16 = 101351.25, shown
  // as 101351.
  const std::optional<double> eu = StrictNumber(text);
  const double raw = eu ? ToRaw(map, *eu) : 0;
  char rawText[64];
  std::snprintf(rawText, sizeof rawText, "%.0f", std::isfinite(raw) ? RoundHalfEven(raw) : raw);
  return TOLVANE_WORDS("units", "%1: %2 gives raw %3, outside %4")
      .Arg(what)
      .Arg(WithUnit(QuoteShortened(text), map.unit))
      .Arg(std::string(rawText))
      .Arg(std::string(kAoRange));
}

std::string UnitsRefusal(std::string_view name, std::string_view text, Refusal refusal,
                         const UnitMap& map) {
  return English(UnitsRefusalWords(name, text, refusal, map));
}

std::string ChannelName(size_t channel) {
  // Channel 5 is "AO-2": 5 % 4 + 1. Keep `channel` below kChannels, as 8 would repeat "AO-1".
  return std::string(channel < 4 ? "AI-" : "AO-") + std::to_string(channel % 4 + 1);
}

std::optional<size_t> ChannelIndex(std::string_view name) {
  for (size_t c = 0; c < kChannels; ++c)
    if (name == ChannelName(c)) return c;
  return std::nullopt;
}

}  // namespace text
