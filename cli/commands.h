// kelmctl's commands on the driver, the window's own (session/driver.h): each
// runs to its end (or to an interrupt), writes its results and summary and
// returns the exit code.
#pragma once

#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "session/outcome.h"
#include "session/session.h"

namespace cli {

// The exit codes of kelmctl.
enum ExitCode : int {
  kExitOk = 0,
  kExitNoAnswer = 1,
  kExitUsage = 2,
  kExitRefused = 3,  // an exception or a bad reply
  kExitVerifyFailed = 4,
  kExitPortError = 5,
  kExitOutputFailed = 6,  // standard output or the trace file took no more
};

int ExitCodeFor(session::OutcomeKind kind);

// `ports`: needs no session.
int RunPorts(Output& out);

// Every other command, over a session made of `parts`; Ctrl-C, SIGTERM and
// SIGHUP end it (see Interrupt). `trace` may be null.
int RunLineCommand(const Options& options, session::SessionParts parts, Output& out, Trace* trace);

}  // namespace cli
