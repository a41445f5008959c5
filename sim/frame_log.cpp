/*
 * Formats frames as aligned text lines and writes them to a stream, or nowhere when the stream is
 * null.
 */
#include "sim/frame_log.h"

#include <cstdio>

namespace sim {

std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  // Two hex digits and the terminating zero need three of these.
  char digits[4];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

std::string LogLine(double seconds, std::string_view direction, uint32_t rate,
                    std::span<const uint8_t> bytes, std::string_view note) {
  char head[48];
  // The precision limits how much of direction is read, since a string_view need not end in a zero
  // byte.
  std::snprintf(head, sizeof head, "%13.6f %-4.*s %5u ", seconds,
                static_cast<int>(direction.size()), direction.data(), rate);
  std::string line = head + HexBytes(bytes);
  if (!note.empty()) line.append("  (").append(note).append(")");
  return line;
}

void WriteLogLine(std::ostream* out, const std::string& line) {
  if (out == nullptr) return;
  *out << line << '\n';
  out->flush();
}

}  // namespace sim
