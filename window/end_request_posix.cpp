#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "window/end_request.h"

namespace window {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  const ssize_t written = write(signalPipe[1], &byte, 1);
  static_cast<void>(written);  // a full pipe already holds a byte to wake on
  errno = saved;
}

bool CatchEndingSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

bool EndOnRequest(QObject* context, std::function<void()> end, std::string& why) {
  if (!CatchEndingSignals()) {
    why = std::strerror(errno);
    return false;
  }
  // Owned by `context`: it lives as long as the window it ends.
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [end = std::move(end)] {
    char byte = 0;
    while (read(signalPipe[0], &byte, 1) == 1) {
    }
    end();
  });
  return true;
}

}  // namespace window
