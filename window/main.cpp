// tolvane: the operator window on the machine's serial ports and on device
// servers. COMn is what TOLVANE_COM<n> names, otherwise the n-th port found
// on the machine.
//
// SIGINT and SIGTERM (end_request.h) end the tool as closing the window
// does: the wait in progress ends at once and the port is closed.
//
// A window system that cannot be reached (no display, an X server that
// refuses the connection) ends the tool with its reason and exit code 1:
// Qt itself would abort, which reads as a crash and leaves a core dump.
#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "profile/profile.h"
#include "serial/discovery.h"
#include "serial/line_backend.h"
#include "serial/standard_descriptors.h"
#include "window/end_request.h"
#include "window/form1.h"
#include "window/form1_fonts.h"
#include "window/language.h"
#include "window/line_tools.h"
#include "window/usage.h"

namespace {

// Qt's file dialog keeps its history, its last folder and its layout in
// QtProject.conf under the user's configuration folder, by itself, with no
// way to turn that off. The tool keeps nothing between runs (a profile only
// when the operator saves one), so Qt's user settings are given a place where
// nothing can be written or read.
void KeepNoSettings() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

QtMessageHandler qtMessages = nullptr;

// Qt's fatal message while QApplication starts is its platform plugin
// failing; its warnings before it (shown as Qt shows them) say why.
void EndWhenTheWindowSystemFails(QtMsgType type, const QMessageLogContext& context,
                                 const QString& text) {
  if (type != QtFatalMsg) return qtMessages(type, context, text);
  const char* display = std::getenv("DISPLAY");
  std::fprintf(stderr,
               "tolvane: cannot open the window: Qt could not start its platform plugin "
               "(DISPLAY=%s); the lines above say why\n",
               display != nullptr ? display : "");
  std::fflush(stderr);
  std::_Exit(1);  // QApplication is half built: no destructors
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
  // Refused before QApplication, so that a typing error opens no window.
  const window::LanguageChoice language = window::LanguageFromArguments(argc, argv);
  if (!language.error.empty()) {
    std::fprintf(stderr, "tolvane: %s\n", language.error.c_str());
    return 2;
  }
  // A profile that is refused is said before any window opens: nothing is opened.
  const window::ProfileArgument chosen = window::FindProfileArgument(argc, argv);
  if (!chosen.error.empty()) {
    std::fprintf(stderr, "tolvane: %s (tolvane --help lists the options)\n", chosen.error.c_str());
    return 2;
  }
  std::optional<profile::Profile> startProfile;
  if (chosen.path) {
    profile::Loaded loaded = profile::LoadProfile(*chosen.path);
    if (!loaded.profile) {
      std::fprintf(stderr, "tolvane: --profile: %s\n", loaded.error.c_str());
      return 2;
    }
    startProfile = std::move(loaded.profile);
  }
  KeepNoSettings();
  qtMessages = qInstallMessageHandler(EndWhenTheWindowSystemFails);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtMessages);  // later fatal messages abort as Qt means them to
  if (window::InstallTranslation(app, QString::fromStdString(language.language)) == "zh_CN")
    window::PreferChineseFaces();
  // The launcher's entry and icon: Wayland compositors match the window to
  // the desktop file by this name, X11 ones by the class "tolvane".
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvane.Tolvane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tolvane")));

  window::Form1Parts parts;
  parts.backend = serial::MakeLineBackend();  // devices, tcp:// and rfc2217://
  serial::DiscoveringLookups ports = serial::DiscoveringPortLookups();
  parts.resolve = std::move(ports.resolve);
  parts.stableName = std::move(ports.stableName);
  parts.report = window::WarningBox;
  parts.note = window::WarningNote;
  window::Form1 form(std::move(parts));
  // The line monitor (F2), the trend (F3) and the CSV log (F4), owned by the form.
  window::LineTools* tools = window::InstallLineTools(form);
  form.AddObserver(tools);
  form.OnMapsChanged([tools](const text::ChannelMaps& maps) { tools->SetMaps(maps); });
  if (startProfile) form.ApplyProfile(*startProfile);

  std::string why;
  const bool watched = window::EndOnRequest(
      &form,
      [&form] {
        form.ShutDown();
        QApplication::quit();  // leaves a message box's loop too
      },
      why);
  if (!watched) std::fprintf(stderr, "tolvane: cannot catch SIGINT and SIGTERM: %s\n", why.c_str());

  form.show();
  return QApplication::exec();
}
