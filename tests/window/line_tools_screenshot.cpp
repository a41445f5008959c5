// Renders the line monitor and the trend into PNGs for the README after a
// minute of polling kelm-sim's module (moving inputs, a few seeded faults)
// through a session, every 250 ms as the window polls, with two AO SETs.
// Usage: QT_QPA_PLATFORM=offscreen line-tools-screenshot MONITOR.png TREND.png [SECONDS]
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "serial/posix_backend.h"
#include "session/session.h"
#include "sim/served_module.h"
#include "window/line_tools.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls a simulated module in real time through a session, hands the results to the line tools and
// saves their two windows as images. main starts the module with the settings made here, opens the
// port, polls on a fixed 250 ms schedule while running the event loop, then flushes both windows,
// scrolls the table with ShowFailures, places the trend's cursor and calls Save. The flushes and
// event processing come before the pictures, so that the last polls are in them.
sim::ServeStart MovingModuleWithFaults() {
  sim::ModuleSetup setup;
  sim::FaultShares shares;
  shares.exception = 0.04;
  shares.badCrc = 0.04;
  shares.drop = 0.03;
  shares.wrongAddress = 0.03;
  setup.faults = sim::FaultPlan(2026, shares, {});
  setup.tables.holding = {500, 1500, 2500, 3500, 0};
  sim::ServeStart start{setup, {}};
  start.serve.animateInputs = true;
  start.record = false;
  return start;
}

bool Save(QWidget& w, const char* path) {
  if (w.grab().toImage().save(QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "cannot write %s\n", path);
  return false;
}

// Scrolls the table to the newest screenful that shows the most kinds of
// failure, so the picture has each colour with the good traffic around it.
void ShowFailures(window::LineMonitor& monitor) {
  const window::MonitorModel& model = monitor.Model();
  QTableView* table = monitor.Table();
  const int shown = table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
  // Zero when the rows fit on one screen, which leaves a single position to try.
  int best = std::max(0, model.rowCount() - shown);
  size_t kinds = 0;
  for (int top = best; top >= 0; --top) {
    std::set<window::RowTone> tones;
    for (int r = top; r < std::min(model.rowCount(), top + shown); ++r)
      tones.insert(window::ToneOf(model.Record(r)));
    // Strictly greater, walking from newest to oldest, so a tie keeps the newer screenful: 3 tones
    // at the bottom give way to 4 further up, not to another 3.
    if (tones.size() > kinds) {
      kinds = tones.size();
      best = top;
    }
  }
  // best counts rows of the model, but the table shows the filter's rows, so the index is mapped
  // before scrolling.
  table->scrollTo(monitor.Filter().mapFromSource(model.index(best, 0)),
                  QAbstractItemView::PositionAtTop);
}

}  // namespace

int main(int argc, char** argv) {
  // Built before the count is checked, since QApplication takes the options it knows out of argc
  // and argv.
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s MONITOR.png TREND.png [SECONDS]\n", argv[0]);
    return 2;
  }
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 60;
  sim::ServedModule served;
  if (const serial::Error e = served.Open(); !e.ok()) {
    std::fprintf(stderr, "%s\n", e.Text().c_str());
    return 1;
  }
  served.Start(MovingModuleWithFaults());

  session::SessionParts parts;
  parts.backend = std::make_unique<serial::PosixBackend>();
  const std::string slave = served.Path();
  parts.resolve = [slave](int port) { return port == 1 ? slave : std::string("/nonexistent"); };
  session::Session session(std::move(parts));
  QWidget form;
  window::LineTools* tools = window::InstallLineTools(form);
  const session::OpenResult opened = session.Open({0, ""}, serial::ModuleLine(19200));
  if (opened.error) {
    std::fprintf(stderr, "%s\n", opened.error.Text().c_str());
    return 1;
  }
  tools->PortOpened(opened);
  tools->Monitor().resize(1330, 720);  // every column, the gap included
  tools->Trend().resize(1100, 560);
  tools->ShowMonitor();
  tools->ShowTrend();
  tools->Trend().SetSpan(60'000);  // the minute this run fills

  const int ticks = seconds * 4;
  auto next = Clock::now();
  for (int n = 0; n < ticks; ++n) {
    // With the default 240 ticks the writes fall at ticks 80 and 160. Just their frames are handed
    // on; the new values come back with the next holding poll, at tick 81 or 161.
    if (n == ticks / 3 || n == 2 * ticks / 3) {
      const std::array<int32_t, 4> ao = n == ticks / 3
                                            ? std::array<int32_t, 4>{1200, 2000, 2800, 3600}
                                            : std::array<int32_t, 4>{300, 3000, 1800, 900};
      tools->FramesCrossed(session.WriteOutputs(1, ao).frames);
    }
    const auto r = session.Poll(n % 2 ? session::Side::Holding : session::Side::Input, 1);
    tools->FramesCrossed(r.frames);
    tools->Polled(r);
    // Counted from the last deadline rather than from now, so a poll that waits for a lost reply
    // shortens the pause after it and the schedule does not drift.
    next += std::chrono::milliseconds(250);
    while (Clock::now() < next) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  tools->Monitor().Model().Flush();
  tools->Trend().Flush();
  QApplication::processEvents();
  ShowFailures(tools->Monitor());
  const QWidget* chart = tools->Trend().View();
  tools->Trend().PointAt(QPointF(chart->width() * 0.62, chart->height() * 0.4));
  QApplication::processEvents();
  // If the first picture fails, && skips the second.
  const bool ok = Save(tools->Monitor(), argv[1]) && Save(tools->Trend(), argv[2]);
  session.Close();
  served.Stop();
  return ok ? 0 : 1;
}
