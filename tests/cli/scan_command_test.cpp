// kelmctl's scan on the in-memory line, for what a pseudo terminal cannot
// show: a port that cannot run some of the rates.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output.h"
#include "tests/support/fake_backend.h"
#include "tests/support/recording_pause.h"

namespace {

// What a stream the command wrote to holds.
std::string Contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

struct Files {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Files() {
    std::fclose(out);
    std::fclose(err);
  }
};

class ScanCommand : public ::testing::Test {
 protected:
  // As kelmctl's main does before any thread starts: the command's Ctrl-C
  // watcher takes its signals from the blocked set.
  static void SetUpTestSuite() { cli::Interrupt::BlockSignals(); }
};

TEST_F(ScanCommand, LeavesOutTheRatesThePortCannotRunAndNamesThem) {
  auto line = std::make_shared<serial::FakeLine>();
  line->refusedRates = {28800, 4800};  // and nobody answers
  test_support::PauseLog pauses;
  session::SessionParts parts;
  parts.backend = std::make_unique<serial::FakeBackend>(line);
  parts.pause = std::make_unique<test_support::RecordingPause>(pauses);
  const cli::ParseResult parsed = cli::ParseArguments({"--port", "/dev/ttyFAKE0", "scan"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  Files files;
  ASSERT_NE(files.out, nullptr);
  ASSERT_NE(files.err, nullptr);
  cli::Output out(cli::Format::Text, false, files.out, files.err);

  const int code = cli::RunLineCommand(*parsed.options, std::move(parts), out, nullptr);

  EXPECT_EQ(code, 1) << "no module answered";
  EXPECT_EQ(Contents(files.out),
            "no module answered at any of the rates tried; the port cannot run 28800, 4800 "
            "(port error: /dev/ttyFAKE0: settings refused: the adapter cannot run 28800 "
            "baud)\n");
  EXPECT_EQ(line->writes.size(), 4u) << "the query at the four rates the port ran";
  EXPECT_EQ(pauses.factors.size(), 4u);
  EXPECT_NE(Contents(files.err).find("scan: left out 28800, 4800, which the port cannot run"),
            std::string::npos)
      << Contents(files.err);
}

}  // namespace
