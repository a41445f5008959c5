// Renders the real Form1 into a PNG for the README: OPEN COM against the
// fake module, one poll of each side, then QWidget::grab().
// Usage: QT_QPA_PLATFORM=offscreen window-screenshot docs/window.png
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "fake_module.h"
#include "tests/support/fake_backend.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  auto line = std::make_shared<serial::FakeLine>();
  window_test::FakeModule module;
  module.holding = {1200, 2500, 0, 4095, 0, 0, 0, 0};
  module.input = {812, 1633, 2047, 3998, 0, 0, 0, 0};
  module.Attach(*line);

  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::FakeBackend>(line);
  parts.resolve = [](int port) { return "/dev/ttyS" + std::to_string(port - 1); };
  parts.report = [](QWidget*, const QString& title, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  };
  window::Form1 form(std::move(parts));
  form.Command1->click();
  form.TimScan_Timer();
  form.TimScan_Timer();
  form.show();
  if (!form.grab().toImage().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
