// The port list Combo1: the items stay "COM1".."COM6" (their positions give
// the timing factors), and each item's tooltip names what stands behind it
// on this machine now, read again every time the list opens, so that an
// adapter plugged in after start shows up.
#pragma once

#include <QComboBox>
#include <QString>
#include <vector>

#include "serial/discovery.h"
#include "window/form1.h"

namespace window {

// "/dev/ttyUSB0: FTDI FT232R USB UART, serial A50285BI (0403:6001)", or "no port",
// and on a line of its own an adapter's latency timer, with the fix when slow.
QString PortToolTip(const serial::ComPort& port);

class PortList : public QComboBox {
  Q_OBJECT

 public:
  PortList(ComPortLister lister, FoundPortLister found, QWidget* parent);
  void showPopup() override;
  // Reads the mapping again and puts it into the items' tooltips, and the
  // ports found that no COMn stands for (the system console) into the
  // list's own.
  void RefreshToolTips();

 private:
  ComPortLister lister_;
  FoundPortLister found_;
};

}  // namespace window
