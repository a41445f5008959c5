#include "serial/port_access.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace serial {
namespace {

constexpr int kMaxProcesses = 4096;
constexpr int kMaxDescriptorsEach = 256;

std::string UserName(uid_t uid) {
  std::array<char, 1024> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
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
  if (!dir) return false;
  int seen = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    if (++seen > kMaxDescriptorsEach) break;
    struct stat target {};
    if (stat((fdDir + "/" + entry->d_name).c_str(), &target) == 0 && SameDevice(target, device))
      return true;
  }
  return false;
}

std::string Describe(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.empty()) name = "a program";
  return name + " (pid " + pid + ")";
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

std::string FindHolder(const std::string& device) {
  struct stat wanted {};
  if (device.empty() || stat(device.c_str(), &wanted) != 0) return "";
  DirHandle proc = OpenDir("/proc");
  if (!proc) return "";
  const std::string self = std::to_string(getpid());
  bool selfHolds = false;
  int seen = 0;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsPid(entry->d_name)) continue;
    if (++seen > kMaxProcesses) break;
    if (!HoldsDevice(entry->d_name, wanted)) continue;
    if (entry->d_name != self) return Describe(entry->d_name);
    selfHolds = true;
  }
  return selfHolds ? Describe(self) : "";
}

Error WithAccessFacts(Error e) {
  if (e.kind == ErrorKind::Busy && e.holder.empty()) e.holder = FindHolder(e.device);
  if (e.kind != ErrorKind::PermissionDenied || !e.owner.empty()) return e;
  struct stat st {};
  if (e.device.empty() || stat(e.device.c_str(), &st) != 0) return e;
  e.owner = UserName(st.st_uid);
  e.group = GroupName(st.st_gid);
  e.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return e;
}

}  // namespace serial
