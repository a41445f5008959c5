// The trend's chart view: the mouse and keys move the time shown. Dragging
// pans, the wheel zooms around the cursor, the cursor reads out values;
// Left/Right pan, +/- zoom, Home follows the newest poll.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QtCharts/QChartView>
#include <functional>
#include <optional>

namespace window {

class TrendView : public QChartView {
 public:
  TrendView(QChart* chart, QWidget* parent);

  std::function<void(double fraction)> onPan;            // of the span; < 0 earlier
  std::function<void(double factor, double x)> onZoom;   // x: the time under the cursor
  std::function<void(const QPointF& viewPos)> onCursor;  // the mouse moved here
  std::function<void()> onLive;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  double TimeAt(const QPointF& viewPos) const;
  std::optional<QPoint> dragFrom_;
};

}  // namespace window
