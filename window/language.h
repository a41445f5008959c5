// The window's language: the zh_CN translation embedded in the program (and
// Qt's own, for the buttons of its dialogs, where the system has it), chosen
// by --lang or else by the system's locale.
#pragma once

#include <QString>

class QCoreApplication;

namespace window {

// `language` is "en", "zh_CN" or empty (the locale decides). Returns the
// language the window speaks now: "en" when nothing was loaded.
QString InstallTranslation(QCoreApplication& app, const QString& language);

}  // namespace window
