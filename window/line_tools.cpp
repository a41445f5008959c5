// The tools see every result the window gets, on the GUI thread, and do only
// cheap work per result: rows and points are queued and drawn in batches, a
// log line is one write. A failed log write closes the log and says so in a
// message that does not block, so the polling goes on underneath.
#include "window/line_tools.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

#include "window/title_note.h"
#include "window/translated.h"

namespace window {
namespace {

void NonBlockingWarning(QWidget* parent, const QString& title, const QString& text) {
  // On the heap and deleting itself when closed, as open() returns while the box is still shown.
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QAction* NewAction(QWidget& form, const QString& text, QKeySequence key) {
  auto* a = new QAction(text, &form);
  if (!key.isEmpty()) a->setShortcut(key);
  // The shortcuts work from the tools' own windows too.
  a->setShortcutContext(Qt::ApplicationShortcut);
  // Adding the action to the form makes its shortcut work and puts it in the form's context menu.
  form.addAction(a);
  return a;
}

}  // namespace

LineTools::LineTools(QWidget& form, LineToolsParts parts)
    : QObject(&form), form_(form), parts_(std::move(parts)) {
  // The defaults are filled in before the windows are made: the monitor takes its own copies of
  // choose and notice, so a later default would not reach it.
  if (!parts_.choose) parts_.choose = ChooseSaveFile;
  if (!parts_.chooseLog) parts_.chooseLog = ChooseLogFile;
  if (!parts_.notice) parts_.notice = NonBlockingWarning;
  monitor_ = new LineMonitor(parts_.choose, parts_.notice, &form);
  trend_ = new TrendWindow(parts_.choose, parts_.notice, &form);
  AddActions();
}

LineTools::~LineTools() = default;

void LineTools::AddActions() {
  monitorAction = NewAction(form_, tr("Line monitor…"), QKeySequence(Qt::Key_F2));
  trendAction = NewAction(form_, tr("Trend…"), QKeySequence(Qt::Key_F3));
  logAction = NewAction(form_, tr("Log to CSV…"), QKeySequence(Qt::Key_F4));
  stopLogAction = NewAction(form_, tr("Stop the CSV log"), QKeySequence());
  // Enabled only while a log runs: ShowLogging turns it on, StopLog and LogStopped turn it off.
  stopLogAction->setEnabled(false);
  QObject::connect(monitorAction, &QAction::triggered, this, [this] { ShowMonitor(); });
  QObject::connect(trendAction, &QAction::triggered, this, [this] { ShowTrend(); });
  QObject::connect(logAction, &QAction::triggered, this, [this] { StartLog(); });
  QObject::connect(stopLogAction, &QAction::triggered, this, [this] { StopLog(); });
  // Right-click on the form (not on a box, which keeps its own menu).
  form_.setContextMenuPolicy(Qt::ActionsContextMenu);
}

void LineTools::PortOpened(const session::OpenResult& result) {
  // A failed open keeps the counts gathered so far.
  if (result.error.ok()) monitor_->ResetCounters();
}

void LineTools::Polled(const session::PollResult& result) {
  // The monitor and the trend get the result before the log does, so a failed write costs them
  // nothing.
  monitor_->Count(result);
  trend_->Add(result);
  if (!log_.IsOpen()) return;
  const text::Words error = log_.Append(result);
  if (!error.empty()) LogStopped(Translated(error));
}

void LineTools::FramesCrossed(const std::vector<session::FrameRecord>& frames) {
  monitor_->Take(frames);
}

void LineTools::LinkChanged(const session::LinkEvent& event) {
  // Link events go into the same log as the polls, and a failed write is handled alike.
  if (!log_.IsOpen()) return;
  const text::Words error = log_.AppendLink(event);
  if (!error.empty()) LogStopped(Translated(error));
}

void LineTools::ShowMonitor() {
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

void LineTools::ShowTrend() {
  trend_->show();
  trend_->raise();
  trend_->activateWindow();
}

bool LineTools::StartLog() {
  const QString path =
      parts_.chooseLog(&form_, tr("Log the polls to CSV (an existing file is appended to)"),
                       tr("CSV files (*.csv)"));
  // Cancelling returns before StopLog, so a log already running goes on.
  if (path.isEmpty()) return false;
  // The old log ends before the new one is opened; if that open fails, the old one is not resumed.
  StopLog();
  // Tells Open whether any channel has a map at this moment; maps set later reach the log through
  // SetMaps, without this flag.
  const bool units = std::any_of(maps_.begin(), maps_.end(), [](const auto& m) { return m; });
  const std::string error = log_.Open(path.toStdString(), units);
  log_.SetMaps(maps_);
  if (!error.empty()) {
    Tell(tr("Log to CSV"), tr("Cannot log to %1: %2").arg(path, QString::fromStdString(error)));
    return false;
  }
  ShowLogging();
  return true;
}

void LineTools::SetMaps(const text::ChannelMaps& maps) {
  // Kept as well as passed on, because StartLog needs them for a log opened later.
  maps_ = maps;
  monitor_->SetMaps(maps);
  trend_->SetMaps(maps);
  log_.SetMaps(maps);
}

void LineTools::StopLog() {
  // Does nothing without an open log, so StartLog can call it every time.
  if (!log_.IsOpen()) return;
  log_.Close();
  SetTitleNote(form_, kLogNote, "");
  stopLogAction->setEnabled(false);
}

void LineTools::ShowLogging() {
  // The title shows the file's name alone, without its folder.
  SetTitleNote(form_, kLogNote,
               tr("logging to %1").arg(QFileInfo(QString::fromStdString(log_.Path())).fileName()));
  stopLogAction->setEnabled(true);
}

void LineTools::LogStopped(const QString& why) {
  const QString name = QFileInfo(QString::fromStdString(log_.Path())).fileName();
  // The title and the action change before the operator is told, so they already agree with the
  // message when it appears.
  SetTitleNote(form_, kLogNote, "");
  stopLogAction->setEnabled(false);
  Tell(tr("Log to CSV"), tr("The log to %1 has stopped: %2. Polling goes on.").arg(name, why));
}

void LineTools::Tell(const QString& title, const QString& text) {
  parts_.notice(&form_, title, text);
}

LineTools* InstallLineTools(QWidget& form, LineToolsParts parts) {
  // The form is the QObject parent and deletes the tools with itself, so the caller must not own
  // the pointer.
  return new LineTools(form, std::move(parts));
}

}  // namespace window
