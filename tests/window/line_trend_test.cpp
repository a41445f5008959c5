// The trend: each good poll adds a point to its side's four channels, the
// points per channel are bounded, the time shown follows the newest poll
// over 10 minutes until panned or zoomed, and the cursor reads out values.
#include "window/trend.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <deque>

#include "line_records.h"
#include "text/unit_map.h"

namespace {

using line_test::OutcomeKind;
using line_test::Poll;
using line_test::Side;
using window::TrendWindow;

// Feeds hand-built polls to a trend window and checks what it stores, draws and reads out. The
// fixture makes the window with callbacks that return chosen_ and collect notices_, and PollSteps
// adds good polls of both sides in turn, then flushes. Since a poll's time and values follow from
// its step number, tests can name the expected edge, point or readout by step, with StepMs giving
// the time. Mouse, wheel and key events go to the chart widget itself, and two tests call the free
// functions TimeAxisFormat and Thinned directly.
qint64 StepMs(int n) {
  using namespace std::chrono;
  // Poll gives a good reply 4.0 to 4.6 ms, which is 4 in whole milliseconds at whatever step; step
  // 2 lands 504 ms after kStart.
  return duration_cast<milliseconds>(line_test::kStart.time_since_epoch()).count() + 250 * n +
         4;  // the reply's round trip
}

class TrendTest : public ::testing::Test {
 protected:
  explicit TrendTest(size_t points = TrendWindow::kPointsPerChannel)
      : trend_([this](QWidget*, const QString&, const QString&) { return chosen_; },
               [this](QWidget*, const QString&, const QString& text) { notices_ << text; }, nullptr,
               points) {}

  // Polls AI and AO in turn, as the window does: step n reads AI when even.
  void PollSteps(int from, int to) {
    for (int n = from; n < to; ++n) {
      const Side side = n % 2 == 0 ? Side::Input : Side::Holding;
      // Step 2 gives 2, 20, 102 and 4093, so a value tells both its channel and the step it came
      // from.
      trend_.Add(Poll(side, OutcomeKind::Good, {n, 10 * n, 100 + n, 4095 - n}, n));
    }
    trend_.Flush();
  }

  // Declared before trend_, so that they are destroyed after the window whose callbacks use them.
  QString chosen_;
  QStringList notices_;
  TrendWindow trend_;
};

TEST_F(TrendTest, GoodPollsFeedTheirSidesChannels) {
  trend_.Add(Poll(Side::Input, OutcomeKind::Good, {11, 22, 33, 44}));
  trend_.Add(Poll(Side::Holding, OutcomeKind::NoReply, {}, 1));
  trend_.Add(Poll(Side::Holding, OutcomeKind::Exception, {}, 2));
  const int expected[TrendWindow::kChannels] = {11, 22, 33, 44};
  for (int c = 0; c < 4; ++c) {
    ASSERT_EQ(trend_.Points(c).size(), 1u) << TrendWindow::ChannelName(c).toStdString();
    EXPECT_EQ(trend_.Points(c)[0], QPointF(StepMs(0), expected[c]));
  }
  for (int c = 4; c < 8; ++c) EXPECT_TRUE(trend_.Points(c).empty()) << "failed polls add nothing";
  trend_.Flush();
  EXPECT_TRUE(trend_.Drawn(0).isEmpty()) << "a hidden chart is not drawn";
  trend_.show();
  ASSERT_EQ(trend_.Drawn(0).size(), 1) << "shown, it draws what came";
  EXPECT_EQ(trend_.Drawn(0).at(0), QPointF(StepMs(0), 11));
  EXPECT_EQ(TrendWindow::ChannelName(0), "AI-1");
  EXPECT_EQ(TrendWindow::ChannelName(7), "AO-4");
}

TEST_F(TrendTest, FollowsTheLastTenMinutesUntilPannedOrZoomed) {
  PollSteps(0, 8);
  const auto [from, to] = trend_.Shown();
  EXPECT_TRUE(trend_.Following());
  // The newest poll of either side sets the right edge; here it is step 7, an output poll.
  EXPECT_EQ(to, StepMs(7));
  EXPECT_EQ(to - from, 10 * 60 * 1000);

  // The argument is a share of the span, negative for earlier: half of 10 minutes is 5.
  trend_.Pan(-0.5);
  EXPECT_FALSE(trend_.Following());
  EXPECT_EQ(trend_.Shown().second, StepMs(7) - 5 * 60 * 1000);
  PollSteps(8, 10);
  EXPECT_EQ(trend_.Shown().second, StepMs(7) - 5 * 60 * 1000) << "new polls leave a pan alone";

  trend_.Zoom(0.5, trend_.Shown().second);
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, 5 * 60 * 1000);
  EXPECT_EQ(trend_.Shown().second, StepMs(7) - 5 * 60 * 1000) << "zoomed about the right edge";

  // Steps 8 and 9 came in during the pan, so the edge now jumps to step 9.
  trend_.ShowLatest();
  EXPECT_TRUE(trend_.Following());
  EXPECT_EQ(trend_.Shown().second, StepMs(9));
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, 5 * 60 * 1000) << "the span stays";
}

// Zooming out stops at the history kept: an hour, whatever the wheel says.
TEST_F(TrendTest, ZoomStopsAtTheHistoryKept) {
  PollSteps(0, 4);
  // 10 minutes doubles to 20 and 40; the third step would give 80 and stops at the limit, where
  // the last two leave it.
  for (int i = 0; i < 5; ++i) trend_.Zoom(2.0, trend_.Shown().second);
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, TrendWindow::kMaxSpanMs);
  EXPECT_EQ(trend_.Shown().second, StepMs(3)) << "still about the right edge";
  trend_.SetSpan(5 * TrendWindow::kMaxSpanMs);
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, TrendWindow::kMaxSpanMs);
  // From an hour, steps of a tenth give 6 minutes, 36 s and 3.6 s; the fourth meets the lower
  // limit.
  for (int i = 0; i < 20; ++i) trend_.Zoom(0.1, trend_.Shown().second);
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, TrendWindow::kMinSpanMs);
}

// The labels the plot's own ticker writes for the time shown never read the
// same, and carry the date when the time shown crosses midnight.
TEST_F(TrendTest, TimeLabelsNeverRepeatAndCarryTheDateAcrossMidnight) {
  // Local time, as the ticker writes its labels in local time, so the date changes where the
  // labels do.
  const qint64 midnight = QDateTime(QDate(2026, 12, 23), QTime(0, 0)).toMSecsSinceEpoch();
  const qint64 noon = QDateTime(QDate(2026, 12, 22), QTime(12, 0)).toMSecsSinceEpoch();
  struct LabelCase {
    const char* what;
    qint64 from, to;
    bool dated;
  };
  const LabelCase cases[] = {
      {"a second", noon, noon + 1000, false},
      {"three seconds", noon + 123, noon + 3123, false},
      {"five seconds", noon, noon + 5000, false},
      {"seven seconds", noon + 500, noon + 7500, false},
      {"a minute", noon, noon + 60'000, false},
      {"ten minutes", noon, noon + 600'000, false},
      {"an hour", noon, noon + 3'600'000, false},
      {"an hour across midnight", midnight - 1'800'000, midnight + 1'800'000, true},
      {"two seconds across midnight", midnight - 1000, midnight + 1000, true},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString format = window::TimeAxisFormat(c.from, c.to, TrendWindow::kTimeTicks);
    QCPAxisTickerDateTime ticker;
    ticker.setTickCount(TrendWindow::kTimeTicks);
    ticker.setDateTimeFormat(format);
    QVector<double> ticks;
    QVector<QString> labels;
    // The plot's axis counts in seconds as a double, while the trend's own times are whole
    // milliseconds.
    ticker.generate(QCPRange(c.from / 1000.0, c.to / 1000.0), QLocale(), 'g', 6, ticks, nullptr,
                    &labels);
    // With fewer than two labels the check for repeats would pass without proving anything.
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size())
        << format.toStdString() << ": " << QStringList(labels.toList()).join(" | ").toStdString();
    EXPECT_EQ(format.contains("yyyy-MM-dd"), c.dated) << format.toStdString();
  }
  // The window gives its ticker the format for the time shown as it changes.
  auto* plot = qobject_cast<QCustomPlot*>(trend_.View());
  ASSERT_NE(plot, nullptr);
  const auto format = [&] {
    return qSharedPointerDynamicCast<QCPAxisTickerDateTime>(plot->xAxis->ticker())
        ->dateTimeFormat();
  };
  PollSteps(0, 4);
  EXPECT_EQ(format(), "HH:mm:ss");
  // A millionth of 10 minutes is 0.6 ms, so the zoom stops at the narrowest span, where labels
  // need milliseconds.
  trend_.Zoom(1e-6, trend_.Shown().second);
  EXPECT_EQ(format(), "HH:mm:ss.zzz");
  const auto [from, to] = trend_.Shown();
  EXPECT_EQ(format(), window::TimeAxisFormat(from, to, TrendWindow::kTimeTicks));
}

TEST_F(TrendTest, WheelZoomsAroundTheCursorAndDragPans) {
  PollSteps(0, 4);
  trend_.resize(800, 500);
  trend_.show();
  QWidget* view = trend_.View();
  const QPointF centre(view->width() / 2.0, view->height() / 2.0);
  const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button,
                         Qt::MouseButtons held) {
    // button is what changed and held is what is down during the event: a move has no button of
    // its own, even in a drag.
    QMouseEvent e(type, at, view->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  };
  // The readout starts with the time under the cursor.
  const auto timeUnderCursor = [&](QPointF at) {
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    return QTime::fromString(trend_.Readout().left(12), "HH:mm:ss.zzz");
  };
  const QTime before = timeUnderCursor(centre);
  // msecsTo returns 0 for an invalid time, so without this check the comparisons below would pass
  // on an unreadable readout.
  ASSERT_TRUE(before.isValid()) << trend_.Readout().toStdString();
  EXPECT_TRUE(trend_.Readout().contains("AI-1 ")) << trend_.Readout().toStdString();

  // An angle delta of 120 is one notch of an ordinary wheel.
  QWheelEvent wheel(centre, view->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  const auto zoomed = trend_.Shown();
  EXPECT_NEAR(zoomed.second - zoomed.first, 8 * 60 * 1000, 2) << "one step in: 80 % of the span";
  EXPECT_FALSE(trend_.Following());
  EXPECT_LE(std::abs(before.msecsTo(timeUnderCursor(centre))), 2)
      << "the time under the cursor stays";

  mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, centre + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
  // The release ends the drag; the move sent by timeUnderCursor below then reads the time without
  // panning.
  mouse(QEvent::MouseButtonRelease, centre + QPointF(100, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_LT(trend_.Shown().second, zoomed.second) << "dragging right shows earlier times";
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, zoomed.second - zoomed.first);
  EXPECT_LE(std::abs(before.msecsTo(timeUnderCursor(centre + QPointF(100, 0)))), 2)
      << "the time dragged follows the cursor";
}

// The span list names the span shown, also one the wheel or the keys made,
// and each of its entries can be chosen again from there.
TEST_F(TrendTest, TheSpanListNamesTheSpanShown) {
  PollSteps(0, 4);
  trend_.show();
  auto* list = trend_.findChild<QComboBox*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentText(), "10 min");
  const auto key = [&](Qt::Key k) { QTest::keyClick(trend_.View(), k); };
  // Plus keeps 80 % of the span: 10 min, 8, then 6.4. With no entry current, the box shows its
  // placeholder text instead.
  key(Qt::Key_Plus);
  EXPECT_EQ(list->currentIndex(), -1) << "no entry is 8 min";
  EXPECT_EQ(list->placeholderText(), "8 min");
  key(Qt::Key_Plus);
  EXPECT_EQ(list->placeholderText(), "6.4 min");
  // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the test emits
  // it itself.
  list->setCurrentIndex(1);
  emit list->activated(1);  // "10 min" chosen again
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, 10 * 60 * 1000);
  // 40 steps of 0.8 would leave about 80 ms of 10 minutes, well past the lower limit of 1 s.
  for (int i = 0; i < 40; ++i) key(Qt::Key_Plus);  // down to the narrowest span
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(list->placeholderText(), "1 s");
  // Minus divides by 0.8: 1 s becomes 1.25 s, written as 1.3.
  key(Qt::Key_Minus);
  EXPECT_EQ(list->placeholderText(), "1.3 s");
  list->setCurrentIndex(0);
  emit list->activated(0);
  EXPECT_EQ(list->currentText(), "1 min");
  EXPECT_EQ(trend_.Shown().second - trend_.Shown().first, 60 * 1000);
}

TEST_F(TrendTest, KeysPanZoomAndFollow) {
  PollSteps(0, 4);
  trend_.resize(800, 500);
  trend_.show();
  const auto key = [&](Qt::Key k) { QTest::keyClick(trend_.View(), k); };
  const qint64 span = 10 * 60 * 1000;
  key(Qt::Key_Left);
  EXPECT_FALSE(trend_.Following());
  EXPECT_EQ(trend_.Shown().second, StepMs(3) - span / 10) << "a tenth of the span earlier";
  key(Qt::Key_Right);
  EXPECT_EQ(trend_.Shown().second, StepMs(3));
  key(Qt::Key_Plus);
  EXPECT_NEAR(trend_.Shown().second - trend_.Shown().first, span * 8 / 10, 2);
  key(Qt::Key_Minus);
  EXPECT_NEAR(trend_.Shown().second - trend_.Shown().first, span, 4);
  // Right has brought the edge back to the newest point, yet following stays off until Home.
  PollSteps(4, 6);
  EXPECT_EQ(trend_.Shown().second, StepMs(3)) << "panned: new polls leave it";
  key(Qt::Key_Home);
  EXPECT_TRUE(trend_.Following());
  EXPECT_EQ(trend_.Shown().second, StepMs(5));
}

TEST_F(TrendTest, ReadoutGivesEachVisibleChannelsValueAtTheCursor) {
  PollSteps(0, 4);  // AI at steps 0 and 2, AO at 1 and 3
  const QString at2 = trend_.ReadoutAt(StepMs(2));
  EXPECT_TRUE(at2.contains("AI-1 2   AI-2 20   AI-3 102   AI-4 4093")) << at2.toStdString();
  EXPECT_TRUE(at2.contains("AO-1 1   AO-2 10")) << "the outputs' last value before";
  trend_.SetChannelVisible(1, false);
  EXPECT_FALSE(trend_.ChannelVisible(1));
  EXPECT_FALSE(trend_.ReadoutAt(StepMs(2)).contains("AI-2"));
  EXPECT_TRUE(trend_.ReadoutAt(StepMs(0) - 1).contains("AI-1 -")) << "nothing before the first";
}

// Each unit has an axis of its own, shared by its channels; the channels
// without a map stay on the raw axis; the readout is in units.
TEST_F(TrendTest, ChannelsWithAMapAreDrawnInTheirUnitsOnAnAxisPerUnit) {
  text::ChannelMaps maps;
  // Raw range, unit range, unit, decimals: 2048 becomes 4 + 16 * 2048 / 4095 = 12.002 and reads
  // 12.00.
  maps[0] = text::UnitMap{{0, 4095}, {4, 20}, "mA", 2};
  // Another scale but the same unit, so it shares channel 0's axis.
  maps[1] = text::UnitMap{{0, 4095}, {0, 20}, "mA", 2};
  maps[4] = text::UnitMap{{0, 10000}, {0, 10}, "V", 3};
  trend_.SetMaps(maps);
  trend_.show();
  trend_.Add(Poll(Side::Input, OutcomeKind::Good, {2048, 4095, 7, 8}, 0));
  trend_.Add(Poll(Side::Holding, OutcomeKind::Good, {2500, 1, 2, 3}, 1));
  trend_.Flush();
  QCPAxis* raw = trend_.ValueAxis(2);
  QCPAxis* mA = trend_.ValueAxis(0);
  QCPAxis* volts = trend_.ValueAxis(4);
  EXPECT_EQ(raw->label(), "register value");
  EXPECT_EQ(mA->label(), "mA");
  EXPECT_EQ(volts->label(), "V");
  EXPECT_EQ(trend_.ValueAxis(1), mA) << "one axis per unit";
  EXPECT_NE(volts, mA);
  EXPECT_EQ(trend_.ValueAxis(5), raw);
  for (QCPAxis* axis : {raw, mA, volts}) EXPECT_TRUE(axis->visible());
  EXPECT_TRUE(mA->range().contains(12.0) && mA->range().contains(20.0)) << mA->range().upper;
  EXPECT_TRUE(volts->range().contains(2.5));
  EXPECT_FALSE(volts->range().contains(2500)) << "drawn in volts, not raw";
  // Units are applied after storage: Points returns the raw 2048 while the axis and the readout
  // show 12.00.
  EXPECT_EQ(trend_.Points(0).back().y(), 2048) << "kept raw";

  // At step 1 the inputs still show step 0's poll, their last one before the cursor.
  const QString readout = trend_.ReadoutAt(StepMs(1));
  EXPECT_TRUE(readout.contains("AI-1 12.00 mA   AI-2 20.00 mA   AI-3 7")) << readout.toStdString();
  EXPECT_TRUE(readout.contains("AO-1 2.500 V   AO-2 1")) << readout.toStdString();

  trend_.SetChannelVisible(4, false);
  EXPECT_FALSE(volts->visible()) << "no visible channel on it";
  trend_.SetMaps({});
  EXPECT_EQ(trend_.ValueAxis(0), raw) << "a profile without maps: raw again";
  EXPECT_FALSE(mA->visible());
}

TEST_F(TrendTest, SavesTheChartAsPng) {
  PollSteps(0, 6);
  QTemporaryDir dir;
  // Given without a suffix; the file is then found under trend.png, so SavePng adds it.
  chosen_ = dir.filePath("trend");
  ASSERT_TRUE(trend_.SavePng());
  const QImage image(dir.filePath("trend.png"));
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), trend_.View()->size());
  chosen_ = "/nonexistent-dir/trend.png";
  EXPECT_FALSE(trend_.SavePng());
  // The successful save before it gave no notice, so the count is 1.
  EXPECT_EQ(notices_.size(), 1);
}

// A bound of 10 points per channel lets a few dozen polls overflow it; the other tests run with
// the window's default.
class SmallTrendTest : public TrendTest {
 protected:
  SmallTrendTest() : TrendTest(10) {}
};

TEST_F(SmallTrendTest, PointsPerChannelAreBounded) {
  PollSteps(0, 30);   // 15 per channel, added in one batch
  PollSteps(30, 40);  // and 5 more in another
  for (int c = 0; c < TrendWindow::kChannels; ++c) ASSERT_EQ(trend_.Points(c).size(), 10u);
  // Channel 0 received the even steps 0 to 38; its last ten are 20 to 38.
  EXPECT_EQ(trend_.Points(0).front().x(), StepMs(20)) << "the oldest went first";
  EXPECT_EQ(trend_.Points(0).back().x(), StepMs(38));
  EXPECT_EQ(trend_.Points(4).back().x(), StepMs(39));
}

TEST(Thinned, KeepsEachStretchsPeaksAndTheEdges) {
  std::deque<QPointF> points;
  // 37 and 101 share no factor, so the values hop through 0 to 100 and repeat after 101 points;
  // -50 and 500 lie outside that range and must be the lowest and highest of their stretches.
  for (int i = 0; i < 1000; ++i) points.emplace_back(i, (i * 37) % 101);  // jagged, 0..100
  points[500].setY(-50);
  points[733].setY(500);
  // Points 101 to 899 lie inside; 100 and 900 are the neighbours just outside, so a line drawn
  // through the result reaches both edges.
  const QList<QPointF> thin = window::Thinned(points, 100.5, 899.5, 20);
  EXPECT_LE(thin.size(), 2 * 20 + 4);
  EXPECT_EQ(thin.front(), points[100]) << "the point before the left edge";
  EXPECT_EQ(thin.back(), points[900]) << "the point after the right edge";
  EXPECT_TRUE(thin.contains(points[500]));
  EXPECT_TRUE(thin.contains(points[733]));
  // Strictly less, so a point that is both lowest and highest of its stretch may not come twice.
  for (int i = 1; i < thin.size(); ++i) EXPECT_LT(thin[i - 1].x(), thin[i].x()) << "in time order";
  const QList<QPointF> all = window::Thinned(points, 100.5, 130.5, 20);
  EXPECT_EQ(all.size(), 32) << "few enough points pass whole, 100 to 131";
}

TEST_F(TrendTest, AnHourOfHistoryDrawsNoMoreThanTheChartCanShow) {
  PollSteps(0, 4 * 3600);  // an hour: 7,200 points per channel
  trend_.resize(900, 500);
  trend_.show();
  trend_.SetSpan(3'600'000);
  // Exactly the bound, so nothing has been dropped yet and step 1000 can still be read.
  ASSERT_EQ(trend_.Points(0).size(), TrendWindow::kPointsPerChannel);
  EXPECT_LT(trend_.Drawn(0).size(), 900) << "two points per few pixels at most";
  EXPECT_GT(trend_.Drawn(0).size(), 100);
  // Channel 0's value equals its step number, so AI-1 1000 shows the exact poll was found even if
  // the drawn curve left it out.
  EXPECT_TRUE(trend_.ReadoutAt(StepMs(1000)).contains("AI-1 1000")) << "read from every point";
}

}  // namespace
