// The simulator on a pseudo terminal, with this test playing the tool on the
// slave side through the project's POSIX backend.
#include "sim/serve_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial/posix_backend.h"
#include "sim/served_module.h"
#include "tests/sim/frames.h"
#include "tests/support/example_frames.h"
#include "tests/support/hang_guard.h"

namespace sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::Bytes;
using testing::Line8N2;

::testing::AssertionResult Ok(const serial::Error& e) {
  if (e.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << e.Text();
}

using test_support::kHangGuard;
using test_support::kInputsReply;
using test_support::kReadInputsRequest;

const Bytes kReadHolding{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
const Bytes kHoldingReply{0x01, 0x03, 0x0A, 0x00, 0x0B, 0x00, 0x16, 0x00,
                          0x21, 0x00, 0x2C, 0x00, 0x37, 0x1C, 0x5F};

class ServeLoopTest : public ::testing::Test {
 protected:
  void Start(ModuleSetup setup = ExampleSetup(), ServeOptions options = {}) {
    ASSERT_TRUE(Ok(served_.Open()));
    served_.Start({std::move(setup), std::move(options)});
    ASSERT_TRUE(Ok(tool_.Open(served_.Path())));
    Configure(Line8N2(19200));
  }

  void TearDown() override { served_.Stop(); }

  static ModuleSetup ExampleSetup() {
    ModuleSetup setup;
    setup.tables.input = {258, 772, 1286, 1800};
    setup.tables.holding = {11, 22, 33, 44, 55};
    return setup;
  }

  void Configure(const serial::LineSettings& line) { ASSERT_TRUE(Ok(tool_.Configure(line))); }

  // Reads until `count` bytes have come, or the hang guard has passed.
  Bytes ReadBytes(size_t count) {
    Bytes got;
    const auto giveUp = steady_clock::now() + kHangGuard;
    while (got.size() < count && steady_clock::now() < giveUp) {
      tool_.WaitReadable(giveUp, nullptr);
      uint8_t chunk[64];
      size_t n = 0;
      EXPECT_TRUE(Ok(tool_.Read(std::span(chunk, sizeof chunk), n)));
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  Bytes Transact(const Bytes& request, size_t replyLength) {
    EXPECT_TRUE(Ok(tool_.Write(request)));
    return ReadBytes(replyLength);
  }

  // Waits until the module has dealt with `count` frames in all.
  Exchange WaitForExchange(size_t count) {
    EXPECT_TRUE(served_.WaitForExchanges(count, kHangGuard));
    const std::vector<Exchange> all = served_.Exchanges();
    return all.size() >= count ? all[count - 1] : Exchange{};
  }

  ServedModule served_;
  serial::PosixBackend tool_;
};

// --echo plays an adapter that hears its own transmitter: every byte sent
// comes back first, then the module's reply; a frame the module does not
// answer (another address) comes back all the same.
TEST_F(ServeLoopTest, EchoHandsBackWhatIsSentBeforeTheReply) {
  ServeOptions options;
  options.echo = true;
  Start(ExampleSetup(), options);
  Bytes expected = kReadInputsRequest;
  expected.insert(expected.end(), kInputsReply.begin(), kInputsReply.end());
  EXPECT_EQ(Transact(kReadInputsRequest, expected.size()), expected);
  Bytes otherAddress = kReadHolding;
  otherAddress[0] = 0x09;
  EXPECT_EQ(Transact(otherAddress, otherAddress.size()), otherAddress);
  EXPECT_TRUE(WaitForExchange(2).reply.empty()) << "no module at address 9";
  // Nothing else came in between: the next bytes are the next frame's.
  EXPECT_EQ(Transact(kReadInputsRequest, expected.size()), expected);
}

TEST_F(ServeLoopTest, ExampleFramesGetTheExampleReplies) {
  Start();
  EXPECT_EQ(Transact(kReadInputsRequest, 13), kInputsReply);
  EXPECT_EQ(Transact(kReadHolding, 15), kHoldingReply);
  EXPECT_EQ(Transact({0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10,
                      0x00, 0xFF, 0xB8, 0xA9},
                     8),
            (Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0xC1, 0xCA}));
  EXPECT_EQ(Transact(kReadHolding, 15), (Bytes{0x01, 0x03, 0x0A, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10,
                                               0x00, 0xFF, 0x00, 0x37, 0x20, 0x9D}));
  EXPECT_EQ(Transact({0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x05, 0x03, 0xA6, 0x69}, 8),
            (Bytes{0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0xD5, 0xCC}));
  EXPECT_EQ(Transact({0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xF8, 0x0D}, 7),
            (Bytes{0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9}));
}

class WrongLineTest : public ServeLoopTest,
                      public ::testing::WithParamInterface<serial::LineSettings> {};

TEST_P(WrongLineTest, ModuleKeepsSilentUntilTheLineMatchesIt) {
  Start();
  Configure(GetParam());
  ASSERT_TRUE(Ok(tool_.Write(kReadHolding)));
  const Exchange heard = WaitForExchange(1);
  EXPECT_EQ(heard.heard, kReadHolding);
  EXPECT_TRUE(heard.reply.empty());
  // Replies keep the order of the requests: had the first one been answered,
  // its reply would come before this one.
  Configure(Line8N2(19200));
  EXPECT_EQ(Transact(kReadInputsRequest, 13), kInputsReply);
}

// A pseudo terminal keeps 8 data bits and no parity whatever is asked, so
// only the rate and the stop bits can be wrong here.
INSTANTIATE_TEST_SUITE_P(Settings, WrongLineTest,
                         ::testing::Values(Line8N2(9600), Line8N2(38400), Line8N2(4800),
                                           serial::LineSettings{19200, serial::Parity::None, 8, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.baud) + "_stop" +
                                  std::to_string(info.param.stopBits);
                         });

TEST_F(ServeLoopTest, SetAddressThenSetBaudTakeEffectInThatOrder) {
  Start();
  const Bytes setAddress{0xFF, 0x1F, 0x07, 0x08, 0x02};
  EXPECT_EQ(Transact(setAddress, 5), setAddress);
  const Bytes setBaud{0xFF, 0x21, 0x05, 0x99, 0xA3};
  EXPECT_EQ(Transact(setBaud, 5), setBaud) << "the echo comes at the old rate";
  WaitForExchange(2);  // the module has moved once its echo has left

  // Still at 19200 the request for the new address finds no one.
  const Bytes readAt7{0x07, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xAF};
  ASSERT_TRUE(Ok(tool_.Write(readAt7)));
  EXPECT_TRUE(WaitForExchange(3).reply.empty());

  Configure(Line8N2(9600));
  const Bytes reply = Transact(readAt7, 15);
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(reply[0], 0x07);
  EXPECT_EQ(Transact({0xFF, 0x22, 0xC0, 0x59, 0x00}, 5), (Bytes{0xFF, 0x22, 0x07, 0x18, 0x92}));
}

TEST_F(ServeLoopTest, RepliesLeaveAtTheLinesRate) {
  ModuleSetup setup = ExampleSetup();
  setup.baud = 4800;
  Start(std::move(setup));
  Configure(Line8N2(4800));
  const auto begin = steady_clock::now();
  EXPECT_EQ(Transact(kReadHolding, 15), kHoldingReply);
  // 15 bytes of 11 bits at 4800 baud: 34.4 ms on the wire.
  EXPECT_GE(steady_clock::now() - begin, milliseconds(34));
}

TEST_F(ServeLoopTest, LateRepliesComeAfterTheExtraDelay) {
  ModuleSetup setup = ExampleSetup();
  setup.faults = FaultPlan(1, {}, {Fault::Late, Fault::Ok});
  ServeOptions options;
  options.turnaround = milliseconds(0);
  options.lateBy = milliseconds(150);
  options.wireTime = false;
  Start(std::move(setup), std::move(options));
  auto begin = steady_clock::now();
  EXPECT_EQ(Transact(kReadHolding, 15), kHoldingReply);
  EXPECT_GE(steady_clock::now() - begin, milliseconds(150));
}

}  // namespace
}  // namespace sim
