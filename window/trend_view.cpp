// The plot's time axis counts seconds since the epoch (what
// QCPAxisTickerDateTime reads); the window speaks milliseconds.
#include "window/trend_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace window {

// Strong focus lets a click or Tab give the plot the keyboard; a plain widget takes no focus, so
// the keys would never arrive.
TrendView::TrendView(QWidget* parent) : QCustomPlot(parent) {
  // Without tracking, moves arrive only while a button is held, and the readout would stand still
  // between drags.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

double TrendView::TimeAt(double x) const {
  return xAxis->pixelToCoord(x) * 1000.0;
}

void TrendView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFrom_ = event->position().toPoint();
  event->accept();
}

void TrendView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (dragFrom_ && onPan) {
    const double width = axisRect()->width();
    // Dragging 100 px to the right on a 400 px plot gives -0.25: a quarter span earlier, so the
    // curve moves with the mouse.
    if (width > 0) onPan(-static_cast<double>(at.x() - dragFrom_->x()) / width);
    // Each move pans only by the step since the last one; keeping the first point would add the
    // whole distance again every time.
    dragFrom_ = at;
  }
  if (onCursor) onCursor(event->position());
  event->accept();
}

void TrendView::mouseReleaseEvent(QMouseEvent* event) {
  dragFrom_.reset();
  event->accept();
}

void TrendView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  // Only the sign of the turn counts. The factors are reciprocal (0.8 * 1.25 = 1), so a step in
  // and a step out cancel.
  if (steps != 0 && onZoom) onZoom(steps > 0 ? 0.8 : 1.25, TimeAt(event->position().x()));
  event->accept();
}

void TrendView::keyPressEvent(QKeyEvent* event) {
  const double centre = xAxis->range().center() * 1000.0;
  switch (event->key()) {
    case Qt::Key_Left:
      if (onPan) onPan(-0.1);
      break;
    case Qt::Key_Right:
      if (onPan) onPan(0.1);
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (onZoom) onZoom(0.8, centre);
      break;
    case Qt::Key_Minus:
      if (onZoom) onZoom(1.25, centre);
      break;
    case Qt::Key_Home:
      if (onLive) onLive();
      break;
    default:
      // Other keys go to the base class, and the return leaves accepting them to it.
      QCustomPlot::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace window
