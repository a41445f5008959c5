// Where kelmctl's results, summary, progress and trace go, in the format
// asked for. Every result is flushed at once, so a script reading a watch
// sees each poll as it ends.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/results.h"
#include "session/frame_record.h"
#include "session/session.h"

namespace cli {

class Output {
 public:
  // `maps`: the profile's, whose unit columns a poll's CSV line carries.
  Output(Format format, bool quiet, std::FILE* out, std::FILE* err,
         const text::ChannelMaps* maps = nullptr)
      : format_(format), quiet_(quiet), out_(out), err_(err), maps_(maps) {}

  // One result on standard output: its text line, JSON object or CSV row
  // (after the header, once).
  void Result(const Shown& shown);
  // A poll on `port` at `address`: in CSV the poll log's line, the same as
  // the window's log; otherwise its record, made only then (a watch makes
  // one every tick, and on a silent line that work is most of its CPU).
  void Poll(const session::PollResult& poll, const std::string& port, uint8_t address);
  // The port lost or back during a watch: in CSV the poll log's line for it.
  void Link(const session::LinkEvent& event, const Shown& shown);
  // JSON: a final object on standard output; otherwise a line on standard
  // error unless quiet.
  void Summary(const Shown& shown);
  // A line on standard error unless quiet.
  void Progress(const std::string& line);
  // "kelmctl: <line>" on standard error, always.
  void Error(const std::string& line);
  // JSON or CSV: a record for every result, also those the text format
  // leaves to the line on standard error.
  bool Structured() const { return format_ != Format::Text; }
  // Why standard output took no more (a full disk, a reader gone); empty while it does.
  const std::string& WriteFailure() const { return writeFailure_; }

 private:
  void Write(std::FILE* to, const std::string& text);

  Format format_;
  bool quiet_;
  std::FILE* out_;
  std::FILE* err_;
  const text::ChannelMaps* maps_;
  bool csvHeaderDone_ = false;
  std::string writeFailure_;
};

// The frames of each operation, as they were recorded by the session.
class Trace {
 public:
  Trace(Format format, std::FILE* to) : format_(format), to_(to) {}
  void Frames(const std::vector<session::FrameRecord>& frames);
  // Why the trace took no more; empty while it does.
  const std::string& WriteFailure() const { return writeFailure_; }

 private:
  Format format_;
  std::FILE* to_;
  bool csvHeaderDone_ = false;
  std::string writeFailure_;
};

}  // namespace cli
