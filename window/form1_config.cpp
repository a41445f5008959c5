// ADDR SET, BPS SET and RTU SCAN: the frames, the pause and the scan are
// config's; the handlers only take their arguments from the controls and
// show the outcome.
//
// A serial failure is reported with the serial layer's text. If the port is
// still open the command simply stops there and the window stays in setting
// mode, so the operator can try again or close the port. If the port ended
// up closed (the reopen after ADDR SET or BPS SET failed), the window shows
// what CLOSE COM leaves behind, so that it never claims an open port.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "window/form1.h"
#include "window/text_number.h"

namespace window {
// The reopen after ADDR SET or BPS SET failed: show what CLOSE COM leaves.
void Form1::ShowClosedAfterFailure() {
  CloseModbus();  // the port is closed already; this stops the timer
  ShowLinkState(false);
}

void Form1::Command2_Click() {
  if (!PortOpen() || ScanMode != 0) return;
  // Converted before the lamp turns grey, so that a bad box changes nothing.
  const std::optional<uint8_t> address = BusAddress();
  if (!address) {
    ReportBadAddress("ADDR SET");
    return;
  }
  ShowOutcome(false);
  if (const serial::Error e = config::SetModuleAddress(Module1, Link, *address, *pause_)) {
    Report("ADDR SET", QString::fromStdString(e.Text()));
    if (!PortOpen()) ShowClosedAfterFailure();
    return;
  }
  ReturnToReadingMode();
  ShowOutcome(true);  // the module's reply is not looked at
}

void Form1::Command3_Click() {
  if (!PortOpen() || ScanMode != 0) return;
  // A text that is not one of the list's rates is no selection, position -1,
  // and sends code 0; the list's text still sets the port.
  const auto code = static_cast<uint8_t>(ListPosition(Combo2) + 1);
  const std::string baudText = Combo2->currentText().toStdString();
  if (const serial::Error e = config::SetModuleBaud(Module1, Link, code, baudText, *pause_)) {
    Report("BPS SET", QString::fromStdString(e.Text()));
    if (!PortOpen()) ShowClosedAfterFailure();
    return;
  }
  ReturnToReadingMode();
}

// The button is enabled only in setting mode with the port open; the port
// test only keeps a direct call from sending into a closed port.
void Form1::Command5_Click() {
  if (!PortOpen()) return;
  const auto selectRate = [this](int position) {
    Combo2->setCurrentIndex(position);
    return Combo2->currentText().toStdString();
  };
  const config::ScanResult found = config::ScanForModule(Module1, Link, selectRate, *pause_);
  if (found.error) {
    Report("RTU SCAN", QString::fromStdString(found.error.Text()));
    if (!PortOpen()) ShowClosedAfterFailure();
    return;
  }
  if (!found.position) return;  // no module: setting mode at the last rate tried
  ADC[8]->setText(QString::fromStdString(NumberToText(found.address)));
  ReturnToReadingMode();
}

}  // namespace window
