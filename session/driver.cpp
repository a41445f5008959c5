#include "session/driver.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace session {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Place(const std::string& portName, const std::string& device) {
  if (device.empty() || device == portName) return portName;
  return portName + " (" + device + ")";
}

std::string Seconds(milliseconds t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(t.count()) / 1000.0);
  return text;
}

Outcome NotOpenNow(LinkState state, const std::string& portName) {
  Outcome o;
  o.kind = OutcomeKind::NotOpen;
  o.portName = portName;
  if (state == LinkState::Lost || state == LinkState::Reopening)
    o.SetDetail(TOLVANE_WORDS("session", "the port is lost and being opened again"));
  return o;
}

bool SaysLost(const Outcome& o) {
  return o.kind == OutcomeKind::PortError && o.portLost;
}

}  // namespace

text::Words LinkStateWords(LinkState state) {
  switch (state) {
    case LinkState::Closed:
      return TOLVANE_WORDS("link state", "closed");
    case LinkState::Opening:
      return TOLVANE_WORDS("link state", "opening");
    case LinkState::Open:
      return TOLVANE_WORDS("link state", "open");
    case LinkState::Lost:
      return TOLVANE_WORDS("link state", "lost");
    case LinkState::Reopening:
      return TOLVANE_WORDS("link state", "reopening");
  }
  return TOLVANE_WORDS("link state", "closed");
}

const char* LinkStateName(LinkState state) {
  return LinkStateWords(state).format;
}

text::Words LinkEventWords(const LinkEvent& e) {
  if (e.kind == LinkEvent::Kind::Lost)
    return text::Joined(Place(e.portName, e.device), OutcomeWords(e.outcome));
  if (e.attempts > 1)
    return TOLVANE_WORDS("session", "%1 back after %2 (opened as %3, %4 tries)")
        .Arg(e.portName)
        .Arg(Seconds(e.away))
        .Arg(e.reopenAs)
        .Arg(std::to_string(e.attempts));
  return TOLVANE_WORDS("session", "%1 back after %2 (opened as %3)")
      .Arg(e.portName)
      .Arg(Seconds(e.away))
      .Arg(e.reopenAs);
}

std::string LinkEventText(const LinkEvent& e) {
  return text::English(LinkEventWords(e));
}

const char* LinkEventName(LinkEvent::Kind kind) {
  return kind == LinkEvent::Kind::Lost ? "port_lost" : "port_back";
}

Driver::Driver(DriverParts parts, DriverHost& host, DriverOwner& owner)
    : host_(host),
      owner_(owner),
      options_(parts.options),
      session_(std::make_unique<Session>(std::move(parts.session))),
      executor_(parts.executor ? std::move(parts.executor) : std::make_unique<WorkerThread>()),
      watcher_(parts.watcher                         ? std::move(parts.watcher)
               : options_.recovery == Recovery::Link ? serial::MakePortWatcher()
                                                     : nullptr) {}

// The worker goes before the session, so that no job touches it while it
// closes the port.
Driver::~Driver() {
  ShutDown();
  StopTrying();
  watcher_.reset();
  executor_.reset();
  session_.reset();
}

bool Driver::Engaged() const {
  return state_ == LinkState::Open || state_ == LinkState::Lost || state_ == LinkState::Reopening;
}

// --- the hand-over ---

void Driver::Post(std::function<void()> job) {
  if (!shutDown_) executor_->Post(std::move(job));
}

void Driver::Deliver(std::function<void()> show) {
  if (std::this_thread::get_id() == ownerThread_) {
    show();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(deliveredMutex_);
    delivered_.push_back(std::move(show));
  }
  host_.Wake();
}

// One at a time from the shared queue: a result shown inside a message box's
// event loop leaves the rest to whichever call comes next, still in order.
void Driver::TakeDelivered() {
  for (;;) {
    std::function<void()> show;
    {
      const std::lock_guard<std::mutex> lock(deliveredMutex_);
      if (delivered_.empty()) return;
      show = std::move(delivered_.front());
      delivered_.pop_front();
    }
    show();
  }
}

template <class Result>
void Driver::Submit(std::function<Result(Session&)> operation, Show<Result> show, bool command,
                    Show<Result> overtaken) {
  if (shutDown_) return;
  inFlight_ = true;
  if (command) busy_ = true;
  const uint64_t generation = generation_;
  Post([this, operation = std::move(operation), show = std::move(show),
        overtaken = std::move(overtaken), generation] {
    const Result result = operation(*session_);
    Deliver(
        [this, show, overtaken, generation, result] { Done(result, show, overtaken, generation); });
  });
}

// The observers hear of every result, also of one that Close overtook: its
// frames crossed the line all the same. The owner hears of an overtaken one
// only where it asked to.
template <class Result>
void Driver::Done(const Result& result, const Show<Result>& show, const Show<Result>& overtaken,
                  uint64_t generation) {
  Tell(result);
  if (shutDown_) return;
  if (generation != generation_) {
    if (overtaken) overtaken(result);
    return;
  }
  inFlight_ = false;
  busy_ = false;
  const std::optional<Outcome> lost = Settle(result);
  if (show) show(result);
  // The show may have closed the port meanwhile (a message box's loop).
  if (lost && generation == generation_ && !shutDown_) BeginRecovery(*lost);
  JobDone();
}

// A tick that fell due while the job ran runs now, as the owner's clock
// would have delivered it once the job was done.
void Driver::JobDone() {
  if (!tickWaiting_ || inFlight_) return;
  tickWaiting_ = false;
  Tick();
}

// --- the observers ---

void Driver::Tell(const OpenResult& r) {
  if (r.error) return;
  for (LineObserver* o : observers_) o->PortOpened(r);
}

void Driver::Tell(const PollResult& r) {
  for (LineObserver* o : observers_) {
    if (!r.frames.empty()) o->FramesCrossed(r.frames);
    o->Polled(r);
  }
}

void Driver::TellFrames(const std::vector<FrameRecord>& frames) {
  if (frames.empty()) return;
  for (LineObserver* o : observers_) o->FramesCrossed(frames);
}

void Driver::Tell(const WriteResult& r) {
  TellFrames(r.frames);
}

void Driver::Tell(const ConfigResult& r) {
  TellFrames(r.frames);
}

void Driver::Tell(const ScanResult& r) {
  TellFrames(r.frames);
}

void Driver::Tell(const QueryResult& r) {
  TellFrames(r.frames);
}

void Driver::TellLink(const LinkEvent& e) {
  for (LineObserver* o : observers_) {
    o->FramesCrossed({e.record});
    o->LinkChanged(e);
  }
}

// --- the state each result leaves ---

std::optional<Outcome> Driver::Settle(const OpenResult& r) {
  if (state_ != LinkState::Opening) return std::nullopt;
  state_ = r.error ? LinkState::Closed : LinkState::Open;
  if (!r.error) opened_ = r;
  return std::nullopt;
}

std::optional<Outcome> Driver::Settle(const PollResult& r) {
  return SettleOutcome(r.outcome, true);
}

std::optional<Outcome> Driver::Settle(const WriteResult& r) {
  return SettleOutcome(r.outcome, true);
}

std::optional<Outcome> Driver::Settle(const ConfigResult& r) {
  return SettleOutcome(r.outcome, r.portOpen);
}

std::optional<Outcome> Driver::Settle(const ScanResult& r) {
  return SettleOutcome(r.outcome, r.portOpen);
}

std::optional<Outcome> Driver::Settle(const QueryResult& r) {
  return SettleOutcome(r.outcome, true);
}

// A port that is gone is lost, whatever found out; one that a configuration
// command could not open again for another reason (busy, refused) is closed.
std::optional<Outcome> Driver::SettleOutcome(const Outcome& o, bool portStillOpen) {
  if (state_ != LinkState::Open) return std::nullopt;
  if (SaysLost(o)) {
    state_ = LinkState::Lost;
    return o;
  }
  if (!portStillOpen) {
    state_ = LinkState::Closed;
    for (LineObserver* obs : observers_) obs->PortClosed();
  }
  return std::nullopt;
}

// --- the tick ---

void Driver::Tick() {
  if (shutDown_) return;
  if (inFlight_) {
    tickWaiting_ = true;  // the one tick that waits; later ones fold into it
    return;
  }
  if (state_ != LinkState::Open) return;
  const TickPlan plan = owner_.PlanTick();
  if (plan.kind == TickPlan::Kind::Skip) return;
  // The side flips as the tick starts its poll, so a poll that Close
  // abandons still counts as the tick that passed the guard.
  const Side side = readAiNext_ == -1 ? Side::Input : Side::Holding;
  readAiNext_ = static_cast<int16_t>(~readAiNext_);
  if (plan.kind == TickPlan::Kind::Refuse) {
    owner_.ShowRefusedTick(side, plan.refusal);
    return;
  }
  const uint8_t address = plan.address;
  Submit<PollResult>([side, address](Session& s) { return s.Poll(side, address); },
                     [this](const PollResult& r) { owner_.ShowPoll(r); }, false);
}

// --- the commands ---

void Driver::Open(const PortChoice& port, const serial::PortOptions& options,
                  Show<OpenResult> show) {
  if (shutDown_) return;
  if (state_ != LinkState::Closed || busy_) {
    OpenResult r;
    r.portName = opened_.portName;
    r.error = serial::MakeError(
        serial::ErrorKind::Busy, "",
        TOLVANE_WORDS("session", "the link is %1; close it first").Arg(LinkStateWords(state_)));
    if (show) show(r);
    return;
  }
  state_ = LinkState::Opening;
  Submit<OpenResult>([port, options](Session& s) { return s.Open(port, options); }, std::move(show),
                     true);
}

void Driver::WriteOutputs(uint8_t address, const std::array<int32_t, 4>& values,
                          Show<WriteResult> show, Show<WriteResult> overtaken) {
  if (state_ != LinkState::Open) {
    WriteResult r;
    r.outcome = NotOpenNow(state_, opened_.portName);
    if (show) show(r);
    return;
  }
  Submit<WriteResult>([address, values](Session& s) { return s.WriteOutputs(address, values); },
                      std::move(show), true, std::move(overtaken));
}

void Driver::SetAddress(uint8_t newAddress, Show<ConfigResult> show, Show<ConfigResult> overtaken) {
  if (state_ != LinkState::Open) {
    ConfigResult r;
    r.outcome = NotOpenNow(state_, opened_.portName);
    r.portOpen = false;
    if (show) show(r);
    return;
  }
  Submit<ConfigResult>([newAddress](Session& s) { return s.SetAddress(newAddress); },
                       std::move(show), true, std::move(overtaken));
}

void Driver::SetBaud(int position, Show<ConfigResult> show, Show<ConfigResult> overtaken) {
  if (state_ != LinkState::Open) {
    ConfigResult r;
    r.outcome = NotOpenNow(state_, opened_.portName);
    r.portOpen = false;
    if (show) show(r);
    return;
  }
  Submit<ConfigResult>([position](Session& s) { return s.SetBaud(position); }, std::move(show),
                       true, std::move(overtaken));
}

// The rates tried reach the owner's thread as the scan goes on; once Close
// overtook the scan they are no longer shown.
void Driver::Scan(std::function<void(int position)> trying, Show<ScanResult> show) {
  if (state_ != LinkState::Open) {
    ScanResult r;
    r.outcome = NotOpenNow(state_, opened_.portName);
    r.portOpen = false;
    if (show) show(r);
    return;
  }
  const uint64_t generation = generation_;
  auto told = [this, generation, trying = std::move(trying)](int position) {
    Deliver([this, generation, trying, position] {
      if (generation == generation_ && !shutDown_ && trying) trying(position);
    });
  };
  Submit<ScanResult>([told](Session& s) { return s.Scan(told); }, std::move(show), true);
}

void Driver::QueryAddress(Show<QueryResult> show) {
  if (state_ != LinkState::Open) {
    QueryResult r;
    r.outcome = NotOpenNow(state_, opened_.portName);
    if (show) show(r);
    return;
  }
  Submit<QueryResult>([](Session& s) { return s.QueryAddress(); }, std::move(show), true);
}

// --- closing ---

// Nothing posted so far is shown any more: the one running ends its wait
// within milliseconds, the others never start.
void Driver::Abandon() {
  executor_->DropPending();
  session_->Cancel();
  ++generation_;
  inFlight_ = false;
  tickWaiting_ = false;
  busy_ = false;
}

void Driver::StopTrying() {
  host_.StopRetryTimer();
  if (watching_ && watcher_) watcher_->Stop();
  watching_ = false;
  addedMeanwhile_ = false;
}

void Driver::Close() {
  if (shutDown_) return;
  Abandon();
  StopTrying();
  state_ = LinkState::Closed;
  Post([this] {
    session_->Close();
    Deliver([this] {
      for (LineObserver* o : observers_) o->PortClosed();
    });
  });
}

void Driver::ShutDown() {
  if (shutDown_) return;
  session_->CancelForGood();
  Abandon();
  StopTrying();
  state_ = LinkState::Closed;
  Post([this] { session_->Close(); });
  shutDown_ = true;
}

// --- a lost port ---

// Said once. The dead descriptor goes at once: an adapter whose old
// descriptor is still held comes back under another name (ttyUSB1).
void Driver::BeginRecovery(const Outcome& why) {
  lostAt_ = Clock::now();
  attempts_ = 0;
  LinkEvent e;
  e.kind = LinkEvent::Kind::Lost;
  e.portName = opened_.portName;
  e.device = opened_.device;
  e.reopenAs = opened_.reopenAs;
  e.outcome = why;
  const uint64_t generation = generation_;
  Post([this, e, generation]() mutable {
    session_->Close();
    e.record = session_->LinkRecord(e.outcome, LinkEventWords(e));
    Deliver([this, e, generation] {
      if (generation != generation_ || shutDown_) return;
      TellLink(e);
      owner_.ShowLink(e);
    });
  });
  if (options_.recovery != Recovery::Link) return;
  // Watching first, then the first try: a device added in between is found
  // by the try, one added after it by the watcher.
  if (watcher_ && !watching_)
    watching_ = watcher_->Start([this] { Deliver([this] { DeviceAdded(); }); });
  // A port lost again right after it came back (it opens, but every
  // exchange fails) is tried once a period, not over and over.
  if (backAt_ && Clock::now() - *backAt_ < options_.retryEvery) {
    host_.StartRetryTimer(options_.retryEvery);
    return;
  }
  TryReopen();
}

void Driver::TryReopen() {
  state_ = LinkState::Reopening;
  ++attempts_;
  addedMeanwhile_ = false;
  tryStarted_ = Clock::now();
  LinkEvent back;
  back.kind = LinkEvent::Kind::Back;
  back.portName = opened_.portName;
  back.reopenAs = opened_.reopenAs;
  back.outcome.kind = OutcomeKind::Good;
  back.outcome.portName = opened_.portName;
  back.attempts = attempts_;
  const auto lostAt = lostAt_;
  const uint64_t generation = generation_;
  Post([this, back, lostAt, generation]() mutable {
    const OpenResult r = session_->Reopen();
    if (!r.error) {
      back.device = r.device;
      back.away = std::chrono::duration_cast<milliseconds>(Clock::now() - lostAt);
      back.record = session_->LinkRecord(back.outcome, LinkEventWords(back));
    }
    Deliver([this, r, back, generation] {
      if (generation != generation_ || shutDown_) return;
      if (r.error) {
        ReopenFailed();
        return;
      }
      opened_.device = r.device;
      state_ = LinkState::Open;
      backAt_ = Clock::now();
      StopTrying();
      TellLink(back);
      owner_.ShowLink(back);
      Tick();  // polling resumes now, not at the owner's next tick
    });
  });
}

// A try that failed: the next one when a device is added, or when the
// period since this one's start is over.
void Driver::ReopenFailed() {
  state_ = LinkState::Lost;
  if (addedMeanwhile_) {
    TryReopen();
    return;
  }
  const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - tryStarted_);
  host_.StartRetryTimer(std::max(milliseconds{0}, options_.retryEvery - spent));
}

void Driver::RetryDue() {
  if (state_ == LinkState::Lost && options_.recovery == Recovery::Link && !shutDown_) TryReopen();
}

void Driver::DeviceAdded() {
  if (state_ == LinkState::Lost) {
    host_.StopRetryTimer();
    TryReopen();
  } else if (state_ == LinkState::Reopening) {
    addedMeanwhile_ = true;
  }
}

}  // namespace session
