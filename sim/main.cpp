// kelm-sim: a simulated KELM module on a pseudo terminal.
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>

#include "serial/pseudo_terminal.h"
#include "sim/device_link.h"
#include "sim/serve_loop.h"
#include "sim/sim_options.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int) {
  stopRequested = true;
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a log reader that went away must not end the module
}

int Fail(const std::string& why) {
  std::cerr << "kelm-sim: " << why << "\n";
  return 1;
}

int Run(const sim::SimOptions& options) {
  CatchStopSignals();
  serial::PseudoTerminal line;
  if (const serial::Error e = line.Open()) return Fail(e.Text());

  sim::ServeOptions serve = sim::ServeOptionsFrom(options);
  std::ofstream logFile;
  if (options.log == "-") {
    serve.log = &std::cout;
  } else if (!options.log.empty()) {
    logFile.open(options.log, std::ios::app);
    if (!logFile) return Fail("cannot open the log " + options.log);
    serve.log = &logFile;
  }

  std::string error;
  if (!options.link.empty() && !sim::MakeDeviceLink(options.link, line.SlavePath(), error)) {
    return Fail(error);
  }
  std::cout << line.SlavePath() << std::endl;

  sim::KelmModule module(sim::SetupFrom(options));
  sim::Serve(module, line, serve, stopRequested);

  if (!options.link.empty()) sim::RemoveDeviceLink(options.link, line.SlavePath());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions options;
  std::string error;
  switch (sim::ParseSimOptions({argv + 1, argv + argc}, options, error)) {
    case sim::ParseOutcome::Help:
      std::cout << sim::UsageText();
      return 0;
    case sim::ParseOutcome::Bad:
      std::cerr << "kelm-sim: " << error << "\n";
      return 2;
    case sim::ParseOutcome::Run:
      break;
  }
  return Run(options);
}
