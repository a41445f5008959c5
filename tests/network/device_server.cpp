#include "device_server.h"

#include "tests/support/hang_guard.h"
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace test_network {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kListening = "0A";

// ser2net and socat listen within some 20 ms; a server still not listening
// after a hundred times that (its port taken meanwhile, a broken install) is
// ended and named, so that a run whose servers cannot start ends soon.
constexpr std::chrono::seconds kListenBound{3};

// The states of the kernel's sockets on 127.0.0.1:port (a probe connection
// would use up socat's one listener).
std::vector<std::string> SocketStates(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::vector<std::string> states;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want) states.push_back(state);
  }
  return states;
}

bool Listens(uint16_t port) {
  const std::vector<std::string> states = SocketStates(port);
  return std::find(states.begin(), states.end(), kListening) != states.end();
}

// A connection the server has not let go of: ser2net takes one at a time and
// resets a new one while it still closes the last.
bool HoldsAConnection(uint16_t port) {
  const std::vector<std::string> states = SocketStates(port);
  return std::any_of(states.begin(), states.end(),
                     [](const std::string& s) { return s != kListening; });
}

std::string Ended(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "ended";
}

bool WaitExit(pid_t pid, std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Live processes in process group `group` other than its leader. A zombie
// holds no descriptor any more, so it does not count.
// /proc/PID/stat, or empty once the process is gone (a read of a vanishing
// process fails with ESRCH, which a stream iterator would throw).
std::string ProcStat(const char* pid) {
  const int fd = open(("/proc/" + std::string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

int LiveFollowers(pid_t group) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0 || pid == group) continue;
    const std::string stat = ProcStat(entry->d_name);
    const size_t nameEnd = stat.rfind(')');  // the name may hold blanks and brackets
    if (nameEnd == std::string::npos) continue;
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z') ++count;
  }
  closedir(proc);
  return count;
}

}  // namespace

DeviceServer::~DeviceServer() {
  Stop();
  if (dir_.empty()) return;
  for (const char* name : {"/ser2net.yaml", "/server.log"}) unlink((dir_ + name).c_str());
  rmdir(dir_.c_str());
}

std::string FindProgram(const std::string& program) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string DeviceServer::Missing() const {
  const char* program = kind_ == Kind::Ser2netRfc2217 ? "ser2net" : "socat";
  if (FindProgram(program).empty())
    return std::string(program) + " is not installed (Debian package " + program + ")";
  return "";
}

std::string DeviceServer::Url() const {
  return (kind_ == Kind::Ser2netRfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") +
         std::to_string(port_);
}

std::string DeviceServer::WriteSer2netConfig() const {
  const std::string file = dir_ + "/ser2net.yaml";
  std::ofstream out(file);
  out << "%YAML 1.1\n---\nconnection: &kelm\n"
      << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
      << "  connector: serialdev," << device_ << ",9600n81,local\n"
      << "  options:\n    mdns: false\n";
  return file;
}

std::vector<std::string> DeviceServer::Command() const {
  if (kind_ == Kind::Ser2netRfc2217)
    return {FindProgram("ser2net"), "-n", "-d", "-c", WriteSer2netConfig()};
  // fork: a new connection after CLOSE COM / OPEN COM is served as well;
  // -t 0: the child of the last one lets go of the line at once, so that it
  // reads none of the next one's replies.
  return {FindProgram("socat"), "-t", "0",
          "tcp-listen:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
          "FILE:" + device_ + ",raw,echo=0,b19200,cstopb=1"};
}

std::string DeviceServer::Start(uint16_t port) {
  if (std::string why = Missing(); !why.empty()) return why;
  Stop();
  port_ = port != 0 ? port : test_support::FreeLoopbackPort();
  if (dir_.empty()) {
    char dir[] = "/tmp/tolvane-server-XXXXXX";
    if (!mkdtemp(dir)) return "no temporary folder";
    dir_ = dir;
  }
  const std::vector<std::string> command = Command();
  const std::string log = dir_ + "/server.log";
  const pid_t test = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    pid_ = -1;
    return std::string("fork failed: ") + std::strerror(errno);
  }
  if (pid_ == 0) {
    setpgid(0, 0);  // its own group, so that socat's forked children end with it
    // Ended with the test even when the test dies before it can stop it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test) _exit(127);  // the test died before the line above
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here: Stop() may signal the group before the child ran
  const auto deadline = Clock::now() + kListenBound;
  while (!Listens(port_)) {
    int status = 0;
    const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended || Clock::now() > deadline) {
      const std::string how = ended ? Ended(status) : "still not listening after its bound";
      if (ended) exited_ = true;
      Stop();  // a server that never listened is ended too, with what it started
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      return command[0] + " did not listen on port " + std::to_string(port_) + " (" + how +
             "): " + text.str();
    }
    std::this_thread::sleep_for(5ms);
  }
  return "";
}

bool DeviceServer::WaitUntilNoConnection(std::chrono::milliseconds bound) const {
  const auto deadline = Clock::now() + bound;
  while (pid_ > 0 && (LiveFollowers(pid_) > 0 || HoldsAConnection(port_))) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The whole group: socat's connection children may outlive their parent.
void DeviceServer::Stop() {
  if (pid_ <= 0) return;
  if (!exited_) {
    kill(-pid_, SIGTERM);
    if (!WaitExit(pid_, 500ms)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Only while the group lives: once it is gone its number may name another.
  if (LiveFollowers(pid_) > 0) kill(-pid_, SIGKILL);
  pid_ = -1;
  exited_ = false;
}

void DeviceServer::Kill() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace test_network
