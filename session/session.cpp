#include "session/session.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "serial/line_backend.h"
#include "text/number.h"

namespace session {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr int kPositions = static_cast<int>(kRateTexts.size());
constexpr int32_t kReplyBoundMsPerFactor = 200;  // 20,000 polls of 10 us
constexpr int32_t kPauseMsPerFactor = 100;       // 10,000,000 passes at 10 ms a million
constexpr size_t kOutputs = 4;

serial::Error SessionError(serial::ErrorKind kind, text::Words why) {
  return serial::MakeError(kind, "", std::move(why));
}

Outcome Plain(OutcomeKind kind, const std::string& portName, text::Words why = {}) {
  Outcome o;
  o.kind = kind;
  o.portName = portName;
  if (!why.empty()) o.SetDetail(std::move(why));
  return o;
}

text::Words LineFixedRefusal(const char* command) {
  return TOLVANE_WORDS("session",
                       "%1: the rate of a raw TCP line is set at the device server and cannot "
                       "follow the module; open it as rfc2217://HOST:PORT to change rates")
      .Arg(std::string(command));
}

// What a configuration step's error says as an outcome.
Outcome StepOutcome(const serial::Error& e, const std::string& portName) {
  Outcome o = OutcomeFromError(e);
  o.portName = portName;
  return o;
}

microseconds Between(Clock::time_point from, Clock::time_point to) {
  return std::max(microseconds{0}, std::chrono::duration_cast<microseconds>(to - from));
}

// The ADDR SET reply is not looked at, so anything that came back is Good there.
OutcomeKind SetAddressReplyKind(const config::Traffic& t) {
  return t.taken.empty() ? OutcomeKind::NoReply : OutcomeKind::Good;
}

OutcomeKind AnswerKind(const config::QueryAnswer& a) {
  switch (a.kind) {
    case config::AnswerKind::Answer:
      return OutcomeKind::Good;
    case config::AnswerKind::Silence:
      return OutcomeKind::NoReply;
    case config::AnswerKind::Short:
      return OutcomeKind::ShortReply;
    case config::AnswerKind::NotAnAnswer:
      return OutcomeKind::NotAddressAnswer;
    case config::AnswerKind::BadChecksum:
      return OutcomeKind::BadChecksum;
    case config::AnswerKind::EchoOfRequest:
      return OutcomeKind::EchoOfRequest;
  }
  return OutcomeKind::NotAddressAnswer;
}

// The echoed query alone is also what a module at address 192 answers; on
// a line that does not echo, that is what it was.
text::Words QueryEchoNote(const config::QueryAnswer& a, const config::Traffic& t) {
  if (a.kind != config::AnswerKind::EchoOfRequest || t.taken.size() != config::kAnswerSize)
    return {};
  return TOLVANE_WORDS("session",
                       "on a line that does not echo, these five bytes are the answer of a "
                       "module at address 192");
}

// The line's rate and framing from `line`, its other options as they were.
serial::PortOptions WithLine(serial::PortOptions options, const serial::PortOptions& line) {
  options.line = line.line;
  return options;
}

}  // namespace

std::string SkippedRatesText(const std::vector<SkippedRate>& skipped) {
  std::string rates;
  for (const SkippedRate& k : skipped)
    rates += (rates.empty() ? "" : ", ") + std::string(kRateTexts[static_cast<size_t>(k.position)]);
  return rates;
}

struct Session::State {
  explicit State(SessionParts parts)
      : link(parts.backend ? std::move(parts.backend) : serial::MakeLineBackend(),
             std::move(parts.resolve)),
        pause(parts.pause ? std::move(parts.pause) : std::make_unique<config::PacedPause>()),
        master(module, link, &cancel),
        stableName(std::move(parts.stableName)) {
    pause->WatchCancel(&cancel);
    pause->UseClock(link.RS232.TimeSource());
    link.RS232.WatchCancel(&cancel);
  }

  Clock::time_point Now() const { return link.RS232.TimeSource().Now(); }

  bool Open() const { return link.RS232.PortOpen(); }
  bool CancelRequested() const { return cancel.Cancelled(); }

  // Why a register exchange cannot start now, if it cannot.
  std::optional<Outcome> ExchangeRefusal(uint8_t address) const {
    if (!Open()) return Plain(OutcomeKind::NotOpen, portName);
    if (address == 0) return Plain(OutcomeKind::Refused, portName, text::BusAddressZeroWords());
    return std::nullopt;
  }

  // Why a configuration command cannot start now, if it cannot. `rateCommand`
  // names a command that changes the line's rate, which a fixed line refuses.
  std::optional<Outcome> StartRefusal(const char* rateCommand = nullptr) const {
    if (!Open()) return Plain(OutcomeKind::NotOpen, portName);
    if (rateCommand && link.RS232.LineFixed())
      return Plain(OutcomeKind::Refused, portName, LineFixedRefusal(rateCommand));
    if (CancelRequested())
      return Plain(OutcomeKind::Cancelled, portName,
                   TOLVANE_WORDS("session", "cancelled before anything was sent"));
    return std::nullopt;
  }
  int32_t Factor() const { return link.TimingFactor().value_or(0); }

  Outcome Describe(const modbus::Result& r) const {
    Outcome o = OutcomeFromResult(r);
    o.boundMs = Factor() * kReplyBoundMsPerFactor;
    o.portName = portName;
    return o;
  }

  FrameRecord Record(Direction direction, Clock::time_point at, std::vector<uint8_t> bytes,
                     Outcome outcome) {
    FrameRecord r;
    r.sequence = ++sequence;
    r.direction = direction;
    r.monotonic = at;
    r.wall = std::chrono::system_clock::now() -
             std::chrono::duration_cast<std::chrono::system_clock::duration>(Now() - at);
    r.bytes = std::move(bytes);
    if (lastRecord) r.gap = Between(*lastRecord, at);
    lastRecord = at;
    r.outcome = std::move(outcome);
    return r;
  }

  // One Out record for a request that was sent or failed to go, and one In
  // record for its reply or silence when it was sent.
  void RecordExchange(const modbus::Result& m, const Outcome& outcome,
                      std::vector<FrameRecord>& frames) {
    const bool sendFailed = !m.sent && m.status == modbus::Status::PortError;
    if (m.request.empty() || (!m.sent && !sendFailed)) return;
    FrameRecord out = Record(Direction::Out, m.sent ? m.sentAt : Now(), m.request,
                             sendFailed ? outcome : Plain(OutcomeKind::Good, portName));
    out.strayDropped = m.strayDropped;
    frames.push_back(std::move(out));
    if (!m.sent) return;
    FrameRecord in = Record(Direction::In, m.repliedAt, m.reply, outcome);
    in.roundTrip = outcome.roundTrip;
    in.request = m.request;
    in.echo = m.echo;
    frames.push_back(std::move(in));
  }

  // The configuration frame that went out, and what was taken off the line
  // after the pause where the step reads (or the pause's end, when cut):
  // `reply` is what that was, `stray` the bytes after a right answer.
  void RecordConfig(const config::Traffic& t, OutcomeKind reply, size_t stray, int32_t factor,
                    std::vector<FrameRecord>& frames, const text::Words& note = {}) {
    if (t.sent.empty()) return;
    frames.push_back(Record(Direction::Out, t.sentAt, t.sent, Plain(OutcomeKind::Good, portName)));
    if (!t.read && !t.cut) return;
    // A pause cut short is the silence of a wait that was cancelled, as for a poll.
    Outcome o =
        Plain(t.cut ? OutcomeKind::Cancelled : reply, portName, t.cut ? text::Words() : note);
    o.roundTrip = Between(t.sentAt, t.takenAt);
    o.boundMs = factor * kPauseMsPerFactor;
    FrameRecord in = Record(Direction::In, t.takenAt, t.taken, std::move(o));
    in.roundTrip = in.outcome.roundTrip;
    in.request = t.sent;
    in.strayDropped = stray;
    in.echo = t.echo;
    frames.push_back(std::move(in));
  }

  // A query's frames, judged by what it took off the line; gives that judgement.
  OutcomeKind RecordQuery(const config::Traffic& t, int32_t factor,
                          std::vector<FrameRecord>& frames) {
    const config::QueryAnswer a = config::ReadQueryAnswer(t.taken);
    RecordConfig(t, AnswerKind(a), a.stray, factor, frames, QueryEchoNote(a, t));
    return AnswerKind(a);
  }

  modbus::Module1 module;
  serial::CancelFlag cancel;
  serial::Link link;
  std::unique_ptr<config::Pause> pause;
  modbus::Master master;
  serial::StableNameFinder stableName;
  std::string portName;
  // What the last successful Open opened, for Reopen, and how the port is
  // to run when it is opened again: as opened, moved by BPS SET, or where
  // RTU SCAN left it.
  std::optional<OpenResult> opened;
  int openedPosition = 0;
  serial::PortOptions runs;
  uint64_t sequence = 0;
  std::optional<Clock::time_point> lastRecord;
};

namespace {

// Every operation clears the cancel flag when it ends, whatever its result:
// see Session::Cancel for why not when it starts.
class OperationEnd {
 public:
  explicit OperationEnd(serial::CancelFlag& flag) : flag_(flag) {}
  ~OperationEnd() { flag_.Reset(); }
  OperationEnd(const OperationEnd&) = delete;
  OperationEnd& operator=(const OperationEnd&) = delete;

 private:
  serial::CancelFlag& flag_;
};

}  // namespace

Session::Session(SessionParts parts) : s_(std::make_unique<State>(std::move(parts))) {}

Session::~Session() {
  Close();
}

OpenResult Session::Open(const PortChoice& port, const serial::PortOptions& options) {
  OperationEnd end(s_->cancel);
  OpenResult r;
  r.portName = port.typed.empty() ? "COM" + std::to_string(port.position + 1) : port.typed;
  if (port.typed.empty() && (port.position < 0 || port.position >= kPositions)) {
    r.error = SessionError(serial::ErrorKind::NoSuchPort,
                           TOLVANE_WORDS("session", "list position %1 names no port")
                               .Arg(std::to_string(port.position)));
    return r;
  }
  s_->link.CloseModbus();
  s_->link.FillDelayFactor();
  const int position = port.typed.empty() ? port.position : 0;
  r.error = s_->link.OpenModbus(options, position, port.typed);
  r.device = s_->link.RS232.DevicePath();
  r.timingFactor = s_->Factor();
  if (r.error) return r;
  r.facts = s_->link.RS232.Facts();
  s_->portName = r.portName;
  // A typed port is its own name; a COMn's device may have a steadier one.
  r.reopenAs =
      port.typed.empty() && s_->stableName ? s_->stableName(position + 1, r.device) : r.device;
  s_->opened = r;
  s_->runs = options;
  s_->openedPosition = position;
  return r;
}

OpenResult Session::Reopen() {
  OperationEnd end(s_->cancel);
  if (!s_->opened) {
    OpenResult r;
    r.error = SessionError(serial::ErrorKind::NotOpen,
                           TOLVANE_WORDS("session", "no port was opened before"));
    return r;
  }
  OpenResult r = *s_->opened;
  if (s_->CancelRequested()) {
    r.error = SessionError(serial::ErrorKind::Cancelled,
                           TOLVANE_WORDS("session", "cancelled before the port was opened"));
    return r;
  }
  const serial::PortOptions options = s_->runs;
  s_->link.CloseModbus();
  r.error = s_->link.OpenModbus(options, s_->openedPosition, s_->opened->reopenAs);
  r.device = s_->link.RS232.DevicePath();
  r.timingFactor = s_->Factor();
  r.facts = r.error ? serial::LineFacts{} : s_->link.RS232.Facts();
  return r;
}

void Session::Close() {
  OperationEnd end(s_->cancel);
  s_->link.CloseModbus();
}

bool Session::IsOpen() const {
  return s_->Open();
}

bool Session::LineFixed() const {
  return s_->Open() && s_->link.RS232.LineFixed();
}

const std::string& Session::PortName() const {
  return s_->portName;
}

PollResult Session::Poll(Side side, uint8_t address) {
  OperationEnd end(s_->cancel);
  PollResult r;
  r.side = side;
  if (const auto refusal = s_->ExchangeRefusal(address)) {
    r.outcome = *refusal;
    return r;
  }
  modbus::Module1& m = s_->module;
  const modbus::Result result = side == Side::Input
                                    ? s_->master.ReadInputRegisters(address, 0, 4, 0)
                                    : s_->master.ReadHoldingRegisters(address, 0, 5, 0);
  r.outcome = s_->Describe(result);
  if (r.outcome.ok()) {
    const auto& image = side == Side::Input ? m.InputRegs : m.HoldingRegs;
    std::copy_n(image.begin(), r.values.size(), r.values.begin());
  }
  s_->RecordExchange(result, r.outcome, r.frames);
  return r;
}

WriteResult Session::WriteOutputs(uint8_t address, const std::array<int32_t, 4>& values) {
  OperationEnd end(s_->cancel);
  WriteResult r;
  if (const auto refusal = s_->ExchangeRefusal(address)) {
    r.outcome = *refusal;
    return r;
  }
  for (size_t k = 0; k < kOutputs; ++k) {
    if (values[k] < modbus::kLowestRegisterValue || values[k] > modbus::kHighestRegisterValue) {
      r.outcome = Plain(OutcomeKind::Refused, s_->portName,
                        TOLVANE_WORDS("session", "AO-%1 %2 is outside -32768..65535")
                            .Arg(std::to_string(k + 1))
                            .Arg(std::to_string(values[k])));
      return r;
    }
  }
  std::copy(values.begin(), values.end(), s_->module.HoldingRegs.begin());
  const modbus::Result result = s_->master.WriteMultipleRegisters(address, 0, 4, 0);
  r.outcome = s_->Describe(result);
  s_->RecordExchange(result, r.outcome, r.frames);
  return r;
}

ConfigResult Session::SetAddress(uint8_t newAddress) {
  OperationEnd end(s_->cancel);
  ConfigResult r;
  r.portOpen = s_->Open();
  if (const auto refusal = s_->StartRefusal()) {
    r.outcome = *refusal;
    return r;
  }
  if (newAddress == 0) {
    r.outcome = Plain(OutcomeKind::Refused, s_->portName, text::BusAddressZeroWords());
    return r;
  }
  const int32_t factor = s_->Factor();
  const config::StepResult step = config::SetAddress(s_->link, newAddress, *s_->pause);
  r.outcome = StepOutcome(step.error, s_->portName);
  if (!step.traffic.sent.empty()) r.addressSent = newAddress;
  r.portOpen = s_->Open();
  s_->RecordConfig(step.traffic, SetAddressReplyKind(step.traffic), 0, factor, r.frames);
  return r;
}

ConfigResult Session::SetBaud(int position) {
  OperationEnd end(s_->cancel);
  ConfigResult r;
  r.portOpen = s_->Open();
  if (const auto refusal = s_->StartRefusal("BPS SET")) {
    r.outcome = *refusal;
    return r;
  }
  if (position < 0 || position >= kPositions) {
    r.outcome =
        Plain(OutcomeKind::Refused, s_->portName,
              TOLVANE_WORDS("session", "rate position %1 is not one of the module's six rates")
                  .Arg(std::to_string(position)));
    return r;
  }
  const int32_t factor = s_->Factor();
  const config::StepResult step = config::SetBaud(s_->link, static_cast<uint8_t>(position + 1),
                                                  RateOptions(position), *s_->pause);
  r.outcome = StepOutcome(step.error, s_->portName);
  r.portOpen = s_->Open();
  s_->runs = s_->link.RS232.Options();  // the new rate once the port took it
  s_->RecordConfig(step.traffic, OutcomeKind::NoReply, 0, factor, r.frames);
  return r;
}

ScanResult Session::Scan(const std::function<void(int position)>& trying) {
  OperationEnd end(s_->cancel);
  ScanResult r;
  r.portOpen = s_->Open();
  if (const auto refusal = s_->StartRefusal("RTU SCAN")) {
    r.outcome = *refusal;
    return r;
  }
  const std::string before = s_->link.RS232.Settings();
  std::array<serial::PortOptions, kRates.size()> lines;
  for (int p = 0; p < kPositions; ++p) lines[static_cast<size_t>(p)] = RateOptions(p);
  const config::ScanResult scan = config::Scan(s_->link, lines, trying, *s_->pause);
  // A scan stopped by a failure puts the port back at the rate it ran
  // before, which is where the window then shows it; one that ran its course
  // stays at the last rate. Should the port refuse even that, the scan's
  // own failure is what is reported.
  if (scan.error && scan.error.kind != serial::ErrorKind::Cancelled && s_->Open())
    static_cast<void>(s_->link.RS232.SetSettings(before));
  r.outcome = StepOutcome(scan.error, s_->portName);
  if (r.outcome.ok() && !scan.position) r.outcome = Plain(OutcomeKind::NoReply, s_->portName);
  // The rate a lost port is opened again at: the one the port runs now,
  // unless the scan stopped on a failure (the one before, also when the
  // port could not take it back).
  if (scan.position)
    s_->runs = WithLine(s_->runs, RateOptions(*scan.position));
  else if (!scan.error)
    s_->runs = WithLine(s_->runs, RateOptions(std::max(scan.reached, 0)));
  r.found = scan.position;
  r.address = scan.address;
  r.reached = std::max(scan.reached, 0);
  r.portOpen = s_->Open();
  std::vector<bool> left(scan.traffic.size(), false);
  for (const config::SkippedRate& k : scan.skipped) {
    r.skipped.push_back({k.position, StepOutcome(k.why, s_->portName)});
    if (static_cast<size_t>(k.position) < left.size()) left[static_cast<size_t>(k.position)] = true;
  }
  for (size_t p = 0; p < scan.traffic.size(); ++p) {
    if (left[p]) continue;  // nothing went out there
    const OutcomeKind reply = s_->RecordQuery(scan.traffic[p], s_->link.DelayFactor[p], r.frames);
    if (!r.badAnswer && reply != OutcomeKind::Good && reply != OutcomeKind::NoReply)
      r.badAnswer = BadAnswer{static_cast<int>(p), r.frames.back().outcome};
  }
  return r;
}

QueryResult Session::QueryAddress() {
  OperationEnd end(s_->cancel);
  QueryResult r;
  if (const auto refusal = s_->StartRefusal()) {
    r.outcome = *refusal;
    return r;
  }
  const int32_t factor = s_->Factor();
  const config::QueryResult q = config::QueryAddress(s_->link, factor, *s_->pause);
  if (q.answer.ok()) r.address = q.answer.address;
  s_->RecordQuery(q.traffic, factor, r.frames);
  if (q.error) {
    r.outcome = StepOutcome(q.error, s_->portName);
  } else if (!r.frames.empty() && r.frames.back().direction == Direction::In) {
    r.outcome = r.frames.back().outcome;
  }
  return r;
}

void Session::Cancel() {
  s_->cancel.Cancel();
}

void Session::CancelForGood() {
  s_->cancel.CancelForGood();
}

FrameRecord Session::LinkRecord(const Outcome& outcome, text::Words note) {
  FrameRecord r = s_->Record(Direction::Link, s_->Now(), {}, outcome);
  r.note = std::move(note);
  return r;
}

serial::PortOptions RateOptions(int position) {
  const int p = std::clamp(position, 0, kPositions - 1);
  return serial::ModuleLine(kRates[static_cast<size_t>(p)]);
}

const modbus::Module1& Session::Images() const {
  return s_->module;
}

int32_t Session::TimingFactor() const {
  return s_->Factor();
}

}  // namespace session
