// The polling tick and AO SET: the two handlers that run register
// transactions, and how their outcomes are shown.
#include <QLineEdit>
#include <QStringList>
#include <algorithm>

#include "window/form1.h"
#include "window/text_number.h"

namespace window {
namespace {

const char* const kAoNames[4] = {"AO-1", "AO-2", "AO-3", "AO-4"};

QString SideName(session::Side side) {
  return side == session::Side::Input ? "AI-1..AI-4" : "AO-1..AO-4";
}

QString Said(const session::Outcome& outcome) {
  return QString::fromStdString(session::OutcomeText(outcome));
}

QString NothingSent(const std::string& refusal) {
  return QString::fromStdString(refusal) + "; nothing was sent.";
}

}  // namespace

// The side flips as the tick starts its poll, so a poll that CLOSE COM
// abandons still counts as the tick that passed the guard.
void Form1::TimScan_Timer() {
  if (inFlight_) {
    tickWaiting_ = true;  // the one tick that waits; later ones fold into it
    return;
  }
  if (!PortOpen() || ScanMode != -1) return;
  const session::Side side = ReadAiNext == -1 ? session::Side::Input : session::Side::Holding;
  ReadAiNext = static_cast<int16_t>(~ReadAiNext);
  const std::string text = ADC[8]->text().toStdString();
  const Reading<uint8_t> address = BusAddressFromText(text);
  if (!address) {
    // A failed poll that sends nothing; no dialog, since one would come up
    // every 250 ms. The lamp's tooltip says why it is grey.
    ++failedPolls_;
    ShowStale(side, true);  // as after any failed poll: the values are from before
    ShowStatus(false,
               NothingSent(RefusalMessage("RTU ADDR", text, address.refusal, kBusAddressRange)));
    return;
  }
  PollOneSide(side, *address.value);
}

void Form1::PollOneSide(session::Side side, uint8_t address) {
  Submit([side, address](session::Session& s) { return s.Poll(side, address); }, &Form1::ShowPoll);
}

void Form1::ShowPoll(const session::PollResult& r) {
  const bool ok = r.outcome.ok();
  if (ok) {
    ShowValues(r.side, r.values);
    ++goodPolls_;
    lostReported_ = false;
  } else {
    ++failedPolls_;
  }
  ShowStale(r.side, !ok);
  ShowStatus(ok, QString("%1: %2").arg(SideName(r.side), Said(r.outcome)));
  if (r.outcome.kind == session::OutcomeKind::PortError) ReportLostPortOnce(r.outcome);
}

void Form1::ShowValues(session::Side side, const std::array<int32_t, 4>& values) {
  const size_t first = side == session::Side::Input ? 0 : 4;
  for (size_t k = 0; k < 4; ++k)
    ADC[first + k]->setText(QString::fromStdString(NumberToText(values[k])));
}

// Greyed text until the side's next good reply: the value is the one from before.
void Form1::ShowStale(session::Side side, bool stale) {
  const size_t first = side == session::Side::Input ? 0 : 4;
  for (size_t k = first; k < first + 4; ++k) {
    QPalette p = ADC[k]->palette();
    p.setColor(QPalette::Text, stale ? kStaleText : palette().color(QPalette::Text));
    ADC[k]->setPalette(p);
  }
}

// Every tick would find the port lost again; the operator hears of it once.
void Form1::ReportLostPortOnce(const session::Outcome& outcome) {
  if (lostReported_) return;
  lostReported_ = true;
  Report("IO READ", QString("Polling %1 failed: %2. The boxes in grey keep their last values. "
                            "Press CLOSE COM, then OPEN COM once the port is back.")
                        .arg(PortDescription(), Said(outcome)));
}

void Form1::Command4_Click() {
  if (!PortOpen() || ScanMode != 0 || busy_) return;
  std::array<int32_t, 4> values{};
  uint8_t address = 0;
  if (!TakeAoValues(values, address)) return;  // reported; still in setting mode
  BeginCommand();
  Submit([address, values](session::Session& s) { return s.WriteOutputs(address, values); },
         &Form1::ShowAoSet);
}

// Back to reading mode whether or not the write went through; a failure is
// said, with its reason.
void Form1::ShowAoSet(const session::WriteResult& r) {
  EndCommand();
  ShowStatus(r.outcome.ok(), "AO SET: " + Said(r.outcome));
  ReturnToReadingMode();
  if (!r.outcome.ok()) ReportCommandFailed("AO SET", Said(r.outcome));
}

// CLOSE COM does not wait for AO SET's reply, but once its frame went out
// the module may have taken the values, and the operator must know which.
void Form1::Overtaken(const session::WriteResult& r) {
  const auto out = std::find_if(r.frames.begin(), r.frames.end(), [](const auto& f) {
    return f.direction == session::Direction::Out && f.outcome.ok();
  });
  if (out == r.frames.end()) return;
  QStringList values;
  for (int32_t v : session::Decode(*out).values) values << QString::number(v);
  const QString written = "AO-1..AO-4 = " + values.join(' ');
  Report("AO SET", r.outcome.ok()
                       ? QString("AO SET wrote %1 before CLOSE COM.").arg(written)
                       : QString("CLOSE COM ended AO SET after its frame went out: the module may "
                                 "have taken %1.")
                             .arg(written));
}

// Reads all five boxes before anything is sent, so a bad one leaves the line
// untouched.
bool Form1::TakeAoValues(std::array<int32_t, 4>& values, uint8_t& address) {
  for (size_t k = 0; k < 4; ++k) {
    const std::string text = ADC[4 + k]->text().toStdString();
    const Reading<int32_t> v = AoValueFromText(text);
    if (!v) {
      Report("AO SET", NothingSent(RefusalMessage(kAoNames[k], text, v.refusal, kAoRange)));
      return false;
    }
    values[k] = *v.value;
  }
  const std::optional<uint8_t> a = TakeAddress("AO SET");
  if (!a) return false;
  address = *a;
  return true;
}

std::optional<uint8_t> Form1::TakeAddress(const QString& title) {
  const std::string text = ADC[8]->text().toStdString();
  const Reading<uint8_t> a = BusAddressFromText(text);
  if (!a) Report(title, NothingSent(RefusalMessage("RTU ADDR", text, a.refusal, kBusAddressRange)));
  return a.value;
}

}  // namespace window
