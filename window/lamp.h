// The status lamp Shape1: a circle with solid fill, as wide as its box is
// narrow and centred in it, drawn on a transparent background.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace window {

class Lamp : public QWidget {
  Q_OBJECT

 public:
  explicit Lamp(QWidget* parent = nullptr);

  void SetFillColor(int red, int green, int blue);
  // What the colour stands for: the tooltip and the accessible description.
  void SetStatusText(const QString& text);
  QColor FillColor() const { return fill_; }
  // The circle's bounds inside the box.
  QRectF CircleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_{0, 0, 0};  // black until the first command or poll colours it
};

}  // namespace window
