/*
 * Picks a fault for each reply and alters the reply's bytes to match. Next consults the listed
 * sequence first and falls back to a weighted draw; Apply then carries the choice out on a
 * finished frame. Draws and stray bytes take their numbers from the same generator, so reordering
 * the calls changes the faults that follow.
 */
#include "sim/faults.h"

#include <array>
#include <utility>

#include "sim/modbus_functions.h"

namespace sim {
namespace {

constexpr std::array<std::pair<Fault, const char*>, kFaultKinds> kNames{{
    {Fault::Ok, "ok"},
    {Fault::Drop, "drop"},
    {Fault::Late, "late"},
    {Fault::BadCrc, "badcrc"},
    {Fault::WrongAddress, "wrongaddr"},
    {Fault::Stray, "stray"},
    {Fault::Exception, "exception"},
}};

constexpr unsigned kMaxStrayBytes = 3;

}  // namespace

std::optional<Fault> FaultFromName(std::string_view name) {
  for (const auto& [fault, text] : kNames) {
    if (name == text) return fault;
  }
  return std::nullopt;
}

const char* FaultName(Fault fault) {
  for (const auto& [f, text] : kNames) {
    if (f == fault) return text;
  }
  return "?";
}

FaultPlan::FaultPlan(uint32_t seed, FaultShares shares, std::vector<Fault> sequence)
    : random_(seed), shares_(shares), sequence_(std::move(sequence)) {}

// Taken from the raw generator rather than a distribution, whose output the
// standard leaves to each library: the same seed gives the same faults everywhere.
double FaultPlan::Uniform() {
  // Dividing a 32-bit number by 2^32 gives 0 up to, but not including, 1, so a lone share of 1
  // catches every draw.
  return random_() / 4294967296.0;
}

Fault FaultPlan::Draw() {
  // With no shares set, nothing is taken from the generator.
  if (shares_.Total() <= 0) return Fault::Ok;
  const double u = Uniform();
  const std::array<std::pair<Fault, double>, 6> order{{
      {Fault::Drop, shares_.drop},
      {Fault::Late, shares_.late},
      {Fault::BadCrc, shares_.badCrc},
      {Fault::WrongAddress, shares_.wrongAddress},
      {Fault::Stray, shares_.stray},
      {Fault::Exception, shares_.exception},
  }};
  // The shares are laid end to end: with drop 0.1 and late 0.2, a draw of 0.25 passes the first
  // edge, falls below 0.3 and gives Late. A draw beyond the last edge gives Ok.
  double edge = 0;
  for (const auto& [fault, share] : order) {
    edge += share;
    if (u < edge) return fault;
  }
  return Fault::Ok;
}

Fault FaultPlan::Next() {
  if (!sequence_.empty()) {
    const Fault listed = sequence_[position_];
    // The position moves on for an ok entry too, even when the shares then draw a fault in its
    // place.
    position_ = (position_ + 1) % sequence_.size();
    if (listed != Fault::Ok) return listed;
  }
  return Draw();
}

void FaultPlan::Apply(Fault fault, std::vector<uint8_t>& reply, bool modbusReply,
                      modbus::CrcRegister& crc) {
  if (reply.size() < 4) return;
  switch (fault) {
    case Fault::Drop:
      reply.clear();
      break;
    case Fault::BadCrc:
      // Flipping all eight bits changes the byte whatever its value, so the checksum cannot still
      // match by chance.
      reply.back() ^= 0xFF;
      break;
    case Fault::WrongAddress:
      reply[0] = static_cast<uint8_t>(reply[0] + 1);
      modbus::CloseFrame(crc, reply);  // a well-formed frame, from the wrong module
      break;
    case Fault::Stray: {
      const unsigned extra = 1 + random_() % kMaxStrayBytes;
      for (unsigned i = 0; i < extra; ++i) reply.push_back(static_cast<uint8_t>(random_()));
      break;
    }
    case Fault::Exception:
      // The mask turns a reply that is already an exception, such as function 0x83, back into 0x03
      // before the bit is set again.
      if (modbusReply) reply = ExceptionReply(reply[0], reply[1] & 0x7F, kDeviceFailure);
      break;
    case Fault::Ok:
    case Fault::Late:
      break;
  }
}

}  // namespace sim
