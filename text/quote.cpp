/*
 * Cuts UTF-8 text into characters by their lead bytes, then shortens and quotes on those
 * boundaries, so limits count characters.
 */
#include "text/quote.h"

namespace text {

std::size_t CharEnd(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t followers = lead >= 0xF0 && lead <= 0xF4   ? 3
                                : lead >= 0xE0 && lead <= 0xEF ? 2
                                : lead >= 0xC2 && lead <= 0xDF ? 1
                                                               : 0;
  std::size_t end = pos + 1;
  while (end < text.size() && end - pos <= followers &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    ++end;
  }
  // An incomplete sequence gives up just its first byte: E2 82 41 yields pos + 1, and 82 is then
  // read alone.
  return end - pos == followers + 1 ? end : pos + 1;
}

std::string Shortened(std::string_view text, std::size_t maxChars) {
  const std::size_t limit = maxChars == 0 ? 1 : maxChars;
  std::size_t keep = 0;  // bytes of the first limit - 1 characters
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < text.size(); ++chars) {
    // Reached once a character beyond the limit exists: with limit 3, "abcd" gives "ab…", while
    // "abc" is returned whole.
    if (chars == limit) return std::string(text.substr(0, keep)) + "\u2026";
    if (chars + 1 == limit) keep = pos;
    pos = CharEnd(text, pos);
  }
  return std::string(text);
}

std::string QuoteShortened(std::string_view text, std::size_t maxChars) {
  return "\"" + Shortened(text, maxChars) + "\"";
}

}  // namespace text
