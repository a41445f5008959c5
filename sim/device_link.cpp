#include "sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    struct stat reached {};
    if (stat(path.c_str(), &reached) == 0) {
      error = path + " already links to " + LinkTarget(path) +
              ", which exists (another simulator's device?); not taking it over";
      return false;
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
