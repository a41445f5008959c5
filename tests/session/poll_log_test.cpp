// The CSV poll log: its lines, appending without truncating, and a write
// that fails (a full device, a removed file) closing the log with a reason.
#include "session/poll_log.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/platform.h"

namespace session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2026-12-22T06:40:12.345Z
const system_clock::time_point kWhen =
    sys_days{year{2026} / December / 22} + hours{6} + minutes{40} + seconds{12} + milliseconds{345};

// Builds a poll with a request frame and a reply frame, in that order. Failed kinds get both
// frames too, so their lines carry the same time as good ones.
PollResult Poll(Side side, OutcomeKind kind, std::array<int32_t, 4> values = {}) {
  PollResult r;
  r.side = side;
  r.outcome.kind = kind;
  r.values = values;
  FrameRecord out;
  // The request is 20 ms older than the reply. A line stamped with the wrong frame would read
  // 12.325 instead of 12.345.
  out.wall = kWhen - milliseconds{20};
  FrameRecord in;
  in.direction = Direction::In;
  in.wall = kWhen;
  r.frames = {out, in};
  return r;
}

// Splits one CSV line (without its "\n") as a spreadsheet would.
std::vector<std::string> CsvFields(const std::string& line) {
  // Starting with one empty field makes the count one more than the number of separating commas,
  // so a trailing comma yields a last empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a doubled quote stands for one quote character. This has to be tested before
    // the lone quote below, which would otherwise end the quoted part; the extra step of i skips
    // the second of the pair.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      // A comma inside quotes does not get here and is kept as text by the last branch.
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Binary mode keeps the line ends as they are in the file, so the comparisons also hold on
// Windows. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using test_support::TempDir;

struct LineCase {
  const char* name;
  PollResult poll;
  // For a failed poll the table gives seven columns, and the test appends the eighth, the
  // outcome's text.
  std::vector<std::string> fields;
};

TEST(PollLogLine, GoodAndFailedPollsAsColumns) {
  PollResult portLost = Poll(Side::Holding, OutcomeKind::PortError);
  // Holds the comma, the quotes and the line break that could split a CSV field or line if written
  // unescaped.
  portLost.outcome.osMessage = "Input/output error, \"ttyUSB0\"\ngone";
  PollResult exception = Poll(Side::Input, OutcomeKind::Exception);
  exception.outcome.exceptionCode = 2;
  const std::vector<LineCase> cases = {
      {"good input poll",
       Poll(Side::Input, OutcomeKind::Good, {0, 4095, 65535, 7}),
       {"2026-12-22T06:40:12.345Z", "AI", "good", "0", "4095", "65535", "7", ""}},
      {"good holding poll",
       Poll(Side::Holding, OutcomeKind::Good, {1, 2, 3, 4}),
       {"2026-12-22T06:40:12.345Z", "AO", "good", "1", "2", "3", "4", ""}},
      {"no reply",
       Poll(Side::Holding, OutcomeKind::NoReply),
       {"2026-12-22T06:40:12.345Z", "AO", "no_reply", "", "", "", ""}},
      {"exception", exception, {"2026-12-22T06:40:12.345Z", "AI", "exception", "", "", "", ""}},
      {"port lost, with comma, quotes and a line break",
       portLost,
       {"2026-12-22T06:40:12.345Z", "AO", "port_error", "", "", "", ""}},
  };
  // Taken by value because the expected fields are completed inside the loop while the table is
  // const.
  for (LineCase c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.poll.outcome.ok()) {
      std::string text = OutcomeText(c.poll.outcome);
      // The log writes a line break in the text as a space, so the expected text gets the same
      // change before it is compared.
      for (char& ch : text)
        if (ch == '\n') ch = ' ';
      c.fields.push_back(text);
    }
    const std::string line = PollLogLine(c.poll);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first line break found must also be the last character, which rules out one in the
    // middle of the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per poll";
    EXPECT_EQ(CsvFields(line.substr(0, line.size() - 1)), c.fields);
  }
  // The header's eight columns match the rows above: time, side, outcome, four values and the
  // text.
  EXPECT_EQ(CsvFields(PollLogHeader().substr(0, PollLogHeader().size() - 1)).size(), 8u);
}

// The port lost and back are lines of their own, with no side and no values,
// readable by whatever reads the polls' lines.
TEST(PollLogLine, ThePortLostAndBackAreLinesOfTheirOwn) {
  LinkEvent lost;
  lost.kind = LinkEvent::Kind::Lost;
  lost.portName = "COM1";
  lost.device = "/dev/ttyUSB0";
  lost.outcome.kind = OutcomeKind::PortError;
  // Makes the text begin with "port lost" instead of "port error".
  lost.outcome.portLost = true;
  lost.outcome.osMessage = "Input/output error, gone";
  lost.record.wall = kWhen;
  // The copy keeps the time, the port name and the device, so the two lines differ by what is set
  // below.
  LinkEvent back = lost;
  back.kind = LinkEvent::Kind::Back;
  back.outcome = {};
  back.outcome.kind = OutcomeKind::Good;
  // The port came back under another path than the device it was lost on, and the line names the
  // new one.
  back.reopenAs = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  back.away = milliseconds{3200};
  back.attempts = 4;
  const std::string lostLine = LinkLogLine(lost);
  // The message contains a comma, so it must be quoted to come back as a single eighth field.
  EXPECT_EQ(CsvFields(lostLine.substr(0, lostLine.size() - 1)),
            (std::vector<std::string>{"2026-12-22T06:40:12.345Z", "", "port_lost", "", "", "", "",
                                      "COM1 (/dev/ttyUSB0): port lost: Input/output error, gone"}));
  const std::string backLine = LinkLogLine(back);
  EXPECT_EQ(CsvFields(backLine.substr(0, backLine.size() - 1)),
            (std::vector<std::string>{
                "2026-12-22T06:40:12.345Z", "", "port_back", "", "", "", "",
                "COM1 back after 3.2 s (opened as "
                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0, 4 tries)"}));
}

// With maps the eight unit columns come after the old ones, so a reader of
// those reads on; a channel without a map and a failed poll leave them empty.
TEST(PollLogLine, UnitColumnsComeAfterTheOldOnes) {
  // The input channels use the slots from 0 and the holding channels those from 4. The slots not
  // set here stay without a map.
  text::ChannelMaps maps;
  // Raw 2048 gives 4 + 2048 * 16 / 4095 = 12.002, written as 12.00 with two decimals.
  maps[0] = text::UnitMap{{0, 4095}, {4, 20}, "mA", 2};
  // The raw range runs backwards, so raw 0 is the upper end and gives 150.0. The comma in the unit
  // checks that unit columns are quoted as well.
  maps[1] = text::UnitMap{{4095, 0}, {-50, 150}, "°C, ambient", 1};
  maps[4] = text::UnitMap{{0, 10000}, {0, 10}, "V", 3};
  const auto fields = [](const std::string& line) {
    return CsvFields(line.substr(0, line.size() - 1));
  };
  const std::vector<std::string> header = fields(PollLogHeader(true));
  EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 8), fields(PollLogHeader()));
  EXPECT_EQ(
      std::vector<std::string>(header.begin() + 8, header.end()),
      (std::vector<std::string>{"eu1", "unit1", "eu2", "unit2", "eu3", "unit3", "eu4", "unit4"}));
  const PollResult ai = Poll(Side::Input, OutcomeKind::Good, {2048, 0, 3, 4});
  EXPECT_EQ(
      fields(PollLogLine(ai, &maps)),
      (std::vector<std::string>{"2026-12-22T06:40:12.345Z", "AI", "good", "2048", "0", "3", "4", "",
                                "12.00", "mA", "150.0", "°C, ambient", "", "", "", ""}));
  // Slot 4 turns 2500 into 2500 / 10000 * 10 = 2.500. The input map in slot 0 would have given
  // 13.77.
  const PollResult ao = Poll(Side::Holding, OutcomeKind::Good, {2500, 1, 2, 3});
  EXPECT_EQ(fields(PollLogLine(ao, &maps))[8], "2.500") << "the AO side has the AO maps";
  const PollResult silent = Poll(Side::Input, OutcomeKind::NoReply);
  const std::vector<std::string> none = fields(PollLogLine(silent, &maps));
  ASSERT_EQ(none.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(none.begin() + 8, none.end()),
            std::vector<std::string>(8, ""));
  LinkEvent lost;
  lost.record.wall = kWhen;
  // A link line is padded to the same 16 columns as the polls, so rows and header keep one width.
  EXPECT_EQ(fields(LinkLogLine(lost, true)).size(), 16u);
  EXPECT_EQ(PollLogLine(ai), PollLogLine(ai, nullptr)) << "without maps the line is as it was";
}

TEST(PollLog, ALogWithUnitsHasTheirColumnsFromItsHeaderOn) {
  TempDir dir;
  const fs::path file = dir.Path() / "polls.csv";
  PollLog log;
  // The second argument fixes the unit columns for the file when it is opened, before there are
  // maps. The first poll therefore has them empty.
  ASSERT_EQ(log.Open(file.string(), true), "");
  const PollResult good = Poll(Side::Input, OutcomeKind::Good, {2048, 2, 3, 4});
  ASSERT_EQ(text::English(log.Append(good)), "");
  text::ChannelMaps maps;
  maps[0] = text::UnitMap{{0, 4095}, {4, 20}, "mA", 2};
  // New maps apply from the next line on; the line already written keeps its empty unit columns.
  log.SetMaps(maps);
  ASSERT_EQ(text::English(log.Append(good)), "");
  // A set of empty maps is not the same as no maps: it still writes the eight columns, which is
  // what the first line must look like.
  const text::ChannelMaps none;
  EXPECT_EQ(ReadAll(file),
            PollLogHeader(true) + PollLogLine(good, &none) + PollLogLine(good, &maps));
}

TEST(PollLogLine, TimeIsWhenTheLastFrameCrossed) {
  PollResult r = Poll(Side::Input, OutcomeKind::Good);
  r.frames.back().wall = kWhen + seconds{1};
  EXPECT_EQ(PollTime(r), kWhen + seconds{1});
  // With no frame to take the time from, PollTime falls back to the current time. The clock is
  // read before the call, so the result cannot be earlier.
  r.frames.clear();
  const auto before = system_clock::now();
  EXPECT_GE(PollTime(r), before);
}

TEST(PollLog, NewFileGetsHeaderThenOneLinePerPoll) {
  TempDir dir;
  const fs::path file = dir.Path() / "polls.csv";
  PollLog log;
  // Open returns an empty string on success and the reason otherwise. Append follows the same rule
  // once its text is turned into English.
  ASSERT_EQ(log.Open(file.string()), "");
  const PollResult good = Poll(Side::Input, OutcomeKind::Good, {1, 2, 3, 4});
  const PollResult lost = Poll(Side::Holding, OutcomeKind::NoReply);
  EXPECT_EQ(text::English(log.Append(good)), "");
  EXPECT_EQ(text::English(log.Append(lost)), "");
  EXPECT_EQ(log.LinesWritten(), 2u);
  // Nothing is held back: the lines are in the file while it is still open.
  EXPECT_EQ(ReadAll(file), PollLogHeader() + PollLogLine(good) + PollLogLine(lost));
}

TEST(PollLog, ExistingFileIsAppendedToNeverTruncated) {
  TempDir dir;
  const fs::path file = dir.Path() / "polls.csv";
  const PollResult good = Poll(Side::Input, OutcomeKind::Good, {5, 6, 7, 8});
  {
    // The inner scope destroys the first log before the second one opens the same file.
    PollLog first;
    ASSERT_EQ(first.Open(file.string()), "");
    ASSERT_EQ(text::English(first.Append(good)), "");
  }
  const std::string before = ReadAll(file);
  PollLog second;
  ASSERT_EQ(second.Open(file.string()), "");
  ASSERT_EQ(text::English(second.Append(good)), "");
  EXPECT_EQ(ReadAll(file), before + PollLogLine(good)) << "no second header, nothing lost";
}

TEST(PollLog, LineCutOffByACrashIsEndedBeforeTheNext) {
  TempDir dir;
  const fs::path file = dir.Path() / "polls.csv";
  // The last line stops in the middle of a word and has no line end, so a plain append would run
  // the next poll into it.
  const std::string cut = PollLogHeader() + "2026-12-22T06:40:12.345Z,AI,go";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the log opens the file.
  std::ofstream(file, std::ios::binary) << cut;
  const PollResult good = Poll(Side::Input, OutcomeKind::Good, {1, 1, 1, 1});
  PollLog log;
  ASSERT_EQ(log.Open(file.string()), "");
  ASSERT_EQ(text::English(log.Append(good)), "");
  // The partial line stays and just gets its line end. The file was not empty, so no second header
  // is written.
  EXPECT_EQ(ReadAll(file), cut + "\n" + PollLogLine(good));
}

TEST(PollLog, OpenFailureLeavesItClosed) {
  PollLog log;
  EXPECT_NE(log.Open("/nonexistent-dir/polls.csv"), "");
  EXPECT_FALSE(log.IsOpen());
  // Appending to a log that is not open returns a reason and does not pretend to have written.
  EXPECT_NE(text::English(log.Append(Poll(Side::Input, OutcomeKind::Good))), "");
}

TEST(PollLog, FullDeviceStopsTheLog) {
  TOLVANE_SKIP_ON_WINDOWS("Windows has no device that is always full");
  if (!std::ofstream("/dev/full", std::ios::app)) GTEST_SKIP() << "no writable /dev/full";
  PollLog log;
  ASSERT_EQ(log.Open("/dev/full"), "") << "a device gets no header";
  // The failure comes back from the Append that caused it, not from a later one or from closing,
  // because lines are not held back.
  const std::string error = text::English(log.Append(Poll(Side::Input, OutcomeKind::Good)));
  EXPECT_EQ(error, std::strerror(ENOSPC));
  EXPECT_FALSE(log.IsOpen());
  // A line counts once it is written, so the failed one leaves the count at 0.
  EXPECT_EQ(log.LinesWritten(), 0u);
}

TEST(PollLog, RemovedFileMidLogStopsTheLog) {
  TOLVANE_SKIP_ON_WINDOWS("Windows removes no file a program has open: AnOpenLogStaysInPlace");
  // Held by pointer so that the folder can be deleted in the middle of the test while the log is
  // still open.
  auto dir = std::make_unique<TempDir>();
  const fs::path file = dir->Path() / "polls.csv";
  PollLog log;
  ASSERT_EQ(log.Open(file.string()), "");
  ASSERT_EQ(text::English(log.Append(Poll(Side::Input, OutcomeKind::Good))), "");
  dir.reset();  // the file and its folder are gone; the descriptor still takes writes
  ASSERT_FALSE(fs::exists(file));
  // The write itself would succeed on the removed file, so the log has to notice the removal on
  // its own and stop, and the count below stays at 1.
  EXPECT_EQ(text::English(log.Append(Poll(Side::Holding, OutcomeKind::Good))),
            "the file was removed");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.LinesWritten(), 1u);
}

// The monitor's Save as CSV: the whole text, over what the file held.
TEST(WriteWholeFile, WritesTheTextOverWhatWasThereOrSaysWhyNot) {
  TempDir dir;
  const fs::path file = dir.Path() / "rows.csv";
  // Longer than the new text, so without emptying the file first some of the x's would remain
  // behind it.
  std::ofstream(file, std::ios::binary) << std::string(100, 'x');
  EXPECT_EQ(WriteWholeFile(file.string(), "a,b\nc,d\n"), "");
  EXPECT_EQ(ReadAll(file), "a,b\nc,d\n") << "emptied first, no line ends changed";
  EXPECT_NE(WriteWholeFile((dir.Path() / "no-such-folder" / "rows.csv").string(), "a"), "");
}

// Windows keeps the file of an open log: nobody removes it under the log, and
// logging goes on.
TEST(PollLog, AnOpenLogStaysInPlace) {
  if (!test_support::kOnWindows)
    GTEST_SKIP() << "Linux removes an open file: RemovedFileMidLogStopsTheLog";
  TempDir dir;
  const fs::path file = dir.Path() / "polls.csv";
  PollLog log;
  ASSERT_EQ(log.Open(file.string()), "");
  std::error_code err;
  // The overload with an error code does not throw. It also returns false without an error when
  // there is no such file, which is why the code is checked too.
  EXPECT_FALSE(fs::remove(file, err));
  EXPECT_TRUE(err) << "removed while open";
  EXPECT_EQ(text::English(log.Append(Poll(Side::Holding, OutcomeKind::Good))), "");
  EXPECT_TRUE(log.IsOpen());
  log.Close();
  // Once the log is closed the same removal succeeds, so it was the open log that held the file.
  EXPECT_TRUE(fs::remove(file));
}

}  // namespace
}  // namespace session
