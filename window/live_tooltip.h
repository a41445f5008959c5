// A tooltip that follows the news: set while it is up over its widget, it
// shows the new text at once, not the old one until the mouse moves. For
// the lamp and the value boxes, whose tooltips change with every poll.
#pragma once

#include <QString>

class QWidget;

namespace window {

void SetLiveToolTip(QWidget* widget, const QString& text);

}  // namespace window
