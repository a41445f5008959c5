// How the window hands its work to the session: one job at a time, a tick
// that falls due meanwhile folded into one, CLOSE COM dropping what waits,
// and a command that makes the window busy until its result is shown. The
// jobs run when the test says, on the window's thread.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <deque>
#include <ostream>
#include <string>
#include <thread>

#include "form1_fixture.h"
#include "tests/support/recording_pause.h"

namespace window_test {
namespace {

class StepExecutor : public session::Executor {
 public:
  void Post(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void DropPending() override { jobs.clear(); }
  // Runs the oldest job; false when none waits.
  bool RunOne() {
    if (jobs.empty()) return false;
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    job();
    return true;
  }
  std::deque<std::function<void()>> jobs;
};

class JobsTest : public Form1Test {
 protected:
  JobsTest() : Form1Test(Unbuilt{}) {
    module.Attach(*line);
    auto executor = std::make_unique<StepExecutor>();
    jobs = executor.get();
    BuildWith(std::move(executor));
  }
  ~JobsTest() override { form.reset(); }

  void BuildWith(std::unique_ptr<session::Executor> executor) {
    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::FakeBackend>(line);
    parts.resolve = FakeDevice;
    parts.report = [this](QWidget* w, const QString& title, const QString& text) {
      reports.push_back({w, title, text});
    };
    parts.pause = std::make_unique<test_support::RecordingPause>(pause);
    parts.executor = std::move(executor);
    parts.comPorts = FakeComPorts;
    form = std::make_unique<window::Form1>(std::move(parts));
    form->AddObserver(&seen);
  }

  void OpenNow() {
    form->Command1->click();
    ASSERT_EQ(jobs->jobs.size(), 1u);
    EXPECT_TRUE(form->Busy());
    ASSERT_TRUE(jobs->RunOne());
    ASSERT_TRUE(form->PortOpen()) << ReportsText();
  }

  static bool BusyCursorShown() {
    const QCursor* c = QApplication::overrideCursor();
    return c != nullptr && c->shape() == Qt::BusyCursor;
  }

  test_support::PauseLog pause;
  StepExecutor* jobs = nullptr;
};

TEST_F(JobsTest, TicksWhileAPollRunsFoldIntoOne) {
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  Tick();
  ASSERT_EQ(jobs->jobs.size(), 1u);
  for (int i = 0; i < 5; ++i) Tick();  // all fall due while the first poll runs
  EXPECT_EQ(jobs->jobs.size(), 1u);
  EXPECT_EQ(form->ReadAiNext, -1);  // only the first tick passed the guard

  ASSERT_TRUE(jobs->RunOne());  // the poll ends; the one waiting tick polls at once
  EXPECT_EQ(seen.polls.size(), 1u);
  ASSERT_EQ(jobs->jobs.size(), 1u);
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_TRUE(jobs->jobs.empty());  // and no more
  EXPECT_EQ(line->writes, (std::vector<std::vector<uint8_t>>{kReadHolding, kReadInput}));
}

TEST_F(JobsTest, CloseComDropsWhatWaitsAndShowsNoLateResult) {
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  Tick();
  ASSERT_EQ(jobs->jobs.size(), 1u);
  form->Command1->click();  // CLOSE COM before the poll ran
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  ASSERT_EQ(jobs->jobs.size(), 1u);  // the poll is gone, the close waits
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_TRUE(line->writes.empty());
  EXPECT_FALSE(line->open);
  EXPECT_EQ(seen.closed, 1);
  EXPECT_EQ(Lamp(), kGrey);
}

// A result that comes after CLOSE COM is not shown: the lamp and the boxes
// stay as CLOSE COM left them, and the next OPEN COM starts afresh.
TEST_F(JobsTest, APollOvertakenByCloseComIsNotShown) {
  module.Serve(ModuleAt(1, {7, 8, 9, 10}));
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  Tick();
  ASSERT_EQ(jobs->jobs.size(), 1u);
  // The poll runs on another thread, as on the worker; its good result is
  // then queued for the window's thread.
  std::thread worker([this] { jobs->RunOne(); });
  worker.join();
  ASSERT_EQ(line->writes.size(), 1u);
  form->Command1->click();  // CLOSE COM, handled before the result
  QApplication::processEvents();
  EXPECT_EQ(seen.polls.size(), 1u);  // the observers hear of it all the same
  EXPECT_TRUE(seen.LastPollOk());
  EXPECT_EQ(Lamp(), kGrey);
  EXPECT_EQ(Box(4), "0");
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  ASSERT_TRUE(jobs->RunOne());  // the close
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  EXPECT_TRUE(jobs->jobs.empty());
}

TEST_F(JobsTest, ACommandIsBusyUntilItsResultAndTakesNoOtherClick) {
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  form->Command4->click();  // AO SET
  ASSERT_EQ(jobs->jobs.size(), 1u);
  EXPECT_TRUE(form->Busy());
  EXPECT_TRUE(BusyCursorShown());
  EXPECT_TRUE(SettingButtonsEnabled());  // nothing else changes meanwhile
  form->Command2->click();
  form->Command3->click();
  form->Command5->click();
  form->Command4->click();
  form->scan_Click();
  Tick();
  EXPECT_EQ(jobs->jobs.size(), 1u);
  EXPECT_EQ(form->ScanMode, 0);

  ASSERT_TRUE(jobs->RunOne());
  EXPECT_FALSE(form->Busy());
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_TRUE(InReadingMode());
  EXPECT_EQ(Lamp(), kRed);
  // The tick that fell due during AO SET polls now, once.
  ASSERT_EQ(jobs->jobs.size(), 1u);
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_EQ(line->writes.size(), 2u);
  EXPECT_TRUE(pause.factors.empty());
}

// The operator's clicks on the buttons and lists that cannot act now are
// swallowed: no selection moves, nothing is queued. CLOSE COM still acts.
TEST_F(JobsTest, OperatorClicksDuringACommandDoNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  form->Command4->click();  // AO SET, not yet run
  ASSERT_TRUE(form->Busy());
  for (QWidget* w : std::initializer_list<QWidget*>{form->Command2, form->Command3, form->Command5,
                                                    form->scan, form->Combo2}) {
    const QPointF at = QRectF(w->rect()).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(t, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &click);
    }
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form->Command2, &enter);
  EXPECT_TRUE(form->cont->isChecked());
  EXPECT_EQ(form->ScanMode, 0);
  EXPECT_EQ(jobs->jobs.size(), 1u);

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form->Command1, &press);
  QApplication::sendEvent(form->Command1, &release);
  EXPECT_FALSE(form->PortOpen());  // CLOSE COM acted at once
  EXPECT_FALSE(form->Busy());
  ASSERT_EQ(jobs->jobs.size(), 1u);  // the AO SET is gone, the close waits
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_TRUE(line->writes.empty());
}

// The scan's rate shows in the list as each one is tried.
TEST_F(JobsTest, TheBaudListShowsTheRateBeingTried) {
  module.silent = true;
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  std::vector<int> shownDuringPause;
  pause.during = [&] { shownDuringPause.push_back(form->Combo2->currentIndex()); };
  form->Command5->click();
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_EQ(shownDuringPause, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// CLOSE COM while the scan tries 9600: the list goes back to the rate the
// port ran before the scan, which is where the module still is and where the
// next OPEN COM opens.
TEST_F(JobsTest, CloseComDuringAScanPutsTheListBack) {
  module.silent = true;
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  int shownAtClose = -1;
  pause.during = [&] {
    if (form->Combo2->currentIndex() != 4) return;
    shownAtClose = 4;
    form->Command1->click();  // CLOSE COM as the operator's click would come meanwhile
  };
  form->Command5->click();
  ASSERT_TRUE(jobs->RunOne());
  EXPECT_EQ(shownAtClose, 4);
  EXPECT_FALSE(form->PortOpen());
  EXPECT_EQ(form->Combo2->currentText(), "19200");
  ASSERT_TRUE(jobs->RunOne());  // the close
  line->configured.clear();
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  EXPECT_EQ(serial::FormatSettings(line->configured.back()), "19200,N,8,2");
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

// CLOSE COM during AO SET once its frame has gone out: the window does not
// wait for the reply, but says that the module may have taken the values.
TEST_F(JobsTest, CloseComDuringAoSetSaysTheModuleMayHaveTakenTheValues) {
  module.silent = true;
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  for (size_t k = 4; k < 8; ++k) SetBox(k, std::to_string(k - 3).c_str());
  SetBox(7, "&HFFFF");
  line->onWait = [&](serial::FakeLine& l) {
    if (l.writes.empty() || !form->PortOpen()) return;
    form->Command1->click();  // CLOSE COM while the reply is awaited
  };
  form->Command4->click();
  ASSERT_TRUE(jobs->RunOne());
  line->onWait = nullptr;
  ASSERT_EQ(line->writes.size(), 1u);
  EXPECT_FALSE(form->PortOpen());
  ASSERT_EQ(reports.size(), 1u) << ReportsText();
  EXPECT_EQ(reports[0].title, "AO SET");
  EXPECT_EQ(reports[0].text,
            "CLOSE COM ended AO SET after its frame went out: the module may have taken "
            "AO-1..AO-4 = 1 2 3 65535.");

  // CLOSE COM before the frame went out has nothing to say.
  reports.clear();
  ASSERT_TRUE(jobs->RunOne());  // the close
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  form->Command4->click();
  form->Command1->click();
  while (jobs->RunOne()) {
  }
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

// CLOSE COM during ADDR SET's or BPS SET's pause, once the frame has gone
// out: the window does not wait for the rest, but says what the module may
// have taken, since that is where it must be looked for next.
struct ConfigCut {
  const char* name;
  void (*start)(window::Form1& form);
  const char* title;
  const char* said;
};

void PrintTo(const ConfigCut& c, std::ostream* os) {
  *os << c.name;
}

class CloseComDuringConfigTest : public JobsTest,
                                 public ::testing::WithParamInterface<ConfigCut> {};

TEST_P(CloseComDuringConfigTest, SaysWhatTheModuleMayHaveTaken) {
  module.silent = true;
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  pause.during = [&] {
    if (form->PortOpen()) form->Command1->click();
  };
  GetParam().start(*form);
  ASSERT_TRUE(jobs->RunOne());
  pause.during = nullptr;
  ASSERT_EQ(line->writes.size(), 1u);
  EXPECT_FALSE(form->PortOpen());
  ASSERT_EQ(reports.size(), 1u) << ReportsText();
  EXPECT_EQ(reports[0].title, GetParam().title);
  EXPECT_EQ(reports[0].text, GetParam().said);

  // CLOSE COM before the frame went out has nothing to say.
  reports.clear();
  ASSERT_TRUE(jobs->RunOne());  // the close
  ASSERT_NO_FATAL_FAILURE(OpenNow());
  form->cont->click();
  GetParam().start(*form);
  form->Command1->click();
  while (jobs->RunOne()) {
  }
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

INSTANTIATE_TEST_SUITE_P(
    Form1, CloseComDuringConfigTest,
    ::testing::Values(
        ConfigCut{"AddrSet",
                  [](window::Form1& f) {
                    f.ADC[8]->setText("7");
                    f.Command2->click();
                  },
                  "ADDR SET",
                  "CLOSE COM ended ADDR SET after its frame went out: the module may have taken "
                  "address 7."},
        ConfigCut{"BpsSet",
                  [](window::Form1& f) {
                    f.Combo2->setCurrentIndex(4);
                    f.Command3->click();
                  },
                  "BPS SET",
                  "CLOSE COM ended BPS SET after its frame went out: the module may now run at "
                  "9600 baud."}),
    [](const ::testing::TestParamInfo<ConfigCut>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace window_test
