/*
 * Creates a pseudo terminal pair and hands out the path of its slave side. Open is a chain of
 * steps that each yield 0 or an error number, so the first failure skips the rest and Close then
 * releases whatever was already made. A descriptor that is not held is -1, which lets Close run at
 * any moment, also twice in a row.
 */
#include "serial/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "serial/retry_eintr.h"
#include "serial/termios2_line.h"

namespace serial {
namespace {

int AddFlags(int fd, int cmdGet, int cmdSet, int flags) {
  const int old = fcntl(fd, cmdGet);
  if (old < 0) return errno;
  return fcntl(fd, cmdSet, old | flags) < 0 ? errno : 0;
}

// posix_openpt takes no O_NONBLOCK or O_CLOEXEC portably; set them after.
int OpenMaster(int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return errno;
  if (int err = AddFlags(master, F_GETFL, F_SETFL, O_NONBLOCK)) return err;
  if (int err = AddFlags(master, F_GETFD, F_SETFD, FD_CLOEXEC)) return err;
  if (grantpt(master) != 0 || unlockpt(master) != 0) return errno;
  return 0;
}

// ptsname_r returns its error number directly, so errno is not read here.
int SlaveName(int master, std::string& path) {
  std::array<char, 128> name{};
  if (int err = ptsname_r(master, name.data(), name.size())) return err;
  path = name.data();
  return 0;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  Close();
}

Error PseudoTerminal::Open() {
  Close();
  int err = OpenMaster(master_);
  if (err == 0) err = SlaveName(master_, slavePath_);
  if (err == 0) {
    slaveKeeper_ =
        RetryEintr([&] { return ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (slaveKeeper_ < 0) err = errno;
  }
  // Settings asked on the master land on the slave: the line starts raw, so
  // nothing is translated even before its user configures it.
  if (err == 0) err = ApplyTermios2(master_, LineSettings{});
  if (err == 0) return {};
  // Taken before Close, which clears slavePath_. An empty path means the failure came before the
  // slave had a name, so the master's device is reported instead.
  const std::string where = slavePath_.empty() ? "/dev/ptmx" : slavePath_;
  Close();
  return ErrorFromErrno(err, where);
}

void PseudoTerminal::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PseudoTerminal::Close() {
  HangUp();
  if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
  slaveKeeper_ = -1;
  slavePath_.clear();
}

Error PseudoTerminal::ReadSettings(LineSettings& out) const {
  if (int err = ReadTermios2(master_, out)) return ErrorFromErrno(err, slavePath_);
  return {};
}

}  // namespace serial
