// The counters of a run: what counts as a request, each failure kind, loss,
// and the round-trip figures from the histogram.
#include "session/line_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace session {
namespace {

using std::chrono::microseconds;

// Sets just the three fields these tests vary and leaves the rest of Outcome at its defaults. The
// time is in microseconds, so 5000 stands for 5 ms.
Outcome Of(OutcomeKind kind, int64_t roundTripUs = 0, uint8_t code = 0) {
  Outcome o;
  o.kind = kind;
  o.roundTrip = microseconds{roundTripUs};
  o.exceptionCode = code;
  return o;
}

TEST(LineStatsTest, CountsEachKindOnceAndOnlySentRequests) {
  LineStats stats;
  // Thirteen outcomes go in, and NotOpen, Refused and Cancelled are not requests, which leaves 10.
  // The three exceptions added below bring the requests to 13.
  for (OutcomeKind kind :
       {OutcomeKind::Good, OutcomeKind::NoReply, OutcomeKind::NoReply, OutcomeKind::ShortReply,
        OutcomeKind::BadChecksum, OutcomeKind::OtherAddress, OutcomeKind::WrongFunction,
        OutcomeKind::BadEcho, OutcomeKind::NotAddressAnswer, OutcomeKind::PortError,
        OutcomeKind::NotOpen, OutcomeKind::Refused, OutcomeKind::Cancelled})
    stats.Add(Of(kind, 5000));
  // Code 2 is added before code 1 on purpose of the map check below: a std::map compares by sorted
  // key, so the order of arrival does not matter.
  stats.Add(Of(OutcomeKind::Exception, 0, 2));
  stats.Add(Of(OutcomeKind::Exception, 0, 2));
  stats.Add(Of(OutcomeKind::Exception, 0, 1));

  const LineCounts& c = stats.Counts();
  EXPECT_EQ(c.requests, 13u);  // not NotOpen, Refused, a Cancelled that sent nothing
  EXPECT_EQ(c.good, 1u);
  EXPECT_EQ(c.noReply, 2u);
  EXPECT_EQ(c.shortReply, 1u);
  EXPECT_EQ(c.badChecksum, 1u);
  EXPECT_EQ(c.otherAddress, 1u);
  EXPECT_EQ(c.wrongFunction, 1u);
  EXPECT_EQ(c.badEcho, 1u);
  EXPECT_EQ(c.notAddressAnswer, 1u);
  EXPECT_EQ(c.portErrors, 1u);
  EXPECT_EQ(c.cancelled, 1u);
  // Add without its second argument takes a cancel as one that sent nothing, so it shows in
  // cancelled but not here.
  EXPECT_EQ(c.cutShort, 0u);
  EXPECT_EQ(c.exceptions, 3u);
  EXPECT_EQ(c.exceptionsByCode, (std::map<uint8_t, uint64_t>{{1, 1}, {2, 2}}));
  // One good reply out of 13 requests leaves 12 lost. Exceptions and the port error are part of
  // that loss, although an exception is an answer.
  EXPECT_DOUBLE_EQ(stats.LossPercent(), 100.0 * 12 / 13);
}

// A request that went out counts whatever ended its wait; one a cancel cut
// short is no loss of the line's. A port that never opened is a port error.
TEST(LineStatsTest, ACancelAfterTheRequestWentOutCountsTheRequest) {
  LineStats stats;
  stats.Add(Of(OutcomeKind::Good, 1000));
  stats.Add(Of(OutcomeKind::NoReply));
  // The second argument says whether the request had gone out. With true the cancel raises
  // requests, cancelled and cutShort; with false it raises cancelled alone.
  stats.Add(Of(OutcomeKind::Cancelled), true);
  stats.Add(Of(OutcomeKind::Cancelled), false);
  const LineCounts& c = stats.Counts();
  EXPECT_EQ(c.requests, 3u);
  EXPECT_EQ(c.cancelled, 2u);
  EXPECT_EQ(c.cutShort, 1u);
  // The request that was cut short leaves the base: 3 requests less 1 gives 2, and one of those
  // had no reply, so the loss is 50 percent.
  EXPECT_DOUBLE_EQ(stats.LossPercent(), 50.0);

  WriteResult write;
  write.outcome = Of(OutcomeKind::Cancelled);
  stats.Add(write);  // no frame: nothing went out
  EXPECT_EQ(stats.Counts().requests, 3u);
  FrameRecord out;
  // An outgoing frame in the result is what tells Add that this cancelled write reached the line.
  // The result's own outcome stays Cancelled.
  out.direction = Direction::Out;
  out.outcome = Of(OutcomeKind::Good);
  write.frames.push_back(out);
  stats.Add(write);
  EXPECT_EQ(stats.Counts().requests, 4u);
  EXPECT_EQ(stats.Counts().cutShort, 2u);

  stats.AddOpenFailure();
  EXPECT_EQ(stats.Counts().portErrors, 1u);
  EXPECT_EQ(stats.Counts().requests, 4u);
}

TEST(LineStatsTest, NoRequestsNoLossNoRoundTrips) {
  LineStats stats;
  // With no requests the loss is defined as 0, so a fresh run does not divide by zero.
  EXPECT_EQ(stats.LossPercent(), 0.0);
  EXPECT_FALSE(stats.RoundTrips());
  stats.Add(Of(OutcomeKind::NoReply));
  EXPECT_EQ(stats.LossPercent(), 100.0);
  EXPECT_FALSE(stats.RoundTrips()) << "a failed request has no round trip";
}

struct FiguresCase {
  const char* name;
  // Microseconds, fed to Add in this order, while the expected figures are in milliseconds:
  // minimum, median, 95th percentile, maximum.
  std::vector<int64_t> roundTripsUs;
  RoundTripFigures expected;
};

TEST(LineStatsTest, RoundTripFiguresAreNearestRank) {
  std::vector<int64_t> oneToTwenty;
  for (int64_t ms = 20; ms >= 1; --ms) oneToTwenty.push_back(ms * 1000);
  // The rank is the share of the count rounded up. Of 20 values the median is the 10th and p95 the
  // 19th; of 4 they are the 2nd and the 4th. The ranks come from histogram steps, so 150.2 and
  // 150.7 ms both read 150, while minimum and maximum stay exact.
  const std::vector<FiguresCase> cases = {
      {"one", {12'340}, {12.34, 12.34, 12.34, 12.34}},
      {"1..20 ms in any order", oneToTwenty, {1, 10, 19, 20}},
      {"even count takes the lower middle", {4000, 1000, 3000, 2000}, {1, 2, 4, 4}},
      // Within one step the ranks read the step's start, kept inside min..max.
      {"min and max exact within a step", {1'234, 1'236}, {1.234, 1.234, 1.234, 1.236}},
      {"1 ms steps above 100 ms", {150'700, 150'200, 9'000}, {9, 150, 150, 150.7}},
      {"from 10 s on one bucket", {5'000, 12'000'000, 13'000'000}, {5, 10'000, 10'000, 13'000}},
  };
  for (const FiguresCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineStats stats;
    for (int64_t us : c.roundTripsUs) stats.Add(Of(OutcomeKind::Good, us));
    const std::optional<RoundTripFigures> f = stats.RoundTrips();
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->minMs, c.expected.minMs);
    EXPECT_DOUBLE_EQ(f->medianMs, c.expected.medianMs);
    EXPECT_DOUBLE_EQ(f->p95Ms, c.expected.p95Ms);
    EXPECT_DOUBLE_EQ(f->maxMs, c.expected.maxMs);
  }
}

TEST(LineStatsTest, ResetForgetsCountsAndRoundTrips) {
  LineStats stats;
  stats.Add(Of(OutcomeKind::Good, 90'000));
  stats.Add(Of(OutcomeKind::Exception, 0, 3));
  stats.Reset();
  EXPECT_EQ(stats.Counts().requests, 0u);
  EXPECT_TRUE(stats.Counts().exceptionsByCode.empty());
  EXPECT_FALSE(stats.RoundTrips());
  // A shorter time than the 90 ms added before Reset, so a maximum or a histogram entry left over
  // would show in the figures.
  stats.Add(Of(OutcomeKind::Good, 2'000));
  const std::optional<RoundTripFigures> f = stats.RoundTrips();
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->maxMs, 2.0) << "the round trip before Reset is gone";
  EXPECT_DOUBLE_EQ(f->medianMs, 2.0);
}

TEST(LineStatsTest, PollResultCountsByItsOutcome) {
  LineStats stats;
  PollResult poll;
  // The poll has no frames, yet it counts as a request: the outcome kind alone decides here.
  poll.outcome = Of(OutcomeKind::BadChecksum);
  stats.Add(poll);
  EXPECT_EQ(stats.Counts().badChecksum, 1u);
  EXPECT_EQ(stats.Counts().requests, 1u);
}

}  // namespace
}  // namespace session
