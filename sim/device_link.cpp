#include "sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/port_access.h"

namespace sim {
namespace {

std::string LinkTarget(const std::string& path) {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

bool PointsTo(const std::string& path, const std::string& target) {
  return LinkTarget(path) == target;
}

}  // namespace

bool MakeDeviceLink(const std::string& path, const std::string& target, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = path + " exists and is not a symbolic link; not replacing it";
      return false;
    }
    // A link whose device still exists is taken over only when no other
    // program holds that device: a simulator killed outright (SIGKILL)
    // leaves its link behind, and the number of its pseudo terminal may come
    // back as ours.
    struct stat reached {};
    if (stat(path.c_str(), &reached) == 0) {
      if (const std::string holder = serial::FindOtherHolder(LinkTarget(path)); !holder.empty()) {
        error = path + " already links to " + LinkTarget(path) + ", which " + holder +
                " holds (another simulator?); not taking it over";
        return false;
      }
    }
    if (unlink(path.c_str()) != 0) {
      error = "cannot remove the old link " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (symlink(target.c_str(), path.c_str()) != 0) {
    error = "cannot create the link " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void RemoveDeviceLink(const std::string& path, const std::string& target) {
  if (PointsTo(path, target)) unlink(path.c_str());
}

}  // namespace sim
