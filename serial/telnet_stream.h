// The telnet stream of an RFC 2217 connection, without sockets: data bytes
// with 0xFF doubled, option negotiation, and subnegotiations (the
// COM-PORT-OPTION commands and their answers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace serial::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// A subnegotiation is cut at this length; longer ones are not COM-PORT-OPTION answers.
inline constexpr size_t kMaxSubnegotiation = 64;

struct Command {
  // kWill, kWont, kDo, kDont: `option` negotiated. kSb: `option` and the
  // undoubled `payload` up to IAC SE. Any other verb (NOP, AYT, ...) alone.
  uint8_t verb = 0;
  uint8_t option = 0;
  std::vector<uint8_t> payload;
  bool truncated = false;  // the subnegotiation was longer than kMaxSubnegotiation
  // The size of Feed's `data` when the command ended, so that a caller can
  // tell which data came before an answer and which after.
  size_t dataAt = 0;
  bool operator==(const Command&) const = default;
};

// Splits what the server sends into data and commands. A command may be cut
// anywhere between two reads: the parser keeps its state across Feed calls.
class StreamParser {
 public:
  // Appends the data bytes of `in` to `data` and its commands to `commands`,
  // in the order they came.
  void Feed(std::span<const uint8_t> in, std::vector<uint8_t>& data,
            std::vector<Command>& commands);
  // Forgets a command cut short (a new connection).
  void Reset() { *this = StreamParser{}; }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  void FeedSub(uint8_t byte);
  void EndSub(std::vector<Command>& commands, size_t dataAt);

  State state_ = State::Data;
  Command pending_;
};

// Data for the server: every 0xFF doubled.
std::vector<uint8_t> EscapeData(std::span<const uint8_t> data);
// IAC verb option.
std::vector<uint8_t> Negotiation(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, with 0xFF in option and payload doubled.
std::vector<uint8_t> Subnegotiation(uint8_t option, std::span<const uint8_t> payload);

}  // namespace serial::telnet
