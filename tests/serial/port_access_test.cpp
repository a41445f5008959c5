// Who owns a device and who holds it, for the messages of a refused open.
#include "serial/port_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace serial {
namespace {

// Creates an empty file and removes it at the end of the scope. The descriptor from mkstemp is
// closed at once, because FindHolder would otherwise report this process for a file the test has
// not opened itself.
class TempFile {
 public:
  TempFile() {
    char path[] = "/tmp/tolvane-access-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    path_ = path;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The kernel's short name for the process, cut to 15 characters, not the full program name. A
// forked Holder keeps the same name, so the tests tell the processes apart by pid.
std::string SelfName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Error Denied(const std::string& device) {
  Error e;
  e.kind = ErrorKind::PermissionDenied;
  e.device = device;
  return e;
}

TEST(WithAccessFacts, NamesOwnerAndGroupAndWhetherTheGroupMayOpen) {
  TempFile file;
  struct stat st {};
  ASSERT_EQ(stat(file.Path().c_str(), &st), 0);
  // The group counts as able to open the device when it may both read and write: the middle digit
  // 6 is enough, the 4 in 0640 is not.
  const struct {
    mode_t mode;
    bool groupMayOpen;
  } cases[] = {{0600, false}, {0660, true}, {0640, false}, {0666, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(file.Path().c_str(), c.mode), 0);
    const Error e = WithAccessFacts(Denied(file.Path()));
    EXPECT_EQ(e.groupMayOpen, c.groupMayOpen) << std::oct << c.mode;
    EXPECT_FALSE(e.owner.empty());
    EXPECT_FALSE(e.group.empty());
    if (st.st_uid == 0) {
      EXPECT_EQ(e.owner, "root");
    }
  }
}

TEST(WithAccessFacts, LeavesOtherKindsAndMissingDevicesAlone) {
  Error lost;
  lost.kind = ErrorKind::DeviceLost;
  // /dev/null exists and has an owner, so an empty owner here comes from the kind, not from a
  // failed lookup.
  lost.device = "/dev/null";
  EXPECT_TRUE(WithAccessFacts(lost).owner.empty());
  const Error missing = WithAccessFacts(Denied("/dev/tolvane-no-such-device"));
  EXPECT_TRUE(missing.owner.empty());
  EXPECT_NE(missing.Text().find("ls -l /dev/tolvane-no-such-device"), std::string::npos);
}

TEST(FindHolder, NamesThisProgramWhenOnlyItHoldsTheFile) {
  TempFile file;
  const int fd = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FindHolder(file.Path()), SelfName() + " (pid " + std::to_string(getpid()) + ")");
  close(fd);
  EXPECT_EQ(FindHolder(file.Path()), "");
}

// A process that opens `path`, locks it if asked, and waits to be killed.
class Holder {
 public:
  // The child reports y or n through the pipe once it has opened and, if asked, locked the file.
  // The parent's read blocks until then, so a test does not look before the file is held. If pipe
  // or fork fails, Ready() stays false.
  Holder(const std::string& path, bool lock) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by ctest leaves no holder behind
      const int fd = open(path.c_str(), O_RDONLY);
      // LOCK_NB turns a lock held elsewhere into a reported failure instead of a child that does
      // not answer.
      const bool ok = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
      (void)!write(ready[1], ok ? "y" : "n", 1);
      pause();
      _exit(0);
    }
    // Closed first, so that a child that died before it wrote ends the read.
    close(ready[1]);
    char c = 0;
    ready_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  // Killing and then waiting reaps the child, so its descriptor and lock are gone when the
  // destructor returns. The guard matters: kill with pid -1 would signal every process this user
  // may signal.
  ~Holder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(FindHolder, PrefersAnotherProcess) {
  TempFile file;
  const int mine = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(mine, 0);
  const Holder other(file.Path(), false);
  ASSERT_TRUE(other.Ready());
  const std::string holder = FindHolder(file.Path());
  close(mine);
  EXPECT_EQ(holder, SelfName() + " (pid " + std::to_string(other.Pid()) + ")");
}

// A simulator keeps its end of a pseudo terminal open; the tool in the way is
// the one that holds the lock, though another process (here with the lower
// pid, so found first under /proc) has it open as well.
TEST(FindHolder, NamesTheLockOwnerBeforeOthersThatHaveItOpen) {
  TempFile file;
  const Holder keeper(file.Path(), false);
  const Holder locker(file.Path(), true);
  ASSERT_TRUE(keeper.Ready() && locker.Ready());
  ASSERT_LT(keeper.Pid(), locker.Pid()) << "pids wrapped around; the scan order is not shown";
  EXPECT_EQ(FindHolder(file.Path()), SelfName() + " (pid " + std::to_string(locker.Pid()) + ")");
}

TEST(FlockHolder, FindsTheFlockOnTheFileAndPassesOverTheRest) {
  // Device numbers are hexadecimal in this text and the inode is decimal: 00:1b:3 matches major 0,
  // minor 0x1b, inode 3. The POSIX line for that file and the waiting request marked -> are passed
  // over, which leaves pid 8833.
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 700 00:1b:3 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 8833 00:1b:3 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 9000 00:1b:3 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 8900 fd:01:1234 0 EOF\n";
  const struct {
    std::string text;
    unsigned major, minor;
    unsigned long inode;
    // 0 stands for no holder. It is also the answer for a pid of -5 or 12x and for a line without
    // an inode, but a line that lacks just the byte range still gives 12.
    long pid;
  } cases[] = {
      {locks, 0, 0x1b, 3, 8833},
      {locks, 0xfd, 1, 1234, 8900},
      {locks, 0, 0x1b, 4, 0},
      {locks, 1, 0x1b, 3, 0},
      {"", 0, 0x1b, 3, 0},
      {"2: FLOCK ADVISORY WRITE -5 00:1b:3 0 EOF", 0, 0x1b, 3, 0},
      {"2: FLOCK ADVISORY WRITE 12x 00:1b:3 0 EOF", 0, 0x1b, 3, 0},
      {"2: FLOCK ADVISORY WRITE 12 00:1b 0 EOF", 0, 0x1b, 3, 0},
      {"2: FLOCK ADVISORY WRITE 12 00:1b:3", 0, 0x1b, 3, 12},
      {"2: FLOCK", 0, 0x1b, 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlockHolder(c.text, c.major, c.minor, c.inode), c.pid) << c.text;
  }
}

TEST(FindHolder, BusyErrorGetsItsHolder) {
  TempFile file;
  const int fd = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Error busy;
  busy.kind = ErrorKind::Busy;
  busy.device = file.Path();
  const Error e = WithAccessFacts(busy);
  // The error already holds its holder as text, so the file can be closed before the message is
  // read.
  close(fd);
  EXPECT_NE(e.Text().find("port in use by " + SelfName() + " (pid "), std::string::npos)
      << e.Text();
}

}  // namespace
}  // namespace serial
