#include "cli/commands.h"

#include <algorithm>

#include "config/config_commands.h"
#include "serial/discovery.h"
#include "session/line_stats.h"

namespace cli {
namespace {

using session::OutcomeKind;
using std::chrono::steady_clock;

std::string RateText(int position) {
  return session::kRateTexts[static_cast<size_t>(position)];
}

Verdict PortFailure(const serial::Error& e) {
  return {"port_error", e.Text()};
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

Verdict Interrupted() {
  return {"cancelled", "interrupted before a module answered"};
}

// The outcome and exit code of a result that is not a register exchange.
struct Ending {
  Verdict verdict;
  int code = kExitOk;
};

class Runner {
 public:
  Runner(const Options& o, session::Session& s, Output& out, Trace* trace, Interrupt& irq)
      : o_(o), session_(s), out_(out), trace_(trace), interrupt_(irq) {}

  int Run() {
    if (const std::optional<int> failed = Open(o_.baudPosition)) {
      if (*failed == kExitPortError) ShowOpenFailure();
      return Finish(*failed);
    }
    // A COMn mapped to a raw TCP server is known as one only now; nothing was sent yet.
    if (session_.LineFixed())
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
  // The exit code of a failed open; none when the port is open. Ctrl-C
  // during the connect to a device server ends it as it ends any wait.
  std::optional<int> Open(int position) {
    const session::OpenResult r = session_.Open(o_.port, RateText(position));
    if (r.error.ok()) return std::nullopt;
    if (r.error.kind == serial::ErrorKind::Cancelled || interrupt_.Requested())
      return kExitNoAnswer;
    out_.Error(r.error.Text());
    openFailure_ = r;
    return kExitPortError;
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
        return out_.Poll(p, ShowPoll(p, at.port, o_.address));
      }
      case Command::WriteAo:
        return out_.Result(ShowWrite({o, {}}, at.port, o_.address, o_.aoValues));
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
    session_.Close();
    if (code == kExitOk && OutputFailed()) code = kExitOutputFailed;
    out_.Summary(ShowSummary(stats_, {CommandWord(o_.command), interrupt_.Requested(), code}));
    // The summary's own write may be the one that failed.
    if (SayWhatCouldNotBeWritten(out_, trace_) && code == kExitOk) code = kExitOutputFailed;
    return code;
  }

  // Nobody takes the results any more: a reader gone (| head -1), a full disk.
  bool OutputFailed() const {
    return !out_.WriteFailure().empty() || (trace_ && !trace_->WriteFailure().empty());
  }

  void Traced(const std::vector<session::FrameRecord>& frames) {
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

  Context Now() const { return {session_.PortName(), std::chrono::system_clock::now()}; }

  // A poll, traced, counted and shown; its exit code, or none when interrupted.
  std::optional<int> PollOnce(session::Side side) {
    const session::PollResult p = session_.Poll(side, o_.address);
    Traced(p.frames);
    stats_.Add(p);
    if (p.outcome.kind == OutcomeKind::Cancelled) return std::nullopt;
    out_.Poll(p, ShowPoll(p, session_.PortName(), o_.address));
    return ExitCodeFor(p.outcome.kind);
  }

  int Read() {
    int worst = kExitOk;
    for (session::Side side : {session::Side::Input, session::Side::Holding}) {
      const std::optional<int> code = interrupt_.Requested() ? std::nullopt : PollOnce(side);
      if (!code) return kExitNoAnswer;
      worst = std::max(worst, *code);
    }
    return worst;
  }

  // The window's rhythm: the holding side first, then the two in turn.
  int Watch() {
    out_.Progress("watch: polling address " + std::to_string(o_.address) + " at " +
                  RateText(o_.baudPosition) + " on " + session_.PortName() + " every " +
                  std::to_string(o_.intervalMs) + " ms; Ctrl-C ends it");
    session::Side side = session::Side::Holding;
    int worst = kExitOk;
    int64_t polls = 0;
    auto next = steady_clock::now();
    while (!interrupt_.Requested()) {
      const std::optional<int> code = PollOnce(side);
      if (!code) break;
      worst = std::max(worst, *code);
      ++polls;
      if (worst == kExitPortError || (o_.count && polls >= *o_.count) || OutputFailed()) break;
      side = side == session::Side::Holding ? session::Side::Input : session::Side::Holding;
      next = std::max(next + std::chrono::milliseconds(o_.intervalMs), steady_clock::now());
      if (!interrupt_.SleepUntil(next)) break;
    }
    return WatchExit(worst);
  }

  int WatchExit(int worst) const {
    const session::LineCounts& c = stats_.Counts();
    // A poll that Ctrl-C cut short neither failed nor succeeded.
    const uint64_t judged = c.requests - c.cutShort;
    if (judged == 0) return kExitNoAnswer;
    if (c.good == judged || worst == kExitPortError) return worst;
    if (o_.allowLossPercent && stats_.LossPercent() <= *o_.allowLossPercent) return kExitOk;
    return worst;
  }

  // A write whose frame went out is said whatever ended its wait: the module
  // may have taken the values even when Ctrl-C came before its reply.
  int WriteAo() {
    const session::WriteResult w = session_.WriteOutputs(o_.address, o_.aoValues);
    Traced(w.frames);
    stats_.Add(w);
    if (w.outcome.kind == OutcomeKind::Cancelled && !SentAFrame(w.frames)) return kExitNoAnswer;
    out_.Result(ShowWrite(w, session_.PortName(), o_.address, o_.aoValues));
    return ExitCodeFor(w.outcome.kind);
  }

  // A configuration step's failure: the port, or an interrupt during its pause.
  // `ifSent`: what the module may have done when the frame went out before
  // the interrupt, which the user must know to find it again.
  std::optional<Ending> ConfigFailure(const session::ConfigResult& r, const std::string& ifSent) {
    Traced(r.frames);
    if (r.error.kind == serial::ErrorKind::Cancelled || interrupt_.Requested()) {
      if (!SentAFrame(r.frames)) return Ending{Interrupted(), kExitNoAnswer};
      return Ending{{"cancelled", "interrupted after the frame went out: " + ifSent},
                    kExitNoAnswer};
    }
    if (!r.error.ok()) return Ending{PortFailure(r.error), kExitPortError};
    return std::nullopt;
  }

  // The address query, counted and traced; an Ending unless a module answered.
  // Bytes that came and were no answer end it as a bad reply (exit 3), named.
  std::optional<Ending> Query(std::optional<uint8_t>& address, const std::string& noAnswer) {
    const session::QueryResult q = session_.QueryAddress();
    Traced(q.frames);
    CountQueries(q.frames);
    if (SentAFrame(q.frames)) ++queriesSent_;
    address = q.address;
    if (q.address) return std::nullopt;
    if (q.cancelled || interrupt_.Requested()) return Ending{Interrupted(), kExitNoAnswer};
    if (!q.error.ok()) return Ending{PortFailure(q.error), kExitPortError};
    if (q.reply.kind != OutcomeKind::NoReply) return NotAnAnswer(q.reply, noAnswer);
    return Ending{{"no_reply", noAnswer}, kExitNoAnswer};
  }

  // `where`: "at 38400 " when the rate is worth saying.
  static Ending NotAnAnswer(const session::Outcome& reply, const std::string& context,
                            const std::string& where = {}) {
    const std::string what =
        where + "the bytes that came back are no answer: " + session::OutcomeText(reply);
    return {{session::OutcomeName(reply.kind), context.empty() ? what : context + "; " + what},
            ExitCodeFor(reply.kind)};
  }

  int SetAddress() {
    std::optional<uint8_t> readBack;
    const uint8_t wanted = o_.newAddress;
    out_.Progress("set-address: giving the module on " + session_.PortName() + " address " +
                  std::to_string(wanted));
    Ending end;
    if (std::optional<Ending> failed =
            ConfigFailure(session_.SetAddress(wanted),
                          "the module may already be at address " + std::to_string(wanted))) {
      end = *failed;
    } else if (std::optional<Ending> silent =
                   Query(readBack, "no module answered the address query after set-address")) {
      end = *silent;
    } else if (*readBack == wanted) {
      end = {{"good", "module now at address " + std::to_string(wanted)}, kExitOk};
    } else {
      end = {{"mismatch", "asked for address " + std::to_string(wanted) +
                              ", the module answers with address " + std::to_string(*readBack)},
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
    out_.Progress("set-baud: moving the module on " + session_.PortName() + " from " +
                  RateText(o_.baudPosition) + " to " + rate);
    Ending end;
    if (std::optional<Ending> failed = ConfigFailure(
            session_.SetBaud(o_.newBaudPosition),
            "the module may already be at " + rate + ", not at " + RateText(o_.baudPosition))) {
      end = *failed;
    } else if (std::optional<Ending> silent =
                   Query(readBack, "no module answered the address query at " + rate)) {
      end = silent->verdict.outcome == "no_reply" ? StillAtOldRate(rate) : *silent;
    } else {
      end = {{"good", "module answers at " + rate + " with address " + std::to_string(*readBack)},
             kExitOk};
    }
    out_.Result(ShowSetBaud(Now(), o_.newBaudPosition, readBack, end.verdict));
    return end.code;
  }

  Ending StillAtOldRate(const std::string& rate) {
    const std::string old = RateText(o_.baudPosition);
    const std::string silent = "no module answered the address query at " + rate;
    session_.Close();
    if (Open(o_.baudPosition)) return {{"no_reply", silent}, kExitNoAnswer};
    std::optional<uint8_t> atOld;
    if (std::optional<Ending> e = Query(atOld, silent + " nor at " + old)) return *e;
    return {{"mismatch", silent + "; the module still answers at " + old}, kExitVerifyFailed};
  }

  int Scan() {
    const session::ScanResult s = session_.Scan(
        [this](int position) { out_.Progress("scan: trying " + RateText(position)); });
    Traced(s.frames);
    CountQueries(s.frames);
    Ending end;
    const std::string none = "no module answered at any of the six rates";
    if (s.found) {
      end = {{"good", "address " + std::to_string(s.address) + " at " + RateText(*s.found)},
             kExitOk};
    } else if (s.cancelled || interrupt_.Requested()) {
      end = {Interrupted(), kExitNoAnswer};
    } else if (!s.error.ok()) {
      end = {PortFailure(s.error), kExitPortError};
    } else if (s.badAnswer) {
      end = NotAnAnswer(s.badAnswer->outcome, none, "at " + RateText(s.badAnswer->position) + " ");
    } else {
      end = {{"no_reply", none}, kExitNoAnswer};
    }
    const std::optional<uint8_t> address =
        s.found ? std::optional<uint8_t>(s.address) : std::nullopt;
    out_.Result(ShowScan(Now(), s.found, address, end.verdict));
    return end.code;
  }

  int Wait() {
    out_.Progress("wait: asking for a module's address at " + RateText(o_.baudPosition) + " on " +
                  session_.PortName());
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
      if (interrupt_.Requested()) {
        end = {Interrupted(), kExitNoAnswer};
        break;
      }
      const std::optional<Ending> silent = Query(address, "no module answered within the timeout");
      if (!silent) {
        end = {{"good", "address " + std::to_string(*address) + " answered"}, kExitOk};
        break;
      }
      if (silent->code == kExitRefused) {
        if (!notAnswer) out_.Progress("wait: " + silent->verdict.detail + "; asking again");
        notAnswer = silent;
      } else if (silent->verdict.outcome != "no_reply") {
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
  session::Session& session_;
  session::OpenResult openFailure_;  // the open that failed, for its record
  // Address queries that went out: a cancel may stop one before its frame.
  int64_t queriesSent_ = 0;
  Output& out_;
  Trace* trace_;
  Interrupt& interrupt_;
  session::LineStats stats_;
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
  const std::vector<serial::FoundPort> found = serial::DiscoverPorts();
  const std::vector<serial::ComPort> coms = serial::CurrentComPorts();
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

int RunLineCommand(const Options& options, session::Session& session, Output& out, Trace* trace,
                   Interrupt& interrupt) {
  return Runner(options, session, out, trace, interrupt).Run();
}

}  // namespace cli
