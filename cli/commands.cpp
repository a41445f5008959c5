#include "cli/commands.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "config/config_commands.h"
#include "serial/discovery.h"
#include "session/driver.h"
#include "session/event_loop.h"
#include "session/line_stats.h"

namespace cli {
namespace {

using session::OutcomeKind;
using std::chrono::steady_clock;

std::string RateText(int position) {
  return session::kRateTexts[static_cast<size_t>(position)];
}

Verdict PortFailure(const session::Outcome& o) {
  return {VerdictKind::PortError, session::OutcomeText(o)};
}

Verdict PortFailure(const serial::Error& e) {
  return {VerdictKind::PortError, e.Text()};
}

bool SentAFrame(const std::vector<session::FrameRecord>& frames) {
  return std::any_of(frames.begin(), frames.end(), [](const session::FrameRecord& f) {
    return f.direction == session::Direction::Out;
  });
}

// Says on stderr which of the outputs took no more (a full disk, a reader
// gone); false when both took everything.
bool SayWhatCouldNotBeWritten(Output& out, const Trace* trace) {
  const bool stdoutFailed = !out.WriteFailure().empty();
  const bool traceFailed = trace && !trace->WriteFailure().empty();
  if (stdoutFailed) out.Error("cannot write standard output: " + out.WriteFailure());
  if (traceFailed) out.Error("--trace: cannot write the trace: " + trace->WriteFailure());
  return stdoutFailed || traceFailed;
}

constexpr const char* kNoModuleAtAnyRate = "no module answered at any of the six rates";

Verdict Interrupted() {
  return {VerdictKind::Cancelled, "interrupted before a module answered"};
}

// The outcome and exit code of a result that is not a register exchange.
struct Ending {
  Verdict verdict;
  int code = kExitOk;
};

session::DriverParts DriverFor(const Options& o, session::SessionParts parts) {
  session::DriverParts d;
  d.session = std::move(parts);
  // One thread: the operations run where the command waits for them, and the
  // loop between them sleeps until a tick, a retry or Ctrl-C.
  d.executor = std::make_unique<session::InlineExecutor>();
  if (o.command == Command::Watch && o.reconnect) d.options.recovery = session::Recovery::Link;
  return d;
}

// What a command that never showed a result counts as: a run interrupted.
template <class Result>
Result NoResult() {
  Result r;
  r.outcome.kind = OutcomeKind::Cancelled;
  return r;
}

template <>
session::OpenResult NoResult() {
  session::OpenResult r;
  r.error.kind = serial::ErrorKind::Cancelled;
  return r;
}

// Every command runs on the driver, the window's own: its poll cadence and
// its lost-port policy, with link recovery for `watch --reconnect`.
class Runner : public session::DriverOwner, public session::LineObserver {
 public:
  Runner(const Options& o, session::SessionParts parts, Output& out, Trace* trace)
      : o_(o), out_(out), trace_(trace), driver_(DriverFor(o, std::move(parts)), loop_, *this) {
    loop_.Bind(driver_);
    driver_.AddObserver(this);
  }

  // From the signal watcher: every wait ends now and later, and so does the loop.
  void Interrupt() {
    interrupted_.store(true, std::memory_order_release);
    driver_.CancelForGood();
    loop_.Quit();
  }

  int Run() {
    if (const std::optional<int> failed = Open(o_.baudPosition)) {
      if (*failed == kExitPortError) ShowOpenFailure();
      return Finish(*failed);
    }
    // A COMn mapped to a raw TCP server is known as one only now; nothing was sent yet.
    if (driver_.LinkSession().LineFixed())
      if (const std::string problem = FixedRateProblem(o_); !problem.empty()) {
        out_.Error(problem);
        return Finish(kExitUsage);
      }
    switch (o_.command) {
      case Command::Read:
        return Finish(Read());
      case Command::Watch:
        return Finish(Watch());
      case Command::WriteAo:
        return Finish(WriteAo());
      case Command::SetAddress:
        return Finish(SetAddress());
      case Command::SetBaud:
        return Finish(SetBaud());
      case Command::Scan:
        return Finish(Scan());
      case Command::Wait:
        return Finish(Wait());
      case Command::Ports:
        break;
    }
    return Finish(kExitUsage);
  }

 private:
  bool Requested() const { return interrupted_.load(std::memory_order_acquire); }

  // A command of the driver and its result. The operations run inline, so
  // the result is there when the command returns; the loop only stands in
  // for a result that comes later, and Ctrl-C ends it.
  template <class Result, class Start>
  Result Await(Start start) {
    std::optional<Result> result;
    start([&](const Result& r) { result = r; });
    if (!result) loop_.RunUntil([&] { return result.has_value(); });
    return result ? *result : NoResult<Result>();
  }

  // The exit code of a failed open; none when the port is open. Ctrl-C
  // during the connect to a device server ends it as it ends any wait.
  std::optional<int> Open(int position) {
    serial::PortOptions options = o_.lineOptions;
    options.line = session::RateOptions(position).line;
    WarnOfTheConsole();
    const session::OpenResult r =
        Await<session::OpenResult>([&](auto show) { driver_.Open(o_.port, options, show); });
    if (r.error.ok()) {
      if (!saidLine_) SayWhatTheLineRuns(r);
      saidLine_ = true;
      return std::nullopt;
    }
    if (r.error.kind == serial::ErrorKind::Cancelled || Requested()) return kExitNoAnswer;
    out_.Error(r.error.Text());
    openFailure_ = r;
    return kExitPortError;
  }

  // A script that names the console means it, and has no one to ask: the
  // warning goes to standard error (also with --quiet, into the script's
  // log) and the port is opened. No COMn stands for the console unless
  // TOLVANE_COMn names it, so a plain run never gets there.
  void WarnOfTheConsole() {
    if (warnedOfConsole_) return;
    const std::string device = o_.port.typed.empty() ? ComDevice(o_.port.position)
                                                     : serial::SplitTypedPort(o_.port.typed).device;
    if (device.empty() || !serial::IsSystemConsole(device)) return;
    warnedOfConsole_ = true;
    out_.Error("warning: " + serial::SystemConsoleWarning(device) + "; opening it as asked");
  }

  // TOLVANE_COMn first, as the open maps it: a COMn the environment sets
  // needs no look at the machine's ports.
  static std::string ComDevice(int position) {
    const int port = std::clamp(position, 0, 5) + 1;
    return serial::SplitTypedPort(serial::DiscoveringPortLookups().resolve(port)).device;
  }

  // What the driver runs, as it reported it, and the adapter's latency timer.
  void SayWhatTheLineRuns(const session::OpenResult& r) {
    const std::string place = r.portName + (r.device == r.portName ? "" : " (" + r.device + ")");
    if (r.facts.rs485) out_.Progress(place + ": " + serial::Rs485Text(*r.facts.rs485));
    if (!r.facts.lowLatencyRefused.empty())
      out_.Error("warning: " + place + ": " + r.facts.lowLatencyRefused +
                 "; the port runs with the adapter's own latency");
    if (r.facts.lowLatency == true) out_.Progress(place + ": low latency on");
    if (r.facts.lowLatency == true) return;
    const std::string device = serial::SplitTypedPort(r.device).device;
    for (const serial::FoundPort& f : serial::DiscoverPorts())
      if ((f.device == device || f.byId == device) && f.latencyTimerMs &&
          *f.latencyTimerMs >= serial::kSlowLatencyTimerMs)
        out_.Progress(place + ": " +
                      serial::LatencyText(f.latencyTimerMs,
                                          "--low-latency sets 1 ms for the run (see README for "
                                          "a udev rule that keeps it)"));
  }

  // A run whose port would not open: besides the line on stderr, the JSON and
  // CSV get the command's own record with the reason, so that a reader of the
  // results alone learns why the run failed. No request went out.
  void ShowOpenFailure() {
    stats_.AddOpenFailure();
    if (!out_.Structured()) return;
    const Context at{openFailure_.portName, std::chrono::system_clock::now()};
    const Verdict v = PortFailure(openFailure_.error);
    session::Outcome o;
    o.kind = OutcomeKind::PortError;
    o.osMessage = v.detail;
    o.portName = openFailure_.portName;
    switch (o_.command) {
      case Command::Read:
      case Command::Watch: {
        session::PollResult p;
        p.side = o_.command == Command::Read ? session::Side::Input : session::Side::Holding;
        p.outcome = o;
        return out_.Poll(p, at.port, o_.address);
      }
      case Command::WriteAo:
        return out_.Result(ShowWrite({o, {}}, at.port, o_.address, o_.aoValues, MapsOf(o_)));
      case Command::SetAddress:
        return out_.Result(ShowSetAddress(at, o_.newAddress, std::nullopt, v));
      case Command::SetBaud:
        return out_.Result(ShowSetBaud(at, o_.newBaudPosition, std::nullopt, v));
      case Command::Scan:
        return out_.Result(ShowScan(at, std::nullopt, std::nullopt, v));
      case Command::Wait:
        return out_.Result(ShowWait(at, o_.baudPosition, std::nullopt, 0, {}, v));
      case Command::Ports:
        return;
    }
  }

  // Results that could not be written turn a success into exit 6; a run that
  // failed anyway keeps its own code, which says more (4: the module is not
  // where it was asked to be), and stderr says what could not be written.
  int Finish(int code) {
    driver_.Close();
    if (code == kExitOk && OutputFailed()) code = kExitOutputFailed;
    out_.Summary(ShowSummary(stats_, {CommandWord(o_.command), Requested(), code}));
    // The summary's own write may be the one that failed.
    if (SayWhatCouldNotBeWritten(out_, trace_) && code == kExitOk) code = kExitOutputFailed;
    return code;
  }

  // Nobody takes the results any more: a reader gone (| head -1), a full disk.
  bool OutputFailed() const {
    return !out_.WriteFailure().empty() || (trace_ && !trace_->WriteFailure().empty());
  }

  // --- session::LineObserver: every frame the session recorded, and the link's own ---
  void FramesCrossed(const std::vector<session::FrameRecord>& frames) override {
    if (trace_) trace_->Frames(frames);
  }

  // The address queries among the frames of a configuration step count as
  // requests; the module's echo of a set frame is not looked at.
  void CountQueries(const std::vector<session::FrameRecord>& frames) {
    for (const session::FrameRecord& f : frames)
      if (f.direction == session::Direction::In && f.request.size() >= 2 &&
          f.request[1] == config::kQueryAddress)
        stats_.Add(f.outcome, true);
  }

  Context Now() const {
    return {driver_.LinkSession().PortName(), std::chrono::system_clock::now()};
  }

  // --- session::DriverOwner: the ticks of read and watch ---
  session::TickPlan PlanTick() override { return {session::TickPlan::Kind::Poll, o_.address, {}}; }
  void ShowRefusedTick(session::Side, const std::string&) override {}

  // A poll, counted and shown; a cancelled one (Ctrl-C) ends the run.
  void ShowPoll(const session::PollResult& p) override {
    stats_.Add(p);
    ++polls_;
    if (p.outcome.kind == OutcomeKind::Cancelled) {
      cancelled_ = true;
      return;
    }
    out_.Poll(p, driver_.LinkSession().PortName(), o_.address);
    worst_ = std::max(worst_, ExitCodeFor(p.outcome.kind));
    if (p.outcome.kind == OutcomeKind::PortError && !(o_.reconnect && p.outcome.portLost))
      portFailed_ = true;
  }

  // The port lost or back during `watch --reconnect`: a record, and a line
  // on stderr. Without --reconnect the poll's own record says it, and the
  // watch ends there.
  void ShowLink(const session::LinkEvent& e) override {
    if (!o_.reconnect) return;
    out_.Link(e, cli::ShowLink(e));
    const bool lost = e.kind == session::LinkEvent::Kind::Lost;
    out_.Progress(session::LinkEventText(e) +
                  (lost ? "; opening it again until it is back (Ctrl-C ends)" : ""));
  }

  // Two ticks: AI-1..AI-4 first, then AO-1..AO-4. The poll runs inline, so
  // it is done when the tick returns; a port that is gone is not polled again.
  int Read() {
    driver_.ReadAiNext() = -1;
    for (int k = 0; k < 2; ++k) {
      if (Requested()) return kExitNoAnswer;
      if (driver_.State() != session::LinkState::Open) break;
      driver_.Tick();
      if (cancelled_) return kExitNoAnswer;
    }
    return worst_;
  }

  bool WatchDone() const {
    return Requested() || cancelled_ || portFailed_ || (o_.count && polls_ >= *o_.count) ||
           OutputFailed();
  }

  // The window's rhythm: the holding side first, then the two in turn, one
  // tick every --interval from the start of one to the start of the next.
  int Watch() {
    out_.Progress("watch: polling address " + std::to_string(o_.address) + " at " +
                  RateText(o_.baudPosition) + " on " + driver_.LinkSession().PortName() +
                  " every " + std::to_string(o_.intervalMs) + " ms; Ctrl-C ends it");
    driver_.ReadAiNext() = 0;
    loop_.Every(std::chrono::milliseconds(o_.intervalMs), [this] {
      if (!WatchDone()) driver_.Tick();
    });
    loop_.RunUntil([this] { return WatchDone(); });
    loop_.StopTicks();
    return WatchExit();
  }

  // With --reconnect a loss the watch went through is a failed poll like
  // another; a watch that ends while the port is still away failed on it.
  int WatchExit() const {
    const session::LineCounts& c = stats_.Counts();
    // A poll that Ctrl-C cut short neither failed nor succeeded.
    const uint64_t judged = c.requests - c.cutShort;
    if (judged == 0) return kExitNoAnswer;
    const session::LinkState state = driver_.State();
    if (state == session::LinkState::Lost || state == session::LinkState::Reopening)
      return kExitPortError;
    if (c.good == judged || portFailed_) return worst_;
    if (o_.allowLossPercent && stats_.LossPercent() <= *o_.allowLossPercent) return kExitOk;
    return worst_;
  }

  // A write whose frame went out is said whatever ended its wait: the module
  // may have taken the values even when Ctrl-C came before its reply.
  int WriteAo() {
    const session::WriteResult w = Await<session::WriteResult>(
        [&](auto show) { driver_.WriteOutputs(o_.address, o_.aoValues, show); });
    stats_.Add(w);
    if (w.outcome.kind == OutcomeKind::Cancelled && !SentAFrame(w.frames)) return kExitNoAnswer;
    out_.Result(
        ShowWrite(w, driver_.LinkSession().PortName(), o_.address, o_.aoValues, MapsOf(o_)));
    return ExitCodeFor(w.outcome.kind);
  }

  // A configuration step's failure: the port, or an interrupt during its pause.
  // `ifSent`: what the module may have done when the frame went out before
  // the interrupt, which the user must know to find it again.
  std::optional<Ending> ConfigFailure(const session::ConfigResult& r, const std::string& ifSent) {
    if (r.outcome.kind == OutcomeKind::Cancelled || Requested()) {
      if (!SentAFrame(r.frames)) return Ending{Interrupted(), kExitNoAnswer};
      return Ending{{VerdictKind::Cancelled, "interrupted after the frame went out: " + ifSent},
                    kExitNoAnswer};
    }
    if (!r.outcome.ok()) return Ending{PortFailure(r.outcome), kExitPortError};
    return std::nullopt;
  }

  // The address query, counted; an Ending unless a module answered.
  // Bytes that came and were no answer end it as a bad reply (exit 3), named.
  std::optional<Ending> Query(std::optional<uint8_t>& address, const std::string& noAnswer) {
    const session::QueryResult q =
        Await<session::QueryResult>([&](auto show) { driver_.QueryAddress(show); });
    CountQueries(q.frames);
    if (SentAFrame(q.frames)) ++queriesSent_;
    address = q.address;
    if (q.address) return std::nullopt;
    if (q.outcome.kind == OutcomeKind::Cancelled || Requested())
      return Ending{Interrupted(), kExitNoAnswer};
    switch (q.outcome.kind) {
      case OutcomeKind::NoReply:
        return Ending{{VerdictKind::NoReply, noAnswer}, kExitNoAnswer};
      case OutcomeKind::ShortReply:
      case OutcomeKind::BadChecksum:
      case OutcomeKind::NotAddressAnswer:
      case OutcomeKind::EchoOfRequest:
        return NotAnAnswer(q.outcome, noAnswer);
      default:
        return Ending{PortFailure(q.outcome), kExitPortError};
    }
  }

  // `where`: "at 38400 " when the rate is worth saying.
  static Ending NotAnAnswer(const session::Outcome& reply, const std::string& context,
                            const std::string& where = {}) {
    const std::string what =
        where + "the bytes that came back are no answer: " + session::OutcomeText(reply);
    return {{VerdictKind::NotAnAnswer, context.empty() ? what : context + "; " + what, reply.kind},
            ExitCodeFor(reply.kind)};
  }

  int SetAddress() {
    std::optional<uint8_t> readBack;
    const uint8_t wanted = o_.newAddress;
    out_.Progress("set-address: giving the module on " + driver_.LinkSession().PortName() +
                  " address " + std::to_string(wanted));
    const session::ConfigResult r =
        Await<session::ConfigResult>([&](auto show) { driver_.SetAddress(wanted, show); });
    Ending end;
    if (std::optional<Ending> failed =
            ConfigFailure(r, "the module may already be at address " + std::to_string(wanted))) {
      end = *failed;
    } else if (std::optional<Ending> silent =
                   Query(readBack, "no module answered the address query after set-address")) {
      end = *silent;
    } else if (*readBack == wanted) {
      end = {{VerdictKind::Good, "module now at address " + std::to_string(wanted)}, kExitOk};
    } else {
      end = {{VerdictKind::Mismatch, "asked for address " + std::to_string(wanted) +
                                         ", the module answers with address " +
                                         std::to_string(*readBack)},
             kExitVerifyFailed};
    }
    out_.Result(ShowSetAddress(Now(), wanted, readBack, end.verdict));
    return end.code;
  }

  // Verified when a module answers at the new rate; one that still answers
  // at the old rate did not move.
  int SetBaud() {
    std::optional<uint8_t> readBack;
    const std::string rate = RateText(o_.newBaudPosition);
    out_.Progress("set-baud: moving the module on " + driver_.LinkSession().PortName() + " from " +
                  RateText(o_.baudPosition) + " to " + rate);
    const session::ConfigResult r =
        Await<session::ConfigResult>([&](auto show) { driver_.SetBaud(o_.newBaudPosition, show); });
    Ending end;
    if (std::optional<Ending> failed = ConfigFailure(
            r, "the module may already be at " + rate + ", not at " + RateText(o_.baudPosition))) {
      end = *failed;
    } else if (std::optional<Ending> silent =
                   Query(readBack, "no module answered the address query at " + rate)) {
      end = silent->verdict.kind == VerdictKind::NoReply ? StillAtOldRate(rate) : *silent;
    } else {
      end = {{VerdictKind::Good,
              "module answers at " + rate + " with address " + std::to_string(*readBack)},
             kExitOk};
    }
    out_.Result(ShowSetBaud(Now(), o_.newBaudPosition, readBack, end.verdict));
    return end.code;
  }

  Ending StillAtOldRate(const std::string& rate) {
    const std::string old = RateText(o_.baudPosition);
    const std::string silent = "no module answered the address query at " + rate;
    driver_.Close();
    if (Open(o_.baudPosition)) return {{VerdictKind::NoReply, silent}, kExitNoAnswer};
    std::optional<uint8_t> atOld;
    if (std::optional<Ending> e = Query(atOld, silent + " nor at " + old)) return *e;
    return {{VerdictKind::Mismatch, silent + "; the module still answers at " + old},
            kExitVerifyFailed};
  }

  int Scan() {
    const session::ScanResult s = Await<session::ScanResult>([&](auto show) {
      driver_.Scan([this](int position) { out_.Progress("scan: trying " + RateText(position)); },
                   show);
    });
    CountQueries(s.frames);
    if (!s.skipped.empty())
      out_.Progress("scan: left out " + CannotRun(s.skipped, ", which the port cannot run"));
    const std::string noModule = NoModuleAtAnyRate(s.skipped);
    Ending end;
    if (s.found) {
      end = {
          {VerdictKind::Good, "address " + std::to_string(s.address) + " at " + RateText(*s.found)},
          kExitOk};
    } else if (s.outcome.kind == OutcomeKind::Cancelled || Requested()) {
      end = {Interrupted(), kExitNoAnswer};
    } else if (s.outcome.kind == OutcomeKind::NoReply && s.badAnswer) {
      end = NotAnAnswer(s.badAnswer->outcome, noModule,
                        "at " + RateText(s.badAnswer->position) + " ");
    } else if (s.outcome.kind == OutcomeKind::NoReply) {
      end = {{VerdictKind::NoReply, noModule}, kExitNoAnswer};
    } else {
      end = {PortFailure(s.outcome), kExitPortError};
    }
    const std::optional<uint8_t> address =
        s.found ? std::optional<uint8_t>(s.address) : std::nullopt;
    out_.Result(ShowScan(Now(), s.found, address, end.verdict));
    return end.code;
  }

  // "no module answered at any of the six rates", or, where the port could
  // not run some: "... at any of the rates tried; the port cannot run 28800
  // (settings refused: ...)".
  static std::string NoModuleAtAnyRate(const std::vector<session::SkippedRate>& skipped) {
    if (skipped.empty()) return kNoModuleAtAnyRate;
    return "no module answered at any of the rates tried; the port cannot run " +
           CannotRun(skipped, "");
  }

  // "28800, 14400<between> (settings refused: ...)": the rates left out, then why.
  static std::string CannotRun(const std::vector<session::SkippedRate>& skipped,
                               const std::string& between) {
    return session::SkippedRatesText(skipped) + between + " (" +
           session::OutcomeText(skipped.front().why) + ")";
  }

  int Wait() {
    out_.Progress("wait: asking for a module's address at " + RateText(o_.baudPosition) + " on " +
                  driver_.LinkSession().PortName());
    const auto start = steady_clock::now();
    const auto deadline = o_.timeoutS ? start + std::chrono::duration_cast<steady_clock::duration>(
                                                    std::chrono::duration<double>(*o_.timeoutS))
                                      : steady_clock::time_point::max();
    std::optional<uint8_t> address;
    Ending end;
    // Bytes that were no answer (noise while a module is plugged in, another
    // kind of device) do not end the wait, but are what the result says if
    // no module answers.
    std::optional<Ending> notAnswer;
    for (;;) {
      if (Requested()) {
        end = {Interrupted(), kExitNoAnswer};
        break;
      }
      const std::optional<Ending> silent = Query(address, "no module answered within the timeout");
      if (!silent) {
        end = {{VerdictKind::Good, "address " + std::to_string(*address) + " answered"}, kExitOk};
        break;
      }
      if (silent->code == kExitRefused) {
        if (!notAnswer) out_.Progress("wait: " + silent->verdict.detail + "; asking again");
        notAnswer = silent;
      } else if (silent->verdict.kind != VerdictKind::NoReply) {
        end = *silent;
        break;
      }
      if (steady_clock::now() >= deadline) {
        end = notAnswer.value_or(*silent);
        break;
      }
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start);
    out_.Result(ShowWait(Now(), o_.baudPosition, address, queriesSent_, waited, end.verdict));
    return end.code;
  }

  const Options& o_;
  Output& out_;
  Trace* trace_;
  session::EventLoop loop_;  // before the driver, which it hosts
  session::Driver driver_;
  std::atomic<bool> interrupted_{false};
  session::LineStats stats_;
  session::OpenResult openFailure_;  // the open that failed, for its record
  // Address queries that went out: a cancel may stop one before its frame.
  int64_t queriesSent_ = 0;
  int64_t polls_ = 0;
  int worst_ = kExitOk;
  bool warnedOfConsole_ = false;
  bool saidLine_ = false;    // what the line runs is said at the first open only
  bool cancelled_ = false;   // a poll was cancelled: Ctrl-C
  bool portFailed_ = false;  // a port error the run does not go through
};

}  // namespace

int ExitCodeFor(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Good:
      return kExitOk;
    case OutcomeKind::NoReply:
    case OutcomeKind::Cancelled:
      return kExitNoAnswer;
    case OutcomeKind::ShortReply:
    case OutcomeKind::BadChecksum:
    case OutcomeKind::OtherAddress:
    case OutcomeKind::WrongFunction:
    case OutcomeKind::Exception:
    case OutcomeKind::BadEcho:
    case OutcomeKind::EchoOfRequest:
    case OutcomeKind::NotAddressAnswer:
      return kExitRefused;
    case OutcomeKind::Refused:
      return kExitUsage;
    case OutcomeKind::PortError:
    case OutcomeKind::NotOpen:
      return kExitPortError;
  }
  return kExitPortError;
}

// Each COMn as it is mapped now, then the ports found that no COMn names.
int RunPorts(Output& out) {
  // One look at the machine serves both the COMn and the ports beside them.
  const std::vector<serial::FoundPort> found = serial::DiscoverPorts();
  const std::vector<serial::ComPort> coms =
      serial::MapComPorts([](const char* name) { return std::getenv(name); }, found);
  std::vector<bool> shown(found.size(), false);
  const auto foundFor = [&](const std::string& device) -> const serial::FoundPort* {
    for (size_t k = 0; k < found.size(); ++k)
      if (!device.empty() && (found[k].device == device || found[k].byId == device)) {
        shown[k] = true;
        return &found[k];
      }
    return nullptr;
  };
  std::vector<std::pair<const serial::ComPort*, const serial::FoundPort*>> rows;
  for (const serial::ComPort& com : coms) rows.emplace_back(&com, foundFor(com.device));
  for (size_t k = 0; k < found.size(); ++k)
    if (!shown[k]) rows.emplace_back(nullptr, &found[k]);
  // The device column is as wide as its longest path, so the labels line up.
  size_t width = 0;
  for (const auto& [com, port] : rows)
    width = std::max(width, (com ? com->device : port->device).size());
  for (const auto& [com, port] : rows) out.Result(ShowPort(com, port, width));
  return SayWhatCouldNotBeWritten(out, nullptr) ? kExitOutputFailed : kExitOk;
}

int RunLineCommand(const Options& options, session::SessionParts parts, Output& out, Trace* trace) {
  Runner runner(options, std::move(parts), out, trace);
  Interrupt interrupt([&runner] { runner.Interrupt(); });
  return runner.Run();
}

}  // namespace cli
