#include "window/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>

#include "serial/net_address.h"
#include "text/quote.h"
#include "window/form1_fonts.h"
#include "window/form1_port_list.h"
#include "window/lamp.h"
#include "window/text_number.h"

namespace window {

void WarningBox(QWidget* window, const QString& title, const QString& text) {
  QMessageBox::warning(window, title, text);
}

namespace {

session::SessionParts SessionFrom(Form1Parts& parts) {
  session::SessionParts s;
  s.backend = std::move(parts.backend);
  s.resolve = std::move(parts.resolve);
  s.pause = std::move(parts.pause);
  return s;
}

std::unique_ptr<session::Executor> ExecutorFrom(Form1Parts& parts) {
  if (parts.executor) return std::move(parts.executor);
  return std::make_unique<session::WorkerThread>();
}

}  // namespace

Form1::Form1(Form1Parts parts, QWidget* parent)
    : QWidget(parent),
      comPorts_(std::move(parts.comPorts)),
      report_(std::move(parts.report)),
      session_(std::make_unique<session::Session>(SessionFrom(parts))),
      executor_(ExecutorFrom(parts)) {
  BuildLayout();
  WireEvents();
  WatchOperatorInput();
  Form_Load();
  // The port list has the lowest tab index of the controls that take focus.
  Combo1->setFocus();
}

// The worker thread goes first, so that no job touches the session while
// it closes the port.
Form1::~Form1() {
  ShutDown();
  executor_.reset();
  session_.reset();
}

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

// The input registers start at 0 and the timing table is filled by the
// session itself; the window sets what it shows.
void Form1::Form_Load() {
  for (size_t i = 0; i < 8; ++i) ADC[i]->setText("0");
  ADC[8]->setText("1");
  Combo1->addItems({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
  Combo1->setCurrentIndex(0);
  ports_->RefreshToolTips();
  for (const char* rate : session::kRateTexts) Combo2->addItem(rate);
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
  lastOutcome_ = "No exchange yet: choose the port and press OPEN COM.";
  ShowLampText();
}

// Blanks around the text are trimmed, as in the number boxes: " 9600 " is 9600.
int Form1::ListPosition(const QComboBox* list) {
  return list->findText(ListText(list), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

QString Form1::ListText(const QComboBox* list) {
  const std::string text = list->currentText().toStdString();
  return QString::fromStdString(std::string(TrimBlanks(text)));
}

void Form1::Command1_Click() {
  if (PortOpen()) {
    CloseLink();  // also in the middle of a command: it ends the wait
    return;
  }
  if (!busy_) OpenLink();
}

// --- OPEN COM, CLOSE COM ---

// A name of the list counts as that entry; any other text is a typed port.
std::optional<session::PortChoice> Form1::ChosenPort() {
  const int position = ListPosition(Combo1);
  if (position >= 0) return session::PortChoice{position, {}};
  const std::string typed = Combo1->currentText().trimmed().toStdString();
  if (const serial::Error e = serial::CheckTypedPort(typed, "the port list")) {
    Report("OPEN COM", QString::fromStdString(e.Text()));
    return std::nullopt;
  }
  return session::PortChoice{0, typed};
}

void Form1::OpenLink() {
  const std::optional<session::PortChoice> port = ChosenPort();
  if (!port) return;  // the window stays as it was before the click
  const std::string baudText = ListText(Combo2).toStdString();
  BeginCommand();
  Submit([port = *port, baudText](session::Session& s) { return s.Open(port, baudText); },
         &Form1::ShowOpened);
}

void Form1::ShowOpened(const session::OpenResult& r) {
  EndCommand();
  if (r.error) {
    Report("OPEN COM", QString::fromStdString(r.error.Text()));
    return;  // the window stays as it was before the click
  }
  portOpen_ = true;
  portName_ = QString::fromStdString(r.portName);
  device_ = QString::fromStdString(r.device);
  lostReported_ = false;
  goodPolls_ = failedPolls_ = 0;
  TimScan.start();
  // The window is about to show IO READ; without this a CLOSE COM in
  // setting mode would leave the next session polling nothing.
  ScanMode = -1;
  ShowLinkState(true);
  lineRate_ = ListText(Combo2);
  lastOutcome_ = QString("%1 open at %2 baud; no poll yet.").arg(PortDescription(), lineRate_);
  ShowLampText();
}

void Form1::CloseLink() {
  AbandonJobs();
  PutBackRateAfterScan();  // the next OPEN COM opens where the module was before
  TimScan.stop();
  portOpen_ = false;
  ShowLinkState(false);
  lastOutcome_ = QString("%1 closed.").arg(PortDescription());
  ShowLampText();
  executor_->Post([this] {
    session_->Close();
    Deliver([this] { TellClosed(); });
  });
}

// Nothing posted so far is shown any more: the one running ends its wait
// within milliseconds, the others never start.
void Form1::AbandonJobs() {
  executor_->DropPending();
  session_->Cancel();
  ++generation_;
  inFlight_ = false;
  tickWaiting_ = false;
  if (busy_) EndCommand();
}

void Form1::ShutDown() {
  if (shutDown_) return;
  AbandonJobs();
  TimScan.stop();
  executor_->Post([this] { session_->Close(); });
  shutDown_ = true;
}

void Form1::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

void Form1::ShowLinkState(bool open) {
  Command1->setText(open ? "CLOSE COM" : "OPEN COM");
  Combo1->setEnabled(!open);
  Combo2->setEnabled(!open);
  DisableSettingButtons();
  ShowOutcome(false);
  scan->setChecked(true);
}

// --- the modes ---

void Form1::scan_Click() {
  if (!PortOpen() || busy_) return;
  ScanMode = -1;
  DisableSettingButtons();
  Combo2->setEnabled(false);
}

void Form1::cont_Click() {
  if (!PortOpen() || busy_) return;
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

// The busy cursor is the one sign of a command under way: the controls keep
// their state, and clicks that cannot act now are swallowed (eventFilter).
void Form1::BeginCommand() {
  busy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

void Form1::EndCommand() {
  busy_ = false;
  QApplication::restoreOverrideCursor();
}

// --- what the operator is told ---

void Form1::ShowOutcome(bool ok) {
  if (ok) {
    Shape1->SetFillColor(255, 0, 0);  // red: the last exchange succeeded
  } else {
    Shape1->SetFillColor(100, 100, 100);  // grey
  }
}

void Form1::ShowStatus(bool ok, const QString& what) {
  ShowOutcome(ok);
  lastOutcome_ = QString("%1 (at %2)").arg(what, QTime::currentTime().toString("HH:mm:ss"));
  ShowLampText();
}

void Form1::ShowLampText() {
  QString text = lastOutcome_;
  if (portOpen_)
    text +=
        QString("\n%1 good and %2 failed polls since OPEN COM.").arg(goodPolls_).arg(failedPolls_);
  else if (goodPolls_ + failedPolls_ > 0)
    text += QString("\n%1 good and %2 failed polls while it was open.")
                .arg(goodPolls_)
                .arg(failedPolls_);
  Shape1->SetStatusText(text);
}

// A typed port may be long; the messages keep to what a message box can show.
QString Form1::PortDescription() const {
  const auto shortened = [](const QString& t) {
    return QString::fromStdString(text::Shortened(t.toStdString(), serial::kPortQuoteChars));
  };
  if (device_.isEmpty() || device_ == portName_) return shortened(portName_);
  return QString("%1 (%2)").arg(shortened(portName_), shortened(device_));
}

// A message box runs an event loop of its own; the timer is held meanwhile
// so that no tick runs inside the handler that reports.
void Form1::Report(const QString& title, const QString& text) {
  if (!report_) return;
  const bool ticking = TimScan.isActive();
  TimScan.stop();
  report_(this, title, text);
  if (ticking && !shutDown_) TimScan.start();
}

void Form1::ReportCommandFailed(const QString& command, const QString& reason) {
  Report(command, QString("%1 failed: %2").arg(command, reason));
}

}  // namespace window
