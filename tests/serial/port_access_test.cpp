// Who owns a device and who holds it, for the messages of a refused open.
#include "serial/port_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace serial {
namespace {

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

TEST(FindHolder, PrefersAnotherProcess) {
  TempFile file;
  const int mine = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(mine, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(file.Path().c_str(), O_RDONLY);
    close(mine);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(fd >= 0 ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::string holder = FindHolder(file.Path());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  close(mine);
  EXPECT_EQ(holder, SelfName() + " (pid " + std::to_string(child) + ")");
}

TEST(FindHolder, BusyErrorGetsItsHolder) {
  TempFile file;
  const int fd = open(file.Path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Error busy;
  busy.kind = ErrorKind::Busy;
  busy.device = file.Path();
  const Error e = WithAccessFacts(busy);
  close(fd);
  EXPECT_NE(e.Text().find("port in use by " + SelfName() + " (pid "), std::string::npos)
      << e.Text();
}

}  // namespace
}  // namespace serial
