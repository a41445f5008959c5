#include "window/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>

#include "serial/net_address.h"
#include "text/number.h"
#include "text/quote.h"
#include "window/form1_fonts.h"
#include "window/form1_port_list.h"
#include "window/lamp.h"
#include "window/port_options_dialog.h"
#include "window/title_note.h"
#include "window/translated.h"

namespace window {

void WarningBox(QWidget* window, const QString& title, const QString& text) {
  QMessageBox::warning(window, title, text);
}

bool QuestionBox(QWidget* window, const QString& title, const QString& text) {
  return QMessageBox::question(window, title, text, QMessageBox::Open | QMessageBox::Cancel,
                               QMessageBox::Cancel) == QMessageBox::Open;
}

void WarningNote(QWidget* window, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

namespace {

session::DriverParts DriverFrom(Form1Parts& parts) {
  session::DriverParts d;
  d.session.backend = std::move(parts.backend);
  d.session.resolve = std::move(parts.resolve);
  d.session.stableName = std::move(parts.stableName);
  d.session.pause = std::move(parts.pause);
  d.executor = std::move(parts.executor);
  d.watcher = std::move(parts.watcher);
  // The window opens a lost port again by itself.
  d.options.recovery = session::Recovery::Link;
  d.options.retryEvery = parts.reopenEvery;
  return d;
}

}  // namespace

Form1::Form1(Form1Parts parts, QWidget* parent)
    : QWidget(parent),
      driver_(std::make_unique<session::Driver>(DriverFrom(parts),
                                                static_cast<session::DriverHost&>(*this),
                                                static_cast<session::DriverOwner&>(*this))),
      ReadAiNext(driver_->ReadAiNext()),
      comPorts_(std::move(parts.comPorts)),
      foundPorts_(std::move(parts.foundPorts)),
      confirm_(std::move(parts.confirm)),
      report_(std::move(parts.report)),
      note_(parts.note ? std::move(parts.note) : report_),
      chooseProfile_(parts.chooseProfile ? std::move(parts.chooseProfile) : ChooseProfileToLoad),
      chooseProfileSave_(parts.chooseProfileSave ? std::move(parts.chooseProfileSave)
                                                 : ChooseProfileToSave) {
  reopenTimer_.setSingleShot(true);
  connect(&reopenTimer_, &QTimer::timeout, this, [this] { driver_->RetryDue(); });
  BuildLayout();
  BuildProfileActions();
  WireEvents();
  WatchOperatorInput();
  // Beside the line tools in the window's context menu (right-click on the form).
  portOptionsAction = new QAction(tr("Port options…"), this);
  connect(portOptionsAction, &QAction::triggered, this, [this] { ShowPortOptions(); });
  addAction(portOptionsAction);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  Form_Load();
  // The port list has the lowest tab index of the controls that take focus.
  Combo1->setFocus();
}

// The driver goes first, its worker with it, so that no job touches the
// session while it closes the port.
Form1::~Form1() {
  ShutDown();
  driver_.reset();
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
  lastOutcome_ = tr("No exchange yet: choose the port and press OPEN COM.");
  ShowLampText();
}

// Blanks around the text are trimmed, as in the number boxes: " 9600 " is 9600.
int Form1::ListPosition(const QComboBox* list) {
  return list->findText(ListText(list), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

QString Form1::ListText(const QComboBox* list) {
  const std::string text = list->currentText().toStdString();
  return QString::fromStdString(std::string(text::TrimBlanks(text)));
}

void Form1::Command1_Click() {
  if (PortOpen()) {
    CloseLink();  // also in the middle of a command: it ends the wait
    return;
  }
  if (!Busy()) OpenLink();
}

// --- OPEN COM, CLOSE COM ---

// A name of the list counts as that entry; any other text is a typed port.
std::optional<session::PortChoice> Form1::ChosenPort() {
  const int position = ListPosition(Combo1);
  if (position >= 0) return session::PortChoice{position, {}};
  const std::string typed = Combo1->currentText().trimmed().toStdString();
  if (const serial::Error e =
          serial::CheckTypedPort(typed, TOLVANE_WORDS("window::Form1", "the port list"))) {
    Report("OPEN COM", Translated(serial::ErrorWords(e)));
    return std::nullopt;
  }
  return session::PortChoice{0, typed};
}

// The baud box's text as typed is the rate; the port takes it as its settings.
void Form1::OpenLink() {
  const std::optional<session::PortChoice> port = ChosenPort();
  if (!port) return;  // the window stays as it was before the click
  serial::PortOptions options = lineOptions_;
  if (serial::Error e = serial::ModuleLineFromRateText(ListText(Combo2).toStdString(), options)) {
    e.port = port->typed.empty() ? port->position + 1 : 0;
    e.device = port->typed;
    Report("OPEN COM", Translated(serial::ErrorWords(e)));
    return;
  }
  options.rs485 = lineOptions_.rs485;
  options.echo = lineOptions_.echo;
  options.lowLatency = lineOptions_.lowLatency;
  if (!ConsoleConfirmed(*port)) return;
  BeginCommand();
  driver_->Open(*port, options, [this](const session::OpenResult& r) { ShowOpened(r); });
}

// A COMn is the console only where TOLVANE_COMn names it; a typed port is
// looked at as the kernel lists its consoles now.
bool Form1::ConsoleConfirmed(const session::PortChoice& port) {
  std::string device = serial::SplitTypedPort(port.typed).device;
  bool console = !port.typed.empty() && serial::IsSystemConsole(device);
  if (port.typed.empty() && comPorts_)
    for (const serial::ComPort& c : comPorts_())
      if (c.number == port.position + 1 && c.console) {
        console = true;
        device = serial::SplitTypedPort(c.device).device;
      }
  if (!console) return true;
  const QString text =
      tr("%1.\n\nOpen it all the same?").arg(Translated(serial::SystemConsoleWords(device)));
  const bool ticking = TimScan.isActive();
  TimScan.stop();  // no tick inside the handler while the question is up
  const bool yes = confirm_ && confirm_(this, "OPEN COM", text);
  if (ticking && !driver_->IsShutDown()) TimScan.start();
  return yes;
}

void Form1::ShowOpened(const session::OpenResult& r) {
  EndCommand();
  if (r.error) {
    Report("OPEN COM", Translated(serial::ErrorWords(r.error)));
    return;  // the window stays as it was before the click
  }
  running_ = r.facts;
  portName_ = QString::fromStdString(r.portName);
  device_ = QString::fromStdString(r.device);
  goodPolls_ = failedPolls_ = 0;
  TimScan.start();
  // The window is about to show IO READ; without this a CLOSE COM in
  // setting mode would leave the next session polling nothing.
  ScanMode = -1;
  ShowLinkState(true);
  lineRate_ = ListText(Combo2);
  lastOutcome_ = tr("%1 open at %2 baud; no poll yet.").arg(PortDescription(), lineRate_);
  if (const QString note = LineNote(r); !note.isEmpty()) lastOutcome_ += "\n" + note;
  ShowLampText();
  // Asked for and not set: said once, without a box that waits; the port runs.
  if (!r.facts.lowLatencyRefused.empty() && note_)
    note_(this, "OPEN COM",
          tr("%1: %2; the port runs with the adapter's own latency.")
              .arg(PortDescription(), Translated(r.facts.lowLatencyRefusedWhy)));
}

QString Form1::LineNote(const session::OpenResult& r) const {
  QStringList lines;
  if (r.facts.rs485) lines << Translated(serial::Rs485Words(*r.facts.rs485));
  if (r.facts.lowLatency == true) {
    lines << tr("low latency on");
  } else if (foundPorts_) {
    const std::string device = serial::SplitTypedPort(r.device).device;
    for (const serial::FoundPort& f : foundPorts_()) {
      const bool same = f.device == device || (!f.byId.empty() && f.byId == device);
      if (same && f.latencyTimerMs && *f.latencyTimerMs >= serial::kSlowLatencyTimerMs)
        lines << Translated(serial::LatencyWords(
            f.latencyTimerMs, TOLVANE_WORDS("port list", "Port options… › low latency sets 1 ms")));
    }
  }
  return lines.join('\n');
}

void Form1::SetLineOptions(const serial::PortOptions& options) {
  lineOptions_.rs485 = options.rs485;
  lineOptions_.echo = options.echo;
  lineOptions_.lowLatency = options.lowLatency;
}

void Form1::ShowPortOptions() {
  if (auto* open = findChild<PortOptionsDialog*>()) {
    open->raise();
    open->activateWindow();
    return;
  }
  const bool engaged = PortOpen() && running_.has_value();
  auto* dialog =
      new PortOptionsDialog(lineOptions_, engaged ? &*running_ : nullptr, PortDescription(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] { SetLineOptions(dialog->Options()); });
  dialog->open();
}

// At once in every state: a wait in progress ends, and so does the trying
// of a lost port.
void Form1::CloseLink() {
  driver_->Close();
  EndCommand();
  PutBackRateAfterScan();  // the next OPEN COM opens where the module was before
  TimScan.stop();
  ShowLinkState(false);
  SetTitleNote(*this, kLinkNote, "");
  lastOutcome_ = tr("%1 closed.").arg(PortDescription());
  ShowLampText();
}

void Form1::ShutDown() {
  if (driver_->IsShutDown()) return;
  driver_->ShutDown();
  EndCommand();
  TimScan.stop();
}

void Form1::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

// --- the driver's host ---

void Form1::Wake() {
  QMetaObject::invokeMethod(this, "TakeDelivered", Qt::QueuedConnection);
}

void Form1::TakeDelivered() {
  driver_->TakeDelivered();
}

void Form1::StartRetryTimer(std::chrono::milliseconds delay) {
  reopenTimer_.start(delay);
}

void Form1::StopRetryTimer() {
  reopenTimer_.stop();
}

void Form1::ShowLinkState(bool open) {
  ShowAoInRaw();
  loadProfileAction->setEnabled(!open);  // a profile sets the port
  Command1->setText(open ? "CLOSE COM" : "OPEN COM");
  Combo1->setEnabled(!open);
  Combo2->setEnabled(!open);
  DisableSettingButtons();
  ShowOutcome(false);
  scan->setChecked(true);
}

// --- the modes ---

void Form1::scan_Click() {
  if (!PortOpen() || Busy()) return;
  ShowAoInRaw();
  ScanMode = -1;
  DisableSettingButtons();
  Combo2->setEnabled(false);
}

void Form1::cont_Click() {
  if (!PortOpen() || Busy()) return;
  ScanMode = 0;
  ShowAoInUnits();
  for (QPushButton* b : {Command2, Command3, Command4, Command5}) b->setEnabled(true);
  Combo2->setEnabled(true);
}

void Form1::DisableSettingButtons() {
  for (QPushButton* b : {Command2, Command3, Command4, Command5}) b->setEnabled(false);
}

void Form1::ReturnToReadingMode() {
  ShowAoInRaw();
  scan->setChecked(true);
  scan_Click();
}

// The busy cursor is the one sign of a command under way: the controls keep
// their state, and clicks that cannot act now are swallowed (eventFilter).
void Form1::BeginCommand() {
  if (cursorBusy_) return;
  cursorBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

void Form1::EndCommand() {
  if (!cursorBusy_) return;
  cursorBusy_ = false;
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
  lastOutcome_ = tr("%1 (at %2)").arg(what, QTime::currentTime().toString("HH:mm:ss"));
  ShowLampText();
}

void Form1::ShowLampText() {
  QString text = lastOutcome_;
  if (PortOpen())
    text +=
        "\n" + tr("%1 good and %2 failed polls since OPEN COM.").arg(goodPolls_).arg(failedPolls_);
  else if (goodPolls_ + failedPolls_ > 0)
    text += "\n" +
            tr("%1 good and %2 failed polls while it was open.").arg(goodPolls_).arg(failedPolls_);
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
  if (ticking && !driver_->IsShutDown()) TimScan.start();
}

// A command that failed because the port went away is said without a box
// that waits: the port is being opened again meanwhile.
void Form1::ReportCommandFailed(const QString& command, const session::Outcome& outcome) {
  const QString text = tr("%1 failed: %2").arg(command, Translated(session::OutcomeWords(outcome)));
  const session::LinkState state = driver_->State();
  if (state == session::LinkState::Lost || state == session::LinkState::Reopening) {
    if (note_) note_(this, command, text);
    return;
  }
  Report(command, text);
}

}  // namespace window
