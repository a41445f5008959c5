/*
 * Tallies exchanges one at a time and renders the totals as a single line of text. Each call to
 * Add raises heard and exactly one other counter, so heard equals the sum of replies plus
 * unanswered.
 */
#include "sim/exchange_counts.h"

namespace sim {

void ExchangeCounts::Add(const Exchange& ex) {
  ++heard;
  // A reply dropped by a fault is empty too, so the fault is what tells it from a frame the module
  // itself left unanswered.
  if (ex.reply.empty() && ex.fault != Fault::Drop) {
    ++unanswered;
  } else {
    ++replies[static_cast<size_t>(ex.fault)];
  }
}

size_t ExchangeCounts::Sent() const {
  size_t sent = 0;
  for (size_t kind = 0; kind < kFaultKinds; ++kind) {
    if (static_cast<Fault>(kind) != Fault::Drop) sent += replies[kind];
  }
  return sent;
}

ExchangeCounts CountExchanges(const std::vector<Exchange>& exchanges) {
  ExchangeCounts counts;
  for (const Exchange& ex : exchanges) counts.Add(ex);
  return counts;
}

std::string Describe(const ExchangeCounts& counts) {
  std::string text =
      "heard " + std::to_string(counts.heard) + "; sent " + std::to_string(counts.Sent()) + ":";
  const char* separator = " ";
  for (size_t kind = 0; kind < kFaultKinds; ++kind) {
    const auto fault = static_cast<Fault>(kind);
    if (fault == Fault::Drop) continue;
    text += separator + std::string(FaultName(fault)) + " " + std::to_string(counts.replies[kind]);
    separator = ", ";
  }
  return text + "; dropped " + std::to_string(counts.Replies(Fault::Drop)) + "; unanswered " +
         std::to_string(counts.unanswered);
}

}  // namespace sim
