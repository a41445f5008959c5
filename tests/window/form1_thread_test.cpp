// Form1 as the tool runs it: the session on its worker thread, the real
// backend on a pseudo terminal and the real paced pause. Nobody serves the
// line, so every wait runs to its bound: a COM6 poll 2.4 s, RTU SCAN about
// 2.8 s. Meanwhile the window's event loop has to keep turning, and CLOSE COM
// or closing the window has to end the wait at once.
//
// The two bounds are the ones the window promises the operator: a 10 ms
// timer on the window's thread never comes more than 50 ms late (a stall an
// operator would not notice; the old window stalled for the whole wait), and
// CLOSE COM closes the port within 50 ms (the cancelled wait sleeps in steps
// of about a millisecond, so the rest is room for a loaded machine).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "form1_checks.h"
#include "serial/posix_backend.h"
#include "sim/served_module.h"
#include "tests/support/fake_watcher.h"
#include "tests/support/hang_guard.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kTimerStep{10};
constexpr milliseconds kMostLate{50};
constexpr milliseconds kCloseWithin{50};
using test_support::kHangGuard;

// What the worker thread did to the line, for the window's thread to read.
struct LineWatch {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> frames;  // under the mutex
  std::atomic<int> writes{0};
  std::atomic<int> closes{0};
  std::atomic<int64_t> closedAt{0};  // steady_clock ticks of the last close
};

// The real backend, watched.
class WatchedBackend : public serial::PosixBackend {
 public:
  explicit WatchedBackend(std::shared_ptr<LineWatch> watch) : watch_(std::move(watch)) {}
  serial::Error Write(std::span<const uint8_t> bytes) override {
    {
      const std::lock_guard<std::mutex> lock(watch_->mutex);
      watch_->frames.emplace_back(bytes.begin(), bytes.end());
    }
    ++watch_->writes;
    return PosixBackend::Write(bytes);
  }
  void Close() override {
    const bool wasOpen = IsOpen();
    PosixBackend::Close();
    if (!wasOpen) return;
    watch_->closedAt = steady_clock::now().time_since_epoch().count();
    ++watch_->closes;
  }

 private:
  std::shared_ptr<LineWatch> watch_;
};

class Form1ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const serial::Error e = line_.Open();  // a line with nobody on it
    ASSERT_TRUE(e.ok()) << e.Text();
    window::Form1Parts parts;
    parts.backend = std::make_unique<WatchedBackend>(watch_);
    parts.resolve = [slave = line_.Path()](int) { return slave; };
    parts.report = [this](QWidget*, const QString& title, const QString& text) {
      reports_.push_back((title + ": " + text).toStdString());
    };
    parts.comPorts = nullptr;
    form_ = std::make_unique<window::Form1>(std::move(parts));  // its own worker thread
    form_->AddObserver(&seen_);
    form_->show();
  }

  void TearDown() override {
    form_.reset();
    line_.Close();
  }

  // Processes events until `done` holds or the hang guard passes.
  bool WaitFor(const std::function<bool()>& done) {
    const auto giveUp = steady_clock::now() + kHangGuard;
    while (!done() && steady_clock::now() < giveUp)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  }

  // Runs the event loop with a 10 ms timer until `done` holds; returns how
  // late its latest tick came.
  milliseconds WorstLateness(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTimerStep);
    auto last = steady_clock::now();
    const auto giveUp = last + kHangGuard;
    steady_clock::duration worst{0};
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const auto now = steady_clock::now();
      worst = std::max(worst, now - last - kTimerStep);
      last = now;
      if (done() || now > giveUp) loop.quit();
    });
    timer.start();
    loop.exec();
    return std::chrono::duration_cast<milliseconds>(worst);
  }

  // Processes events for `d`.
  void Spend(milliseconds d) {
    const auto until = steady_clock::now() + d;
    while (steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  void OpenCom(int position) {
    form_->Combo1->setCurrentIndex(position);
    form_->Command1->click();
    ASSERT_TRUE(WaitFor([&] { return form_->PortOpen() || !reports_.empty(); }));
    ASSERT_TRUE(form_->PortOpen()) << Reports();
  }

  void OpenInSettingMode(int position) {
    ASSERT_NO_FATAL_FAILURE(OpenCom(position));
    form_->cont->click();
    ASSERT_EQ(form_->ScanMode, 0);
  }

  // A click as the operator makes it, through the event queue.
  static void ClickAsOperator(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QApplication::postEvent(
          w, new QMouseEvent(t, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  }

  static void TypeAsOperator(QWidget* w, const QString& text) {
    for (QChar c : text) {
      QApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, c));
      QApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, c));
    }
  }

  std::string Reports() const {
    std::string all;
    for (const std::string& r : reports_) all += r + "\n";
    return all;
  }

  static bool BusyCursorShown() {
    const QCursor* c = QApplication::overrideCursor();
    return c != nullptr && c->shape() == Qt::BusyCursor;
  }

  sim::ServedModule line_;
  std::shared_ptr<LineWatch> watch_ = std::make_shared<LineWatch>();
  std::vector<std::string> reports_;
  SeenOnTheLine seen_;
  std::unique_ptr<window::Form1> form_;
};

// --- the long waits: a poll's (the longest, on COM6) and the commands' ---

enum class Wait { Com6Poll, RtuScan, AoSetOnCom6 };

struct WaitCase {
  const char* name;
  Wait wait;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

class LongWaitTest : public Form1ThreadTest, public ::testing::WithParamInterface<WaitCase> {
 protected:
  // Starts the wait; it is under way when this returns.
  void StartWait() {
    switch (GetParam().wait) {
      case Wait::Com6Poll:
        ASSERT_NO_FATAL_FAILURE(OpenCom(5));
        ASSERT_TRUE(WaitFor([&] { return watch_->writes > 0; }));  // the first tick's request
        break;
      case Wait::RtuScan:
        ASSERT_NO_FATAL_FAILURE(OpenInSettingMode(0));
        form_->Command5->click();
        break;
      case Wait::AoSetOnCom6:
        ASSERT_NO_FATAL_FAILURE(OpenInSettingMode(5));
        form_->Command4->click();
        break;
    }
    ASSERT_TRUE(GetParam().wait == Wait::Com6Poll || form_->Busy());
  }
  // Until the operator acts: the frame whose answer is awaited is on the
  // line; for the scan the third query (to address 255), so that the act
  // falls in the third rate's wait (300 ms long), away from the moment a
  // frame goes out.
  void WaitIntoTheWait() {
    const Wait wait = GetParam().wait;
    const auto ofTheWait = [wait](const std::vector<uint8_t>& f) {
      if (f.size() < 2) return false;
      if (wait == Wait::RtuScan) return f[0] == 0xFF;
      if (wait == Wait::AoSetOnCom6) return f[1] == 0x10;
      return f[1] == 0x03 || f[1] == 0x04;
    };
    const size_t frames = wait == Wait::RtuScan ? 3 : 1;
    ASSERT_TRUE(WaitFor([&] {
      const std::lock_guard<std::mutex> lock(watch_->mutex);
      return static_cast<size_t>(
                 std::count_if(watch_->frames.begin(), watch_->frames.end(), ofTheWait)) >= frames;
    }));
  }
  // The wait has ended by itself.
  bool WaitIsOver() const {
    return GetParam().wait == Wait::Com6Poll ? !seen_.polls.empty() : !form_->Busy();
  }
};

TEST_P(LongWaitTest, TheEventLoopKeepsTurning) {
  ASSERT_NO_FATAL_FAILURE(StartWait());
  const auto start = steady_clock::now();
  std::vector<int> ratesShown;
  QObject::connect(form_->Combo2, &QComboBox::currentIndexChanged,
                   [&](int index) { ratesShown.push_back(index); });
  bool busyCursor = false;
  int typedWhileWaiting = 0;
  const QString typed = "42";
  TypeAsOperator(form_->ADC[8], typed);
  const milliseconds worst = WorstLateness([&] {
    busyCursor = busyCursor || BusyCursorShown();
    if (form_->ADC[8]->text().endsWith(typed) && !WaitIsOver()) ++typedWhileWaiting;
    return WaitIsOver();
  });
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  std::cout << GetParam().name << ": the wait took " << took.count()
            << " ms, the 10 ms timer was at worst " << worst.count() << " ms late\n";

  EXPECT_TRUE(WaitIsOver());
  EXPECT_LE(worst, kMostLate);
  EXPECT_GT(typedWhileWaiting, 0);  // the box took the typing while the wait ran
  if (GetParam().wait == Wait::Com6Poll) {
    ASSERT_EQ(seen_.polls.size(), 1u);
    EXPECT_EQ(seen_.polls[0].outcome.kind, session::OutcomeKind::NoReply);
    EXPECT_EQ(seen_.polls[0].outcome.boundMs, 2400);
    EXPECT_TRUE(reports_.empty()) << Reports();
  } else {
    EXPECT_TRUE(busyCursor);
    EXPECT_FALSE(BusyCursorShown());
    ASSERT_EQ(reports_.size(), 1u) << Reports();  // the failure is said
  }
  if (GetParam().wait == Wait::RtuScan) {
    // The whole scan without a module: each rate in turn, then setting mode
    // at the last one, said naming the port.
    EXPECT_EQ(ratesShown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(watch_->writes, 6);
    EXPECT_GE(took, milliseconds{2800});  // factors 1+2+3+4+6+12 of 100 ms at least
    EXPECT_EQ(form_->ScanMode, 0);
    EXPECT_TRUE(form_->cont->isChecked());
    EXPECT_TRUE(form_->Command5->isEnabled());
    EXPECT_EQ(form_->Combo2->currentText(), "4800");
    serial::LineSettings line;
    EXPECT_FALSE(line_.ReadSettings(line));
    EXPECT_EQ(line.baud, 4800u);
    EXPECT_TRUE(form_->PortOpen());
    EXPECT_EQ(form_->ADC[8]->text(), "1" + typed);  // no address taken over
    EXPECT_NE(Reports().find("RTU SCAN: No module answered on COM1 (" + line_.Path() + ")"),
              std::string::npos)
        << Reports();
  }
}

// Waited out once for a poll and once for a command: AO SET's wait is the
// same 2.4 s as the poll's.
INSTANTIATE_TEST_SUITE_P(Form1, LongWaitTest,
                         ::testing::Values(WaitCase{"Com6Poll", Wait::Com6Poll},
                                           WaitCase{"RtuScan", Wait::RtuScan}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ended early, each of them: what CLOSE COM or closing the window leaves
// differs for a poll, a scan and a write whose frame went out.
class EndedWaitTest : public LongWaitTest {};

TEST_P(EndedWaitTest, CloseComEndsTheWaitAndClosesThePortAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWait());
  ASSERT_NO_FATAL_FAILURE(WaitIntoTheWait());
  ASSERT_FALSE(WaitIsOver());
  ASSERT_EQ(watch_->closes, 0);

  const auto clicked = steady_clock::now();
  const int writesAtClick = watch_->writes;
  form_->Command1->click();
  EXPECT_EQ(form_->Command1->text(), "OPEN COM");  // the window shows it at once
  EXPECT_FALSE(form_->Busy());
  EXPECT_FALSE(BusyCursorShown());
  ASSERT_TRUE(WaitFor([&] { return watch_->closes > 0; }));
  const auto closed = steady_clock::time_point(steady_clock::duration(watch_->closedAt.load()));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(closed - clicked);
  std::cout << GetParam().name << ": CLOSE COM closed the port after " << took.count() << " us\n";
  EXPECT_LE(took, kCloseWithin);

  // No frame after CLOSE COM and the window as CLOSE COM leaves it. Of the
  // abandoned wait only AO SET's is said: its frame went out, so the module
  // may have taken the values.
  Spend(milliseconds{400});
  EXPECT_EQ(watch_->writes, writesAtClick);
  if (GetParam().wait == Wait::AoSetOnCom6) {
    ASSERT_EQ(reports_.size(), 1u) << Reports();
    EXPECT_NE(reports_[0].find("AO SET: CLOSE COM ended AO SET after its frame went out: the "
                               "module may have taken AO-1..AO-4 = 0 0 0 0."),
              std::string::npos)
        << Reports();
  } else {
    EXPECT_TRUE(reports_.empty()) << Reports();
  }
  // The list shows the rate the port ran before the scan, where OPEN COM opens next.
  EXPECT_EQ(form_->Combo2->currentText(), "19200");
  for (const session::PollResult& p : seen_.polls)
    EXPECT_EQ(p.outcome.kind, session::OutcomeKind::Cancelled);  // the observers hear of it
  EXPECT_EQ(seen_.closed, 1);
  EXPECT_TRUE(form_->Combo1->isEnabled() && form_->Combo2->isEnabled());
  EXPECT_TRUE(SettingButtonsDisabled(*form_));
  EXPECT_EQ(form_->Shape1->FillColor(), kGrey);

  // OPEN COM works again on the same line.
  form_->Command1->click();
  EXPECT_TRUE(WaitFor([&] { return form_->PortOpen(); })) << Reports();
}

TEST_P(EndedWaitTest, ClosingTheWindowEndsTheWaitAndClosesThePort) {
  ASSERT_NO_FATAL_FAILURE(StartWait());
  ASSERT_NO_FATAL_FAILURE(WaitIntoTheWait());
  const auto start = steady_clock::now();
  const int writesAtClose = watch_->writes;
  form_->close();
  form_.reset();
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  std::cout << GetParam().name << ": closing the window took " << took.count() << " ms\n";
  EXPECT_EQ(watch_->closes, 1);
  EXPECT_EQ(watch_->writes, writesAtClose) << "no frame once the window starts closing";
  EXPECT_LT(took, milliseconds{1000});  // not the rest of the wait
  EXPECT_FALSE(BusyCursorShown());
}

INSTANTIATE_TEST_SUITE_P(Form1, EndedWaitTest,
                         ::testing::Values(WaitCase{"Com6Poll", Wait::Com6Poll},
                                           WaitCase{"RtuScan", Wait::RtuScan},
                                           WaitCase{"AoSetOnCom6", Wait::AoSetOnCom6}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- while a command runs, the buttons that cannot act take no click ---

TEST_F(Form1ThreadTest, ClicksDuringACommandAreNotQueued) {
  ASSERT_NO_FATAL_FAILURE(OpenInSettingMode(2));
  form_->Command4->click();  // AO SET: 600 ms on the silent line (COM3)
  ASSERT_TRUE(form_->Busy());
  for (QWidget* w : std::initializer_list<QWidget*>{form_->Command2, form_->Command3,
                                                    form_->Command5, form_->scan})
    ClickAsOperator(w);
  QApplication::sendPostedEvents();  // the clicks, ahead of the command's end
  ASSERT_TRUE(form_->Busy()) << "the clicks came after the command";
  EXPECT_TRUE(form_->cont->isChecked());  // the click on IO READ did not select it
  EXPECT_EQ(form_->ScanMode, 0);
  ASSERT_TRUE(WaitFor([&] { return !form_->Busy(); }));
  // Back in reading mode, the first poll on the line: anything the clicks
  // had queued would have gone out before it.
  ASSERT_TRUE(WaitFor([&] {
    const std::lock_guard<std::mutex> lock(watch_->mutex);
    return watch_->frames.size() >= 2;
  }));
  // The AO SET request, then only the polls of reading mode: no
  // configuration frame (to address 255) from the swallowed clicks.
  const std::lock_guard<std::mutex> lock(watch_->mutex);
  EXPECT_EQ(watch_->frames[0][1], 0x10);
  for (size_t i = 1; i < watch_->frames.size(); ++i) {
    EXPECT_EQ(watch_->frames[i][0], 1) << i;
    EXPECT_EQ(watch_->frames[i][1], 0x03) << i;
  }
  ASSERT_EQ(reports_.size(), 1u) << Reports();
  EXPECT_NE(reports_[0].find("AO SET failed: no reply within 600 ms (COM3)"), std::string::npos)
      << Reports();
}

// --- a lost port with the session on its worker ---

// The simulator behind a link ends and its link goes; a new one comes on the
// same link. The loss is said without a box, the worker closes the dead port
// and tries again on the retry timer, and the window polls the new module by
// itself, all while the window's thread never waits.
TEST(Form1ReconnectTest, ALostPortIsOpenedAgainFromTheWorker) {
  char dir[] = "/tmp/tolvane-reconnect-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/com1";
  auto first = std::make_unique<sim::ServedModule>();
  ASSERT_TRUE(first->Open().ok());
  sim::ServeStart start;
  start.setup.tables.input = {1, 2, 3, 4};
  first->Start(start);
  ASSERT_EQ(symlink(first->Path().c_str(), link.c_str()), 0);

  std::vector<std::string> said;
  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::PosixBackend>();
  parts.resolve = [link](int) { return link; };
  parts.report = [&](QWidget*, const QString& title, const QString& text) {
    said.push_back((title + ": " + text).toStdString());
  };
  parts.note = parts.report;
  parts.watcher = std::make_unique<test_support::FakeWatcher>();  // the system says nothing
  parts.reopenEvery = milliseconds{100};
  parts.comPorts = nullptr;
  auto form = std::make_unique<window::Form1>(std::move(parts));  // its own worker thread
  SeenOnTheLine seen;
  form->AddObserver(&seen);
  const auto waitFor = [&](const std::function<bool()>& done) {
    const auto giveUp = steady_clock::now() + kHangGuard;
    while (!done() && steady_clock::now() < giveUp)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  };
  const auto shows = [&](const char* value) { return form->ADC[0]->text() == value; };

  form->Command1->click();
  ASSERT_TRUE(waitFor([&] { return shows("1"); })) << "no good poll";
  first.reset();  // the simulator ends: the line hangs up
  unlink(link.c_str());
  ASSERT_TRUE(waitFor([&] { return form->windowTitle().contains("COM1 lost"); }))
      << form->windowTitle().toStdString();
  EXPECT_NE(form->LinkState(), session::LinkState::Open);

  sim::ServedModule second;
  ASSERT_TRUE(second.Open().ok());
  start.setup.tables.input = {5, 6, 7, 8};
  second.Start(start);
  ASSERT_EQ(symlink(second.Path().c_str(), link.c_str()), 0);
  ASSERT_TRUE(waitFor([&] { return shows("5"); })) << "not polled again";
  EXPECT_EQ(form->LinkState(), session::LinkState::Open);
  EXPECT_EQ(form->windowTitle(), "Tolvane");
  EXPECT_TRUE(said.empty()) << said.front();
  ASSERT_EQ(seen.links.size(), 2u);
  EXPECT_EQ(seen.links[1].kind, session::LinkEvent::Kind::Back);

  form.reset();
  second.Stop();
  unlink(link.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace window_test
