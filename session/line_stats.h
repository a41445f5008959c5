// The counters of a run on the line: how many requests went out, what came
// of them, and how long the good replies took. kelmctl's summary and the
// window's line monitor count with the same rules.
//
// Only exchanges where a request went out count as requests: NotOpen and
// Refused sent nothing. A request that went out counts whatever ended its
// wait: one that a cancel cut short counts as a request and as cancelled,
// since the module may have acted on it; a cancel before anything went out
// counts as cancelled only. Loss is every request that did not end in a good
// reply, leaving out those a cancel cut short (the operator ended them, not
// the line). Round trips are those of good replies, kept in a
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
  uint64_t echoOfRequest = 0;  // the line echoed and the echo option was off
  uint64_t notAddressAnswer = 0;
  uint64_t exceptions = 0;
  std::map<uint8_t, uint64_t> exceptionsByCode;
  uint64_t portErrors = 0;
  uint64_t cancelled = 0;  // waits a cancel ended, also before anything went out
  uint64_t cutShort = 0;   // of those, the ones whose request had gone out: among the requests
  // With the echo option: requests whose whole echo came back and was
  // dropped before the reply (not a failure), and those where it did not.
  uint64_t echoesDropped = 0;
  uint64_t echoesMissing = 0;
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

  // One exchange and what came of it; `requestSent` tells a Cancelled one
  // that was cut short after its request went out from one that sent nothing.
  void Add(const Outcome& outcome, bool requestSent = false);
  // The same, sent when the frames hold a request that went out, with the
  // echo its reply record tells of.
  void Add(const PollResult& poll);
  void Add(const WriteResult& write);
  // A port that would not open: a port error, and no request.
  void AddOpenFailure() { ++counts_.portErrors; }
  // Back to nothing counted.
  void Reset();

  const LineCounts& Counts() const { return counts_; }
  // Requests that did not end in a good reply, in percent of all; 0 without requests.
  double LossPercent() const;
  // Empty before the first good reply.
  std::optional<RoundTripFigures> RoundTrips() const;

 private:
  double Percentile(int percent) const;
  void AddEchoes(const std::vector<FrameRecord>& frames);

  LineCounts counts_;
  std::vector<uint32_t> buckets_;
  int64_t minUs_ = 0;
  int64_t maxUs_ = 0;
};

}  // namespace session
