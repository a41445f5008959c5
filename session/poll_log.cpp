// The log hands each line to the system in one call (log_file.h), with no
// buffer of its own: once Append returns, the line is the system's, so the
// tool crashing costs nothing already logged.
#include "session/poll_log.h"

namespace session {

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

std::string PollLogHeader() {
  return "time,side,outcome,value1,value2,value3,value4,detail\n";
}

const char* SideName(Side side) {
  return side == Side::Input ? "AI" : "AO";
}

std::chrono::system_clock::time_point PollTime(const PollResult& result) {
  if (result.frames.empty()) return std::chrono::system_clock::now();
  return result.frames.back().wall;
}

std::string PollLogLine(const PollResult& result) {
  std::string line = IsoTimeMs(PollTime(result));
  line += ',';
  line += SideName(result.side);
  line += ',';
  line += OutcomeName(result.outcome.kind);
  if (result.outcome.ok()) {
    for (int32_t v : result.values) line += ',' + std::to_string(v);
    line += ",\n";
  } else {
    line += ",,,,," + CsvField(OutcomeText(result.outcome)) + '\n';
  }
  return line;
}

std::string LinkLogLine(const LinkEvent& event) {
  return IsoTimeMs(event.record.wall) + ",," + LinkEventName(event.kind) + ",,,,," +
         CsvField(LinkEventText(event)) + '\n';
}

PollLog::~PollLog() {
  Close();
}

std::string PollLog::Open(const std::string& path) {
  Close();
  AppendFile::Shape shape;
  if (std::string why = file_.Open(path, shape); !why.empty()) return why;
  path_ = path;
  lines_ = 0;
  if (!shape.regular) return {};  // a device gets no header
  std::string start;
  if (!shape.endsWithNewline) start = "\n";
  if (shape.size == 0) start = PollLogHeader();
  return start.empty() ? std::string() : WriteWhole(start);
}

void PollLog::Close() {
  file_.Close();
}

std::string PollLog::Append(const PollResult& result) {
  if (!IsOpen()) return "the log is closed";
  std::string error = WriteWhole(PollLogLine(result));
  if (error.empty()) ++lines_;
  return error;
}

std::string PollLog::AppendLink(const LinkEvent& event) {
  if (!IsOpen()) return "the log is closed";
  std::string error = WriteWhole(LinkLogLine(event));
  if (error.empty()) ++lines_;
  return error;
}

std::string PollLog::WriteWhole(const std::string& line) {
  std::string why = file_.Append(line);
  return why.empty() ? why : Fail(why);
}

std::string PollLog::Fail(const std::string& why) {
  Close();
  return why;
}

}  // namespace session
