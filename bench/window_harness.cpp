// tolvane-bench-window: the operator window as the tool runs it (Form1 on the
// POSIX backend, offscreen), OPEN COM pressed, the event loop left to poll for
// a while; prints the process's CPU share and peak memory.
//
//   tolvane-bench-window live   [--seconds N]   COM1 is kelm-sim, a separate process
//   tolvane-bench-window silent [--seconds N]   COM1 is a pseudo terminal nobody serves
//   tolvane-bench-window idle   [--seconds N]   OPEN COM not pressed: the window alone
//   ... --tools   with the line tools installed and the monitor and the trend open
//   ... --profile FILE   with a profile's maps to units loaded first (one without a
//                        port, so that COM1 stays the line measured)
//   ... --lang zh_CN   the window in Chinese: every text it shows looked up in the translation
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "bench/machine.h"
#include "bench/sim_process.h"
#include "bench/stats.h"
#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"
#include "session/line_observer.h"
#include "window/form1.h"
#include "window/language.h"
#include "window/line_tools.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Scenario { Live, Silent, Idle };

const char* Describe(Scenario s) {
  switch (s) {
    case Scenario::Live:
      return "live simulator";
    case Scenario::Silent:
      return "silent line";
    case Scenario::Idle:
      return "port closed (window alone)";
  }
  return "";
}

// The targets: polling a live module, waiting on a silent line; none for the window alone.
double TargetShare(Scenario s) {
  return s == Scenario::Live ? 2 : s == Scenario::Silent ? 0.3 : 0;
}

struct Args {
  Scenario scenario = Scenario::Live;
  int seconds = 30;
  std::string sim = KELM_SIM_PATH;
  bool tools = false;
  std::string profile;
  std::string lang;  // empty: English, nothing loaded
};

bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "live") {
      args.scenario = Scenario::Live;
    } else if (a == "silent") {
      args.scenario = Scenario::Silent;
    } else if (a == "idle") {
      args.scenario = Scenario::Idle;
    } else if (a == "--seconds" && i + 1 < argc) {
      args.seconds = std::atoi(argv[++i]);
      if (args.seconds < 1) return false;
    } else if (a == "--sim" && i + 1 < argc) {
      args.sim = argv[++i];
    } else if (a == "--tools") {
      args.tools = true;
    } else if (a == "--profile" && i + 1 < argc) {
      args.profile = argv[++i];
    } else if (a == "--lang" && i + 1 < argc) {
      args.lang = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

struct Usage {
  Clock::time_point wall;
  rusage self{};
};

Usage Now() {
  Usage u;
  u.wall = Clock::now();
  getrusage(RUSAGE_SELF, &u.self);
  return u;
}

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

int Fail(const std::string& why) {
  std::cerr << "tolvane-bench-window: " << why << "\n";
  return 1;
}

struct Ticks : session::LineObserver {
  void Polled(const session::PollResult& r) override { ++(r.outcome.ok() ? good : failed); }
  int good = 0;
  int failed = 0;
  int unpolled = 0;  // ticks that ran no transaction (port closed, or a poll still waiting)
};

void Print(const Args& args, const Usage& a, const Usage& b, const Ticks& ticks) {
  const double wall = bench::Milliseconds(b.wall - a.wall);
  const double user = Ms(b.self.ru_utime) - Ms(a.self.ru_utime);
  const double sys = Ms(b.self.ru_stime) - Ms(a.self.ru_stime);
  const double share = 100 * (user + sys) / wall;
  const double target = TargetShare(args.scenario);
  const long switches = b.self.ru_nvcsw - a.self.ru_nvcsw;
  std::cout << Describe(args.scenario) << (args.tools ? ", monitor and trend open" : "") << ", "
            << bench::Fixed(wall / 1e3, 1) << " s: ticks " << ticks.good << " good, "
            << ticks.failed << " failed, " << ticks.unpolled << " without a transaction\n"
            << "  process CPU " << bench::Fixed(user + sys, 0) << " ms (user "
            << bench::Fixed(user, 0) << ", system " << bench::Fixed(sys, 0)
            << "): " << bench::Fixed(share, 2) << " % of a core";
  if (target > 0)
    std::cout << "; target at most " << bench::Fixed(target, 1)
              << " %: " << (share <= target ? "met" : "MISSED");
  std::cout << "\n"
            << "  voluntary context switches " << bench::Fixed(switches * 1e3 / wall, 0)
            << " per second\n"
            << "  peak memory (ru_maxrss) " << b.self.ru_maxrss << " KiB\n";
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr
        << "usage: tolvane-bench-window live|silent|idle [--seconds N] [--sim PATH] [--tools] "
           "[--lang zh_CN]\n";
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  if (!args.lang.empty() && window::InstallTranslation(app, QString::fromStdString(args.lang)) !=
                                QString::fromStdString(args.lang))
    return Fail("no translation for " + args.lang);
  bench::PrintMachine(std::cout);

  bench::SimProcess sim;
  serial::PseudoTerminal silent;
  std::string device;
  if (args.scenario == Scenario::Live) {
    if (const std::string e = sim.Start(args.sim, {}); !e.empty()) return Fail(e);
    device = sim.Device();
  } else {
    if (const serial::Error e = silent.Open()) return Fail(e.Text());
    device = silent.SlavePath();
  }

  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::PosixBackend>();
  parts.resolve = [device](int port) { return port == 1 ? device : std::string("/nonexistent"); };
  parts.report = [](QWidget*, const QString& title, const QString& text) {
    std::cerr << title.toStdString() << ": " << text.toStdString() << "\n";
  };
  window::Form1 form(std::move(parts));
  form.show();
  Ticks ticks;
  form.AddObserver(&ticks);
  if (args.tools) {
    window::LineTools* tools = window::InstallLineTools(form);
    form.AddObserver(tools);
    tools->ShowMonitor();
    tools->ShowTrend();
    form.OnMapsChanged([tools](const text::ChannelMaps& maps) { tools->SetMaps(maps); });
  }
  if (!args.profile.empty()) {
    if (!form.LoadProfileFile(QString::fromStdString(args.profile)))
      return Fail("the profile was refused");
  }
  int tickCount = 0;
  QObject::connect(&form.TimScan, &QTimer::timeout, [&] { ++tickCount; });

  if (args.scenario != Scenario::Idle) {
    form.Command1_Click();  // OPEN COM, done on the session's thread
    while (form.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!form.PortOpen()) return Fail("OPEN COM did not open " + device);
  }
  const Usage before = Now();
  QTimer::singleShot(args.seconds * 1000, Qt::PreciseTimer, &app, &QApplication::quit);
  QApplication::exec();
  const Usage after = Now();
  if (form.PortOpen()) form.Command1_Click();  // CLOSE COM
  ticks.unpolled = tickCount - ticks.good - ticks.failed;
  Print(args, before, after, ticks);
  return 0;
}
