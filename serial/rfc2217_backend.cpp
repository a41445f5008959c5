/*
 * Runs a remote serial port over telnet with the COM-PORT-OPTION of RFC 2217. Incoming bytes go
 * through Pump, which puts line data into rx_ and gives telnet commands to Handle; Handle records
 * the option states and queues the server's answers in answers_. The methods that wait or read
 * call Pump themselves, so nothing is taken in between calls. Open succeeds only once the server
 * has accepted the option, and Configure sends its requests together before it collects the
 * answers.
 */
#include "serial/rfc2217_backend.h"

#include "serial/raw_tcp_backend.h"

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace t = telnet;

Error Refused(const std::string& device, text::Words why) {
  return MakeError(ErrorKind::SettingsRefused, device, std::move(why));
}

// The parity numbers of RFC 2217, where 0 would ask for the current setting instead of choosing
// one. A value outside the enum ends at 1, no parity.
uint8_t ParityCode(Parity p) {
  switch (p) {
    case Parity::Odd:
      return 2;
    case Parity::Even:
      return 3;
    case Parity::Mark:
      return 4;
    case Parity::Space:
      return 5;
    case Parity::None:
      break;
  }
  return 1;
}

bool Wanted(uint8_t option) {
  return option == t::kBinary || option == t::kSuppressGoAhead || option == t::kComPortOption;
}

// Reads up to four bytes, high byte first: 00 00 25 80 gives 9600. A shorter value is read as it
// stands, so 25 80 gives 9600 too, and an empty one gives 0.
uint32_t BigEndian(const std::vector<uint8_t>& v) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < v.size(); ++i) value = value << 8 | v[i];
  return value;
}

std::string Ms(milliseconds bound) {
  return std::to_string(bound.count()) + " ms";
}

}  // namespace

Error Rfc2217Backend::Open(const std::string& device) {
  Close();
  NetAddress address;
  if (Error e = ParseNetAddress(device, address)) {
    e.device = device;
    return e;
  }
  if (Error e = connection_.Connect(address, device, WatchedCancel())) return e;
  device_ = device;
  // Close leaves the silent flags alone, so reopening the same device does not wait again for
  // answers its server was already found not to give. Another device starts with both flags
  // cleared.
  if (device != quietDevice_) {
    quietDevice_ = device;
    modemLinesSilent_ = purgeSilent_ = false;
  }
  std::vector<uint8_t> hello;
  for (const uint8_t option : {t::kComPortOption, t::kBinary, t::kSuppressGoAhead}) {
    const auto will = t::Negotiation(t::kWill, option);
    hello.insert(hello.end(), will.begin(), will.end());
    // Marked as on before the server has replied, so its DO counts as the acceptance and Handle
    // does not answer it with a second WILL.
    weWill_[option] = true;
  }
  for (const uint8_t option : {t::kBinary, t::kSuppressGoAhead}) {
    const auto doIt = t::Negotiation(t::kDo, option);
    hello.insert(hello.end(), doIt.begin(), doIt.end());
    weDo_[option] = true;
  }
  Error e = SendRaw(hello);
  if (!e) e = AwaitComPortOption();
  if (e) Close();
  return e;
}

// Drops what belongs to one connection, so that a half-parsed command or an old answer cannot
// reach the next one. baud_ and the silent flags stay.
void Rfc2217Backend::Close() {
  connection_.Close();
  parser_.Reset();
  rx_.clear();
  answers_.clear();
  weWill_.fill(false);
  weDo_.fill(false);
  comPortTaken_.reset();
  confirmed_.reset();
}

Error Rfc2217Backend::SendRaw(const std::vector<uint8_t>& bytes) {
  return connection_.Send(bytes, SendBound(bytes.size(), baud_));
}

void Rfc2217Backend::Reply(uint8_t verb, uint8_t option) {
  (void)SendRaw(t::Negotiation(verb, option));  // a failure shows at the next call
}

// Negotiation as RFC 1143 asks: answer only a change of state, so that the
// two ends never loop; refuse every option but the three this link uses.
void Rfc2217Backend::Handle(const t::Command& c) {
  switch (c.verb) {
    case t::kDo:
      // comPortTaken_ has three states: empty until the server speaks, then true or false.
      // AwaitComPortOption needs them to tell a refusal from silence.
      if (c.option == t::kComPortOption) comPortTaken_ = true;
      if (!Wanted(c.option)) {
        Reply(t::kWont, c.option);
      } else if (!weWill_[c.option]) {
        weWill_[c.option] = true;
        Reply(t::kWill, c.option);
      }
      break;
    case t::kDont:
      if (c.option == t::kComPortOption) comPortTaken_ = false;
      if (weWill_[c.option]) {
        weWill_[c.option] = false;
        Reply(t::kWont, c.option);
      }
      break;
    case t::kWill:
      // This end offers COM-PORT-OPTION as the client and does not accept it in the other
      // direction.
      if (!Wanted(c.option) || c.option == t::kComPortOption) {
        Reply(t::kDont, c.option);
      } else if (!weDo_[c.option]) {
        weDo_[c.option] = true;
        Reply(t::kDo, c.option);
      }
      break;
    case t::kWont:
      if (weDo_[c.option]) {
        weDo_[c.option] = false;
        Reply(t::kDont, c.option);
      }
      break;
    case t::kSb:
      if (c.option == t::kComPortOption && !c.payload.empty() && !c.truncated &&
          c.payload[0] > rfc2217::kServerAnswer) {
        // Answers that nobody collects, such as those to a request whose silent flag is set, would
        // pile up; beyond 32 the oldest goes.
        if (answers_.size() >= 32) answers_.erase(answers_.begin());
        answers_.push_back(c);
      }
      break;
    default:
      break;
  }
}

// Takes in what the server sent: data into the receive buffer, commands
// handled in the order they came. An answer to PURGE-DATA drops the data
// before it.
Error Rfc2217Backend::Pump() {
  std::array<uint8_t, 4096> chunk;
  // At most 16 chunks of 4096 bytes, 64 KiB, are taken in per call, so a server that keeps sending
  // cannot hold the caller here.
  for (int rounds = 0; rounds < 16; ++rounds) {
    size_t got = 0;
    if (Error e = connection_.Receive(chunk, got)) return e;
    std::vector<uint8_t> data;
    std::vector<t::Command> commands;
    parser_.Feed(std::span(chunk.data(), got), data, commands);
    size_t taken = 0;
    for (const t::Command& c : commands) {
      // dataAt is the number of data bytes in this chunk that came before the command. With 10
      // data bytes and a command at 4, bytes 0 to 3 are kept, the command is handled, and bytes 4
      // to 9 follow after the loop.
      Keep(std::span(data).subspan(taken, c.dataAt - taken));
      taken = c.dataAt;
      Handle(c);
      if (c.verb == t::kSb && !c.payload.empty() &&
          c.payload[0] == rfc2217::kServerAnswer + rfc2217::kPurgeData)
        rx_.clear();
    }
    Keep(std::span(data).subspan(taken));
    if (got < chunk.size()) return {};
  }
  return {};
}

// rx_ never exceeds kReceiveLimit and gives up its oldest bytes first. Were the limit 10, with 8
// held and 5 new, over would be 13 and 3 bytes would leave the front. Handling larger data
// separately keeps that erase within rx_.
void Rfc2217Backend::Keep(std::span<const uint8_t> data) {
  if (data.size() >= kReceiveLimit) {
    rx_.assign(data.end() - kReceiveLimit, data.end());
    return;
  }
  const size_t over = rx_.size() + data.size();
  if (over > kReceiveLimit) rx_.erase(rx_.begin(), rx_.begin() + (over - kReceiveLimit));
  rx_.insert(rx_.end(), data.begin(), data.end());
}

Error Rfc2217Backend::AwaitComPortOption() {
  const auto deadline = Steady::now() + bounds_.answer;
  while (!comPortTaken_ && Steady::now() < deadline) {
    if (Error e = Pump()) return e;
    // Pump may just have set comPortTaken_; waiting then could last until the deadline for
    // nothing.
    if (!comPortTaken_ && !AwaitServer(deadline)) return WaitCancelled();
  }
  if (comPortTaken_.value_or(false)) return {};
  if (comPortTaken_)
    return Refused(
        device_, TOLVANE_WORDS("port error", "the server refuses the COM-PORT-OPTION (RFC 2217)"));
  return Refused(device_,
                 TOLVANE_WORDS("port error",
                               "the server did not take the COM-PORT-OPTION (RFC 2217) within %1")
                     .Arg(Ms(bounds_.answer)));
}

Error Rfc2217Backend::SendCommand(uint8_t command, std::span<const uint8_t> value) {
  std::vector<uint8_t> payload = {command};
  payload.insert(payload.end(), value.begin(), value.end());
  return SendRaw(t::Subnegotiation(t::kComPortOption, payload));
}

// Running out of time is no error: the call succeeds with an empty answer and the caller decides
// what that means. The queue is searched before the deadline is checked, so a bound of 0 still
// finds an answer that has already come. Answers to other commands stay queued, which lets
// CheckSettings collect its four in a fixed order.
Error Rfc2217Backend::AwaitAnswer(uint8_t command, milliseconds bound,
                                  std::optional<std::vector<uint8_t>>& answer) {
  answer.reset();
  const auto deadline = Steady::now() + bound;
  for (;;) {
    if (Error e = Pump()) return e;
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->payload[0] != rfc2217::kServerAnswer + command) continue;
      answer.emplace(it->payload.begin() + 1, it->payload.end());
      answers_.erase(it);
      return {};
    }
    if (Steady::now() >= deadline) return {};
    if (!AwaitServer(deadline)) return WaitCancelled();
  }
}

// A timeout also gives true, because the callers check the deadline themselves; false means
// cancelled.
bool Rfc2217Backend::AwaitServer(Clock::TimePoint deadline) {
  return connection_.WaitReadable(deadline, WatchedCancel()) != WaitResult::Cancelled;
}

Error Rfc2217Backend::WaitCancelled() const {
  return MakeError(ErrorKind::Cancelled, device_,
                   TOLVANE_WORDS("port error", "the wait for the server was cancelled"));
}

// The rate goes high byte first: 115200 is sent as 00 01 C2 00. Data bits and stop bits are sent
// as their own numeric values, so those must remain the RFC 2217 codes.
Error Rfc2217Backend::SendSettings(const LineSettings& s) {
  const uint8_t baud[4] = {static_cast<uint8_t>(s.baud >> 24), static_cast<uint8_t>(s.baud >> 16),
                           static_cast<uint8_t>(s.baud >> 8), static_cast<uint8_t>(s.baud)};
  const uint8_t size = static_cast<uint8_t>(s.dataBits);
  const uint8_t parity = ParityCode(s.parity);
  const uint8_t stop = static_cast<uint8_t>(s.stopBits);
  // Answers that came in by now belong to earlier requests.
  if (Error e = Pump()) return e;
  answers_.clear();
  Error e = SendCommand(rfc2217::kSetBaudRate, baud);
  if (!e) e = SendCommand(rfc2217::kSetDataSize, std::span(&size, 1));
  if (!e) e = SendCommand(rfc2217::kSetParity, std::span(&parity, 1));
  if (!e) e = SendCommand(rfc2217::kSetStopSize, std::span(&stop, 1));
  return e;
}

// Each answer must carry the value asked for; the deadline is shared. An
// answer with another value may be a late one to an earlier request that
// timed out, so the wait goes on: only when no answer with the value came
// by the deadline is the last other value the server's refusal.
Error Rfc2217Backend::CheckSettings(const LineSettings& s) {
  const struct {
    uint8_t command;
    uint32_t wanted;
    const char* what;  // a format of "port error" for the value
  } checks[] = {
      {rfc2217::kSetBaudRate, s.baud, TOLVANE_NOOP("port error", "%1 baud")},
      {rfc2217::kSetDataSize, static_cast<uint32_t>(s.dataBits),
       TOLVANE_NOOP("port error", "%1 data bits")},
      {rfc2217::kSetParity, ParityCode(s.parity), TOLVANE_NOOP("port error", "%1 as parity code")},
      {rfc2217::kSetStopSize, static_cast<uint32_t>(s.stopBits),
       TOLVANE_NOOP("port error", "%1 as stop size")}};
  const auto deadline = Steady::now() + bounds_.answer;
  for (const auto& check : checks) {
    std::optional<uint32_t> other;
    bool confirmed = false;
    while (!confirmed) {
      std::optional<std::vector<uint8_t>> answer;
      // Rounded up, so that a remaining 0.4 ms becomes 1 ms and not 0. Past the deadline the bound
      // is 0, which still lets queued answers be checked.
      const auto left = std::chrono::ceil<milliseconds>(deadline - Steady::now());
      if (Error e = AwaitAnswer(check.command, std::max(left, milliseconds(0)), answer)) return e;
      if (!answer) break;
      const uint32_t got = check.command == rfc2217::kSetBaudRate
                               ? BigEndian(*answer)
                               : (answer->empty() ? 0u : (*answer)[0]);
      confirmed = got == check.wanted;
      // Asked for 115200, an answer of 9600 followed by one of 115200 passes; if just the 9600
      // comes, the refusal names it.
      if (!confirmed) other = got;
    }
    if (confirmed) continue;
    const auto value = [&](uint32_t v) {
      return text::Words("port error", check.what).Arg(std::to_string(v));
    };
    if (other)
      return Refused(device_, TOLVANE_WORDS("port error", "asked for %1, the server runs %2")
                                  .Arg(value(check.wanted))
                                  .Arg(value(*other)));
    return Refused(device_, TOLVANE_WORDS("port error", "the server did not confirm %1 within %2")
                                .Arg(value(check.wanted))
                                .Arg(Ms(bounds_.answer)));
  }
  return {};
}

Error Rfc2217Backend::Configure(const LineSettings& settings) {
  if (Error e = connection_.Usable()) return e;
  Error e = SendSettings(settings);
  if (!e) e = CheckSettings(settings);
  if (!e) {
    // Stored only after all four settings are confirmed, so confirmed_ is a complete set to go
    // back to and baud_ matches it.
    confirmed_ = settings;
    baud_ = settings.baud;
    return {};
  }
  // A lost connection or a cancelled wait is not followed by a restore. The restore can wait for
  // bounds_.answer once more, and its own result is dropped so that the caller sees the first
  // refusal.
  if (e.kind == ErrorKind::SettingsRefused && confirmed_) {
    // Leave the line as it was: ask for the last settings the server took.
    if (!SendSettings(*confirmed_)) (void)CheckSettings(*confirmed_);
  }
  return e;
}

// Once silent is set the request is still sent, but its answer is no longer awaited, so a server
// that does not answer costs the wait once. The answer's value is not compared with the one sent.
Error Rfc2217Backend::QuietRequest(uint8_t command, uint8_t value, bool& silent) {
  if (Error e = connection_.Usable()) return e;
  if (Error e = SendCommand(command, std::span(&value, 1))) return e;
  if (silent) return {};
  std::optional<std::vector<uint8_t>> answer;
  if (Error e = AwaitAnswer(command, bounds_.quietAnswer, answer)) return e;
  if (!answer) silent = true;
  return {};
}

Error Rfc2217Backend::SetDtr(bool on) {
  // DTR and RTS use the same command and share one flag: silence after either spares the wait for
  // both.
  return QuietRequest(rfc2217::kSetControl, on ? rfc2217::kDtrOn : rfc2217::kDtrOff,
                      modemLinesSilent_);
}

Error Rfc2217Backend::SetRts(bool on) {
  return QuietRequest(rfc2217::kSetControl, on ? rfc2217::kRtsOn : rfc2217::kRtsOff,
                      modemLinesSilent_);
}

Error Rfc2217Backend::Write(std::span<const uint8_t> bytes) {
  if (Error e = connection_.Usable()) return e;
  // The bound counts the bytes before escaping, since the escapes exist on the telnet link and not
  // on the serial line.
  return connection_.Send(t::EscapeData(bytes), SendBound(bytes.size(), baud_));
}

Error Rfc2217Backend::Read(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (Error e = Pump()) return e;
  // Bytes that do not fit the buffer stay in rx_ for the next Read. With nothing received, the
  // call succeeds with got at 0.
  while (got < buffer.size() && !rx_.empty()) {
    buffer[got++] = rx_.front();
    rx_.pop_front();
  }
  return {};
}

// A failure of the connection found while taking in shows as Readable: the
// Read that follows reports it.
WaitResult Rfc2217Backend::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  for (;;) {
    // Bytes already in rx_ no longer make the socket readable, so they are looked at first. The
    // loop goes round again when what arrived held telnet commands and no data.
    if (!rx_.empty()) return WaitResult::Readable;
    const WaitResult r = connection_.WaitReadable(deadline, cancel);
    if (r != WaitResult::Readable) return r;
    if (Pump()) return WaitResult::Readable;
  }
}

Error Rfc2217Backend::DiscardInput() {
  // The server's buffer is purged first, then what was already on its way is taken in and dropped.
  // Clearing rx_ first would let those bytes turn up afterwards as fresh input.
  if (Error e = QuietRequest(rfc2217::kPurgeData, rfc2217::kPurgeReceiveBuffer, purgeSilent_))
    return e;
  if (Error e = Pump()) return e;
  rx_.clear();
  return {};
}

}  // namespace serial
