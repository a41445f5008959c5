// The polling tick and AO SET: the two handlers that run register
// transactions, and how their outcomes are shown.
#include <QLineEdit>
#include <QStringList>
#include <QTime>

#include "text/number.h"
#include "window/form1.h"
#include "window/title_note.h"
#include "window/translated.h"

namespace window {
namespace {

QString SideName(session::Side side) {
  return side == session::Side::Input ? "AI-1..AI-4" : "AO-1..AO-4";
}

QString Said(const session::Outcome& outcome) {
  return Translated(session::OutcomeWords(outcome));
}

text::Words NothingSentWords(const text::Words& refusal) {
  return TOLVANE_WORDS("window::Form1", "%1; nothing was sent.").Arg(refusal);
}

QString NothingSent(const text::Words& refusal) {
  return Translated(NothingSentWords(refusal));
}

}  // namespace

// The tick itself is the driver's: it asks the window what to poll when the
// tick runs (the guard, the address read afresh), polls one side and shows
// the result here.
void Form1::TimScan_Timer() {
  driver_->Tick();
}

session::TickPlan Form1::PlanTick() {
  if (ScanMode != -1) return {};
  const std::string text = ADC[8]->text().toStdString();
  const text::Reading<uint8_t> address = text::BusAddressFromText(text);
  if (!address) {
    // Kept as words for the lamp; the driver and the CSV log take the English.
    tickRefusal_ = text::RefusalWords("RTU ADDR", text, address.refusal, text::kBusAddressRange);
    return {session::TickPlan::Kind::Refuse, 0, text::English(NothingSentWords(tickRefusal_))};
  }
  return {session::TickPlan::Kind::Poll, *address.value, {}};
}

// A failed poll that sends nothing; no dialog, since one would come up every
// 250 ms. The lamp's tooltip says why it is grey.
void Form1::ShowRefusedTick(session::Side side, const std::string& refusal) {
  ++failedPolls_;
  ShowStale(side, true);  // as after any failed poll: the values are from before
  ShowStatus(false,
             tickRefusal_.empty() ? QString::fromStdString(refusal) : NothingSent(tickRefusal_));
}

void Form1::ShowPoll(const session::PollResult& r) {
  const bool ok = r.outcome.ok();
  if (ok) {
    ShowValues(r.side, r.values);
    ++goodPolls_;
  } else {
    ++failedPolls_;
  }
  ShowStale(r.side, !ok);
  ShowStatus(ok, tr("%1: %2").arg(SideName(r.side), Said(r.outcome)));
}

// The loss is said once, in the title and the lamp's tooltip, and the
// monitor has its row; no message box stands in the way while the driver
// opens the port again. Every box keeps its last value in grey until its
// side's next good reply.
void Form1::ShowLink(const session::LinkEvent& e) {
  const QString at = QTime::currentTime().toString("HH:mm:ss");
  if (e.kind == session::LinkEvent::Kind::Lost) {
    ShowStale(session::Side::Input, true);
    ShowStale(session::Side::Holding, true);
    ShowOutcome(false);
    // Lines of their own: a tooltip does not wrap.
    lastOutcome_ =
        tr("%1: %2 (at %3).\n"
           "Tolvane opens it again by itself as soon as it is back (as %4);\n"
           "the boxes in grey keep their last values. CLOSE COM stops trying.")
            .arg(PortDescription(), Said(e.outcome), at, QString::fromStdString(e.reopenAs));
    SetTitleNote(*this, kLinkNote, tr("%1 lost, opening it again…").arg(portName_));
  } else {
    device_ = QString::fromStdString(e.device);
    lastOutcome_ =
        tr("%1 back (at %2): %3.").arg(portName_, at, Translated(session::LinkEventWords(e)));
    SetTitleNote(*this, kLinkNote, "");
  }
  ShowLampText();
}

void Form1::ShowValues(session::Side side, const std::array<int32_t, 4>& values) {
  const size_t first = side == session::Side::Input ? 0 : 4;
  for (size_t k = 0; k < 4; ++k)
    ADC[first + k]->setText(QString::fromStdString(text::NumberToText(values[k])));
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

void Form1::Command4_Click() {
  if (!PortOpen() || ScanMode != 0 || Busy()) return;
  std::array<int32_t, 4> values{};
  uint8_t address = 0;
  if (!TakeAoValues(values, address)) return;  // reported; still in setting mode
  BeginCommand();
  driver_->WriteOutputs(
      address, values, [this](const session::WriteResult& r) { ShowAoSet(r); },
      [this](const session::WriteResult& r) { Overtaken(r); });
}

// Back to reading mode whether or not the write went through; a failure is
// said, with its reason.
void Form1::ShowAoSet(const session::WriteResult& r) {
  EndCommand();
  ShowStatus(r.outcome.ok(), tr("AO SET: %1").arg(Said(r.outcome)));
  ReturnToReadingMode();
  if (!r.outcome.ok()) ReportCommandFailed("AO SET", r.outcome);
}

// CLOSE COM does not wait for AO SET's reply, but once its frame went out
// the module may have taken the values, and the operator must know which.
void Form1::Overtaken(const session::WriteResult& r) {
  const session::FrameRecord* out = SentFrame(r.frames);
  if (out == nullptr) return;
  QStringList values;
  for (int32_t v : session::Decode(*out).values) values << QString::number(v);
  const QString written = "AO-1..AO-4 = " + values.join(' ');
  Report("AO SET", r.outcome.ok()
                       ? tr("AO SET wrote %1 before CLOSE COM.").arg(written)
                       : tr("CLOSE COM ended AO SET after its frame went out: the module may "
                            "have taken %1.")
                             .arg(written));
}

// Reads all five boxes before anything is sent, so a bad one leaves the line
// untouched.
bool Form1::TakeAoValues(std::array<int32_t, 4>& values, uint8_t& address) {
  for (size_t k = 0; k < 4; ++k) {
    text::Words refusal;
    const text::Reading<int32_t> v = TakeAoValue(k, aoBoxesInUnits_, refusal);
    if (!v) {
      Report("AO SET", NothingSent(refusal));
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
  const text::Reading<uint8_t> a = text::BusAddressFromText(text);
  if (!a)
    Report(title,
           NothingSent(text::RefusalWords("RTU ADDR", text, a.refusal, text::kBusAddressRange)));
  return a.value;
}

}  // namespace window
