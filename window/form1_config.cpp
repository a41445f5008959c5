// ADDR SET, BPS SET and RTU SCAN: the frames, the pause and the scan are the
// session's; the handlers only take their arguments from the controls and
// show the outcome.
//
// A failure is reported naming the command and the serial layer's reason. If
// the port is still open the command simply stops there and the window stays
// in setting mode, so the operator can try again or close the port. If the
// port ended up closed (the reopen after ADDR SET or BPS SET failed), the
// window shows what CLOSE COM leaves behind, so that it never claims an open
// port.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <vector>

#include "text/number.h"
#include "text/quote.h"
#include "window/form1.h"
#include "window/translated.h"

namespace window {
namespace {

QString RateList() {
  QStringList rates;
  for (const char* rate : session::kRateTexts) rates << rate;
  return rates.join(", ");
}

// The rates a scan tried: all six but those the port could not run.
QString TriedRateList(const std::vector<session::SkippedRate>& skipped) {
  QStringList rates;
  for (int p = 0; p < static_cast<int>(session::kRateTexts.size()); ++p) {
    const bool left = std::any_of(skipped.begin(), skipped.end(),
                                  [p](const session::SkippedRate& k) { return k.position == p; });
    if (!left) rates << session::kRateTexts[static_cast<size_t>(p)];
  }
  return rates.join(", ");
}

// " The scan left out 28800, 14400, which the port cannot run (...)."
QString SkippedNote(const std::vector<session::SkippedRate>& skipped) {
  if (skipped.empty()) return {};
  return " " + Form1::tr("The scan left out %1, which the port cannot run (%2).")
                   .arg(QString::fromStdString(session::SkippedRatesText(skipped)),
                        Translated(session::OutcomeWords(skipped.front().why)));
}

}  // namespace

// The reopen after ADDR SET or BPS SET failed and the driver closed the
// link: show what CLOSE COM leaves. A port that went away instead is being
// opened again, and the window stays as it is.
void Form1::ShowClosedAfterFailure() {
  if (driver_->State() != session::LinkState::Closed) return;
  TimScan.stop();
  ShowLinkState(false);
}

void Form1::Command2_Click() {
  if (!PortOpen() || ScanMode != 0 || Busy()) return;
  // Read before the lamp turns grey, so that a bad box changes nothing.
  const std::optional<uint8_t> address = TakeAddress("ADDR SET");
  if (!address) return;
  ShowOutcome(false);
  BeginCommand();
  driver_->SetAddress(
      *address, [this](const session::ConfigResult& r) { ShowAddrSet(r); },
      [this](const session::ConfigResult& r) { AddrSetOvertaken(r); });
}

void Form1::ShowAddrSet(const session::ConfigResult& r) {
  EndCommand();
  if (!r.outcome.ok()) {
    ShowClosedAfterFailure();
    ReportCommandFailed("ADDR SET", r.outcome);
    return;
  }
  ReturnToReadingMode();
  // The module's reply is not looked at: red says the frame went out. The
  // address is the one sent, not what the box holds now: it takes typing
  // while the command runs.
  ShowStatus(true, tr("ADDR SET: address %1 sent; the module does not confirm it")
                       .arg(r.addressSent.value_or(0)));
}

// Only the module's six rates: any other text would send a code the module
// does not know and split module and port.
void Form1::Command3_Click() {
  if (!PortOpen() || ScanMode != 0 || Busy()) return;
  const int position = ListPosition(Combo2);
  if (position < 0) {
    Report(
        "BPS SET",
        tr("BPS SELECT: %1 is not one of the module's rates (%2); nothing was sent.")
            .arg(QString::fromStdString(text::QuoteShortened(Combo2->currentText().toStdString())),
                 RateList()));
    return;
  }
  BeginCommand();
  driver_->SetBaud(
      position, [this](const session::ConfigResult& r) { ShowBpsSet(r); },
      [this, rate = Combo2->itemText(position)](const session::ConfigResult& r) {
        BpsSetOvertaken(r, rate);
      });
}

void Form1::ShowBpsSet(const session::ConfigResult& r) {
  EndCommand();
  if (!r.outcome.ok()) {
    ShowClosedAfterFailure();
    ReportCommandFailed("BPS SET", r.outcome);
    return;
  }
  Combo2->setCurrentIndex(ListPosition(Combo2));  // a typed rate shows as its entry
  lineRate_ = Combo2->currentText();
  ReturnToReadingMode();
}

// CLOSE COM does not wait for ADDR SET or BPS SET to end (the pause, the
// reopen), but once the frame went out the module may have taken it, and
// the operator must know where to look for it next.
void Form1::AddrSetOvertaken(const session::ConfigResult& r) {
  if (!r.addressSent || session::SentFrame(r.frames) == nullptr) return;
  Report("ADDR SET",
         tr("CLOSE COM ended ADDR SET after its frame went out: the module may have taken "
            "address %1.")
             .arg(*r.addressSent));
}

void Form1::BpsSetOvertaken(const session::ConfigResult& r, const QString& rate) {
  if (session::SentFrame(r.frames) == nullptr) return;
  Report("BPS SET", tr("CLOSE COM ended BPS SET after its frame went out: the module may now "
                       "run at %1 baud.")
                        .arg(rate));
}

// The button is enabled only in setting mode with the port open; the port
// test only keeps a direct call from sending into a closed port.
void Form1::Command5_Click() {
  if (!PortOpen() || Busy()) return;
  rateBeforeScan_ = lineRate_;
  BeginCommand();
  driver_->Scan([this](int position) { ShowTrying(position); },
                [this](const session::ScanResult& r) { ShowScan(r); });
}

// The list shows the rate the scan is trying.
void Form1::ShowTrying(int position) {
  Combo2->setCurrentIndex(position);
}

void Form1::PutBackRateAfterScan() {
  if (!rateBeforeScan_) return;
  const int entry =
      Combo2->findText(*rateBeforeScan_, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (entry >= 0)
    Combo2->setCurrentIndex(entry);
  else
    Combo2->setEditText(*rateBeforeScan_);  // a rate the operator typed
  rateBeforeScan_.reset();
}

void Form1::ShowScan(const session::ScanResult& r) {
  EndCommand();
  if (!r.outcome.ok() && r.outcome.kind != session::OutcomeKind::NoReply) {
    // Refused or failed: the port runs at the rate from before, or is
    // closed, or is lost and opened again at that rate.
    PutBackRateAfterScan();
    ShowClosedAfterFailure();
    ReportCommandFailed("RTU SCAN", r.outcome);
    return;
  }
  rateBeforeScan_.reset();
  ShowTrying(r.reached);
  lineRate_ = session::kRateTexts[static_cast<size_t>(r.reached)];
  if (!r.found) {  // setting mode at the last rate tried
    QString seen;
    if (r.badAnswer)
      seen = " " + tr("At %1 bytes came that are no answer: %2.")
                       .arg(session::kRateTexts[static_cast<size_t>(r.badAnswer->position)],
                            Translated(session::OutcomeWords(r.badAnswer->outcome)));
    if (r.skipped.empty()) {
      Report("RTU SCAN", tr("No module answered on %1 at any of the six rates (%2).%3 The port "
                            "stays at %4.")
                             .arg(PortDescription(), RateList(), seen, Combo2->currentText()));
    } else {
      Report("RTU SCAN", tr("No module answered on %1 at any of the rates tried (%2).%3%4 The "
                            "port stays at %5.")
                             .arg(PortDescription(), TriedRateList(r.skipped),
                                  SkippedNote(r.skipped), seen, Combo2->currentText()));
    }
    return;
  }
  ADC[8]->setText(QString::fromStdString(text::NumberToText(r.address)));
  ReturnToReadingMode();
}

}  // namespace window
