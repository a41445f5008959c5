// A link session over the in-memory line with the recording pause, opened as
// the window opens it (COM1, 19200) unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "modbus/crc.h"
#include "session/executor.h"
#include "session/session.h"
#include "tests/support/example_frames.h"
#include "tests/support/fake_backend.h"
#include "tests/support/recording_pause.h"

namespace session::testing_support {

using Bytes = std::vector<uint8_t>;
using modbus::ClosedFrame;

// The example exchange: AI-1..AI-4 = 258, 772, 1286, 1800 from address 1.
using test_support::kInputsReply;
using test_support::kInputsValues;
using test_support::kReadInputsRequest;
// Holding registers 0..4 = 10, 20, 30, 40, 50 from address 1.
inline const Bytes kHoldingReply =
    ClosedFrame({0x01, 0x03, 0x0A, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00, 0x32});
// The echo of a write of registers 0..3 to address 1.
inline const Bytes kWriteReply = ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04});

class SessionFixture {
 protected:
  SessionParts Parts() {
    SessionParts parts;
    parts.backend = std::make_unique<serial::FakeBackend>(line);
    parts.resolve = [](int n) { return "/dev/fake" + std::to_string(n); };
    parts.pause = std::make_unique<test_support::RecordingPause>(pauses);
    return parts;
  }

  void Open(int position = 0, uint32_t baud = 19200) {
    const OpenResult r = session.Open({position, ""}, serial::ModuleLine(baud));
    ASSERT_FALSE(r.error) << r.error.Text();
    line->writes.clear();
    line->events.clear();
  }

  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  test_support::PauseLog pauses;
  Session session{Parts()};
};

class SessionTest : public SessionFixture, public ::testing::Test {};

// CLOSE as the driver does it while a poll of the inputs waits on the worker:
// drop the poll queued behind it, cancel the wait, close on the worker. The
// drop comes first: the cancel wakes the wait at once, and the worker would
// otherwise start the queued poll before it is dropped.
// `sent` returns once the poll's request has gone out. Gives the poll's result.
inline PollResult CloseWhilePolling(Session& session, const std::function<void()>& sent) {
  std::promise<PollResult> polled;
  std::promise<void> closed;
  {
    WorkerThread worker;
    worker.Post([&] { polled.set_value(session.Poll(Side::Input, 1)); });
    worker.Post([] { ADD_FAILURE() << "a poll queued behind the close must be dropped"; });
    sent();
    worker.DropPending();
    session.Cancel();
    worker.Post([&] {
      session.Close();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  return polled.get_future().get();
}

}  // namespace session::testing_support
