// Arbitrary bytes as what comes back to the address query at each of the six
// rates of RTU SCAN, on the in-memory line, through the configuration
// commands and through the session that records them.
//
// What must hold for every input, besides running without a sanitizer report:
// - what came back at a rate is judged as a reading written here on its own
//   says: nothing is silence; bytes that begin with the query's own (its
//   first three or more, as far as they go) are its echo, before anything
//   else; bytes that do not start FF 22 (as far as they
//   go) are no address answer; fewer than five that do are short; five or
//   more whose first five are not FF 22 a and their checksum have a bad
//   checksum; otherwise it is the answer from address a, and any bytes after
//   the five are stray;
// - the scan stops at the first rate whose bytes are an answer and takes its
//   address; with none it tries all six and finds nothing;
// - at each rate tried it sends the query frame and nothing else, and takes
//   every byte that came back off the line;
// - the port ends at the rate found, or at the last one;
// - the session's record of each rate names the same judgement (never Good
//   for bytes that are no answer), holds the bytes as they came and counts
//   the stray ones; its scan result names the first rate with bytes that were
//   no answer.
//
// Input: for each rate in turn, a length byte and that many bytes that arrive
// during the pause after the query.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "config/config_commands.h"
#include "fuzz_check.h"
#include "modbus/crc.h"
#include "serial/link.h"
#include "session/session.h"
#include "tests/support/fake_backend.h"
#include "tests/support/recording_pause.h"

namespace {

using Bytes = std::vector<uint8_t>;
using config::AnswerKind;

const std::array<serial::PortOptions, 6> kRates = {
    serial::ModuleLine(38400), serial::ModuleLine(28800), serial::ModuleLine(19200),
    serial::ModuleLine(14400), serial::ModuleLine(9600),  serial::ModuleLine(4800)};
const Bytes kQuery = {0xFF, 0x22, 0xC0, 0x59, 0x00};

// The reading, written without the product's code.
AnswerKind Expected(const Bytes& b) {
  if (b.empty()) return AnswerKind::Silence;
  const size_t echoed = std::min(b.size(), kQuery.size());
  if (echoed >= 3 &&
      std::equal(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(echoed), kQuery.begin()))
    return AnswerKind::EchoOfRequest;
  if (b[0] != 0xFF || (b.size() > 1 && b[1] != 0x22)) return AnswerKind::NotAnAnswer;
  if (b.size() < 5) return AnswerKind::Short;
  const Bytes closed = modbus::ClosedFrame({b[0], b[1], b[2]});
  return std::equal(closed.begin(), closed.end(), b.begin()) ? AnswerKind::Answer
                                                             : AnswerKind::BadChecksum;
}

session::OutcomeKind RecordKind(AnswerKind k) {
  switch (k) {
    case AnswerKind::Answer:
      return session::OutcomeKind::Good;
    case AnswerKind::Silence:
      return session::OutcomeKind::NoReply;
    case AnswerKind::Short:
      return session::OutcomeKind::ShortReply;
    case AnswerKind::BadChecksum:
      return session::OutcomeKind::BadChecksum;
    case AnswerKind::EchoOfRequest:
      return session::OutcomeKind::EchoOfRequest;
    case AnswerKind::NotAnAnswer:
      break;
  }
  return session::OutcomeKind::NotAddressAnswer;
}

void CheckJudgement(const Bytes& b) {
  const config::QueryAnswer a = config::ReadQueryAnswer(b);
  FUZZ_CHECK(a.kind == Expected(b));
  FUZZ_CHECK(a.ok() == (a.kind == AnswerKind::Answer));
  if (a.ok()) {
    FUZZ_CHECK(a.address == b[2]);
    FUZZ_CHECK(a.stray == b.size() - 5);
  } else {
    FUZZ_CHECK(a.address == 0 && a.stray == 0);
  }
}

std::optional<size_t> FirstAnswer(const std::array<Bytes, kRates.size()>& answers) {
  for (size_t p = 0; p < answers.size(); ++p)
    if (Expected(answers[p]) == AnswerKind::Answer) return p;
  return std::nullopt;
}

void CheckScan(const std::array<Bytes, kRates.size()>& answers) {
  auto line = std::make_shared<serial::FakeLine>();
  serial::Link link{std::make_unique<serial::FakeBackend>(line),
                    [](int) { return std::string("/dev/fuzz"); }};
  link.FillDelayFactor();
  FUZZ_CHECK(link.OpenModbus(serial::ModuleLine(19200), 0).ok());
  test_support::PauseLog pauses;
  size_t at = 0;
  pauses.during = [&] { line->Inject(answers[at++]); };
  test_support::RecordingPause pause{pauses};
  const config::ScanResult r = config::Scan(link, kRates, nullptr, pause);

  const std::optional<size_t> expected = FirstAnswer(answers);
  FUZZ_CHECK(r.error.ok());
  FUZZ_CHECK(r.position.has_value() == expected.has_value());
  const size_t tried = expected ? *expected + 1 : answers.size();
  if (expected) {
    FUZZ_CHECK(static_cast<size_t>(*r.position) == *expected);
    FUZZ_CHECK(r.address == answers[*expected][2]);
  }
  FUZZ_CHECK(static_cast<size_t>(r.reached) == tried - 1);
  FUZZ_CHECK(r.traffic.size() == tried && line->writes.size() == tried);
  for (size_t p = 0; p < tried; ++p) {
    FUZZ_CHECK(line->writes[p] == kQuery && r.traffic[p].sent == kQuery);
    FUZZ_CHECK(r.traffic[p].read && r.traffic[p].taken == answers[p]);
  }
  FUZZ_CHECK(line->incoming.empty());
  FUZZ_CHECK(!line->configured.empty() &&
             line->configured.back().baud == kRates[tried - 1].line.baud);
}

void CheckSessionRecords(const std::array<Bytes, kRates.size()>& answers) {
  auto line = std::make_shared<serial::FakeLine>();
  test_support::PauseLog pauses;
  size_t at = 0;
  pauses.during = [&] { line->Inject(answers[at++]); };
  session::SessionParts parts;
  parts.backend = std::make_unique<serial::FakeBackend>(line);
  parts.resolve = [](int) { return std::string("/dev/fuzz"); };
  parts.pause = std::make_unique<test_support::RecordingPause>(pauses);
  session::Session s(std::move(parts));
  FUZZ_CHECK(!s.Open({0, ""}, serial::ModuleLine(19200)).error);
  const session::ScanResult r = s.Scan(nullptr);

  const std::optional<size_t> expected = FirstAnswer(answers);
  const size_t tried = expected ? *expected + 1 : answers.size();
  FUZZ_CHECK(r.found.has_value() == expected.has_value());
  FUZZ_CHECK(r.frames.size() == 2 * tried);
  std::optional<size_t> firstBad;
  for (size_t p = 0; p < tried; ++p) {
    const session::FrameRecord& in = r.frames[2 * p + 1];
    const AnswerKind kind = Expected(answers[p]);
    FUZZ_CHECK(in.direction == session::Direction::In && in.bytes == answers[p]);
    FUZZ_CHECK(in.outcome.kind == RecordKind(kind));
    FUZZ_CHECK(in.strayDropped == (kind == AnswerKind::Answer ? answers[p].size() - 5 : 0));
    if (!firstBad && kind != AnswerKind::Answer && kind != AnswerKind::Silence) firstBad = p;
  }
  FUZZ_CHECK(r.badAnswer.has_value() == firstBad.has_value());
  if (firstBad) {
    FUZZ_CHECK(static_cast<size_t>(r.badAnswer->position) == *firstBad);
    FUZZ_CHECK(r.badAnswer->outcome.kind == RecordKind(Expected(answers[*firstBad])));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  std::array<Bytes, kRates.size()> answers;
  for (Bytes& answer : answers) answer = in.Run(in.Byte());
  for (const Bytes& answer : answers) CheckJudgement(answer);
  CheckScan(answers);
  CheckSessionRecords(answers);
  return 0;
}
