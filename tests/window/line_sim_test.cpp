// The line tools fed by a real session polling kelm-sim's module on a pseudo
// terminal, with seeded faults: the monitor counts what the simulator says it
// sent, every exception and bad checksum is a row in its colour, and each
// reply row shows the bytes the simulator put on the line.
#include <gtest/gtest.h>

#include <QBrush>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/posix_backend.h"
#include "session/session.h"
#include "sim/served_module.h"
#include "window/line_tools.h"

namespace {

using session::OutcomeKind;
using sim::Fault;
using window::MonitorModel;
using window::RowTone;

// Drives a session and the line tools against a simulated Modbus module over a pseudo terminal,
// then holds what the tools recorded against the simulator's own list of exchanges. SetUp starts
// the module with its fault list and connects the session and the tools; PollAsTheWindowDoes opens
// the port, makes the polls and flushes the monitor. Both tests call it first and then compare,
// one by totals per fault, the other row by row. The comparison relies on one exchange per poll,
// in the same order.
constexpr int kPolls = 48;

class LineSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(served_.Open().ok());
    sim::ModuleSetup setup;
    setup.tables.input = {100, 200, 300, 400};
    setup.tables.holding = {1, 2, 3, 4, 5};
    // Every fault the session must tell apart, with good replies between.
    setup.faults = sim::FaultPlan(
        7, {},
        {Fault::Ok, Fault::BadCrc, Fault::Ok, Fault::Exception, Fault::Ok, Fault::Drop, Fault::Ok,
         Fault::WrongAddress, Fault::Ok, Fault::Exception, Fault::BadCrc, Fault::Ok});
    sim::ServeStart start{setup, {}};
    start.serve.wireTime = false;
    start.serve.turnaround = std::chrono::milliseconds{1};
    served_.Start(start);

    session::SessionParts parts;
    parts.backend = std::make_unique<serial::PosixBackend>();
    const std::string slave = served_.Path();
    // Port 1 leads to the pseudo terminal; another number gets a path that does not exist. The
    // lambda holds its own copy of the path.
    parts.resolve = [slave](int port) { return port == 1 ? slave : std::string("/nonexistent"); };
    session_ = std::make_unique<session::Session>(std::move(parts));
    window::LineToolsParts tools;
    tools.choose = [](QWidget*, const QString&, const QString&) { return QString(); };
    tools.chooseLog = tools.choose;
    tools.notice = [this](QWidget*, const QString&, const QString& text) { notices_ << text; };
    tools_ = window::InstallLineTools(form_, tools);
  }

  void TearDown() override {
    // The session goes before the module stops. After a failed ASSERT in SetUp this still runs,
    // with session_ perhaps null, which reset() allows.
    session_.reset();
    served_.Stop();
  }

  // Polls as the window does, handing each result to the tools.
  void PollAsTheWindowDoes() {
    // A failed ASSERT leaves this helper but not the test that called it, so the tests check their
    // own counts with ASSERT before indexing.
    const session::OpenResult opened = session_->Open({0, ""}, serial::ModuleLine(19200));
    ASSERT_FALSE(opened.error) << opened.error.Text();
    tools_->PortOpened(opened);
    for (int n = 0; n < kPolls; ++n) {
      const auto r = session_->Poll(n % 2 ? session::Side::Holding : session::Side::Input, 1);
      tools_->FramesCrossed(r.frames);
      tools_->Polled(r);
    }
    // The simulator keeps its list on its own side of the line, so wait until it holds all 48
    // exchanges before a test reads it.
    ASSERT_TRUE(served_.WaitForExchanges(kPolls, std::chrono::seconds(2)));
    tools_->Monitor().Model().Flush();
  }

  QWidget form_;
  sim::ServedModule served_;
  std::unique_ptr<session::Session> session_;
  window::LineTools* tools_ = nullptr;
  QStringList notices_;
};

TEST_F(LineSimTest, CountersMatchWhatTheSimulatorSent) {
  PollAsTheWindowDoes();
  const std::vector<sim::Exchange> sent = served_.Exchanges();
  ASSERT_EQ(sent.size(), static_cast<size_t>(kPolls));
  // operator[] gives 0 for a fault that did not occur, so its counter must then be 0 too.
  std::map<Fault, uint64_t> byFault;
  for (const sim::Exchange& ex : sent) ++byFault[ex.fault];
  const session::LineCounts& c = tools_->Monitor().Stats().Counts();
  EXPECT_EQ(c.requests, sent.size());
  EXPECT_EQ(c.good, byFault[Fault::Ok]);
  EXPECT_EQ(c.badChecksum, byFault[Fault::BadCrc]);
  EXPECT_EQ(c.exceptions, byFault[Fault::Exception]);
  EXPECT_EQ(c.exceptionsByCode.at(4), byFault[Fault::Exception]) << "the simulator's code 04";
  EXPECT_EQ(c.noReply, byFault[Fault::Drop]);
  EXPECT_EQ(c.otherAddress, byFault[Fault::WrongAddress]);
  // Without these two, a plan that sent no such faults would pass above as 0 equal to 0.
  EXPECT_GT(byFault[Fault::Exception], 0u);
  EXPECT_GT(byFault[Fault::BadCrc], 0u);
  EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(LineSimTest, EveryExceptionAndBadChecksumIsARowInColourWithTheBytesSent) {
  PollAsTheWindowDoes();
  const std::vector<sim::Exchange> sent = served_.Exchanges();
  const MonitorModel& model = tools_->Monitor().Model();
  ASSERT_EQ(model.rowCount(), 2 * kPolls) << "a request and a reply (or silence) per poll";
  const std::map<Fault, RowTone> toneOf = {{Fault::Ok, RowTone::Plain},
                                           {Fault::BadCrc, RowTone::BadChecksum},
                                           {Fault::Exception, RowTone::Exception},
                                           {Fault::Drop, RowTone::NoReply},
                                           {Fault::WrongAddress, RowTone::OtherFailure}};
  for (int n = 0; n < kPolls; ++n) {
    SCOPED_TRACE("poll " + std::to_string(n) + ", " + sim::FaultName(sent[n].fault));
    // Poll n fills rows 2n (request) and 2n + 1 (reply or silence): poll 3 is rows 6 and 7.
    const int row = 2 * n + 1;
    EXPECT_EQ(model.Record(row).bytes, sent[n].reply) << "the bytes that crossed";
    EXPECT_EQ(model.Record(row - 1).bytes, sent[n].heard);
    // at() throws for a fault missing from the table, so a new kind of fault needs an entry there.
    const RowTone tone = toneOf.at(sent[n].fault);
    EXPECT_EQ(window::ToneOf(model.Record(row)), tone);
    const QVariant bg = model.data(model.index(row, MonitorModel::Result), Qt::BackgroundRole);
    EXPECT_EQ(bg.isValid(), tone != RowTone::Plain);
    if (bg.isValid()) {
      EXPECT_EQ(bg.value<QBrush>().color(), window::ToneColour(tone));
    }
  }
}

}  // namespace
