// The counters of a run on the line: how many requests went out, what came
// of them, and how long the good replies took. kelmctl's summary and the
// window's line monitor count with the same rules.
//
// Only exchanges where a request went out count as requests: NotOpen and
// Refused sent nothing, and a Cancelled wait was ended by the operator, not
// by the line (it is counted on its own). Loss is every request that did not
// end in a good reply. Round trips are those of good replies, kept in a
// histogram of fixed size (10 us steps below 100 ms, 1 ms steps to 10 s), so
// a day of polling takes no more memory than a minute.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "session/outcome.h"
#include "session/session.h"

namespace session {

struct LineCounts {
  uint64_t requests = 0;
  uint64_t good = 0;
  uint64_t noReply = 0;
  uint64_t shortReply = 0;
  uint64_t badChecksum = 0;
  uint64_t otherAddress = 0;
  uint64_t wrongFunction = 0;
  uint64_t badEcho = 0;
  uint64_t exceptions = 0;
  std::map<uint8_t, uint64_t> exceptionsByCode;
  uint64_t portErrors = 0;
  uint64_t cancelled = 0;  // not among the requests
};

// Round trips of the good replies in milliseconds; the median and p95 are
// nearest-rank, read off the histogram (exact to its step), min and max exact.
struct RoundTripFigures {
  double minMs = 0;
  double medianMs = 0;
  double p95Ms = 0;
  double maxMs = 0;
};

class LineStats {
 public:
  LineStats();

  // One exchange and what came of it.
  void Add(const Outcome& outcome);
  void Add(const PollResult& poll) { Add(poll.outcome); }
  // Back to nothing counted.
  void Reset();

  const LineCounts& Counts() const { return counts_; }
  // Requests that did not end in a good reply, in percent of all; 0 without requests.
  double LossPercent() const;
  // Empty before the first good reply.
  std::optional<RoundTripFigures> RoundTrips() const;

 private:
  double Percentile(int percent) const;

  LineCounts counts_;
  std::vector<uint32_t> buckets_;
  int64_t minUs_ = 0;
  int64_t maxUs_ = 0;
};

}  // namespace session
