#include "fault_judge.h"

#include "modbus/master.h"
#include "sim/faults.h"

namespace soak {
namespace {

using std::chrono::milliseconds;

bool MustFail(sim::Fault f, milliseconds lateBy) {
  switch (f) {
    case sim::Fault::Drop:
    case sim::Fault::BadCrc:
    case sim::Fault::WrongAddress:
    case sim::Fault::Exception:
      return true;
    case sim::Fault::Late:
      return lateBy > kPollBound;
    case sim::Fault::Ok:
    case sim::Fault::Stray:
      return false;
  }
  return false;
}

size_t ReplyLength(PollOp op) {
  return modbus::ExpectedReplyLength(FunctionOf(op), op == PollOp::Holding ? 5 : 4);
}

// A reply that comes after the bound lands in the next poll, which fails on
// it. If it is at least as long as that poll's own reply, that poll ends on
// it at once and its own reply lands in the poll after it in turn: a write
// (8 bytes) or an input read (13) after a holding read (15) carries the
// chain on. Returns the length of what lands in the next poll.
size_t Carried(const sim::Exchange& ex, PollOp op, size_t landed, milliseconds lateBy) {
  const bool tooLate = ex.fault == sim::Fault::Late && lateBy > kPollBound;
  const bool endedEarly = landed > 0 && landed >= ReplyLength(op);
  return tooLate || endedEarly ? ex.reply.size() : 0;
}

void NoteRefusal(size_t i, const std::vector<Outcome>& polls,
                 const std::vector<sim::Exchange>& exchanges, Verdict& v) {
  ++v.refused;
  v.refusals += "\n  poll " + std::to_string(i) + " " + PollOpName(polls[i].op) + ": " +
                polls[i].text + "; faults up to it:";
  for (size_t j = i >= 4 ? i - 4 : 0; j <= i; ++j)
    v.refusals += std::string(" ") + sim::FaultName(exchanges[j].fault);
}

}  // namespace

Verdict Judge(const std::vector<Outcome>& polls, const std::vector<sim::Exchange>& exchanges,
              milliseconds lateBy) {
  Verdict v;
  if (exchanges.size() != polls.size()) {
    v.lineUp =
        std::to_string(polls.size()) + " polls, " + std::to_string(exchanges.size()) + " exchanges";
    return v;
  }
  size_t landed = 0;  // bytes of an earlier reply that arrive during this poll
  for (size_t i = 0; i < polls.size(); ++i) {
    const Outcome& p = polls[i];
    const sim::Exchange& ex = exchanges[i];
    if (ex.heard.size() < 2 || ex.heard[1] != FunctionOf(p.op)) {
      v.lineUp = "poll " + std::to_string(i) + " (" + PollOpName(p.op) + ") was not heard as such";
      return v;
    }
    ++v.faults[sim::FaultName(ex.fault)];
    const bool mustFail = MustFail(ex.fault, lateBy);
    if (mustFail && p.ok) ++v.unreported;
    if (landed > 0) ++v.hitByLate;
    if (!mustFail && landed == 0 && !p.ok) NoteRefusal(i, polls, exchanges, v);
    landed = Carried(ex, p.op, landed, lateBy);
  }
  return v;
}

}  // namespace soak
