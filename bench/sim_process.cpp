/*
 * Starts a child program with its standard output on a pipe and takes the first line it prints as
 * a device path. Start() first stops a child left from before. Stop(), which the destructor runs
 * too, ends and reaps the child, closes the pipe and clears the path, so one object can be started
 * again.
 */
#include "bench/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace bench {
namespace {

constexpr int kStartWaitMs = 5000;

// The first line `fd` delivers, without its line feed; empty after the wait.
std::string FirstLine(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kStartWaitMs) <= 0) return {};
    char c = 0;
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

SimProcess::~SimProcess() {
  Stop();
}

std::string SimProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  Stop();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int err = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
  if (err != 0) {
    // Back to -1, so that Stop() signals no process that was never started.
    pid_ = -1;
    return program + ": " + std::strerror(err);
  }
  // With the parent's write end closed, a child that exits without printing a line gives end of
  // file here instead of using up the wait.
  device_ = FirstLine(out_);
  if (device_.empty()) return program + " printed no device path";
  return {};
}

void SimProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  device_.clear();
}

}  // namespace bench
