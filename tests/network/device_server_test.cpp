// kelm-sim's module behind a serial device server on loopback, polled and
// set up through the link session as the window and kelmctl do: ser2net
// with RFC 2217, which moves the module's line, and socat serving raw TCP,
// whose line stays as the server set it.
#include "device_server.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "serial/line_backend.h"
#include "session/session.h"
#include "sim/served_module.h"
#include "tests/support/hang_guard.h"

namespace test_network {
namespace {

using Kind = DeviceServer::Kind;
using session::OutcomeKind;
using session::Side;

// Register values whose bytes hold 0xFF, so that requests and replies
// carry the byte telnet must double.
const std::array<uint16_t, 4> kInputs = {0x00FF, 0xFF00, 0xFFFF, 7};
constexpr int kPosition9600 = 4;

class ModuleBehindServer : public ::testing::Test {
 protected:
  // The module at `baud` on a pseudo terminal, `kind` in front of it, and a
  // session on a LineBackend. False when the test is skipped (the server's
  // program is missing) or failed to start: the test then ends at once.
  bool StartAll(Kind kind, uint32_t baud = 19200) {
    StartEach(kind, baud);
    return !IsSkipped() && !HasFatalFailure();
  }

  void StartEach(Kind kind, uint32_t baud) {
    ASSERT_TRUE(module_.Open().ok());
    sim::ModuleSetup setup;
    setup.baud = baud;
    for (size_t i = 0; i < kInputs.size(); ++i) setup.tables.input[i] = kInputs[i];
    module_.Start({setup, {}});
    server_ = std::make_unique<DeviceServer>(kind, module_.Path());
    if (const std::string why = server_->Missing(); !why.empty()) GTEST_SKIP() << why;
    const std::string failed = server_->Start();
    ASSERT_TRUE(failed.empty()) << failed;
    session::SessionParts parts;
    parts.backend = serial::MakeLineBackend();
    session_ = std::make_unique<session::Session>(std::move(parts));
  }

  void TearDown() override {
    session_.reset();
    if (server_) server_->Stop();
    module_.Stop();
  }

  void OpenAt(uint32_t baud) {
    const session::OpenResult r = session_->Open({0, server_->Url()}, serial::ModuleLine(baud));
    ASSERT_FALSE(r.error) << r.error.Text();
  }

  void ExpectGoodPoll(Side side) {
    const session::PollResult r = session_->Poll(side, 1);
    EXPECT_EQ(r.outcome.kind, OutcomeKind::Good) << session::OutcomeText(r.outcome);
  }

  serial::LineSettings ModuleLine() const {
    serial::LineSettings s;
    EXPECT_FALSE(module_.ReadSettings(s));
    return s;
  }

  sim::ServedModule module_;
  std::unique_ptr<DeviceServer> server_;
  std::unique_ptr<session::Session> session_;
};

class BothServers : public ModuleBehindServer, public ::testing::WithParamInterface<Kind> {};

TEST_P(BothServers, PollsAndAoSetCarryFfBytesBothWaysIntact) {
  if (!StartAll(GetParam())) return;
  OpenAt(19200);
  const session::PollResult inputs = session_->Poll(Side::Input, 1);
  ASSERT_EQ(inputs.outcome.kind, OutcomeKind::Good) << session::OutcomeText(inputs.outcome);
  EXPECT_EQ(inputs.values, (std::array<int32_t, 4>{0x00FF, 0xFF00, 0xFFFF, 7}));

  const session::WriteResult wrote = session_->WriteOutputs(1, {65535, 255, -256, 1});
  ASSERT_EQ(wrote.outcome.kind, OutcomeKind::Good) << session::OutcomeText(wrote.outcome);
  const session::PollResult holding = session_->Poll(Side::Holding, 1);
  ASSERT_EQ(holding.outcome.kind, OutcomeKind::Good) << session::OutcomeText(holding.outcome);
  EXPECT_EQ(holding.values, (std::array<int32_t, 4>{65535, 255, 65280, 1}));

  // A new connection after the last one is gone, which the server then serves
  // alone: with socat, a child of the old one still going could take a reply.
  session_->Close();
  ASSERT_TRUE(server_->WaitUntilNoConnection(test_support::kHangGuard));
  OpenAt(19200);
  ExpectGoodPoll(Side::Input);
}

TEST_P(BothServers, AServerKilledMidPollIsAPortErrorUntilCloseAndOpen) {
  if (!StartAll(GetParam())) return;
  OpenAt(19200);
  ExpectGoodPoll(Side::Input);
  const uint16_t port = server_->Port();
  server_->Kill();
  const session::PollResult lost = session_->Poll(Side::Holding, 1);
  EXPECT_EQ(lost.outcome.kind, OutcomeKind::PortError) << session::OutcomeText(lost.outcome);
  EXPECT_FALSE(lost.outcome.osMessage.empty());
  const session::PollResult still = session_->Poll(Side::Input, 1);
  EXPECT_EQ(still.outcome.kind, OutcomeKind::PortError) << session::OutcomeText(still.outcome);

  const std::string failed = server_->Start(port);
  ASSERT_TRUE(failed.empty()) << failed;
  session_->Close();
  OpenAt(19200);
  ExpectGoodPoll(Side::Input);
}

INSTANTIATE_TEST_SUITE_P(Servers, BothServers,
                         ::testing::Values(Kind::Ser2netRfc2217, Kind::SocatRawTcp),
                         [](const auto& info) {
                           return info.param == Kind::Ser2netRfc2217 ? "Rfc2217" : "RawTcp";
                         });

TEST_F(ModuleBehindServer, RawTcpRefusesBpsSetAndRtuScanWithNothingSent) {
  if (!StartAll(Kind::SocatRawTcp)) return;
  OpenAt(19200);
  ExpectGoodPoll(Side::Input);
  const size_t heard = module_.Exchanges().size();
  const session::ConfigResult bps = session_->SetBaud(kPosition9600);
  EXPECT_EQ(bps.outcome.kind, session::OutcomeKind::Refused);
  EXPECT_NE(session::OutcomeText(bps.outcome).find("rfc2217://"), std::string::npos)
      << session::OutcomeText(bps.outcome);
  EXPECT_TRUE(bps.frames.empty());
  const session::ScanResult scan = session_->Scan([](int) {});
  EXPECT_EQ(scan.outcome.kind, session::OutcomeKind::Refused);
  EXPECT_TRUE(scan.frames.empty());
  EXPECT_EQ(module_.Exchanges().size(), heard);
  ExpectGoodPoll(Side::Holding);
}

TEST_F(ModuleBehindServer, Rfc2217OpenSetsTheModulesLineItself) {
  if (!StartAll(Kind::Ser2netRfc2217)) return;
  OpenAt(19200);
  EXPECT_EQ(ModuleLine(), (serial::LineSettings{19200, serial::Parity::None, 8, 2}));
  session_->Close();
  ASSERT_TRUE(server_->WaitUntilNoConnection(test_support::kHangGuard));
  OpenAt(14400);
  EXPECT_EQ(ModuleLine().baud, 14400u);
  EXPECT_EQ(ModuleLine().stopBits, 2);
}

TEST_F(ModuleBehindServer, Rfc2217BpsSetMovesModuleAndLine) {
  if (!StartAll(Kind::Ser2netRfc2217)) return;
  OpenAt(19200);
  ExpectGoodPoll(Side::Input);
  const session::ConfigResult moved = session_->SetBaud(kPosition9600);
  ASSERT_TRUE(moved.outcome.ok()) << session::OutcomeText(moved.outcome);
  EXPECT_TRUE(moved.portOpen);
  EXPECT_EQ(ModuleLine().baud, 9600u);
  ExpectGoodPoll(Side::Input);  // the module answers only at its own rate
  const std::vector<sim::Exchange> heard = module_.Exchanges();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().rate, 9600u);
}

// At the last of the six rates, so that the scan moves the server's line
// through every rate; stopping early at the first answer is the session's
// own (session_config_test.cpp).
TEST_F(ModuleBehindServer, Rfc2217ScanFindsTheModuleAtTheLastRate) {
  const int last = static_cast<int>(session::kRateTexts.size()) - 1;
  if (!StartAll(Kind::Ser2netRfc2217, std::stoul(session::kRateTexts[last]))) return;
  OpenAt(19200);
  std::vector<int> tried;
  const session::ScanResult scan = session_->Scan([&](int position) { tried.push_back(position); });
  ASSERT_TRUE(scan.outcome.ok()) << session::OutcomeText(scan.outcome);
  ASSERT_TRUE(scan.found.has_value());
  EXPECT_EQ(*scan.found, last);
  EXPECT_EQ(scan.address, 1);
  EXPECT_EQ(tried, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ModuleLine().baud, std::stoul(session::kRateTexts[last]));
}

}  // namespace
}  // namespace test_network
