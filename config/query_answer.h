// What came back to the address query. The module answers with five bytes,
// FF 22, its address, then the CRC-16 over those three, low byte first (the
// closing of the set frames). Anything else is no answer, and is named, so
// that noise or a device of another kind never passes for a module at some
// address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace config {

inline constexpr size_t kAnswerSize = 5;

enum class AnswerKind {
  Answer,       // FF 22, the address, a right checksum; stray bytes may follow
  Silence,      // nothing came
  Short,        // fewer than five bytes, as far as they go the start of an answer
  NotAnAnswer,  // the bytes do not start FF 22
  BadChecksum,  // FF 22 and five bytes or more, whose checksum is wrong
  // The bytes begin with the query's own (modbus/echo.h): the line echoes.
  // Judged first, since the echoed query FF 22 C0 59 00 is also a right
  // answer from address 192: on a line that echoes, an answer from address
  // 192 and no answer at all look the same, so the echo is what is said.
  EchoOfRequest,
};

struct QueryAnswer {
  AnswerKind kind = AnswerKind::Silence;
  uint8_t address = 0;  // Answer: the module's address
  // Answer: bytes that came after the five of the answer. They are no part
  // of it: taken off the line with it, counted, and not looked at.
  size_t stray = 0;

  bool ok() const { return kind == AnswerKind::Answer; }
};

// Judges everything taken off the line after one query, from its first byte:
// an answer must start the bytes, never be found somewhere inside them.
// (With the port's echo option the echo was dropped before.)
QueryAnswer ReadQueryAnswer(std::span<const uint8_t> taken);

}  // namespace config
