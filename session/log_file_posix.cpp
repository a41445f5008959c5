// AppendFile with write(2) and no buffer of its own: once Append returns,
// the line is the kernel's. A file unlinked while open takes writes without
// complaint on Linux, so every append also checks that the file still has a
// name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/log_file.h"
#include "session/write_all_posix.h"

namespace session {
namespace {

std::string OsText(int err) {
  return std::strerror(err);
}

int Fd(intptr_t handle) {
  return static_cast<int>(handle);
}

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

std::string WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return OsText(errno);
    if (n == 0) return "nothing was written";
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string AppendFile::Open(const std::string& path, Shape& shape) {
  Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return OsText(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return OsText(err);
  }
  handle_ = fd;
  shape.regular = S_ISREG(st.st_mode);
  shape.size = shape.regular ? static_cast<uint64_t>(st.st_size) : 0;
  shape.endsWithNewline = !shape.regular || EndsWithNewline(path, st.st_size);
  return {};
}

void AppendFile::Close() {
  if (handle_ != -1) ::close(Fd(handle_));
  handle_ = -1;
}

text::Words AppendFile::Append(std::string_view bytes) {
  if (handle_ == -1) return TOLVANE_WORDS("log", "the log is closed");
  if (std::string why = WriteAll(Fd(handle_), bytes); !why.empty()) return why;
  struct stat st {};
  if (::fstat(Fd(handle_), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
    return TOLVANE_WORDS("log", "the file was removed");
  return {};
}

std::string WriteWholeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return OsText(errno);
  if (std::string why = WriteAll(fd, text); !why.empty()) {
    ::close(fd);
    return why;
  }
  // A file system that writes back late reports its failure here.
  return ::close(fd) == 0 ? std::string() : OsText(errno);
}

}  // namespace session
