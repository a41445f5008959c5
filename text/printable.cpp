/*
 * Rewrites control characters and stray bytes as visible \xNN escapes, stepping through the text
 * with CharEnd so that intact multi-byte characters pass through whole. EscapeOutside applies this
 * to the outside texts nested in a Words value.
 */
#include "text/printable.h"

#include <utility>

#include "text/quote.h"

namespace text {
namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

// C0 and DEL as one byte; C1 (U+0080..U+009F) as C2 80..C2 9F.
bool IsControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// Relies on CharEnd's cut: a malformed byte arrives alone, so a single byte of 0x80 or more is
// malformed.
bool IsWellFormed(std::string_view character) {
  return character.size() > 1 || static_cast<unsigned char>(character[0]) < 0x80;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = CharEnd(text, pos);
    const std::string_view character = text.substr(pos, end - pos);
    if (IsControl(character) || !IsWellFormed(character))
      AppendEscaped(out, character);
    else
      out += character;
    pos = end;
  }
  return out;
}

Words EscapeOutside(Words words) {
  // A null context marks a leaf that holds outside text; otherwise the format stays and the
  // arguments are escaped, however deeply nested.
  if (words.context == nullptr) return EscapeControls(words.outside);
  for (Words& a : words.args) a = EscapeOutside(std::move(a));
  return words;
}

}  // namespace text
