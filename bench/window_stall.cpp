// tolvane-bench-stall: how long the operator window's event loop stops
// turning while the link waits for a module that never answers.
//
// Form1 runs offscreen on the POSIX backend with every COMn on one pseudo
// terminal that nobody serves. A 10 ms timer in the GUI thread records how
// late each of its ticks comes; the worst lateness is the longest time the
// window could not repaint or take a key. The window is driven only through
// its lists and buttons, as an operator drives it, so the same program
// measures the window however its handlers do their work:
//
//   poll   COM6 (timing factor 12) chosen, OPEN COM, polling for --seconds
//   scan   COM1, OPEN COM, RTU SET, then RTU SCAN every 4 s
//   aoset  COM1, OPEN COM, RTU SET, then AO SET every second (RTU SET again
//          whenever the window is back in reading mode, so no poll runs between)
//
//   tolvane-bench-stall [poll|scan|aoset ...] [--seconds N]   (default: all three, 12 s)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine.h"
#include "bench/stats.h"
#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"
#include "window/form1.h"

namespace {

constexpr int kProbeMs = 10;
constexpr int kStallMs = 50;        // the bound a window that keeps turning must meet
constexpr int kTargetStallMs = 16;  // one frame at 60 Hz: the worst lateness allowed

struct Case {
  std::string name;
  std::string what;
  int port;     // COMn chosen in the port list
  int everyMs;  // how often the operation is started; 0: once, by OPEN COM
  bool settingMode;
};

const Case kCases[] = {
    {"poll", "COM6 poll on a silent line (timing factor 12)", 6, 0, false},
    {"scan", "RTU SCAN on a silent line (COM1)", 1, 4000, true},
    {"aoset", "AO SET to a silent line (COM1)", 1, 1000, true},
};

// Records the lateness of a 10 ms timer's ticks.
class Probe {
 public:
  Probe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kProbeMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  const std::vector<double>& Lateness() const { return lateness_; }

 private:
  void Tick() {
    const qint64 now = clock_.nsecsElapsed();
    lateness_.push_back(std::max(0.0, static_cast<double>(now - last_) / 1e6 - kProbeMs));
    last_ = now;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::vector<double> lateness_;
};

void Click(QAbstractButton* button) {
  if (button->isEnabled()) button->click();
}

// RTU SET, unless the window is in it already.
void EnterSettingMode(window::Form1& form) {
  if (!form.cont->isChecked()) Click(form.cont);
}

void StartOperation(const Case& c, window::Form1& form) {
  if (c.name == "scan") {
    EnterSettingMode(form);
    Click(form.Command5);
  } else if (c.name == "aoset") {
    EnterSettingMode(form);
    Click(form.Command4);
    // A window that did the write in the click is back in reading mode now.
    EnterSettingMode(form);
  }
}

struct Figures {
  bench::Summary lateness;
  int stalls = 0;   // ticks later than kStallMs
  int started = 0;  // operations started after OPEN COM
  bool opened = false;
  int messages = 0;  // message boxes the window would have shown
  std::string lastMessage;
};

Figures Run(const Case& c, const std::string& device, int seconds, QApplication& app) {
  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::PosixBackend>();
  parts.resolve = [device](int) { return device; };
  Figures figures;
  parts.report = [&figures](QWidget*, const QString& title, const QString& text) {
    ++figures.messages;
    figures.lastMessage = title.toStdString() + ": " + text.toStdString();
  };
  window::Form1 form(std::move(parts));
  form.show();
  form.Combo1->setCurrentIndex(c.port - 1);

  Probe probe;
  QTimer repeat;
  QTimer waitForOpen;  // a window may open the port after the click has returned
  QTimer::singleShot(0, &app, [&] {
    probe.Start();
    Click(form.Command1);  // OPEN COM
    waitForOpen.start(kProbeMs);
  });
  QObject::connect(&waitForOpen, &QTimer::timeout, [&] {
    if (form.Command1->text() != "CLOSE COM") return;
    waitForOpen.stop();
    figures.opened = true;
    if (c.everyMs == 0) return;
    StartOperation(c, form);
    ++figures.started;
    repeat.start(c.everyMs);
  });
  QObject::connect(&repeat, &QTimer::timeout, [&] {
    StartOperation(c, form);
    ++figures.started;
  });
  QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
    repeat.stop();
    waitForOpen.stop();
    probe.Stop();
    app.quit();
  });
  QApplication::exec();
  if (form.Command1->text() == "CLOSE COM") Click(form.Command1);
  figures.lateness = bench::Summarize(probe.Lateness());
  figures.stalls = static_cast<int>(std::count_if(probe.Lateness().begin(), probe.Lateness().end(),
                                                  [](double ms) { return ms > kStallMs; }));
  return figures;
}

void Print(const Case& c, const Figures& f) {
  std::cout << c.what;
  if (f.started > 0) std::cout << ", " << f.started << " started";
  std::cout << ": worst lateness " << bench::Fixed(f.lateness.max, 1) << " ms, p95 "
            << bench::Fixed(f.lateness.p95, 1) << " ms, median "
            << bench::Fixed(f.lateness.median, 1) << " ms; " << f.stalls << " of " << f.lateness.n
            << " ticks later than " << kStallMs << " ms ("
            << (f.lateness.max <= kStallMs ? "keeps turning" : "STALLS")
            << "); worst <= " << kTargetStallMs
            << " ms: " << (f.lateness.max <= kTargetStallMs ? "met" : "MISSED") << "\n";
  if (f.messages > 0)
    std::cout << "  " << f.messages << " messages, the last: " << f.lastMessage << "\n";
}

bool Parse(int argc, char** argv, std::vector<Case>& cases, int& seconds) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
      if (seconds < 1) return false;
      continue;
    }
    const auto named = std::find_if(std::begin(kCases), std::end(kCases),
                                    [&](const Case& c) { return c.name == a; });
    if (named == std::end(kCases)) return false;
    cases.push_back(*named);
  }
  if (cases.empty()) cases.assign(std::begin(kCases), std::end(kCases));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Case> cases;
  int seconds = 12;
  if (!Parse(argc, argv, cases, seconds)) {
    std::cerr << "usage: tolvane-bench-stall [poll|scan|aoset ...] [--seconds N]\n";
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  bench::PrintMachine(std::cout);
  std::cout << "event-loop lateness of a " << kProbeMs << " ms timer, " << seconds
            << " s per case\n";

  serial::PseudoTerminal silent;
  if (const serial::Error e = silent.Open()) {
    std::cerr << "tolvane-bench-stall: " << e.Text() << "\n";
    return 1;
  }
  int failed = 0;
  for (const Case& c : cases) {
    const Figures f = Run(c, silent.SlavePath(), seconds, app);
    if (!f.opened) {
      std::cerr << "tolvane-bench-stall: OPEN COM did not open " << silent.SlavePath() << "\n";
      ++failed;
      continue;
    }
    Print(c, f);
  }
  return failed == 0 ? 0 : 1;
}
