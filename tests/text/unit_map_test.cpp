// The two-point maps both ways, as a table: raw to units as shown, units to
// raw as sent (rounded half to even, refused outside -32768..65535).
#include "text/unit_map.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace text {
namespace {

// Raw r0 stands for e0 and raw r1 for e1; either pair may run downwards. The decimals set the
// places UnitsText prints.
UnitMap Map(double r0, double r1, double e0, double e1, std::string unit, int decimals = 2) {
  return {{r0, r1}, {e0, e1}, std::move(unit), decimals};
}

// One mA is 4095 / 16 = 255.9375 raw steps, hence the uneven raw values in the tables.
const UnitMap kMilliamps = Map(0, 4095, 4, 20, "mA");

struct ShownCase {
  const char* what;
  UnitMap map;
  double raw;
  std::string text;
};

// The expected value is e0 + (raw - r0) * (e1 - e0) / (r1 - r0), printed with the map's decimals.
// Raw 2500 on 0..10000 to 10..-10 gives 10 - 5 = 5.000. Raw 2047 on -1..1 gives about -0.0002,
// which must lose its minus sign once it prints as 0.00.
TEST(UnitMap, RawValuesAreShownInUnits) {
  const std::vector<ShownCase> cases = {
      {"4..20 mA mid-scale", kMilliamps, 2048, "12.00 mA"},
      {"4..20 mA bottom", kMilliamps, 0, "4.00 mA"},
      {"4..20 mA top", kMilliamps, 4095, "20.00 mA"},
      {"beyond the points the line goes on", kMilliamps, 8190, "36.00 mA"},
      {"inverted raw range", Map(4095, 0, 0, 100, "%", 1), 0, "100.0 %"},
      {"inverted raw range, other end", Map(4095, 0, 0, 100, "%", 1), 4095, "0.0 %"},
      {"inverted units", Map(0, 10000, 10, -10, "V", 3), 2500, "5.000 V"},
      {"negative units", Map(0, 4095, -50, 150, "°C", 1), 0, "-50.0 °C"},
      {"negative units, crossing zero", Map(0, 4000, -50, 150, "°C", 1), 1000, "0.0 °C"},
      {"a small negative rounds to zero without a sign", Map(0, 4095, -1, 1, "V"), 2047, "0.00 V"},
      {"no decimals", Map(0, 4095, 4, 20, "mA", 0), 2048, "12 mA"},
      {"no unit", Map(0, 1000, 0, 1, ""), 250, "0.25"},
      {"a raw value below zero on a signed map", Map(-32768, 32767, -10, 10, "V"), -32768,
       "-10.00 V"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UnitsText(c.map, c.raw), c.text);
  }
}

struct RawCase {
  const char* what;
  UnitMap map;
  double eu;
  std::optional<int32_t> raw;  // none: refused as out of range
};

// The range applies to the rounded value: 65535.5 is refused as 65536, while -32768.5 becomes
// -32768 and passes. 3 mA gives -1 * 255.9375, so -256.
TEST(UnitMap, ValuesInUnitsBecomeRawValuesRoundedHalfToEven) {
  const UnitMap volts = Map(0, 10000, 0, 10, "V");
  const UnitMap steps = Map(0, 1, 0, 10, "");  // a raw half every 5 units
  const UnitMap full = Map(0, 65535, 0, 65535, "");
  // The row at 25.001 limits how far a spoilt half may be repaired: 2.5001 must still become 3,
  // while 1.4999999999999998 has to count as 1.5 and become 2.
  const std::vector<RawCase> cases = {
      {"0..10 V", volts, 2.5, 2500},
      {"0..10 V top", volts, 10, 10000},
      {"4..20 mA: 12 mA is raw 2047.5, the even neighbour", kMilliamps, 12, 2048},
      {"4..20 mA bottom", kMilliamps, 4, 0},
      {"4..20 mA top", kMilliamps, 20, 4095},
      {"below 4 mA the raw value is negative", kMilliamps, 3, -256},
      {"half to even: 0.5 -> 0", steps, 5, 0},
      {"half to even: 1.5 -> 2", steps, 15, 2},
      {"half to even: 2.5 -> 2", steps, 25, 2},
      {"half to even: -0.5 -> 0", steps, -5, 0},
      {"half to even: -1.5 -> -2", steps, -15, -2},
      {"just above a half goes up", steps, 25.001, 3},
      // 0.35 * 3 / 0.7 is 1.4999999999999998 in doubles
      {"a half the division spoils is still a half", Map(0, 3, 0, 0.7, ""), 0.35, 2},
      {"a half the division spoils, to even", Map(0, 3, 0, 0.9, ""), 0.15, 0},
      {"inverted raw range", Map(4095, 0, 0, 100, "%"), 25, 3071},
      {"inverted units", Map(0, 10000, 10, -10, "V"), -5, 7500},
      {"negative units", Map(0, 4095, -50, 150, "°C"), -50, 0},
      {"negative units, zero", Map(0, 4095, -50, 150, "°C"), 0, 1024},
      {"the top of the range", full, 65535, 65535},
      {"65535.5 rounds to 65536: refused", full, 65535.5, std::nullopt},
      {"-32768.5 rounds to -32768: taken", full, -32768.5, -32768},
      {"-32769 refused", full, -32769, std::nullopt},
      {"far beyond the map's points: refused", kMilliamps, 400, std::nullopt},
      {"below: refused", kMilliamps, -200, std::nullopt},
      {"overflowing the double: refused", kMilliamps, 1e308, std::nullopt},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading<int32_t> r = RawFromUnits(c.map, c.eu);
    EXPECT_EQ(r.value, c.raw);
    if (!c.raw) {
      EXPECT_EQ(r.refusal, Refusal::kOutOfRange);
    }
  }
}

TEST(UnitMap, ARawValueShownAndTypedBackIsTheSameRawValue) {
  for (const UnitMap& map :
       {kMilliamps, Map(0, 10000, 0, 10, "V", 3), Map(4095, 0, -50, 150, "°C", 2)})
    for (int32_t raw : {0, 1, 2047, 2048, 4094, 4095}) {
      SCOPED_TRACE(UnitsText(map, raw));
      // With fewer decimals than the map resolves the way back may differ
      // by a step; at full precision it is exact.
      EXPECT_EQ(RawFromUnits(map, ToUnits(map, raw)).value, raw);
    }
}

struct TypedCase {
  const char* text;
  std::optional<int32_t> raw;
  std::string refusal;  // when refused
};

// Blanks around a number are dropped, but a unit or a decimal comma refuses the whole text. 400 mA
// works out at 396 * 255.9375 = 101351.25, which the message quotes rounded.
TEST(UnitMap, TypedValuesInUnitsAreReadStrictlyAndRefusedWithTheirReason) {
  const std::vector<TypedCase> cases = {
      {" 12 ", 2048, ""},
      {"2e1", 4095, ""},
      {"&H0C", 2048, ""},  // the radix forms of the boxes, 12
      {"", std::nullopt, "AO-1 is empty (a value in mA)"},
      {"  ", std::nullopt, "AO-1 is empty (a value in mA)"},
      {"12 mA", std::nullopt, "AO-1: \"12 mA\" is not a number (a value in mA)"},
      {"12,5", std::nullopt, "AO-1: \"12,5\" is not a number (a value in mA)"},
      {"400", std::nullopt, "AO-1: \"400\" mA gives raw 101351, outside -32768..65535"},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Reading<int32_t> r = RawFromUnitsText(kMilliamps, c.text);
    EXPECT_EQ(r.value, c.raw);
    if (!c.raw) {
      EXPECT_EQ(UnitsRefusal("AO-1", c.text, r.refusal, kMilliamps), c.refusal);
    }
  }
}

// An empty string means no problem was found. Apart from "zero width", the wording of the messages
// isn't pinned, only that there is one.
TEST(UnitMap, MapsThatCannotWorkAreNamed) {
  EXPECT_EQ(RawProblem(kMilliamps), "");
  EXPECT_EQ(EuProblem(kMilliamps), "");
  EXPECT_NE(RawProblem(Map(100, 100, 4, 20, "mA")).find("zero width"), std::string::npos);
  EXPECT_NE(EuProblem(Map(0, 4095, 4, 4, "mA")), "");
  EXPECT_NE(RawProblem(Map(0, std::numeric_limits<double>::infinity(), 4, 20, "mA")), "");
  // Both ends are finite, but their distance of 3.4e308 is more than a double holds and becomes
  // infinite.
  EXPECT_NE(EuProblem(Map(0, 1, -1.7e308, 1.7e308, "")), "") << "the slope overflows";
  // The ends differ, yet 1e-300 / 1e300 is below the smallest double, so comparing the ends alone
  // wouldn't catch it.
  EXPECT_NE(EuProblem(Map(0, 1e300, 0, 1e-300, "")), "") << "the slope is 0 in doubles";
  EXPECT_EQ(UnitProblem("°C"), "");
  EXPECT_NE(UnitProblem("m\nA"), "");
  EXPECT_NE(UnitProblem(std::string(40, 'x')), "");
  EXPECT_EQ(DecimalsProblem(0), "");
  EXPECT_NE(DecimalsProblem(-1), "");
  EXPECT_NE(DecimalsProblem(10), "");
}

// The ranges keep the order of the points, so an inverted map reads 4095..0. The numbers don't
// follow the map's two decimals: 4, not 4.00.
TEST(UnitMap, AMapIsSaidAsItsTwoRanges) {
  EXPECT_EQ(MapText(kMilliamps), "raw 0..4095 is 4..20 mA");
  EXPECT_EQ(MapText(Map(4095, 0, -50, 150.5, "°C")), "raw 4095..0 is -50..150.5 °C");
}

// AO-n sits at index 3 + n: AO-2 is 5 and AO-4 is 7, so AO-5 would be 8 and is refused. Case
// matters in a name.
TEST(UnitMap, ChannelsAreNamedAsTheBoxes) {
  EXPECT_EQ(ChannelName(0), "AI-1");
  EXPECT_EQ(ChannelName(7), "AO-4");
  EXPECT_EQ(ChannelIndex("AO-2"), 5u);
  EXPECT_EQ(ChannelIndex("AO-5"), std::nullopt);
  EXPECT_EQ(ChannelIndex("ai-1"), std::nullopt);
}

}  // namespace
}  // namespace text
