// Reading and saving a profile's file on POSIX systems. A save goes through
// a new file in the same folder that is synced and then renamed over the old
// one, so that a full disk, a crash or a power cut mid-save leaves the old
// profile whole (rename(2) replaces it in one step), never half of a new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "profile/profile.h"
#include "session/write_all_posix.h"
#include "text/printable.h"

namespace profile {
namespace {

std::string OsText(int err) {
  return std::strerror(err);
}

// Closes on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // close(2)'s own verdict: a file system that writes back late says so here.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Empty on success, else the system's reason.
text::Words ReadAll(int fd, std::string& out) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return OsText(errno);
    if (n == 0) return {};
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > kMaxFileBytes)
      return TOLVANE_WORDS("profile", "larger than 1 MiB, which no profile is");
  }
}

// The file a save replaces: a symbolic link's target, so the link stays
// and the file it names gets the profile.
std::string Target(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
    return resolved;
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `target` that no one else has: created exclusively,
// with the mode open(2) gives under the umask. -1 with errno set otherwise.
int CreateBeside(const std::string& target, std::string& name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = FolderOf(target) + "/." + NameOf(target) + "." + std::to_string(::getpid()) + "." +
           std::to_string(++counter) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string WriteNew(int fd, const std::string& text, const std::string& target) {
  // A profile that is replaced keeps its mode (one made private stays private).
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
    return OsText(errno);
  if (std::string why = session::WriteAll(fd, text); !why.empty()) return why;
  if (::fsync(fd) != 0) return OsText(errno);
  return {};
}

}  // namespace

Loaded LoadProfile(const std::string& path) {
  const auto cannot = [&](text::Words why) {
    return Refused(
        text::Joined(path, TOLVANE_WORDS("profile", "cannot read: %1").Arg(std::move(why))));
  };
  // Not blocking: a FIFO or a device named by mistake must not hang the window.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return cannot(OsText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cannot(OsText(errno));
  if (S_ISDIR(st.st_mode)) return cannot(TOLVANE_WORDS("profile", "a folder, not a file"));
  if (!S_ISREG(st.st_mode)) return cannot(TOLVANE_WORDS("profile", "not a regular file"));
  std::string text;
  if (text::Words why = ReadAll(fd.get(), text); !why.empty()) return cannot(std::move(why));
  return ParseProfile(text, path);
}

std::string SaveProfile(const std::string& path, const Profile& profile) {
  if (path.empty()) return "no file name";
  const std::string target = Target(path);
  std::string temporary;
  Descriptor fd(CreateBeside(target, temporary));
  if (fd.get() < 0) return OsText(errno);
  std::string why = WriteNew(fd.get(), ProfileText(profile), target);
  if (why.empty() && fd.Close() != 0) why = OsText(errno);
  if (why.empty() && ::rename(temporary.c_str(), target.c_str()) != 0) why = OsText(errno);
  if (!why.empty()) {
    ::unlink(temporary.c_str());
    return why;
  }
  // The rename itself reaches the disk with the folder; a failure here
  // leaves the new profile in place, so it is not reported.
  Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace profile
