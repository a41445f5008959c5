/*
 * Formats each result as text, JSON or CSV and writes it to one of two streams, flushing after
 * every write. The results of one run share a flag, so a single CSV header stands before whichever
 * row comes first, be it a poll or a link event. Only the first failure on the results stream is
 * kept for the caller to ask about; the trace keeps its own flag and failure.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>

#include "session/poll_log.h"

namespace cli {
namespace {

// Empty when the text went out, else the system's reason.
std::string Put(std::FILE* to, const std::string& text) {
  // Cleared first, so a value left by an earlier call is not reported as the reason.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), to) == text.size();
  // The flush runs even after a short write, and its result counts too: buffered text may fail
  // only here.
  if (std::fflush(to) == 0 && written) return {};
  return errno ? std::strerror(errno) : "write failed";
}

// The first failure is the one kept.
void Note(std::string& failure, const std::string& reason) {
  if (failure.empty()) failure = reason;
}

// The record in the format asked for, with the CSV header before the first.
std::string Formatted(Format format, const Shown& shown, bool& csvHeaderDone) {
  switch (format) {
    case Format::Text:
      return shown.text + "\n";
    case Format::Json:
      return JsonObject(shown.record) + "\n";
    case Format::Csv: {
      // The header comes from the first record alone, so later rows must carry the same CSV fields
      // in the same order.
      std::string text = csvHeaderDone ? "" : CsvHeader(shown.record);
      csvHeaderDone = true;
      return text + CsvRow(shown.record);
    }
  }
  return {};
}

}  // namespace

void Output::Write(std::FILE* to, const std::string& text) {
  const std::string reason = Put(to, text);
  if (to == out_ && !reason.empty()) Note(writeFailure_, reason);
}

void Output::Result(const Shown& shown) {
  Write(out_, Formatted(format_, shown, csvHeaderDone_));
}

void Output::Poll(const session::PollResult& poll, const std::string& port, uint8_t address) {
  if (format_ != Format::Csv) return Result(ShowPoll(poll, port, address, maps_));
  std::string text = csvHeaderDone_ ? "" : session::PollLogHeader(maps_ != nullptr);
  csvHeaderDone_ = true;
  Write(out_, text + session::PollLogLine(poll, maps_));
}

void Output::Link(const session::LinkEvent& event, const Shown& shown) {
  if (format_ != Format::Csv) return Result(shown);
  std::string text = csvHeaderDone_ ? "" : session::PollLogHeader(maps_ != nullptr);
  csvHeaderDone_ = true;
  Write(out_, text + session::LinkLogLine(event, maps_ != nullptr));
}

void Output::Summary(const Shown& shown) {
  if (format_ == Format::Json) return Write(out_, JsonObject(shown.record) + "\n");
  if (!quiet_) Write(err_, shown.text + "\n");
}

void Output::Progress(const std::string& line) {
  if (!quiet_) Write(err_, line + "\n");
}

void Output::Error(const std::string& line) {
  Write(err_, "kelmctl: " + line + "\n");
}

void Trace::Frames(const std::vector<session::FrameRecord>& frames) {
  std::string text;
  for (const session::FrameRecord& f : frames)
    text += Formatted(format_, ShowFrame(f), csvHeaderDone_);
  // No frames, no write.
  if (!text.empty()) Note(writeFailure_, Put(to_, text));
}

}  // namespace cli
