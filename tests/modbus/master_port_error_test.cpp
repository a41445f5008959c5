// Failures of the port during an exchange end it at once with the serial
// layer's own words, and keep failing until the port is opened again.
#include <functional>

#include "master_fixture.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

using test_support::kInputsReply;

bool Mentions(const Result& r, const std::string& words) {
  return r.osMessage.find(words) != std::string::npos;
}

TEST_F(MasterTest, DeviceLostWhileWaitingFailsAtOnceAndAgainNextTime) {
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) { l.lost = true; };

  const Result first = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_EQ(first.status, Status::PortError);
  EXPECT_TRUE(Mentions(first, "device lost")) << first.Text();
  EXPECT_TRUE(Mentions(first, "the fake line was cut")) << first.Text();
  EXPECT_TRUE(Mentions(first, "COM1")) << first.Text();
  EXPECT_EQ(m.WaitCount, 0) << "no polling on a lost device";

  const Result second = master.WriteMultipleRegisters(1, 0, 4, 0);
  EXPECT_EQ(second.status, Status::PortError);
  EXPECT_TRUE(Mentions(second, "device lost")) << second.Text();
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_FALSE(master.CommOk.has_value());
}

// The reply had begun to come in when the device went: the exchange still
// ends at a real moment, not at the clock's epoch (the poll's time in JSON,
// CSV and the trace was the machine's boot time).
TEST_F(MasterTest, DeviceLostWhileTheReplyCameEndsAtARealTime) {
  line->ScriptReply(kInputsReply, std::chrono::milliseconds(3), std::chrono::microseconds(573));
  line->clock.After(std::chrono::milliseconds(5), [this] { line->lost = true; });

  const Result r = master.ReadInputRegisters(1, 0, 4, 0);

  EXPECT_EQ(r.status, Status::PortError) << r.Text();
  ASSERT_TRUE(r.sent);
  EXPECT_NE(r.repliedAt, Result::Clock::time_point{});
  // Found when the wait next comes back: before the reply would have been in.
  EXPECT_GE(r.repliedAt - r.sentAt, std::chrono::milliseconds(5));
  EXPECT_LT(r.repliedAt - r.sentAt,
            std::chrono::milliseconds(3) + 12 * std::chrono::microseconds(573));
}

TEST_F(MasterTest, ReopenedPortWorksAgainAfterALoss) {
  line->lost = true;
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::PortError);
  line->lost = false;
  link.CloseModbus();
  ASSERT_FALSE(link.OpenModbus(serial::ModuleLine(19200), 0));
  line->ScriptReply(kInputsReply);
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_TRUE(r.ok()) << r.Text();
}

TEST_F(MasterTest, RefusedSendFailsWithTheReason) {
  struct Case {
    const char* what;
    std::function<void()> breakPort;
    const char* words;
  } const cases[] = {
      {"device gone before the send", [&] { line->lost = true; }, "the fake line was cut"},
      {"port closed", [&] { link.CloseModbus(); }, "port not open"},
  };
  for (const Case& c : cases) {
    c.breakPort();
    const Result r = master.ReadHoldingRegisters(1, 0, 5, 0);
    EXPECT_EQ(r.status, Status::PortError) << c.what;
    EXPECT_TRUE(Mentions(r, c.words)) << c.what << ": " << r.Text();
    EXPECT_TRUE(line->writes.empty()) << c.what;
  }
}

}  // namespace
}  // namespace modbus::testing_support
