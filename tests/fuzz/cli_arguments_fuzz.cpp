// Arbitrary bytes as kelmctl's arguments (split at NUL bytes) through its
// argument parser, which decides whether anything is opened or sent.
//
// What must hold for every input, besides running without a sanitizer report:
// - a parse ends in exactly one of help, a run, or an error;
// - an error is one non-empty line without control characters;
// - a run only carries values inside their ranges, so nothing outside them
//   can reach the line;
// - parsing is deterministic, and "--help" in front always asks for help.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"
#include "modbus/master.h"
#include "split_arguments.h"

namespace {

void CheckRanges(const cli::Options& o) {
  FUZZ_CHECK(o.port.position >= 0 && o.port.position < 6);
  FUZZ_CHECK(o.address >= 1);
  FUZZ_CHECK(o.baudPosition >= 0 && o.baudPosition < 6);
  FUZZ_CHECK(o.intervalMs >= 0 && o.intervalMs <= 3'600'000);
  if (o.count) FUZZ_CHECK(*o.count >= 1);
  if (o.timeoutS) FUZZ_CHECK(*o.timeoutS >= 0 && *o.timeoutS <= 86'400);
  if (o.allowLossPercent) FUZZ_CHECK(*o.allowLossPercent >= 0 && *o.allowLossPercent <= 100);
  if (o.command == cli::Command::SetAddress) FUZZ_CHECK(o.newAddress >= 1);
  if (o.command == cli::Command::SetBaud)
    FUZZ_CHECK(o.newBaudPosition >= 0 && o.newBaudPosition < 6);
  for (int32_t v : o.aoValues)
    FUZZ_CHECK(v >= modbus::kLowestRegisterValue && v <= modbus::kHighestRegisterValue);
}

void CheckError(const std::string& error) {
  FUZZ_CHECK(!error.empty());
  for (char c : error) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = fuzz::SplitArguments(data, size);
  const cli::ParseResult r = cli::ParseArguments(args);
  FUZZ_CHECK(int{r.help} + int{r.options.has_value()} + int{!r.error.empty()} == 1);
  if (r.options) CheckRanges(*r.options);
  if (!r.help && !r.options) CheckError(r.error);

  const cli::ParseResult again = cli::ParseArguments(args);
  FUZZ_CHECK(again.help == r.help && again.error == r.error &&
             again.options.has_value() == r.options.has_value());

  std::vector<std::string> withHelp = args;
  withHelp.insert(withHelp.begin(), "--help");
  FUZZ_CHECK(cli::ParseArguments(withHelp).help);
  return 0;
}
