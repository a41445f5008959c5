/*
 * Rebuilds a window's title from its name and notes, which are kept as dynamic properties on the
 * window and so live as long as it does.
 */
#include "window/title_note.h"

#include <QVariant>
#include <QWidget>

namespace window {
namespace {

constexpr const char* kName = "tolvaneTitleName";

QByteArray NoteProperty(const char* which) {
  return QByteArray("tolvaneTitleNote.") + which;
}

}  // namespace

void SetTitleNote(QWidget& window, const char* which, const QString& note) {
  // Only the first call reads the title; a later reading would take old notes into the name.
  if (!window.property(kName).isValid()) window.setProperty(kName, window.windowTitle());
  window.setProperty(NoteProperty(which), note);
  QString title = window.property(kName).toString();
  for (const char* key : {kLinkNote, kLogNote}) {
    const QString text = window.property(NoteProperty(key)).toString();
    if (!text.isEmpty()) title += " — " + text;
  }
  window.setWindowTitle(title);
}

}  // namespace window
