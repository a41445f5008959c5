// The system's requests that the tool end, other than through its window,
// end it as closing the window does. One file per system:
//
// - end_request_posix.cpp: SIGINT and SIGTERM. The handler only writes a
//   byte into a pipe (all a signal handler may safely do); the event loop
//   reads it and calls `end`.
// - end_request_win32.cpp: nothing to watch. A window program on Windows has
//   no console whose Ctrl-C could reach it; Windows asks it to end through
//   its window (closing it, logging off), which Qt delivers as the window's
//   own close.
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace window {

// Calls `end` on the thread of `context` (the GUI thread) when such a request
// comes. False, with the system's reason in `why`, when the requests cannot
// be watched; the window then still ends through its close.
bool EndOnRequest(QObject* context, std::function<void()> end, std::string& why);

}  // namespace window
