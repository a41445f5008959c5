// The CSV log of polls: one line per poll, good or failed, appended to a file
// line by line so that a crash loses at most the line being written. The
// window's "Log to CSV…" and `kelmctl watch --format csv` write the same lines.
//
//   time,side,outcome,value1,value2,value3,value4,detail
//   2026-12-22T06:40:12.345Z,AI,good,1021,2048,3071,4095,
//   2026-12-22T06:40:12.595Z,AO,no_reply,,,,,no reply within 200 ms (COM1)
//
// time: ISO-8601 UTC with milliseconds, when the poll ended; side: AI (input
// registers, function 04) or AO (holding registers, function 03); outcome:
// OutcomeName; the values only for a good poll; detail: OutcomeText for a
// failed one, quoted when it holds a comma or a quote.
//
// The port lost and back are lines of their own, with no side and no values:
//
//   2026-12-22T06:40:13.001Z,,port_lost,,,,,COM1 (/dev/ttyUSB0): port lost: ...
//   2026-12-22T06:40:16.220Z,,port_back,,,,,COM1 back after 3.2 s (...)
//
// With the channels' maps to units (a profile), eight columns follow, so that
// a reader of the columns above reads on as before: each value in units with
// its map's decimals, and its unit; empty for a channel without a map and
// for a poll without values.
//
//   time,side,outcome,value1,value2,value3,value4,detail,eu1,unit1,eu2,unit2,eu3,unit3,eu4,unit4
//   2026-12-22T06:40:12.345Z,AI,good,1021,2048,3071,4095,,7.99,mA,12.00,mA,,,,
#pragma once

#include <chrono>
#include <string>

#include "session/line_observer.h"
#include "session/log_file.h"
#include "session/session.h"
#include "text/unit_map.h"

namespace session {

// The header line, with its "\n"; `units`: with the eight unit columns.
std::string PollLogHeader(bool units = false);
// "AI" for the input side, "AO" for the holding side.
const char* SideName(Side side);
// When the poll ended: the wall time of its last frame; now when none crossed.
std::chrono::system_clock::time_point PollTime(const PollResult& result);
// One line, with its "\n"; the detail never spans lines. With `maps`, the
// unit columns too.
std::string PollLogLine(const PollResult& result, const text::ChannelMaps* maps = nullptr);
// The line of the port lost or back, with its "\n" (and empty unit columns).
std::string LinkLogLine(const LinkEvent& event, bool units = false);
// A CSV field on one line: line breaks become blanks; quoted (quotes doubled)
// when it holds a comma or a quote.
std::string CsvField(const std::string& text);

// Appends lines to one file. Each line goes to the system in one call
// before Append returns. After a failed write the log is closed and stays
// closed; the caller says so and polling goes on.
class PollLog {
 public:
  PollLog() = default;
  ~PollLog();
  PollLog(const PollLog&) = delete;
  PollLog& operator=(const PollLog&) = delete;

  // Opens `path` for appending, creating it; an existing file is never
  // truncated. A new or empty regular file gets the header first; a file
  // whose last line was cut off (a crash) gets its line ended. Empty on
  // success, otherwise what went wrong, in the OS's words, and the log stays
  // closed. `units`: every line of this log has the unit columns, with the
  // maps SetMaps gave (none: empty).
  std::string Open(const std::string& path, bool units = false);
  bool Units() const { return units_; }
  // The maps the unit columns are written with from now on.
  void SetMaps(const text::ChannelMaps& maps) { maps_ = maps; }
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // Writes the poll's line. Empty on success; otherwise the error (disk full,
  // the file removed, ...), after which the log is closed.
  // As words the window translates.
  text::Words Append(const PollResult& result);
  // Writes the line of the port lost or back, in the same way.
  text::Words AppendLink(const LinkEvent& event);
  // Lines written since Open, the header not counted.
  size_t LinesWritten() const { return lines_; }

 private:
  text::Words WriteWhole(const std::string& line);
  text::Words Fail(text::Words why);

  AppendFile file_;
  std::string path_;
  size_t lines_ = 0;
  bool units_ = false;
  text::ChannelMaps maps_;
};

}  // namespace session
