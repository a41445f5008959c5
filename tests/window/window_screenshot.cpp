// Renders the real Form1 into a PNG for the README: OPEN COM against the
// simulated module on the in-memory line, one poll of each side, then QWidget::grab().
// Usage: QT_QPA_PLATFORM=offscreen window-screenshot docs/window.png
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "form1_stand_ins.h"
#include "session/executor.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_line_module.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  auto line = std::make_shared<serial::FakeLine>();
  test_support::FakeLineModule module;
  module.Serve(window_test::ModuleAt(1, {1200, 2500, 0, 4095}, {812, 1633, 2047, 3998}));
  module.Attach(*line);

  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::FakeBackend>(line);
  parts.resolve = [](int port) { return "/dev/ttyS" + std::to_string(port - 1); };
  parts.report = [](QWidget*, const QString& title, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
  };
  parts.executor = std::make_unique<session::InlineExecutor>();
  parts.comPorts = window_test::FakeComPorts;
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
