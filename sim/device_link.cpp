#include "sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

bool PointsTo(const std::string& path, const std::string& target) {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  return n > 0 && buffer.compare(0, static_cast<size_t>(n), target) == 0 &&
         static_cast<size_t>(n) == target.size();
}

}  // namespace

bool MakeDeviceLink(const std::string& path, const std::string& target, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = path + " exists and is not a symbolic link; not replacing it";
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
