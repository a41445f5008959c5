// The log writes with write(2) and no buffer of its own: once Append returns,
// the line is the kernel's, so the tool crashing costs nothing already
// logged. A file unlinked while open takes writes without complaint on
// Linux, so every line also checks that the file still has a name.
#include "session/poll_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace session {
namespace {

std::string OsText(int err) {
  return std::strerror(err);
}

// Whether the file's last byte ends a line (an empty or unreadable file counts as ended).
bool EndsWithNewline(const std::string& path, off_t size) {
  if (size == 0) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char last = '\n';
  const ssize_t n = ::pread(fd, &last, 1, size - 1);
  ::close(fd);
  return n != 1 || last == '\n';
}

}  // namespace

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

std::string WriteWholeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return OsText(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? OsText(errno) : "nothing was written";
      ::close(fd);
      return why;
    }
    done += static_cast<size_t>(n);
  }
  // A file system that writes back late reports its failure here.
  return ::close(fd) == 0 ? std::string() : OsText(errno);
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return OsText(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return OsText(err);
  }
  fd_ = fd;
  path_ = path;
  lines_ = 0;
  if (!S_ISREG(st.st_mode)) return {};
  std::string start;
  if (!EndsWithNewline(path, st.st_size)) start = "\n";
  if (st.st_size == 0) start = PollLogHeader();
  return start.empty() ? std::string() : WriteWhole(start);
}

void PollLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string PollLog::Append(const PollResult& result) {
  if (fd_ < 0) return "the log is closed";
  std::string error = WriteWhole(PollLogLine(result));
  if (error.empty()) ++lines_;
  return error;
}

std::string PollLog::AppendLink(const LinkEvent& event) {
  if (fd_ < 0) return "the log is closed";
  std::string error = WriteWhole(LinkLogLine(event));
  if (error.empty()) ++lines_;
  return error;
}

std::string PollLog::WriteWhole(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OsText(errno));
    if (n == 0) return Fail("nothing was written");
    done += static_cast<size_t>(n);
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
    return Fail("the file was removed");
  return {};
}

std::string PollLog::Fail(const std::string& why) {
  Close();
  return why;
}

}  // namespace session
