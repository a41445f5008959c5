// The trend's plot: the mouse and keys move the time shown. Dragging pans,
// the wheel zooms around the cursor, the cursor reads out values;
// Left/Right pan, +/- zoom, Home follows the newest poll. The plot's own
// interactions stay off: the window decides what is shown.
#pragma once

#include <qcustomplot.h>

#include <QPoint>
#include <QPointF>
#include <functional>
#include <optional>

namespace window {

class TrendView : public QCustomPlot {
 public:
  explicit TrendView(QWidget* parent);

  std::function<void(double fraction)> onPan;            // of the span; < 0 earlier
  std::function<void(double factor, double x)> onZoom;   // x: the time under the cursor, in ms
  std::function<void(const QPointF& viewPos)> onCursor;  // the mouse moved here
  std::function<void()> onLive;

  // The time at a horizontal position of the widget, in ms since the epoch.
  double TimeAt(double x) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::optional<QPoint> dragFrom_;
};

}  // namespace window
