/*
 * Sorts the bytes taken after an address query through a chain of tests: echo, opening bytes,
 * length, checksum. The order matters, since each test counts on the earlier ones not having
 * matched. Only bytes that get past them all set the address and stray count.
 */
#include "config/query_answer.h"

#include <algorithm>
#include <array>

#include "config/config_commands.h"
#include "modbus/crc.h"
#include "modbus/echo.h"

namespace config {
namespace {

constexpr std::array<uint8_t, 2> kAnswerStart = {kConfigAddress, kQueryAddress};

// The first bytes, as far as they go, are those an answer starts with.
bool StartsLikeAnAnswer(std::span<const uint8_t> taken) {
  const size_t n = std::min(taken.size(), kAnswerStart.size());
  return std::equal(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(n),
                    kAnswerStart.begin());
}

}  // namespace

QueryAnswer ReadQueryAnswer(std::span<const uint8_t> taken) {
  QueryAnswer a;
  if (taken.empty()) return a;
  const Frame query = QueryAddressFrame();
  // With two shared bytes, FF 22 alone goes on to be Short, while FF 22 C0 is already an echo.
  if (modbus::BeginsWithEcho(taken, query, kAnswerStart.size())) {
    a.kind = AnswerKind::EchoOfRequest;
  } else if (!StartsLikeAnAnswer(taken)) {
    a.kind = AnswerKind::NotAnAnswer;
  } else if (taken.size() < kAnswerSize) {
    a.kind = AnswerKind::Short;
  } else if (modbus::CrcRegister crc; !modbus::FrameChecksumMatches(crc, taken, kAnswerSize)) {
    a.kind = AnswerKind::BadChecksum;
  } else {
    a.kind = AnswerKind::Answer;
    a.address = taken[2];
    a.stray = taken.size() - kAnswerSize;
  }
  return a;
}

}  // namespace config
