/*
 * Answers what stands behind each entry of the port list by writing tooltips from two listers
 * handed in at construction. Opening the list runs the refresh first, so the tooltips are current
 * before the popup appears. One lister gives the numbered ports for the items; the other gives the
 * devices found, and those without a number are added to the list's own tooltip. Without the first
 * lister nothing is refreshed, without the second just the items are.
 */
#include "window/form1_port_list.h"

#include <algorithm>
#include <utility>

#include "serial/port_names.h"
#include "window/translated.h"
#include "window/window_words.h"

namespace window {

namespace {

// In the system's words for its ports, with its own example.
QString ListTip() {
  const serial::PortWords& words = serial::SystemPortWords();
  return PortList::tr(
             "COM1..COM6, or type %1, tcp://HOST:PORT or rfc2217://HOST:PORT\n(a typed port "
             "takes the timing of COM1); line options may follow after ?, e.g. %2")
      .arg(Translated(serial::PortPhrase(words.typedDevices)), words.optionsExample);
}

}  // namespace

QString PortToolTip(const serial::ComPort& port) {
  if (port.device.empty()) return PortList::tr("no port");
  QString tip = QString::fromStdString(port.device);
  if (!port.label.empty())
    tip = PortList::tr("%1: %2").arg(tip, Translated(serial::LabelWords(port)));
  const text::Words latency = serial::LatencyWords(
      port.latencyTimerMs, text::Words("window words", SystemWindowWords().latencyFix));
  if (!latency.empty()) tip += "\n" + Translated(latency);
  return tip;
}

PortList::PortList(ComPortLister lister, FoundPortLister found, QWidget* parent)
    : QComboBox(parent), lister_(std::move(lister)), found_(std::move(found)) {
  setToolTip(ListTip());
}

void PortList::showPopup() {
  RefreshToolTips();
  QComboBox::showPopup();
}

void PortList::RefreshToolTips() {
  if (!lister_) return;
  const std::vector<serial::ComPort> ports = lister_();
  for (int i = 0; i < count(); ++i) {
    QString tip = tr("no port");
    // Port numbers start at 1 and rows at 0, so row 2 takes the port numbered 3.
    for (const serial::ComPort& p : ports)
      if (p.number == i + 1) tip = PortToolTip(p);
    setItemData(i, tip, Qt::ToolTipRole);
  }
  if (!found_) return;
  QString tip = ListTip();
  for (const serial::FoundPort& f : found_()) {
    // A numbered port may name its device by either path; the empty check keeps a missing by-id
    // name from matching an empty device.
    const bool mapped = std::any_of(ports.begin(), ports.end(), [&](const serial::ComPort& p) {
      return p.device == f.device || (!f.byId.empty() && p.device == f.byId);
    });
    if (mapped) continue;
    tip +=
        "\n" + (f.console ? tr("%1: %2 — no COMn; typed, it opens after a question") : tr("%1: %2"))
                   .arg(QString::fromStdString(f.device), Translated(serial::LabelWords(f)));
  }
  setToolTip(tip);
}

}  // namespace window
