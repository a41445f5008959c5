// Poll results built by hand for the line tools' tests: the request and the
// reply (or silence) as they would cross for one poll of address 1, with the
// outcome the session would give them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "modbus/crc.h"
#include "modbus/function_codes.h"
#include "session/session.h"

namespace line_test {

using session::OutcomeKind;
using session::Side;
using Clock = std::chrono::system_clock;

// 2026-12-22T06:40:00Z
inline const Clock::time_point kStart = std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} +
                                        std::chrono::hours{6} + std::chrono::minutes{40};

inline uint8_t FunctionOf(Side side) {
  return side == Side::Input ? modbus::kReadInputRegisters : modbus::kReadHoldingRegisters;
}

inline std::vector<uint8_t> Request(Side side) {
  return modbus::ClosedFrame({1, FunctionOf(side), 0, 0, 0, uint8_t(side == Side::Input ? 4 : 5)});
}

// The bytes a module would send for `kind` (good: the four values).
inline std::vector<uint8_t> Reply(Side side, OutcomeKind kind, const std::array<int32_t, 4>& v) {
  const uint8_t f = FunctionOf(side);
  switch (kind) {
    case OutcomeKind::Good: {
      std::vector<uint8_t> body = {1, f, uint8_t(side == Side::Input ? 8 : 10)};
      for (int32_t x : v) body.insert(body.end(), {uint8_t(x >> 8), uint8_t(x)});
      if (side == Side::Holding) body.insert(body.end(), {0, 0});
      return modbus::ClosedFrame(body);
    }
    case OutcomeKind::Exception:
      return modbus::ClosedFrame({1, uint8_t(f | modbus::kExceptionBit), 4});
    case OutcomeKind::BadChecksum: {
      std::vector<uint8_t> r = Reply(side, OutcomeKind::Good, v);
      r.back() ^= 0x5A;
      return r;
    }
    case OutcomeKind::OtherAddress: {
      std::vector<uint8_t> r = Reply(side, OutcomeKind::Good, v);
      r[0] = 5;
      return modbus::ClosedFrame({r.begin(), r.end() - 2});
    }
    case OutcomeKind::ShortReply:
      return {1, f, 8, 0};
    default:
      return {};  // silence
  }
}

// One poll `n` steps of 250 ms after kStart, with its two frame records.
inline session::PollResult Poll(Side side, OutcomeKind kind, std::array<int32_t, 4> values = {},
                                int n = 0) {
  using namespace std::chrono;
  session::PollResult r;
  r.side = side;
  r.outcome.kind = kind;
  r.outcome.exceptionCode = kind == OutcomeKind::Exception ? 4 : 0;
  r.outcome.replyAddress = kind == OutcomeKind::OtherAddress ? 5 : 0;
  r.outcome.boundMs = 200;
  r.outcome.portName = "COM1";
  r.outcome.roundTrip = microseconds{kind == OutcomeKind::NoReply ? 200'000 : 4'000 + n % 7 * 100};
  if (kind == OutcomeKind::Good) r.values = values;
  const Clock::time_point sent = kStart + milliseconds{250 * n};
  session::FrameRecord out;
  out.sequence = 2 * n + 1;
  out.wall = sent;
  out.bytes = Request(side);
  out.outcome.kind = OutcomeKind::Good;
  session::FrameRecord in;
  in.sequence = 2 * n + 2;
  in.direction = session::Direction::In;
  in.wall = sent + duration_cast<Clock::duration>(r.outcome.roundTrip);
  in.bytes = Reply(side, kind, values);
  in.roundTrip = r.outcome.roundTrip;
  in.outcome = r.outcome;
  in.request = out.bytes;
  r.frames = {out, in};
  return r;
}

}  // namespace line_test
