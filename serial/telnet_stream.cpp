/*
 * Splits a telnet byte stream into data and commands, and builds the bytes for the other
 * direction. Feed is a state machine over single bytes; state_ and the half-built pending_ outlive
 * each call, so a command split between reads resumes where it stopped. The builders at the end
 * keep no state.
 */
#include "serial/telnet_stream.h"

namespace serial::telnet {
namespace {

bool IsNegotiation(uint8_t verb) {
  return verb == kWill || verb == kWont || verb == kDo || verb == kDont;
}

}  // namespace

// The option byte is stored here too, so a command carries at most 63 payload bytes. Later bytes
// are dropped, but the command is still delivered, marked truncated.
void StreamParser::FeedSub(uint8_t byte) {
  if (pending_.payload.size() < kMaxSubnegotiation) {
    pending_.payload.push_back(byte);
  } else {
    pending_.truncated = true;
  }
}

// The first collected byte is the option: 44 1 0 becomes option 44 with payload 1 0. IAC SB IAC SE
// collects nothing and yields no command.
void StreamParser::EndSub(std::vector<Command>& commands, size_t dataAt) {
  if (!pending_.payload.empty()) {
    pending_.option = pending_.payload.front();
    pending_.payload.erase(pending_.payload.begin());
    pending_.dataAt = dataAt;
    commands.push_back(std::move(pending_));
  }
  pending_ = {};
  state_ = State::Data;
}

void StreamParser::Feed(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                        std::vector<Command>& commands) {
  for (const uint8_t byte : in) {
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(byte);
        }
        break;
      case State::Iac:
        if (byte == kIac) {  // a doubled 0xFF is one data byte
          data.push_back(kIac);
          state_ = State::Data;
        } else if (byte == kSb) {
          pending_ = {kSb, 0, {}, false, 0};
          state_ = State::Sub;
        } else if (IsNegotiation(byte)) {
          pending_ = {byte, 0, {}, false, 0};
          state_ = State::Option;
        } else {
          commands.push_back({byte, 0, {}, false, data.size()});
          state_ = State::Data;
        }
        break;
      case State::Option:
        pending_.option = byte;
        // Counts what `data` held before this call as well, so offsets refer to the caller's whole
        // vector.
        pending_.dataAt = data.size();
        commands.push_back(std::move(pending_));
        pending_ = {};
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else {
          FeedSub(byte);
        }
        break;
      case State::SubIac:
        if (byte == kSe) {
          EndSub(commands, data.size());
        } else {
          // IAC IAC is a 0xFF of the payload; any other byte after IAC is
          // taken as it is, as servers that forget to double do.
          FeedSub(byte);
          // Only IAC SE ends the collecting: IAC SB in here starts nothing new.
          state_ = State::Sub;
        }
        break;
    }
  }
}

std::vector<uint8_t> EscapeData(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 8);
  for (const uint8_t byte : data) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
  return out;
}

std::vector<uint8_t> Negotiation(uint8_t verb, uint8_t option) {
  return {kIac, verb, option};
}

std::vector<uint8_t> Subnegotiation(uint8_t option, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out = {kIac, kSb};
  // The option joins the payload before escaping, the framing IACs after it, so they stay single:
  // option 44 with payload 5 255 gives 255 250 44 5 255 255 255 240.
  std::vector<uint8_t> whole = {option};
  whole.insert(whole.end(), payload.begin(), payload.end());
  const std::vector<uint8_t> body = EscapeData(whole);
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

}  // namespace serial::telnet
