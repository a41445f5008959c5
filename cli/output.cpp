#include "cli/output.h"

#include "session/poll_log.h"

namespace cli {
namespace {

void Put(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// The record in the format asked for, with the CSV header before the first.
std::string Formatted(Format format, const Shown& shown, bool& csvHeaderDone) {
  switch (format) {
    case Format::Text:
      return shown.text + "\n";
    case Format::Json:
      return JsonObject(shown.record) + "\n";
    case Format::Csv: {
      std::string text = csvHeaderDone ? "" : CsvHeader(shown.record);
      csvHeaderDone = true;
      return text + CsvRow(shown.record);
    }
  }
  return {};
}

}  // namespace

void Output::Result(const Shown& shown) {
  Put(out_, Formatted(format_, shown, csvHeaderDone_));
}

void Output::Poll(const session::PollResult& poll, const Shown& shown) {
  if (format_ != Format::Csv) return Result(shown);
  std::string text = csvHeaderDone_ ? "" : session::PollLogHeader();
  csvHeaderDone_ = true;
  Put(out_, text + session::PollLogLine(poll));
}

void Output::Summary(const Shown& shown) {
  if (format_ == Format::Json) return Put(out_, JsonObject(shown.record) + "\n");
  if (!quiet_) Put(err_, shown.text + "\n");
}

void Output::Progress(const std::string& line) {
  if (!quiet_) Put(err_, line + "\n");
}

void Output::Error(const std::string& line) {
  Put(err_, "kelmctl: " + line + "\n");
}

void Trace::Frames(const std::vector<session::FrameRecord>& frames) {
  std::string text;
  for (const session::FrameRecord& f : frames)
    text += Formatted(format_, ShowFrame(f), csvHeaderDone_);
  if (!text.empty()) Put(to_, text);
}

}  // namespace cli
