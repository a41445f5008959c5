// The tools on the form: three actions in its context menu with F2, F3 and
// F4, the form's own widgets untouched; the CSV log from "Log to CSV…" with
// the title saying so; a write error stopping the log with a message while
// the results keep reaching the monitor and the trend.
#include "window/line_tools.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "line_records.h"
#include "window/language.h"

namespace {

using line_test::OutcomeKind;
using line_test::Poll;
using line_test::Side;

QString ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class LineToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.setWindowTitle("Tolvane");
    form_.resize(400, 300);
    box_ = new QLineEdit(&form_);
    box_->setGeometry(10, 10, 120, 24);
    button_ = new QPushButton("OPEN COM", &form_);
    button_->setGeometry(10, 50, 120, 30);
    window::LineToolsParts parts;
    parts.choose = [this](QWidget*, const QString&, const QString&) { return chosen_; };
    parts.chooseLog = parts.choose;
    parts.notice = [this](QWidget*, const QString& title, const QString& text) {
      notices_ << title + ": " + text;
    };
    tools_ = window::InstallLineTools(form_, parts);
  }

  // One good poll of each side and a failed one, as the window hands them over.
  void PollRound(int n) {
    for (const auto& p : {Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4}, n),
                          Poll(Side::Holding, OutcomeKind::NoReply, {}, n + 1)}) {
      tools_->FramesCrossed(p.frames);
      tools_->Polled(p);
    }
  }

  QWidget form_;
  QLineEdit* box_ = nullptr;
  QPushButton* button_ = nullptr;
  window::LineTools* tools_ = nullptr;
  QString chosen_;
  QStringList notices_;
};

TEST_F(LineToolsTest, ContextMenuAndShortcutsWithoutTouchingTheLayout) {
  EXPECT_EQ(form_.contextMenuPolicy(), Qt::ActionsContextMenu);
  std::map<QString, QKeySequence> actions;
  for (QAction* a : form_.actions()) actions[a->text()] = a->shortcut();
  EXPECT_EQ(actions["Line monitor…"], QKeySequence(Qt::Key_F2));
  EXPECT_EQ(actions["Trend…"], QKeySequence(Qt::Key_F3));
  EXPECT_EQ(actions["Log to CSV…"], QKeySequence(Qt::Key_F4));
  EXPECT_EQ(box_->geometry(), QRect(10, 10, 120, 24));
  EXPECT_EQ(button_->geometry(), QRect(10, 50, 120, 30));
  EXPECT_EQ(form_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 4)
      << "the box, the button and the two tool windows, which are windows of their own";
  EXPECT_TRUE(tools_->Monitor().isWindow());
  EXPECT_TRUE(tools_->Trend().isWindow());
}

TEST_F(LineToolsTest, F2AndF3OpenTheMonitorAndTheTrend) {
  form_.show();
  QApplication::setActiveWindow(&form_);
  if (!QTest::qWaitForWindowActive(&form_)) GTEST_SKIP() << "the platform activates no window";
  QTest::keyClick(&form_, Qt::Key_F2);
  EXPECT_TRUE(tools_->Monitor().isVisible());
  QTest::keyClick(&form_, Qt::Key_F3);
  EXPECT_TRUE(tools_->Trend().isVisible());
}

TEST_F(LineToolsTest, ResultsReachTheMonitorAndTheTrend) {
  PollRound(0);
  tools_->Monitor().Model().Flush();
  EXPECT_EQ(tools_->Monitor().Model().rowCount(), 4);
  EXPECT_EQ(tools_->Monitor().Stats().Counts().requests, 2u);
  EXPECT_EQ(tools_->Trend().Points(0).size(), 1u);
  session::OpenResult opened;
  opened.portName = "COM1";
  tools_->PortOpened(opened);
  EXPECT_EQ(tools_->Monitor().Stats().Counts().requests, 0u) << "counted since OPEN COM";
  EXPECT_EQ(tools_->Monitor().Model().rowCount(), 4) << "the rows stay";
}

TEST_F(LineToolsTest, LogToCsvAppendsEveryPollAndShowsInTheTitle) {
  QTemporaryDir dir;
  chosen_ = dir.filePath("polls.csv");
  QFile old(chosen_);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("earlier lines\n");
  old.close();

  tools_->logAction->trigger();
  ASSERT_TRUE(tools_->Logging());
  EXPECT_EQ(form_.windowTitle(), "Tolvane — logging to polls.csv");
  PollRound(0);
  const auto good = Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4}, 0);
  const auto lost = Poll(Side::Holding, OutcomeKind::NoReply, {}, 1);
  EXPECT_EQ(ReadFile(chosen_).toStdString(),
            "earlier lines\n" + session::PollLogLine(good) + session::PollLogLine(lost));
  tools_->stopLogAction->trigger();
  EXPECT_FALSE(tools_->Logging());
  EXPECT_EQ(form_.windowTitle(), "Tolvane");
  EXPECT_TRUE(notices_.isEmpty());
}

// The maps from the window's profile: the monitor's values column shows
// units beside the raw values, and a log started with maps has the unit
// columns from its header on.
TEST_F(LineToolsTest, MapsReachTheMonitorAndTheLog) {
  text::ChannelMaps maps;
  maps[0] = text::UnitMap{{0, 4095}, {4, 20}, "mA", 2};
  maps[5] = text::UnitMap{{0, 10000}, {0, 10}, "V", 1};
  tools_->SetMaps(maps);
  QTemporaryDir dir;
  chosen_ = dir.filePath("units.csv");
  ASSERT_TRUE(tools_->StartLog());
  const auto ai = Poll(Side::Input, OutcomeKind::Good, {2048, 2, 3, 4}, 0);
  const auto ao = Poll(Side::Holding, OutcomeKind::Good, {1, 2500, 3, 4}, 1);
  for (const auto& p : {ai, ao}) {
    tools_->FramesCrossed(p.frames);
    tools_->Polled(p);
  }
  tools_->Monitor().Model().Flush();
  window::MonitorModel& model = tools_->Monitor().Model();
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.Text(1, window::MonitorModel::Values), "2048 (12.00 mA) 2 3 4");
  EXPECT_EQ(model.Text(3, window::MonitorModel::Values), "1 2500 (2.5 V) 3 4 0")
      << "the fifth holding register is no channel";
  EXPECT_EQ(model.Text(0, window::MonitorModel::Values), "") << "a request has no values";
  EXPECT_EQ(ReadFile(chosen_).toStdString(), session::PollLogHeader(true) +
                                                 session::PollLogLine(ai, &maps) +
                                                 session::PollLogLine(ao, &maps));
  tools_->SetMaps({});
  EXPECT_EQ(model.Text(1, window::MonitorModel::Values), "2048 2 3 4");
}

TEST_F(LineToolsTest, CancelledOrUnopenableLogLeavesTheTitle) {
  chosen_.clear();
  EXPECT_FALSE(tools_->StartLog());
  EXPECT_TRUE(notices_.isEmpty());
  chosen_ = "/nonexistent-dir/polls.csv";
  EXPECT_FALSE(tools_->StartLog());
  EXPECT_EQ(notices_.size(), 1);
  EXPECT_EQ(form_.windowTitle(), "Tolvane");
}

// A file removed under the log, or a full device: the log stops, says so
// once, the title drops the note, and the results go on being shown.
TEST_F(LineToolsTest, WriteErrorStopsTheLogAndPollingGoesOn) {
  auto dir = std::make_unique<QTemporaryDir>();
  for (const QString& target : {dir->filePath("polls.csv"), QString("/dev/full")}) {
    SCOPED_TRACE(target.toStdString());
    notices_.clear();
    chosen_ = target;
    ASSERT_TRUE(tools_->StartLog());
    PollRound(0);
    if (target != "/dev/full") {
      EXPECT_TRUE(tools_->Logging());
      dir.reset();  // the file and its folder are gone
      PollRound(2);
    }
    EXPECT_FALSE(tools_->Logging());
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].contains("has stopped")) << notices_[0].toStdString();
    EXPECT_TRUE(notices_[0].contains("Polling goes on"));
    EXPECT_EQ(form_.windowTitle(), "Tolvane");
    const uint64_t before = tools_->Monitor().Stats().Counts().requests;
    PollRound(4);
    EXPECT_EQ(tools_->Monitor().Stats().Counts().requests, before + 2);
    EXPECT_EQ(notices_.size(), 1) << "said once";
  }
}

// The same stop in the Chinese window: the log's own reason translated too.
TEST_F(LineToolsTest, ARemovedFileIsSaidInChinese) {
  ASSERT_EQ(window::InstallTranslation(*qApp, "zh_CN"), "zh_CN");
  auto dir = std::make_unique<QTemporaryDir>();
  chosen_ = dir->filePath("polls.csv");
  ASSERT_TRUE(tools_->StartLog());
  PollRound(0);
  dir.reset();
  PollRound(2);
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_TRUE(notices_[0].endsWith(
      QString::fromUtf8("到 polls.csv 的记录已停止：文件已被删除。轮询继续进行。")))
      << notices_[0].toStdString();
}

}  // namespace
