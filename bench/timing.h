// The waits that are counted, not clocked: the reply time-out on a silent
// line and the configuration pause, against the times they stand for.
#pragma once

#include <ostream>

namespace bench {

// A fixed busy loop, timed: how much of a core this thread gets, so that a
// run on a loaded or pinned core shows how slow its "machine" was.
void PrintCoreShare(std::ostream& out);

// Failed ReadHoldingRegisters on a pseudo terminal nobody serves, at the
// port positions whose timing factors are 1, 2 and 12; target f x 200 ms.
bool RunReplyTimeouts(std::ostream& out);

// config::PacedPause at factors 1 and 12; target f x 100 ms.
void RunPauses(std::ostream& out);

// How soon a reply wait and a pause return after Cancel() from another
// thread; target 5 ms. False when a wait was not cancelled.
bool RunCancels(std::ostream& out);

}  // namespace bench
