// What kelmctl's output needs from its system, set first thing in main().
// One file per system: console_posix.cpp, console_win32.cpp.
#pragma once

namespace cli {

// POSIX: a reader that goes away (| head -1) is a failed write, so that the
// port is closed and its settings put back instead of the process dying of
// SIGPIPE. Windows: the console shows the messages' UTF-8 (the ellipsis of a
// shortened name, a label's letters) as such, not in its old code page.
void PrepareOutput();

// The lines of --help that depend on how the system names its ports.
struct PortHelp {
  const char* portOption;       // "  --port P ..." over its lines, each ending in \n
  const char* reconnectOption;  // "  --reconnect ..."
  const char* lineOptions;      // "  --rs485 ..." to "  --low-latency ..."
  const char* typedOptions;     // how a typed port takes them, with an example
  const char* portsCommand;     // "  ports ..."
  const char* typedTiming;      // the sentence on the timing of a typed port
};
const PortHelp& SystemPortHelp();

}  // namespace cli
