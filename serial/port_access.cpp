/*
 * Turns a failed open into facts an operator can act on: the name and pid of a process holding the
 * device, or the owner and group of its node. WithAccessFacts picks the lookup by error kind. For
 * a busy device, the holder is sought first in the kernel's lock table and then by walking the
 * descriptors under /proc, with this process considered last. Lookups that fail yield an empty
 * string or a plain number rather than an error of their own, so the original error still reaches
 * the caller.
 */
#include "serial/port_access.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace serial {
namespace {

// These bound the walk over /proc; a holder beyond either limit goes unreported.
constexpr int kMaxProcesses = 4096;
constexpr int kMaxDescriptorsEach = 256;

std::string UserName(uid_t uid) {
  std::array<char, 1024> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry, or one too big for the buffer, falls back to the number. The name points into
  // the local buffer, so it must be copied into the returned string here.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  // Larger than the user buffer because a group entry also carries its member list.
  std::array<char, 4096> buffer{};
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_name;
  return std::to_string(gid);
}

// A character device is the same device under any name (a by-id link, a
// second node); anything else is the same file.
bool SameDevice(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle OpenDir(const std::string& path) {
  return DirHandle(opendir(path.c_str()), closedir);
}

bool HoldsDevice(const std::string& pid, const struct stat& device) {
  const std::string fdDir = "/proc/" + pid + "/fd";
  DirHandle dir = OpenDir(fdDir);
  // Another user's descriptors are usually unreadable without privilege, so false means "not
  // seen", not "not open".
  if (!dir) return false;
  int seen = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    if (++seen > kMaxDescriptorsEach) break;
    struct stat target {};
    // stat follows the descriptor's link to the open file itself; a descriptor closed since
    // readdir just fails here and is passed over.
    if (stat((fdDir + "/" + entry->d_name).c_str(), &target) == 0 && SameDevice(target, device))
      return true;
  }
  return false;
}

std::string Describe(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  // The process may have exited since it was found, leaving no name to read.
  if (name.empty()) name = "a program";
  return name + " (pid " + pid + ")";
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it: npos is clamped to the line's length.
    const size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// Reads all of `text` as a number in `base`.
template <typename T>
bool Whole(std::string_view text, int base, T& out) {
  const char* end = text.data() + text.size();
  const auto [at, err] = std::from_chars(text.data(), end, out, base);
  // from_chars stops at the first character it can't use, so "12x" parses as 12 but fails on `at
  // == end`. `out` may be changed even then.
  return err == std::errc() && at == end && !text.empty();
}

// "MAJOR:MINOR:INODE" of /proc/locks, major and minor in hexadecimal.
bool SameFileId(std::string_view id, unsigned major, unsigned minor, unsigned long inode) {
  // For "00:1b:3" the colons are at 2 and 5, giving major 0, minor 0x1b = 27 and inode 3.
  const size_t first = id.find(':');
  const size_t second = first == std::string_view::npos ? first : id.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  unsigned ma = 0, mi = 0;
  unsigned long in = 0;
  return Whole(id.substr(0, first), 16, ma) &&
         Whole(id.substr(first + 1, second - first - 1), 16, mi) &&
         Whole(id.substr(second + 1), 10, in) && ma == major && mi == minor && in == inode;
}

std::string LockHolder(const struct stat& device) {
  std::ifstream file("/proc/locks");
  std::stringstream text;
  text << file.rdbuf();
  // The lock table identifies the node's file, so this takes st_dev, the filesystem the node lies
  // on, not st_rdev, the device it stands for.
  const long pid = FlockHolder(text.str(), major(device.st_dev), minor(device.st_dev),
                               static_cast<unsigned long>(device.st_ino));
  return pid > 0 ? std::to_string(pid) : "";
}

}  // namespace

long FlockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode) {
  size_t pos = 0;
  while (pos < locks.size()) {
    const size_t end = std::min(locks.find('\n', pos), locks.size());
    const auto words = Words(locks.substr(pos, end - pos));
    // Advanced before the checks below, so that `continue` can't loop on the same line.
    pos = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 8833 00:1b:3 0 EOF"
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    long pid = 0;
    if (Whole(words[4], 10, pid) && pid > 0 && SameFileId(words[5], major, minor, inode))
      return pid;
  }
  return 0;
}

namespace {

// The pid of a process other than this one that has `wanted` open; empty
// when there is none.
std::string OtherProcessHolding(const struct stat& wanted) {
  DirHandle proc = OpenDir("/proc");
  if (!proc) return "";
  const std::string self = std::to_string(getpid());
  int seen = 0;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsPid(entry->d_name)) continue;
    if (++seen > kMaxProcesses) break;
    // Skipped here because callers treat this process separately.
    if (entry->d_name != self && HoldsDevice(entry->d_name, wanted)) return entry->d_name;
  }
  return "";
}

}  // namespace

std::string FindHolder(const std::string& device) {
  struct stat wanted {};
  if (device.empty() || stat(device.c_str(), &wanted) != 0) return "";
  // Others may have the device open too (a simulator keeps its own end);
  // the lock's owner is the one in the way.
  if (const std::string locker = LockHolder(wanted); !locker.empty()) return Describe(locker);
  if (const std::string other = OtherProcessHolding(wanted); !other.empty()) return Describe(other);
  const std::string self = std::to_string(getpid());
  return HoldsDevice(self, wanted) ? Describe(self) : "";
}

std::string FindOtherHolder(const std::string& device) {
  struct stat wanted {};
  if (device.empty() || stat(device.c_str(), &wanted) != 0) return "";
  const std::string locker = LockHolder(wanted);
  // A lock of our own doesn't end the search: another process may still have the device open.
  if (!locker.empty() && locker != std::to_string(getpid())) return Describe(locker);
  const std::string other = OtherProcessHolding(wanted);
  return other.empty() ? "" : Describe(other);
}

Error WithAccessFacts(Error e) {
  // A holder already filled in is kept, which also spares the /proc walk.
  if (e.kind == ErrorKind::Busy && e.holder.empty()) e.holder = FindHolder(e.device);
  if (e.kind != ErrorKind::PermissionDenied || !e.owner.empty()) return e;
  struct stat st {};
  if (e.device.empty() || stat(e.device.c_str(), &st) != 0) return e;
  e.owner = UserName(st.st_uid);
  e.group = GroupName(st.st_gid);
  // Both bits are needed, as a port is read and written: mode 0660 gives true, 0640 false.
  e.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return e;
}

}  // namespace serial
