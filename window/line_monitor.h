// The line monitor window: every frame that crossed, decoded, with the
// failures in colour, and the counters of the polls since OPEN COM.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "session/line_stats.h"
#include "session/session.h"
#include "window/line_monitor_model.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace window {

// Asks for a file to save to; empty: the operator cancelled.
using FileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
// The Qt file dialog (not the platform's, so it behaves alike everywhere).
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& filter);
// The same for a file that is appended to: no "replace it?" question, as
// nothing in an existing file is replaced.
QString ChooseLogFile(QWidget* parent, const QString& caption, const QString& filter);
// Tells the operator something went wrong (a message box in the tool).
using Notice = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Two lines: "polls 120 · good 117 · no reply 1 · ... · port errors 0" and
// "loss 2.5 % · round trip median 4.21 ms, p95 6.02 ms", with "· echoes
// dropped 120, missing 0" where the echo option dropped any.
QString CountersText(const session::LineStats& stats);

class LineMonitor : public QWidget {
  Q_OBJECT

 public:
  LineMonitor(FileChooser choose, Notice notice, QWidget* parent = nullptr);

  // Frames of any operation; they show within one flush.
  void Take(const std::vector<session::FrameRecord>& frames);
  // A poll's outcome, for the counters; they show within a second.
  void Count(const session::PollResult& poll);
  void ResetCounters();
  // The values column shows the channels with a map in units too, and is
  // widened for it (its tooltip holds the whole text when it is still cut).
  void SetMaps(const text::ChannelMaps& maps);

  MonitorModel& Model() { return model_; }
  ErrorsOnlyFilter& Filter() { return filter_; }
  const session::LineStats& Stats() const { return stats_; }
  QTableView* Table() const { return table_; }
  // The counters as shown, brought up to date first.
  QString CountersShown();

  // --- what the buttons do ---
  void SetPaused(bool paused);
  void SetErrorsOnly(bool on);
  void ClearRows();
  // The selected rows (all shown rows when none is selected) to the
  // clipboard, tab-separated, as a spreadsheet takes them.
  void CopyRows();
  // Every row, as CSV, into a file the operator chooses; false if not written.
  bool SaveCsv();

  QPushButton* pauseButton = nullptr;
  QCheckBox* errorsOnlyBox = nullptr;

 private:
  void BuildControls();
  void ShowCounters();
  void FollowNewRows();
  void showEvent(QShowEvent* event) override;

  FileChooser choose_;
  Notice notice_;
  MonitorModel model_;
  ErrorsOnlyFilter filter_;
  session::LineStats stats_;
  QTableView* table_ = nullptr;
  QLabel* counters_ = nullptr;
  QTimer countersDue_;
};

}  // namespace window
