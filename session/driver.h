// The driver: one link session run for an owner (the window or kelmctl) that
// must never wait for it. It holds, in one place:
//
//  - the executor the session's operations run on (a worker thread, or
//    inline), and the hand-over of their results to the owner's thread;
//  - the state of the connection: Closed, Opening, Open, Lost, Reopening;
//  - the poll cadence: each tick polls one side, holding and input in turn,
//    one job at a time, a tick that falls due meanwhile folded into one;
//  - the abandon rule: CLOSE COM cancels the wait in progress, drops what
//    waits and shows no result of a job posted before it (the observers
//    still hear of what crossed the line);
//  - the policy for a lost port: said once, the dead descriptor closed at
//    once, and with link recovery the same port opened again by its stable
//    name: at once when the system reports a serial device added, otherwise
//    every `retryEvery`; the first tick runs as soon as it is back;
//  - the fan-out of every result to the observers (monitor, trend, CSV log).
//
// Everything but CancelForGood is called on the owner's thread, the
// thread that made the driver; the results come back there through
// TakeDelivered, which the host calls when woken.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_options.h"
#include "serial/port_watch.h"
#include "session/executor.h"
#include "session/line_observer.h"
#include "session/session.h"

namespace session {

enum class LinkState {
  Closed,     // nothing open; only Open leaves it
  Opening,    // OPEN COM under way
  Open,       // the ticks poll
  Lost,       // the port went away; with recovery waiting for the next try
  Reopening,  // a try to open it again is under way
};
// "closed", "opening", "open", "lost", "reopening".
const char* LinkStateName(LinkState state);
// The same as words the window translates.
text::Words LinkStateWords(LinkState state);

// What the driver does when the port is lost: nothing more (the owner ends
// or closes), or open the same port again until it is back or closed.
enum class Recovery { None, Link };

struct DriverOptions {
  Recovery recovery = Recovery::None;
  // Between the starts of two tries when no device event comes sooner.
  std::chrono::milliseconds retryEvery{1000};
};

// What the owner's thread offers the driver.
class DriverHost {
 public:
  virtual ~DriverHost() = default;
  // From any thread: call Driver::TakeDelivered() on the owner's thread soon.
  virtual void Wake() = 0;
  // Call Driver::RetryDue() on the owner's thread once `delay` has passed; a
  // new call replaces the one before, StopRetryTimer forgets it.
  virtual void StartRetryTimer(std::chrono::milliseconds delay) = 0;
  virtual void StopRetryTimer() = 0;
};

// What a tick does, asked when it runs: nothing (the owner's guard), a poll
// of `address`, or no frame because the address was refused (the side flips
// all the same).
struct TickPlan {
  enum class Kind { Skip, Poll, Refuse };
  Kind kind = Kind::Skip;
  uint8_t address = 0;
  std::string refusal;
};

// The owner's side of the polling and of the link's fate.
class DriverOwner {
 public:
  virtual ~DriverOwner() = default;
  virtual TickPlan PlanTick() = 0;
  virtual void ShowPoll(const PollResult& result) = 0;
  virtual void ShowRefusedTick(Side side, const std::string& refusal) = 0;
  // The port was lost, or is back; said once each.
  virtual void ShowLink(const LinkEvent& event) = 0;
};

struct DriverParts {
  SessionParts session;
  // Empty: a worker thread of the driver's own.
  std::unique_ptr<Executor> executor;
  // Empty: the system's (serial::MakePortWatcher); tests give their own.
  std::unique_ptr<serial::PortWatcher> watcher;
  DriverOptions options;
};

template <class Result>
using Show = std::function<void(const Result&)>;

class Driver {
 public:
  Driver(DriverParts parts, DriverHost& host, DriverOwner& owner);
  // Shuts down: cancels for good, stops the watcher, waits for the worker,
  // closes the port.
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  LinkState State() const { return state_; }
  // Open, Lost or Reopening: what the owner shows as an open port (CLOSE COM).
  bool Engaged() const;
  // A command (open, write, configuration, scan, query) is under way.
  bool Busy() const { return busy_; }
  const DriverOptions& Options() const { return options_; }

  // The side the next poll reads: -1 the input registers, 0 the holding
  // registers. Only ticks flip it; the owner may set it.
  int16_t& ReadAiNext() { return readAiNext_; }

  void AddObserver(LineObserver* observer) { observers_.push_back(observer); }

  // One tick of the owner's poll clock.
  void Tick();

  // Each command runs one operation of the session and shows its result on
  // this thread; a command given while the link is not Open shows NotOpen at
  // once (Open: while it is not Closed). `show` is not called for a command
  // that Close overtook.
  void Open(const PortChoice& port, const serial::PortOptions& options, Show<OpenResult> show);
  // `overtaken` is shown a write that Close overtook: its frame may have
  // gone out all the same.
  void WriteOutputs(uint8_t address, const std::array<int32_t, 4>& values, Show<WriteResult> show,
                    Show<WriteResult> overtaken = {});
  // ADDR SET and BPS SET: `overtaken` as for WriteOutputs.
  void SetAddress(uint8_t newAddress, Show<ConfigResult> show, Show<ConfigResult> overtaken = {});
  void SetBaud(int position, Show<ConfigResult> show, Show<ConfigResult> overtaken = {});
  // `trying` is shown on this thread before each rate, unless overtaken.
  void Scan(std::function<void(int position)> trying, Show<ScanResult> show);
  void QueryAddress(Show<QueryResult> show);

  // CLOSE COM: ends the wait in progress (one-shot cancel), forgets every
  // job and every try, and closes the port; the observers hear PortClosed
  // once it is closed. At once, in any state.
  void Close();
  // For closing the window and for the signals: Close, with a cancel that
  // stays, and no job after it.
  void ShutDown();
  bool IsShutDown() const { return shutDown_; }
  // From any thread, also a signal's watcher: end every wait now and later.
  void CancelForGood() { session_->CancelForGood(); }

  // The host calls these on the owner's thread.
  void TakeDelivered();
  void RetryDue();

  // With an inline executor (kelmctl) or a stepped one (tests) only: with
  // the worker thread the session belongs to that thread.
  const Session& LinkSession() const { return *session_; }

 private:
  template <class Result>
  void Submit(std::function<Result(Session&)> operation, Show<Result> show, bool command,
              Show<Result> overtaken = {});
  template <class Result>
  void Done(const Result& result, const Show<Result>& show, const Show<Result>& overtaken,
            uint64_t generation);
  void Deliver(std::function<void()> show);
  void Post(std::function<void()> job);

  void Tell(const OpenResult& r);
  void Tell(const PollResult& r);
  void Tell(const WriteResult& r);
  void Tell(const ConfigResult& r);
  void Tell(const ScanResult& r);
  void Tell(const QueryResult& r);
  void TellFrames(const std::vector<FrameRecord>& frames);
  void TellLink(const LinkEvent& e);

  // The state a result leaves; the outcome that said so when the port was lost.
  std::optional<Outcome> Settle(const OpenResult& r);
  std::optional<Outcome> Settle(const PollResult& r);
  std::optional<Outcome> Settle(const WriteResult& r);
  std::optional<Outcome> Settle(const ConfigResult& r);
  std::optional<Outcome> Settle(const ScanResult& r);
  std::optional<Outcome> Settle(const QueryResult& r);
  std::optional<Outcome> SettleOutcome(const Outcome& o, bool portStillOpen);
  void JobDone();

  void Abandon();
  void StopTrying();
  void BeginRecovery(const Outcome& why);
  void TryReopen();
  void ReopenFailed();
  void DeviceAdded();

  DriverHost& host_;
  DriverOwner& owner_;
  DriverOptions options_;
  const std::thread::id ownerThread_ = std::this_thread::get_id();
  std::mutex deliveredMutex_;
  std::deque<std::function<void()>> delivered_;  // under deliveredMutex_
  std::unique_ptr<Session> session_;
  std::unique_ptr<Executor> executor_;  // after the session: goes first
  std::unique_ptr<serial::PortWatcher> watcher_;
  std::vector<LineObserver*> observers_;

  LinkState state_ = LinkState::Closed;
  int16_t readAiNext_ = 0;
  bool busy_ = false;
  bool inFlight_ = false;     // a job is posted and its result not yet shown
  bool tickWaiting_ = false;  // a tick fell due while a job ran
  bool shutDown_ = false;
  uint64_t generation_ = 0;  // counts Close; a job posted before one is not shown

  // The port as opened, and the loss being recovered from.
  OpenResult opened_;
  bool watching_ = false;
  bool addedMeanwhile_ = false;  // a device was added while a try ran
  int attempts_ = 0;
  std::chrono::steady_clock::time_point lostAt_{};
  std::optional<std::chrono::steady_clock::time_point> backAt_;  // the last reopen
  std::chrono::steady_clock::time_point tryStarted_{};
};

}  // namespace session
