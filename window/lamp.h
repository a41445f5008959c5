// The status lamp Shape1: a circle with solid fill, as wide as its box is
// narrow and centred in it, drawn on a transparent background.
#pragma once

#include <QColor>
#include <QWidget>

namespace window {

class Lamp : public QWidget {
 public:
  explicit Lamp(QWidget* parent = nullptr);

  void SetFillColor(int red, int green, int blue);
  QColor FillColor() const { return fill_; }
  // The circle's bounds inside the box.
  QRectF CircleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_{0, 0, 0};  // black until the first command or poll colours it
};

}  // namespace window
