/*
 * Replaces a widget's tooltip text, and redraws or hides the tip on screen only while the mouse is
 * over that widget.
 */
#include "window/live_tooltip.h"

#include <QCursor>
#include <QToolTip>
#include <QWidget>

namespace window {

void SetLiveToolTip(QWidget* widget, const QString& text) {
  if (widget->toolTip() == text) return;
  widget->setToolTip(text);
  if (!QToolTip::isVisible() || !widget->underMouse()) return;
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(QCursor::pos(), text, widget);
}

}  // namespace window
