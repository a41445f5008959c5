#include "window/form1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "window/form1_fonts.h"
#include "window/lamp.h"
#include "window/text_number.h"

namespace window {

void WarningBox(QWidget* window, const QString& title, const QString& text) {
  QMessageBox::warning(window, title, text);
}

Form1::Form1(Form1Parts parts, QWidget* parent)
    : QWidget(parent),
      Link(std::move(parts.backend), std::move(parts.resolve)),
      Master(Module1, Link),
      report_(std::move(parts.report)),
      pause_(parts.pause ? std::move(parts.pause) : std::make_unique<config::PacedPause>()) {
  BuildLayout();
  WireEvents();
  Form_Load();
  // The port list has the lowest tab index of the controls that take focus.
  Combo1->setFocus();
}

Form1::~Form1() = default;

void Form1::WireEvents() {
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
  connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
  connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
  // clicked, not toggled: selecting an option from code runs no handler.
  connect(scan, &QRadioButton::clicked, this, [this] { scan_Click(); });
  connect(cont, &QRadioButton::clicked, this, [this] { cont_Click(); });
  connect(&TimScan, &QTimer::timeout, this, [this] { TimScan_Timer(); });
}

void Form1::Form_Load() {
  for (size_t i = 0; i < 8; ++i) {
    ADC[i]->setText("0");
    Module1.InputRegs[i] = 0;
  }
  ADC[8]->setText("1");
  Combo1->addItems({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
  Combo1->setCurrentIndex(0);
  Combo2->addItems({"38400", "28800", "19200", "14400", "9600", "4800"});
  Combo2->setCurrentIndex(2);
  TimScan.setInterval(250);
  TimScan.start();
  Combo1->setEnabled(true);
  Combo2->setEnabled(true);
  Command1->setText("OPEN COM");
  DisableSettingButtons();
  move(TwipsToPixels(500), TwipsToPixels(500));
  ScanMode = -1;
  scan->setChecked(true);
  Link.FillDelayFactor();
}

int Form1::ListPosition(const QComboBox* list) {
  return list->findText(list->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

serial::Error Form1::OpenModbus() {
  const std::string baudText = Combo2->currentText().toStdString();
  if (serial::Error e = Link.OpenModbus(baudText, ListPosition(Combo1))) return e;
  TimScan.start();
  return {};
}

void Form1::CloseModbus() {
  Link.CloseModbus();
  TimScan.stop();
}

void Form1::Command1_Click() {
  if (PortOpen()) {
    CloseModbus();
    ShowLinkState(false);
    return;
  }
  if (const serial::Error e = OpenModbus()) {
    Report("OPEN COM", QString::fromStdString(e.Text()));
    return;  // the window stays as it was before the click
  }
  // The window is about to show IO READ; without this a CLOSE COM in
  // setting mode would leave the next session polling nothing.
  ScanMode = -1;
  ShowLinkState(true);
}

void Form1::ShowLinkState(bool open) {
  Command1->setText(open ? "CLOSE COM" : "OPEN COM");
  Combo1->setEnabled(!open);
  Combo2->setEnabled(!open);
  DisableSettingButtons();
  ShowOutcome(false);
  scan->setChecked(true);
}

void Form1::scan_Click() {
  if (!PortOpen()) return;
  ScanMode = -1;
  DisableSettingButtons();
  Combo2->setEnabled(false);
}

void Form1::cont_Click() {
  if (!PortOpen()) return;
  ScanMode = 0;
  for (QPushButton* b : {Command2, Command3, Command4, Command5}) b->setEnabled(true);
  Combo2->setEnabled(true);
}

void Form1::DisableSettingButtons() {
  for (QPushButton* b : {Command2, Command3, Command4, Command5}) b->setEnabled(false);
}

void Form1::ReturnToReadingMode() {
  scan->setChecked(true);
  scan_Click();
}

void Form1::ShowOutcome(bool ok) {
  if (ok) {
    Shape1->SetFillColor(255, 0, 0);  // red: the last exchange succeeded
  } else {
    Shape1->SetFillColor(100, 100, 100);  // grey
  }
}

std::optional<uint8_t> Form1::BusAddress() const {
  return ToByte(NumericValue(ADC[8]->text().toStdString()));
}

// A message box runs an event loop of its own; the timer is held meanwhile
// so that no tick runs inside the handler that reports.
void Form1::Report(const QString& title, const QString& text) {
  if (!report_) return;
  const bool ticking = TimScan.isActive();
  TimScan.stop();
  report_(this, title, text);
  if (ticking) TimScan.start();
}

void Form1::ReportBadAddress(const QString& title) {
  Report(title,
         QString("RTU ADDR \"%1\" is outside 0..255; nothing was sent.").arg(ADC[8]->text()));
}

}  // namespace window
