/*
 * Checks QuoteShortened against a table of texts, limits and expected quotes. A text within its
 * limit comes back whole between quotation marks. A longer one keeps its first characters and ends
 * in an ellipsis, which takes up one of the allowed characters.
 */
#include "text/quote.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace text {
namespace {

const std::string kTenThousandX(10'000, 'X');

// At limit 3, three é (6 bytes) stay whole, while four (8 bytes) keep two and gain the ellipsis.
TEST(QuoteShortenedTest, CutsLongTextsByCharactersNotBytes) {
  const std::string e = "\xC3\xA9";              // é, 2 bytes
  const std::string han = "\xE5\xAE\x8B";        // 宋, 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::string ellipsis = "\u2026";
  const struct {
    std::string text;
    std::size_t maxChars;
    std::string quoted;
  } cases[] = {
      {"", 5, "\"\""},
      {"abc", 3, "\"abc\""},
      {"abcd", 3, "\"ab" + ellipsis + "\""},
      {"abcd", 1, "\"" + ellipsis + "\""},
      {"abcd", 0, "\"" + ellipsis + "\""},  // at least one character
      {e + e + e, 3, "\"" + e + e + e + "\""},
      {e + e + e + e, 3, "\"" + e + e + ellipsis + "\""},
      {han + han + han + han, 3, "\"" + han + han + ellipsis + "\""},
      {emoji + emoji + emoji, 2, "\"" + emoji + ellipsis + "\""},
      {"a" + emoji + "bc", 3, "\"a" + emoji + ellipsis + "\""},
      // A byte that starts no character counts as one; a cut sequence too.
      {std::string(10, '\x80'), 3, "\"\x80\x80" + ellipsis + "\""},
      {"\xE5\xAE"
       "abc",
       3, "\"\xE5\xAE" + ellipsis + "\""},
      {kTenThousandX, kQuoteChars, "\"" + std::string(kQuoteChars - 1, 'X') + ellipsis + "\""},
  };
  for (const auto& c : cases) {
    // The label takes at most 20 bytes of the text, so the ten thousand X don't fill the trace.
    SCOPED_TRACE(c.text.substr(0, 20) + " max " + std::to_string(c.maxChars));
    EXPECT_EQ(QuoteShortened(c.text, c.maxChars), c.quoted);
  }
}

}  // namespace
}  // namespace text
