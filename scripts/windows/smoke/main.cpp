// A line edit, a button and a QCustomPlot graph at fixed places, so that a
// script can click and type into them under wine. A click on the button puts
// the typed text into the plot's title and writes
// "clicked: TEXT; points N" to the file named by the first argument; Escape
// ends the program.
// Usage: tolvane-qt-smoke RESULT-FILE
#include <qcustomplot.h>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <cmath>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString resultPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

  QWidget window;
  window.setWindowTitle("Tolvane Qt smoke");
  window.setFixedSize(480, 320);
  auto* edit = new QLineEdit("type here", &window);
  edit->setGeometry(10, 15, 200, 30);
  auto* button = new QPushButton("Draw", &window);
  button->setGeometry(230, 15, 120, 30);

  auto* plot = new QCustomPlot(&window);
  plot->setGeometry(10, 60, 460, 250);
  QVector<double> x(200), y(200);
  for (int i = 0; i < 200; ++i) {
    x[i] = i / 20.0;
    y[i] = 2000 + 1500 * std::sin(x[i]);
  }
  QCPGraph* graph = plot->addGraph();
  graph->setData(x, y);
  graph->setPen(QPen(QColor(31, 119, 180), 1.5));
  plot->xAxis->setLabel("time");
  plot->yAxis->setLabel("register value");
  plot->rescaleAxes();
  auto* title = new QCPTextElement(plot, "not clicked yet");
  plot->plotLayout()->insertRow(0);
  plot->plotLayout()->addElement(0, 0, title);

  QObject::connect(button, &QPushButton::clicked, [&] {
    title->setText(edit->text());
    plot->replot();
    QFile out(resultPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    out.write(QStringLiteral("clicked: %1; points %2")
                  .arg(edit->text())
                  .arg(graph->dataCount())
                  .toUtf8());
  });
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), &window), &QShortcut::activated,
                   &window, &QWidget::close);
  window.show();
  return app.exec();
}
