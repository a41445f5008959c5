// tolvane: the operator window on the machine's serial ports and on device
// servers. COMn is what TOLVANE_COM<n> names, otherwise the n-th port found
// on the machine.
//
// SIGINT and SIGTERM end the tool as closing the window does: the wait in
// progress ends at once and the port is closed. The handler only writes a
// byte into a pipe (all a signal handler may safely do); the event loop reads
// it and shuts the window down.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "serial/discovery.h"
#include "serial/line_backend.h"
#include "serial/standard_descriptors.h"
#include "window/form1.h"
#include "window/line_tools.h"
#include "window/usage.h"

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

int main(int argc, char** argv) {
  // Before anything is opened: the port must never become standard output
  // or error, where Qt's warnings go.
  if (!serial::KeepStandardDescriptors()) {
    std::fprintf(stderr, "tolvane: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(errno));
    return 1;
  }
  if (window::AsksForHelp(argc, argv)) {  // before QApplication, which needs a display
    std::fputs(window::UsageText(), stdout);
    return 0;
  }
  QApplication app(argc, argv);
  // The launcher's entry and icon: Wayland compositors match the window to
  // the desktop file by this name, X11 ones by the class "tolvane".
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvane.Tolvane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tolvane")));

  window::Form1Parts parts;
  parts.backend = serial::MakeLineBackend();  // devices, tcp:// and rfc2217://
  parts.resolve = serial::DiscoveringPortResolver();
  parts.stableName = serial::DiscoveringStableName();
  parts.report = window::WarningBox;
  parts.note = window::WarningNote;
  window::Form1 form(std::move(parts));
  // The line monitor (F2), the trend (F3) and the CSV log (F4), owned by the form.
  form.AddObserver(window::InstallLineTools(form));

  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (CatchEndingSignals()) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &form, [&form] {
      char byte = 0;
      while (read(signalPipe[0], &byte, 1) == 1) {
      }
      form.ShutDown();
      QApplication::quit();  // leaves a message box's loop too
    });
  } else {
    std::fprintf(stderr, "tolvane: cannot catch SIGINT and SIGTERM: %s\n", std::strerror(errno));
  }

  form.show();
  return QApplication::exec();
}
