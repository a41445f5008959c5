// The link by which the tool finds the simulator: which old links a new
// simulator takes over and which it leaves alone.
#include "sim/device_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

class DeviceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/device-link-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    link_ = dir_ + "/com1";
    ASSERT_TRUE(pty_.Open().ok());
  }
  void TearDown() override {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // A process of its own that keeps `device` open until the test ends.
  void HoldInAnotherProcess(const std::string& device) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by ctest leaves no holder behind
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      const char byte = fd >= 0 ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 1) << "the holder could not open " << device;
  }

  std::string dir_;
  std::string link_;
  serial::PseudoTerminal pty_;  // this process holds its slave, as the simulator does
  pid_t holder_ = -1;
};

// The link a simulator killed with SIGKILL left behind, whose device number
// came back as ours: ours to take.
TEST_F(DeviceLinkTest, ALinkToOurOwnDeviceIsTakenOver) {
  fs::create_symlink(pty_.SlavePath(), link_);
  std::string error;
  EXPECT_TRUE(sim::MakeDeviceLink(link_, pty_.SlavePath(), error)) << error;
  EXPECT_EQ(fs::read_symlink(link_), pty_.SlavePath());
}

TEST_F(DeviceLinkTest, ALinkToAGoneDeviceIsReplaced) {
  fs::create_symlink(dir_ + "/gone", link_);
  std::string error;
  EXPECT_TRUE(sim::MakeDeviceLink(link_, pty_.SlavePath(), error)) << error;
  EXPECT_EQ(fs::read_symlink(link_), pty_.SlavePath());
}

// Another simulator's live device, or a terminal a program now uses.
TEST_F(DeviceLinkTest, ALinkToADeviceAnotherProgramHoldsIsKept) {
  serial::PseudoTerminal other;
  ASSERT_TRUE(other.Open().ok());
  ASSERT_NO_FATAL_FAILURE(HoldInAnotherProcess(other.SlavePath()));
  fs::create_symlink(other.SlavePath(), link_);
  std::string error;
  EXPECT_FALSE(sim::MakeDeviceLink(link_, pty_.SlavePath(), error));
  EXPECT_NE(error.find("(pid " + std::to_string(holder_) + ") holds"), std::string::npos) << error;
  EXPECT_EQ(fs::read_symlink(link_), other.SlavePath());
}

TEST_F(DeviceLinkTest, AnythingButASymbolicLinkIsKept) {
  { std::ofstream(link_) << "keep me"; }
  std::string error;
  EXPECT_FALSE(sim::MakeDeviceLink(link_, pty_.SlavePath(), error));
  EXPECT_FALSE(fs::is_symlink(link_));
}

}  // namespace
