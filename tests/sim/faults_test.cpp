/*
 * Checks what each planned fault does to a simulated module's replies and how a plan picks the
 * fault. Each test builds a module around a FaultPlan, sends it frames through Ask, and compares
 * the exchange with the faultless reply. A plan moves on with the replies, so the order and number
 * of Ask calls decide which fault is seen.
 */
#include "sim/faults.h"

#include <gtest/gtest.h>

#include "sim/kelm_module.h"
#include "tests/sim/frames.h"
#include "tests/support/example_frames.h"

namespace sim {
namespace {

using testing::Bytes;
using testing::ClosedFrame;
using testing::Line8N2;

using test_support::kInputsReply;
using test_support::kReadInputsRequest;

KelmModule WithFaults(FaultPlan plan) {
  ModuleSetup setup;
  // In hex these are 0102, 0304, 0506 and 0708, the register bytes of kInputsReply.
  setup.tables.input = {258, 772, 1286, 1800};
  setup.faults = std::move(plan);
  return KelmModule(std::move(setup));
}

Exchange Ask(KelmModule& m, const Bytes& frame = kReadInputsRequest) {
  auto out = m.Receive(frame, Line8N2(19200));
  EXPECT_EQ(out.size(), 1u);
  // EXPECT does not stop the test, so an empty result needs a stand-by value here instead of a
  // read past the end.
  return out.empty() ? Exchange{} : out[0];
}

bool ChecksumGood(const Bytes& frame) {
  modbus::CrcRegister crc;
  return modbus::FrameChecksumMatches(crc, frame, frame.size());
}

// What each fault must do to the reply to kReadInputsRequest.
void ExpectFault(Fault fault, const Exchange& ex) {
  SCOPED_TRACE(FaultName(fault));
  EXPECT_EQ(ex.fault, fault);
  const Bytes& r = ex.reply;
  switch (fault) {
    case Fault::Ok:
    case Fault::Late:
      // Late changes no byte, so only the recorded fault tells it from Ok.
      EXPECT_EQ(r, kInputsReply);
      break;
    case Fault::Drop:
      EXPECT_TRUE(r.empty());
      break;
    case Fault::BadCrc:
      ASSERT_EQ(r.size(), kInputsReply.size());
      // All but the two checksum bytes must be untouched.
      EXPECT_TRUE(std::equal(r.begin(), r.end() - 2, kInputsReply.begin()));
      EXPECT_FALSE(ChecksumGood(r));
      break;
    case Fault::WrongAddress:
      ASSERT_EQ(r.size(), kInputsReply.size());
      EXPECT_NE(r[0], kInputsReply[0]);
      EXPECT_TRUE(std::equal(r.begin() + 1, r.end() - 2, kInputsReply.begin() + 1));
      // The checksum is made anew for the changed address, so a receiver can reject this reply
      // only by its address.
      EXPECT_TRUE(ChecksumGood(r));
      break;
    case Fault::Stray:
      ASSERT_GT(r.size(), kInputsReply.size());
      // The full reply comes first and the extra bytes follow it.
      EXPECT_TRUE(std::equal(kInputsReply.begin(), kInputsReply.end(), r.begin()));
      break;
    case Fault::Exception:
      EXPECT_EQ(r, ClosedFrame({0x01, 0x84, 0x04}));
      break;
  }
}

const Fault kAll[] = {Fault::Ok,           Fault::Drop,  Fault::Late,     Fault::BadCrc,
                      Fault::WrongAddress, Fault::Stray, Fault::Exception};

TEST(FaultsTest, SequenceAppliesToSuccessiveRepliesAndCycles) {
  std::vector<Fault> sequence(std::begin(kAll), std::end(kAll));
  auto m = WithFaults(FaultPlan(1, {}, sequence));
  // The second round shows that the eighth reply starts the sequence again at its first entry.
  for (int round = 0; round < 2; ++round) {
    for (Fault f : kAll) ExpectFault(f, Ask(m));
  }
}

TEST(FaultsTest, AShareOfOneHitsEveryReply) {
  // Pointers to members let one loop set a different share each time while the others keep their
  // defaults.
  const std::pair<Fault, double FaultShares::*> shares[] = {
      {Fault::Drop, &FaultShares::drop},     {Fault::Late, &FaultShares::late},
      {Fault::BadCrc, &FaultShares::badCrc}, {Fault::WrongAddress, &FaultShares::wrongAddress},
      {Fault::Stray, &FaultShares::stray},   {Fault::Exception, &FaultShares::exception},
  };
  for (const auto& [fault, share] : shares) {
    FaultShares s;
    s.*share = 1.0;
    auto m = WithFaults(FaultPlan(7, s, {}));
    for (int i = 0; i < 5; ++i) ExpectFault(fault, Ask(m));
  }
}

std::vector<bool> DropPattern(uint32_t seed) {
  FaultShares s;
  s.drop = 0.5;
  auto m = WithFaults(FaultPlan(seed, s, {}));
  std::vector<bool> dropped;
  for (int i = 0; i < 40; ++i) dropped.push_back(Ask(m).reply.empty());
  return dropped;
}

TEST(FaultsTest, SharesDrawTheSameFaultsForTheSameSeed) {
  const auto a = DropPattern(42);
  // Each call builds a new module and plan, so equal patterns can come only from the seed.
  EXPECT_EQ(a, DropPattern(42));
  EXPECT_NE(a, DropPattern(43));
  const auto drops = std::count(a.begin(), a.end(), true);
  // A plan that dropped all or none of the 40 replies would pass the equality check as well, so
  // both extremes are ruled out.
  EXPECT_GT(drops, 0);
  EXPECT_LT(drops, 40);
}

TEST(FaultsTest, SequenceDecidesFirstAndSharesFillItsOkEntries) {
  FaultShares s;
  s.badCrc = 1.0;
  auto m = WithFaults(FaultPlan(1, s, {Fault::Drop, Fault::Ok}));
  ExpectFault(Fault::Drop, Ask(m));
  // The Ok entry leaves the reply to the shares, and a badCrc share of 1.0 then always hits.
  ExpectFault(Fault::BadCrc, Ask(m));
}

TEST(FaultsTest, ConfigurationTakesEffectWhenItsEchoIsLost) {
  auto m = WithFaults(FaultPlan(1, {}, {Fault::Drop}));
  // The one-entry sequence repeats, so both echoes are dropped. The second frame still starts with
  // FF, although the module's address is 7 by then.
  EXPECT_TRUE(Ask(m, {0xFF, 0x1F, 0x07, 0x08, 0x02}).reply.empty());
  EXPECT_EQ(m.Address(), 7);
  EXPECT_TRUE(Ask(m, {0xFF, 0x21, 0x05, 0x99, 0xA3}).reply.empty());
  EXPECT_EQ(m.Baud(), 9600u);
}

TEST(FaultsTest, ConfigurationRepliesHaveNoExceptionForm) {
  auto m = WithFaults(FaultPlan(1, {}, {Fault::Exception}));
  const Exchange ex = Ask(m, {0xFF, 0x22, 0xC0, 0x59, 0x00});
  // The planned exception cannot be applied here, so the normal reply goes out.
  EXPECT_EQ(ex.reply, (Bytes{0xFF, 0x22, 0x01, 0x98, 0x90}));
  EXPECT_EQ(ex.fault, Fault::Ok) << "the record says what went out";
}

TEST(FaultsTest, NamesRoundTrip) {
  for (Fault f : kAll) EXPECT_EQ(FaultFromName(FaultName(f)), f);
  EXPECT_FALSE(FaultFromName("bad-crc"));
}

}  // namespace
}  // namespace sim
