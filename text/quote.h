// Quoting texts that came from outside (typed boxes, arguments, port names)
// for messages. Pure functions, no Qt, no OS.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The byte after the UTF-8 character that starts at `pos`; a byte that does
// not start a well-formed character counts as one character of its own.
std::size_t CharEnd(std::string_view text, std::size_t pos);

// The text in double quotes for a message; a text of more than `maxChars`
// characters (UTF-8 code points, not bytes) keeps its first maxChars - 1 and
// ends in an ellipsis "…", so the quote never has more than maxChars between
// its quotes (at least 1). A multi-byte character is never cut, so a message
// box or a terminal never gets half a character.
inline constexpr std::size_t kQuoteChars = 40;
std::string QuoteShortened(std::string_view text, std::size_t maxChars = kQuoteChars);
// The same shortening without the quotes, for a name that is not quoted (a
// device path in "COM1 (/dev/ttyUSB0): ...").
std::string Shortened(std::string_view text, std::size_t maxChars = kQuoteChars);

}  // namespace text
