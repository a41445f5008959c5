// kelm-sim: a simulated KELM module on a pseudo terminal.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "serial/pseudo_terminal.h"
#include "serial/standard_descriptors.h"
#include "sim/device_link.h"
#include "sim/exchange_counts.h"
#include "sim/serve_loop.h"
#include "sim/sim_options.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) {
  stopSignal = signal;
  stopRequested = true;
}

// Every signal whose default action ends the process and that can be caught,
// apart from those that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after which it must not go on.
// Each one stops serving, so that the link is removed on the way out.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                     SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ, SIGSTKFLT}) {
    sigaction(signal, &action, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a log reader that went away must not end the module
}

int Fail(const std::string& why) {
  std::cerr << "kelm-sim: " << why << "\n";
  return 1;
}

// Opens the log to append to, or says why not in the system's words.
std::string OpenLog(const std::string& path, std::ofstream& log) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot open the log " + path + ": " + std::strerror(errno);
  close(fd);
  log.open(path, std::ios::app);
  return log ? "" : "cannot open the log " + path;
}

void PrintSummary(const sim::ExchangeCounts& counts) {
  std::cerr << "kelm-sim: ";
  if (const int signal = stopSignal; signal != 0)
    std::cerr << "stopped by SIG" << sigabbrev_np(signal) << "; ";
  std::cerr << sim::Describe(counts) << "\n";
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
    if (const std::string e = OpenLog(options.log, logFile); !e.empty()) return Fail(e);
    serve.log = &logFile;
  }
  sim::ExchangeCounts counts;
  serve.onExchange = [&counts](const sim::Exchange& ex) { counts.Add(ex); };

  std::string error;
  if (!options.link.empty() && !sim::MakeDeviceLink(options.link, line.SlavePath(), error)) {
    return Fail(error);
  }
  std::cout << line.SlavePath() << std::endl;

  sim::KelmModule module(sim::SetupFrom(options));
  sim::Serve(module, line, serve, stopRequested);

  if (!options.link.empty()) sim::RemoveDeviceLink(options.link, line.SlavePath());
  PrintSummary(counts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the pseudo terminal is opened: its master must never become
  // standard output, where the device's name and `--log -` go.
  if (!serial::KeepStandardDescriptors()) {
    std::cerr << "kelm-sim: cannot open /dev/null for a closed standard descriptor: "
              << std::strerror(errno) << "\n";
    return 1;
  }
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
