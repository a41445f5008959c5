/*
 * Checks how a simulated module's exchanges are tallied. Frames go through a real KelmModule whose
 * fault plan is a fixed sequence, and the resulting exchanges are counted as a batch or added one
 * at a time. Each exchange counts as heard, and then either under the fault its reply carried or
 * as unanswered.
 */
#include "sim/exchange_counts.h"

#include <gtest/gtest.h>

#include "sim/kelm_module.h"
#include "tests/sim/frames.h"
#include "tests/support/example_frames.h"

namespace sim {
namespace {

using testing::Bytes;
using testing::Line8N2;

using test_support::kReadInputsRequest;

// Every exchange a module makes of `frames`, each heard whole at `baud`.
std::vector<Exchange> Serve(KelmModule& m, const std::vector<Bytes>& frames,
                            uint32_t baud = 19200) {
  std::vector<Exchange> all;
  for (const Bytes& frame : frames) {
    for (auto& ex : m.Receive(frame, Line8N2(baud))) all.push_back(std::move(ex));
    // Silence marks the end of a frame, so anything the module still holds comes out now and does
    // not run into the next frame.
    for (auto& ex : m.Silence()) all.push_back(std::move(ex));
  }
  return all;
}

KelmModule WithSequence(std::vector<Fault> sequence) {
  ModuleSetup setup;
  // No shares are given, so the sequence alone decides each fault.
  setup.faults = FaultPlan(1, {}, std::move(sequence));
  return KelmModule(std::move(setup));
}

TEST(ExchangeCountsTest, CountsRepliesByTheFaultTheyCarried) {
  KelmModule m = WithSequence({Fault::Ok, Fault::Drop, Fault::Late, Fault::BadCrc,
                               Fault::WrongAddress, Fault::Stray, Fault::Exception, Fault::Ok});
  const std::vector<Bytes> frames(8, kReadInputsRequest);
  const ExchangeCounts counts = CountExchanges(Serve(m, frames));
  EXPECT_EQ(counts.heard, 8u);
  EXPECT_EQ(counts.unanswered, 0u);
  // Ok stands first and last in the sequence, hence two.
  EXPECT_EQ(counts.Replies(Fault::Ok), 2u);
  for (Fault f : {Fault::Drop, Fault::Late, Fault::BadCrc, Fault::WrongAddress, Fault::Stray,
                  Fault::Exception}) {
    EXPECT_EQ(counts.Replies(f), 1u) << FaultName(f);
  }
  EXPECT_EQ(counts.Sent(), 7u) << "all but the dropped one";
  EXPECT_EQ(Describe(counts),
            "heard 8; sent 7: ok 2, late 1, badcrc 1, wrongaddr 1, stray 1, exception 1; "
            "dropped 1; unanswered 0");
}

TEST(ExchangeCountsTest, FramesTheModuleDoesNotAnswerAreUnansweredNotDropped) {
  KelmModule m = WithSequence({Fault::Drop});
  const Bytes otherAddress{0x02, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xFA};
  // The last byte is C8 where the correct checksum ends in C9.
  const Bytes badChecksum{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC8};
  ExchangeCounts counts = CountExchanges(Serve(m, {otherAddress, badChecksum}));
  counts.Add(Serve(m, {kReadInputsRequest}, 9600).at(0));  // noise at another rate
  EXPECT_EQ(counts.heard, 3u);
  EXPECT_EQ(counts.unanswered, 3u);
  EXPECT_EQ(counts.Sent(), 0u);
  // The planned drop finds no reply to act on, so it must not be counted.
  EXPECT_EQ(counts.Replies(Fault::Drop), 0u);
}

}  // namespace
}  // namespace sim
