// The log hands each line to the system in one call (log_file.h), with no
// buffer of its own: once Append returns, the line is the system's, so the
// tool crashing costs nothing already logged.
#include "session/poll_log.h"

namespace session {
namespace {

// Eight empty fields, each given by the comma before it, so this can be added straight after the
// detail field.
constexpr const char* kNoUnits = ",,,,,,,,";

// ",12.00,mA,..." for the four values of a good poll; empty fields where a
// channel has no map, and for a poll without values.
std::string UnitColumns(const PollResult& result, const text::ChannelMaps& maps) {
  if (!result.outcome.ok()) return kNoUnits;
  // The maps of both sides lie in one array: 0 to 3 belong to the input side, 4 to 7 to the
  // holding side. The third holding value (k = 2) therefore uses maps[6].
  const size_t first = result.side == Side::Input ? 0 : 4;
  std::string columns;
  for (size_t k = 0; k < 4; ++k) {
    const std::optional<text::UnitMap>& map = maps[first + k];
    if (!map) {
      // Two commas hold the places of value and unit, so the channels after this one stay in their
      // columns.
      columns += ",,";
      continue;
    }
    columns += ',' + text::UnitsNumber(*map, text::ToUnits(*map, result.values[k])) + ',' +
               CsvField(map->unit);
  }
  return columns;
}

}  // namespace

// Line breaks turn into blanks before the quote test, so they never cause quoting, and "\r\n"
// leaves two blanks. Inner quotes are doubled while copying and the outer pair is added last:
// a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
  std::string flat;
  bool quote = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c == ',' || c == '"') quote = true;
    if (c == '"') flat += '"';
    flat += c;
  }
  return quote ? '"' + flat + '"' : flat;
}

// The column order here must match what PollLogLine, LinkLogLine and UnitColumns write.
std::string PollLogHeader(bool units) {
  return std::string("time,side,outcome,value1,value2,value3,value4,detail") +
         (units ? ",eu1,unit1,eu2,unit2,eu3,unit3,eu4,unit4" : "") + "\n";
}

const char* SideName(Side side) {
  return side == Side::Input ? "AI" : "AO";
}

std::chrono::system_clock::time_point PollTime(const PollResult& result) {
  if (result.frames.empty()) return std::chrono::system_clock::now();
  return result.frames.back().wall;
}

std::string PollLogLine(const PollResult& result, const text::ChannelMaps* maps) {
  std::string line = IsoTimeMs(PollTime(result));
  line += ',';
  line += SideName(result.side);
  line += ',';
  line += OutcomeName(result.outcome.kind);
  // Both branches end in the detail column. A good poll writes four values, each after its comma,
  // then one comma for an empty detail; a failed one writes four empty values and the comma before
  // its text.
  if (result.outcome.ok()) {
    for (int32_t v : result.values) line += ',' + std::to_string(v);
    line += ",";
  } else {
    line += ",,,,," + CsvField(OutcomeText(result.outcome));
  }
  if (maps) line += UnitColumns(result, *maps);
  return line + '\n';
}

std::string LinkLogLine(const LinkEvent& event, bool units) {
  return IsoTimeMs(event.record.wall) + ",," + LinkEventName(event.kind) + ",,,,," +
         CsvField(LinkEventText(event)) + (units ? kNoUnits : "") + '\n';
}

PollLog::~PollLog() {
  Close();
}

// units_ changes even if opening fails, while path_ and lines_ then keep their earlier values.
std::string PollLog::Open(const std::string& path, bool units) {
  Close();
  units_ = units;
  AppendFile::Shape shape;
  if (std::string why = file_.Open(path, shape); !why.empty()) return why;
  path_ = path;
  lines_ = 0;
  if (!shape.regular) return {};  // a device gets no header
  std::string start;
  // An empty file gets the header, which replaces any newline chosen before. A file with a cut-off
  // last line gets only "\n": the fragment stays, and the next record starts on its own line.
  if (!shape.endsWithNewline) start = "\n";
  if (shape.size == 0) start = PollLogHeader(units_);
  return start.empty() ? std::string() : text::English(WriteWhole(start));
}

void PollLog::Close() {
  file_.Close();
}

text::Words PollLog::Append(const PollResult& result) {
  if (!IsOpen()) return TOLVANE_WORDS("log", "the log is closed");
  // units_ fixes the column count for the whole log; a channel without a map still gets its empty
  // fields.
  text::Words error = WriteWhole(PollLogLine(result, units_ ? &maps_ : nullptr));
  if (error.empty()) ++lines_;
  return error;
}

text::Words PollLog::AppendLink(const LinkEvent& event) {
  if (!IsOpen()) return TOLVANE_WORDS("log", "the log is closed");
  text::Words error = WriteWhole(LinkLogLine(event, units_));
  if (error.empty()) ++lines_;
  return error;
}

text::Words PollLog::WriteWhole(const std::string& line) {
  text::Words why = file_.Append(line);
  return why.empty() ? why : Fail(std::move(why));
}

// A failed write may have left part of a line behind. Closing keeps later lines from being joined
// to it, and the next Open ends that line. The cause is returned just this once; later appends
// report a closed log.
text::Words PollLog::Fail(text::Words why) {
  Close();
  return why;
}

}  // namespace session
