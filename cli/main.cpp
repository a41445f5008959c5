// kelmctl: the command line for setting up and watching a KELM module.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "serial/discovery.h"
#include "serial/line_backend.h"
#include "serial/standard_descriptors.h"
#include "session/session.h"

namespace {

// The trace's stream: standard output for "-", else the file, new or emptied.
std::FILE* OpenTrace(const std::string& path, std::string& error) {
  if (path == "-") return stdout;
  std::FILE* f = std::fopen(path.c_str(), "w");
  // The caller tests this text and not the null pointer, which for it also means that no trace was
  // asked for.
  if (!f) error = "--trace: cannot write " + path + ": " + std::strerror(errno);
  return f;
}

// Opens the trace, gives the session its backend and port lookups, and passes on the exit code of
// RunLineCommand(). A trace that cannot be opened ends the run before the session's parts are even
// made.
int RunOnLine(const cli::Options& options, cli::Output& out) {
  std::string error;
  std::FILE* traceFile = options.trace.empty() ? nullptr : OpenTrace(options.trace, error);
  if (!error.empty()) {
    out.Error(error);
    return cli::kExitUsage;
  }
  std::unique_ptr<cli::Trace> trace;
  if (traceFile) trace = std::make_unique<cli::Trace>(options.format, traceFile);

  session::SessionParts parts;
  parts.backend = serial::MakeLineBackend();
  serial::DiscoveringLookups ports = serial::DiscoveringPortLookups();
  parts.resolve = std::move(ports.resolve);
  parts.stableName = std::move(ports.stableName);
  const int code = cli::RunLineCommand(options, std::move(parts), out, trace.get());
  // Standard output also carries the results, so only a file opened here is closed here.
  if (traceFile && traceFile != stdout) std::fclose(traceFile);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: the port must never become standard output.
  if (!serial::KeepStandardDescriptors()) {
    std::fprintf(stderr, "kelmctl: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(errno));
    return cli::kExitPortError;
  }
  cli::PrepareOutput();
  cli::Interrupt::BlockSignals();  // before any thread starts
  const cli::ParseResult parsed =
      cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  // ParseArguments() sets one of help, options and error; help is an answer on standard output, an
  // error goes to standard error with exit code 2.
  if (parsed.help) {
    std::fputs(cli::UsageText().c_str(), stdout);
    return cli::kExitOk;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "kelmctl: %s (kelmctl --help lists what may be given)\n",
                 parsed.error.c_str());
    return cli::kExitUsage;
  }
  const cli::Options& options = *parsed.options;
  cli::Output out(options.format, options.quiet, stdout, stderr, cli::MapsOf(options));
  if (options.command == cli::Command::Ports) {
    // On POSIX a blocked Ctrl-C would stay pending with no watcher to take it; unblocked, it ends
    // the process in the default way.
    cli::Interrupt::UnblockSignals();
    return cli::RunPorts(out);
  }
  return RunOnLine(options, out);
}
