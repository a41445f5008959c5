// Profiles in the window: loading fills the port list, the baud list and
// RTU ADDR as if the operator had typed them (only while the port is
// closed, so a poll never changes its address under way), and takes the
// channels' maps; saving writes the window's setup. The boxes keep showing
// raw values; their tooltips show them in units.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "serial/discovery.h"
#include "text/number.h"
#include "window/form1.h"
#include "window/live_tooltip.h"
#include "window/translated.h"

namespace window {
namespace {

QString Filter() {
  return Form1::tr("Profiles (*.json);;All files (*)");
}

QString ClosePortFirst() {
  return Form1::tr(
      "Close the port first (CLOSE COM): a profile sets the port, the rate and the address.");
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

QString BoxName(size_t box) {
  return Text(text::ChannelName(box));
}

}  // namespace

QString ChooseProfileToLoad(QWidget* window, const QString& caption) {
  return QFileDialog::getOpenFileName(window, caption, QString(), Filter(), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

QString ChooseProfileToSave(QWidget* window, const QString& caption) {
  return QFileDialog::getSaveFileName(window, caption, QString(), Filter(), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

void Form1::BuildProfileActions() {
  const auto add = [this](const QString& caption) {
    auto* a = new QAction(caption, this);
    addAction(a);
    return a;
  };
  loadProfileAction = add(tr("Load profile…"));
  saveProfileAction = add(tr("Save profile…"));
  aoInUnitsAction = add(tr("AO in units"));
  aoInUnitsAction->setCheckable(true);
  aoInUnitsAction->setToolTip(tr("AO SET takes AO-1..AO-4 in the units of the profile's maps"));
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);  // the tools beside the window follow
  connect(loadProfileAction, &QAction::triggered, this, [this] { LoadProfile_Click(); });
  connect(saveProfileAction, &QAction::triggered, this, [this] { SaveProfile_Click(); });
  connect(aoInUnitsAction, &QAction::toggled, this, [this](bool on) { SetAoInUnits(on); });
  setContextMenuPolicy(Qt::ActionsContextMenu);
  for (size_t k = 0; k < 8; ++k)
    connect(ADC[k], &QLineEdit::textChanged, this, [this, k] { ShowUnitTip(k); });
}

void Form1::LoadProfile_Click() {
  if (PortOpen() || Busy()) {
    Report(tr("Load profile"), ClosePortFirst());
    return;
  }
  const QString path = chooseProfile_(this, tr("Load a profile"));
  if (!path.isEmpty()) LoadProfileFile(path);
}

bool Form1::LoadProfileFile(const QString& path) {
  const profile::Loaded loaded = profile::LoadProfile(path.toStdString());
  if (!loaded.profile) {
    Report(tr("Load profile"), tr("%1\nNothing of it was taken.").arg(Translated(loaded.reason)));
    return false;
  }
  return ApplyProfile(*loaded.profile);
}

bool Form1::ApplyProfile(const profile::Profile& p) {
  if (PortOpen() || Busy()) {
    Report(tr("Load profile"), ClosePortFirst());
    return false;
  }
  if (p.port) {
    if (const std::optional<int> com = serial::ComPosition(*p.port))
      Combo1->setCurrentIndex(*com);  // a typed text shown at the item goes too
    else
      Combo1->setEditText(Text(*p.port));
  }
  if (p.baud) Combo2->setCurrentIndex(Combo2->findText(QString::number(*p.baud)));
  if (p.address) ADC[8]->setText(QString::number(*p.address));
  SetLineOptions(p.options);
  maps_ = p.maps;
  SetAoInUnits(p.aoInUnits);
  ShowUnitTips();
  if (mapsChanged_) mapsChanged_(maps_);
  return true;
}

void Form1::SaveProfile_Click() {
  QString path = chooseProfileSave_(this, tr("Save the profile"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".json";
  SaveProfileFile(path);
}

bool Form1::SaveProfileFile(const QString& path) {
  QString problem;
  const std::optional<profile::Profile> p = WindowProfile(problem);
  if (!p) {
    Report(tr("Save profile"), tr("%1; nothing was saved.").arg(problem));
    return false;
  }
  const std::string why = profile::SaveProfile(path.toStdString(), *p);
  if (!why.empty()) {
    Report(tr("Save profile"), tr("Cannot save %1: %2").arg(path, Text(why)));
    return false;
  }
  return true;
}

// What the lists and RTU ADDR show, read as OPEN COM would read them: a
// text OPEN COM would refuse is no profile's either.
std::optional<profile::Profile> Form1::WindowProfile(QString& problem) const {
  profile::Profile p;
  const int position = ListPosition(Combo1);
  const std::string port = Combo1->currentText().trimmed().toStdString();
  if (position >= 0) {
    p.port = "COM" + std::to_string(position + 1);
  } else if (const serial::Error e =
                 serial::CheckTypedPort(port, TOLVANE_WORDS("window::Form1", "the port list"))) {
    problem = Translated(serial::ErrorWords(e));
    return std::nullopt;
  } else {
    p.port = port;
  }
  const int rate = ListPosition(Combo2);
  if (rate < 0) {
    problem = tr("BPS SELECT: \"%1\" is not one of the six rates").arg(ListText(Combo2));
    return std::nullopt;
  }
  p.baud = session::kRates[static_cast<size_t>(rate)];
  const std::string address = ADC[8]->text().toStdString();
  const text::Reading<uint8_t> a = text::BusAddressFromText(address);
  if (!a) {
    problem =
        Translated(text::RefusalWords("RTU ADDR", address, a.refusal, text::kBusAddressRange));
    return std::nullopt;
  }
  p.address = *a.value;
  p.options = lineOptions_;
  p.aoInUnits = aoInUnits_;
  p.maps = maps_;
  return p;
}

void Form1::SetAoInUnits(bool on) {
  if (aoInUnitsAction->isChecked() != on) aoInUnitsAction->setChecked(on);
  if (aoInUnits_ == on) return;
  aoInUnits_ = on;
  // Switched in setting mode: the boxes change their meaning, and their text with it.
  if (PortOpen() && ScanMode == 0) {
    if (on)
      ShowAoInUnits();
    else
      ShowAoInRaw();
  }
  ShowUnitTips();
}

// Each AO box with a map takes the value it shows in units; one that shows
// no raw value a register holds is emptied, so that AO SET refuses it
// rather than read a raw text as units.
void Form1::ShowAoInUnits() {
  if (!aoInUnits_ || aoBoxesInUnits_) return;
  aoBoxesInUnits_ = true;
  for (size_t k = 0; k < 4; ++k) {
    aoShownInUnits_[k].reset();
    const std::optional<text::UnitMap>& map = maps_[4 + k];
    if (!map) continue;
    const text::Reading<int32_t> raw = text::AoValueFromText(ADC[4 + k]->text().toStdString());
    if (!raw) {
      ADC[4 + k]->clear();
      continue;
    }
    const QString units = Text(text::UnitsNumber(*map, text::ToUnits(*map, *raw.value)));
    aoShownInUnits_[k] = ShownInUnits{units, *raw.value};
    ADC[4 + k]->setText(units);
  }
  ShowUnitTips();
}

// Back to raw values: what each box in units stands for (a polled value
// soon follows in reading mode).
void Form1::ShowAoInRaw() {
  if (!aoBoxesInUnits_) return;
  aoBoxesInUnits_ = false;
  for (size_t k = 0; k < 4; ++k) {
    if (!maps_[4 + k]) continue;
    text::Words refusal;
    const text::Reading<int32_t> raw = TakeAoValue(k, true, refusal);
    if (raw) ADC[4 + k]->setText(QString::number(*raw.value));
    aoShownInUnits_[k].reset();
  }
  ShowUnitTips();
}

text::Reading<int32_t> Form1::TakeAoValue(size_t k, bool inUnits, text::Words& refusal) const {
  const std::string text = ADC[4 + k]->text().toStdString();
  const std::optional<text::UnitMap>& map = maps_[4 + k];
  if (inUnits && map) {
    if (aoShownInUnits_[k] && ADC[4 + k]->text() == aoShownInUnits_[k]->text)
      return {aoShownInUnits_[k]->raw};
    const text::Reading<int32_t> r = text::RawFromUnitsText(*map, text);
    if (!r) refusal = text::UnitsRefusalWords(text::ChannelName(4 + k), text, r.refusal, *map);
    return r;
  }
  const text::Reading<int32_t> r = text::AoValueFromText(text);
  if (!r) refusal = text::RefusalWords(text::ChannelName(4 + k), text, r.refusal, text::kAoRange);
  return r;
}

void Form1::ShowUnitTips() {
  for (size_t k = 0; k < 8; ++k) ShowUnitTip(k);
}

void Form1::ShowUnitTip(size_t box) {
  const std::optional<text::UnitMap>& map = maps_[box];
  if (!map) {
    SetLiveToolTip(ADC[box], QString());
    return;
  }
  const QString name = BoxName(box);
  const QString unit = map->unit.empty() ? tr("units") : Text(map->unit);
  const QString mapText = Translated(text::MapWords(*map));
  const bool ao = box >= 4;
  if (ao && aoBoxesInUnits_) {
    text::Words refusal;
    const text::Reading<int32_t> raw = TakeAoValue(box - 4, true, refusal);
    const QString what = raw ? tr("AO SET sends raw %1").arg(*raw.value) : Translated(refusal);
    SetLiveToolTip(ADC[box], tr("%1 in %2 (AO in units): %3\n%4").arg(name, unit, what, mapText));
    return;
  }
  const std::optional<double> raw = text::StrictNumber(ADC[box]->text().toStdString());
  QString tip = raw ? tr("%1: %2 (raw %3)")
                          .arg(name, Text(text::UnitsText(*map, *raw)), ADC[box]->text().trimmed())
                    : tr("%1: no value to show in %2").arg(name, unit);
  tip += "\n" + mapText;
  if (ao && aoInUnits_)
    tip += "\n" + tr("AO in units: in RTU SET this box takes a value in %1").arg(unit);
  SetLiveToolTip(ADC[box], tip);
}

}  // namespace window
