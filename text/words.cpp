/*
 * Turns a message into English text. English() works through the tree of Words from the innermost
 * arguments outwards, and Fill() sets the finished texts into each format.
 */
#include "text/words.h"

namespace text {

std::string Fill(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '1' && next <= '9' && static_cast<size_t>(next - '1') < args.size()) {
      out += args[static_cast<size_t>(next - '1')];
      ++i;
    } else {
      // Only the "%" is copied; the digit after it follows as an ordinary character on the next
      // turn.
      out += c;
    }
  }
  return out;
}

std::string English(const Words& words) {
  // Returned without Fill(), so a "%1" within it stays.
  if (words.context == nullptr) return words.outside;
  std::vector<std::string> args;
  args.reserve(words.args.size());
  for (const Words& a : words.args) args.push_back(English(a));
  return Fill(words.format, args);
}

Words Joined(Words first, Words second) {
  return TOLVANE_WORDS("text", "%1: %2").Arg(std::move(first)).Arg(std::move(second));
}

}  // namespace text
