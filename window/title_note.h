// The operator window's title: its name, then the notes that parts of the
// window add without knowing of each other, "Tolvane — COM1 lost, opening
// it again… — logging to polls.csv".
#pragma once

#include <QString>

class QWidget;

namespace window {

// The notes, in the order they stand in the title.
inline constexpr const char* kLinkNote = "link";  // a lost port being opened again
inline constexpr const char* kLogNote = "log";    // the CSV log being written

// Sets (or, with an empty text, clears) one note and writes the title anew.
// The title the window had when the first note was set is its name.
void SetTitleNote(QWidget& window, const char* which, const QString& note);

}  // namespace window
