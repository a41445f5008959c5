// Arbitrary bytes as what comes back to the address query at each of the six
// rates of RTU SCAN, on the in-memory line.
//
// What must hold for every input, besides running without a sanitizer report:
// - the scan stops at the first rate whose answer is exactly five bytes and
//   takes that answer's third byte as the address; with none it tries all six
//   and finds nothing;
// - at each rate tried it sends the query frame and nothing else, and takes
//   every byte that came back off the line;
// - the port ends at the rate found, or at the last one.
//
// Input: for each rate in turn, a length byte and that many bytes that arrive
// during the pause after the query.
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
#include "serial/link.h"
#include "tests/support/fake_backend.h"
#include "tests/support/recording_pause.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::array<const char*, 6> kRates = {"38400", "28800", "19200", "14400", "9600", "4800"};
const Bytes kQuery = {0xFF, 0x22, 0xC0, 0x59, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  std::array<Bytes, kRates.size()> answers;
  for (Bytes& answer : answers) answer = in.Run(in.Byte());

  auto line = std::make_shared<serial::FakeLine>();
  serial::Link link{std::make_unique<serial::FakeBackend>(line),
                    [](int) { return std::string("/dev/fuzz"); }};
  link.FillDelayFactor();
  FUZZ_CHECK(link.OpenModbus("19200", 0).ok());
  test_support::PauseLog pauses;
  size_t at = 0;
  pauses.during = [&] { line->Inject(answers[at++]); };
  test_support::RecordingPause pause{pauses};
  modbus::CrcRegister crc;
  const config::ScanResult r = config::Scan(crc, link, kRates, nullptr, pause);

  std::optional<size_t> expected;
  for (size_t p = 0; p < answers.size() && !expected; ++p)
    if (answers[p].size() == 5) expected = p;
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
             line->configured.back().baud == static_cast<uint32_t>(std::stoul(kRates[tried - 1])));
  return 0;
}
