/*
 * Checks the number reading in layers. NumericValue takes whatever number a text starts with,
 * StrictNumber takes a whole text or nothing, and RoundHalfEven, ToByte and ToInt32 turn doubles
 * into integers. AoValueFromText and BusAddressFromText are then checked for the value or the
 * refusal they give, and RefusalMessage for the wording of a refusal. Most tests are tables of
 * rows run through a loop or a shared helper, with SCOPED_TRACE naming the row that failed.
 */
#include "text/number.h"

#include "text/quote.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace text {
namespace {

// Infinity equals itself, so tables can list it as an expected value; NaN does not, so a NaN
// result needs isnan().
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
  std::string text;
  double value;
};

// The trace shows at most 40 characters and the full length, because some rows hold ten thousand
// characters or more.
void ExpectValues(const TextCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& text = cases[i].text;
    SCOPED_TRACE("text \"" + text.substr(0, 40) + "\" (" + std::to_string(text.size()) + " chars)");
    // Exact equality, not a tolerance: "0.05" must give the very double the compiler makes of
    // 0.05. The sign of a zero goes unchecked, as -0.0 == 0.
    EXPECT_EQ(NumericValue(text), cases[i].value);
  }
}

// Reading stops at the first character that cannot continue the number and keeps what came before:
// "2.5.3" stops at the second point and gives 2.5, "0x10" stops at the x and gives 0. With no
// digits before the stop the value is 0, so a result of 0 does not tell "abc" from "0".
TEST(NumericValueTest, ReadsDecimalNumbersUpToTheFirstForeignCharacter) {
  const TextCase cases[] = {
      {"", 0},          {"7", 7},       {"abc", 0},    {"x1", 0},        {"12abc", 12},
      {"1,5", 1},       {"2.5.3", 2.5}, {"-.5", -0.5}, {"+7", 7},        {"--1", 0},
      {"+-1", 0},       {".", 0},       {"-", 0},      {".5", 0.5},      {"0.05", 0.05},
      {"12.5", 12.5},   {"007", 7},     {"100", 100},  {"inf", 0},       {"nan", 0},
      {"-infinity", 0}, {"0x10", 0},    {"1.5", 1.5},  {"65535", 65535}, {"-32768", -32768},
  };
  ExpectValues(cases, std::size(cases));
}

// Blanks vanish even inside a number, so "1 e 3" is read as "1e3" and gives 1000. A carriage
// return is not among them: it ends the number, and "1\r2" gives 1, not 12.
TEST(NumericValueTest, RemovesBlanksTabsAndLineFeedsAnywhere) {
  const TextCase cases[] = {
      {" 1 2 3", 123}, {"\t1\n2 ", 12}, {"- 5", -5},  {"1 e 3", 1000},
      {"1 . 5", 1.5},  {"&H F F", 255}, {" \t\n", 0}, {"1\r2", 1},  // a carriage return stays
  };
  ExpectValues(cases, std::size(cases));
}

// D marks an exponent just as E does. A marker without digits after it is dropped together with
// its sign, so "1e+x3" is 1. The exponent is a whole number and comes once: "1.5e2.5" is 1.5e2, or
// 150, and "1e3e4" is 1000.
TEST(NumericValueTest, ReadsAnExponentOnlyWhenDigitsFollowTheMarker) {
  const TextCase cases[] = {
      {"1e3", 1000}, {"1E3", 1000},    {"1d3", 1000},      {"1D-2", 0.01}, {"2.5e+1", 25},
      {".5e1", 5},   {"1e", 1},        {"1e+", 1},         {"1e-", 1},     {"1ex", 1},
      {"1e+x3", 1},  {"1.5e2.5", 150}, {"1e3e4", 1000},    {"e3", 0},      {"-1e-1", -0.1},
      {"0e999", 0},  {"1e308", 1e308}, {"1e-308", 1e-308},
  };
  ExpectValues(cases, std::size(cases));
}

// The value picks the width, and the top bit of that width is the sign. Up to 0xFFFF it is 16
// bits, so &H8000 is 32768 - 65536 = -32768; &H10000 needs 32 bits and stays 65536; &HFFFFFFFF is
// -1 again. Beyond 32 bits the result is infinity. Octal follows the same rule: &O177777 is
// 0xFFFF, hence -1. A sign before the prefix is not read, so "-&H10" gives 0.
TEST(NumericValueTest, KeepsBasicIntegerTypesForRadixPrefixes) {
  const TextCase cases[] = {
      {"&HFF", 255},
      {"&hff", 255},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&H0000FFFF", -1},  // leading zeros do not widen the type
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H100000000", kInf},
      {"&HFFG", 255},
      {"&H", 0},
      {"&O17", 15},
      {"&o777", 511},
      {"&O177777", -1},
      {"&O200000", 65536},
      {"&O37777777777", -1},
      {"&O40000000000", kInf},
      {"&O78", 7},
      {"&O8", 0},
      {"&17", 0},
      {"&", 0},
      {"&X1", 0},
      {"-&H10", 0},
  };
  ExpectValues(cases, std::size(cases));
}

// Digits and exponent have to be weighed together: a 1 with 10000 zeros is past the range of a
// double by itself, yet with e-10000 it is exactly 1. Too large gives infinity with the sign kept,
// too small gives 0, and zero digits stay 0 whatever the exponent. The exponent itself may have
// ten thousand digits, more than any integer type holds.
TEST(NumericValueTest, GivesDefinedValuesForAbsurdTexts) {
  const std::string zeros(10000, '0');
  const std::string nines(10000, '9');
  const TextCase cases[] = {
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"2e308", kInf},
      {"1e-999", 0},
      {"-1e-999", 0},
      {nines, kInf},
      {"-" + nines, -kInf},
      {"0." + nines, 1},  // rounds up to 1 within a double
      {"1" + zeros + "e-10000", 1},
      {"0." + zeros + "1e10001", 1},
      {"1" + std::string(299, '0'), 1e299},
      {"0." + std::string(299, '0') + "1", 1e-300},
      {"1e" + nines, kInf},
      {"1e-" + nines, 0},
      {"0e" + nines, 0},
      {nines + "e-" + nines, 0},
      {"&H" + std::string(10000, 'F'), kInf},
      {"&O" + std::string(10000, '7'), kInf},
      {std::string(1000000, ' ') + "5", 5},
  };
  ExpectValues(cases, std::size(cases));
}

struct RoundCase {
  double value;
  double rounded;
};

// Some rows catch common shortcuts. 0.49999999999999994 is the largest double below 0.5, and
// adding 0.5 to it gives 1, so floor(x + 0.5) would fail. The two values near 4.5e15 lie just
// under 2^52, where doubles are 0.5 apart and the last halves exist. 1e300 has no fraction and
// fits no integer type, so it must come back unchanged.
const RoundCase kRoundCases[] = {
    {2.5, 2},
    {3.5, 4},
    {-2.5, -2},
    {-3.5, -4},
    {0.5, 0},
    {1.5, 2},
    {-0.5, 0},
    {-1.5, -2},
    {0.49999999999999994, 0},
    {2.4999999, 2},
    {2.5000001, 3},
    {-2.5000001, -3},
    {7, 7},
    {0, 0},
    {4503599627370494.5, 4503599627370494},
    {4503599627370495.5, 4503599627370496},
    {1e300, 1e300},
    {kInf, kInf},
    {-kInf, -kInf},
};

// Shared by the test in the default rounding mode and the one that changes the mode, so both
// demand the same results.
void ExpectRounding() {
  for (const RoundCase& c : kRoundCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded);
  }
  EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
}

TEST(RoundHalfEvenTest, RoundsHalvesToTheEvenNeighbour) {
  ExpectRounding();
}

// Restores this thread's rounding mode however the test ends.
class RoundingModeGuard {
 public:
  // The old mode is saved in the initializer, which runs before the body sets the new one.
  explicit RoundingModeGuard(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~RoundingModeGuard() { std::fesetround(saved_); }

 private:
  int saved_;
};

// A function that follows the current mode, such as std::nearbyint, would turn 2.5 into 3 under
// FE_UPWARD and 3.5 into 3 under FE_TOWARDZERO.
TEST(RoundHalfEvenTest, IgnoresTheCurrentRoundingMode) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    // Lives for one pass of the loop, so each mode is set from the original one and undone before
    // the next.
    RoundingModeGuard guard(mode);
    ExpectRounding();
  }
}

struct ByteCase {
  double value;
  std::optional<uint8_t> byte;
};

// The range applies to the rounded value: 255.49 becomes 255 and is taken, 255.5 becomes 256 and
// is refused, -0.5 becomes 0 and -0.51 becomes -1. NaN, infinities and 1e300 must be turned away
// before any cast, since converting a double outside the integer's range is undefined in C++.
TEST(ToByteTest, AcceptsOnlyRoundedValuesFrom0To255) {
  const ByteCase cases[] = {
      {0, 0},
      {255, 255},
      {255.49, 255},
      {255.5, std::nullopt},
      {254.5, 254},
      {-0.5, 0},
      {-0.51, std::nullopt},
      {256, std::nullopt},
      {-1, std::nullopt},
      {1.5, 2},
      {2.5, 2},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kNaN, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToByte(c.value), c.byte);
  }
}

struct Int32Case {
  double value;
  std::optional<int32_t> number;
};

// Both ends are tested on either side of the rounding: 2147483647.4 still fits, while
// -2147483648.6 rounds to -2147483649 and does not. The narrower AO range is not applied here,
// only in AoValueFromText.
TEST(ToInt32Test, AcceptsOnlyRoundedValuesInTheSigned32BitRange) {
  const Int32Case cases[] = {
      {0, 0},
      {7, 7},
      {-32768, -32768},
      {65535, 65535},
      {2147483647, 2147483647},
      {2147483647.4, 2147483647},
      {2147483647.5, std::nullopt},  // to the even 2147483648
      {2147483648.0, std::nullopt},
      {-2147483648.0, INT32_MIN},
      {-2147483648.5, INT32_MIN},  // to the even -2147483648
      {-2147483648.6, std::nullopt},
      {-2147483649.0, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kNaN, std::nullopt},
  };
  for (const Int32Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToInt32(c.value), c.number);
  }
}

// The operator's boxes go through both steps: the text's value, then the conversion.
TEST(TextConversionTest, AddressAndAoBoxesRoundHalvesToEven) {
  // The lenient path lets "x1" through as address 0, which BusAddressFromText refuses. "&HFFFF" is
  // refused because it reads as -1, not as 65535.
  const struct {
    std::string text;
    std::optional<uint8_t> address;
  } addresses[] = {{"2.5", 2},           {"3.5", 4},    {"1", 1},
                   {"255", 255},         {"x1", 0},     {"256", std::nullopt},
                   {"-1", std::nullopt}, {"&HFF", 255}, {"&HFFFF", std::nullopt}};
  for (const auto& c : addresses) {
    SCOPED_TRACE("address \"" + c.text + "\"");
    EXPECT_EQ(ToByte(NumericValue(c.text)), c.address);
  }
  // Text without a number becomes 0 here, and "1e999" is refused only by ToInt32, after
  // NumericValue has made it infinity.
  const struct {
    std::string text;
    std::optional<int32_t> ao;
  } ao_values[] = {{"1.5", 2},
                   {"2.5", 2},
                   {"", 0},
                   {"7", 7},
                   {"no", 0},
                   {"-32768", -32768},
                   {"1e10", std::nullopt},
                   {"1e999", std::nullopt}};
  for (const auto& c : ao_values) {
    SCOPED_TRACE("AO \"" + c.text + "\"");
    EXPECT_EQ(ToInt32(NumericValue(c.text)), c.ao);
  }
}

// --- Strict reading ---

const std::string kTenThousandX(10000, 'X');

struct StrictCase {
  std::string text;
  std::optional<double> value;
};

// Comparing optionals keeps a refused text apart from one that reads as 0.
void ExpectStrict(const StrictCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& text = cases[i].text;
    SCOPED_TRACE("text \"" + text.substr(0, 40) + "\" (" + std::to_string(text.size()) + " bytes)");
    EXPECT_EQ(StrictNumber(text), cases[i].value);
  }
}

// Blanks, tabs and line feeds are allowed around the number but not within it. Underflow is no
// refusal: "1e-999" is taken as 0, whereas "1e999" is refused in the next test.
TEST(StrictNumberTest, TakesAWholeTextInTheFormsTheWindowReads) {
  const StrictCase cases[] = {
      {"7", 7},
      {"-7", -7},
      {"+7", 7},
      {"007", 7},
      {"2.5", 2.5},
      {"-.5", -0.5},
      {".5", 0.5},
      {"1.", 1},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"2.5d+1", 25},
      {"1D3", 1000},
      {"+.5e1", 5},
      {"&HFF", 255},
      {"&hff", 255},
      {"&HFFFF", -1},
      {"&H10000", 65536},
      {"&O17", 15},
      {"&o177777", -1},
      {" 12 ", 12},
      {"\t5\n", 5},
      {"1e-999", 0},
      {"-32768", -32768},
      {"65535", 65535},
      {std::string(100000, ' ') + "5", 5},
  };
  ExpectStrict(cases, std::size(cases));
}

// Many of these give NumericValue a number: "12abc" is 12 there and "1 2" is 12. Here a leftover
// character, an inner blank or a value that would be infinite refuses the whole text. The row with
// a NUL passes its length, as the literal alone would end at the NUL and read as a plain "1".
TEST(StrictNumberTest, RefusesEverythingElse) {
  const StrictCase cases[] = {
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"\xC3\xA9", std::nullopt},      // é
      {"\xEF\xBC\x95", std::nullopt},  // fullwidth 5
      {"5\xEF\xBC\x95", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"- 5", std::nullopt},
      {"1 e 3", std::nullopt},
      {"&H F F", std::nullopt},
      {"1,5", std::nullopt},
      {"2.5.3", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"e3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1e3e4", std::nullopt},
      {"1.5e2.5", std::nullopt},
      {"&H", std::nullopt},
      {"&O8", std::nullopt},
      {"&HFFG", std::nullopt},
      {"&17", std::nullopt},
      {"&X1", std::nullopt},
      {"-&H10", std::nullopt},
      {"1\r", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"1e999", std::nullopt},
      {"-1e999", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"&H100000000", std::nullopt},
      {kTenThousandX, std::nullopt},
  };
  ExpectStrict(cases, std::size(cases));
}

// Every text the strict reading takes is read by NumericValue to the same value.
TEST(StrictNumberTest, AgreesWithNumericValueOnWhatItTakes) {
  for (const char* text : {"7", "-2.5e-3", ".5", "&H7FFF", "&O200000", "1D2", " 9 "}) {
    SCOPED_TRACE(text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(StrictNumber(text));
    EXPECT_EQ(*StrictNumber(text), NumericValue(text));
  }
}

struct AoCase {
  std::string text;
  std::optional<int32_t> value;
  // Compared only in rows without a value, so rows that expect a number can leave it out.
  Refusal refusal = Refusal::kNotANumber;
};

// The limits apply after rounding: 65535.4 becomes 65535 and fits, 65535.5 does not. A number too
// large for a double, "1e999", counts as not a number because StrictNumber refuses it, while
// "1e10" is read and then found out of range.
TEST(AoValueFromTextTest, TakesEmptyAsZeroAndRoundsHalvesToEven) {
  const AoCase cases[] = {
      {"", 0},
      {"  ", 0},
      {"7", 7},
      {"1.5", 2},
      {"2.5", 2},
      {"-2.5", -2},
      {"-32768", -32768},
      {"-32768.5", -32768},  // to the even -32768
      {"65535", 65535},
      {"65535.4", 65535},
      {"65535.5", std::nullopt, Refusal::kOutOfRange},  // to the even 65536
      {"-32768.6", std::nullopt, Refusal::kOutOfRange},
      {"65536", std::nullopt, Refusal::kOutOfRange},
      {"1e10", std::nullopt, Refusal::kOutOfRange},
      {"&HFFFF", -1},
      {"&H10000", std::nullopt, Refusal::kOutOfRange},
      {"abc", std::nullopt, Refusal::kNotANumber},
      {"0x10", std::nullopt, Refusal::kNotANumber},
      {"inf", std::nullopt, Refusal::kNotANumber},
      {"NaN", std::nullopt, Refusal::kNotANumber},
      {"+-1", std::nullopt, Refusal::kNotANumber},
      {"\xC3\xA9", std::nullopt, Refusal::kNotANumber},
      {"\xEF\xBC\x95", std::nullopt, Refusal::kNotANumber},
      {"12abc", std::nullopt, Refusal::kNotANumber},
      {"1 2", std::nullopt, Refusal::kNotANumber},
      {"1,5", std::nullopt, Refusal::kNotANumber},
      {"1e999", std::nullopt, Refusal::kNotANumber},
      {kTenThousandX, std::nullopt, Refusal::kNotANumber},
  };
  for (const AoCase& c : cases) {
    SCOPED_TRACE("AO \"" + c.text.substr(0, 40) + "\"");
    const Reading<int32_t> reading = AoValueFromText(c.text);
    EXPECT_EQ(reading.value, c.value);
    // The conversion to bool tells whether there is a value, not whether it is nonzero: a reading
    // of 0 must still be true.
    EXPECT_EQ(static_cast<bool>(reading), c.value.has_value());
    if (!c.value) {
      EXPECT_EQ(reading.refusal, c.refusal);
    }
  }
}

struct AddressCase {
  std::string text;
  std::optional<uint8_t> address;
  Refusal refusal = Refusal::kNotANumber;
};

// Nothing is rounded here, and the range is judged before wholeness: 0.5 and 255.5 are out of
// range, 1.5 is not whole. Wholeness is a matter of value, not spelling, so "2.5e1" is 25 and is
// taken. An empty text is refused as kEmpty, where an AO box reads it as 0.
TEST(BusAddressFromTextTest, TakesOnlyWholeNumbersFrom1To255) {
  const AddressCase cases[] = {
      {"1", 1},
      {" 255 ", 255},
      {"17", 17},
      {"1.0", 1},
      {"1e0", 1},
      {"2.5e1", 25},
      {"&H0A", 10},
      {"&HFF", 255},
      {"&O377", 255},
      {"", std::nullopt, Refusal::kEmpty},
      {" \t", std::nullopt, Refusal::kEmpty},
      {"0", std::nullopt, Refusal::kOutOfRange},
      {"-0", std::nullopt, Refusal::kOutOfRange},
      {"256", std::nullopt, Refusal::kOutOfRange},
      {"-1", std::nullopt, Refusal::kOutOfRange},
      {"0.5", std::nullopt, Refusal::kOutOfRange},
      {"255.5", std::nullopt, Refusal::kOutOfRange},
      {"&HFFFF", std::nullopt, Refusal::kOutOfRange},  // -1
      {"1.5", std::nullopt, Refusal::kNotWhole},
      {"2.5", std::nullopt, Refusal::kNotWhole},
      {"254.9999", std::nullopt, Refusal::kNotWhole},
      {"abc", std::nullopt, Refusal::kNotANumber},
      {"12abc", std::nullopt, Refusal::kNotANumber},
      {"1 2", std::nullopt, Refusal::kNotANumber},
      {"x1", std::nullopt, Refusal::kNotANumber},
      {"1,5", std::nullopt, Refusal::kNotANumber},
      {"0x10", std::nullopt, Refusal::kNotANumber},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE("address \"" + c.text + "\"");
    const Reading<uint8_t> reading = BusAddressFromText(c.text);
    EXPECT_EQ(reading.value, c.address);
    if (!c.address) {
      EXPECT_EQ(reading.refusal, c.refusal);
    }
  }
}

// An empty box has no text to quote, and an out-of-range message carries the range in its sentence
// instead of in brackets. A long text is cut to kQuoteChars - 1 characters plus an ellipsis, so
// kQuoteChars in all.
TEST(RefusalMessageTest, NamesTheBoxItsTextAndTheAllowedRange) {
  const struct {
    const char* name;
    std::string text;
    Refusal refusal;
    std::string_view range;
    std::string message;
  } cases[] = {
      {"RTU ADDR", "", Refusal::kEmpty, kBusAddressRange, "RTU ADDR is empty (allowed: 1..255)"},
      {"AO-1", "abc", Refusal::kNotANumber, kAoRange,
       "AO-1: \"abc\" is not a number (allowed: -32768..65535)"},
      {"RTU ADDR", "1.5", Refusal::kNotWhole, kBusAddressRange,
       "RTU ADDR: \"1.5\" is not a whole number (allowed: 1..255)"},
      {"AO-4", "70000", Refusal::kOutOfRange, kAoRange, "AO-4: \"70000\" is outside -32768..65535"},
      {"--address", kTenThousandX, Refusal::kNotANumber, kBusAddressRange,
       "--address: \"" + std::string(text::kQuoteChars - 1, 'X') +
           "\u2026\" is not a number (allowed: 1..255)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalMessage(c.name, c.text, c.refusal, c.range), c.message);
  }
}

// INT64_MIN has no positive counterpart in int64_t, so its digits cannot come from simply negating
// the value.
TEST(NumberToTextTest, WritesPlainDigitsWithALeadingMinus) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {65535, "65535"},
      {-32768, "-32768"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberToText(c.value), c.text);
  }
}

}  // namespace
}  // namespace text
