// "Port options…" from the window's context menu: the options of the line
// (RS-485 direction by the driver, local echo, low latency) that OPEN COM
// applies. They take effect at the next OPEN COM, which the dialog says,
// and what the driver runs now is shown beside them.
#pragma once

#include <QDialog>
#include <QString>

#include "serial/port_control.h"
#include "serial/port_options.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace window {

class PortOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // `running`: what the driver reported at the open of `portName`, which is
  // open; nullptr when the port is closed.
  PortOptionsDialog(const serial::PortOptions& options, const serial::LineFacts* running,
                    const QString& portName, QWidget* parent);

  // The line options as the boxes say (the line settings left at defaults).
  serial::PortOptions Options() const;

  QCheckBox* rs485Box = nullptr;
  QRadioButton* rtsOnSendButton = nullptr;
  QRadioButton* rtsAfterSendButton = nullptr;
  QSpinBox* delayBeforeBox = nullptr;
  QSpinBox* delayAfterBox = nullptr;
  QCheckBox* rxDuringTxBox = nullptr;
  QCheckBox* echoBox = nullptr;
  QCheckBox* lowLatencyBox = nullptr;
  QLabel* asText = nullptr;    // the same options as typed after a port's '?'
  QLabel* whenNote = nullptr;  // when they apply
  QLabel* runningNote = nullptr;

 private:
  void Show(const serial::PortOptions& options);
  void Follow();
};

// What the port runs, for people: "RS-485 (...); local echo on; low
// latency on", or "RS-485 off".
QString RunningText(const serial::LineFacts& facts);

}  // namespace window
