/*
 * Keeps running counts of poll and write outcomes and a histogram of good round trips, from which
 * loss and percentiles are worked out on demand. Each result is counted by its outcome, while its
 * echoes are counted apart from its frames. The histogram has a fixed size, so memory does not
 * grow with the number of polls; the price is that percentiles are only as fine as a bucket.
 */
#include "session/line_stats.h"

#include <algorithm>

namespace session {
namespace {

constexpr int64_t kFineStepUs = 10;
constexpr int64_t kFineLimitUs = 100'000;
constexpr int64_t kCoarseStepUs = 1'000;
constexpr int64_t kCoarseLimitUs = 10'000'000;
constexpr size_t kFineBuckets = kFineLimitUs / kFineStepUs;
// The last bucket holds everything from 10 s on.
constexpr size_t kBuckets = kFineBuckets + (kCoarseLimitUs - kFineLimitUs) / kCoarseStepUs + 1;

// Steps are 10 us below 100 ms and 1 ms from there: 12,345 us lands in bucket 1234, and 250,000 us
// in 10,000 + 150 = 10,150. Negative times count as zero.
size_t BucketOf(int64_t us) {
  us = std::max<int64_t>(us, 0);
  if (us < kFineLimitUs) return static_cast<size_t>(us / kFineStepUs);
  const size_t coarse = static_cast<size_t>((us - kFineLimitUs) / kCoarseStepUs);
  return std::min(kFineBuckets + coarse, kBuckets - 1);
}

// The inverse of BucketOf, rounded down to the bucket's lower edge; both must change together.
int64_t BucketStartUs(size_t bucket) {
  if (bucket < kFineBuckets) return static_cast<int64_t>(bucket) * kFineStepUs;
  return kFineLimitUs + static_cast<int64_t>(bucket - kFineBuckets) * kCoarseStepUs;
}

double Ms(int64_t us) {
  return static_cast<double>(us) / 1000.0;
}

bool RequestWentOut(const std::vector<FrameRecord>& frames) {
  return std::any_of(frames.begin(), frames.end(), [](const FrameRecord& f) {
    return f.direction == Direction::Out && f.outcome.ok();
  });
}

}  // namespace

LineStats::LineStats() : buckets_(kBuckets, 0) {}

void LineStats::Add(const PollResult& poll) {
  Add(poll.outcome, RequestWentOut(poll.frames));
  AddEchoes(poll.frames);
}

void LineStats::Add(const WriteResult& write) {
  Add(write.outcome, RequestWentOut(write.frames));
  AddEchoes(write.frames);
}

void LineStats::AddEchoes(const std::vector<FrameRecord>& frames) {
  for (const FrameRecord& f : frames) {
    if (f.direction != Direction::In || f.echo.due == 0) continue;
    ++(f.echo.complete() ? counts_.echoesDropped : counts_.echoesMissing);
  }
}

void LineStats::Add(const Outcome& outcome, bool requestSent) {
  LineCounts& c = counts_;
  switch (outcome.kind) {
    case OutcomeKind::NotOpen:
    case OutcomeKind::Refused:
      return;
    case OutcomeKind::Cancelled:
      ++c.cancelled;
      // Cancelled before sending, it never becomes a request; once sent it does, and cutShort lets
      // LossPercent take it out again.
      if (!requestSent) return;
      ++c.cutShort;
      break;
    case OutcomeKind::Good: {
      const int64_t us = outcome.roundTrip.count();
      // The first good reply sets both bounds, since the initial zero would otherwise stay the
      // minimum.
      minUs_ = c.good == 0 ? us : std::min(minUs_, us);
      maxUs_ = c.good == 0 ? us : std::max(maxUs_, us);
      ++buckets_[BucketOf(us)];
      ++c.good;
      break;
    }
    case OutcomeKind::NoReply:
      ++c.noReply;
      break;
    case OutcomeKind::ShortReply:
      ++c.shortReply;
      break;
    case OutcomeKind::BadChecksum:
      ++c.badChecksum;
      break;
    case OutcomeKind::OtherAddress:
      ++c.otherAddress;
      break;
    case OutcomeKind::WrongFunction:
      ++c.wrongFunction;
      break;
    case OutcomeKind::BadEcho:
      ++c.badEcho;
      break;
    case OutcomeKind::EchoOfRequest:
      ++c.echoOfRequest;
      break;
    case OutcomeKind::NotAddressAnswer:
      ++c.notAddressAnswer;
      break;
    case OutcomeKind::Exception:
      ++c.exceptions;
      ++c.exceptionsByCode[outcome.exceptionCode];
      break;
    case OutcomeKind::PortError:
      ++c.portErrors;
      break;
  }
  // Reached by every outcome that did not return above, a PortError included even if nothing was
  // sent.
  ++c.requests;
}

void LineStats::Reset() {
  counts_ = LineCounts{};
  std::fill(buckets_.begin(), buckets_.end(), 0);
  minUs_ = maxUs_ = 0;
}

double LineStats::LossPercent() const {
  // Of 10 requests with 2 cut short and 6 good, 8 are judged and the loss is 25 %.
  const uint64_t judged = counts_.requests - counts_.cutShort;
  if (judged == 0) return 0;
  return 100.0 * static_cast<double>(judged - counts_.good) / static_cast<double>(judged);
}

// Nearest rank: the smallest round trip that at least `percent` of all reach
// up to, as the start of its bucket, kept within the exact min and max.
// Integer ranks, so that 95 % of 20 is the 19th and not the 20th.
double LineStats::Percentile(int percent) const {
  const uint64_t rank = std::max<uint64_t>(1, (counts_.good * percent + 99) / 100);
  uint64_t seen = 0;
  for (size_t b = 0; b < buckets_.size(); ++b) {
    seen += buckets_[b];
    // A single trip of 12,345 us sits in the bucket starting at 12,340; the clamp brings it back
    // to 12,345.
    if (seen >= rank) return Ms(std::clamp(BucketStartUs(b), minUs_, maxUs_));
  }
  return Ms(maxUs_);
}

std::optional<RoundTripFigures> LineStats::RoundTrips() const {
  if (counts_.good == 0) return std::nullopt;
  return RoundTripFigures{Ms(minUs_), Percentile(50), Percentile(95), Ms(maxUs_)};
}

}  // namespace session
