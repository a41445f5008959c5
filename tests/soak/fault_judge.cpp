/*
 * Compares what was reported for each poll with what the simulator did in the same exchange, and
 * counts the disagreements in a Verdict. Judge pairs polls and exchanges by index, so it sets
 * lineUp and returns as soon as the pairing fails.
 */
#include "fault_judge.h"

#include <algorithm>

#include "modbus/master.h"
#include "sim/faults.h"

namespace soak {
namespace {

bool Spoilt(sim::Fault f) {
  switch (f) {
    case sim::Fault::Drop:
    case sim::Fault::BadCrc:
    case sim::Fault::WrongAddress:
    case sim::Fault::Exception:
      return true;
    case sim::Fault::Ok:
    case sim::Fault::Late:  // spoilt only if too late, which `took` shows
    case sim::Fault::Stray:
      return false;
  }
  return false;
}

size_t ReplyLength(Op op) {
  return modbus::ExpectedReplyLength(test_support::FunctionCode(op), CountOf(op));
}

// True when the bytes taken are a leading part of this exchange's reply, or none at all. The sizes
// are compared first, since std::equal would otherwise read past the reply.
bool OnlyItsOwn(const std::vector<uint8_t>& took, const std::vector<uint8_t>& reply) {
  return took.size() <= reply.size() && std::equal(took.begin(), took.end(), reply.begin());
}

void Note(const char* what, size_t i, const std::vector<Outcome>& polls,
          const std::vector<sim::Exchange>& exchanges, Verdict& v) {
  v.problems += std::string("\n  ") + what + " poll " + std::to_string(i) + " " +
                test_support::OpName(polls[i].op) + " (" + (polls[i].ok ? "ok" : polls[i].text) +
                "); faults up to it:";
  // Lists at most five faults, for poll 6 those of 2 to 6. Testing i >= 4 first keeps the unsigned
  // subtraction from wrapping.
  for (size_t j = i >= 4 ? i - 4 : 0; j <= i; ++j)
    v.problems += std::string(" ") + sim::FaultName(exchanges[j].fault);
}

}  // namespace

Verdict Judge(const std::vector<Outcome>& polls, const std::vector<sim::Exchange>& exchanges) {
  Verdict v;
  if (exchanges.size() != polls.size()) {
    v.lineUp =
        std::to_string(polls.size()) + " polls, " + std::to_string(exchanges.size()) + " exchanges";
    return v;
  }
  for (size_t i = 0; i < polls.size(); ++i) {
    const Outcome& p = polls[i];
    const sim::Exchange& ex = exchanges[i];
    if (ex.heard.size() < 2 || ex.heard[1] != test_support::FunctionCode(p.op)) {
      v.lineUp = "poll " + std::to_string(i) + " (" + test_support::OpName(p.op) +
                 ") was not heard as such";
      return v;
    }
    ++v.faults[sim::FaultName(ex.fault)];
    // Bytes from elsewhere say nothing about this exchange's fault, so the poll is counted here
    // and not judged below.
    if (!OnlyItsOwn(p.took, ex.reply)) {
      ++v.hitByLate;
      if (p.ok) ++v.staleTaken;
      continue;
    }
    // A harmless fault is not enough: with too few bytes taken, as when a reply came too late,
    // reporting ok is wrong.
    const bool good = !Spoilt(ex.fault) && p.took.size() >= ReplyLength(p.op);
    if (good && !p.ok) {
      ++v.refused;
      Note("refused", i, polls, exchanges, v);
    } else if (!good && p.ok) {
      ++v.unreported;
      Note("unreported", i, polls, exchanges, v);
    }
  }
  return v;
}

}  // namespace soak
