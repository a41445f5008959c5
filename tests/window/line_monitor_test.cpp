// The line monitor: its rows come in batches and stay bounded, failures stand
// out in colour, "errors only" keeps just those, and the counters count the
// polls since they were last reset.
#include "window/line_monitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "line_records.h"

namespace {

using line_test::OutcomeKind;
using line_test::Poll;
using line_test::Side;
using window::MonitorModel;
using window::RowTone;

// Builds the frames of consecutive polls, two for each: the request, then its reply. The step n
// sets the sequence numbers, 2n+1 and 2n+2, so a later batch carries on from an earlier one when
// firstStep is the number of polls already made: Frames(4) ends at 8 and Frames(4, 4) starts at 9.
std::vector<session::FrameRecord> Frames(int polls, int firstStep = 0) {
  std::vector<session::FrameRecord> out;
  for (int n = firstStep; n < firstStep + polls; ++n) {
    const auto p = Poll(Side::Input, OutcomeKind::Good, {n, n, n, n}, n);
    out.insert(out.end(), p.frames.begin(), p.frames.end());
  }
  return out;
}

// Reads the colour from the Hex cell as a sample of its row. An invalid QVariant means the row has
// no colour of its own.
QVariant Background(const MonitorModel& m, int row) {
  return m.data(m.index(row, MonitorModel::Hex), Qt::BackgroundRole);
}

TEST(MonitorModel, RowsComeInBatches) {
  MonitorModel model;
  // Three polls are six frames. They stay queued, and the view sees no new row, until Flush()
  // moves them over together.
  model.Add(Frames(3));
  EXPECT_EQ(model.rowCount(), 0) << "nothing drawn per frame";
  EXPECT_EQ(model.Queued(), 6u);
  model.Flush();
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.Queued(), 0u);
}

TEST(MonitorModel, FlushTimerDrawsTheQueueWithoutACall) {
  MonitorModel model(MonitorModel::kDefaultCapacity, 50);
  model.Add(Frames(1));
  // The deadline bounds the wait: if the timer never fires, the loop ends and the row count fails
  // the test instead of hanging it. The steady clock keeps a change of the system time from
  // shortening or stretching it.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (model.rowCount() == 0 && std::chrono::steady_clock::now() < guard)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(model.rowCount(), 2);
}

TEST(MonitorModel, HistoryIsBoundedAndDropsTheOldest) {
  MonitorModel model(10);
  model.Add(Frames(4));  // 8 rows
  model.Flush();
  model.Add(Frames(4, 4));  // 8 more: 6 oldest go
  model.Flush();
  ASSERT_EQ(model.rowCount(), 10);
  // Of 16 frames the first 6 were dropped, which leaves sequences 7 to 16.
  EXPECT_EQ(model.Record(0).sequence, 7u);
  EXPECT_EQ(model.Record(9).sequence, 16u);
  // 30 polls are 60 frames for a capacity of 10. The queue has the same bound as the rows, so a
  // burst between two flushes cannot grow without limit, and it must keep the newest end: the last
  // step is 37, whose reply is 2*37+2 = 76.
  model.Add(Frames(30, 8));  // more than fits even in the queue
  EXPECT_EQ(model.Queued(), 10u);
  model.Flush();
  ASSERT_EQ(model.rowCount(), 10);
  EXPECT_EQ(model.Record(9).sequence, 76u);
}

TEST(MonitorModel, PauseHoldsTheRowsAndResumeShowsWhatCame) {
  MonitorModel model;
  model.Add(Frames(1));
  model.Flush();
  model.SetPaused(true);
  model.Add(Frames(2, 1));
  // Even an explicit flush adds nothing while paused; the four new frames wait.
  model.Flush();
  EXPECT_EQ(model.rowCount(), 2);
  // Resuming shows the held frames by itself, with no further Flush(): 2 rows and 4 more make 6.
  model.SetPaused(false);
  EXPECT_EQ(model.rowCount(), 6);
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

// One kind of outcome and the tone its reply row must get.
struct ToneCase {
  OutcomeKind kind;
  RowTone tone;
};

TEST(MonitorModel, FailedRepliesStandOutInTheirColour) {
  const std::vector<ToneCase> cases = {
      {OutcomeKind::Good, RowTone::Plain},
      {OutcomeKind::Exception, RowTone::Exception},
      {OutcomeKind::BadChecksum, RowTone::BadChecksum},
      {OutcomeKind::NoReply, RowTone::NoReply},
      {OutcomeKind::ShortReply, RowTone::OtherFailure},
      {OutcomeKind::OtherAddress, RowTone::OtherFailure},
      {OutcomeKind::EchoOfRequest, RowTone::Echo},
  };
  MonitorModel model;
  // Each case adds two rows, so case i has its request at row 2i and its reply at 2i+1. The checks
  // below rely on that layout.
  for (const ToneCase& c : cases) model.Add(Poll(Side::Holding, c.kind, {1, 2, 3, 4}).frames);
  model.Flush();
  ASSERT_EQ(model.rowCount(), static_cast<int>(2 * cases.size()));
  std::set<QRgb> colours;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int request = static_cast<int>(2 * i);
    SCOPED_TRACE(session::OutcomeName(cases[i].kind));
    // The outcome of the poll belongs to the reply row; a request that was sent stays uncoloured
    // even when its reply failed.
    EXPECT_FALSE(Background(model, request).isValid()) << "the request went out fine";
    EXPECT_EQ(window::ToneOf(model.Record(request + 1)), cases[i].tone);
    const QVariant bg = Background(model, request + 1);
    if (cases[i].tone == RowTone::Plain) {
      EXPECT_FALSE(bg.isValid());
    } else {
      ASSERT_TRUE(bg.isValid());
      EXPECT_EQ(bg.value<QBrush>().color(), window::ToneColour(cases[i].tone));
      colours.insert(bg.value<QBrush>().color().rgb());
    }
  }
  // Six of the seven cases are coloured, but the short reply and the other address share
  // OtherFailure, so the set holds 5. Two tones given the same colour would make it smaller.
  EXPECT_EQ(colours.size(), 5u) << "exception, bad checksum, no reply, echo and the rest differ";
}

// ToneOf() looks at more than the outcome: dropped stray bytes mark a frame whose outcome is good,
// and a port error marks a request that could not be sent.
TEST(MonitorModel, StrayBytesOrASendThatFailedMarkTheRequest) {
  session::FrameRecord stray = Poll(Side::Input, OutcomeKind::Good).frames[0];
  stray.strayDropped = 3;
  session::FrameRecord lost = stray;
  // Cleared so that the port error alone has to give the tone.
  lost.strayDropped = 0;
  lost.outcome.kind = OutcomeKind::PortError;
  EXPECT_EQ(window::ToneOf(stray), RowTone::OtherFailure);
  EXPECT_EQ(window::ToneOf(lost), RowTone::OtherFailure);

  // An address query's answer with stray bytes after it: good, and marked.
  session::FrameRecord answer = Poll(Side::Input, OutcomeKind::Good).frames[1];
  answer.strayDropped = 2;
  EXPECT_EQ(window::ToneOf(answer), RowTone::OtherFailure);
  MonitorModel model;
  // The same count is worded by direction: on a request the stray bytes came before it, on a reply
  // after the answer.
  model.Add({stray, answer});
  model.Flush();
  EXPECT_EQ(model.Text(0, MonitorModel::Result), "sent; 3 stray bytes dropped before it");
  EXPECT_TRUE(model.Text(1, MonitorModel::Result).endsWith("; 2 stray bytes after the answer"))
      << model.Text(1, MonitorModel::Result).toStdString();
}

TEST(MonitorModel, CellsShowTheRecordsOwnDecodingAndBytes) {
  MonitorModel model;
  const auto bad = Poll(Side::Input, OutcomeKind::BadChecksum, {258, 772, 1286, 1800});
  const auto silent = Poll(Side::Input, OutcomeKind::NoReply);
  // Rows 0 and 1 are the spoilt exchange, rows 2 and 3 the silent one.
  model.Add(bad.frames);
  model.Add(silent.frames);
  model.Flush();
  // The expected cells come from decoding the same record, so the table and the decoder must
  // agree. A bad checksum does not stop the decoding: address, function and values are still shown
  // beside the failure.
  const session::DecodedFrame d = session::Decode(bad.frames[1]);
  EXPECT_EQ(model.Text(1, MonitorModel::Hex).toStdString(), session::HexBytes(bad.frames[1].bytes))
      << "the spoilt checksum as it came, not recomputed";
  EXPECT_EQ(model.Text(1, MonitorModel::Address), QString::number(*d.address));
  EXPECT_TRUE(
      model.Text(1, MonitorModel::Function).endsWith(QString::fromStdString(d.functionName)));
  EXPECT_EQ(model.Text(1, MonitorModel::Values), "258 772 1286 1800");
  EXPECT_EQ(model.Text(1, MonitorModel::Result).toStdString(),
            session::OutcomeText(bad.frames[1].outcome));
  EXPECT_EQ(model.Text(1, MonitorModel::RoundTrip), "4.00 ms");
  EXPECT_EQ(model.Text(0, MonitorModel::Dir), "out");
  EXPECT_EQ(model.Text(0, MonitorModel::Result), "sent");
  // With no reply there are no bytes to show and no time to measure, so Hex says so in words and
  // the round trip stays empty.
  EXPECT_EQ(model.Text(3, MonitorModel::Hex), "(silence)");
  EXPECT_EQ(model.Text(3, MonitorModel::RoundTrip), "");
}

// A reply that waits in a 16 ms adapter shows in its round trip and in the
// gap before the next request; the echo the option dropped is said.
TEST(MonitorModel, RoundTripAndGapShowTheAdaptersLatencyAndTheEchoIsSaid) {
  // Times are set by hand in microseconds and shown in milliseconds with two decimals: 21'480
  // becomes "21.48 ms".
  auto p = Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4});
  p.frames[1].roundTrip = std::chrono::microseconds{21'480};
  p.frames[1].gap = std::chrono::microseconds{21'480};
  p.frames[1].echo = {8, 8, false};
  auto next = Poll(Side::Holding, OutcomeKind::Good, {}, 1);
  // The gap belongs to the later frame, so the pause before the second poll is on its request, row
  // 2.
  next.frames[0].gap = std::chrono::microseconds{16'250};
  MonitorModel model;
  model.Add(p.frames);
  model.Add(next.frames);
  model.Flush();
  EXPECT_EQ(model.Text(1, MonitorModel::RoundTrip), "21.48 ms");
  EXPECT_EQ(model.Text(1, MonitorModel::Gap), "21.48 ms");
  EXPECT_EQ(model.Text(2, MonitorModel::Gap), "16.25 ms");
  EXPECT_EQ(model.Text(0, MonitorModel::Gap), "") << "nothing before the first";
  EXPECT_TRUE(model.Text(1, MonitorModel::Result).endsWith("; 8 echo bytes dropped before it"))
      << model.Text(1, MonitorModel::Result).toStdString();
  // The CSV keeps whole microseconds, at the end of the line, where the cells show milliseconds.
  EXPECT_NE(model.Csv().find(",21480,21480\n"), std::string::npos) << model.Csv();
}

// The port lost and back are rows of their own: "link", no bytes, what
// happened; the loss stands out, the return does not.
TEST(MonitorModel, ThePortLostAndBackAreRowsOfTheirOwn) {
  session::FrameRecord lost;
  lost.direction = session::Direction::Link;
  lost.outcome.kind = OutcomeKind::PortError;
  lost.outcome.portLost = true;
  lost.note = "COM1 (/dev/ttyUSB0): port lost: Input/output error";
  session::FrameRecord back = lost;
  // Copied from the loss, so the whole outcome is reset first; otherwise portLost would stay set
  // on the row for the return.
  back.outcome = {};
  back.outcome.kind = OutcomeKind::Good;
  back.note = "COM1 back after 3.2 s (opened as /dev/ttyUSB0)";
  MonitorModel model;
  model.Add({lost, back});
  model.Flush();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.Text(0, MonitorModel::Dir), "link");
  // A link row shows its note as the result. The note is translatable, so the English wording is
  // asked for explicitly.
  EXPECT_EQ(model.Text(0, MonitorModel::Result).toStdString(), text::English(lost.note));
  EXPECT_EQ(model.Text(0, MonitorModel::Hex), "");
  EXPECT_EQ(model.Text(0, MonitorModel::RoundTrip), "");
  EXPECT_EQ(model.Text(1, MonitorModel::Result).toStdString(), text::English(back.note));
  EXPECT_EQ(window::ToneOf(lost), RowTone::OtherFailure);
  EXPECT_EQ(window::ToneOf(back), RowTone::Plain);
  EXPECT_NE(model.Csv().find(",link,"), std::string::npos) << model.Csv();
}

TEST(ErrorsOnlyFilter, KeepsOnlyTheRowsInColour) {
  MonitorModel model;
  window::ErrorsOnlyFilter filter(model);
  for (OutcomeKind k : {OutcomeKind::Good, OutcomeKind::Exception, OutcomeKind::Good,
                        OutcomeKind::NoReply, OutcomeKind::BadChecksum})
    model.Add(Poll(Side::Input, k).frames);
  model.Flush();
  // Five polls give ten rows, and the filter passes them all until it is switched on.
  EXPECT_EQ(filter.rowCount(), 10);
  filter.SetErrorsOnly(true);
  ASSERT_EQ(filter.rowCount(), 3);
  const std::vector<OutcomeKind> shown = {OutcomeKind::Exception, OutcomeKind::NoReply,
                                          OutcomeKind::BadChecksum};
  // Row numbers in the filter are not the model's: the three shown here are the replies at rows 3,
  // 7 and 9, so each must be mapped back before Record() is asked.
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(model.Record(filter.mapToSource(filter.index(r, 0)).row()).outcome.kind, shown[r]);
  // Two rows arrive, but only the reply is coloured, so the filter grows by one.
  model.Add(Poll(Side::Input, OutcomeKind::Exception).frames);
  model.Flush();
  EXPECT_EQ(filter.rowCount(), 4) << "new rows pass the filter as they come";
}

// A monitor whose file picker and notices are replaced by lambdas. They use chosen_ and notices_,
// which are declared after monitor_, so neither may be called while the monitor is being
// constructed or destroyed.
class LineMonitorTest : public ::testing::Test {
 protected:
  window::LineMonitor monitor_{[this](QWidget*, const QString&, const QString&) { return chosen_; },
                               [this](QWidget*, const QString& title, const QString& text) {
                                 notices_ << title + ": " + text;
                               }};
  QString chosen_;
  QStringList notices_;
};

TEST_F(LineMonitorTest, CountersCountThePollsUntilReset) {
  // Three of the six polls fail, which gives the 50.0 % loss. They share step 3, so the round
  // trips are equal and the median and p95 coincide at 4.30 ms.
  for (OutcomeKind k : {OutcomeKind::Good, OutcomeKind::Good, OutcomeKind::Good,
                        OutcomeKind::NoReply, OutcomeKind::Exception, OutcomeKind::BadChecksum})
    monitor_.Count(Poll(Side::Input, k, {}, 3));
  const session::LineCounts& c = monitor_.Stats().Counts();
  EXPECT_EQ(c.requests, 6u);
  EXPECT_EQ(c.good, 3u);
  const QString shown = monitor_.CountersShown();
  for (const char* part :
       {"polls 6", "good 3", "no reply 1", "bad checksum 1", "exceptions 1 (04×1)", "loss 50.0 %",
        "round trip median 4.30 ms, p95 4.30 ms"})
    EXPECT_TRUE(shown.contains(part)) << part << " in " << shown.toStdString();
  monitor_.ResetCounters();
  EXPECT_EQ(monitor_.Stats().Counts().requests, 0u);
  EXPECT_TRUE(monitor_.CountersShown().startsWith("polls 0 · good 0"));
  // With no reply timed there is no median to give, so a dash stands in its place.
  EXPECT_TRUE(monitor_.CountersShown().contains("round trip -"));
}

// Echoes of the request (the option off) are failures of their own; echoes
// the option dropped are no failure and are counted apart.
TEST_F(LineMonitorTest, TheCountersShowEchoesApart) {
  monitor_.Count(Poll(Side::Input, OutcomeKind::EchoOfRequest));
  EXPECT_FALSE(monitor_.CountersShown().contains("echoes dropped")) << "none yet";
  for (int n = 0; n < 2; ++n) {
    auto p = Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4}, n);
    // The poll stays good: the echo was removed before the reply was judged, so it adds to the
    // dropped count and not to the failures.
    p.frames[1].echo = {8, 8, false};
    monitor_.Count(p);
  }
  const QString shown = monitor_.CountersShown();
  for (const char* part : {"polls 3", "good 2", "echo of the request 1", "bad checksum 0",
                           "echoes dropped 2, missing 0"})
    EXPECT_TRUE(shown.contains(part)) << part << " in " << shown.toStdString();
}

TEST_F(LineMonitorTest, CopyPutsTheShownRowsOnTheClipboard) {
  monitor_.Take(Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4}).frames);
  monitor_.Take(Poll(Side::Input, OutcomeKind::Exception).frames);
  monitor_.Model().Flush();
  monitor_.SetErrorsOnly(true);
  monitor_.CopyRows();
  const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << "only the exception row is shown";
  // Cells are separated by tabs, and empty ones must keep their place, so this split does not skip
  // empty parts.
  EXPECT_EQ(lines[0].split('\t').size(), MonitorModel::kColumns);
  // Row 3 is the model's own number for the exception reply, although it is the only row copied.
  EXPECT_TRUE(lines[0].contains(monitor_.Model().Text(3, MonitorModel::Hex)));
}

TEST_F(LineMonitorTest, SaveWritesEveryRowAsCsv) {
  QTemporaryDir dir;
  chosen_ = dir.filePath("rows.csv");
  monitor_.Take(Poll(Side::Holding, OutcomeKind::Good, {1, 2, 3, 4}).frames);
  monitor_.Take(Poll(Side::Holding, OutcomeKind::NoReply).frames);
  monitor_.Model().Flush();
  ASSERT_TRUE(monitor_.SaveCsv());
  QFile file(chosen_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_EQ(text.toStdString(), monitor_.Model().Csv());
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  // A header and two frames for each of the two polls.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[1].startsWith("2026-12-22T06:40:00.000Z,out,1,3,"));
  // A request that went out is "sent", as kelmctl's trace has it; its reply has the outcome.
  EXPECT_TRUE(lines[1].contains(",sent,sent,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(",good,good reply")) << lines[2].toStdString();
  // Silence still gets its line, with the columns that decoding would fill left empty, so the
  // columns after them stay aligned.
  EXPECT_TRUE(lines[4].contains(",in,,,,,,,,,no_reply,")) << lines[4].toStdString();
  // An empty path is what a cancelled picker returns: nothing is saved and, unlike a failure,
  // nothing is reported.
  chosen_.clear();
  EXPECT_FALSE(monitor_.SaveCsv()) << "cancelled";
  EXPECT_TRUE(notices_.empty());
}

// A failed save says the system's reason, as the CSV log does.
TEST_F(LineMonitorTest, AFailedSaveSaysWhy) {
  monitor_.Take(Poll(Side::Holding, OutcomeKind::Good, {1, 2, 3, 4}).frames);
  monitor_.Model().Flush();
  // The two paths fail at different stages. /dev/full opens normally and refuses the data, which
  // buffered output may learn only at the flush; the other cannot be opened at all.
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/full", "No space left on device"},
      {"/nonexistent-dir/rows.csv", "No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    // Both cases share one monitor, so the first notice must go before the second is counted.
    notices_.clear();
    chosen_ = path;
    EXPECT_FALSE(monitor_.SaveCsv());
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].endsWith(QString(": ") + reason)) << notices_[0].toStdString();
  }
}

}  // namespace
