/*
 * Paints a filled circle in the middle of its widget and carries the matching text as tooltip and
 * accessible description; colour and text are set separately, so a caller changes both.
 */
#include "window/lamp.h"

#include <QPainter>
#include <algorithm>

#include "window/live_tooltip.h"

namespace window {

Lamp::Lamp(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(tr("STATUS lamp"));
}

void Lamp::SetStatusText(const QString& text) {
  SetLiveToolTip(this, text);
  setAccessibleDescription(text);
}

void Lamp::SetFillColor(int red, int green, int blue) {
  const QColor color(red, green, blue);
  if (color == fill_) return;
  fill_ = color;
  update();
}

QRectF Lamp::CircleRect() const {
  // The shorter side is the diameter: a box 30 by 20 gives a circle of 20 starting at x 5, y 0.
  const qreal d = std::min(width(), height());
  return QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.0));
  p.setBrush(fill_);
  // Half a pixel in, so the one-pixel border stays inside the box.
  p.drawEllipse(CircleRect().adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace window
