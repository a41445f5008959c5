#include "window/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace window {
namespace {

// Where qt_add_translations puts the compiled translation in the program.
constexpr const char* kEmbedded = ":/i18n";

}  // namespace

QString InstallTranslation(QCoreApplication& app, const QString& language) {
  if (language == "en") return "en";
  // QLocale reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG in the system's order.
  const QLocale locale = language.isEmpty() ? QLocale::system() : QLocale(language);
  auto* ours = new QTranslator(&app);
  if (!ours->load(locale, "tolvane", "_", kEmbedded)) {
    delete ours;
    return "en";
  }
  app.installTranslator(ours);
  // "OK", "Cancel" and the file dialog in the same language, where Qt's own
  // translations are installed (qt6-translations-l10n); without them those stay English.
  auto* qt = new QTranslator(&app);
  if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(qt);
  else
    delete qt;
  return ours->language();
}

}  // namespace window
