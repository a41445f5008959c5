#include "window/form1_port_list.h"

#include <utility>

namespace window {

QString PortToolTip(const serial::ComPort& port) {
  if (port.device.empty()) return "no port";
  QString tip = QString::fromStdString(port.device);
  if (!port.label.empty()) tip += ": " + QString::fromStdString(port.label);
  return tip;
}

PortList::PortList(ComPortLister lister, QWidget* parent)
    : QComboBox(parent), lister_(std::move(lister)) {
  setToolTip(
      "COM1..COM6, or type a device path, a /dev/serial/by-id/ name, tcp://HOST:PORT or "
      "rfc2217://HOST:PORT (a typed port takes the timing of COM1)");
}

void PortList::showPopup() {
  RefreshToolTips();
  QComboBox::showPopup();
}

void PortList::RefreshToolTips() {
  if (!lister_) return;
  const std::vector<serial::ComPort> ports = lister_();
  for (int i = 0; i < count(); ++i) {
    QString tip = "no port";
    for (const serial::ComPort& p : ports)
      if (p.number == i + 1) tip = PortToolTip(p);
    setItemData(i, tip, Qt::ToolTipRole);
  }
}

}  // namespace window
