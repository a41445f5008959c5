// A channel's engineering units: the straight line through two points
// (raw0, eu0) and (raw1, eu1) between a register's value and the unit the
// loop is checked in (4..20 mA, 0..10 V, -50..150 °C, %). Both ways: raw to
// units for what is shown, units to raw for what AO SET and `write-ao --eu`
// send, rounded as every AO value is and held to the same range.
//
// It lives beside the other operator numbers because it is one of them: the
// window's tooltips, trend and log and kelmctl's records show the same texts,
// and a value in units becomes a register value by the rules of
// AoValueFromText. Pure functions, no Qt, no file: the profile (profile/)
// reads and writes the maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/number.h"
#include "text/words.h"

namespace text {

struct UnitMap {
  std::array<double, 2> raw{0, 1};
  std::array<double, 2> eu{0, 1};
  std::string unit;  // "mA", "°C", "%"; may be empty
  int decimals = 2;  // shown after the point

  bool operator==(const UnitMap&) const = default;
};

inline constexpr int kMaxDecimals = 9;
// A unit is a short name, not a sentence: it goes into every tooltip and CSV row.
inline constexpr size_t kMaxUnitBytes = 32;

// Why `map` cannot be used, for the profile's message after the key; empty
// when it can. The points must be finite, the two raw values different (a
// range of zero width maps nothing) and the two values in units different
// (no value in units would give back a raw value), with a slope a double
// holds both ways (EuProblem, after RawProblem); decimals 0..kMaxDecimals;
// the unit at most kMaxUnitBytes without control characters.
std::string RawProblem(const UnitMap& map);
std::string EuProblem(const UnitMap& map);
std::string UnitProblem(std::string_view unit);
std::string DecimalsProblem(int decimals);
// The same as words the window translates; empty when the map can be used.
Words RawProblemWords(const UnitMap& map);
Words EuProblemWords(const UnitMap& map);
Words UnitProblemWords(std::string_view unit);
Words DecimalsProblemWords(int decimals);

// The maps below expect a map without a problem.

double ToUnits(const UnitMap& map, double raw);
// Not rounded: the raw value on the line through the points.
double ToRaw(const UnitMap& map, double eu);

// "12.00": the value with the map's decimals, never "-0.00".
std::string UnitsNumber(const UnitMap& map, double eu);
// "12.00 mA" for raw 2048 on a 0..4095 -> 4..20 mA map; "12.00" without a unit.
std::string UnitsText(const UnitMap& map, double raw);
// The map for people: "raw 0..4095 is 4..20 mA".
std::string MapText(const UnitMap& map);
Words MapWords(const UnitMap& map);

// The register value for `eu`: the raw value on the line, rounded half to
// even (a raw value within a billionth of a half counts as the half, so that
// 0.35 on a 0..3 -> 0..0.7 map gives 2 as 1.5 would); refused as kOutOfRange
// when it falls outside -32768..65535, as a typed AO value would be.
Reading<int32_t> RawFromUnits(const UnitMap& map, double eu);
// A value in units as typed (a box, an argument): one strict number (see
// StrictNumber), then RawFromUnits. Unlike a raw AO box an empty text is
// refused: 0 in units is rarely raw 0.
Reading<int32_t> RawFromUnitsText(const UnitMap& map, std::string_view text);
// One line naming the value and why it was refused:
//   kEmpty       AO-1 is empty (a value in mA)
//   kNotANumber  AO-1: "abc" is not a number (a value in mA)
//   kOutOfRange  AO-1: "400" mA gives raw 101351, outside -32768..65535
std::string UnitsRefusal(std::string_view name, std::string_view text, Refusal refusal,
                         const UnitMap& map);
// The same as words the window translates.
Words UnitsRefusalWords(std::string_view name, std::string_view text, Refusal refusal,
                        const UnitMap& map);

// The eight channels in the order of the boxes: AI-1..AI-4, AO-1..AO-4.
inline constexpr size_t kChannels = 8;
using ChannelMaps = std::array<std::optional<UnitMap>, kChannels>;
// "AI-1".."AI-4", "AO-1".."AO-4".
std::string ChannelName(size_t channel);
std::optional<size_t> ChannelIndex(std::string_view name);

}  // namespace text
